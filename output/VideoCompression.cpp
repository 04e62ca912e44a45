// The compression session of the writer, frames handed to it, and the encoded frames it
// gives back appended to the video media.
#include <cstdio>

#include "output/OutMovieQT.h"
#include "toolbox/debugLog.h"

namespace {
// The set-up lines go straight to standard output.
void printFailure(const char* format, OSStatus status) {
    // The format must hold exactly one %d, since the status is its only argument and goes in as an
    // int.
    std::printf(format, int(status));
    // A null stream flushes every open output stream, so the line is out even if the process ends
    // soon after.
    std::fflush(nullptr);
}
}  // namespace

// Builds the options in three stages: the fixed table of steps, the values that depend on the job,
// then the session itself. The first failure ends the work, and each way out releases the options,
// so the caller only ever has the session to look after.
OSStatus createCompressionSession(int width, int height, int timeScale, ICMCompressionSessionRef* sessionOut,
                                  int frameDuration, const WriterSettings& settings) {
    ICMCompressionSessionOptionsRef options = nullptr;
    OSStatus err = ICMCompressionSessionOptionsCreate(nullptr, &options);
    if (err != 0) {
        printFailure("ICMCompressionSessionOptionsCreate() failed (%d)\n", err);
        ICMCompressionSessionOptionsRelease(options);
        return err;
    }

    // Pairs a setter with the line printed when it fails. The lambdas capture nothing, which is
    // what lets them convert to plain function pointers; a step that needs a value from the job
    // cannot go in this table.
    struct Step {
        const char* failureLine;
        OSStatus (*apply)(ICMCompressionSessionOptionsRef);
    };
    static const Step steps[] = {
        {"ICMCompressionSessionOptionsSetAllowTemporalCompression() failed (%d)\n",
         [](ICMCompressionSessionOptionsRef o) {
             return ICMCompressionSessionOptionsSetAllowTemporalCompression(o, true);
         }},
        {"ICMCompressionSessionOptionsSetAllowFrameReordering() failed (%d)\n",
         [](ICMCompressionSessionOptionsRef o) {
             // With reordering, frames can come out in decode order rather than display order, so
             // writeEncodedFrameToMovie has to store a display offset with each sample.
             return ICMCompressionSessionOptionsSetAllowFrameReordering(o, true);
         }},
        {"ICMCompressionSessionOptionsSetMaxKeyFrameInterval() failed (%d)\n",
         [](ICMCompressionSessionOptionsRef o) {
             // At most 30 frames from one key frame to the next: at 25 frames per second, a seek
             // finds one at least every 1.2 seconds.
             return ICMCompressionSessionOptionsSetMaxKeyFrameInterval(o, 30);
         }},
        {"ICMCompressionSessionOptionsSetAllowFrameTimeChanges() failed (%d)\n",
         [](ICMCompressionSessionOptionsRef o) {
             return ICMCompressionSessionOptionsSetAllowFrameTimeChanges(o, true);
         }},
        {"ICMCompressionSessionOptionsSetDurationsNeeded() failed (%d)\n",
         [](ICMCompressionSessionOptionsRef o) {
             // writeEncodedFrameToMovie reads a decode duration from each encoded frame, and works
             // one out itself when it gets 0.
             return ICMCompressionSessionOptionsSetDurationsNeeded(o, true);
         }},
        {"ICMCompressionSessionOptionsSetProperty(AverageDataRate) failed (%d)\n",
         [](ICMCompressionSessionOptionsRef o) {
             const int32_t averageDataRate = 0;  // no target
             return ICMCompressionSessionOptionsSetProperty(
                 o, kQTPropertyClass_ICMCompressionSessionOptions,
                 kICMCompressionSessionOptionsPropertyID_AverageDataRate, 4, &averageDataRate);
         }},
        {"ICMCompressionSessionOptionsSetProperty(Quailty) failed (%d)\n",
         [](ICMCompressionSessionOptionsRef o) {
             const int32_t quality = codecNormalQuality;
             return ICMCompressionSessionOptionsSetProperty(o, kQTPropertyClass_ICMCompressionSessionOptions,
                                                            kICMCompressionSessionOptionsPropertyID_Quality,
                                                            4, &quality);
         }},
    };
    // Steps run in table order, and the first failure leaves the later ones unapplied.
    for (const Step& step : steps) {
        err = step.apply(options);
        if (err != 0) {
            printFailure(step.failureLine, err);
            ICMCompressionSessionOptionsRelease(options);
            return err;
        }
    }
    // Beside the fixed settings: the frames' constant duration, so that the stream's
    // own timing states the job's rate, and what the job asks of the encoder.
    const auto setInt = [options](OSType property, int32_t value) {
        return ICMCompressionSessionOptionsSetProperty(options, kQTPropertyClass_ICMCompressionSessionOptions,
                                                       property, 4, &value);
    };
    err =
        setInt(kICMCompressionSessionOptionsPropertyID_FrameDuration, frameDuration > 0 ? frameDuration : 0);
    // From here a failure does not return at once: err stays set, the err == 0 tests skip the
    // remaining settings, and the shared exit below releases the options.
    if (err != 0) printFailure("ICMCompressionSessionOptionsSetProperty(FrameDuration) failed (%d)\n", err);
    // A crf of 0 means that none was asked for, and the normal quality set in the table stands.
    if (err == 0 && settings.crf != 0) {
        err = setInt(kICMCompressionSessionOptionsPropertyID_RateFactor, settings.crf);
        if (err != 0) debugLog("*** Encoder constant rate factor %d is outside 1 to 51", settings.crf);
    }
    // The size counts the terminating zero byte, so "slow" is passed as 5 bytes. An empty preset
    // leaves the property untouched.
    if (err == 0 && !settings.preset.empty()) {
        err = ICMCompressionSessionOptionsSetProperty(options, kQTPropertyClass_ICMCompressionSessionOptions,
                                                      kICMCompressionSessionOptionsPropertyID_EncoderPreset,
                                                      uint32_t(settings.preset.size() + 1),
                                                      settings.preset.c_str());
        if (err != 0) debugLog("*** Unknown encoder preset \"%s\"", settings.preset.c_str());
    }
    if (err == 0 && settings.fittedLuma) {
        err = setInt(kICMCompressionSessionOptionsPropertyID_FittedLuma, 1);
        if (err != 0) debugLog("*** ICMCompressionSessionOptionsSetProperty(FittedLuma) failed (%d)", int(err));
    }
    if (err != 0) {
        ICMCompressionSessionOptionsRelease(options);
        return err;
    }

    ICMEncodedFrameOutputRecord output{};
    // The session hands its encoded frames to this callback. The refcon stays null because the
    // callback finds its state through currentOutMovieData().
    output.encodedFrameOutputCallback = writeEncodedFrameToMovie;
    output.encodedFrameOutputRefCon = nullptr;
    output.frameDataAllocator = nullptr;
    err = ICMCompressionSessionCreate(nullptr, width, height, kH264CodecType, timeScale, options, nullptr,
                                      &output, sessionOut);
    if (err != 0) {
        debugLog("*** ICMCompressionSessionCreate() failed (%d)", int(err));
        debugLog("\twith: %d, height: %d, codecType: %d, timeScale %d (units/sec)", width, height,
                 int(kH264CodecType), timeScale);
    }
    // Reached whether or not the session was made; the options serve no purpose after the create
    // call.
    ICMCompressionSessionOptionsRelease(options);
    return err;
}

