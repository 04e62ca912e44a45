// The main window: it owns the tuning view's worker and the job's runner, and keeps one
// StudioSettings that every control writes into (and, while a job runs, the job's record).
#include "mainWindow.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "inputsPanel.h"
#include "jobPreview.h"
#include "settingRows.h"
#include "settingsPanel.h"
#include "tuningView.h"

namespace {

constexpr int kRecentCount = 8;

// Rounds to whole seconds and splits off minutes without an hour field: 125.6 becomes 126 and
// reads "2:06", 3725 reads "62:05". The arguments 2, 10 and '0' pad the seconds to two digits.
QString clockText(double seconds) {
    const int s = static_cast<int>(seconds + 0.5);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Tells whether two names mean one file. With both files present the canonical paths are compared,
// so a symbolic link matches its target. canonicalFilePath is empty for a missing file, and two
// missing files would then look equal, so otherwise the absolute paths decide, as for an output
// not yet written.
bool samePath(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

}  // namespace

// Builds the widgets first, then the connections, then restores the session. restoreSession writes
// into the panels, the slider and the recent menu, so they must all exist by then, and the input
// connection must be in place for restored paths to have their facts read.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("vexa-studio"));
    setAcceptDrops(true);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    inputs_ = new InputsPanel(central);
    layout->addWidget(inputs_);

    auto* splitter = new QSplitter(Qt::Horizontal, central);
    splitter->addWidget(buildViewArea());
    panel_ = new SettingsPanel;
    auto* scroll = new QScrollArea(splitter);
    scroll->setWidget(panel_);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(panel_->sizeHint().width() + 24);
    splitter->addWidget(scroll);
    // Only the first pane, the view area, has a stretch factor, so extra width goes to the picture
    // and not to the settings.
    splitter->setStretchFactor(0, 1);
    layout->addWidget(splitter, 1);
    layout->addWidget(buildJobArea());
    setCentralWidget(central);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    statusBar()->addWidget(status_, 1);
    buildMenus();

    connect(inputs_, &InputsPanel::pathChanged, this, &MainWindow::inputChanged);
    connect(panel_, &SettingsPanel::settingChanged, this, &MainWindow::settingChanged);
    connect(panel_, &SettingsPanel::keyerChanged, this, &MainWindow::keyerChanged);
    // Queued, so pictureReady runs from the window's own event loop whichever thread emits the
    // signal; it touches widgets, which Qt allows only on the GUI thread.
    connect(&worker_, &KeyWorker::pictureReady, this, &MainWindow::pictureReady, Qt::QueuedConnection);
    // Also queued: jobDone runs in a later pass of the event loop, not inside the call that ended
    // or waited for the thread.
    connect(&runner_, &QThread::finished, this, &MainWindow::jobDone, Qt::QueuedConnection);
    connect(&progressTimer_, &QTimer::timeout, this, &MainWindow::showProgress);
    worker_.start();

    restoreSession();
    view_->setMessage(QStringLiteral("Open a foreground and a background (File menu, the Choose buttons, or drop files here)"));
}

// Both threads are ended here, before the members are destroyed, because Qt aborts the program
// when a QThread object is destroyed while it still runs. The wait lasts until the job has acted
// on the cancel.
MainWindow::~MainWindow() {
    runner_.cancel();
    runner_.wait();
    worker_.stop();
}

QWidget* MainWindow::buildViewArea() {
    auto* area = new QWidget;
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(area);
    view_ = new TuningView(stack_);
    view_->setObjectName(QStringLiteral("tuningView"));
    preview_ = new JobPreview(stack_);
    preview_->setObjectName(QStringLiteral("jobPreview"));
    stack_->addWidget(view_);
    stack_->addWidget(preview_);
    layout->addWidget(stack_, 1);

    auto* controls = new QHBoxLayout;
    auto* group = new QButtonGroup(area);
    const char* const names[3] = {"Composite", "Matte", "Foreground"};
    const char* const tips[3] = {"the keyed picture over the background, with the overlay",
                                 "the diagnostic matte view (KeySettings.showMatte, --matte)",
                                 "the foreground as placed, without the key"};
    // The index serves as button id, as position in viewButtons_ and, by a cast, as ViewMode. The
    // order of names and tips therefore has to follow the order of that enum.
    for (int i = 0; i < 3; ++i) {
        viewButtons_[i] = new QRadioButton(QString::fromLatin1(names[i]), area);
        viewButtons_[i]->setObjectName(QString::fromLatin1(names[i]).toLower() + QStringLiteral("View"));
        viewButtons_[i]->setToolTip(QString::fromLatin1(tips[i]));
        group->addButton(viewButtons_[i], i);
        controls->addWidget(viewButtons_[i]);
    }
    viewButtons_[0]->setChecked(true);
    // idClicked comes from user clicks and not from setChecked, so setViewMode can check the
    // button itself without being called again.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { setViewMode(static_cast<ViewMode>(id)); });
    controls->addSpacing(16);
    controls->addWidget(new QLabel(QStringLiteral("Frame"), area));
    frame_ = new QSlider(Qt::Horizontal, area);
    frame_->setObjectName(QStringLiteral("frameSlider"));
    // The range stays a single frame until factsRead knows the foreground's length.
    frame_->setRange(0, 0);
    frame_->setToolTip(QStringLiteral("the foreground frame that is keyed"));
    controls->addWidget(frame_, 1);
    frameLabel_ = new QLabel(area);
    frameLabel_->setMinimumWidth(90);
    controls->addWidget(frameLabel_);
    // Each step of a drag asks for a picture. factsRead blocks this signal while it sets the
    // range, and so updates the label and requests the picture itself.
    connect(frame_, &QSlider::valueChanged, this, [this] {
        updateFrameLabel();
        requestPicture();
    });
    layout->addLayout(controls);
    updateFrameLabel();
    return area;
}

QWidget* MainWindow::buildJobArea() {
    auto* box = new QGroupBox(QStringLiteral("Job"));
    auto* grid = new QGridLayout(box);
    grid->addWidget(new QLabel(QStringLiteral("Output"), box), 0, 0);
    output_ = new QLineEdit(box);
    output_->setObjectName(QStringLiteral("output"));
    output_->setPlaceholderText(QStringLiteral("NAME_composite.mov beside the foreground"));
    // textEdited reports typing but not setText, so the default name that factsRead fills in
    // doesn't count as the user's choice. Clearing the field by hand does count, and the default
    // then stays away.
    connect(output_, &QLineEdit::textEdited, this, [this] { outputChosen_ = true; });
    grid->addWidget(output_, 0, 1);
    auto* choose = new QPushButton(QStringLiteral("Choose…"), box);
    connect(choose, &QPushButton::clicked, this, &MainWindow::chooseOutput);
    grid->addWidget(choose, 0, 2);

    auto* buttons = new QHBoxLayout;
    run_ = new QPushButton(QStringLiteral("Run"), box);
    run_->setObjectName(QStringLiteral("run"));
    run_->setToolTip(QStringLiteral("composite the whole movie (Ctrl+R)"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), box);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setToolTip(QStringLiteral("stop after the current frame and keep the shorter movie (Esc)"));
    cancel_->setEnabled(false);
    openResult_ = new QPushButton(QStringLiteral("Open result"), box);
    openResult_->setToolTip(QStringLiteral("play the movie with the desktop's player"));
    openResult_->setEnabled(false);
    connect(run_, &QPushButton::clicked, this, &MainWindow::runJob);
    connect(cancel_, &QPushButton::clicked, this, &MainWindow::cancelJob);
    connect(openResult_, &QPushButton::clicked, this, &MainWindow::openResult);
    progress_ = new QProgressBar(box);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progressText_ = new QLabel(box);
    progressText_->setMinimumWidth(260);
    buttons->addWidget(run_);
    buttons->addWidget(cancel_);
    buttons->addWidget(progress_, 1);
    buttons->addWidget(progressText_);
    buttons->addWidget(openResult_);
    grid->addLayout(buttons, 1, 0, 1, 3);
    return box;
}

// The menu actions stay enabled during a job, unlike the buttons. What must not happen then is
// stopped by a jobRunning check, either in the lambda here or in the method called.
void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // The inputs stay as they are while a job runs (reading a new one's facts would wait
    // for the job's hold on the library).
    auto choose = [this](int slot) {
        if (!jobRunning()) inputs_->choose(slot);
    };
    file->addAction(QStringLiteral("Open &foreground…"), QKeySequence::Open, this, [choose] { choose(ForegroundSlot); });
    file->addAction(QStringLiteral("Open &background…"), this, [choose] { choose(BackgroundSlot); });
    file->addAction(QStringLiteral("Open &overlay…"), this, [choose] { choose(OverlaySlot); });
    file->addAction(QStringLiteral("Remove the overlay"), this, [this] {
        if (!jobRunning()) inputs_->setPath(OverlaySlot, {});
    });
    recentMenu_ = file->addMenu(QStringLiteral("Open &recent"));
    file->addSeparator();
    file->addAction(QStringLiteral("&Load preset…"), QKeySequence(QStringLiteral("Ctrl+L")), this,
                    &MainWindow::choosePresetToLoad);
    file->addAction(QStringLiteral("&Save preset…"), QKeySequence::Save, this, &MainWindow::choosePresetToSave);
    file->addAction(QStringLiteral("&Copy as command"), QKeySequence(QStringLiteral("Ctrl+Shift+C")), this,
                    &MainWindow::copyCommand);
    file->addSeparator();
    file->addAction(QStringLiteral("&Quit"), QKeySequence::Quit, this, &QWidget::close);

