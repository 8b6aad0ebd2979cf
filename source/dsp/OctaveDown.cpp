#include "OctaveDown.h"

#include <cmath>

namespace
{
// Band layout: 65 bands on a geometric scale from 35 Hz (a low B on a five-string bass) to 2800 Hz.
constexpr double lowestBandHz = 35.0;
constexpr double bandSpanRatio = 80.0; // highest band / lowest band
// Bandwidths: f / 12 below 80 Hz, f / 18 above 200 Hz, blended in between.
constexpr double narrowFromHz = 80.0;
constexpr double narrowToHz = 200.0;
constexpr double wideQ = 12.0;
constexpr double extraQ = 6.0;
// The bank runs at no less than 12 kHz: enough for its 2.8 kHz top band behind the input lowpass.
constexpr double bankRateFloorHz = 12000.0;
constexpr double inputLowpassHz = 3200.0;
constexpr double inputLowpassQ[2] = { 0.54, 1.31 }; // a fourth-order Butterworth as two sections
constexpr double magnitudeSeconds = 0.008;
constexpr double gateSeconds = 0.012;
constexpr double dcHz = 50.0;
constexpr double outputSmoothingHz = 1200.0;
// Tracking: magnitudes below this are treated as silence for the half phasor.
constexpr double trackingFloor = 1.0e-9;
// Gates: a band opens when it stands 10 % above its louder neighbour and is louder than the floor.
constexpr float neighbourShare = 0.9f;
constexpr float gateSpan = 0.2f;
constexpr float gateEpsilon = 1.0e-9f;
constexpr float gateFloor = 0.0003f;
// Sign hand-off: a closing band takes the half-phase sign of an open lower neighbour.
constexpr float closedGate = 0.02f;
constexpr float openGate = 0.3f;
// Output: the soft clip's ceiling, level per Down unit and extra drive at full setting.
constexpr float clipCeiling = 1.2f;
constexpr float levelPerUnit = 0.08f;
constexpr float extraDrive = 0.5f;
} // namespace

void OctaveDown::prepare (double sampleRate)
{
    decimation = sampleRate > bankRateFloorHz ? (int) std::floor (sampleRate / bankRateFloorHz) : 1;
    bankRate = sampleRate / decimation;

    for (int i = 0; i < numBands; ++i)
    {
        const double frequency = lowestBandHz * std::pow (bandSpanRatio, i / 64.0);
        const double blend = frequency < narrowFromHz ? 0.0
                             : frequency > narrowToHz
                                 ? 1.0
                                 : (frequency - narrowFromHz) / (narrowToHz - narrowFromHz);
        const double q = wideQ + extraQ * blend;
        const double radius = std::exp (-Dsp::pi * frequency / (q * bankRate));
        const double theta = Dsp::twoPi * frequency / bankRate;
        poleCos[(size_t) i] = radius * std::cos (theta);
        poleSin[(size_t) i] = radius * std::sin (theta);
        bandGain[(size_t) i] = (1.0 - radius) * (1.0 - radius);
    }

    magnitudeCoefficient = (float) Dsp::onePoleForTime (magnitudeSeconds, bankRate);
    gateCoefficient = (float) Dsp::onePoleForTime (gateSeconds, bankRate);
    dcCoefficient = (float) Dsp::onePoleForFrequency (dcHz, bankRate);
    outputCoefficient = (float) Dsp::onePoleForFrequency (outputSmoothingHz, sampleRate);

    for (size_t k = 0; k < inputFilters.size(); ++k)
    {
        const auto c = Dsp::Cookbook::lowpass (inputLowpassHz, inputLowpassQ[k], sampleRate);
        inputFilters[k] = { (float) c.b0, (float) c.b1, (float) c.b2, (float) c.a1, (float) c.a2 };
        inputStates[k].clear();
    }

    s1Re.fill (0.0);
    s1Im.fill (0.0);
    s2Re.fill (0.0);
    s2Im.fill (0.0);
    halfRe.fill (1.0);
    halfIm.fill (0.0);
    magnitude.fill (0.0f);
    gate.fill (0.0f);
    counter = 0;
    previous = current = dc = smooth1 = smooth2 = 0.0f;
}

