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

// The same tanh on several packets at once, each stage done for all of them before the next: the
// processor then always has independent work at hand instead of one long chain per packet. Every
// lane goes through exactly the operations of tanh() above (Eigen's generic_fast_tanh_float on
// this build), so the results are the same bit for bit.
template <int count>
inline void tanhEach(Packet (&values)[count]) noexcept
{
    using namespace Eigen::internal;
    const Packet plusClamp = pset1<Packet>(7.90531110763549805f);
    const Packet minusClamp = pset1<Packet>(-7.90531110763549805f);
    const Packet tiny = pset1<Packet>(0.0004f);
    Packet x[count], x2[count], p[count], q[count], tinyMask[count];
    for (int k = 0; k < count; ++k)
    {
        x[k] = pmax(pmin(values[k], plusClamp), minusClamp);
        tinyMask[k] = pcmp_lt(pabs(values[k]), tiny);
        x2[k] = pmul(x[k], x[k]);
    }
    const float alphas[] = {2.00018790482477e-13f, -8.60467152213735e-11f, 5.12229709037114e-08f,
                            1.48572235717979e-05f, 6.37261928875436e-04f,  4.89352455891786e-03f};
    for (int k = 0; k < count; ++k)
        p[k] = pmadd(x2[k], pset1<Packet>(-2.76076847742355e-16f), pset1<Packet>(alphas[0]));
    for (int stage = 1; stage < 6; ++stage)
        for (int k = 0; k < count; ++k)
            p[k] = pmadd(x2[k], p[k], pset1<Packet>(alphas[stage]));
    for (int k = 0; k < count; ++k)
    {
        p[k] = pmul(x[k], p[k]);
        q[k] = pmadd(x2[k], pset1<Packet>(1.19825839466702e-06f), pset1<Packet>(1.18534705686654e-04f));
    }
    for (int k = 0; k < count; ++k)
        q[k] = pmadd(x2[k], q[k], pset1<Packet>(2.26843463243900e-03f));
    for (int k = 0; k < count; ++k)
        q[k] = pmadd(x2[k], q[k], pset1<Packet>(4.89352518554385e-03f));
    for (int k = 0; k < count; ++k)
        values[k] = pselect(tinyMask[k], x[k], pdiv(p[k], q[k]));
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
