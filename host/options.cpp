// The option table of vexa-composite and the parser and help text made from it.
#include "options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

using Setter = bool (*)(HostOptions&, const std::string& value, std::string& error);

struct OptionSpec {
    const char* longName;   // "--key-level"
    char shortName;         // 'o', or 0
    const char* valueName;  // "N"; nullptr for a switch
    const char* field;      // the record field(s) it fills
    const char* meaning;
    const char* unit;
    const char* defaultValue;  // parsed by the setter before the command line; nullptr: see defaultNote
    const char* defaultNote;   // shown when there is no parsable default
    Setter apply;
};

bool parseInt(const std::string& text, long long low, long long high, long long& out, std::string& error) {
    if (text.empty()) {
        error = "a whole number is missing";
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') {
        error = "'" + text + "' is not a whole number";
        return false;
    }
    if (v < low || v > high) {
        error = "'" + text + "' is outside " + std::to_string(low) + " ... " + std::to_string(high);
        return false;
    }
    out = v;
    return true;
}

// Splits "a<sep>b<sep>c" into exactly count whole numbers within [low, high].
bool parseInts(const std::string& text, char sep, size_t count, long long low, long long high,
               std::vector<long long>& out, std::string& error) {
    out.clear();
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        long long v = 0;
        if (!parseInt(text.substr(start, at == std::string::npos ? std::string::npos : at - start), low, high,
                      v, error))
            return false;
        out.push_back(v);
        if (at == std::string::npos) break;
        start = at + 1;
    }
    if (out.size() != count) {
        error = "'" + text + "' needs " + std::to_string(count) + " numbers separated by '" + sep + "'";
        return false;
    }
    return true;
}

constexpr long long kIntMin = INT32_MIN;
constexpr long long kIntMax = INT32_MAX;

template <int32_t KeySettings::*Field, long long Low = kIntMin, long long High = kIntMax>
bool setKeyInt(HostOptions& o, const std::string& value, std::string& error) {
    long long v = 0;
    if (!parseInt(value, Low, High, v, error)) return false;
    o.settings.*Field = static_cast<int32_t>(v);
    return true;
}

template <uint8_t KeySettings::*Field>
bool setKeySwitch(HostOptions& o, const std::string&, std::string&) {
    o.settings.*Field = 1;
    return true;
}

template <int32_t KeySettings::*X, int32_t KeySettings::*Y>
bool setShift(HostOptions& o, const std::string& value, std::string& error) {
    std::vector<long long> v;
    if (!parseInts(value, ',', 2, kIntMin, kIntMax, v, error)) return false;
    o.settings.*X = static_cast<int32_t>(v[0]);
    o.settings.*Y = static_cast<int32_t>(v[1]);
    return true;
}

bool setCrop(HostOptions& o, const std::string& value, std::string& error) {
    std::vector<long long> v;
    if (!parseInts(value, ',', 4, 0, 100, v, error)) return false;
    o.settings.cropTop = static_cast<int32_t>(v[0]);
    o.settings.cropBottom = static_cast<int32_t>(v[1]);
    o.settings.cropLeft = static_cast<int32_t>(v[2]);
    o.settings.cropRight = static_cast<int32_t>(v[3]);
    return true;
}

bool setSize(HostOptions& o, const std::string& value, std::string& error) {
    std::string text = value;
    for (char& c : text)
        if (c == 'X') c = 'x';
    std::vector<long long> v;
    if (!parseInts(text, 'x', 2, 0, 16384, v, error)) return false;
    if ((v[0] == 0) != (v[1] == 0)) {
        error = "'" + value + "': give both sides, or 0x0 for the foreground's own size";
        return false;
    }
    if (v[0] != 0 && (v[0] < 8 || v[1] < 2)) {
        error = "'" + value + "' is too small (at least 8x2)";
        return false;
    }
    o.panelWidth = static_cast<int32_t>(v[0]);
    o.panelHeight = static_cast<int32_t>(v[1]);
    return true;
}

bool setFps(HostOptions& o, const std::string& value, std::string& error) {
    std::vector<long long> v;
    const std::string text = value.find('/') == std::string::npos ? value + "/1" : value;
    if (!parseInts(text, '/', 2, 1, kIntMax, v, error)) return false;
    o.frameRateNum = static_cast<int32_t>(v[0]);
    o.frameRateDen = static_cast<int32_t>(v[1]);
    return true;
}

