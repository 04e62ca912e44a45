// The foreground fill colour from the key state.
#include "keying/fillColor.h"

namespace {

// Truncation toward zero to a 32-bit integer, low 8 bits kept; a value outside the
// integer range (never a measured colour) gives 0.
uint8_t lowByte(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFu);
}

}  // namespace

void foregroundFillColor(const KeyState& state, bool simpleKey, bool blueScreen, uint8_t argbOut[4]) {
    argbOut[0] = 255;
    // Every analysis leaves each channel at 1 or more; the state starts at 0.
    const bool measured = state.keyColorR >= 1.0 && state.keyColorG >= 1.0 && state.keyColorB >= 1.0;
    if (simpleKey || !measured) {
        argbOut[1] = 80;
        argbOut[2] = blueScreen ? 45 : 140;
        argbOut[3] = blueScreen ? 140 : 45;
        return;
    }
    // Key space holds (R, K, O); on a blue screen K is the true B.
    argbOut[1] = lowByte(state.keyColorR);
    argbOut[2] = lowByte(blueScreen ? state.keyColorB : state.keyColorG);
    argbOut[3] = lowByte(blueScreen ? state.keyColorG : state.keyColorB);
}
