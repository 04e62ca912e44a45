// Choice of the keyer's kernel build, once from the processor, overridable by tests.
#include "keying/KernelPath.h"

#include <atomic>

namespace {

std::atomic<bool> forcedPortable{false};

bool machineHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

}  // namespace

KernelPath kernelPath() {
    if (forcedPortable.load(std::memory_order_relaxed) || !machineHasAvx2()) return KernelPath::Portable;
    return KernelPath::Avx2;
}

void forcePortableKernels(bool force) { forcedPortable.store(force, std::memory_order_relaxed); }
