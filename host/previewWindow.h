// The X11 window that vexa-composite hands to the library as the preview panel.
#pragma once

#include <string>

struct _XDisplay;

class PreviewWindow {
public:
    PreviewWindow() = default;
    ~PreviewWindow();
    PreviewWindow(const PreviewWindow&) = delete;
    PreviewWindow& operator=(const PreviewWindow&) = delete;

    // Opens and maps a window of the given outer size; false with a reason (no display).
    bool open(int width, int height, const std::string& title, std::string& error);
    unsigned long id() const { return window_; }

private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
};

// The window size for a working frame: its proportions fitted into 960 x 540, plus the
// painter's 1-pixel border on every side.
void previewWindowSize(int frameW, int frameH, int& width, int& height);
