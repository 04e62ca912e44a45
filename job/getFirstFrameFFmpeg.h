// The first-frame preview and the frame-rate probe behind getFirstFrame.
#pragma once

#include "Vexa_Toolbox.h"

HBITMAP getFirstFrameFFmpeg(const char* path, int panelW, int panelH, FirstFrameInfo& info, int zoom,
                            int shiftX, int shiftY);
