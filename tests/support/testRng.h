// A small, seeded random source for tests that sweep many generated inputs: the same
// seed gives the same inputs on every machine.
#pragma once

#include <cstdint>

namespace testing_support {

struct Rng {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
    double uniform(double lo, double hi) { return lo + (hi - lo) * (next() / 4294967296.0); }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    // Whole, half and arbitrary values: the kernels meet all three.
    double level(double lo, double hi) {
        const double v = uniform(lo, hi);
        switch (below(3)) {
            case 0:
                return static_cast<double>(static_cast<int>(v));
            case 1:
                return static_cast<int>(v * 2) / 2.0;
            default:
                return v;
        }
    }
};

}  // namespace testing_support
