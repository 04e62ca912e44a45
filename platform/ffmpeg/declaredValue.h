// An enum field of a decoded picture as the int its stream declared. Decoders copy some
// of these from the bitstream unchecked (an MPEG-2 sequence display extension's matrix
// coefficients, for one), so a field may hold a value that is none of its enum's, which
// C++ may not load as the enum: read as an int, it takes the "anything else" cases.
#pragma once

#include <cstring>
#include <type_traits>

template <typename E>
int declaredValue(const E& field) {
    static_assert(std::is_enum_v<E> && sizeof(E) == sizeof(int));
    int v;
    std::memcpy(&v, &field, sizeof v);
    return v;
}
