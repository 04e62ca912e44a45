// The layer's own X display connection and its error trap.
#include "platform/win32/XConnection.h"

namespace x11 {
namespace {
// The innermost active trap. Not per thread: Xlib's handlers are process-wide, and an
// error that another thread of the host meets on its own connection while a trap is
// active must still find the host's handler through the chain. Traps themselves are
// made only on the one thread that calls into the library.
XErrorTrap* g_innermostTrap = nullptr;
}  // namespace

std::unique_ptr<XConnection> XConnection::open() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    return std::unique_ptr<XConnection>(new XConnection(display));
}

XConnection::XConnection(Display* display) : display_(display) {
    // Without this, a lost connection makes Xlib call exit() after the IO error handler.
    XSetIOErrorExitHandler(display_, &XConnection::onConnectionLost, this);
}

XConnection::~XConnection() {
    // Closing flushes and may meet the very errors the trap exists for.
    XErrorTrap trap(*this);
    XCloseDisplay(display_);
}

void XConnection::onConnectionLost(Display*, void* self) { static_cast<XConnection*>(self)->broken_ = true; }

XErrorTrap::XErrorTrap(XConnection& connection) : connection_(connection), outer_(g_innermostTrap) {
    g_innermostTrap = this;
    previousHandler_ = XSetErrorHandler(&XErrorTrap::onError);
    previousIOHandler_ = XSetIOErrorHandler(&XErrorTrap::onIOError);
}

XErrorTrap::~XErrorTrap() {
    XSetErrorHandler(previousHandler_);
    XSetIOErrorHandler(previousIOHandler_);
    g_innermostTrap = outer_;
}

int XErrorTrap::sync() {
    if (!connection_.broken()) XSync(connection_.display(), False);
    return firstError();
}

int XErrorTrap::firstError() const { return connection_.broken() ? kConnectionLost : firstError_; }

int XErrorTrap::onError(Display* display, XErrorEvent* event) {
    for (XErrorTrap* trap = g_innermostTrap; trap != nullptr; trap = trap->outer_) {
        if (trap->connection_.display() == display) {
            if (trap->firstError_ == 0) trap->firstError_ = event->error_code;
            return 0;
        }
    }
    // Someone else's connection: theirs to handle.
    XErrorTrap* outermost = g_innermostTrap;
    while (outermost != nullptr && outermost->outer_ != nullptr) outermost = outermost->outer_;
    if (outermost != nullptr && outermost->previousHandler_ != nullptr)
        return outermost->previousHandler_(display, event);
    return 0;
}

int XErrorTrap::onIOError(Display* display) {
    for (XErrorTrap* trap = g_innermostTrap; trap != nullptr; trap = trap->outer_)
        if (trap->connection_.display() == display) return 0;  // the exit handler marks it broken
    XErrorTrap* outermost = g_innermostTrap;
    while (outermost != nullptr && outermost->outer_ != nullptr) outermost = outermost->outer_;
    if (outermost != nullptr && outermost->previousIOHandler_ != nullptr)
        return outermost->previousIOHandler_(display);
    return 0;
}

bool isMissingDrawable(int errorCode) {
    return errorCode == BadWindow || errorCode == BadDrawable || errorCode == XErrorTrap::kConnectionLost;
}

}  // namespace x11
