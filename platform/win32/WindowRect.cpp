// GetWindowRect over Xlib, on a connection of its own.
#include "platform/win32/WindowRect.h"

#include <cerrno>

#include "platform/win32/LastError.h"
#include "platform/win32/XConnection.h"

int GetWindowRect(HWND hWnd, RECT* rect) {
    if (hWnd == 0 || rect == nullptr) {
        SetLastError(EINVAL);
        return 0;
    }
    auto connection = x11::XConnection::open();
    if (!connection) {
        SetLastError(ENODEV);
        return 0;
    }
    Display* display = connection->display();
    XWindowAttributes attributes{};
    int x = 0;
    int y = 0;
    bool found = false;
    {
        x11::XErrorTrap trap(*connection);
        Window child = 0;
        found = XGetWindowAttributes(display, hWnd, &attributes) != 0 &&
                XTranslateCoordinates(display, hWnd, attributes.root, 0, 0, &x, &y, &child) != 0;
        if (trap.sync() != 0) found = false;
    }
    if (!found) {
        SetLastError(ENOENT);
        return 0;
    }
    // (x, y) is the inside corner; the rectangle takes in the border on every side.
    const int border = attributes.border_width;
    rect->left = x - border;
    rect->top = y - border;
    rect->right = x + attributes.width + border;
    rect->bottom = y + attributes.height + border;
    return 1;
}