// Hands one picture to the session and then adds the sound that belongs to it. Returns 0 on
// success, -1 when the pixels cannot be wrapped, -2 when the movie is full, the encoder refuses
// the frame or an earlier write failed, and otherwise what addSound returns. The display time and
// the frame count move on in every case.
int OutMovieQT::WriteAFrame(AVFrame* frame, uint8_t* sound, unsigned soundBytes, int soundChannels,
                            int bytesPerSample) {
    OutMovieData* d = currentOutMovieData();
    int result = 0;
    // The frames that the 32-bit durations can still hold, with the reordering delay.
    const int64_t mediaFrame = videoMediaFrameDuration(d->m_timeScale, d->m_minDuration);
    // Counts this frame and the largest delay on top of those already handed over. With a
    // mediaFrame of 40, the hundredth frame is tested as (99 + 1 + kMostFramesOfDelay) * 40. The
    // test for a positive mediaFrame also guards the division in the message.
    if (mediaFrame > 0 && (m_framesHanded + 1 + kMostFramesOfDelay) * mediaFrame > kLongestVideoMedia) {
        if (!m_toldMovieFull)
            debugLog("*** The movie is full: its 32-bit durations hold %lld frames at %d/%d",
                     static_cast<long long>(kLongestVideoMedia / mediaFrame - kMostFramesOfDelay), m_fpsNum,
                     m_fpsDen);
        // The message appears once, though each further frame is still turned away with -2.
        m_toldMovieFull = true;
        d->m_displayTime += d->m_minDuration;
        ++m_framesHanded;
        return -2;
    }
    CVPixelBufferRef pixels = nullptr;
    // Wraps the caller's pixels without copying them, so they must stay valid through the encode
    // call. Rows are taken as tightly packed at 4 bytes a pixel: a width of 640 means 2560 bytes
    // from one row to the next.
    const CVReturn made = CVPixelBufferCreateWithBytes(
        nullptr, size_t(m_width > 0 ? m_width : 0), size_t(m_height > 0 ? m_height : 0), k32ARGBPixelFormat,
        frame != nullptr ? frame->data[0] : nullptr, size_t(m_width > 0 ? m_width : 0) * 4, nullptr, nullptr,
        nullptr, &pixels);
    if (made != 0) {
        debugLog("*** CVPixelBufferCreateWithBytes() failed (%d)", int(made));
        result = -1;
    } else {
        // Time and duration are in units of m_timeScale. Because of reordering, the callback for
        // this picture may come only during a later call.
        const OSStatus err =
            ICMCompressionSessionEncodeFrame(d->m_session, pixels, d->m_displayTime, d->m_minDuration,
                                             kICMValidTime_DisplayDurationIsValid, nullptr, nullptr, nullptr);
        // The session has converted the pixels; the wrapper is of no further use.
        CVPixelBufferRelease(pixels);
        if (err != 0) {
            debugLog("*** ICMCompressionSessionEncodeFrame() failed (%d)", int(err));
            debugLog("\tdisplayTime: %lld\n\tmin duration: %d\n\tframe: %d",
                     static_cast<long long>(d->m_displayTime), d->m_minDuration, int(m_framesHanded));
            result = -2;
        } else if (writeFailed()) {
            // The file already lacks frames (a full disk, say): the job ends here
            // instead of encoding the rest for nothing.
            result = -2;
        } else if (m_hasAudio && soundBytes != 0) {
            // Reached only when the picture was accepted and no write has failed, so a refused
            // frame adds no sound either.
            result = addSound(sound, soundBytes, soundChannels, bytesPerSample);
        }
    }
    // Moves on after a failure too, so a lost frame leaves its own slot empty and later frames
    // keep their times.
    d->m_displayTime += d->m_minDuration;
    ++m_framesHanded;
    return result;
}