    QMenu* job = menuBar()->addMenu(QStringLiteral("&Job"));
    job->addAction(QStringLiteral("&Run"), QKeySequence(QStringLiteral("Ctrl+R")), this, &MainWindow::runJob);
    QAction* cancel = job->addAction(QStringLiteral("&Cancel"), QKeySequence(Qt::Key_Escape), this,
                                     &MainWindow::cancelJob);
    // With the application as context, Escape reaches cancelJob from other windows of the program
    // too; without a job cancelJob returns at once.
    cancel->setShortcutContext(Qt::ApplicationShortcut);
    job->addAction(QStringLiteral("&Open result"), this, &MainWindow::openResult);

    QMenu* settings = menuBar()->addMenu(QStringLiteral("&Settings"));
    settings->addAction(QStringLiteral("&Reset all to defaults"), this, &MainWindow::resetAll);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("&About vexa-studio"), this, [this] {
        QMessageBox::about(this, QStringLiteral("About vexa-studio"),
                           QStringLiteral("vexa-studio %1, library %2\nKeys green- and blue-screen movies over a "
                                          "background with the Vexa_Toolbox library.")
                               .arg(QApplication::applicationVersion(), vexaVersion()));
    });
}

// Slots beyond the given files are cleared for none or for two and more files, and kept for
// exactly one. Two files thus set foreground and background and empty the overlay slot. A recent
// entry passes all three slots, the overlay possibly as an empty string.
void MainWindow::openInputs(const QStringList& files) {
    // A foreground alone (a movie opened from the desktop) keeps the background and
    // overlay; a foreground and background come without the last overlay.
    for (int slot = 0; slot < InputSlots; ++slot) {
        if (slot < files.size()) {
            inputs_->setPath(slot, QFileInfo(files[slot]).absoluteFilePath());
        } else if (files.size() >= 2 || files.isEmpty()) {
            inputs_->setPath(slot, QString());
        }
    }
}

