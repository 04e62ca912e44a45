// The inputs panel.
#include "inputsPanel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// Builds a grid of one row per slot and reports every path change through one signal, pathChanged.
// A finished edit emits it directly; the chooser goes through setPath, which emits it only for a
// path that differs. The line edits hold the sole copy of the paths, and path() reads them back
// trimmed. The slot number indexes these three tables, the widget arrays and the grid rows alike,
// so their order must stay that of InputSlot.
const char* const kTitles[InputSlots] = {"Foreground", "Background", "Overlay"};
const char* const kHints[InputSlots] = {"the green- or blue-screen movie (drop a file here)",
                                        "a movie or a still image", "optional: a movie with alpha, laid on top"};
const char* const kFilters[InputSlots] = {
    "Movies (*.mov *.mp4 *.m4v *.mkv *.avi *.qt *.webm);;All files (*)",
    "Movies and images (*.mov *.mp4 *.m4v *.mkv *.avi *.qt *.webm *.png *.jpg *.jpeg *.bmp *.tif *.tiff);;All files (*)",
    "Movies (*.mov *.mp4 *.mkv *.avi *.qt *.webm);;All files (*)"};

}  // namespace

InputsPanel::InputsPanel(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int slot = 0; slot < InputSlots; ++slot) {
        auto* label = new QLabel(QString::fromLatin1(kTitles[slot]), this);
        auto* edit = new QLineEdit(this);
        edit->setPlaceholderText(QString::fromLatin1(kHints[slot]));
        edit->setObjectName(QString::fromLatin1(kTitles[slot]).toLower());
        // A file dropped on the row goes to the window, which takes it for this slot
        // (a line edit would insert the file's URL as text).
        edit->setAcceptDrops(false);
        auto* browse = new QPushButton(QStringLiteral("Choose…"), this);
        grid->addWidget(label, slot, 0);
        grid->addWidget(edit, slot, 1);
        grid->addWidget(browse, slot, 2);
        edits_[slot] = edit;
        rows_[slot] = edit;
        // slot is captured by value: the loop variable is gone by the time a click or an edit
        // arrives.
        connect(browse, &QPushButton::clicked, this, [this, slot] { choose(slot); });
        connect(edit, &QLineEdit::editingFinished, this, [this, slot] { emit pathChanged(slot, path(slot)); });
    }
    facts_ = new QLabel(this);
    facts_->setObjectName(QStringLiteral("foregroundFacts"));
    facts_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Row 3, just below slots 0 to 2, across the edit and button columns.
    grid->addWidget(facts_, InputSlots, 1, 1, 2);
    grid->setColumnStretch(1, 1);
}

QString InputsPanel::path(int slot) const { return edits_[slot]->text().trimmed(); }

void InputsPanel::setPath(int slot, const QString& path) {
    if (path == this->path(slot)) return;
    {
        // Keeps the line edit quiet while its text is replaced, so the change is announced once,
        // by the emit below. The inner scope ends the blocking before that.
        const QSignalBlocker hold(edits_[slot]);
        edits_[slot]->setText(path);
    }
    emit pathChanged(slot, path);
}

void InputsPanel::choose(int slot) {
    // An empty slot starts in the foreground's folder: with /clips/a.mov as foreground, the
    // background chooser opens in /clips.
    const QString start = path(slot).isEmpty() ? QFileInfo(path(ForegroundSlot)).absolutePath() : path(slot);
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Choose the %1").arg(kTitles[slot]).toLower(),
                                                      start, QString::fromLatin1(kFilters[slot]));
    // A dismissed dialog gives an empty name, and the slot keeps its path.
    if (!file.isEmpty()) setPath(slot, file);
}

void InputsPanel::setForegroundFacts(const QString& text) { facts_->setText(text); }

int InputsPanel::slotAt(const QPoint& point) const {
    for (int slot = 0; slot < InputSlots; ++slot) {
        const QWidget* row = rows_[slot];
        const QRect area(row->mapTo(this, QPoint(0, 0)), row->size());
        // Only the line edit is measured, so its area is widened sideways to take in the label and
        // the button. An edit at (100, 0) of 300 by 24 pixels accepts x from -100 to 599 and y
        // from -3 to 26. Where two widened rows overlap, the lower slot wins.
        if (area.adjusted(-200, -3, 200, 3).contains(point)) return slot;
    }
    return -1;
}
