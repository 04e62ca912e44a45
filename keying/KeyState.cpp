// The library's one key state.
#include "keying/KeyState.h"

KeyState& keyState() {
    static KeyState state;
    return state;
}
