// Which build of the keyer's vectorised row kernels runs: the AVX2 one where the
// processor has it, the portable SSE2 one otherwise. Both give the same bytes (the
// kernels use only IEEE add, subtract, multiply, divide and square root, no fused
// operations); the tests force the portable one to prove it.
#pragma once

enum class KernelPath { Portable, Avx2 };

// The path the kernels take now.
KernelPath kernelPath();
// Forces the portable kernels (true) or returns to the machine's choice (false).
void forcePortableKernels(bool force);
