// The directory the library's debug log is written in. The library writes its log as
// "debug_KPF_2.txt" into the current directory, so for a job with its log switched on
// the program works in a fresh directory beside its output, keeps the log from there
// under the name the user sees (NAME.debug.txt) and removes the directory at the end,
// also from a signal handler.
#pragma once

#include <string>

class LogDir {
public:
    LogDir() = default;
    ~LogDir();  // finishes, as finish() does, and goes back to the previous directory
    LogDir(const LogDir&) = delete;
    LogDir& operator=(const LogDir&) = delete;

    // Makes the directory beside besideFile and enters it; false with a reason.
    bool create(const std::string& besideFile, std::string& error);
    // At the end the log is renamed to path (without: it is removed with the directory).
    void keepAs(const std::string& path);
    // Keeps or removes the log and removes the directory; false (with a reason) when a log
    // to be kept was not written or cannot be renamed.
    bool finish(std::string& error);

    // What finish() does, with async-signal-safe calls only, for a handler that ends the
    // program at once.
    static void finishFromSignal();
};
