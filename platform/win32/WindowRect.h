// GetWindowRect for an X11 window: its outer rectangle (border included) in root
// window coordinates.
#pragma once

#include <cstdint>

#include "Vexa_Toolbox.h"

struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Non-zero on success. Fails (0, rect untouched) for window 0, a window that does not
// exist and when no display can be opened; GetLastError then holds ENOENT, ENODEV or
// EINVAL.
int GetWindowRect(HWND hWnd, RECT* rect);
