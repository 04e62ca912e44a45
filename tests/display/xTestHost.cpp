// A private X server and plain Xlib windows for the preview tests.
#include "tests/display/xTestHost.h"

#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/testSupport.h"

namespace vexatest {

// Gives a test its own X server: the constructor starts Xvfb, learns the display number through a
// pipe and connects, and the window and pixel methods work over that connection. DISPLAY must be
// set beforehand, but only as a sign that X tests can run; the private server's name then replaces
// it. A failure leaves display_ null and a reason in why_, so ready() has to be checked before any
// window call.
std::string noDisplayReason() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) return "DISPLAY is not set: no X display to test the preview on";
    return "";
}

XTestHost::XTestHost() {
    why_ = noDisplayReason();
    if (!why_.empty()) return;
    int fds[2];
    if (pipe(fds) != 0) {
        why_ = "pipe failed";
        return;
    }
    server_ = fork();
    if (server_ == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        // Reached only if Xvfb could not be started. _exit keeps the forked child from running the
        // test process's exit handlers.
        _exit(127);
    }
    // With the parent's copy closed, a server that dies early ends the read at once instead of
    // after the timeout.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Waits up to ten seconds for each byte and skips the loop if fork failed. Either way an empty
    // number means no server.
    while (server_ > 0 && poll(&p, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        why_ = "the test's own Xvfb did not start";
        return;
    }
    name_ = ":" + number;
    setenv("DISPLAY", name_.c_str(), 1);
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) why_ = "cannot open the test's own display " + name_;
}

XTestHost::~XTestHost() { killServer(); }

void XTestHost::killServer() {
    // Our own connection goes first: Xlib would end the process when it finds the server gone.
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
    // Makes a second call harmless, as when the destructor follows a test's own killServer.
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
    server_ = -1;
}

Window XTestHost::makeWindow(int width, int height, uint32_t background, int x, int y, int border) {
    const int screen = DefaultScreen(display_);
    Window window = XCreateSimpleWindow(display_, RootWindow(display_, screen), x, y, width, height, border,
                                        0x000000, background);
    XSelectInput(display_, window, StructureNotifyMask | ExposureMask);
    XMapWindow(display_, window);
    XEvent event;
    // Anything drawn before the first Expose could be lost, so the window is returned only after
    // it.
    do XWindowEvent(display_, window, StructureNotifyMask | ExposureMask, &event);
    while (event.type != Expose);
    XSync(display_, False);
    return window;
}

void XTestHost::destroyWindow(Window window) {
    XDestroyWindow(display_, window);
    XSync(display_, False);
}

std::vector<uint32_t> XTestHost::grab(Window window, int width, int height) {
    std::vector<uint32_t> pixels;
    XImage* image = XGetImage(display_, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    pixels.reserve(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

uint32_t XTestHost::pixel(Window window, int x, int y) {
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    // Lies outside the 24-bit range, so it never equals a real pixel.
    if (image == nullptr) return 0xFFFFFFFF;
    const uint32_t value = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return value;
}

bool XTestHost::screenshot(Window window, const std::string& pngPath) {
    const std::string command = "xwd -silent -display " + name_ + " -id " + std::to_string(window) +
                                " | convert xwd:- png:'" + pngPath + "'";
    return run(command) == 0;
}

}  // namespace vexatest