// An input's facts are read on a pool thread (getFirstFrame decodes a picture, and waits
// for a key under way); the answer for a path no longer chosen is dropped.
void MainWindow::inputChanged(int slot, const QString& path) {
    // The old facts go before the new ones are read. With factsFor_ empty, factsReady is false for
    // a chosen path, so neither a picture nor a job can start with the previous file's size or
    // length.
    facts_[slot] = MovieFacts{};
    factsFor_[slot].clear();
    if (slot == ForegroundSlot) inputs_->setForegroundFacts(path.isEmpty() ? QString() : QStringLiteral("Reading…"));
    if (path.isEmpty()) {
        // An empty slot needs no reading, so its blank facts are entered at once and factsReady
        // holds for it again.
        factsRead(slot, path, MovieFacts{});
        return;
    }
    auto* watcher = new QFutureWatcher<MovieFacts>(this);
    // Connected before setFuture, so that a read that finishes quickly can't be missed. The lambda
    // keeps its own copies of slot and path to compare with what is chosen when the answer
    // arrives.
    connect(watcher, &QFutureWatcher<MovieFacts>::finished, this, [this, watcher, slot, path] {
        // The watcher is the sender of the signal being handled, so it is deleted later from the
        // event loop; its result can still be taken on the next line.
        watcher->deleteLater();
        if (inputs_->path(slot) == path) factsRead(slot, path, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(readMovieFacts, path));
}

// Enters one slot's facts, then tries for a picture. The inputs are read independently and may
// finish in any order; requestPicture does nothing until the last of them is in, so the final call
// here is the one that succeeds.
void MainWindow::factsRead(int slot, const QString& path, const MovieFacts& facts) {
    facts_[slot] = facts;
    factsFor_[slot] = path;
    if (!path.isEmpty() && !facts.readable)
        setStatus(QStringLiteral("%1 %2").arg(QFileInfo(path).fileName(), facts.error));
    if (slot == ForegroundSlot) {
        setWindowTitle(path.isEmpty() ? QStringLiteral("vexa-studio")
                                      : QStringLiteral("%1 — vexa-studio").arg(QFileInfo(path).fileName()));
        inputs_->setForegroundFacts(path.isEmpty() ? QString() : facts.summary());
        // A frame from the last session is used once and then reset to -1. Otherwise the slider
        // keeps its place when the foreground changes, as far as the new length allows.
        const int frame = restoredFrame_ >= 0 ? restoredFrame_ : frame_->value();
        restoredFrame_ = -1;
        {
            // Without the blocker, setRange and setValue could each ask for a picture, the first
            // with a frame that is about to change. The slider clamps the value: frame 500 in a
            // movie of 100 frames becomes 99.
            const QSignalBlocker hold(frame_);
            // Frames count from 0, so 100 frames give 0 to 99. The lower bound keeps an unreadable
            // or empty movie at 0 to 0 instead of a maximum of -1.
            frame_->setRange(0, static_cast<int>(std::max<int64_t>(0, facts.frames - 1)));
            frame_->setValue(frame);
        }
        updateFrameLabel();
        if (!outputChosen_) output_->setText(path.isEmpty() ? QString() : defaultOutputFor(path));
    }
    rememberRecent();
    requestPicture();
}

// Compares paths and not a flag, so a slot whose path has changed counts as not ready until
// factsRead has stored that same path. An empty slot matches an empty factsFor_.
bool MainWindow::factsReady() const {
    for (int slot = 0; slot < InputSlots; ++slot)
        if (factsFor_[slot] != inputs_->path(slot)) return false;
    return true;
}

// Names the movie after the foreground, in its directory, and counts up while the name is one of
// the inputs. With clip.mov as foreground and clip_composite.mov as background the result is
// clip_composite_2.mov. Other existing files aren't avoided here; runJob asks before replacing
// one.
QString MainWindow::defaultOutputFor(const QString& foreground) const {
    const QFileInfo fg(foreground);
    auto isInput = [this](const QString& candidate) {
        for (int slot = 0; slot < InputSlots; ++slot)
            if (!inputs_->path(slot).isEmpty() && samePath(inputs_->path(slot), candidate)) return true;
        return false;
    };
    QString candidate = fg.absoluteDir().filePath(fg.completeBaseName() + QStringLiteral("_composite.mov"));
    for (int n = 2; isInput(candidate); ++n)
        candidate = fg.absoluteDir().filePath(fg.completeBaseName() + QStringLiteral("_composite_%1.mov").arg(n));
    return candidate;
}

// The window's settings take the value first in either case, because pushToJob reads it back from
// there. During a job the change goes to the job's record and no tuning picture is made; jobDone
// requests one with the final values.
void MainWindow::settingChanged(const SettingRow* row, int value) {
    row->write(settings_.key, value);
    if (jobRunning()) {
        pushToJob(*row);
        return;
    }
    requestPicture();
}

void MainWindow::pushToJob(const SettingRow& row) {
    // A row describes either a number or a flag by a pointer to a member of the key settings. A
    // null number means that flag is the one to use.
    if (row.number != nullptr) {
        runner_.setNumber(row.number, settings_.key.*row.number);
    } else {
        runner_.setFlag(row.flag, settings_.key.*row.flag);
    }
}

void MainWindow::keyerChanged(int32_t keyer) {
    settings_.keyer = keyer;
    requestPicture();
}

// Keeps three things in step: viewMode_, the checked button and showMatte. A running job gets only
// the matte flag, so Composite and Foreground make no difference to it.
void MainWindow::setViewMode(ViewMode mode) {
    viewMode_ = mode;
    viewButtons_[static_cast<int>(mode)]->setChecked(true);
    settings_.key.showMatte = mode == ViewMode::Matte;
    if (jobRunning()) {
        runner_.setFlag(&KeySettings::showMatte, settings_.key.showMatte);
        return;
    }
    requestPicture();
}

void MainWindow::resetAll() {
    panel_->resetAll();
    settings_.keyer = VEXA_KEYER_ADVANCED;
    requestPicture();
}

// The one way to a new tuning picture, called after any change that could alter it. It returns
// quietly when a picture isn't possible yet, so callers needn't check first. It must run on the
// GUI thread, since it reads the widgets.
void MainWindow::requestPicture() {
    if (jobRunning()) return;
    const QString fg = inputs_->path(ForegroundSlot), bg = inputs_->path(BackgroundSlot);
    // Needs a foreground and a background and settled facts for all slots, the overlay included.
    if (fg.isEmpty() || bg.isEmpty() || !factsReady()) return;
    if (!facts_[ForegroundSlot].readable || !facts_[BackgroundSlot].readable) {
        view_->setMessage(!facts_[ForegroundSlot].readable
                              ? QStringLiteral("The foreground %1").arg(facts_[ForegroundSlot].error)
                              : QStringLiteral("The background %1").arg(facts_[BackgroundSlot].error));
        return;
    }
    StillRequest r;
    r.foreground = fg.toStdString();
    r.background = bg.toStdString();
    // An unreadable overlay is left out, so tuning can go on without it. runJob is stricter and
    // refuses such an input.
    r.overlay = facts_[OverlaySlot].readable ? inputs_->path(OverlaySlot).toStdString() : std::string();
    r.frame = frame_->value();
    r.backgroundFrames = facts_[BackgroundSlot].frames;
    r.overlayFrames = facts_[OverlaySlot].frames;
    r.width = facts_[ForegroundSlot].workWidth;
    r.height = facts_[ForegroundSlot].workHeight;
    // The settings go into the request by value, so later moves of the controls don't change a
    // request already made.
    r.settings = settings_.key;
    r.keyer = settings_.keyer;
    r.view = viewMode_;
    // The serial returned here comes back with pictureReady as shown_; comparing the two tells
    // whether the newest request has been answered.
    requested_ = worker_.request(r);
}

void MainWindow::pictureReady(const QImage& picture, quint64 serial, const QString& error) {
    // Set for a failure as well, so a caller waiting for this serial isn't left waiting when no
    // picture could be made.
    shown_ = serial;
    if (picture.isNull()) {
        view_->setPicture(QImage());
        view_->setMessage(QStringLiteral("No picture: %1").arg(error));
        setStatus(QStringLiteral("No picture: %1").arg(error));
    } else {
        view_->setPicture(picture);
    }
    emit pictureShown(serial);
}

void MainWindow::updateFrameLabel() {
    // The slider counts from 0 and the label from 1: value 0 and maximum 99 read "1 of 100". With
    // no foreground it reads "1 of 1".
    frameLabel_->setText(QStringLiteral("%1 of %2").arg(frame_->value() + 1).arg(frame_->maximum() + 1));
}

bool MainWindow::jobRunning() const { return runner_.isRunning(); }

void MainWindow::setOutputPath(const QString& path) {
    output_->setText(path);
    // An empty path gives up the choice, and the default name returns when a foreground's facts
    // are next read.
    outputChosen_ = !path.isEmpty();
}

QString MainWindow::outputPath() const { return output_->text().trimmed(); }

void MainWindow::chooseOutput() {
    const QString start = outputPath().isEmpty() ? QDir::currentPath() : outputPath();
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("The composite movie"), start,
                                                      QStringLiteral("QuickTime movies (*.mov *.qt)"));
    // A name without either ending gets .mov, so "take1" becomes "take1.mov". The file dialog
    // hasn't asked about replacing that longer name; runJob does.
    if (!file.isEmpty()) setOutputPath(file.endsWith(".mov") || file.endsWith(".qt") ? file : file + ".mov");
}

// All checks come before any change to the window, so a refused job leaves everything as it was.
// From the switch to the preview on, the controls are locked, and jobDone unlocks them again.
void MainWindow::runJob() {
    if (jobRunning()) return;
    const QString fg = inputs_->path(ForegroundSlot), bg = inputs_->path(BackgroundSlot);
    const QString ov = inputs_->path(OverlaySlot);
    if (fg.isEmpty() || bg.isEmpty()) {
        showProblem(QStringLiteral("A job needs a foreground and a background."));
        return;
    }
    // Comes before the readable check, because a slot still being read holds blank facts and would
    // be reported as a bad file.
    if (!factsReady()) {
        showProblem(QStringLiteral("The inputs are still being read; try again in a moment."));
        return;
    }
    for (int slot = 0; slot < InputSlots; ++slot)
        if (!inputs_->path(slot).isEmpty() && !facts_[slot].readable) {
            showProblem(QStringLiteral("%1 %2").arg(inputs_->path(slot), facts_[slot].error));
            return;
        }
    const QString output = outputPath();
    if (output.isEmpty()) {
        showProblem(QStringLiteral("Choose where the movie goes (Output)."));
        return;
    }
    // Writing over an input would destroy the movie while the job reads it. samePath also catches
    // an output that reaches an input through a link.
    for (const QString& in : {fg, bg, ov})
        if (!in.isEmpty() && samePath(in, output)) {
            showProblem(QStringLiteral("The output %1 is one of the inputs; choose another name.").arg(output));
            return;
        }
    if (QFileInfo::exists(output) &&
        QMessageBox::question(this, QStringLiteral("Replace the movie?"),
                              QStringLiteral("%1 exists. Replace it?").arg(output)) != QMessageBox::Yes)
        return;

    JobRequest r;
    r.foreground = fg.toStdString();
    r.background = bg.toStdString();
    r.overlay = ov.toStdString();
    // Made absolute, so the movie's place doesn't depend on the current directory of the moment.
    r.output = QFileInfo(output).absoluteFilePath().toStdString();
    r.settings = settings_.key;
    r.keyer = settings_.keyer;
    r.frameRateNum = static_cast<int32_t>(facts_[ForegroundSlot].rateNum);
    r.frameRateDen = static_cast<int32_t>(facts_[ForegroundSlot].rateDen);
    // The preview page is brought to the front before its window id is taken for the job.
    stack_->setCurrentWidget(preview_);
    r.window = preview_->windowId();
    // The only save besides the one on closing, so this job's inputs and settings are stored even
    // if the program doesn't end through closeEvent.
    saveSession();
    inputs_->setEnabled(false);
    // Only the keyer is locked in the settings panel. The other rows stay usable, since
    // settingChanged passes their values on to the running job.
    panel_->keyerBox()->setEnabled(false);
    run_->setEnabled(false);
    cancel_->setEnabled(true);
    openResult_->setEnabled(false);
    // A length of 0 gives the range 0 to 0, which QProgressBar shows as a busy indicator.
    // showProgress sets a real range once the runner knows the total.
    progress_->setRange(0, facts_[ForegroundSlot].frames > 0 ? static_cast<int>(facts_[ForegroundSlot].frames) : 0);
    progress_->setValue(0);
    progressText_->setText(QStringLiteral("Starting…"));
    setStatus(QStringLiteral("Compositing into %1").arg(output));
    jobClock_.start();
    runner_.startJob(r);
    // The runner's counts are polled five times a second, so the display doesn't depend on how
    // fast frames are written.
    progressTimer_.start(200);
}

// Only asks the runner to stop. The job counts as running until its thread ends, and jobDone then
// restores the controls.
void MainWindow::cancelJob() {
    if (!jobRunning()) return;
    runner_.cancel();
    cancel_->setEnabled(false);
    setStatus(QStringLiteral("Cancelling after the current frame…"));
}

void MainWindow::showProgress() {
    const int64_t done = runner_.framesWritten(), total = runner_.framesTotal();
    const double seconds = jobClock_.elapsed() / 1000.0;
    if (total > 0) {
        progress_->setRange(0, static_cast<int>(total));
        // The bar never gets more than its maximum, even if more frames are written than the total
        // foretold.
        progress_->setValue(static_cast<int>(std::min(done, total)));
    }
    QString text = total > 0 ? QStringLiteral("Frame %1 of %2").arg(done).arg(total)
                             : QStringLiteral("Frame %1").arg(done);
    // Speed and time left need at least one frame, which also avoids dividing by zero. With 50 of
    // 200 frames after 10 seconds the speed is 5.0 fps and the remaining 150 frames give "0:30
    // left".
    if (done > 0 && seconds > 0) {
        const double fps = done / seconds;
        text += QStringLiteral(" · %1 fps").arg(fps, 0, 'f', 1);
        if (total > done) text += QStringLiteral(" · %1 left").arg(clockText((total - done) / fps));
    }
    progressText_->setText(text);
}

// Runs once the job's thread has finished, whether it succeeded, failed or was cancelled, and
// undoes the locking of runJob.
void MainWindow::jobDone() {
    progressTimer_.stop();
    // One last reading, since frames may have been written after the timer's last tick.
    showProgress();
    const JobOutcome& o = runner_.outcome();
    const QString seconds = QString::number(jobClock_.elapsed() / 1000.0, 'f', 1);
    // Cancelled and succeeded together mean that frames were written before the stop, so there is
    // a shorter movie. Cancelled alone means there is none. This case must be tested before plain
    // success.
    if (o.succeeded && o.cancelled) {
        setStatus(QStringLiteral("Cancelled: %1 holds the first %2 of %3 frames.")
                      .arg(o.movie)
                      .arg(o.framesWritten)
                      .arg(o.framesTotal > 0 ? QString::number(o.framesTotal) : QStringLiteral("the")));
    } else if (o.succeeded) {
        setStatus(QStringLiteral("Done: %1 frames in %2 s, %3").arg(o.framesWritten).arg(seconds, o.movie));
    } else if (o.cancelled) {
        setStatus(QStringLiteral("Cancelled before the first frame; nothing was written."));
    } else {
        showProblem(QStringLiteral("The job failed: %1").arg(o.error));
    }
    progressText_->setText(o.succeeded ? QStringLiteral("%1 frames").arg(o.framesWritten) : QString());
    inputs_->setEnabled(true);
    panel_->keyerBox()->setEnabled(true);
    run_->setEnabled(true);
    cancel_->setEnabled(false);
    // A cancelled job with a movie can be played too, as it also counts as succeeded.
    openResult_->setEnabled(o.succeeded);
    stack_->setCurrentWidget(view_);
    // No tuning pictures were made during the job, so this one catches up with settings moved
    // meanwhile.
    requestPicture();
    // Comes last, so a listener finds the controls unlocked and the outcome reported.
    emit jobFinished();
}

void MainWindow::openResult() {
    const JobOutcome& o = runner_.outcome();
    // The menu action can be chosen at any time, so the conditions behind the button are checked
    // again here.
    if (!o.succeeded || jobRunning()) return;
    // Detached, so the player lives on after this window closes. A false result means that
    // xdg-open itself didn't start, not that the movie couldn't be played.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {o.movie}))
        showProblem(QStringLiteral("xdg-open could not be started to play %1.").arg(o.movie));
}

void MainWindow::setStatus(const QString& text) {
    lastMessage_ = text;
    status_->setText(text);
}

void MainWindow::showProblem(const QString& text) {
    setStatus(text);
    // Only the latest problem stays on screen. The box deletes itself when closed, and
    // problemBox_, a QPointer, then turns null instead of dangling.
    if (problemBox_) problemBox_->close();
    problemBox_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("vexa-studio"), text, QMessageBox::Ok, this);
    problemBox_->setAttribute(Qt::WA_DeleteOnClose);
    // open returns at once, unlike exec, so callers carry on while the box is still showing.
    problemBox_->open();
}