bool setPanelColor(HostOptions& o, const std::string& value, std::string& error) {
    std::string_view hex = value;
    if (hex.starts_with("0x") || hex.starts_with("0X")) hex.remove_prefix(2);
    const bool digitsOk = (hex.size() == 8 || hex.size() == 6) &&
                          hex.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    if (!digitsOk) {
        error = "'" + value + "' is not a colour 0xAARRGGBB (or 0xRRGGBB)";
        return false;
    }
    uint32_t c = static_cast<uint32_t>(std::strtoul(std::string(hex).c_str(), nullptr, 16));
    if (hex.size() == 6) c |= 0xFF000000u;
    o.panelColor = c;
    return true;
}

bool setSimple(HostOptions& o, const std::string&, std::string&) {
    o.useSimpleKey = 1;
    return true;
}
bool setPreview(HostOptions& o, const std::string&, std::string&) {
    o.preview = true;
    return true;
}
bool setDebug(HostOptions& o, const std::string&, std::string&) {
    o.debug = true;
    return true;
}
bool setHelp(HostOptions& o, const std::string&, std::string&) {
    o.help = true;
    return true;
}

bool needsPath(const std::string& value, std::string& error) {
    if (value.empty()) error = "an empty file name";
    return !value.empty();
}
bool setOutput(HostOptions& o, const std::string& value, std::string& error) {
    o.output = value;
    return needsPath(value, error);
}
bool setFirstFrame(HostOptions& o, const std::string& value, std::string& error) {
    o.firstFramePng = value;
    return needsPath(value, error);
}
bool setStill(HostOptions& o, const std::string& value, std::string& error) {
    o.stillPng = value;
    return needsPath(value, error);
}

using KS = KeySettings;

