// vexa-studio's keyed-picture update latency: the time from a settings change to the
// tuning view's picture being ready (the request handed to the view's worker thread, the
// key with vexaKeyStill, the overlay, the conversion to a QImage and the signal back),
// median over repeated changes, at 1280 x 720 and 1920 x 1080; also a change of frame,
// which decodes the inputs' pictures again. Run it pinned to cores (taskset -c 0,1) to
// measure a smaller machine. The test movies are made with ffmpeg in a temporary folder.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "keyWorker.h"
#include "settingRows.h"

namespace {

bool makeMovie(const QString& path, const QString& graph) {
    return QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", graph, "-frames:v", "30", "-c:v",
                                        "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path}) == 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double cpuMs() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
}

// Milliseconds from the request to its picture; cpu adds the processor time of all threads.
double update(KeyWorker& worker, const StillRequest& request, std::vector<double>* cpu = nullptr) {
    QEventLoop loop;
    quint64 wanted = 0;
    bool failed = false;
    QObject::connect(&worker, &KeyWorker::pictureReady, &loop,
                     [&](const QImage& picture, quint64 serial, const QString& error) {
                         if (serial != wanted) return;
                         if (picture.isNull()) {
                             std::fprintf(stderr, "no picture: %s\n", qPrintable(error));
                             failed = true;
                         }
                         loop.quit();
                     });
    QElapsedTimer clock;
    const double cpuBefore = cpuMs();
    clock.start();
    wanted = worker.request(request);
    loop.exec();
    if (cpu != nullptr) cpu->push_back(cpuMs() - cpuBefore);
    return failed ? -1 : clock.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 21;
    KeyWorker worker;
    worker.start();
    std::printf("medians of %d changes; milliseconds of waiting, and of processor time on all threads\n", rounds);
    std::printf("%-11s %16s %16s %16s %16s\n", "size", "setting (wall)", "setting (cpu)", "frame (wall)",
                "frame (cpu)");
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        const QString size = QStringLiteral("%1x%2").arg(w).arg(h);
        const QString fg = dir.filePath(size + "_fg.mov"), bg = dir.filePath(size + "_bg.mov");
        // A soft-edged subject in front of a green screen, over a moving background.
        if (!makeMovie(fg, QStringLiteral("color=c=0x2d8c50:s=%1:r=25,drawbox=x=iw/4:y=ih/5:w=iw/2:h=ih*3/5:"
                                          "color=0xc08060:t=fill,gblur=sigma=3,noise=alls=6:allf=t")
                               .arg(size)) ||
            !makeMovie(bg, QStringLiteral("testsrc2=s=%1:r=25").arg(size))) {
            std::fprintf(stderr, "ffmpeg could not make the %s movies\n", qPrintable(size));
            return 1;
        }
        StillRequest r;
        r.foreground = fg.toStdString();
        r.background = bg.toStdString();
        r.width = w;
        r.height = h;
        r.backgroundFrames = 30;
        r.settings = defaultKeySettings();
        if (update(worker, r) < 0) return 1;  // the first decode
        std::vector<double> settingTimes, frameTimes, settingCpu, frameCpu;
        for (int i = 0; i < rounds; ++i) {
            r.settings.spillLevel = 25 + (i % 2) * 30;
            settingTimes.push_back(update(worker, r, &settingCpu));
        }
        for (int i = 0; i < rounds; ++i) {
            r.frame = 1 + i % 29;
            frameTimes.push_back(update(worker, r, &frameCpu));
        }
        std::printf("%-11s %16.1f %16.1f %16.1f %16.1f\n", qPrintable(size), median(settingTimes), median(settingCpu),
                    median(frameTimes), median(frameCpu));
    }
    worker.stop();
    return 0;
}
