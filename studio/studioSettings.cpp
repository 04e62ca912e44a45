// Presets and the equivalent command line, both made from the tuning controls' table.
#include "studioSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cstring>

#include "settingRows.h"

// Turns a StudioSettings into a JSON preset and back, and into a vexa-composite command line. Each
// of these walks settingRows(), so a field that gains a row is carried along without a change
// here. A new StudioSettings starts at the command line's defaults, and settingsFromJson builds on
// that for fields a preset omits. savePreset and loadPreset add the file handling, and report
// failure as false with a text in error.
StudioSettings::StudioSettings() : key(defaultKeySettings()) {}

bool StudioSettings::operator==(const StudioSettings& other) const {
    // Compares raw bytes, so fields without a row, such as cancel, count as well.
    return keyer == other.keyer && std::memcmp(&key, &other.key, sizeof key) == 0;
}

QJsonObject settingsToJson(const StudioSettings& settings) {
    QJsonObject fields;
    for (const SettingRow& row : settingRows()) fields[row.field] = row.read(settings.key);
    const KeyerChoice* keyer = findKeyer(settings.keyer);
    QJsonObject json;
    json["program"] = "vexa-studio";
    // A value that keyerChoices() does not hold is stored as advanced.
    json["keyer"] = keyer != nullptr ? keyer->name : "advanced";
    json["settings"] = fields;
    return json;
}

bool settingsFromJson(const QJsonObject& json, StudioSettings& settings, QString& error) {
    if (!json["settings"].isObject()) {
        error = QStringLiteral("it holds no \"settings\" object");
        return false;
    }
    // Filled apart and assigned only at the end, so a preset that fails halfway leaves the
    // caller's settings as they were. Missing fields get their defaults, not the caller's values.
    StudioSettings read;
    if (json.contains("keyer")) {
        const KeyerChoice* keyer = findKeyer(json["keyer"].toString().toStdString());
        if (keyer == nullptr) {
            error = QStringLiteral("\"%1\" names no keyer").arg(json["keyer"].toString());
            return false;
        }
        read.keyer = keyer->value;
    }
    const QJsonObject fields = json["settings"].toObject();
    for (const SettingRow& row : settingRows()) {
        const QJsonValue v = fields[row.field];
        if (v.isUndefined()) continue;
        if (!v.isDouble() && !v.isBool()) {
            error = QStringLiteral("\"%1\" is not a number").arg(row.field);
            return false;
        }
        // Bounded as a double first, since converting one outside int's span is undefined. 1e12
        // becomes 2147483647, which write then clamps to the row's range; 12.9 is cut to 12.
        row.write(read.key, v.isBool() ? int(v.toBool()) : int(qBound(-2147483648.0, v.toDouble(), 2147483647.0)));
    }
    settings = read;
    return true;
}

bool savePreset(const QString& path, const StudioSettings& settings, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = file.errorString();
        return false;
    }
    const QByteArray text = QJsonDocument(settingsToJson(settings)).toJson(QJsonDocument::Indented);
    // write may only fill a buffer; the flush lets a full disk show up here, while it can still be
    // reported.
    if (file.write(text) != text.size() || !file.flush()) {
        error = file.errorString();
        return false;
    }
    return true;
}

bool loadPreset(const QString& path, StudioSettings& settings, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    // A preset is a few hundred bytes; anything far larger is not one.
    if (file.size() > 1 << 20) {
        error = QStringLiteral("the file is too large for a preset");
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (doc.isNull() || !doc.isObject()) {
        // A file holding [1] parses without an error but is no object, so that case needs its own
        // text.
        error = parse.error != QJsonParseError::NoError ? parse.errorString() : QStringLiteral("not a JSON object");
        return false;
    }
    return settingsFromJson(doc.object(), settings, error);
}

QString shellQuoted(const QString& word) {
    // The + makes an empty word fail the match, so it comes out as '' and still counts as an
    // argument.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./,:=+@%-]+$"));
    if (plain.match(word).hasMatch()) return word;
    QString quoted = word;
    // A backslash means nothing inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace('\'', QStringLiteral("'\\''"));
    return '\'' + quoted + '\'';
}

QString commandLine(const StudioSettings& settings, const QStringList& inputs, const QString& output) {
    QStringList words{QStringLiteral("vexa-composite")};
    if (settings.keyer == VEXA_KEYER_SIMPLE) {
        words << QStringLiteral("--simple");
    } else {
        // Named, as vexa-composite's default keyer depends on the settings.
        const KeyerChoice* keyer = findKeyer(settings.keyer);
        words << QStringLiteral("--keyer") << (keyer != nullptr ? keyer->name : "advanced");
    }
    const std::vector<SettingRow>& rows = settingRows();
    // Each pass takes one option with all its parts, and skips it if no part differs from its
    // default. If only the bottom crop is changed, to 8, the option must still give all four
    // numbers: 0,8,0,0 when the others are 0.
    for (size_t i = 0; i < rows.size(); i += rows[i].parts) {
        bool changed = false;
        QStringList values;
        for (int p = 0; p < rows[i].parts; ++p) {
            const SettingRow& row = rows[i + p];
            changed |= row.read(settings.key) != row.defaultValue;
            values << QString::number(row.read(settings.key));
        }
        if (!changed) continue;
        words << rows[i].option;
        if (!rows[i].isSwitch) words << values.join(',');
    }
    if (!output.isEmpty()) words << QStringLiteral("-o") << shellQuoted(output);
    // A file name that starts with '-' would be taken for an option.
    if (std::any_of(inputs.begin(), inputs.end(), [](const QString& in) { return in.startsWith('-'); }))
        words << QStringLiteral("--");
    for (const QString& in : inputs) words << shellQuoted(in);
    return words.join(' ');
}