// The one place where options, fields, meanings, units and defaults are written down.
// The key defaults were chosen on the bundled samples against their true composites
// (host/measureDefaults.sh): clear level 20 and spill 25 gave 39.8 dB (green) and
// 38.5 dB (blue) over the whole movies, against 39.4 and 38.0 dB with 25 and 50; the
// analysis interval (1, 10, 25) and the dark threshold (5 to 30) made no measurable
// difference there, so 10 keeps the analysis cheap and 15 keeps soft shadows.
const OptionSpec kOptions[] = {
    // Keyer choice and screen colour.
    {"--simple", 0, nullptr, "CompositeJob.useSimpleKey",
     "hard on/off key with crop margins instead of the advanced keyer", "switch", nullptr, "off", setSimple},
    {"--blue", 0, nullptr, "KeySettings.blueScreen", "the screen is blue (without it: green)", "switch",
     nullptr, "off (green screen)", setKeySwitch<&KS::blueScreen>},
    // Working size and rate.
    {"--size", 0, "WxH", "CompositeJob.panelWidth, panelHeight",
     "working and output frame size; 0x0 = the foreground's own size (pixel aspect applied)", "pixels", "0x0",
     nullptr, setSize},
    {"--fps", 0, "N/D", "CompositeJob.frameRateNum, frameRateDen", "output frame rate",
     "frames per second, as a fraction", nullptr, "the foreground's rate as getFirstFrame reports it",
     setFps},
    // Advanced keyer.
    {"--analysis-interval", 0, "N", "KeySettings.analysisInterval",
     "frames from one screen-colour measurement to the next (1 = every frame)", "frames", "10", nullptr,
     setKeyInt<&KS::analysisInterval, 1>},
    {"--key-level", 0, "N", "KeySettings.keyColorLevel",
     "level applied to the measured screen colour (100 = as measured)", "percent", "100", nullptr,
     setKeyInt<&KS::keyColorLevel>},
    {"--clear-level", 0, "N", "KeySettings.screenClearLevel",
     "how readily pixels are taken for plain screen and made fully transparent", "level", "20", nullptr,
     setKeyInt<&KS::screenClearLevel>},
    {"--dark", 0, "N", "KeySettings.darkThreshold",
     "darkness threshold of the opacity rules: R+G+B below twice N counts as dark", "level (0-255 scale)",
     "15", nullptr, setKeyInt<&KS::darkThreshold>},
    {"--tolerance", 0, "N", "KeySettings.keyTolerance", "tolerance of the opacity search (100 = neutral)",
     "percent", "100", nullptr, setKeyInt<&KS::keyTolerance>},
    {"--alpha-bias", 0, "N", "KeySettings.alphaBias", "shift of partial opacities (100 = neutral)", "percent",
     "100", nullptr, setKeyInt<&KS::alphaBias>},
    {"--spill", 0, "N", "KeySettings.spillLevel", "spill suppression level (0 = off)", "level", "25", nullptr,
     setKeyInt<&KS::spillLevel>},
    {"--fg-brightness", 0, "N", "KeySettings.fgBrightness", "foreground brightness (100 = unchanged)",
     "percent", "100", nullptr, setKeyInt<&KS::fgBrightness>},
    {"--fg-contrast", 0, "N", "KeySettings.fgContrast", "foreground contrast (100 = unchanged)", "percent",
     "100", nullptr, setKeyInt<&KS::fgContrast>},
    {"--fg-color", 0, "N", "KeySettings.fgColorShift", "foreground colour balance (100 = neutral)", "percent",
     "100", nullptr, setKeyInt<&KS::fgColorShift>},
    {"--bg-brightness", 0, "N", "KeySettings.bgBrightness", "background brightness (100 = unchanged)",
     "percent", "100", nullptr, setKeyInt<&KS::bgBrightness>},
    {"--bg-contrast", 0, "N", "KeySettings.bgContrast", "background contrast (100 = unchanged)", "percent",
     "100", nullptr, setKeyInt<&KS::bgContrast>},
    {"--bg-color", 0, "N", "KeySettings.bgColorShift", "background colour balance (100 = neutral)", "percent",
     "100", nullptr, setKeyInt<&KS::bgColorShift>},
    {"--matte", 0, nullptr, "KeySettings.showMatte",
     "paint the diagnostic matte view instead of the composite (advanced keyer)", "switch", nullptr, "off",
     setKeySwitch<&KS::showMatte>},
    {"--fine", 0, nullptr, "KeySettings.fineAlpha", "fine opacity search and fine smoothing (slower)",
     "switch", nullptr, "off", setKeySwitch<&KS::fineAlpha>},
    {"--color-only", 0, nullptr, "KeySettings.colorOnly",
     "colour correction only, without the matte and spill steps", "switch", nullptr, "off",
     setKeySwitch<&KS::colorOnly>},
    {"--crop", 0, "T,B,L,R", "KeySettings.cropTop, cropBottom, cropLeft, cropRight",
     "crop margins of the foreground, each a percent of half the frame's height or width (100 = half)",
     "percent, 0 to 100", "0,0,0,0", nullptr, setCrop},
    // Placement.
    {"--fg-scale", 0, "N", "KeySettings.fgScale",
     "foreground zoom: positive magnifies, negative shrinks, 0 fills the frame", "percent", "0", nullptr,
     setKeyInt<&KS::fgScale>},
    {"--fg-shift", 0, "X,Y", "KeySettings.fgShiftX, fgShiftY",
     "foreground shift: positive X moves right, positive Y moves up", "percent", "0,0", nullptr,
     setShift<&KS::fgShiftX, &KS::fgShiftY>},
    {"--bg-scale", 0, "N", "KeySettings.bgScale", "background zoom, as --fg-scale", "percent", "0", nullptr,
     setKeyInt<&KS::bgScale>},
    {"--bg-shift", 0, "X,Y", "KeySettings.bgShiftX, bgShiftY", "background shift, as --fg-shift", "percent",
     "0,0", nullptr, setShift<&KS::bgShiftX, &KS::bgShiftY>},
    // Preview and output.
    {"--panel-color", 0, "0xAARRGGBB", "CompositeJob.panelColor",
     "background colour of the preview panel (0xRRGGBB is taken as opaque)", "ARGB colour", "0xFF000000",
     nullptr, setPanelColor},
    {"--preview", 0, nullptr, "CompositeJob.window",
     "show frames and progress in an X11 window (the frame's proportions in 960 x 540)", "switch", nullptr,
     "off", setPreview},
    {"--first-frame", 0, "FILE.png", "getFirstFrame",
     "only write the foreground's first frame (fitted into --size) as a PNG and print its size and rate",
     "file", nullptr, "none", setFirstFrame},
    {"--still", 0, "FILE.png", "vexaKeyPicture",
     "only composite the first frames with these settings and write the result as a PNG", "file", nullptr,
     "none", setStill},
    {"--debug", 0, nullptr, "CompositeJob.debugOn",
     "write the library's debug log; it is kept next to the output as NAME.debug.txt", "switch", nullptr,
     "off", setDebug},
    {"--output", 'o', "FILE", "(host)", "where the finished movie goes", "file", "composite.mov", nullptr,
     setOutput},
    {"--help", 'h', nullptr, "(host)", "print this help and exit", "switch", nullptr, "off", setHelp},
};

