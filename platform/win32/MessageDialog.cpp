// The modal X11 dialog behind MessageBoxW: a small top-level window titled with the
// caption, the text line by line, one OK button; drawn with Cairo, waiting on its own
// display connection.
#include "platform/win32/MessageDialog.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/win32/XConnection.h"

namespace win32 {
namespace {
constexpr int kMargin = 20;
constexpr double kFontSize = 14.0;
constexpr int kMinWidth = 260;

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

struct Layout {
    int width = kMinWidth;
    int height = 0;
    double lineHeight = 0;
    double ascent = 0;
    int buttonX = 0;
    int buttonY = 0;
};

void selectDialogFont(cairo_t* cr) {
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize);
}

Layout layoutDialog(const std::vector<std::string>& lines) {
    // Measuring needs no window: a tiny image surface serves.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    selectDialogFont(cr);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    Layout layout;
    for (const auto& line : lines) {
        cairo_text_extents_t te;
        cairo_text_extents(cr, line.c_str(), &te);
        layout.width = std::max(layout.width, static_cast<int>(std::ceil(te.x_advance)) + 2 * kMargin);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    layout.width = std::min(layout.width, 1200);
    layout.lineHeight = fe.height;
    layout.ascent = fe.ascent;
    const int textHeight = static_cast<int>(std::ceil(fe.height * static_cast<double>(lines.size())));
    layout.height = kMargin + textHeight + kMargin + kDialogButtonHeight + kDialogButtonBottomMargin;
    layout.buttonX = (layout.width - kDialogButtonWidth) / 2;
    layout.buttonY = layout.height - kDialogButtonBottomMargin - kDialogButtonHeight;
    return layout;
}

void drawDialog(cairo_t* cr, const Layout& layout, const std::vector<std::string>& lines, bool pressed) {
    cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
    cairo_paint(cr);
    selectDialogFont(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        cairo_move_to(cr, kMargin, kMargin + layout.ascent + layout.lineHeight * static_cast<double>(i));
        cairo_show_text(cr, lines[i].c_str());
    }
    cairo_rectangle(cr, layout.buttonX + 0.5, layout.buttonY + 0.5, kDialogButtonWidth - 1,
                    kDialogButtonHeight - 1);
    if (pressed)
        cairo_set_source_rgb(cr, 0.78, 0.78, 0.78);
    else
        cairo_set_source_rgb(cr, 0.99, 0.99, 0.99);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_text_extents_t te;
    cairo_text_extents(cr, "OK", &te);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, layout.buttonX + (kDialogButtonWidth - te.x_advance) / 2,
                  layout.buttonY + (kDialogButtonHeight + te.height) / 2);
    cairo_show_text(cr, "OK");
    cairo_surface_flush(cairo_get_target(cr));
}

bool insideButton(const Layout& layout, int x, int y) {
    return x >= layout.buttonX && x < layout.buttonX + kDialogButtonWidth && y >= layout.buttonY &&
           y < layout.buttonY + kDialogButtonHeight;
}

void setUtf8Property(Display* display, Window window, const char* name, const std::string& value) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, XInternAtom(display, name, False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
}

void describeToWindowManager(Display* display, Window window, const Layout& layout,
                             const std::string& caption) {
    XTextProperty title{};
    char* titleText = const_cast<char*>(caption.c_str());
    if (Xutf8TextListToTextProperty(display, &titleText, 1, XUTF8StringStyle, &title) >= Success) {
        XSetWMName(display, window, &title);
        XFree(title.value);
    }
    setUtf8Property(display, window, "_NET_WM_NAME", caption);
    XSizeHints* hints = XAllocSizeHints();
    if (hints != nullptr) {
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = layout.width;
        hints->min_height = hints->max_height = layout.height;
        XSetWMNormalHints(display, window, hints);
        XFree(hints);
    }
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(display, window, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialog), 1);
}

// The dialog's window and its drawing surface, released in the right order.
struct DialogWindow {
    x11::XConnection& connection;
    Window window = 0;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    explicit DialogWindow(x11::XConnection& c) : connection(c) {}
    ~DialogWindow() {
        x11::XErrorTrap trap(connection);
        if (cr != nullptr) cairo_destroy(cr);
        if (surface != nullptr) cairo_surface_destroy(surface);
        if (window != 0 && !connection.broken()) XDestroyWindow(connection.display(), window);
        trap.sync();
    }
};
}  // namespace

bool showMessageDialog(const std::string& text, const std::string& caption) {
    auto connection = x11::XConnection::open();
    if (!connection) return false;
    Display* display = connection->display();
    const std::vector<std::string> lines = splitLines(text);
    const Layout layout = layoutDialog(lines);
    DialogWindow dialog(*connection);
    x11::XErrorTrap trap(*connection);

    const int screen = DefaultScreen(display);
    const int x = std::max(0, (DisplayWidth(display, screen) - layout.width) / 2);
    const int y = std::max(0, (DisplayHeight(display, screen) - layout.height) / 3);
    dialog.window =
        XCreateSimpleWindow(display, RootWindow(display, screen), x, y, layout.width, layout.height, 1,
                            BlackPixel(display, screen), WhitePixel(display, screen));
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    XSetWMProtocols(display, dialog.window, &deleteWindow, 1);
    describeToWindowManager(display, dialog.window, layout, caption);
    XSelectInput(display, dialog.window,
                 ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    dialog.surface = cairo_xlib_surface_create(display, dialog.window, DefaultVisual(display, screen),
                                               layout.width, layout.height);
    dialog.cr = cairo_create(dialog.surface);
    XMapRaised(display, dialog.window);
    // A window that cannot be shown leaves the message to standard error.
    if (trap.sync() != 0) return false;

    bool pressed = false;
    for (;;) {
        while (!connection->broken() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            switch (event.type) {
                case Expose:
                    if (event.xexpose.count == 0) drawDialog(dialog.cr, layout, lines, pressed);
                    break;
                case ButtonPress:
                    if (event.xbutton.button == Button1 &&
                        insideButton(layout, event.xbutton.x, event.xbutton.y)) {
                        pressed = true;
                        drawDialog(dialog.cr, layout, lines, pressed);
                    }
                    break;
                case ButtonRelease:
                    if (event.xbutton.button == Button1 && pressed) {
                        if (insideButton(layout, event.xbutton.x, event.xbutton.y)) return true;
                        pressed = false;
                        drawDialog(dialog.cr, layout, lines, pressed);
                    }
                    break;
                case KeyPress: {
                    const KeySym key = XLookupKeysym(&event.xkey, 0);
                    if (key == XK_Return || key == XK_KP_Enter || key == XK_space || key == XK_Escape)
                        return true;
                    break;
                }
                case ClientMessage:
                    if (event.xclient.message_type == protocols &&
                        static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
                        return true;
                    break;
                case DestroyNotify:
                    if (event.xdestroywindow.window == dialog.window) {
                        dialog.window = 0;
                        return true;
                    }
                    break;
                default:
                    break;
            }
        }
        if (connection->broken()) return true;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 500);
    }
}
}  // namespace win32
