// The tuning controls' table, made once from vexa-composite's option table: the record's
// fields are named here (they are the record's), everything said about them comes from
// the option rows that fill them, and the defaults from parsing an empty command line.
#include "settingRows.h"

#include <algorithm>
#include <climits>
#include <string>

#include "host/options.h"

namespace {

using KS = KeySettings;

// Ties a field's name to its place in the record. Just one of number and flag is set;
// SettingRow::read and write choose by whether number is null.
struct FieldPlace {
    const char* name;
    int32_t KS::*number;
    uint8_t KS::*flag;
    SettingGroup group;
};

// The names must match the option table's spelling, as makeRows finds an entry by comparing them.
// An option field without an entry gets no row, and so no control, no preset value and no place in
// the command line. The order here has no effect on the rows, which follow the option table.
const FieldPlace kFields[] = {
    {"blueScreen", nullptr, &KS::blueScreen, SettingGroup::ScreenAndKeyer},
    {"fineAlpha", nullptr, &KS::fineAlpha, SettingGroup::ScreenAndKeyer},
    {"colorOnly", nullptr, &KS::colorOnly, SettingGroup::ScreenAndKeyer},
    {"analysisInterval", &KS::analysisInterval, nullptr, SettingGroup::ScreenAndKeyer},
    {"keyColorLevel", &KS::keyColorLevel, nullptr, SettingGroup::ScreenAndKeyer},
    {"screenClearLevel", &KS::screenClearLevel, nullptr, SettingGroup::Matte},
    {"darkThreshold", &KS::darkThreshold, nullptr, SettingGroup::Matte},
    {"keyTolerance", &KS::keyTolerance, nullptr, SettingGroup::Matte},
    {"alphaBias", &KS::alphaBias, nullptr, SettingGroup::Matte},
    {"spillLevel", &KS::spillLevel, nullptr, SettingGroup::Spill},
    {"fgBrightness", &KS::fgBrightness, nullptr, SettingGroup::Foreground},
    {"fgContrast", &KS::fgContrast, nullptr, SettingGroup::Foreground},
    {"fgColorShift", &KS::fgColorShift, nullptr, SettingGroup::Foreground},
    {"bgBrightness", &KS::bgBrightness, nullptr, SettingGroup::Background},
    {"bgContrast", &KS::bgContrast, nullptr, SettingGroup::Background},
    {"bgColorShift", &KS::bgColorShift, nullptr, SettingGroup::Background},
    {"cropTop", &KS::cropTop, nullptr, SettingGroup::Crop},
    {"cropBottom", &KS::cropBottom, nullptr, SettingGroup::Crop},
    {"cropLeft", &KS::cropLeft, nullptr, SettingGroup::Crop},
    {"cropRight", &KS::cropRight, nullptr, SettingGroup::Crop},
    {"fgScale", &KS::fgScale, nullptr, SettingGroup::Placement},
    {"fgShiftX", &KS::fgShiftX, nullptr, SettingGroup::Placement},
    {"fgShiftY", &KS::fgShiftY, nullptr, SettingGroup::Placement},
    {"bgScale", &KS::bgScale, nullptr, SettingGroup::Placement},
    {"bgShiftX", &KS::bgShiftX, nullptr, SettingGroup::Placement},
    {"bgShiftY", &KS::bgShiftY, nullptr, SettingGroup::Placement},
    {"showMatte", nullptr, &KS::showMatte, SettingGroup::View},
};

// "KeySettings.cropTop, cropBottom" -> {"cropTop", "cropBottom"}; none for other records.
std::vector<std::string> keyFields(const char* field) {
    // After the prefix, "cropTop, cropBottom" has its comma at 7: "cropTop" is copied out, 8
    // characters and the blank are removed, and "cropBottom" is taken whole because no comma is
    // left.
    std::vector<std::string> names;
    std::string_view text = field;
    constexpr std::string_view prefix = "KeySettings.";
    if (!text.starts_with(prefix)) return names;
    text.remove_prefix(prefix.size());
    while (!text.empty()) {
        const size_t comma = text.find(',');
        names.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
        while (text.starts_with(' ')) text.remove_prefix(1);
    }
    return names;
}

// "--fg-brightness" -> "Fg brightness"; a part of a several-number option is named by
// its field: "fgShiftX" -> "Fg shift X".
QString labelOf(const QString& option, const std::string& field, int parts) {
    // With one part, the leading "--" is cut and dashes become blanks. Otherwise "fgShiftX" turns
    // into "fg Shift X", then "fg shift x"; the axis letter, lowered with the rest, is raised
    // again before the first letter is.
    QString words;
    if (parts == 1) {
        words = option.mid(2).replace('-', ' ');
    } else {
        for (char c : field) {
            if (c >= 'A' && c <= 'Z') words += ' ';
            words += QChar(c);
        }
        words = words.toLower();
        if (words.endsWith(" x") || words.endsWith(" y")) words[words.size() - 1] = words.back().toUpper();
    }
    if (!words.isEmpty()) words[0] = words[0].toUpper();
    return words;
}

// Two placeholder names stand for the inputs and no option is given, so the settings keep what the
// parser leaves in them. The words are arrays because argv points to writable char, which literals
// are not.
HostOptions parsedDefaults() {
    HostOptions defaults;
    std::string error;
    char program[] = "vexa-composite", fg[] = "fg", bg[] = "bg";
    char* argv[] = {program, fg, bg, nullptr};
    parseCommandLine(3, argv, defaults, error);
    return defaults;
}

// Makes one row per named field: an option that fills four fields gives four neighbouring rows
// with part 0 to 3 and parts 4. commandLine steps over them by parts, so they must stay adjacent
// and complete, which means each field of such an option needs its entry in kFields.
std::vector<SettingRow> makeRows() {
    const HostOptions defaults = parsedDefaults();
    std::vector<SettingRow> rows;
    for (const OptionFacts& o : optionTable()) {
        const std::vector<std::string> fields = keyFields(o.field);
        for (size_t part = 0; part < fields.size(); ++part) {
            const auto place = std::find_if(std::begin(kFields), std::end(kFields),
                                            [&](const FieldPlace& f) { return fields[part] == f.name; });
            if (place == std::end(kFields)) continue;
            SettingRow row;
            // The literal from kFields, not the string in fields, which is gone after this
            // option's pass.
            row.field = place->name;
            row.option = o.longName;
            row.part = static_cast<int>(part);
            row.parts = static_cast<int>(fields.size());
            row.label = labelOf(row.option, fields[part], row.parts);
            row.meaning = o.meaning;
            row.unit = o.unit;
            row.isSwitch = o.valueName == nullptr;
            row.number = place->number;
            row.flag = place->flag;
            row.group = place->group;
            // A low above its high is how the option table says that no range is stated.
            row.rangeStated = !row.isSwitch && o.low <= o.high;
            // Limited before the cast to int: a low of -5000000000 becomes INT_MIN. With no stated
            // range the whole int span is allowed.
            row.low = row.isSwitch ? 0 : row.rangeStated ? static_cast<int>(std::max<long long>(o.low, INT_MIN)) : INT_MIN;
            row.high = row.isSwitch ? 1 : row.rangeStated ? static_cast<int>(std::min<long long>(o.high, INT_MAX)) : INT_MAX;
            // Must follow number and flag, as read goes through them.
            row.defaultValue = row.read(defaults.settings);
            rows.push_back(row);
        }
    }
    return rows;
}

}  // namespace

