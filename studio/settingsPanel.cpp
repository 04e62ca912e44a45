// The settings panel, laid out from the tuning controls' table.
#include "settingsPanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <map>

#include "settingControl.h"

// Builds the panel from settingRows() and keeps one SettingControl for each row it shows. A group
// box is made when its group is first asked for, so that request decides its place. User edits and
// resetAll reach listeners through settingChanged and keyerChanged, while showSettings moves the
// same widgets silently, so loaded settings do not echo back as edits.
SettingsPanel::SettingsPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    std::map<SettingGroup, QGridLayout*> grids;
    auto gridOf = [&](SettingGroup group) {
        QGridLayout*& grid = grids[group];
        if (grid == nullptr) {
            auto* box = new QGroupBox(groupTitle(group), this);
            grid = new QGridLayout(box);
            grid->setColumnStretch(1, 1);
            layout->addWidget(box);
        }
        return grid;
    };

    QGridLayout* screen = gridOf(SettingGroup::ScreenAndKeyer);
    auto* keyerLabel = new QLabel(QStringLiteral("Keyer"), this);
    keyer_ = new QComboBox(this);
    keyer_->setObjectName(QStringLiteral("keyer"));
    // The keyer's value travels as item data, so the signal and the lookups do not depend on the
    // index.
    for (const KeyerChoice& k : keyerChoices()) keyer_->addItem(k.label, k.value);
    keyerLabel->setToolTip(keyerMeaning());
    keyer_->setToolTip(keyerMeaning());
    screen->addWidget(keyerLabel, 0, 0);
    screen->addWidget(keyer_, 0, 1, 1, 2);
    connect(keyer_, &QComboBox::currentIndexChanged, this,
            [this](int index) { emit keyerChanged(keyer_->itemData(index).toInt()); });

    // The groups in the order of the panel, whatever the table's order.
    for (SettingGroup group : {SettingGroup::ScreenAndKeyer, SettingGroup::Matte, SettingGroup::Spill,
                               SettingGroup::Foreground, SettingGroup::Background, SettingGroup::Crop,
                               SettingGroup::Placement}) {
        // The View group is not in the list, so showMatte has no control and control() returns
        // null for it; StillKeyer sets that flag from its view mode.
        for (const SettingRow& row : settingRows()) {
            if (row.group != group) continue;
            QGridLayout* grid = gridOf(group);
            // The keyer took row 0 of its grid, so rowCount() is 1 for the first control there and
            // grows with each one added.
            auto* c = new SettingControl(row, grid, grid->rowCount(), grid->parentWidget());
            connect(c, &SettingControl::changed, this, &SettingsPanel::settingChanged);
            controls_.push_back(c);
        }
    }
    layout->addStretch(1);
}

void SettingsPanel::showSettings(const StudioSettings& settings) {
    for (SettingControl* c : controls_) c->setValue(c->row().read(settings.key));
    const QSignalBlocker hold(keyer_);
    // findData gives -1 for an unknown keyer, which would leave the box blank; index 0 is shown
    // instead.
    keyer_->setCurrentIndex(std::max(0, keyer_->findData(settings.keyer)));
}

void SettingsPanel::resetAll() {
    // Each control away from its default sends its own settingChanged, so a listener may get many
    // signals for one reset.
    for (SettingControl* c : controls_) c->reset();
    keyer_->setCurrentIndex(keyer_->findData(VEXA_KEYER_ADVANCED));
}

SettingControl* SettingsPanel::control(std::string_view field) const {
    for (SettingControl* c : controls_)
        if (field == c->row().field) return c;
    return nullptr;
}
