// What --version prints: the program's, the library's, FFmpeg's and x264's versions.
#pragma once

#include <cstdio>

void printVersions(std::FILE* out);
