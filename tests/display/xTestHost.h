// A test host for the preview tests: an X server of the test's own (so that windows of
// tests running side by side never cover each other), plain Xlib windows on it, and
// reading their pixels back.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vexatest {

class XTestHost {
public:
    // Starts the server and points DISPLAY at it. Skip the test when !ready().
    XTestHost();
    ~XTestHost();
    XTestHost(const XTestHost&) = delete;
    XTestHost& operator=(const XTestHost&) = delete;

    bool ready() const { return display_ != nullptr; }
    const std::string& whyNotReady() const { return why_; }
    Display* display() const { return display_; }
    const std::string& displayName() const { return name_; }

    // A mapped top-level window with the given inside size, border and background
    // (0xRRGGBB), ready to be drawn into when this returns.
    Window makeWindow(int width, int height, uint32_t background = 0xFF00FF, int x = 10, int y = 10,
                      int border = 0);
    void destroyWindow(Window window);

    // Pixels as 0xRRGGBB, rows top to bottom.
    std::vector<uint32_t> grab(Window window, int width, int height);
    uint32_t pixel(Window window, int x, int y);

    // xwd + convert; true when the PNG was written.
    bool screenshot(Window window, const std::string& pngPath);

    // Ends the server now, as a display that goes away does.
    void killServer();

private:
    pid_t server_ = -1;
    Display* display_ = nullptr;
    std::string name_;
    std::string why_;
};

// The reason to skip X tests, or "" when DISPLAY names a display to test on.
std::string noDisplayReason();

}  // namespace vexatest
