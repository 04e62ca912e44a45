// Everything the user tunes (the key settings and the keyer), as a preset in JSON and as
// the equivalent vexa-composite command line.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "Vexa_Toolbox.h"

struct StudioSettings {
    KeySettings key;
    int32_t keyer = VEXA_KEYER_ADVANCED;

    StudioSettings();
    bool operator==(const StudioSettings& other) const;
};

// {"keyer": "advanced", "settings": {"keyColorLevel": 100, ...}}
QJsonObject settingsToJson(const StudioSettings& settings);
// Fields missing from json take their defaults, values out of range are clamped, unknown
// keys are ignored. False with a reason for a document that is no preset.
bool settingsFromJson(const QJsonObject& json, StudioSettings& settings, QString& error);

bool savePreset(const QString& path, const StudioSettings& settings, QString& error);
bool loadPreset(const QString& path, StudioSettings& settings, QString& error);

// "vexa-composite --spill 40 -o OUT FG BG [OVERLAY]": the options that differ from their
// defaults, each file name quoted for a POSIX shell where it needs it.
QString commandLine(const StudioSettings& settings, const QStringList& inputs, const QString& output);
QString shellQuoted(const QString& word);
