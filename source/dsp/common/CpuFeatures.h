// What this processor runs beyond the build's baseline, asked once: the one query behind every
// run-time choice of an instruction-set path (the LSTM kernels, the octave-down bank's wide form,
// the benchmark's peak loops).
#pragma once

struct CpuFeatures
{
    bool avx = false;
    bool avx2 = false;
    bool fma = false;
    bool avx512f = false;

    // Intel's first server and workstation processors with AVX-512 (Skylake, Cascade Lake and
    // Cooper Lake) lower the clock of the whole core while 512-bit multiply-adds run.
    bool wideVectorsSlowTheCore = false;

    // The 8-wide network kernels need both; the 16-wide ones AVX-512F on top.
    bool hasAvx2WithFma() const noexcept { return avx2 && fma; }
    bool hasAvx512() const noexcept { return avx512f && hasAvx2WithFma(); }
};

// This processor's features, detected on the first call (which the network kernels' choice makes
// while the program or plug-in loads); every later call is a plain read. All false on processors
// other than x86-64, whose vector paths need no run-time choice.
const CpuFeatures& cpuFeatures() noexcept;
