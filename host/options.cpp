// The option table of vexa-composite and what is made from it: the parser, --help, the
// manual page and the bash completion.
#include "options.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string_view>

namespace {

struct OptionSpec;
using Setter = bool (*)(HostOptions&, const OptionSpec&, const std::string& value, std::string& error);
using Choices = std::vector<std::string> (*)();

struct OptionSpec {
    const char* longName;   // "--key-level"
    char shortName;         // 'o', or 0
    const char* valueName;  // "N"; nullptr for a switch
    const char* field;      // the record field(s) it fills
    const char* meaning;
    const char* unit;
    long long low, high;       // the range of each number in the value; low > high: no range
    const char* defaultValue;  // parsed by the setter before the command line; nullptr: see defaultNote
    const char* defaultNote;   // shown when there is no parsable default
    Setter apply;
    Choices choices;   // the names the value may be (all of them, or besides numbers); nullptr: none
    bool takesFile;    // the value is a file name (for the completion)
};

constexpr long long kNoRange = 1, kNoRangeHigh = 0;

std::string rangeText(long long low, long long high) {
    return std::to_string(low) + " to " + std::to_string(high);
}

bool parseInt(const std::string& text, long long low, long long high, long long& out, std::string& error) {
    if (text.empty()) {
        error = "a whole number is missing";
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE) {
        error = "'" + text + "' is outside " + rangeText(low, high);
        return false;
    }
    if (errno != 0 || end == text.c_str() || *end != '\0') {
        error = "'" + text + "' is not a whole number";
        return false;
    }
    if (v < low || v > high) {
        error = "'" + text + "' is outside " + rangeText(low, high);
        return false;
    }
    out = v;
    return true;
}

// Splits "a<sep>b<sep>c" into exactly count whole numbers within [low, high].
bool parseInts(const std::string& text, char sep, size_t count, long long low, long long high,
               std::vector<long long>& out, std::string& error) {
    out.clear();
    size_t parts = 1;
    for (char c : text) parts += c == sep;
    if (parts != count) {
        error = "'" + text + "' needs " + std::to_string(count) + " numbers separated by '" + sep + "'";
        return false;
    }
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
    return true;
}

template <typename T>
struct Named {
    const char* name;
    T value;
};

template <typename T, size_t N>
std::vector<std::string> namesOf(const Named<T> (&table)[N]) {
    std::vector<std::string> names;
    for (const Named<T>& n : table) names.emplace_back(n.name);
    return names;
}

template <typename T, size_t N>
const Named<T>* findNamed(const Named<T> (&table)[N], std::string_view name) {
    for (const Named<T>& n : table)
        if (name == n.name) return &n;
    return nullptr;
}

template <typename T, size_t N>
std::string nameList(const Named<T> (&table)[N]) {
    std::string list;
    for (const Named<T>& n : table) list += (list.empty() ? "" : ", ") + std::string(n.name);
    return list;
}

struct Fraction {
    int32_t num, den;
};
struct Size {
    int32_t width, height;
};

const Named<int32_t> kKeyers[] = {
    {"simple", VEXA_KEYER_SIMPLE},
    {"advanced", VEXA_KEYER_ADVANCED},
    {"cleanplate", VEXA_KEYER_CLEAN_PLATE},
};
const Named<int32_t> kAudioFormats[] = {
    {"keep", VEXA_AUDIO_AS_SOURCE},
    {"pcm16", VEXA_AUDIO_PCM16},
};
const Named<int32_t> kLumas[] = {
    {"fitted", VEXA_LUMA_FITTED},
    {"own", VEXA_LUMA_OWN},
};
// x264's speed presets, fastest first.
const Named<int> kPresets[] = {
    {"ultrafast", 0}, {"superfast", 1}, {"veryfast", 2}, {"faster", 3},  {"fast", 4},
    {"medium", 5},    {"slow", 6},      {"slower", 7},   {"veryslow", 8}, {"placebo", 9},
};
const Named<Fraction> kRates[] = {
    {"ntsc", {30000, 1001}}, {"pal", {25, 1}}, {"film", {24, 1}}, {"ntsc-film", {24000, 1001}},
};
// The rates that decimals stand for (29.97 is 30000/1001, not 2997/100).
const Named<Fraction> kDecimalRates[] = {
    {"23.976", {24000, 1001}}, {"23.98", {24000, 1001}},  {"29.97", {30000, 1001}},
    {"47.952", {48000, 1001}}, {"59.94", {60000, 1001}},  {"119.88", {120000, 1001}},
};
const Named<Size> kSizes[] = {
    {"vga", {640, 480}},       {"svga", {800, 600}},      {"xga", {1024, 768}},      {"ntsc", {720, 480}},
    {"pal", {720, 576}},       {"hd480", {852, 480}},     {"hd720", {1280, 720}},    {"hd1080", {1920, 1080}},
    {"2k", {2048, 1080}},      {"uhd2160", {3840, 2160}}, {"4k", {3840, 2160}},      {"dci4k", {4096, 2160}},
};

template <const auto& Table>
std::vector<std::string> choicesOf() {
    return namesOf(Table);
}

template <int32_t KeySettings::*Field>
bool setKeyInt(HostOptions& o, const OptionSpec& spec, const std::string& value, std::string& error) {
    long long v = 0;
    if (!parseInt(value, spec.low, spec.high, v, error)) return false;
    o.settings.*Field = static_cast<int32_t>(v);
    return true;
}

template <uint8_t KeySettings::*Field>
bool setKeySwitch(HostOptions& o, const OptionSpec&, const std::string&, std::string&) {
    o.settings.*Field = 1;
    return true;
}

template <int32_t KeySettings::*X, int32_t KeySettings::*Y>
bool setShift(HostOptions& o, const OptionSpec& spec, const std::string& value, std::string& error) {
    std::vector<long long> v;
    if (!parseInts(value, ',', 2, spec.low, spec.high, v, error)) return false;
    o.settings.*X = static_cast<int32_t>(v[0]);
    o.settings.*Y = static_cast<int32_t>(v[1]);
    return true;
}

bool setCrop(HostOptions& o, const OptionSpec& spec, const std::string& value, std::string& error) {
    std::vector<long long> v;
    if (!parseInts(value, ',', 4, spec.low, spec.high, v, error)) return false;
    o.settings.cropTop = static_cast<int32_t>(v[0]);
    o.settings.cropBottom = static_cast<int32_t>(v[1]);
    o.settings.cropLeft = static_cast<int32_t>(v[2]);
    o.settings.cropRight = static_cast<int32_t>(v[3]);
    return true;
}

bool setSize(HostOptions& o, const OptionSpec& spec, const std::string& value, std::string& error) {
    if (const Named<Size>* named = findNamed(kSizes, value)) {
        o.panelWidth = named->value.width;
        o.panelHeight = named->value.height;
        return true;
    }
    std::string text = value;
    for (char& c : text)
        if (c == 'X') c = 'x';
    if (text.find('x') == std::string::npos) {
        error = "'" + value + "' is neither WxH nor one of " + nameList(kSizes);
        return false;
    }
    std::vector<long long> v;
    if (!parseInts(text, 'x', 2, 0, spec.high, v, error)) return false;
    if ((v[0] == 0) != (v[1] == 0)) {
        error = "'" + value + "': give both sides, or 0x0 for the foreground's own size";
        return false;
    }
    if (v[0] != 0 && (v[0] < 8 || v[1] < spec.low)) {
        error = "'" + value + "' is too small (at least 8x2)";
        return false;
    }
    o.panelWidth = static_cast<int32_t>(v[0]);
    o.panelHeight = static_cast<int32_t>(v[1]);
    return true;
}

// "12.5" as the exact fraction 25/2; false when text is no plain decimal.
bool exactDecimal(const std::string& text, long long& num, long long& den) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size() || text.size() - dot - 1 > 6)
        return false;
    const std::string digits = text.substr(0, dot) + text.substr(dot + 1);
    if (digits.size() > 15 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    num = std::stoll(digits);
    den = 1;
    for (size_t i = dot + 1; i < text.size(); ++i) den *= 10;
    const long long g = std::gcd(num, den);
    if (g > 1) {
        num /= g;
        den /= g;
    }
    return true;
}