QString MainWindow::commandText() const {
    QStringList inputs;
    for (int slot = 0; slot < InputSlots; ++slot)
        if (!inputs_->path(slot).isEmpty()) inputs << inputs_->path(slot);
    return commandLine(settings_, inputs, outputPath());
}

void MainWindow::copyCommand() {
    QApplication::clipboard()->setText(commandText());
    setStatus(QStringLiteral("The command is on the clipboard."));
}

bool MainWindow::savePresetTo(const QString& path) {
    QString error;
    if (!savePreset(path, settings_, error)) {
        showProblem(QStringLiteral("The preset %1 was not saved: %2").arg(path, error));
        return false;
    }
    setStatus(QStringLiteral("Saved the preset %1").arg(path));
    return true;
}

bool MainWindow::loadPresetFrom(const QString& path) {
    // Read into a separate record, so a preset that fails to load leaves the present settings
    // untouched.
    StudioSettings loaded;
    QString error;
    if (!loadPreset(path, loaded, error)) {
        showProblem(QStringLiteral("%1 is no preset: %2").arg(path, error));
        return false;
    }
    // The keyer of a running job stays; its settings take the preset's from the next frame.
    if (jobRunning()) loaded.keyer = settings_.keyer;
    settings_ = loaded;
    // The panel is brought in line with the new settings, and a running job then gets each row,
    // since its record is separate from settings_.
    panel_->showSettings(settings_);
    if (jobRunning())
        for (const SettingRow& row : settingRows()) pushToJob(row);
    // A preset stores the matte flag but no view. A set flag selects Matte; a clear flag turns
    // Matte into Composite and leaves Composite or Foreground as it is. setViewMode then also
    // requests the picture, or passes the flag to the job.
    setViewMode(settings_.key.showMatte != 0 ? ViewMode::Matte
                                             : viewMode_ == ViewMode::Matte ? ViewMode::Composite : viewMode_);
    setStatus(QStringLiteral("Loaded the preset %1").arg(path));
    return true;
}

