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
    float p = c2 * tanhNumerator[0] + tanhNumerator[1];
    for (int k = 2; k < 7; ++k)
        p = c2 * p + tanhNumerator[k];
    p = c * p;
    float q = c2 * tanhDenominator[0] + tanhDenominator[1];
    q = c2 * q + tanhDenominator[2];
    q = c2 * q + tanhDenominator[3];
    return std::abs(x) < tanhTiny ? c : p / q;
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
