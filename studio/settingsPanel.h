// Every key setting and the keyer choice as labelled controls in groups.
#pragma once

#include <QWidget>
#include <vector>

#include "settingRows.h"
#include "studioSettings.h"

class QComboBox;
class SettingControl;

class SettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPanel(QWidget* parent = nullptr);

    // Shows settings without announcing them.
    void showSettings(const StudioSettings& settings);
    void resetAll();

    SettingControl* control(std::string_view field) const;
    QComboBox* keyerBox() const { return keyer_; }

signals:
    void settingChanged(const SettingRow* row, int value);
    void keyerChanged(int32_t keyer);

private:
    std::vector<SettingControl*> controls_;
    QComboBox* keyer_ = nullptr;
};