// Doubles the factor until the scaled value reaches kFinestVideoScale; a scale of 0 or less gives
// 1. For a target of 1000, a scale of 250 would give 4. videoMediaFrameDuration uses the same
// factor, so the length limits are measured in the units the media really has.
int64_t videoMediaScaleFactor(TimeScale frameScale) {
    int64_t factor = 1;
    while (frameScale > 0 && frameScale * factor < kFinestVideoScale) factor *= 2;
    return factor;
}

// Stores one encoded frame as one media sample. The media is made when the first good frame
// arrives, because its image description supplies the track's size. An error passed in by the
// session is logged and returned without touching the movie.
OSStatus writeEncodedFrameToMovie(void*, ICMCompressionSessionRef, OSStatus status,
                                  ICMEncodedFrameRef encodedFrame, void*) {
    OutMovieData* d = currentOutMovieData();
    OSStatus err = status;
    if (err != 0) {
        debugLog("writeEncodedFrameToMovie received an error (%d)", int(err));
    } else {
        ImageDescriptionHandle desc = nullptr;
        err = ICMEncodedFrameGetImageDescription(encodedFrame, &desc);
        if (err != 0) {
            debugLog("ICMEncodedFrameGetImageDescription() failed (%d)\n", int(err));
        } else {
            const TimeScale frameScale = ICMEncodedFrameGetTimeScale(encodedFrame);
            const int64_t finer = videoMediaScaleFactor(frameScale);
            // The media runs at the frame's scale times finer, so every time handed to
            // AddMediaSample2 below must be multiplied by finer as well.
            if (d->m_videoMedia == nullptr) err = createVideoMedia(desc, TimeScale(frameScale * finer));
            if (err == 0) {
                // A duration of 0 is replaced by the writer's own, converted to the frame's scale:
                // 10 units at 250 per second become 600 * 10 / 250 = 24 at 600 per second.
                TimeValue64 decodeDuration = ICMEncodedFrameGetDecodeDuration(encodedFrame);
                // A 32-bit result, as the frame's and the writer's scales are ints; worked
                // out in 64 bits so that no product overflows.
                if (decodeDuration == 0 && d->m_timeScale != 0)
                    decodeDuration =
                        TimeValue64(int32_t(int64_t(frameScale) * d->m_minDuration / d->m_timeScale));
                err = AddMediaSample2(d->m_videoMedia, ICMEncodedFrameGetDataPtr(encodedFrame),
                                      ICMEncodedFrameGetDataSize(encodedFrame), decodeDuration * finer,
                                      ICMEncodedFrameGetDisplayOffset(encodedFrame) * finer,
                                      reinterpret_cast<SampleDescriptionHandle>(desc), 1,
                                      ICMEncodedFrameGetMediaSampleFlags(encodedFrame), nullptr);
                if (err != 0) debugLog("AddMediaSample2() failed (%d)", int(err));
            }
        }
    }
    // Counts every call, failed ones included, so it tells how many frames came back and not how
    // many samples were stored.
    d->outFrameCount.fetch_add(1);
    return err;
}

