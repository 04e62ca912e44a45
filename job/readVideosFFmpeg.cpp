// The compositing job from end to end: open the inputs, set up the preview and the
// writer, then per frame read, key, overlay, show and write; finally complete the movie.
#include "job/readVideosFFmpeg.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/DisplayWindow.h"
#include "input/myMovie.h"
#include "job/finishedFrame.h"
#include "job/foregroundSound.h"
#include "job/foregroundTimeline.h"
#include "job/inputLooping.h"
#include "job/jobRefusals.h"
#include "job/jobStats.h"
#include "job/jobTask.h"
#include "job/liveSettings.h"
#include "job/overlayPath.h"
#include "job/writeQueue.h"
#include "keying/KeyState.h"
#include "keying/KeyWorkers.h"
#include "keying/chromaFootprint.h"
#include "keying/cleanPlateKey.h"
#include "keying/fillColor.h"
#include "keying/keyFrame.h"
#include "keying/simpleKey.h"
#include "output/OutMovieQT.h"
#include "output/outputFile.h"
#include "toolbox/debugLog.h"

namespace {

struct JobInputs {
    std::unique_ptr<myMovie> fg;
    std::unique_ptr<myMovie> bg;
    std::unique_ptr<myMovie> overlay;  // only when the job has one
    bool fgOpen = false, bgOpen = false, overlayOpen = false;

    void closeOpened() {
        if (fgOpen) fg->closeMovie();
        if (bgOpen) bg->closeMovie();
        if (overlay && overlayOpen) overlay->closeMovie();
        fgOpen = bgOpen = overlayOpen = false;
    }
    void destroy() {
        fg.reset();
        bg.reset();
        overlay.reset();
    }
};

bool openInputs(const CompositeJob& job, const char* overlayName, JobInputs& in) {
    debugLog("About to open fg with W&H: %d, %d", job.panelWidth, job.panelHeight);
    const int fgStatus = in.fg->openMovie(job.fgPath, job.panelWidth, job.panelHeight, "fg");
    in.fgOpen = fgStatus == 0;
    // Opened whatever the foreground did; with a failed foreground the size is 0 x 0,
    // so they open at their own sizes, and only decide what the early exit closes.
    const int w = in.fg->workingW, h = in.fg->workingH;
    in.bgOpen = in.bg->openMovie(job.bgPath, w, h, "bg") == 0;
    bool ok = in.fgOpen && in.bgOpen;
    if (in.overlay) {
        in.overlayOpen = in.overlay->openMovie(overlayName, w, h, "ov") == 0;
        ok = ok && in.overlayOpen;
    }
    return ok;
}

void logPreparation(const CompositeJob& job, const JobInputs& in) {
    debugLog("* * * * * * * * * * *     panel W&H: %d, %d", job.panelWidth, job.panelHeight);
    debugLog("                       FG movie W&H: %d, %d", in.fg->pVideoCodecCtx->width,
             in.fg->pVideoCodecCtx->height);
    debugLog("                       BG movie W&H: %d, %d", in.bg->pVideoCodecCtx->width,
             in.bg->pVideoCodecCtx->height);
    debugLog("                      FG buffer W&H: %d, %d", in.fg->workingW, in.fg->workingH);
    debugLog("                      BG buffer W&H: %d, %d", in.bg->workingW, in.bg->workingH);

    const AVRational streamRate = in.fg->pFormatCtx->streams[in.fg->videoStream]->r_frame_rate;
    const double stream = double(streamRate.num) / double(streamRate.den);
    const double movie = double(job.frameRateNum) / double(job.frameRateDen);
    if (!(stream == movie)) {
        debugLog("STREAM FPS IS NOT SAME AS MOVIE FPS for fg movie");
        debugLog("         stream: %g, movie: %g", stream, movie);
    }
}

// The fill of the next foreground read: the measured screen colour as a true colour,
// or the starting screen colour where the key measures nothing.
FillColor nextFillColor(bool simpleKey, bool blueScreen) {
    uint8_t argb[4];
    foregroundFillColor(keyState(), simpleKey, blueScreen, argb);
    return FillColor{argb[0], argb[1], argb[2], argb[3]};
}

// Undecodable foreground pictures in a row after which nothing more is taken to decode:
// two seconds of the job's frames, at least 25.
int64_t damagedRunLimit(const CompositeJob& job) {
    return std::max<int64_t>(25, 2 * int64_t{job.frameRateNum} / job.frameRateDen);
}

bool sameColor(FillColor a, FillColor b) { return a.a == b.a && a.r == b.r && a.g == b.g && a.b == b.b; }

// The sound description handed to the writer, from the foreground's sample type.
bool isFloatSampleType(int sampleType) { return sampleType == 4 || sampleType == 5; }

// Frames handed to the writer so far, for the job's figures and the host's callback.
void reportProgress(const JobOptions& options, int64_t framesWritten, int64_t framesTotal, bool finished) {
    lastJobStats().framesWritten = framesWritten;
    if (options.progress != nullptr)
        options.progress(options.progressContext, framesWritten, framesTotal, finished ? 1 : 0);
}

// The path a host named is returned in a string of the library's, kept until the next job.
const char* keepResultPath(const std::string& path) {
    thread_local std::string kept;
    kept = path;
    return kept.c_str();
}

}  // namespace

