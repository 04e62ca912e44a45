// The X display check, apart from Qt's headers (Xlib's macros clash with them).
#include "displayCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>

bool xDisplayReachable(std::string& why) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') {
        why = "no X display: DISPLAY is not set (start it in an X session, or under xvfb-run)";
        return false;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        why = std::string("cannot open the X display '") + name + "'";
        return false;
    }
    XCloseDisplay(display);
    return true;
}