double OctaveDown::runBank (float x) noexcept
{
    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        // Two cascaded one-pole complex resonators: s1 = p s1 + x, s2 = p s2 + s1.
        const double rc = poleCos[i], rs = poleSin[i];
        const double a = rc * s1Re[i] - rs * s1Im[i] + x;
        const double b = rc * s1Im[i] + rs * s1Re[i];
        s1Re[i] = a;
        s1Im[i] = b;
        const double c = rc * s2Re[i] - rs * s2Im[i] + a;
        const double d = rc * s2Im[i] + rs * s2Re[i] + b;
        s2Re[i] = c;
        s2Im[i] = d;

        const double zRe = bandGain[i] * c, zIm = bandGain[i] * d;
        const double m = std::sqrt (zRe * zRe + zIm * zIm);
        magnitude[i] += (m - magnitude[i]) * magnitudeCoefficient;

        // The half phasor h follows the square root of the band's unit phasor u: it turns by the
        // half phase step that brings h^2 closest to u.
        if (m > trackingFloor)
        {
            const double uRe = zRe / m, uIm = zIm / m;
            const double hr = halfRe[i], hi = halfIm[i];
            const double sqRe = hr * hr - hi * hi, sqIm = -2.0 * hr * hi; // conj (h^2)
            const double eRe = 1.0 + (uRe * sqRe - uIm * sqIm);
            const double eIm = uRe * sqIm + uIm * sqRe;
            const double eAbs = std::sqrt (eRe * eRe + eIm * eIm);

            if (eAbs > trackingFloor)
            {
                double nr = (hr * eRe - hi * eIm) / eAbs;
                double ni = (hr * eIm + hi * eRe) / eAbs;
                const double length = std::sqrt (nr * nr + ni * ni);
                halfRe[i] = nr / length;
                halfIm[i] = ni / length;
            }
        }
    }

    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        const float neighbour = i == 0                       ? magnitude[1]
                                : i == (size_t) numBands - 1 ? magnitude[i - 1]
                                                             : std::max (magnitude[i - 1], magnitude[i + 1]);
        const float own = magnitude[i];
        const float q = (own - neighbourShare * neighbour) / (gateSpan * own + gateEpsilon);
        const float target = (q < 0.0f || own < gateFloor) ? 0.0f : std::min (q, 1.0f);
        gate[i] += (target - gate[i]) * gateCoefficient;

        if (i >= 1 && gate[i] < closedGate && gate[i - 1] > openGate &&
            halfRe[i - 1] * halfRe[i] + halfIm[i - 1] * halfIm[i] < 0.0)
        {
            halfRe[i] = -halfRe[i];
            halfIm[i] = -halfIm[i];
        }
    }

    double y = 0.0;
    for (size_t i = 0; i < (size_t) numBands; ++i)
        y += halfRe[i] * magnitude[i] * gate[i];
    return y;
}

void OctaveDown::process (const float* cleanLeft, const float* cleanRight, float* left, float* right,
                          int numSamples, juce::SmoothedValue<float>& amount) noexcept
{
    // Down at 0 freezes the stage: nothing moves and nothing is added.
    if (!amount.isSmoothing() && amount.getTargetValue() <= 0.0f)
    {
        amount.skip (numSamples);
        return;
    }

    for (int s = 0; s < numSamples; ++s)
    {
        const float a = amount.getNextValue();
        if (a <= 0.0f)
            continue;

        float x = (cleanLeft[s] + cleanRight[s]) / 2.0f;
        x = inputStates[0].process (inputFilters[0], x);
        x = inputStates[1].process (inputFilters[1], x);

        if (++counter >= decimation)
        {
            counter = 0;
            previous = current;
            const double y = runBank (x);
            dc += (y - dc) * dcCoefficient;
            current = (float) (y - dc);
        }

        // Linear interpolation between bank outputs, then two one-poles at the host rate.
        const float v = previous + (float) (counter + 1) * (current - previous) / (float) decimation;
        smooth1 += (v - smooth1) * outputCoefficient;
        smooth2 += (smooth1 - smooth2) * outputCoefficient;

        // Soft clip whose drive rises with the setting.
        const float setting = a / 100.0f;
        const float drive = 1.0f + extraDrive * setting * setting;
        const float o = clipCeiling * std::tanh (drive * (smooth2 * a * levelPerUnit) / clipCeiling);
        left[s] += o;
        right[s] += o;
    }
}