const char* readVideosFFmpeg(const CompositeJob& job, const KeySettings& settings, const JobOptions& options) {
    // The job's runner reset the figures; the frame counts follow the progress calls.
    JobStats& stats = lastJobStats();
    const char16_t* overlayPath = job.overlayPath;
    const bool hasOverlay = !overlayPathEmpty(overlayPath);
    if (job.fgPath == nullptr || job.bgPath == nullptr) {
        debugLog("*** No %s path given; nothing to composite",
                 job.fgPath == nullptr ? "foreground" : "background");
        return kEmptyResult;
    }
    if (job.frameRateNum <= 0 || job.frameRateDen <= 0) {
        // The writer's time scale and every frame's duration come from this rate.
        debugLog("*** Job frame rate %d/%d is not a frame rate; nothing is written", job.frameRateNum,
                 job.frameRateDen);
        return kEmptyResult;
    }
    if (refusePanelSize(job)) return kEmptyResult;
    const WriterSettings writerSettings{options.crf, options.preset, options.sound == SoundFormat::Pcm16,
                                        options.fittedLuma};
    if (!writerAccepts(job.frameRateNum, job.frameRateDen, writerSettings)) return kEmptyResult;

    char overlayName[kOverlayPathBytes];
    const char* overlayWhy = nullptr;
    const bool overlayConverted = overlayPathToUtf8(overlayPath, overlayName, overlayWhy);

    KeyWorkers keyWorkers;  // the keyers' threads for this job; joined when the job returns
    JobInputs in;
    std::unique_ptr<DisplayWindow> display;
    std::unique_ptr<OutMovieQT> writer;
    try {
        in.fg = std::make_unique<myMovie>();
        in.bg = std::make_unique<myMovie>();
        if (hasOverlay) {
            debugLog("FG, BG, OVERLAY:\n   %s\n   %s\n   %s", job.fgPath, job.bgPath, overlayName);
            if (!overlayConverted)
                debugLog("*** Overlay path cannot be converted (%s); it opens as an empty name", overlayWhy);
            in.overlay = std::make_unique<myMovie>();
        } else {
            debugLog("FG, BG, (NO OVERLAY):\n   %s\n   %s", job.fgPath, job.bgPath);
        }
        for (myMovie* m : {in.fg.get(), in.bg.get(), in.overlay.get()})
            if (m != nullptr) m->maxInputPixels = options.maxInputPixels;
        display = std::make_unique<DisplayWindow>(job.window, job.panelColor);

        if (!openInputs(job, overlayName, in)) {
            in.closeOpened();
            debugLog("Early exit from: readVideosFFmpeg(), failure opening movie(s).");
            noteFailureIfNone(!in.fgOpen   ? std::string("the foreground ") + job.fgPath + " cannot be opened"
                              : !in.bgOpen ? std::string("the background ") + job.bgPath + " cannot be opened"
                                           : std::string("the overlay ") + overlayName + " cannot be opened");
            in.destroy();
            return kEmptyResult;
        }

        logPreparation(job, in);
        myMovie& fg = *in.fg;
        const int64_t totalFrames = fg.pFormatCtx->streams[fg.videoStream]->nb_frames;
        const int64_t framesTotal = totalFrames > 0 ? totalFrames : -1;
        lastJobStats().framesTotal = framesTotal;
        debugLog(" = = = = = = = = = = buffer: W&H: %d, %d", fg.workingW, fg.workingH);
        debugLog("                      panel: W&H: %d, %d", job.panelWidth, job.panelHeight);

        OutputFile output(options.outputPath.empty() ? std::string(kOutputMovieName) : options.outputPath);
        if (!output.create()) {
            in.closeOpened();
            in.destroy();
            return kEmptyResult;
        }
        writer = std::make_unique<OutMovieQT>(fg.workingW, fg.workingH, job.frameRateNum, job.frameRateDen,
                                              writerSettings);
        writer->writeInto(output.finalPath().c_str(), output.writePath());
        const int soundBytesPerSample = bytesPerSample(fg.sampleType);
        const int prepared = writer->PrepMovie(fg.channels > 2 ? 2 : fg.channels, fg.sampleRate,
                                               soundBytesPerSample, isFloatSampleType(fg.sampleType));
        if (prepared != 0) {
            // Without a compression session no frame could be written: the job has no movie.
            logWriterNotSetUp(prepared, fg.workingW, fg.workingH);
            in.closeOpened();
            writer->SaveAndCleanup(0);
            writer.reset();
            in.destroy();
            return kEmptyResult;
        }
        ForegroundSound fgSound(fg);  // the foreground's sound as the writer takes it
        ForegroundTimeline timeline(fg, job.frameRateNum, job.frameRateDen, damagedRunLimit(job));
        display->showWorkingMessage();
        debugLog("STARTING getNextFrame() loop - - - - - - - - - - - -");

        int64_t frameCounter = 0;
        int64_t bgFrameNumber = 0;
        int32_t soundTotal = 0;
        // Until a frame has been keyed: the starting screen colour (opaque green, or its
        // blue counterpart on a blue screen), which the key removes like the screen.
        FillColor fgFillColor = nextFillColor(true, live(settings.blueScreen) != 0);
        bool writeFailed = false;
        bool foregroundEnded = false;  // the loop ended at the foreground's last read
        bool foregroundLost = false;   // nothing more of it decodes

        // The steps of neighbouring frames overlap. The next background is read while
        // this frame is overlaid, shown and written, the next overlay while it is shown
        // and written, the next foreground while it is keyed, shown and written in a
        // finished frame taken out of the working frame; that write goes on while the
        // next frame is read and keyed, and is followed at once by the next frame's write
        // from the other finished frame. Each read takes the settings of its moment. Every
        // step's log lines are held and written in the order of one frame after the other:
        // what the job's own thread logs for a frame waits until the write of the frame
        // before it is taken.
        FinishedFrame finished[2];
        if (!finished[0].allocate(fg) || !finished[1].allocate(fg)) {
            debugLog("*** No memory for the job's frame of %d x %d pixels", fg.workingW, fg.workingH);
            in.closeOpened();
            writer->SaveAndCleanup(0);
            writer.reset();
            in.destroy();
            return kEmptyResult;
        }
        JobTask foregroundRead, backgroundRead, overlayRead;
        WriteQueue writes;
        // The placement each read ahead used: a read done before its frame whose
        // settings then changed places its picture again, so that a change made while
        // a frame is written still shows in the next one.
        PlacementWords fgUsed, bgUsed;
        bool lastSimple = false;  // the key of the frame whose measurement gives the next fill
        auto readForeground = [&fg, &settings, &fgUsed](FillColor fill) {
            return [&fg, &settings, &fgUsed, fill] {
                fgUsed = foregroundPlacement(settings);
                return fg.getNextFrame(fgUsed.zoom, fgUsed.shiftX, fgUsed.shiftY, fill);
            };
        };
        auto readBackground = [&in, &settings, &bgFrameNumber, &bgUsed] {
            bgUsed = backgroundPlacement(settings);
            return readBackgroundFrame(*in.bg, bgUsed, bgFrameNumber);
        };
        OverlayLoop overlayLoop;
        auto readOverlay = [&in, &overlayLoop] { return readOverlayFrame(*in.overlay, overlayLoop); };
        // The input whose picture cannot be scaled into its place, which ends the job.
        struct {
            const myMovie* movie = nullptr;
            const char* role = nullptr;
            const char* path = nullptr;
        } notScalable;
        auto stopFor = [&notScalable](const myMovie& m, const char* role, const char* path) {
            notScalable = {&m, role, path};
        };
        auto writeFinished = [&writer, &fgSound, soundBytesPerSample](FinishedFrame& f) {
            return [&writer, &fgSound, soundBytesPerSample, &f] {
                return writer->WriteAFrame(f.frame(), f.sound(), static_cast<unsigned>(f.soundBytes()),
                                           fgSound.channels(), soundBytesPerSample);
            };
        };

        // The lines of the frame in hand, held while the write of the one before it may
        // still be under way; and the key state from before the frame was keyed.
        std::optional<DebugLogCapture> frameLines;
        auto keyStateBefore = std::make_unique<KeyState>();
        bool frameKeyed = false;
        std::deque<int> soundPending;  // the sound bytes of each write handed over
        // Takes the writes handed over, all but keep of them (the frame in hand's own,
        // once handed over): their lines, then the frame in hand's. A failed write ends
        // the job there, as if the frame in hand had never begun (its own write, handed
        // over behind, is then never done).
        auto settleWrite = [&](int keep) {
            std::vector<std::string> held = frameLines ? frameLines->take() : std::vector<std::string>{};
            frameLines.reset();
            while (writes.outstanding() > keep) {
                if (writes.takeOldest() != 0) {
                    if (frameKeyed) keyState() = *keyStateBefore;
                    return false;
                }
                soundTotal += soundPending.front();
                soundPending.pop_front();
            }
            debugLogLines(held);
            return true;
        };

        for (;;) {
            if (live(settings.cancel) != 0) break;
            frameLines.emplace();
            frameKeyed = false;
            if (!foregroundRead.pending() && timeline.wantsRead())
                foregroundRead.start(readForeground(fgFillColor));
            // The first frame's background is read beside its foreground.
            if (!backgroundRead.pending()) backgroundRead.start(readBackground);
            if (in.overlay && !overlayRead.pending()) overlayRead.start(readOverlay);
            ForegroundStep step;
            for (;;) {
                const bool reads = timeline.wantsRead();
                if (reads && !foregroundRead.pending()) foregroundRead.start(readForeground(fgFillColor));
                const int read = reads ? foregroundRead.take() : 0;
                step = timeline.step(fg, reads ? &read : nullptr, frameCounter);
                if (step != ForegroundStep::Dropped) break;
                fgSound.carryReadSound(fg);
            }
            if (step == ForegroundStep::Ended || step == ForegroundStep::Failed) {
                if (fg.scalerFailed) {
                    stopFor(fg, "foreground", job.fgPath);
                    break;
                }
                foregroundEnded = step == ForegroundStep::Ended;
                foregroundLost = step == ForegroundStep::Failed;
                break;  // end of the foreground, or a read error: the job ends with what it has
            }
            {
                // The fill too follows a setting (the screen colour) that may have changed.
                const PlacementWords now = foregroundPlacement(settings);
                const FillColor fillNow = frameCounter == 0
                                              ? fgFillColor
                                              : nextFillColor(lastSimple, live(settings.blueScreen) != 0);
                // A picture shown again is placed with the settings of now; a new fill
                // shows only in the margins that a placement leaves.
                const bool again = step != ForegroundStep::NewPicture;
                const bool newFill = !sameColor(fillNow, fgFillColor);
                fgFillColor = fillNow;
                if (again || !(now == fgUsed) || (newFill && fg.leavesMargins())) {
                    const int placed =
                        step == ForegroundStep::SamePicture
                            ? fg.placeHeldPicture(timeline.shown(), now.zoom, now.shiftX, now.shiftY, fgFillColor)
                            : fg.placeAgain(now.zoom, now.shiftX, now.shiftY, fgFillColor);
                    if (placed < 0) {
                        if (fg.scalerFailed) stopFor(fg, "foreground", job.fgPath);
                        break;
                    }
                }
            }
            if (backgroundRead.take() != 0) {
                stopFor(*in.bg, "background", job.bgPath);
                break;
            }
            if (const PlacementWords now = backgroundPlacement(settings); !(now == bgUsed)) {
                if (in.bg->placeAgain(now.zoom, now.shiftX, now.shiftY, defaultFillColor) < 0 &&
                    in.bg->scalerFailed) {
                    stopFor(*in.bg, "background", job.bgPath);
                    break;
                }
            }
            if (in.overlay && overlayRead.take() != 0) {
                stopFor(*in.overlay, "overlay", overlayName);
                break;
            }
            ++frameCounter;
            ++bgFrameNumber;

            const bool simple = usesSimpleKey(options.keyer, live(job.useSimpleKey) != 0);
            if (writes.outstanding() > 0) {
                *keyStateBefore = keyState();
                frameKeyed = true;
            }
            // The frame's picture and sound are taken out of the working frame into one of
            // the two finished frames (their buffers are exchanged; the other one's write
            // may still be under way), and keyed there, while the next foreground is read
            // into the working frame. That read takes the fill of the key state as it is
            // before this frame's key; should the key measure another screen colour, the
            // picture is placed again with it before it is keyed, where its placement
            // leaves margins (above).
            FinishedFrame& copy = finished[frameCounter & 1];
            fgSound.takeReadSound(fg);
            copy.takeFrom(fg);
            // How far the chroma of the picture in hand reaches, as it was decoded and placed
            // (for the clean-plate keyer; read before the next read places another).
            const Placement& placed = fg.placement;
            const ChromaFootprintScope chroma(chromaFootprintOf(static_cast<AVPixelFormat>(fg.swsPixelFormat),
                                                                placed.src.w, placed.src.h, placed.dst.w,
                                                                placed.dst.h));
            fg.audioBufUsed = 0;  // a frame that shows the picture again brings no sound of its own
            const int width = fg.workingW, height = fg.workingH, bytesPerPixel = fg.bytesPerPixel;
            fgFillColor = nextFillColor(simple, live(settings.blueScreen) != 0);
            if (timeline.wantsRead()) foregroundRead.start(readForeground(fgFillColor));
            uint8_t* const picture = copy.frame()->data[0];
            if (options.keyer == KeyerChoice::CleanPlate)
                cleanPlateKey(picture, in.bg->rgbBuffer, width, height, settings, frameCounter);
            else if (simple)
                simpleKey(picture, in.bg->rgbBuffer, width, height, settings);
            else
                keyFrame(picture, in.bg->rgbBuffer, width, height, settings, frameCounter);
            backgroundRead.start(readBackground);  // the background is not read again in this frame
            if (in.overlay) {
                blendOverlay(picture, in.overlay->rgbBuffer, width, height);
                overlayRead.start(readOverlay);  // the overlay is not read again in this frame
            }

            // The frame is finished: written (handed over behind the write before it,
            // which used the other finished frame) and shown.
            soundPending.push_back(copy.soundBytes());
            writes.push(writeFinished(copy));
            if (!settleWrite(1)) {
                --frameCounter;  // the frame in hand is not one of the job's
                writeFailed = true;
                break;
            }
            lastSimple = simple;
            reportProgress(options, frameCounter, framesTotal, false);

            if (frameCounter <= 1 && job.window != 0) clearPanel(*display);
            showProgress(*display, frameCounter, totalFrames, picture, width, height, bytesPerPixel);
        }
        // The sound that the last read met after the last picture (the end of a file
        // whose sound runs on past its last picture's packet, and what the sound decoder
        // still held) follows the last frame's sound.
        // Only what lies before the video's end is kept: the track ends there.
        if (foregroundEnded && !writeFailed && frameCounter > 0 &&
            fgSound.takeTrailingSound(fg, frameCounter, job.frameRateNum, job.frameRateDen) > 0) {
            const int trailing = static_cast<int>(fgSound.trailingBytes());
            soundPending.push_back(trailing);
            writes.push([&writer, &fgSound, trailing, soundBytesPerSample] {
                return writer->WriteTrailingSound(fgSound.trailingSound(), static_cast<unsigned>(trailing),
                                                  fgSound.channels(), soundBytesPerSample);
            });
        }
        // The frames written last are taken whatever ended the loop; reads begun for a
        // frame that never came are dropped with their lines.
        if (!writeFailed && !settleWrite(0)) writeFailed = true;
        foregroundRead.drop();
        backgroundRead.drop();
        overlayRead.drop();
        reportProgress(options, frameCounter, framesTotal, true);

        stats.picturesReplaced = timeline.replaced();
        stats.picturesRepeated = timeline.repeated();
        stats.picturesDropped = timeline.dropped();
        if (timeline.replaced() + timeline.repeated() + timeline.dropped() > 0)
            debugLog("!!! fg pictures replaced: %lld, repeated: %lld, left out: %lld",
                     static_cast<long long>(timeline.replaced()), static_cast<long long>(timeline.repeated()),
                     static_cast<long long>(timeline.dropped()));
        if (foregroundLost && !writeFailed && notScalable.movie == nullptr) {
            debugLog("*** The foreground %s stops decoding at its picture %lld: %lld pictures in a row cannot be "
                     "decoded; the job ends there",
                     job.fgPath, static_cast<long long>(timeline.pictureNumber() - timeline.damagedRun() + 1),
                     static_cast<long long>(timeline.damagedRun()));
            in.closeOpened();
            writer->SaveAndCleanup(frameCounter);
            writer.reset();
            in.destroy();
            return kEmptyResult;
        }
        if (writeFailed || notScalable.movie != nullptr) {
            if (writeFailed) debugLog("xxx Error returned by myMovie::WriteAFrame().");
            if (notScalable.movie != nullptr)
                logNotScalable(*notScalable.movie, notScalable.role, notScalable.path);
            in.closeOpened();
            writer->SaveAndCleanup(frameCounter);
            writer.reset();
            in.destroy();
            return kEmptyResult;
        }

        const int32_t estimate = static_cast<int32_t>(std::trunc(double(frameCounter + 1) / 30.0)) * 176400;
        debugLog("Total Frames: %d, Total Audio Data %d (vs estimate of %d)", static_cast<int>(frameCounter),
                 soundTotal, estimate);
        debugLog("About to close movies");
        in.closeOpened();
        in.destroy();
        const bool complete = writer->SaveAndCleanup(frameCounter);
        writer.reset();
        if (!complete) {
            // A movie that could not be completed is not a result, whatever was written.
            debugLog("*** The output movie could not be completed");
            return kEmptyResult;
        }
        if (options.outputPath.empty()) return output.commit() ? kOutputMovieName : kEmptyResult;
        // A host that names its output keeps what was there when the job made nothing.
        if (frameCounter == 0) {
            debugLog("*** No frame was written; %s is left as it was", options.outputPath.c_str());
            return kEmptyResult;
        }
        return output.commit() ? keepResultPath(options.outputPath) : kEmptyResult;
    } catch (...) {
        debugLog("xxx EXCEPTION in readVideosFFmpeg()");
        in.destroy();
        display.reset();
        writer.reset();
        throw;
    }
}
