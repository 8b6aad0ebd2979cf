// The project's TPT filters against the framework's, sample by sample: the same bits for every type,
// at cutoffs from the bottom of the band to 49 % of the rate, on both channels.
#include "dsp/common/TptFilters.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Sets up one of the project's filters and its framework counterpart identically, feeds both the
// same noise and counts the outputs that differ. The test below calls it for each mix of rate,
// cutoff and type, and runs the state-variable filter a second time with an explicit resonance.
// Type is deduced from the framework's enumerators, so both filters must accept them.
template <typename Ours, typename Theirs, typename Type>
void expectSameBits(Type type, float cutoff, double sampleRate, float resonance = 0.0f)
{
    SCOPED_TRACE(testing::Message() << "type " << (int)type << ", cutoff " << cutoff << ", fs "
                                    << sampleRate);
    const juce::dsp::ProcessSpec spec{sampleRate, 512, 2};
    Ours ours;
    Theirs theirs;
    ours.prepare(spec);
    theirs.prepare(spec);
    ours.setType(type);
    theirs.setType(type);
    // Decided at compile time, so the first-order pair is never asked for setResonance.
    if constexpr (std::is_same_v<Ours, Dsp::StateVariableTpt>)
    {
        // Zero means "not given": both filters then keep their own default resonance, which is
        // thereby compared too.
        if (resonance > 0.0f)
        {
            ours.setResonance(resonance);
            theirs.setResonance(resonance);
        }
    }
    ours.setCutoffFrequency(cutoff);
    theirs.setCutoffFrequency(cutoff);

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    int differing = 0;
    for (int i = 0; i < 4000; ++i)
        for (int channel = 0; channel < 2; ++channel)
        {
            // Drawn once and passed to both filters. Channel 1 gets its own, quieter noise, so
            // state mixed up between channels would show.
            const float x = channel == 0 ? noise(rng) : 0.25f * noise(rng);
            differing += ours.processSample(channel, x) != theirs.processSample(channel, x);
        }
    EXPECT_EQ(differing, 0);
}
} // namespace

TEST(TptFilters, GiveTheFrameworksFiltersBitForBit)
{
    using FirstOrderType = juce::dsp::FirstOrderTPTFilterType;
    using StateVariableType = juce::dsp::StateVariableTPTFilterType;
    // 0.49 fs gives 21609 and 47040 Hz, just under half the rate. Two rates, four cutoffs and nine
    // filter set-ups make 72 comparisons.
    for (double fs : {44100.0, 96000.0})
        for (float cutoff : {20.0f, 400.0f, 5000.0f, (float)(0.49 * fs)})
        {
            for (auto type : {FirstOrderType::lowpass, FirstOrderType::highpass, FirstOrderType::allpass})
                expectSameBits<Dsp::FirstOrderTpt, juce::dsp::FirstOrderTPTFilter<float>>(type, cutoff, fs);
            for (auto type :
                 {StateVariableType::lowpass, StateVariableType::bandpass, StateVariableType::highpass})
            {
                expectSameBits<Dsp::StateVariableTpt, juce::dsp::StateVariableTPTFilter<float>>(type, cutoff,
                                                                                                fs);
                expectSameBits<Dsp::StateVariableTpt, juce::dsp::StateVariableTPTFilter<float>>(type, cutoff,
                                                                                                fs, 0.5412f);
            }
        }
}
