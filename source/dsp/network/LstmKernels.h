// The LSTM step's kernels, one set per instruction-set path. PedalNetwork picks a set once and
// calls through it; nothing here is inline, so that code built for one instruction set is never
// shared with callers built for another.
#pragma once

#include "dsp/network/PedalNetwork.h"

namespace LstmKernels
{
struct KernelSet
{
    float (*step)(const ModelRecord&, LstmState&, GateVector&) noexcept;
    float (*conditionedStep)(const ModelRecord&, LstmState&, float) noexcept;
    void (*conditionedInput)(const ModelRecord&, const LstmState&, float, GateVector&) noexcept;
    void (*shapedInput)(const ModelRecord&, float, float, float, float, GateVector&) noexcept;
};

// Four-wide, on the build's own vector instructions (PedalNetwork.cpp).
extern const KernelSet portable;

#if defined(__x86_64__) && defined(__GNUC__)
#define QUILLMARK_WIDE_LSTM_KERNELS 1
// 8-wide AVX2 with fused multiply-adds and 16-wide AVX-512 (LstmKernelsX86.cpp): call only on a
// processor that has them.
extern const KernelSet avx2;
extern const KernelSet avx512;
#endif
} // namespace LstmKernels