void MainWindow::choosePresetToSave() {
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Save the settings as a preset"),
                                                      QDir::homePath(), QStringLiteral("Presets (*.json)"));
    if (!file.isEmpty()) savePresetTo(file.endsWith(".json") ? file : file + ".json");
}

void MainWindow::choosePresetToLoad() {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Load a preset"), QDir::homePath(),
                                                      QStringLiteral("Presets (*.json);;All files (*)"));
    if (!file.isEmpty()) loadPresetFrom(file);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts any dragged URLs; dropEvent sorts out those that aren't local files.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    if (files.isEmpty() || jobRunning()) return;
    event->acceptProposedAction();
    // Only a preset dropped alone is loaded as one; among several files a .json is treated as an
    // input like the rest.
    if (files.size() == 1 && files[0].endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)) {
        loadPresetFrom(files[0]);
        return;
    }
    // Onto an input's row: from that slot on; elsewhere: into the empty slots in order.
    int slot = inputs_->slotAt(inputs_->mapFrom(this, event->position().toPoint()));
    // Two files dropped on the background's row become background and overlay. Files past the last
    // slot are ignored.
    if (slot >= 0) {
        for (const QString& f : files)
            if (slot < InputSlots) inputs_->setPath(slot++, f);
        return;
    }
    for (const QString& f : files) {
        // The search starts anew for each file, so the previous one has already taken its slot.
        // When all slots are full, the file replaces the foreground.
        int empty = 0;
        while (empty < InputSlots && !inputs_->path(empty).isEmpty()) ++empty;
        inputs_->setPath(empty < InputSlots ? empty : ForegroundSlot, f);
    }
}