// The rate itself lies within a hundredth of a frame and a thousand frames per second.
constexpr long long kLowestRateDen = 100, kHighestRate = 1000;

bool setFps(HostOptions& o, const OptionSpec& spec, const std::string& value, std::string& error) {
    long long num = 0, den = 1;
    if (const Named<Fraction>* named = findNamed(kRates, value)) {
        num = named->value.num;
        den = named->value.den;
    } else if (const Named<Fraction>* decimal = findNamed(kDecimalRates, value)) {
        num = decimal->value.num;
        den = decimal->value.den;
    } else if (value.find('.') != std::string::npos) {
        if (!exactDecimal(value, num, den)) {
            error = "'" + value + "' is no frame rate (N/D, a decimal such as 29.97, or one of " +
                    nameList(kRates) + ")";
            return false;
        }
    } else {
        std::vector<long long> v;
        const std::string text = value.find('/') == std::string::npos ? value + "/1" : value;
        if (!parseInts(text, '/', 2, spec.low, spec.high, v, error)) return false;
        num = v[0];
        den = v[1];
    }
    if (num < spec.low || num > spec.high || den < spec.low || den > spec.high || num * kLowestRateDen < den ||
        num > kHighestRate * den) {
        error = "'" + value + "' (" + std::to_string(num) + "/" + std::to_string(den) +
                ") is outside 1/100 to 1000 frames per second, with N and D " + rangeText(spec.low, spec.high);
        return false;
    }
    o.frameRateNum = static_cast<int32_t>(num);
    o.frameRateDen = static_cast<int32_t>(den);
    return true;
}

