// DisplayWindow: paints the working message, every composited frame and the progress
// into the host's panel (an X11 window). Inert with a null window handle.
#pragma once

#include <cstdint>

#include "Vexa_Toolbox.h"

class myMovie;
struct GpGraphics;

// Describes a picture to paint; does not own the pixels.
struct ImageBuffer {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;
    int32_t byteSize = 0;
    const uint8_t* pixels = nullptr;
    int32_t stride = 0;
};

class DisplayWindow {
public:
    DisplayWindow(HWND hWnd, uint32_t argbValue);
    ~DisplayWindow();
    DisplayWindow(const DisplayWindow&) = delete;
    DisplayWindow& operator=(const DisplayWindow&) = delete;

    void showWorkingMessage();
    void ShowImage(const ImageBuffer& image, int percent, int64_t frameNumber, int64_t totalFrames);

    HWND hWnd = 0;
    uint32_t argbValue = 0;
    uint8_t* pixs = nullptr;
    int width = 0;
    int height = 0;
    GpGraphics* graphics = nullptr;
    int bytesPerPixel = 4;
};

void showProgress(DisplayWindow& display, int64_t frameNumber, int64_t totalFrames, const myMovie& movie);
// The same for a picture of width x height pixels held elsewhere (a finished frame's copy).
void showProgress(DisplayWindow& display, int64_t frameNumber, int64_t totalFrames, const uint8_t* pixels,
                  int width, int height, int bytesPerPixel);

// The job's panel clear on frame 1: the whole window in argbValue (no-op when inert).
void clearPanel(DisplayWindow& display);
