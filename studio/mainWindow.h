// vexa-studio's main window: the inputs, the tuning view with its frame slider and view
// toggles, the settings panel, and the job with its preview, progress and cancel.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include "jobRunner.h"
#include "keyWorker.h"
#include "movieFacts.h"
#include "studioSettings.h"

class InputsPanel;
class JobPreview;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class SettingsPanel;
class TuningView;
struct SettingRow;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The inputs given on the command line, over those of the last session (no files:
    // none at all; the foreground alone: the other two stay).
    void openInputs(const QStringList& files);

    void runJob();
    void cancelJob();
    void setOutputPath(const QString& path);
    QString outputPath() const;
    bool savePresetTo(const QString& path);
    bool loadPresetFrom(const QString& path);
    void copyCommand();
    void resetAll();
    void setViewMode(ViewMode mode);
    void openResult();

    // What the window holds and shows, for the tests and the screenshots.
    InputsPanel* inputs() const { return inputs_; }
    TuningView* view() const { return view_; }
    SettingsPanel* settingsPanel() const { return panel_; }
    QSlider* frameSlider() const { return frame_; }
    QProgressBar* progressBar() const { return progress_; }
    const StudioSettings& settings() const { return settings_; }
    bool jobRunning() const;
    const JobOutcome& lastOutcome() const { return runner_.outcome(); }
    QString lastMessage() const { return lastMessage_; }
    QString commandText() const;
    quint64 requestedPicture() const { return requested_; }
    quint64 shownPicture() const { return shown_; }

signals:
    void pictureShown(quint64 serial);
    void jobFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    QWidget* buildViewArea();
    QWidget* buildJobArea();
    void inputChanged(int slot, const QString& path);
    void factsRead(int slot, const QString& path, const MovieFacts& facts);
    // Whether every input's facts are those of its present path.
    bool factsReady() const;
    void settingChanged(const SettingRow* row, int value);
    void keyerChanged(int32_t keyer);
    // The running job's record takes the window's value of row.
    void pushToJob(const SettingRow& row);
    void requestPicture();
    void pictureReady(const QImage& picture, quint64 serial, const QString& error);
    void showProgress();
    void jobDone();
    void showProblem(const QString& text);
    void setStatus(const QString& text);
    void updateFrameLabel();
    void rememberRecent();
    void rebuildRecentMenu();
    void saveSession() const;
    void restoreSession();
    void choosePresetToSave();
    void choosePresetToLoad();
    void chooseOutput();
    QString defaultOutputFor(const QString& foreground) const;

    InputsPanel* inputs_ = nullptr;
    TuningView* view_ = nullptr;
    JobPreview* preview_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QRadioButton* viewButtons_[3] = {};
    QSlider* frame_ = nullptr;
    QLabel* frameLabel_ = nullptr;
    SettingsPanel* panel_ = nullptr;
    QLineEdit* output_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* openResult_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QLabel* status_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QPointer<QMessageBox> problemBox_;

    KeyWorker worker_;
    JobRunner runner_;
    QTimer progressTimer_;
    QElapsedTimer jobClock_;
    StudioSettings settings_;
    ViewMode viewMode_ = ViewMode::Composite;
    MovieFacts facts_[3];
    QString factsFor_[3];     // the path each of facts_ was read from
    int restoredFrame_ = -1;  // the last session's frame, until the foreground's length is known
    bool outputChosen_ = false;
    quint64 requested_ = 0, shown_ = 0;
    QString lastMessage_;
};
