#include "dsp/common/CpuFeatures.h"

namespace
{
CpuFeatures detect() noexcept
{
    CpuFeatures features;
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    features.avx = __builtin_cpu_supports("avx");
    features.avx2 = __builtin_cpu_supports("avx2");
    features.fma = __builtin_cpu_supports("fma");
    features.avx512f = __builtin_cpu_supports("avx512f");
    features.wideVectorsSlowTheCore =
        __builtin_cpu_is("intel") && (__builtin_cpu_is("skylake-avx512") || __builtin_cpu_is("cascadelake") ||
                                      __builtin_cpu_is("cooperlake"));
#endif
    return features;
}
} // namespace

const CpuFeatures& cpuFeatures() noexcept
{
    // A function-local constant: safe to ask from other files' static initialisers, and after the
    // first call only the initialisation guard's load remains.
    static const CpuFeatures features = detect();
    return features;
}
