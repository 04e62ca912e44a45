// The command line of vexa-composite: every option with its field, meaning, unit and
// default in one table, from which both the parser and --help are made.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Vexa_Toolbox.h"

struct HostOptions {
    KeySettings settings{};
    int32_t useSimpleKey = 0;
    int32_t panelWidth = 0;  // 0 x 0: the foreground's own size
    int32_t panelHeight = 0;
    int32_t frameRateNum = 0;  // 0: the foreground's rate as getFirstFrame reports it
    int32_t frameRateDen = 0;
    uint32_t panelColor = 0;
    bool debug = false;
    bool preview = false;
    bool help = false;
    std::string output;
    std::string firstFramePng;
    std::string stillPng;
    std::vector<std::string> inputs;  // foreground, background, optional overlay

    bool fpsGiven() const { return frameRateNum != 0; }
    bool previewOnly() const { return !firstFramePng.empty() || !stillPng.empty(); }
};

// Fills options from argv (defaults first, from the table). Returns false with a
// one-line reason for a bad command line.
bool parseCommandLine(int argc, char** argv, HostOptions& options, std::string& error);

void printHelp(std::FILE* out);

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
