// Running vexa-composite as a user would, and reading what it wrote.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hosttest {

struct HostRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the program with args (shell words) in the current directory. Without display,
// DISPLAY is removed from its environment so that nothing can open a window.
HostRun runHost(const std::string& args, bool display = false);

// Starts the program in the background with TMPDIR set; its output goes to out.txt and
// err.txt. Without display, DISPLAY is removed from its environment.
pid_t startHost(const std::vector<std::string>& args, const std::string& tmpDir, bool display = false);
// Waits for a started program; its exit status (128 + signal when killed).
int waitHost(pid_t pid);

// True when the library runs a whole job (a tiny one on generated media); tests of the
// job paths skip otherwise.
bool libraryComposites();

// A green-screen plate: screen colour 0x30b040 with an orange-red box in the middle
// quarter, frames at 25 fps, optionally with a sine tone.
void makePlate(const std::string& name, int width, int height, int frames,
               const std::string& screen = "0x30b040", bool sound = false);
// A solid colour movie or, with frames 1 and a .png name, a still.
void makeSolid(const std::string& name, int width, int height, int frames, const std::string& colour);

// An overlay movie with alpha: transparent, with a band of (240, 240, 240) at 60 %
// opacity over rows 80 ... 99.
void makeOverlay(const std::string& name, int width, int height, int frames);

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes per pixel
    const uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};
// Decodes frame index (0 = first) of a movie or a PNG to RGB24 with the ffmpeg command.
Picture decodeFrame(const std::string& path, int index = 0);

// ffprobe's answer for one field of the first video stream ("nb_read_frames", "width", ...).
std::string probeVideo(const std::string& path, const std::string& field);

// Mean absolute difference of two pictures of the same size over all bytes.
double meanAbsDiff(const Picture& a, const Picture& b);

}  // namespace hosttest
