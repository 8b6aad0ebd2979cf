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
    if (lowpass2 > threshold)
    {
        if (!(trigger > 0.0f))
            square = -square;
        trigger = 1.0f;
    }
    else if (lowpass2 < -threshold)
    {
        trigger = -1.0f;
    }

    SynthFeatures features;
    features.level = (20.0f * std::log10(env + 0.00001f) + 60.0f) / 30.0f;
    features.onsetRamp = ramp;
    features.subOctave = std::min(8.0f * env, 1.0f) * square;
    return features;
}

} // namespace qmref
