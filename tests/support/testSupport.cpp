/*
 * Moves the whole process into a throwaway directory, runs shell commands there and reads their
 * files and output back for checking. The current directory is the shared state: relative names,
 * the debug log's included, resolve inside it only while a ScopedWorkDir lives. The readers give
 * empty results for a file that cannot be opened, so a missing log looks like one without lines.
 */
#include "tests/support/testSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vexatest {

ScopedWorkDir::ScopedWorkDir() {
    previous_ = std::filesystem::current_path().string();
    std::string pattern = (std::filesystem::temp_directory_path() / "vexa_test_XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real directory name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

ScopedWorkDir::~ScopedWorkDir() {
    std::error_code ec;
    // Leaves the directory before removing it; the error_code overloads keep filesystem errors
    // from throwing out of the destructor.
    std::filesystem::current_path(previous_, ec);
    if (std::getenv("VEXA_KEEP_TEST_DIRS") == nullptr) std::filesystem::remove_all(path_, ec);
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1) return -1;
    // A shell ended by signal 9 gives 128 + 9 = 137, apart from -1 for a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

void ffmpeg(const std::string& args) {
    const std::string command = "ffmpeg -nostdin -y -loglevel error " + args;
    // A fatal assertion returns from this helper only; the calling test runs on.
    ASSERT_EQ(run(command), 0) << command;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> debugLines() { return readLines("debug_KPF_2.txt"); }

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return countLines(lines, line) > 0;
}

int countLines(const std::vector<std::string>& lines, const std::string& line) {
    int n = 0;
    for (const auto& l : lines) n += (l == line);
    return n;
}

bool hasLineContaining(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace vexatest
