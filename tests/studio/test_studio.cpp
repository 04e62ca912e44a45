// vexa-studio's window driven through its real widgets in an X session: the samples
// opened, the picture read back from the view as sliders, views, presets and frames
// change, jobs run and cancelled and their movies read back with ffprobe, the session
// restored, and the program's refusal without a display. Screenshots of the window
// (tuning and running) are left in the build directory.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QDir>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <cstring>

#include "host/options.h"
#include "inputsPanel.h"
#include "mainWindow.h"
#include "settingControl.h"
#include "settingRows.h"
#include "settingsPanel.h"
#include "tuningView.h"

namespace {

QString sample(const char* name) { return QStringLiteral(VEXA_SOURCE_DIR "/samples/") + name; }

const QStringList kSamples = {sample("green_fg.mov"), sample("background.mov"), sample("overlay.mov")};

// Frames that ffprobe decodes from the movie's video, or -1 where it cannot read it.
int decodedFrames(const QString& movie) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v:0",
                                            "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", movie});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0) return -1;
    bool ok = false;
    const int frames = QString::fromLatin1(probe.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok ? frames : -1;
}

// The share of pixels that differ by more than tolerance in some channel.
double differingShare(const QImage& a, const QImage& b, int tolerance = 8) {
    if (a.size() != b.size() || a.isNull()) return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    long long differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            differing += std::abs(qRed(p[col]) - qRed(q[col])) > tolerance ||
                         std::abs(qGreen(p[col]) - qGreen(q[col])) > tolerance ||
                         std::abs(qBlue(p[col]) - qBlue(q[col])) > tolerance;
    }
    return double(differing) / (double(x.width()) * x.height());
}

// Picture number index of a movie, decoded by ffmpeg.
QImage frameOf(const QString& movie, int index) {
    QTemporaryDir dir;
    const QString png = dir.filePath("frame.png");
    QProcess::execute("ffmpeg", {"-v", "error", "-i", movie, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(index),
                                 "-frames:v", "1", png});
    return QImage(png);
}

// The share of pixels where blue rules (the matte view paints the subject blue).
double blueShare(const QImage& picture) {
    if (picture.isNull()) return -1;
    long long blue = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            blue += qBlue(p) > qRed(p) + 80 && qBlue(p) > qGreen(p) + 80;
        }
    return double(blue) / (double(picture.width()) * picture.height());
}

// The window's action that a key sequence starts. (Windows of other tests share the X
// display, so the keys themselves could go to another window.)
QAction* actionFor(MainWindow& w, const QKeySequence& keys) {
    for (QAction* a : w.findChildren<QAction*>())
        if (a->shortcuts().contains(keys)) return a;
    return nullptr;
}

// What the view shows on screen (its own painting, fitted picture and all).
QImage viewPixels(MainWindow& w) { return w.view()->grab().toImage(); }

void saveScreenshot(MainWindow& w, const char* name) {
    const QPixmap shot = w.screen()->grabWindow(w.winId());
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(QStringLiteral(VEXA_BINARY_DIR "/") + name));
}

}  // namespace

class StudioTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

    // A window on the samples, its first picture shown.
    MainWindow& openSamples(const QStringList& files = kSamples) {
        window = std::make_unique<MainWindow>();
        window->resize(1280, 800);
        window->show();
        window->openInputs(files);
        waitForPicture();
        return *window;
    }

    void waitForPicture() {
        QTRY_VERIFY_WITH_TIMEOUT(window->requestedPicture() > 0 && window->shownPicture() == window->requestedPicture(),
                                 20000);
        QVERIFY2(!window->view()->picture().isNull(), qPrintable(window->lastMessage()));
        QCoreApplication::processEvents();
    }