bool setPanelColor(HostOptions& o, const OptionSpec&, const std::string& value, std::string& error) {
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

// A field that takes one of a table's names; what says what the names name.
template <int32_t HostOptions::*field, const auto& table, const char* what>
bool setNamed(HostOptions& o, const OptionSpec&, const std::string& value, std::string& error) {
    const auto* named = findNamed(table, value);
    if (named == nullptr) {
        error = "'" + value + "' names no " + what + " (" + nameList(table) + ")";
        return false;
    }
    o.*field = named->value;
    return true;
}
constexpr char kKeyerWord[] = "keyer", kSoundWord[] = "sound format", kLumaWord[] = "luma";
constexpr auto setKeyer = setNamed<&HostOptions::keyer, kKeyers, kKeyerWord>;
constexpr auto setAudio = setNamed<&HostOptions::audioFormat, kAudioFormats, kSoundWord>;
constexpr auto setLuma = setNamed<&HostOptions::luma, kLumas, kLumaWord>;

bool setPreset(HostOptions& o, const OptionSpec&, const std::string& value, std::string& error) {
    if (findNamed(kPresets, value) == nullptr) {
        error = "'" + value + "' names no preset (" + nameList(kPresets) + ")";
        return false;
    }
    o.preset = value;
    return true;
}

bool setCrf(HostOptions& o, const OptionSpec& spec, const std::string& value, std::string& error) {
    long long v = 0;
    if (!parseInt(value, spec.low, spec.high, v, error)) return false;
    o.crf = static_cast<int32_t>(v);
    return true;
}

template <bool HostOptions::*Flag>
bool setFlag(HostOptions& o, const OptionSpec&, const std::string&, std::string&) {
    o.*Flag = true;
    return true;
}

bool setSimple(HostOptions& o, const OptionSpec&, const std::string&, std::string&) {
    o.useSimpleKey = 1;
    return true;
}

template <std::string HostOptions::*Field>
bool setPath(HostOptions& o, const OptionSpec&, const std::string& value, std::string& error) {
    if (value.empty()) {
        error = "an empty file name";
        return false;
    }
    o.*Field = value;
    return true;
}

std::vector<std::string> rateChoices() {
    std::vector<std::string> names = namesOf(kRates);
    for (const std::string& d : namesOf(kDecimalRates)) names.push_back(d);
    return names;
}

using KS = KeySettings;
using HO = HostOptions;

// The one place where options, fields, meanings, units, ranges and defaults are written
// down. The key defaults were chosen on the bundled samples against their true
// composites (host/measureDefaults.sh): clear level 20 and spill 25 gave 39.8 dB (green)
// and 38.5 dB (blue) over the whole movies, against 39.4 and 38.0 dB with 25 and 50; the
// analysis interval (1, 10, 25) and the dark threshold (5 to 30) made no measurable
// difference there, so 10 keeps the analysis cheap and 15 keeps soft shadows. The ranges
// keep every value where the keyers' arithmetic means something (spill above 200 turns
// the strong suppression's weights negative).
const OptionSpec kOptions[] = {
    // Keyer choice and screen colour.
    {"--simple", 0, nullptr, "CompositeJob.useSimpleKey",
     "hard on/off key with crop margins instead of a soft keyer", "switch", kNoRange, kNoRangeHigh,
     nullptr, "off", setSimple, nullptr, false},
    {"--keyer", 0, "NAME", "VexaJobOptions.keyer",
     "the keyer: simple (as --simple), advanced, or cleanplate (the clean-plate matte keyer, which measures "
     "the screen by itself and reads none of the advanced key's own settings: key level, clear level, dark "
     "threshold, fine alpha)",
     "name", kNoRange, kNoRangeHigh, nullptr,
     "cleanplate; advanced where the key level, clear level, dark threshold or fine alpha is set away from "
     "its default; simple with --simple",
     setKeyer, choicesOf<kKeyers>, false},
    {"--blue", 0, nullptr, "KeySettings.blueScreen", "the screen is blue (without it: green)", "switch",
     kNoRange, kNoRangeHigh, nullptr, "off (green screen)", setKeySwitch<&KS::blueScreen>, nullptr, false},
    // Working size and rate.
    {"--size", 0, "WxH", "CompositeJob.panelWidth, panelHeight",
     "working and output frame size, or a name (hd720 = 1280x720, hd1080 = 1920x1080, 4k = 3840x2160, ...); "
     "0x0 = the foreground's own size (pixel aspect applied)",
     "pixels, width at least 8, height at least 2", 2, 16384, "0x0", nullptr, setSize, choicesOf<kSizes>,
     false},
    {"--fps", 0, "N/D", "CompositeJob.frameRateNum, frameRateDen",
     "output frame rate: a fraction, a whole number, a decimal (29.97 = 30000/1001, 23.976 = 24000/1001, "
     "59.94 = 60000/1001, others exact) or a name (ntsc, pal, film, ntsc-film)",
     "frames per second, 1/100 to 1000", 1, 1000000, nullptr,
     "the foreground's rate as getFirstFrame reports it", setFps, rateChoices, false},
    // Advanced keyer.
    {"--analysis-interval", 0, "N", "KeySettings.analysisInterval",
     "frames from one screen-colour measurement to the next (1 = every frame)", "frames", 1, 1000000, "10",
     nullptr, setKeyInt<&KS::analysisInterval>, nullptr, false},
    {"--key-level", 0, "N", "KeySettings.keyColorLevel",
     "level applied to the measured screen colour (100 = as measured)", "percent", 0, 400, "100", nullptr,
     setKeyInt<&KS::keyColorLevel>, nullptr, false},
    {"--clear-level", 0, "N", "KeySettings.screenClearLevel",
     "how readily pixels are taken for plain screen and made fully transparent", "level (0-255 scale)", 0,
     255, "20", nullptr, setKeyInt<&KS::screenClearLevel>, nullptr, false},
    {"--dark", 0, "N", "KeySettings.darkThreshold",
     "darkness threshold of the opacity rules: R+G+B below twice N counts as dark", "level (0-255 scale)", 0,
     255, "15", nullptr, setKeyInt<&KS::darkThreshold>, nullptr, false},
    {"--tolerance", 0, "N", "KeySettings.keyTolerance", "tolerance of the opacity search (100 = neutral)",
     "percent", 0, 400, "100", nullptr, setKeyInt<&KS::keyTolerance>, nullptr, false},
    {"--alpha-bias", 0, "N", "KeySettings.alphaBias", "shift of partial opacities (100 = neutral)", "percent",
     0, 200, "100", nullptr, setKeyInt<&KS::alphaBias>, nullptr, false},
    {"--spill", 0, "N", "KeySettings.spillLevel", "spill suppression level (0 = off)", "level", 0, 200, "25",
     nullptr, setKeyInt<&KS::spillLevel>, nullptr, false},
    {"--fg-brightness", 0, "N", "KeySettings.fgBrightness", "foreground brightness (100 = unchanged)",
     "percent", 0, 400, "100", nullptr, setKeyInt<&KS::fgBrightness>, nullptr, false},
    {"--fg-contrast", 0, "N", "KeySettings.fgContrast", "foreground contrast (100 = unchanged)", "percent", 0,
     400, "100", nullptr, setKeyInt<&KS::fgContrast>, nullptr, false},
    {"--fg-color", 0, "N", "KeySettings.fgColorShift", "foreground colour balance (100 = neutral)", "percent",
     0, 400, "100", nullptr, setKeyInt<&KS::fgColorShift>, nullptr, false},
    {"--bg-brightness", 0, "N", "KeySettings.bgBrightness", "background brightness (100 = unchanged)",
     "percent", 0, 400, "100", nullptr, setKeyInt<&KS::bgBrightness>, nullptr, false},
    {"--bg-contrast", 0, "N", "KeySettings.bgContrast", "background contrast (100 = unchanged)", "percent", 0,
     400, "100", nullptr, setKeyInt<&KS::bgContrast>, nullptr, false},
    {"--bg-color", 0, "N", "KeySettings.bgColorShift", "background colour balance (100 = neutral)", "percent",
     0, 400, "100", nullptr, setKeyInt<&KS::bgColorShift>, nullptr, false},
    {"--matte", 0, nullptr, "KeySettings.showMatte",
     "paint the diagnostic matte view instead of the composite", "switch", kNoRange,
     kNoRangeHigh, nullptr, "off", setKeySwitch<&KS::showMatte>, nullptr, false},
    {"--fine", 0, nullptr, "KeySettings.fineAlpha", "fine opacity search and fine smoothing (slower)",
     "switch", kNoRange, kNoRangeHigh, nullptr, "off", setKeySwitch<&KS::fineAlpha>, nullptr, false},
    {"--color-only", 0, nullptr, "KeySettings.colorOnly",
     "colour correction only, without the matte and spill steps", "switch", kNoRange, kNoRangeHigh, nullptr,
     "off", setKeySwitch<&KS::colorOnly>, nullptr, false},
    {"--crop", 0, "T,B,L,R", "KeySettings.cropTop, cropBottom, cropLeft, cropRight",
     "crop margins of the foreground, each a percent of half the frame's height or width (100 = half)",
     "percent", 0, 100, "0,0,0,0", nullptr, setCrop, nullptr, false},
    // Placement.
    {"--fg-scale", 0, "N", "KeySettings.fgScale",
     "foreground zoom: positive magnifies, negative shrinks, 0 fills the frame", "percent", -100, 1000, "0",
     nullptr, setKeyInt<&KS::fgScale>, nullptr, false},
    {"--fg-shift", 0, "X,Y", "KeySettings.fgShiftX, fgShiftY",
     "foreground shift: positive X moves right, positive Y moves up", "percent", -100, 100, "0,0", nullptr,
     setShift<&KS::fgShiftX, &KS::fgShiftY>, nullptr, false},
    {"--bg-scale", 0, "N", "KeySettings.bgScale", "background zoom, as --fg-scale", "percent", -100, 1000, "0",
     nullptr, setKeyInt<&KS::bgScale>, nullptr, false},
    {"--bg-shift", 0, "X,Y", "KeySettings.bgShiftX, bgShiftY", "background shift, as --fg-shift", "percent",
     -100, 100, "0,0", nullptr, setShift<&KS::bgShiftX, &KS::bgShiftY>, nullptr, false},
    // Encoder and sound.
    {"--crf", 0, "N", "VexaJobOptions.crf", "the encoder's constant rate factor: lower is better and larger",
     "quality step", 1, 51, nullptr, "the writer's normal quality", setCrf, nullptr, false},
    {"--preset", 0, "NAME", "VexaJobOptions.preset",
     "the encoder's speed preset (ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, "
     "veryslow, placebo)",
     "name", kNoRange, kNoRangeHigh, nullptr, "the writer's normal speed", setPreset, choicesOf<kPresets>,
     false},
    {"--audio", 0, "keep|pcm16", "VexaJobOptions.audioFormat",
     "the movie's sound: keep = PCM in the foreground's own sample type, pcm16 = 16-bit PCM every player "
     "plays",
     "name", kNoRange, kNoRangeHigh, "keep", nullptr, setAudio, choicesOf<kAudioFormats>, false},
    {"--luma", 0, "fitted|own", "VexaJobOptions.luma",
     "the movie's Y: fitted = to the 4:2:0 chroma players rebuild, which keeps colour edges closer to the "
     "composite; own = each pixel's own, as Trevallo writes it",
     "name", kNoRange, kNoRangeHigh, "fitted", nullptr, setLuma, choicesOf<kLumas>, false},
    // Preview and output.
    {"--panel-color", 0, "0xAARRGGBB", "CompositeJob.panelColor",
     "background colour of the preview panel (0xRRGGBB is taken as opaque)", "ARGB colour", kNoRange,
     kNoRangeHigh, "0xFF000000", nullptr, setPanelColor, nullptr, false},
    {"--preview", 0, nullptr, "CompositeJob.window",
     "show frames and progress in an X11 window (the frame's proportions in 960 x 540)", "switch", kNoRange,
     kNoRangeHigh, nullptr, "off", setFlag<&HO::preview>, nullptr, false},
    {"--first-frame", 0, "FILE.png", "getFirstFrame",
     "only write the foreground's first frame (fitted into --size) as a PNG and print its size and rate",
     "file", kNoRange, kNoRangeHigh, nullptr, "none", setPath<&HO::firstFramePng>, nullptr, true},
    {"--still", 0, "FILE.png", "vexaKeyPicture",
     "only composite the first frames with these settings and write the result as a PNG", "file", kNoRange,
     kNoRangeHigh, nullptr, "none", setPath<&HO::stillPng>, nullptr, true},
    {"--output", 'o', "FILE", "VexaJobOptions.outputPath",
     "where the finished movie goes (.mov or .qt); it appears there only when complete", "file", kNoRange,
     kNoRangeHigh, "composite.mov", nullptr, setPath<&HO::output>, nullptr, true},
    {"--overwrite", 'y', nullptr, "(host)", "replace an existing output file without asking", "switch",
     kNoRange, kNoRangeHigh, nullptr, "off: an existing output is kept and the program exits with 2",
     setFlag<&HO::overwrite>, nullptr, false},
    // Messages.
    {"--quiet", 'q', nullptr, "(host)", "no progress line and no warnings on standard error", "switch",
     kNoRange, kNoRangeHigh, nullptr, "off", setFlag<&HO::quiet>, nullptr, false},
    {"--verbose", 'v', nullptr, "CompositeJob.debugOn",
     "the library's log on standard error, beside the progress", "switch", kNoRange, kNoRangeHigh, nullptr,
     "off", setFlag<&HO::verbose>, nullptr, false},
    {"--debug", 0, nullptr, "CompositeJob.debugOn",
     "write the library's debug log; it is kept next to the output as NAME.debug.txt", "switch", kNoRange,
     kNoRangeHigh, nullptr, "off", setFlag<&HO::debug>, nullptr, false},
    {"--version", 0, nullptr, "vexaVersion",
     "print the program's, the library's, FFmpeg's and x264's versions and exit", "switch", kNoRange,
     kNoRangeHigh, nullptr, "off", setFlag<&HO::version>, nullptr, false},
    {"--help", 'h', nullptr, "(host)", "print this help and exit", "switch", kNoRange, kNoRangeHigh, nullptr,
     "off", setFlag<&HO::help>, nullptr, false},
    {"--man", 0, nullptr, "(host)", "print the manual page vexa-composite(1) in roff and exit", "switch",
     kNoRange, kNoRangeHigh, nullptr, "off", setFlag<&HO::manual>, nullptr, false},
    {"--bash-completion", 0, nullptr, "(host)", "print a bash completion script for these options and exit",
     "switch", kNoRange, kNoRangeHigh, nullptr, "off", setFlag<&HO::completion>, nullptr, false},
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

bool hasRange(const OptionSpec& o) { return o.low <= o.high; }

// "unit: percent; range: 0 to 200; default: 100", the bracket of --help and the manual.
std::string facts(const OptionSpec& o) {
    std::string text = std::string("unit: ") + o.unit;
    if (hasRange(o) && o.apply != setSize && o.apply != setFps) text += "; range: " + rangeText(o.low, o.high);
    text += "; default: ";
    text += o.defaultValue != nullptr ? o.defaultValue : o.defaultNote;
    return text;
}

// "-o, --output FILE"; pad: four spaces stand for a missing short name (the help's column).
std::string names(const OptionSpec& o, bool pad) {
    std::string text = o.shortName != 0 ? std::string("-") + o.shortName + ", " : std::string(pad ? "    " : "");
    text += o.longName;
    if (o.valueName != nullptr) text += std::string(" ") + o.valueName;
    return text;
}

// Splits "-o" values from "-o-"-like words: "-y" is a short switch, "-" an input name.
bool isOptionWord(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-'; }

}  // namespace

bool parseCommandLine(int argc, char** argv, HostOptions& options, std::string& error) {
    options = HostOptions{};
    for (const OptionSpec& o : kOptions) {
        if (o.defaultValue == nullptr) continue;
        std::string ignored;
        o.apply(options, o, o.defaultValue, ignored);
    }

    const KeySettings defaults = options.settings;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || !isOptionWord(arg)) {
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
        if (!spec->apply(options, *spec, value, why)) {
            error = "option '" + std::string(spec->longName) + "': " + why;
            return false;
        }
    }
    if (options.informationOnly()) return true;

    if (options.useSimpleKey != 0 && options.keyer != VEXA_KEYER_AS_JOB && options.keyer != VEXA_KEYER_SIMPLE) {
        error = "'--simple' and '--keyer " + std::string(options.keyer == VEXA_KEYER_ADVANCED ? "advanced" : "cleanplate") +
                "' ask for two keyers; give one";
        return false;
    }
    // The default keyer is the clean-plate keyer, but the advanced key where a setting
    // that only the advanced key reads is set away from its default: a command line made
    // for the advanced key keys as it did.
    if (options.keyer == VEXA_KEYER_AS_JOB && options.useSimpleKey == 0) {
        const KeySettings& k = options.settings;
        const bool advancedOnly = k.keyColorLevel != defaults.keyColorLevel ||
                                  k.screenClearLevel != defaults.screenClearLevel ||
                                  k.darkThreshold != defaults.darkThreshold || k.fineAlpha != defaults.fineAlpha;
        options.keyer = advancedOnly ? VEXA_KEYER_ADVANCED : VEXA_KEYER_CLEAN_PLATE;
    }
    if (options.quiet && options.verbose) {
        error = "'--quiet' and '--verbose' contradict each other; give one";
        return false;
    }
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

namespace {

const char kSynopsis[] =
    "vexa-composite [options] FOREGROUND BACKGROUND [OVERLAY]\n"
    "vexa-composite --first-frame FILE.png [options] FOREGROUND\n"
    "vexa-composite --still FILE.png [options] FOREGROUND BACKGROUND [OVERLAY]\n";

// Paragraphs shared by --help and the manual page: a title, then the text.
struct Paragraph {
    const char* title;
    const char* text;
};
const Paragraph kNotes[] = {
    {"OUTPUT",
     "The movie is written under a temporary name beside the output and takes the output's name only when it "
     "is complete, so a failed or killed job never leaves a half movie there. An existing output is kept "
     "unless -y (--overwrite) is given; the output must be a regular file or a new name ending in .mov or "
     ".qt, and never one of the inputs. The inputs must be regular files."},
    {"PROGRESS",
     "While the job runs, standard error shows the frames done of the total, the percentage, the frames per "
     "second and the time left: redrawn in place on a terminal, a plain line every few seconds otherwise. "
     "Standard output carries only the closing summary."},
    {"SIGNALS",
     "Ctrl-C (SIGINT) or SIGTERM stops the job after the current frame (it sets KeySettings.cancel); the "
     "movie written so far is completed and kept, and the program exits with 130. A job stopped before its "
     "first frame leaves an existing output untouched. A second signal removes the unfinished movie and ends "
     "the program at once."},
    {"EXIT STATUS",
     "0 done; 1 the job failed (the message says why); 2 bad arguments, unreadable inputs or an output that "
     "may not be written; 130 cancelled."},
};

// Wraps text into lines of at most width characters after indent spaces.
void printWrapped(std::FILE* out, const std::string& text, size_t indent, size_t width) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = at + (width - indent);
        if (end >= text.size()) {
            end = text.size();
        } else {
            const size_t space = text.rfind(' ', end);
            end = space != std::string::npos && space > at ? space : end;
        }
        std::fprintf(out, "%*s%s\n", static_cast<int>(indent), "", text.substr(at, end - at).c_str());
        at = end;
        while (at < text.size() && text[at] == ' ') ++at;
    }
}

// Roff text: a leading dot or quote would start a request, a backslash an escape, and a
// hyphen must be \- to stay a hyphen-minus.
std::string roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

}  // namespace

