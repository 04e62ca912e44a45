// Reading the host's records while another host thread may change them: every word is
// loaded afresh where it is used, never cached across frames.
#pragma once

template <typename T>
inline T live(const T& field) {
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}

#include "Vexa_Toolbox.h"

// The three placement words of one picture read, as they stand at one moment.
struct PlacementWords {
    int zoom = 0, shiftX = 0, shiftY = 0;
    bool operator==(const PlacementWords&) const = default;
};

inline PlacementWords foregroundPlacement(const KeySettings& s) {
    return {live(s.fgScale), live(s.fgShiftX), live(s.fgShiftY)};
}

inline PlacementWords backgroundPlacement(const KeySettings& s) {
    return {live(s.bgScale), live(s.bgShiftX), live(s.bgShiftY)};
}
