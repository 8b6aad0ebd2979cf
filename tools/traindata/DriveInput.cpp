/*
 * Shapes training samples in place, each sample independently of its neighbours, so a buffer can
 * be processed in pieces with the same result.
 */
#include "DriveInput.h"

#include <cmath>

namespace traindata
{

// The model must be 1 to 3, as it indexes the table unchecked.
double maximumExcess(int model)
{
    // Drive scale per model (100, 80, 65) times the full conditioning range, less the 50 that
    // reach conditioning 1.
    const double scale[] = {100.0, 80.0, 65.0};
    return scale[model - 1] - 50.0;
}

void applyConditionedInput(std::vector<float>& x, double gainDb, double excessDb)
{
    const float gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    const float excessGain = static_cast<float>(std::pow(10.0, excessDb / 20.0));
    for (auto& v : x)
    {
        v *= gain;
        // Without excess the signal stays linear, even above the knee.
        if (excessDb > 0.0)
        {
            v *= excessGain;
            const float magnitude = std::abs(v);
            // The curve meets the straight part at 0.6 with equal slope and levels off towards
            // 0.9.
            if (magnitude > 0.6f)
                v = std::copysign(0.6f + 0.3f * std::tanh((magnitude - 0.6f) / 0.3f), v);
        }
    }
}

void applySynthInput(std::vector<float>& x, double conditioning)
{
    if (conditioning < 0.5)
    {
        // A conditioning of 0.25 gives -7 dB.
        const float gain = static_cast<float>(std::pow(10.0, -14.0 * (1.0 - 2.0 * conditioning) / 20.0));
        for (auto& v : x)
            v *= gain;
        return;
    }
    const double boost = (2.0 * conditioning - 1.0) * 36.0;
    if (boost <= 0.0)
        return;
    const float inGain = static_cast<float>(std::pow(10.0, boost / 20.0));
    for (auto& v : x)
        v = 0.5f * std::tanh(2.0f * v * inGain);
}

} // namespace traindata
