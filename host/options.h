// The command line of vexa-composite: every option with its field, meaning, unit, range
// and default in one table, from which the parser, --help, the manual page and the bash
// completion are made.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Vexa_Toolbox.h"

struct HostOptions {
    KeySettings settings{};
    int32_t useSimpleKey = 0;
    int32_t keyer = VEXA_KEYER_AS_JOB;
    int32_t panelWidth = 0;  // 0 x 0: the foreground's own size
    int32_t panelHeight = 0;
    int32_t frameRateNum = 0;  // 0: the foreground's rate as getFirstFrame reports it
    int32_t frameRateDen = 0;
    uint32_t panelColor = 0;
    int32_t crf = 0;  // 0: the writer's normal quality
    std::string preset;
    int32_t audioFormat = VEXA_AUDIO_AS_SOURCE;
    int32_t luma = VEXA_LUMA_FITTED;
    bool debug = false;
    bool preview = false;
    bool overwrite = false;
    bool quiet = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
    bool manual = false;
    bool completion = false;
    std::string output;
    std::string firstFramePng;
    std::string stillPng;
    std::vector<std::string> inputs;  // foreground, background, optional overlay

    bool fpsGiven() const { return frameRateNum != 0; }
    bool previewOnly() const { return !firstFramePng.empty() || !stillPng.empty(); }
    // An option that prints something about the program and exits without a job.
    bool informationOnly() const { return help || version || manual || completion; }
    // The library's log is switched on for the debug file or for standard error.
    bool libraryLog() const { return debug || verbose; }
};

// Fills options from argv (defaults first, from the table). Returns false with a
// one-line reason for a bad command line.
bool parseCommandLine(int argc, char** argv, HostOptions& options, std::string& error);

void printHelp(std::FILE* out);
// The manual page vexa-composite(1) in roff, made from the same table.
void printManual(std::FILE* out, const char* version);
// A bash completion script for the options and their named values.
void printBashCompletion(std::FILE* out);

// One row of the option table, as another host of the same settings reads it (vexa-studio
// makes its labelled controls from these rows, so that its texts are --help's).
struct OptionFacts {
    const char* longName;   // "--key-level"
    const char* valueName;  // "N"; nullptr for a switch
    const char* field;      // "KeySettings.keyColorLevel"; several fields: "KeySettings.cropTop, cropBottom, ..."
    const char* meaning;
    const char* unit;
    long long low, high;      // the range of each number in the value; low > high: none stated
    const char* defaultText;  // the default as --help states it
};

// Every row of the table, in --help's order.
std::vector<OptionFacts> optionTable();