// Keeps the newest set first. A set is stored as its three paths joined by line breaks, with an
// empty part for a missing overlay, so splitting it gives three parts again.
void MainWindow::rememberRecent() {
    QStringList set;
    for (int slot = 0; slot < InputSlots; ++slot) set << inputs_->path(slot);
    if (set[ForegroundSlot].isEmpty() || set[BackgroundSlot].isEmpty()) return;
    QSettings store;
    QStringList recent = store.value("recent").toStringList();
    const QString entry = set.join('\n');
    // Choosing a set again moves it to the top instead of listing it twice. The same foreground
    // and background with another overlay is a separate entry.
    recent.removeAll(entry);
    recent.prepend(entry);
    while (recent.size() > kRecentCount) recent.removeLast();
    store.setValue("recent", recent);
    rebuildRecentMenu();
}

void MainWindow::rebuildRecentMenu() {
    recentMenu_->clear();
    const QStringList recent = QSettings().value("recent").toStringList();
    for (const QString& entry : recent) {
        const QStringList set = entry.split('\n');
        // Entries that don't split into one part per slot are skipped, as the code below indexes
        // all three.
        if (set.size() != InputSlots) continue;
        QString title = QStringLiteral("%1 over %2").arg(QFileInfo(set[0]).fileName(), QFileInfo(set[1]).fileName());
        if (!set[2].isEmpty()) title += QStringLiteral(" + %1").arg(QFileInfo(set[2]).fileName());
        QAction* a = recentMenu_->addAction(title, this, [this, set] {
            if (!jobRunning()) openInputs(set);
        });
        a->setToolTip(set.join(QStringLiteral(", ")));
    }
    recentMenu_->setEnabled(!recentMenu_->isEmpty());
}

