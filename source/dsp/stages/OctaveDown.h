// Octave-down voice: a bank of complex resonators with half-phase tracking, fed from the clean
// signal and added to both channels.
#pragma once

#include "dsp/common/DspHelpers.h"

#include <array>
#include <atomic>
#include <juce_dsp/juce_dsp.h>

// The resonator bank's state, one array per quantity so that the per-band work runs across bands
// (the bank's arithmetic: OctaveDownBank.h).
struct OctaveDownBank
{
    static constexpr int numBands = 65;

    alignas(16) std::array<double, numBands> poleCos{}, poleSin{}, bandGain{};
    alignas(16) std::array<double, numBands> s1Re{}, s1Im{}, s2Re{}, s2Im{};
    alignas(16) std::array<double, numBands> halfRe{}, halfIm{};
    alignas(16) std::array<float, numBands> magnitude{}, gate{};
    float magnitudeCoefficient = 0.0f, gateCoefficient = 0.0f;
};

class OctaveDown
{
public:
    static constexpr int numBands = OctaveDownBank::numBands;

    void prepare(const juce::dsp::ProcessSpec& spec);

    // Reads the clean signal, advances `amount` (the Down setting, 0..100) one step per sample and
    // adds the sub-octave to both main channels.
    void process(const float* cleanLeft, const float* cleanRight, float* left, float* right, int numSamples,
                 juce::SmoothedValue<float>& amount) noexcept;

    // Prepared figures, for tests and tools.
    int getDecimation() const noexcept { return decimation; }
    double getBankRate() const noexcept { return bankRate; }

    // The bank runs four bands at a time on processors with 256-bit vectors, chosen at preparation;
    // with `narrow` set, later preparations take the two-band form everywhere. Both give the same
    // bits, which the tests check by running both.
    static void setForceNarrowBank(bool narrow) noexcept { forceNarrowBank = narrow; }
    bool isBankWide() const noexcept { return wideBank; }

private:
    struct FloatBiquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    // One update of the resonator bank on the decimated input; returns the summed half-phase voice.
    double runBank(float x) noexcept;
    double runBankWide(float x) noexcept;

    int decimation = 1;
    double bankRate = 48000.0;
    bool wideBank = false;
    static inline std::atomic<bool> forceNarrowBank{false};

    std::array<FloatBiquad, 2> inputFilters;
    std::array<Dsp::BiquadState<float>, 2> inputStates;
    int counter = 0;

    OctaveDownBank bank;

    float dcCoefficient = 0.0f, outputCoefficient = 0.0f;
    float previous = 0.0f, current = 0.0f, dc = 0.0f, smooth1 = 0.0f, smooth2 = 0.0f;
};
