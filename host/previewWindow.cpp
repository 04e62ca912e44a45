// A plain, fixed-size X11 window for the library to paint the job's frames into.
#include "previewWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdio>

namespace {

// A protocol error on the preview (say, the window was destroyed from outside) must not
// end the job; it is reported and ignored.
int reportXError(Display* display, XErrorEvent* event) {
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "vexa-composite: X error on the preview window: %s\n", text);
    return 0;
}

}  // namespace

void previewWindowSize(int frameW, int frameH, int& width, int& height) {
    constexpr int kBoxW = 960, kBoxH = 540;
    if (frameW <= 0 || frameH <= 0) {
        frameW = kBoxW;
        frameH = kBoxH;
    }
    if (static_cast<long long>(frameW) * kBoxH >= static_cast<long long>(frameH) * kBoxW) {
        width = kBoxW;
        height = static_cast<int>(static_cast<long long>(kBoxW) * frameH / frameW);
    } else {
        height = kBoxH;
        width = static_cast<int>(static_cast<long long>(kBoxH) * frameW / frameH);
    }
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    width += 2;
    height += 2;
}

PreviewWindow::~PreviewWindow() {
    if (display_ == nullptr) return;
    if (window_ != 0) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

bool PreviewWindow::open(int width, int height, const std::string& title, std::string& error) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        error = "no X display";
        return false;
    }
    XSetErrorHandler(reportXError);
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, width, height, 0,
                                  BlackPixel(display_, screen), BlackPixel(display_, screen));
    XStoreName(display_, window_, title.c_str());
    XSizeHints* hints = XAllocSizeHints();
    if (hints != nullptr) {
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = width;
        hints->min_height = hints->max_height = height;
        XSetWMNormalHints(display_, window_, hints);
        XFree(hints);
    }
    // With WM_DELETE_WINDOW a close button only sends a message that nobody reads, instead
    // of the window manager killing the connection (and with it the job).
    Atom deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display_, window_, &deleteWindow, 1);
    XSelectInput(display_, window_, StructureNotifyMask);
    XMapWindow(display_, window_);
    XFlush(display_);

    // Wait (briefly) until the window is on screen, so that the first painting is seen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MapNotify) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}