void printHelp(std::FILE* out) {
    const std::string synopsis = kSynopsis;
    for (size_t at = 0; at < synopsis.size();) {
        const size_t end = synopsis.find('\n', at);
        std::fprintf(out, "%s%s\n", at == 0 ? "Usage: " : "       ", synopsis.substr(at, end - at).c_str());
        at = end + 1;
    }
    std::fprintf(out,
                 "\n"
                 "Keys FOREGROUND, a movie shot in front of a green or blue screen, over BACKGROUND,\n"
                 "a movie or still image, lays OVERLAY (a movie with alpha) on top, and writes the\n"
                 "composite with the foreground's sound as a QuickTime movie (H.264).\n"
                 "A background or overlay shorter than the foreground loops.\n"
                 "\n"
                 "Options (each with the field it fills, its unit, range and default):\n");
    for (const OptionSpec& o : kOptions) {
        std::fprintf(out, "  %s\n        %s.\n        [%s; %s]\n", names(o, true).c_str(), o.meaning, o.field,
                     facts(o).c_str());
    }
    for (const Paragraph& p : kNotes) {
        std::fprintf(out, "\n%s\n", p.title);
        printWrapped(out, p.text, 2, 88);
    }
}

void printManual(std::FILE* out, const char* version) {
    std::fprintf(out,
                 ".TH VEXA\\-COMPOSITE 1 \"\" \"vexa\\-composite %s\" \"User Commands\"\n"
                 ".SH NAME\n"
                 "vexa\\-composite \\- key a green\\- or blue\\-screen movie over a background and write a "
                 "QuickTime movie\n"
                 ".SH SYNOPSIS\n"
                 ".nf\n",
                 roff(version).c_str());
    std::string synopsis = kSynopsis;
    for (size_t at = 0; at < synopsis.size();) {
        const size_t end = synopsis.find('\n', at);
        std::fprintf(out, ".B %s\n", roff(synopsis.substr(at, end - at)).c_str());
        at = end + 1;
    }
    std::fprintf(out,
                 ".fi\n"
                 ".SH DESCRIPTION\n"
                 "%s\n"
                 ".PP\n"
                 "%s\n"
                 ".SH OPTIONS\n",
                 roff("Keys FOREGROUND, a movie shot in front of a green or blue screen, over BACKGROUND, a "
                      "movie or still image, lays OVERLAY (a movie with alpha) on top, and writes the "
                      "composite with the foreground's sound as a QuickTime movie (H.264). A background or "
                      "overlay shorter than the foreground loops.")
                     .c_str(),
                 roff("--first-frame writes only the foreground's first frame as a PNG; --still writes only "
                      "the first composite frame, to tune the settings before the whole job.")
                     .c_str());
    for (const OptionSpec& o : kOptions) {
        std::fprintf(out, ".TP\n.B %s\n%s.\n.br\n[%s; %s]\n", roff(names(o, false)).c_str(), roff(o.meaning).c_str(),
                     roff(o.field).c_str(), roff(facts(o)).c_str());
    }
    for (const Paragraph& p : kNotes) std::fprintf(out, ".SH %s\n%s\n", p.title, roff(p.text).c_str());
    std::fprintf(out, ".SH SEE ALSO\n.BR ffmpeg (1),\n.BR ffprobe (1)\n");
}

