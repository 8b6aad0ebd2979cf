// Four-wide single-precision arithmetic of the pedal networks and the spectral shaper, on our lane
// type (Lanes.h): the networks' tanh (NetworkTanh.h) and the sigmoid derived from it, as vectors and
// as single values.
#pragma once

#include "dsp/common/Lanes.h"

#include <algorithm>
#include <cmath>

namespace NetworkMath
{
using Lanes::Float4;

#include "dsp/network/NetworkTanh.h"

inline Float4 tanh(Float4 x) noexcept
{
    Float4 values[1] = {x};
    tanhEach(values);
    return values[0];
}

// The same tanh on one value, the operations of Eigen's scalar form: the clamp of the build's
// vectors, the steps written as products and sums.
inline float tanh(float x) noexcept
{
    constexpr float clamp = Float4::tanhClamp;
    const float c = std::max(std::min(x, clamp), -clamp);
    const float c2 = c * c;
    float p = c2 * -2.76076847742355e-16f + 2.00018790482477e-13f;
    p = c2 * p + -8.60467152213735e-11f;
    p = c2 * p + 5.12229709037114e-08f;
    p = c2 * p + 1.48572235717979e-05f;
    p = c2 * p + 6.37261928875436e-04f;
    p = c2 * p + 4.89352455891786e-03f;
    p = c * p;
    float q = c2 * 1.19825839466702e-06f + 1.18534705686654e-04f;
    q = c2 * q + 2.26843463243900e-03f;
    q = c2 * q + 4.89352518554385e-03f;
    return std::abs(x) < 0.0004f ? c : p / q;
}

// sigma(x) = 0.5 t(0.5 x) + 0.5, with t the tanh above (not the logistic function's own formula),
// the product and the sum rounded separately.
inline Float4 sigmoid(Float4 x) noexcept
{
    const Float4 half = Float4::broadcast(0.5f);
    return half * tanh(half * x) + half;
}

inline float sigmoid(float x) noexcept
{
    return 0.5f * tanh(0.5f * x) + 0.5f;
}
} // namespace NetworkMath
