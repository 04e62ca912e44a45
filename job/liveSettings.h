// Reading the host's records while another host thread may change them: every word is
// loaded afresh where it is used, never cached across frames.
#pragma once

template <typename T>
inline T live(const T& field) {
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}