QString groupTitle(SettingGroup group) {
    switch (group) {
        case SettingGroup::ScreenAndKeyer: return QStringLiteral("Screen and keyer");
        case SettingGroup::Matte: return QStringLiteral("Matte");
        case SettingGroup::Spill: return QStringLiteral("Spill");
        case SettingGroup::Foreground: return QStringLiteral("Foreground corrections");
        case SettingGroup::Background: return QStringLiteral("Background corrections");
        case SettingGroup::Crop: return QStringLiteral("Crop");
        case SettingGroup::Placement: return QStringLiteral("Placement");
        case SettingGroup::View: return QStringLiteral("View");
    }
    return {};
}

// std::clamp needs low <= high, so a row filled elsewhere must keep that order too.
int SettingRow::clamp(int value) const { return std::clamp(value, low, high); }

// A switch row runs from 0 to 1, so 7 is stored as 1 and -3 as 0.
void SettingRow::write(KeySettings& s, int value) const {
    value = clamp(value);
    if (number != nullptr) {
        s.*number = value;
    } else {
        s.*flag = static_cast<uint8_t>(value != 0);
    }
}

// Built on the first call and constant from then on, so references and pointers to rows stay valid
// while the program runs; SettingControl and findSetting's callers rely on that.
const std::vector<SettingRow>& settingRows() {
    static const std::vector<SettingRow> rows = makeRows();
    return rows;
}

// The match is exact and case-sensitive; a name without a row gives null.
const SettingRow* findSetting(std::string_view field) {
    for (const SettingRow& row : settingRows())
        if (field == row.field) return &row;
    return nullptr;
}

KeySettings defaultKeySettings() {
    // Taken from the parsed options rather than the rows, so fields without a row, such as cancel,
    // are covered as well.
    static const KeySettings defaults = parsedDefaults().settings;
    return defaults;
}

// The order is also the combo box's, and showSettings falls back to the first entry for an unknown
// keyer. name is the word that presets store and the command line gets.
const std::vector<KeyerChoice>& keyerChoices() {
    static const std::vector<KeyerChoice> choices = {
        {VEXA_KEYER_ADVANCED, "advanced", QStringLiteral("Advanced")},
        {VEXA_KEYER_SIMPLE, "simple", QStringLiteral("Simple (hard key)")},
        {VEXA_KEYER_CLEAN_PLATE, "cleanplate", QStringLiteral("Clean plate")},
    };
    return choices;
}

const KeyerChoice* findKeyer(int32_t value) {
    for (const KeyerChoice& k : keyerChoices())
        if (k.value == value) return &k;
    return nullptr;
}

const KeyerChoice* findKeyer(std::string_view name) {
    for (const KeyerChoice& k : keyerChoices())
        if (name == k.name) return &k;
    return nullptr;
}

QString keyerMeaning() {
    QString simple;
    for (const OptionFacts& o : optionTable()) {
        if (std::string_view(o.longName) == "--keyer") return o.meaning;
        // Only kept aside, as a --keyer row may still follow and wins; with neither row the text
        // stays empty.
        if (std::string_view(o.longName) == "--simple") simple = o.meaning;
    }
    return simple;
}
