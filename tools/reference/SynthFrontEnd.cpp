#include "SynthFrontEnd.h"

#include <algorithm>
#include <cmath>

namespace qmref
{

SynthFeatures SynthFrontEnd::step(float x)
{
    const float magnitude = std::abs(x);
    env += (magnitude - env) * (magnitude > env ? attack : release);

    if (env > onsetThreshold && rampArmed)
    {
        rampArmed = false;
        ramp = 0.0f;
    }
    if (env < rearmThreshold)
        rampArmed = true;
    if (ramp < 1.0f)
        ramp = std::min(ramp + rampIncrement, 1.0f);

    // Two one-poles, then a Schmitt trigger whose every upward crossing flips the square: the
    // square runs at half the input frequency.
    lowpass1 += (x - lowpass1) * lowpassCoefficient;
    lowpass2 += (lowpass1 - lowpass2) * lowpassCoefficient;
    const float threshold = triggerShare * env;
    const float margin = lowpass2 - threshold;

    // Each flip is a band-limited step, the integral of a quintic B-spline over six samples, whose
    // middle lies three samples after the crossing (where the straight line from the last margin
    // to this one passes zero). It starts at this sample, so the square comes three samples late.
    float out = held[2] + pending[0];
    held[2] = held[1];
    held[1] = held[0];
    for (int k = 0; k < 4; ++k)
        pending[k] = pending[k + 1];
    pending[4] = 0.0f;
    if (lowpass2 > threshold)
    {
        if (!(trigger > 0.0f))
        {
            square = -square;
            const float span = margin - lastMargin;
            const float p = span > 0.0f ? std::min(margin / span, 1.0f) : 1.0f; // after the crossing
            const float q = 1.0f - p;
            const float height = square + square;
            // Integral of the B-spline over its first (c0), second (c1) and third (c2) unit interval.
            const float c0p = p * p * p * p * p * p / 720.0f;
            const float c0q = q * q * q * q * q * q / 720.0f;
            const float c1p =
                (1.0f + p * (6.0f + p * (15.0f + p * (20.0f + p * (15.0f + p * (6.0f - 5.0f * p)))))) /
                720.0f;
            const float c1q =
                (1.0f + q * (6.0f + q * (15.0f + q * (20.0f + q * (15.0f + q * (6.0f - 5.0f * q)))))) /
                720.0f;
            const float c2p =
                (58.0f +
                 p * (156.0f + p * (150.0f + p * (40.0f + p * (-30.0f + p * (-24.0f + 10.0f * p)))))) /
                720.0f;
            const float c2q =
                (58.0f +
                 q * (156.0f + q * (150.0f + q * (40.0f + q * (-30.0f + q * (-24.0f + 10.0f * q)))))) /
                720.0f;
            out += height * c0p;
            pending[0] += height * c1p;
            pending[1] += height * c2p;
            pending[2] -= height * c2q;
            pending[3] -= height * c1q;
            pending[4] -= height * c0q;
        }
        trigger = 1.0f;
    }
    else if (lowpass2 < -threshold)
    {
        trigger = -1.0f;
    }
    held[0] = square;
    lastMargin = margin;

    SynthFeatures features;
    features.level = (20.0f * std::log10(env + 0.00001f) + 60.0f) / 30.0f;
    features.onsetRamp = ramp;
    features.subOctave = std::min(8.0f * env, 1.0f) * out;
    return features;
}

} // namespace qmref
