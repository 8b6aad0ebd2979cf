// Four-wide single-precision arithmetic of the pedal networks and the model-rate resampler, on
// Eigen's packet type (SSE on x86-64, NEON on ARM): the networks' tanh and sigmoid, and dot
// products accumulated in four lanes.
#pragma once

#include <Eigen/Core>

namespace NetworkMath
{
using Packet = Eigen::internal::Packet4f;
constexpr int lanes = 4;

// Eigen's vectorised float tanh: a 13/6 rational approximation that first clamps its argument to
// +-7.90531111 (when the build does not use fused multiply-adds, as the product's generic x86-64
// build does not). The networks were trained with exactly this function.
inline Packet tanh(const Packet& x) noexcept
{
    return Eigen::internal::ptanh(x);
}

inline float tanh(float x) noexcept
{
    return Eigen::internal::generic_fast_tanh_float(x);
}

// sigma(x) = 0.5 t(0.5 x) + 0.5, with t the tanh above (not the logistic function's own formula).
inline Packet sigmoid(const Packet& x) noexcept
{
    using namespace Eigen::internal;
    const Packet half = pset1<Packet>(0.5f);
    return padd(pmul(half, tanh(pmul(half, x))), half);
}

inline float sigmoid(float x) noexcept
{
    return 0.5f * tanh(0.5f * x) + 0.5f;
}

// Sum of a[k] b[k] for k < count (a multiple of four), one partial sum per lane, the lanes added at
// the end. Neither pointer needs to be aligned.
inline float dot(const float* a, const float* b, int count) noexcept
{
    using namespace Eigen::internal;
    Packet sum = pset1<Packet>(0.0f);
    for (int k = 0; k < count; k += lanes)
        sum = padd(sum, pmul(ploadu<Packet>(a + k), ploadu<Packet>(b + k)));
    return predux(sum);
}
} // namespace NetworkMath