void printBashCompletion(std::FILE* out) {
    std::string all, files, withValue;
    std::string cases;
    for (const OptionSpec& o : kOptions) {
        std::string words = o.longName;
        if (o.shortName != 0) words = std::string("-") + o.shortName + "|" + words;
        all += std::string(all.empty() ? "" : " ") + o.longName;
        if (o.valueName == nullptr) continue;
        if (o.takesFile) {
            files += (files.empty() ? "" : "|") + words;
        } else if (o.choices != nullptr) {
            std::string list;
            for (const std::string& n : o.choices()) list += (list.empty() ? "" : " ") + n;
            cases += "        " + words + ") COMPREPLY=($(compgen -W \"" + list + "\" -- \"$cur\")); return ;;\n";
        } else {
            withValue += (withValue.empty() ? "" : "|") + words;
        }
    }
    std::fprintf(out,
                 "# bash completion for vexa-composite (made by vexa-composite --bash-completion)\n"
                 "_vexa_composite() {\n"
                 "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                 "    case \"$prev\" in\n"
                 "%s"
                 "        %s) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
                 "        %s) return ;;\n"
                 "    esac\n"
                 "    if [[ \"$cur\" == -* ]]; then\n"
                 "        COMPREPLY=($(compgen -W \"%s\" -- \"$cur\"))\n"
                 "        return\n"
                 "    fi\n"
                 "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                 "}\n"
                 "complete -o filenames -F _vexa_composite vexa-composite\n",
                 cases.c_str(), files.c_str(), withValue.c_str(), all.c_str());
}

std::vector<OptionFacts> optionTable() {
    std::vector<OptionFacts> rows;
    for (const OptionSpec& o : kOptions)
        rows.push_back({o.longName, o.valueName, o.field, o.meaning, o.unit, o.low, o.high,
                        o.defaultValue != nullptr ? o.defaultValue : o.defaultNote});
    return rows;
}
