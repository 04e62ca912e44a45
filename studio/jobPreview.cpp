// The job's preview panel.
#include "jobPreview.h"

// Gives the widget an X11 window of its own and turns off Qt's painting and background fill there.
JobPreview::JobPreview(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NativeWindow);
    // Otherwise a native child would make its ancestors native too.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

unsigned long JobPreview::windowId() { return static_cast<unsigned long>(winId()); }
