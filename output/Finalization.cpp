// Completing the movie at the end of a job: the session drained, the media placed in
// their tracks, the sound trimmed to the video, the movie written into its storage.
#include <chrono>
#include <cstring>
#include <thread>

#include "output/OutMovieQT.h"
#include "toolbox/debugLog.h"

bool OutMovieQT::writeFailed() {
    const int systemError = GetMovieStorageSystemError(m_data != nullptr ? m_data->m_dataHandler : nullptr);
    if (systemError == 0) return false;
    if (!m_toldWriteFailure)
        debugLog("*** Writing the movie %s failed: %s", m_fileName, std::strerror(systemError));
    m_toldWriteFailure = true;
    return true;
}

bool OutMovieQT::SaveAndCleanup(int64_t totalFrameCount) {
    OutMovieData* d = currentOutMovieData();
    bool complete = false;

    const OSStatus completed = ICMCompressionSessionCompleteFrames(d->m_session, true, 0, 0);
    if (completed != 0) debugLog("*** ICMCompressionSessionCompleteFrames() failed (%d)", int(completed));

    for (int wait = 0; wait < 10 && int64_t(d->outFrameCount.load()) < totalFrameCount; ++wait) {
        debugLog("*** SaveAndCleanup is waiting for the last frames");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (int64_t(d->outFrameCount.load()) != totalFrameCount)
        debugLog("*** Frame output mismatch: outFrameCount != totalFrameCount (%d != %lld)",
                 d->outFrameCount.load(), static_cast<long long>(totalFrameCount));

    OSErr err = noErr;
    if (d->m_videoMedia == nullptr && totalFrameCount == 0) {
        // A job cancelled before its first frame: a movie without video, not a failure.
        debugLog("No frame was written: the movie has no video track");
    } else {
        err = EndMediaEdits(d->m_videoMedia);
        if (err != noErr) {
            reportQTError(err, "EndMediaEdits");
            debugLog("*** Error in EndMediaEdits() call: %d", int(err));
            goto end;
        }
        // Every sample keeps its one frame's decode duration, the last one too: the
        // display end lies past the decode end by the composition delay, and the
        // track's edit, which starts at the first display time, runs past the media's
        // end by as much. Stretching the last sample to cover it instead made readers
        // take a longer movie (and so a lower rate) and show the last frame too long.
        err = InsertMediaIntoTrack(GetMediaTrack(d->m_videoMedia), 0, 0,
                                   TimeValue(GetMediaDisplayDuration(d->m_videoMedia)), fixed1);
        if (err != noErr) {
            reportQTError(err, "InsertMediaIntoTrack (video)");
            debugLog("*** Error in InsertMediaIntoTrack() call: %d", int(err));
            goto end;
        }
    }

    if (m_hasAudio) {
        err = EndMediaEdits(d->m_audioMedia);
        if (err != noErr) {
            reportQTError(err, "EndMediaEdits");
            debugLog("*** Error in EndMediaEdits() call: %d", int(err));
            goto end;
        }
        const TimeValue soundDuration = GetMediaDuration(d->m_audioMedia);
        if (soundDuration > 0) {
            err = InsertMediaIntoTrack(d->m_audioTrack, 0, 0, soundDuration, fixed1);
            if (err != noErr) {
                reportQTError(err, "InsertMediaIntoTrack (audio)");
                debugLog("*** Error in InsertMediaIntoTrack(m_audioTrack, ...) call: %d", int(err));
                goto end;
            }
        }
        const TimeValue soundTrackDur = GetTrackDuration(d->m_audioTrack);
        const TimeValue videoTrackDur = d->m_videoTrack ? GetTrackDuration(d->m_videoTrack) : 0;
        if (soundTrackDur > videoTrackDur) {
            debugLog("sound track ran long, soundTrackDur = %ld, videoTrackDur = %ld", long(soundTrackDur),
                     long(videoTrackDur));
            DeleteTrackSegment(d->m_audioTrack, videoTrackDur, soundTrackDur - videoTrackDur);
        }
    }

    err = AddMovieToStorage(d->m_movie, d->m_dataHandler);
    if (err != noErr) {
        writeFailed();
        reportQTError(err, "AddMovieToStorage");
        debugLog("*** Error in AddMovieToStorage() call: %d", int(err));
    } else {
        complete = true;
    }

end:
    debugLog("End of SaveAndCleanup");
    return complete;
}
