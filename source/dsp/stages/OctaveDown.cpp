#include "dsp/stages/OctaveDown.h"

#include "dsp/common/CpuFeatures.h"
#include "dsp/common/Lanes.h"

#include <cmath>
#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include "dsp/common/WideLanes.h"
#endif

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
constexpr double inputLowpassQ[2] = {0.54, 1.31}; // a fourth-order Butterworth as two sections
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

// The bank's arithmetic (OctaveDownBank.h), for the build's baseline: two bands and four gates at
// a time on our lanes where they are vectors, one at a time otherwise.
namespace baseline
{
#include "dsp/stages/OctaveDownBank.h"
} // namespace baseline

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// The same for processors with 256-bit vectors (AVX, chosen at run time): four bands and eight
// gates at a time, only ever inlined into the one function compiled for AVX (runBankWide). GCC
// only, whose code for it the portability test checks: a clang build (the fuzzing build) takes the
// two-band bank, which gives the same bits.
#define QUILLMARK_WIDE_BANK 1
QUILLMARK_BEGIN_TARGET("avx")
namespace wide
{
#include "dsp/stages/OctaveDownBank.h"
} // namespace wide
QUILLMARK_END_TARGET
#endif

// Whether this build and this processor can run the bank four bands at a time.
bool wideBankAvailable() noexcept
{
#if QUILLMARK_WIDE_BANK
    return cpuFeatures().avx;
#else
    return false;
#endif
}
} // namespace

void OctaveDown::prepare(const juce::dsp::ProcessSpec& spec)
{
    const double sampleRate = spec.sampleRate;
    decimation = sampleRate > bankRateFloorHz ? (int)std::floor(sampleRate / bankRateFloorHz) : 1;
    bankRate = sampleRate / decimation;

    for (int i = 0; i < numBands; ++i)
    {
        const double frequency = lowestBandHz * std::pow(bandSpanRatio, i / 64.0);
        const double blend = frequency < narrowFromHz ? 0.0
                             : frequency > narrowToHz
                                 ? 1.0
                                 : (frequency - narrowFromHz) / (narrowToHz - narrowFromHz);
        const double q = wideQ + extraQ * blend;
        const double radius = std::exp(-Dsp::pi * frequency / (q * bankRate));
        const double theta = Dsp::twoPi * frequency / bankRate;
        bank.poleCos[(size_t)i] = radius * std::cos(theta);
        bank.poleSin[(size_t)i] = radius * std::sin(theta);
        bank.bandGain[(size_t)i] = (1.0 - radius) * (1.0 - radius);
    }

    bank.magnitudeCoefficient = (float)Dsp::onePoleForTime(magnitudeSeconds, bankRate);
    bank.gateCoefficient = (float)Dsp::onePoleForTime(gateSeconds, bankRate);
    dcCoefficient = (float)Dsp::onePoleForFrequency(dcHz, bankRate);
    outputCoefficient = (float)Dsp::onePoleForFrequency(outputSmoothingHz, sampleRate);

    for (size_t k = 0; k < inputFilters.size(); ++k)
    {
        const auto c = Dsp::Cookbook::lowpass(inputLowpassHz, inputLowpassQ[k], sampleRate);
        inputFilters[k] = {(float)c.b0, (float)c.b1, (float)c.b2, (float)c.a1, (float)c.a2};
        inputStates[k].clear();
    }

    bank.s1Re.fill(0.0);
    bank.s1Im.fill(0.0);
    bank.s2Re.fill(0.0);
    bank.s2Im.fill(0.0);
    bank.halfRe.fill(1.0);
    bank.halfIm.fill(0.0);
    bank.magnitude.fill(0.0f);
    bank.gate.fill(0.0f);
    counter = 0;
    previous = current = dc = smooth1 = smooth2 = 0.0f;

    wideBank = wideBankAvailable() && !forceNarrowBank;
}

#if QUILLMARK_WIDE_BANK
__attribute__((target("avx"))) double OctaveDown::runBankWide(float input) noexcept
{
    return wide::runBank<wide::BandLanes<Double4>, wide::GateLanes<Float8>>(bank, input);
}
#endif

double OctaveDown::runBank(float input) noexcept
{
#if QUILLMARK_WIDE_BANK
    if (wideBank)
        return runBankWide(input);
#endif
    using namespace baseline;
    if constexpr (Lanes::Float4::vectorised)
        return baseline::runBank<BandLanes<Lanes::Double2>, GateLanes<Lanes::Float4>>(bank, input);
    else
        return baseline::runBank<OneBand, OneGate>(bank, input);
}

void OctaveDown::process(const float* cleanLeft, const float* cleanRight, float* left, float* right,
                         int numSamples, juce::SmoothedValue<float>& amount) noexcept
{
    // Down at 0 freezes the stage: nothing moves and nothing is added.
    if (!amount.isSmoothing() && amount.getTargetValue() <= 0.0f)
    {
        amount.skip(numSamples);
        return;
    }

    for (int s = 0; s < numSamples; ++s)
    {
        const float a = amount.getNextValue();
        if (a <= 0.0f)
            continue;

        float x = (cleanLeft[s] + cleanRight[s]) / 2.0f;
        x = inputStates[0].process(inputFilters[0], x);
        x = inputStates[1].process(inputFilters[1], x);

        if (++counter >= decimation)
        {
            counter = 0;
            previous = current;
            const double y = runBank(x);
            dc += (y - dc) * dcCoefficient;
            current = (float)(y - dc);
        }

        // Linear interpolation between bank outputs, then two one-poles at the host rate.
        const float v = previous + (float)(counter + 1) * (current - previous) / (float)decimation;
        smooth1 += (v - smooth1) * outputCoefficient;
        smooth2 += (smooth1 - smooth2) * outputCoefficient;

        // Soft clip whose drive rises with the setting.
        const float setting = a / 100.0f;
        const float drive = 1.0f + extraDrive * setting * setting;
        const float o = clipCeiling * std::tanh(drive * (smooth2 * a * levelPerUnit) / clipCeiling);
        left[s] += o;
        right[s] += o;
    }
}
