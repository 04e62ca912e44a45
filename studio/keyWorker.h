// The tuning view's worker thread: it makes the picture of the newest request only; a
// request that has not started when a newer one comes is dropped.
#pragma once

#include <QImage>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <optional>

#include "stillKeyer.h"

class KeyWorker : public QThread {
    Q_OBJECT
public:
    explicit KeyWorker(QObject* parent = nullptr);
    ~KeyWorker() override;

    // Replaces the waiting request, if any; returns the request's serial number.
    quint64 request(const StillRequest& request);
    void stop();

signals:
    // The picture of request serial (RGB32), or a null image and the reason.
    void pictureReady(const QImage& picture, quint64 serial, const QString& error);

protected:
    void run() override;

private:
    QMutex mutex_;
    QWaitCondition wake_;
    std::optional<StillRequest> pending_;
    quint64 serial_ = 0;
    bool stopping_ = false;
    StillKeyer keyer_;
};

// Bytes A, R, G, B to an opaque RGB32 image.
QImage argbToImage(const uint8_t* argb, int width, int height);
