// Helpers shared by the tests: a temporary working directory, test media made with the
// ffmpeg command, reading files and the debug log back.
#pragma once

#include <string>
#include <vector>

namespace vexatest {

// Makes a fresh directory and makes it the current one for the test's lifetime; the
// old directory is restored and the new one removed afterwards.
class ScopedWorkDir {
public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::string previous_;
};

// Runs a shell command; returns its exit status. Output goes to the test's log.
int run(const std::string& command);
// Runs a command and returns what it printed on standard output.
std::string capture(const std::string& command);

// Runs "ffmpeg -y -loglevel error <args>" and fails the test when it fails.
void ffmpeg(const std::string& args);

std::string readFile(const std::string& path);
std::vector<std::string> readLines(const std::string& path);
bool fileExists(const std::string& path);

// The lines of "debug_KPF_2.txt" in the current directory.
std::vector<std::string> debugLines();
// True when some line of lines equals line exactly.
bool hasLine(const std::vector<std::string>& lines, const std::string& line);
// Number of lines equal to line.
int countLines(const std::vector<std::string>& lines, const std::string& line);
// True when some line contains text.
bool hasLineContaining(const std::vector<std::string>& lines, const std::string& text);

}  // namespace vexatest