void MainWindow::saveSession() const {
    QSettings store;
    store.setValue("window/geometry", saveGeometry());
    store.setValue("window/state", saveState());
    QStringList set;
    for (int slot = 0; slot < InputSlots; ++slot) set << inputs_->path(slot);
    store.setValue("session/inputs", set);
    // A default name is stored as empty, so the next session derives it afresh from its
    // foreground.
    store.setValue("session/output", outputChosen_ ? outputPath() : QString());
    store.setValue("session/frame", frame_->value());
    store.setValue("session/view", static_cast<int>(viewMode_));
    store.setValue("session/settings", QJsonDocument(settingsToJson(settings_)).toJson(QJsonDocument::Compact));
}

// Called once from the constructor. Settings, view and output come before the inputs, because
// setting a path starts the reading that ends in factsRead, which uses them.
void MainWindow::restoreSession() {
    QSettings store;
    // Without a stored geometry restoreGeometry fails, and the window starts at a fixed size.
    if (!restoreGeometry(store.value("window/geometry").toByteArray())) resize(1280, 820);
    restoreState(store.value("window/state").toByteArray());
    rebuildRecentMenu();
    StudioSettings restored;
    QString error;
    const QJsonDocument doc = QJsonDocument::fromJson(store.value("session/settings").toByteArray());
    // The settings are taken over only if the whole record parses; otherwise the defaults stay.
    if (doc.isObject() && settingsFromJson(doc.object(), restored, error)) settings_ = restored;
    panel_->showSettings(settings_);
    const int view = store.value("session/view", 0).toInt();
    // The stored number is checked before the cast, because it also indexes viewButtons_. Anything
    // outside 0 to 2 becomes Composite.
    viewMode_ = view >= 0 && view < 3 ? static_cast<ViewMode>(view) : ViewMode::Composite;
    viewButtons_[static_cast<int>(viewMode_)]->setChecked(true);
    // The stored view decides here, overriding the matte flag that came with the stored settings.
    settings_.key.showMatte = viewMode_ == ViewMode::Matte;
    const QString output = store.value("session/output").toString();
    // Marks the output as chosen before any facts arrive, so factsRead doesn't replace it with the
    // default name.
    if (!output.isEmpty()) setOutputPath(output);
    const QStringList set = store.value("session/inputs").toStringList();
    // Files that no longer exist are passed over, and their slots stay empty.
    for (int slot = 0; slot < InputSlots && slot < set.size(); ++slot)
        if (!set[slot].isEmpty() && QFileInfo::exists(set[slot])) inputs_->setPath(slot, set[slot]);
    // The frame is set once the foreground's length is known.
    if (!inputs_->path(ForegroundSlot).isEmpty()) restoredFrame_ = store.value("session/frame", 0).toInt();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (jobRunning()) {
        if (QMessageBox::question(this, QStringLiteral("A job is running"),
                                  QStringLiteral("Stop the job (the movie so far is kept) and quit?")) !=
            QMessageBox::Yes) {
            event->ignore();
            return;
        }
        // Waits for the thread, so the movie is finished before the window goes. The window
        // doesn't respond in the meantime.
        runner_.cancel();
        runner_.wait();
    }
    saveSession();
    event->accept();
}
