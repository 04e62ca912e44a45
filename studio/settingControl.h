// One labelled control of the settings panel: a switch, or a number with its slider
// (where the table states a range), its unit, and a reset to the default.
#pragma once

#include <QWidget>

#include "settingRows.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QSlider;
class QSpinBox;
class QToolButton;

class SettingControl : public QObject {
    Q_OBJECT
public:
    // Adds its widgets to grid's row.
    SettingControl(const SettingRow& row, QGridLayout* grid, int gridRow, QWidget* parent);

    const SettingRow& row() const { return row_; }
    int value() const;
    // Shows value without announcing it.
    void setValue(int value);
    void reset();

    QSlider* slider() const { return slider_; }
    QSpinBox* spinBox() const { return spin_; }
    QCheckBox* checkBox() const { return check_; }

signals:
    void changed(const SettingRow* row, int value);

private:
    void announce(int value);
    void showValue(int value);

    const SettingRow& row_;
    QCheckBox* check_ = nullptr;
    QSlider* slider_ = nullptr;
    QSpinBox* spin_ = nullptr;
    QToolButton* reset_ = nullptr;
    bool quiet_ = false;
};