// The order matters: the track needs the display size, the media needs the track, and samples can
// be added only once BeginMediaEdits has succeeded. The edit session is left open for the samples
// that follow.
OSStatus createVideoMedia(ImageDescriptionHandle imageDescription, TimeScale timeScale) {
    OutMovieData* d = currentOutMovieData();
    debugLog("- - - Starting createVideoMedia()");

    // Fixed is 16.16, so 1.0 is 0x00010000.
    const Fixed gamma = 0x00030000;  // 3.0
    OSStatus err =
        ICMImageDescriptionSetProperty(imageDescription, kQTPropertyClass_ImageDescription,
                                       kICMImageDescriptionPropertyID_GammaLevel, sizeof gamma, &gamma);
    if (err != 0) return err;

    // The display size arrives as Fixed, which is also what NewMovieTrack takes, so it needs no
    // conversion.
    Fixed width = 0, height = 0;
    err = ICMImageDescriptionGetProperty(imageDescription, kQTPropertyClass_ImageDescription,
                                         kICMImageDescriptionPropertyID_DisplayWidth, sizeof width, &width,
                                         nullptr);
    if (err != 0) {
        printFailure(
            "ICMImageDescriptionGetProperty(kICMImageDescriptionPropertyID_DisplayWidth) failed (%d)\n", err);
        return err;
    }
    err = ICMImageDescriptionGetProperty(imageDescription, kQTPropertyClass_ImageDescription,
                                         kICMImageDescriptionPropertyID_DisplayHeight, sizeof height, &height,
                                         nullptr);
    if (err != 0) {
        printFailure(
            "ICMImageDescriptionGetProperty(kICMImageDescriptionPropertyID_DisplayHeight) failed (%d)\n",
            err);
        return err;
    }

    d->m_videoTrack = NewMovieTrack(d->m_movie, width, height, 0);
    // NewMovieTrack returns the track and not a status, so its error must be fetched before
    // another Movie Toolbox call replaces it.
    err = GetMoviesError();
    if (err != 0) {
        printFailure("NewMovieTrack() failed (%d)\n", err);
        return err;
    }
    d->m_videoMedia = NewTrackMedia(d->m_videoTrack, VideoMediaType, timeScale, nullptr, 0);
    err = GetMoviesError();
    if (err != 0) {
        printFailure("NewTrackMedia() failed (%d)\n", err);
        return err;
    }
    err = BeginMediaEdits(d->m_videoMedia);
    if (err != 0) {
        printFailure("BeginMediaEdits() failed (%d)\n", err);
        return err;
    }
    return 0;
}
