/*
 * Scales sample buffers in place by decibel gains and bends loud samples through tanh curves set
 * by DriveVoicing constants; no state carries over between samples or calls.
 */
#include "DriveInput.h"

#include "dsp/drive/Sound.h"

#include <DriveVoicing.h>

#include <cmath>

namespace traindata
{
namespace Voicing = DriveVoicing;

double maximumExcess(int model)
{
    // The pedal's drive scale times the full conditioning range, less the scaled drive that reaches
    // conditioning 1.
    const int pedal = Sounds::pedalIndex(Sounds::fromIndex(model));
    return (double)Voicing::driveScale[(size_t)pedal] - (double)Voicing::conditioningFullScale;
}

void applyConditionedInput(std::vector<float>& x, double gainDb, double excessDb)
{
    const float gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    const float excessGain = static_cast<float>(std::pow(10.0, excessDb / 20.0));
    const float knee = Voicing::excessKnee, width = Voicing::excessKneeWidth;
    for (auto& v : x)
    {
        v *= gain;
        // At zero or below, only gainDb applies and peaks are not limited.
        if (excessDb > 0.0)
        {
            v *= excessGain;
            const float magnitude = std::abs(v);
            // The curve leaves the knee at slope 1, so there is no step, and levels off at knee +
            // width.
            if (magnitude > knee)
                v = std::copysign(knee + width * std::tanh((magnitude - knee) / width), v);
        }
    }
}

void applySynthInput(std::vector<float>& x, double conditioning)
{
    if (conditioning < 0.5)
    {
        // At 0.25 the cut is half of synthAttenuationDb.
        const float gain = static_cast<float>(
            std::pow(10.0, -(double)Voicing::synthAttenuationDb * (1.0 - 2.0 * conditioning) / 20.0));
        for (auto& v : x)
            v *= gain;
        return;
    }
    const double boost = (2.0 * conditioning - 1.0) * (double)Voicing::synthDriveDb;
    // Exactly 0.5 lands here and skips the tanh.
    if (boost <= 0.0)
        return;
    const float inGain = static_cast<float>(std::pow(10.0, boost / 20.0));
    // Quiet samples get just inGain, since 0.5 and 2 cancel; loud ones level off at 0.5.
    for (auto& v : x)
        v = 0.5f * std::tanh(2.0f * v * inGain);
}

} // namespace traindata
