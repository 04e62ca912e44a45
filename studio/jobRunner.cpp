// The job's thread.
#include "jobRunner.h"

#include <QFile>
#include <QFileInfo>
#include <mutex>

#include "host/movieSummary.h"
#include "libraryLock.h"

// Runs one job at a time on its own thread. startJob copies the request and resets the shared
// state before start(), so run() finds it ready. While vexaRunJob works, the caller's side changes
// live_ through atomic stores and reads the two counters that progress() fills. outcome_ is a
// plain field that run() writes last, so it may be read only after the thread has finished.
JobRunner::JobRunner(QObject* parent) : QThread(parent) {}

JobRunner::~JobRunner() {
    // cancel() only asks; wait() then blocks until run() returns, because destroying a QThread
    // that still runs ends the process.
    cancel();
    wait();
}

bool JobRunner::startJob(const JobRequest& request) {
    // request_, live_ and overlay16_ are used by run() without a lock, so they may be replaced
    // only while no job runs.
    if (isRunning()) return false;
    request_ = request;
    live_ = request.settings;
    live_.cancel = 0;
    overlay16_ = QString::fromStdString(request.overlay).toStdU16String();
    framesWritten_ = 0;
    framesTotal_ = -1;
    cancelled_ = false;
    outcome_ = JobOutcome{};
    start();
    return true;
}

// The job reads the record while the window writes it: each field is one aligned word
// (or byte), stored whole.
void JobRunner::setNumber(int32_t KeySettings::*field, int32_t value) {
    // Relaxed order promises nothing between fields: of two settings changed in a row, the job may
    // see one without the other for a while.
    std::atomic_ref<int32_t>(live_.*field).store(value, std::memory_order_relaxed);
}

void JobRunner::setFlag(uint8_t KeySettings::*field, uint8_t value) {
    std::atomic_ref<uint8_t>(live_.*field).store(value, std::memory_order_relaxed);
}

void JobRunner::cancel() {
    if (!isRunning()) return;
    cancelled_ = true;
    setFlag(&KeySettings::cancel, 1);
}

void JobRunner::progress(void* context, int64_t written, int64_t total, int32_t) {
    auto* self = static_cast<JobRunner*>(context);
    self->framesWritten_.store(written, std::memory_order_relaxed);
    self->framesTotal_.store(total, std::memory_order_relaxed);
}

void JobRunner::run() {
    CompositeJob job{};
    // The job and its options borrow these character pointers. They stay valid because the strings
    // are members that startJob refuses to replace during a run.
    job.fgPath = request_.foreground.c_str();
    job.bgPath = request_.background.c_str();
    job.overlayPath = overlay16_.c_str();
    job.window = request_.window;
    job.panelColor = request_.panelColor;
    job.useSimpleKey = request_.keyer == VEXA_KEYER_SIMPLE;
    job.frameRateNum = request_.frameRateNum;
    job.frameRateDen = request_.frameRateDen;
    VexaJobOptions options;
    vexaInitJobOptions(&options);
    options.keyer = request_.keyer;
    options.outputPath = request_.output.c_str();
    options.progress = &JobRunner::progress;
    options.progressContext = this;
    // As vexa-composite writes it: colour edges closer to the composite in every player.
    options.luma = VEXA_LUMA_FITTED;

    JobOutcome outcome;
    std::string result, error;
    VexaJobStats stats{};
    stats.structSize = sizeof stats;
    {
        std::lock_guard<std::mutex> hold(libraryLock());
        result = vexaRunJob(&job, &live_, &options);
        // The error and the figures describe the latest library call, so both are fetched before
        // the lock is released and another thread's call can replace them.
        error = vexaLastError();
        if (vexaLastJobStats(&stats) == 1) {
            outcome.framesWritten = stats.framesWritten;
            outcome.framesTotal = stats.framesTotal;
        } else {
            // Without figures from the library, the last values that progress() stored are used.
            outcome.framesWritten = framesWritten();
            outcome.framesTotal = framesTotal();
        }
    }
    // Says that a cancel was asked for, not that it cut the job short: succeeded can be true as
    // well.
    outcome.cancelled = cancelled_;
    if (result.empty()) {
        outcome.error = QString::fromStdString(error.empty() ? std::string("the job failed") : error);
    } else {
        outcome.succeeded = true;
        outcome.movie = QFileInfo(QString::fromStdString(result)).absoluteFilePath();
        // A library that writes its movie under its own name: the movie is moved to the
        // chosen output.
        const QString wanted = QFileInfo(QString::fromStdString(request_.output)).absoluteFilePath();
        if (outcome.movie != wanted) {
            // QFile's rename and copy both refuse an existing target, so an earlier file of that
            // name has to go first.
            QFile::remove(wanted);
            // The copy is tried only when the rename fails. The remove below then deletes the
            // source; after a rename it finds nothing, and its result is ignored.
            if (QFile::rename(outcome.movie, wanted) || QFile::copy(outcome.movie, wanted)) {
                QFile::remove(outcome.movie);
                outcome.movie = wanted;
            } else {
                outcome.succeeded = false;
                outcome.error = QStringLiteral("the movie was written as %1 but could not be moved to %2")
                                    .arg(outcome.movie, wanted);
            }
        }
    }
    // A library that reports no figures: the frames are counted in the movie.
    if (outcome.succeeded && outcome.framesWritten <= 0) {
        MovieSummary summary;
        std::string why;
        // A movie that cannot be summarized leaves the count as it was, and the job still counts
        // as succeeded.
        if (summarizeMovie(outcome.movie.toStdString(), summary, why)) outcome.framesWritten = summary.frames;
    }
    outcome_ = outcome;
}
