// The tuning view's worker thread.
#include "keyWorker.h"

#include <QMutexLocker>

// Sleeps until a request waits, renders it with the mutex released, and emits the picture with its
// serial. request() overwrites the waiting one: if 5, 6 and 7 arrive during a render, only 7 is
// made next. stop() lets a render under way finish.
KeyWorker::KeyWorker(QObject* parent) : QThread(parent) {}

KeyWorker::~KeyWorker() { stop(); }

quint64 KeyWorker::request(const StillRequest& request) {
    QMutexLocker hold(&mutex_);
    pending_ = request;
    wake_.wakeOne();
    return ++serial_;
}

void KeyWorker::stop() {
    {
        QMutexLocker hold(&mutex_);
        // Nothing sets this back to false, so a stopped worker stays stopped.
        stopping_ = true;
        wake_.wakeOne();
    }
    wait();
}

void KeyWorker::run() {
    std::vector<uint8_t> argb;
    for (;;) {
        StillRequest request;
        quint64 serial = 0;
        {
            QMutexLocker hold(&mutex_);
            while (!pending_ && !stopping_) wake_.wait(&mutex_);
            // Stopping wins over a waiting request, which is dropped.
            if (stopping_) return;
            request = std::move(*pending_);
            // A moved-from optional still holds a value; without the reset the loop would render
            // again at once.
            pending_.reset();
            serial = serial_;
        }
        std::string error;
        if (keyer_.render(request, argb, error)) {
            emit pictureReady(argbToImage(argb.data(), request.width, request.height), serial, QString());
        } else {
            emit pictureReady(QImage(), serial, QString::fromStdString(error));
        }
    }
}

QImage argbToImage(const uint8_t* argb, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return image;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = argb + static_cast<size_t>(y) * width * 4;
        // The source alpha is ignored: bytes 80 10 20 30 become 0xFF102030.
        auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, in += 4)
            out[x] = 0xFF000000u | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | in[3];
    }
    return image;
}
