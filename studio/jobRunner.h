// The job on its own thread: vexaRunJob with the output path, the keyer and a progress
// callback, over one KeySettings that lives as long as the job, so that a setting changed
// in the window (and Cancel) reaches the job's next frame.
#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <string>

#include "Vexa_Toolbox.h"

struct JobRequest {
    std::string foreground, background, overlay;  // overlay "" = none
    std::string output;
    KeySettings settings{};
    int32_t keyer = VEXA_KEYER_ADVANCED;
    int32_t frameRateNum = 0, frameRateDen = 0;
    HWND window = 0;
    uint32_t panelColor = 0xFF202020u;
};

struct JobOutcome {
    bool succeeded = false;
    bool cancelled = false;
    QString movie;  // the finished movie's path
    QString error;  // why it failed
    int64_t framesWritten = 0, framesTotal = -1;
};

class JobRunner : public QThread {
    Q_OBJECT
public:
    explicit JobRunner(QObject* parent = nullptr);
    ~JobRunner() override;

    // Starts the job; false while one runs.
    bool startJob(const JobRequest& request);
    // The running job's settings, written field by field as the job reads them.
    void setNumber(int32_t KeySettings::*field, int32_t value);
    void setFlag(uint8_t KeySettings::*field, uint8_t value);
    void cancel();

    int64_t framesWritten() const { return framesWritten_.load(std::memory_order_relaxed); }
    int64_t framesTotal() const { return framesTotal_.load(std::memory_order_relaxed); }
    // What the last job did; read once finished() has come.
    const JobOutcome& outcome() const { return outcome_; }

protected:
    void run() override;

private:
    static void progress(void* context, int64_t written, int64_t total, int32_t finished);

    JobRequest request_;
    KeySettings live_{};  // the one record the job reads
    std::u16string overlay16_;
    std::atomic<int64_t> framesWritten_{0}, framesTotal_{-1};
    std::atomic<bool> cancelled_{false};
    JobOutcome outcome_;
};
