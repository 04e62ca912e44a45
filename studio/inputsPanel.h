// The three inputs (foreground, background, optional overlay): a file name each, a
// chooser, and what the foreground is.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

enum InputSlot { ForegroundSlot = 0, BackgroundSlot = 1, OverlaySlot = 2, InputSlots = 3 };

class InputsPanel : public QWidget {
    Q_OBJECT
public:
    explicit InputsPanel(QWidget* parent = nullptr);

    QString path(int slot) const;
    // Takes path for slot (announced only when it differs).
    void setPath(int slot, const QString& path);
    void choose(int slot);  // a file dialog
    void setForegroundFacts(const QString& text);
    // The slot whose row holds the point (in this widget's coordinates), or -1.
    int slotAt(const QPoint& point) const;

signals:
    void pathChanged(int slot, const QString& path);

private:
    QLineEdit* edits_[InputSlots] = {};
    QWidget* rows_[InputSlots] = {};
    QLabel* facts_ = nullptr;
};
