// The tuning controls' table: one row per KeySettings field, made from vexa-composite's
// option table (its option name, meaning, unit, range and default), so that the
// application's texts are the command line's, and grouped as the settings panel shows them.
#pragma once

#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Vexa_Toolbox.h"

enum class SettingGroup { ScreenAndKeyer, Matte, Spill, Foreground, Background, Crop, Placement, View };

QString groupTitle(SettingGroup group);

struct SettingRow {
    const char* field = nullptr;  // "keyColorLevel"
    QString option;               // "--key-level", the option that sets it
    int part = 0, parts = 1;      // this number's place in the option's value ("--crop T,B,L,R")
    QString label, meaning, unit;
    bool isSwitch = false;
    bool rangeStated = false;  // false: the table states no range, the control takes any int32
    int low = 0, high = 0;
    int defaultValue = 0;
    SettingGroup group = SettingGroup::ScreenAndKeyer;
    int32_t KeySettings::*number = nullptr;  // the field, a number ...
    uint8_t KeySettings::*flag = nullptr;    // ... or a switch

    int read(const KeySettings& s) const { return number != nullptr ? s.*number : s.*flag; }
    void write(KeySettings& s, int value) const;  // clamped into the range
    int clamp(int value) const;
};

const std::vector<SettingRow>& settingRows();
const SettingRow* findSetting(std::string_view field);

// Every field at the command line's default.
KeySettings defaultKeySettings();

// The keyer choice, VexaJobOptions.keyer's values as the panel offers them.
struct KeyerChoice {
    int32_t value;     // VEXA_KEYER_*
    const char* name;  // the command line's name
    QString label;
};
const std::vector<KeyerChoice>& keyerChoices();
const KeyerChoice* findKeyer(int32_t value);
const KeyerChoice* findKeyer(std::string_view name);
// The option table's words about the keyer choice (its --keyer row, else --simple's).
QString keyerMeaning();