private slots:
    void cleanup() { window.reset(); }

    void showsTheSamplesAndTheirFacts() {
        MainWindow& w = openSamples();
        const QString facts = w.inputs()->findChild<QLabel*>("foregroundFacts")->text();
        QVERIFY2(facts.contains("640 x 360") && facts.contains("25 fps") && facts.contains("75 frames"),
                 qPrintable(facts));
        QCOMPARE(w.frameSlider()->maximum(), 74);
        QCOMPARE(w.outputPath(), QFileInfo(sample("green_fg_composite.mov")).absoluteFilePath());
        QCOMPARE(w.view()->picture().size(), QSize(640, 360));
        for (const char* keys : {"Ctrl+O", "Ctrl+R", "Esc", "Ctrl+S", "Ctrl+L", "Ctrl+Shift+C"})
            QVERIFY2(actionFor(w, QKeySequence(QString::fromLatin1(keys))) != nullptr, keys);
        QCOMPARE(w.windowTitle(), QStringLiteral("green_fg.mov — vexa-studio"));
    }

    void movingASliderChangesThePicture() {
        MainWindow& w = openSamples();
        const QImage before = viewPixels(w);
        QSlider* brightness = w.settingsPanel()->control("fgBrightness")->slider();
        QVERIFY(brightness != nullptr);
        brightness->setFocus();
        for (int i = 0; i < 8; ++i) QTest::keyClick(brightness, Qt::Key_PageUp);
        QCOMPARE(w.settings().key.fgBrightness, 180);
        waitForPicture();
        const QImage brighter = viewPixels(w);
        QVERIFY2(differingShare(before, brighter) > 0.05, "the picture did not change");

        // Another frame of the foreground is another picture; frame 0 again is the same.
        w.frameSlider()->setValue(60);
        waitForPicture();
        QVERIFY(differingShare(brighter, viewPixels(w)) > 0.01);
        w.frameSlider()->setValue(0);
        waitForPicture();
        QCOMPARE(differingShare(brighter, viewPixels(w), 0), 0.0);

        // The control's reset gives the default's picture back.
        w.settingsPanel()->control("fgBrightness")->reset();
        QCOMPARE(w.settings().key.fgBrightness, 100);
        waitForPicture();
        QCOMPARE(differingShare(before, viewPixels(w), 0), 0.0);
    }

    void matteViewShowsTheMatte() {
        MainWindow& w = openSamples();
        const QImage composite = w.view()->picture();
        QTest::mouseClick(w.findChild<QRadioButton*>("matteView"), Qt::LeftButton);
        QCOMPARE(w.settings().key.showMatte, uint8_t(1));
        waitForPicture();
        const QImage matte = w.view()->picture();
        QVERIFY(differingShare(composite, matte) > 0.2);
        QVERIFY(w.commandText().contains(" --matte"));
        QTest::mouseClick(w.findChild<QRadioButton*>("foregroundView"), Qt::LeftButton);
        waitForPicture();
        // The foreground alone is the green screen: mostly green.
        const QImage fg = w.view()->picture();
        long long green = 0;
        for (int y = 0; y < fg.height(); y += 4)
            for (int x = 0; x < fg.width(); x += 4) {
                const QRgb p = fg.pixel(x, y);
                green += qGreen(p) > qRed(p) + 40 && qGreen(p) > qBlue(p) + 40;
            }
        QVERIFY(green * 16 > fg.width() * fg.height() / 3);
    }

    void jobWritesEveryFrame() {
        MainWindow& w = openSamples();
        QTemporaryDir dir;
        const QString out = dir.filePath("composite out.mov");
        w.setOutputPath(out);
        QSignalSpy done(&w, &MainWindow::jobFinished);
        QAction* run = actionFor(w, QKeySequence(QStringLiteral("Ctrl+R")));
        QVERIFY(run != nullptr);
        run->trigger();
        QVERIFY2(w.jobRunning(), qPrintable(w.lastMessage()));
        // The window keeps answering while the job runs, and shows its progress.
        QTRY_VERIFY_WITH_TIMEOUT(!w.jobRunning() || w.progressBar()->value() >= 10, 60000);
        QVERIFY(done.count() == 1 || done.wait(120000));
        const JobOutcome& o = w.lastOutcome();
        QVERIFY2(o.succeeded, qPrintable(o.error));
        QVERIFY(!o.cancelled);
        QCOMPARE(o.movie, QFileInfo(out).absoluteFilePath());
        QCOMPARE(decodedFrames(out), 75);
        QVERIFY2(w.lastMessage().startsWith("Done: 75 frames"), qPrintable(w.lastMessage()));
    }

    // The window on its own display (the screen's pixels are grabbed, with the job's
    // preview that the library paints), tuning and then running.
    void screenshotsOfTheWindow() {
        MainWindow& w = openSamples();
        w.frameSlider()->setValue(30);
        waitForPicture();
        saveScreenshot(w, "studio_tuning.png");
        QTemporaryDir dir;
        w.setOutputPath(dir.filePath("shot.mov"));
        QSignalSpy done(&w, &MainWindow::jobFinished);
        w.runJob();
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(!w.jobRunning() || w.progressBar()->value() >= 30 || clock.elapsed() > 1500, 60000);
        if (w.jobRunning()) saveScreenshot(w, "studio_running.png");
        QVERIFY(done.count() == 1 || done.wait(120000));
    }

    void cancelKeepsAShorterMovie() {
        QTemporaryDir dir;
        const QString longFg = dir.filePath("long.mov");
        QCOMPARE(QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                                              "testsrc2=s=320x180:r=25:d=16", "-c:v", "libx264", "-preset",
                                              "ultrafast", "-pix_fmt", "yuv420p", longFg}),
                 0);
        MainWindow& w = openSamples({longFg, sample("background.mov")});
        const QString out = dir.filePath("cancelled.mov");
        w.setOutputPath(out);
        QSignalSpy done(&w, &MainWindow::jobFinished);
        w.runJob();
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(w.progressBar()->value() >= 5 || clock.elapsed() > 1500 || !w.jobRunning(), 60000);
        QVERIFY2(w.jobRunning(), "the job ended before it could be cancelled");
        // A setting changed while the job runs reaches its next frames: the matte view.
        const int64_t beforeMatte = w.progressBar()->value();
        QTest::mouseClick(w.findChild<QRadioButton*>("matteView"), Qt::LeftButton);
        QTest::qWait(500);
        QVERIFY2(w.jobRunning(), "the job ended before it could be cancelled");
        QAction* cancel = actionFor(w, QKeySequence(Qt::Key_Escape));
        QVERIFY(cancel != nullptr);
        cancel->trigger();
        QVERIFY(done.count() == 1 || done.wait(60000));
        const JobOutcome& o = w.lastOutcome();
        QVERIFY2(o.succeeded, qPrintable(o.error));
        QVERIFY(o.cancelled);
        const int frames = decodedFrames(out);
        QVERIFY2(frames >= 1 && frames < 400, qPrintable(QString::number(frames)));
        QCOMPARE(frames, int(o.framesWritten));
        QVERIFY2(w.lastMessage().startsWith("Cancelled:"), qPrintable(w.lastMessage()));
        QVERIFY(frames > beforeMatte + 1);
        // The test picture keyed as a composite is colourful; its matte view is blue.
        QCOMPARE(blueShare(frameOf(out, 0)) < 0.4, true);
        QCOMPARE(blueShare(frameOf(out, frames - 1)) > 0.6, true);
    }

    void failedJobSaysWhy() {
        MainWindow& w = openSamples();
        // An output that is one of the inputs is refused before the job.
        w.setOutputPath(kSamples[1]);
        w.runJob();
        QVERIFY(!w.jobRunning());
        QVERIFY2(w.lastMessage().contains("is one of the inputs"), qPrintable(w.lastMessage()));
        // A folder that does not exist: the job fails, and the message gives the reason.
        w.setOutputPath(QStringLiteral("/nonexistent-vexa-folder/out.mov"));
        QSignalSpy done(&w, &MainWindow::jobFinished);
        w.runJob();
        QVERIFY(done.wait(120000));
        QVERIFY(!w.lastOutcome().succeeded);
        QVERIFY(!w.lastOutcome().error.isEmpty());
        QVERIFY2(w.lastMessage().startsWith("The job failed: ") && w.lastMessage().size() > 20,
                 qPrintable(w.lastMessage()));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/nonexistent-vexa-folder/out.mov")));
    }

    void presetGivesTheSamePicture() {
        MainWindow& w = openSamples();
        w.settingsPanel()->control("spillLevel")->spinBox()->setValue(120);
        w.settingsPanel()->control("fgColorShift")->spinBox()->setValue(160);
        w.settingsPanel()->control("blueScreen")->checkBox();  // a switch has a check box
        w.settingsPanel()->control("cropLeft")->spinBox()->setValue(20);
        waitForPicture();
        const QImage tuned = w.view()->picture();
        QTemporaryDir dir;
        const QString preset = dir.filePath("look.json");
        QVERIFY(w.savePresetTo(preset));

        w.resetAll();
        waitForPicture();
        QCOMPARE(w.settings().key.spillLevel, defaultKeySettings().spillLevel);
        QVERIFY(differingShare(tuned, w.view()->picture()) > 0.01);

        QVERIFY(w.loadPresetFrom(preset));
        QCOMPARE(w.settingsPanel()->control("cropLeft")->spinBox()->value(), 20);
        waitForPicture();
        QCOMPARE(differingShare(tuned, w.view()->picture(), 0), 0.0);

        // A file that is no preset is refused with the reason, and nothing changes.
        QFile bad(dir.filePath("bad.json"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("{\"settings\": 7");
        bad.close();
        QVERIFY(!w.loadPresetFrom(bad.fileName()));
        QVERIFY(w.lastMessage().contains("is no preset"));
        QCOMPARE(w.settings().key.cropLeft, 20);
    }

    void commandLineHoldsTheSettings() {
        MainWindow& w = openSamples();
        w.settingsPanel()->control("keyColorLevel")->spinBox()->setValue(90);
        w.settingsPanel()->control("fgShiftY")->spinBox()->setValue(-10);
        w.settingsPanel()->control("fineAlpha")->checkBox()->setChecked(true);
        w.settingsPanel()->keyerBox()->setCurrentIndex(w.settingsPanel()->keyerBox()->findData(VEXA_KEYER_SIMPLE));
        const QString command = w.commandText();
        QVERIFY2(command.contains("--key-level 90") && command.contains("--fg-shift 0,-10") &&
                     command.contains("--fine") && command.contains("--simple") && !command.contains("--spill"),
                 qPrintable(command));
        // vexa-composite's own parser reads the same settings back.
        std::vector<std::string> words;
        for (const QString& word : command.split(' ')) words.push_back(word.toStdString());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        HostOptions parsed;
        std::string error;
        QVERIFY2(parseCommandLine(int(argv.size()), argv.data(), parsed, error), error.c_str());
        for (const SettingRow& row : settingRows())
            QVERIFY2(row.read(parsed.settings) == row.read(w.settings().key), row.field);
        QCOMPARE(parsed.useSimpleKey, 1);
        QCOMPARE(QString::fromStdString(parsed.inputs[0]), kSamples[0]);
    }

    // Every field of the record has its control, with the words, range and default of
    // vexa-composite's table (a field the table stops naming would lose its control).
    void everySettingHasALabelledControl() {
        const char* const fields[] = {
            "analysisInterval", "keyColorLevel", "screenClearLevel", "darkThreshold", "keyTolerance", "alphaBias",
            "spillLevel", "fgBrightness", "fgContrast", "fgColorShift", "bgBrightness", "bgContrast", "bgColorShift",
            "blueScreen", "showMatte", "fineAlpha", "colorOnly", "cropTop", "cropBottom", "cropLeft", "cropRight",
            "fgScale", "fgShiftX", "fgShiftY", "bgScale", "bgShiftX", "bgShiftY"};
        QCOMPARE(settingRows().size(), std::size(fields));
        SettingsPanel panel;
        for (const char* field : fields) {
            const SettingRow* row = findSetting(field);
            QVERIFY2(row != nullptr, field);
            QVERIFY2(row->option.startsWith("--") && !row->meaning.isEmpty() && !row->unit.isEmpty(), field);
            QVERIFY2(row->isSwitch || row->rangeStated, field);
            QVERIFY2(row->defaultValue >= row->low && row->defaultValue <= row->high, field);
            if (row->group == SettingGroup::View) continue;
            SettingControl* c = panel.control(field);
            QVERIFY2(c != nullptr, field);
            QCOMPARE(c->value(), row->defaultValue);
            QWidget* input = row->isSwitch ? static_cast<QWidget*>(c->checkBox()) : c->spinBox();
            QVERIFY2(input->toolTip().contains(row->unit) && input->toolTip().contains(row->option), field);
        }
        QCOMPARE(findSetting("spillLevel")->defaultValue, defaultKeySettings().spillLevel);
        QCOMPARE(panel.keyerBox()->count(), int(keyerChoices().size()));
    }

    void droppedFilesFillTheInputs() {
        window = std::make_unique<MainWindow>();
        window->show();
        window->openInputs({});
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(kSamples[0]), QUrl::fromLocalFile(sample("still.png"))});
        // As the window system delivers a drop: entering, then dropping.
        const QPoint middle(window->width() / 2, window->height() / 2);
        QDragEnterEvent enter(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(middle), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &drop);
        QCOMPARE(window->inputs()->path(ForegroundSlot), kSamples[0]);
        QCOMPARE(window->inputs()->path(BackgroundSlot), sample("still.png"));
        waitForPicture();
        QCOMPARE(window->view()->picture().size(), QSize(640, 360));

        // Onto the overlay's row: the overlay, whatever else is empty or full.
        QMimeData overlay;
        overlay.setUrls({QUrl::fromLocalFile(kSamples[2])});
        QLineEdit* row = window->inputs()->findChild<QLineEdit*>("overlay");
        const QPoint onRow = row->mapTo(window.get(), row->rect().center());
        QDragEnterEvent enterRow(onRow, Qt::CopyAction, &overlay, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enterRow);
        QDropEvent dropRow(QPointF(onRow), Qt::CopyAction, &overlay, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &dropRow);
        QCOMPARE(window->inputs()->path(OverlaySlot), kSamples[2]);
        QCOMPARE(window->inputs()->path(BackgroundSlot), sample("still.png"));
    }

    void sessionComesBack() {
        {
            MainWindow& w = openSamples();
            w.settingsPanel()->control("spillLevel")->spinBox()->setValue(60);
            w.resize(1100, 760);
            w.close();
        }
        window = std::make_unique<MainWindow>();
        QCOMPARE(window->settings().key.spillLevel, 60);
        QCOMPARE(window->settingsPanel()->control("spillLevel")->spinBox()->value(), 60);
        QCOMPARE(window->inputs()->path(OverlaySlot), kSamples[2]);
        QCOMPARE(window->size(), QSize(1100, 760));
    }

    void programWithoutDisplay() {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VEXA_STUDIO_PROGRAM), {});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(QString(p.readAllStandardError()).contains("vexa-studio: no X display"));
        p.start(QStringLiteral(VEXA_STUDIO_PROGRAM), {"--help"});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QString(p.readAllStandardOutput()).startsWith("Usage: vexa-studio"));
        p.start(QStringLiteral(VEXA_STUDIO_PROGRAM), {"--version"});
        QVERIFY(p.waitForFinished(20000));
        QVERIFY(QString(p.readAllStandardOutput()).startsWith("vexa-studio 1."));
    }
};

int main(int argc, char** argv) {
    // Each run keeps its settings, and any file a job leaves in the working directory, to
    // itself.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    QDir::setCurrent(home.path());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("vexa"));
    QApplication::setApplicationName(QStringLiteral("vexa-studio"));
    StudioTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_studio.moc"
