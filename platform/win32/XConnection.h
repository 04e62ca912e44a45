// A display connection of this layer's own, and a trap that turns the X protocol errors
// of our requests into results, so that a stale window id or a display that went away
// never ends the host process.
#pragma once

#include <X11/Xlib.h>

#include <memory>

namespace x11 {

class XConnection {
public:
    // The display that DISPLAY names; null when none can be opened.
    static std::unique_ptr<XConnection> open();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* display() const { return display_; }
    // True once the connection to the server is lost; no request is sent after that.
    bool broken() const { return broken_; }

private:
    explicit XConnection(Display* display);
    static void onConnectionLost(Display*, void* self);

    Display* display_ = nullptr;
    bool broken_ = false;
};

// For its lifetime, X errors on the connection are recorded instead of reaching the
// process-wide handlers (which by default end the process). Errors on other
// connections go on to the handler that was installed before. Must not outlive the
// calling thread's use of the connection; traps nest.
class XErrorTrap {
public:
    explicit XErrorTrap(XConnection& connection);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits until the server has handled every request so far; returns the first X error
    // code seen by this trap, kConnectionLost when the connection is gone, else 0.
    int sync();
    int firstError() const;

    static constexpr int kConnectionLost = -1;

private:
    static int onError(Display* display, XErrorEvent* event);
    static int onIOError(Display* display);

    XConnection& connection_;
    int firstError_ = 0;
    XErrorTrap* outer_ = nullptr;
    int (*previousHandler_)(Display*, XErrorEvent*) = nullptr;
    int (*previousIOHandler_)(Display*) = nullptr;
};

// True for the errors that mean the drawable is gone for good.
bool isMissingDrawable(int errorCode);

}  // namespace x11