const OptionSpec* findLong(std::string_view name) {
    for (const OptionSpec& o : kOptions)
        if (name == o.longName) return &o;
    return nullptr;
}

const OptionSpec* findShort(char c) {
    for (const OptionSpec& o : kOptions)
        if (o.shortName != 0 && o.shortName == c) return &o;
    return nullptr;
}

}  // namespace

bool parseCommandLine(int argc, char** argv, HostOptions& options, std::string& error) {
    options = HostOptions{};
    for (const OptionSpec& o : kOptions) {
        if (o.defaultValue == nullptr) continue;
        std::string ignored;
        o.apply(options, o.defaultValue, ignored);
    }

    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionSpec* spec = nullptr;
        std::string value;
        bool hasInlineValue = false;
        if (arg[1] == '-') {
            const size_t eq = arg.find('=');
            spec = findLong(std::string_view(arg).substr(0, eq));
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                hasInlineValue = true;
            }
        } else if (arg.size() == 2) {
            spec = findShort(arg[1]);
        }
        if (spec == nullptr) {
            error = "unknown option '" + arg + "'";
            return false;
        }
        if (spec->valueName == nullptr) {
            if (hasInlineValue) {
                error = "option '" + std::string(spec->longName) + "' takes no value";
                return false;
            }
        } else if (!hasInlineValue) {
            if (i + 1 >= argc) {
                error = "option '" + std::string(spec->longName) + "' needs a value " + spec->valueName;
                return false;
            }
            value = argv[++i];
        }
        std::string why;
        if (!spec->apply(options, value, why)) {
            error = "option '" + std::string(spec->longName) + "': " + why;
            return false;
        }
    }
    if (options.help) return true;

    const bool firstFrameOnly = !options.firstFramePng.empty() && options.stillPng.empty();
    const size_t least = firstFrameOnly ? 1 : 2;
    if (options.inputs.size() < least) {
        error =
            firstFrameOnly ? "the FOREGROUND file is missing" : "FOREGROUND and BACKGROUND files are needed";
        return false;
    }
    if (options.inputs.size() > 3) {
        error = "too many files: '" + options.inputs[3] + "' (FOREGROUND BACKGROUND [OVERLAY])";
        return false;
    }
    for (const std::string& in : options.inputs)
        if (in.empty()) {
            error = "an empty file name";
            return false;
        }
    return true;
}

void printHelp(std::FILE* out) {
    std::fprintf(out,
                 "Usage: vexa-composite [options] FOREGROUND BACKGROUND [OVERLAY]\n"
                 "       vexa-composite --first-frame FILE.png [options] FOREGROUND\n"
                 "       vexa-composite --still FILE.png [options] FOREGROUND BACKGROUND [OVERLAY]\n"
                 "\n"
                 "Keys FOREGROUND, a movie shot in front of a green or blue screen, over BACKGROUND,\n"
                 "a movie or still image, lays OVERLAY (a movie with alpha) on top, and writes the\n"
                 "composite with the foreground's sound as a QuickTime movie (H.264).\n"
                 "A background or overlay shorter than the foreground loops.\n"
                 "\n"
                 "Options (each with the field it fills, its unit and its default):\n");
    for (const OptionSpec& o : kOptions) {
        std::string names = o.shortName != 0 ? std::string("-") + o.shortName + ", " : std::string("    ");
        names += o.longName;
        if (o.valueName != nullptr) names += std::string(" ") + o.valueName;
        std::fprintf(out, "  %s\n        %s.\n        [%s; unit: %s; default: %s]\n", names.c_str(),
                     o.meaning, o.field, o.unit, o.defaultValue != nullptr ? o.defaultValue : o.defaultNote);
    }
    std::fprintf(out,
                 "\n"
                 "Ctrl-C (SIGINT) or SIGTERM stops the job after the current frame (it sets\n"
                 "KeySettings.cancel); the movie written so far is completed and kept.\n"
                 "\n"
                 "Exit status: 0 done, 1 the job failed, 2 bad arguments or unreadable inputs,\n"
                 "130 cancelled.\n");
}

std::vector<OptionFacts> optionTable() {
    std::vector<OptionFacts> rows;
    for (const OptionSpec& o : kOptions)
        rows.push_back({o.longName, o.valueName, o.field, o.meaning, o.unit, 1, 0,
                        o.defaultValue != nullptr ? o.defaultValue : o.defaultNote});
    return rows;
}
