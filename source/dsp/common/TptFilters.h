// First-order and state-variable TPT filters for up to two channels, with the framework's own
// coefficients and arithmetic in the same order (so the same bits), but defined here, where the
// compiler can inline the per-sample step into the stages' loops: the framework's versions are
// compiled apart and cost a call, a channel lookup and a type switch per sample.
#pragma once

#include <array>
#include <cassert>
#include <cmath>

#include <juce_dsp/juce_dsp.h>

namespace Dsp
{
// One state value per channel. The type only picks which output is returned, so one update serves
// lowpass, highpass and allpass.
class FirstOrderTpt
{
public:
    using Type = juce::dsp::FirstOrderTPTFilterType;

    void prepare(const juce::dsp::ProcessSpec& spec) noexcept
    {
        // The state arrays hold two channels, and processSample does not check its channel index,
        // which must therefore be 0 or 1.
        assert(spec.numChannels <= state.size());
        sampleRate = spec.sampleRate;
        update();
        reset();
    }

    void reset() noexcept { state.fill(0.0f); }
    void setType(Type newType) noexcept { type = newType; }

    void setCutoffFrequency(float frequency) noexcept
    {
        cutoffFrequency = frequency;
        update();
    }

    float getCutoffFrequency() const noexcept { return cutoffFrequency; }

    float processSample(int channel, float input) noexcept
    {
        float& s = state[(size_t)channel];
        // With the cutoff at a quarter of the sample rate g is 1 and G is 0.5: from a cleared
        // state an input of 1 gives v = 0.5, y = 0.5 and a stored state of 1, so a second 1 gives
        // y = 1.
        const float v = G * (input - s);
        const float y = v + s;
        s = y + v;
        switch (type)
        {
            case Type::highpass:
                return input - y;
            case Type::allpass:
                // Lowpass minus highpass, y - (input - y).
                return 2 * y - input;
            case Type::lowpass:
            default:
                return y;
        }
    }

private:
    void update() noexcept
    {
        // The cutoff must stay below half the sample rate, beyond which the tangent turns
        // negative. It is computed in double and rounded once to float; moving that rounding would
        // change the output bits.
        const auto g = float(std::tan(juce::MathConstants<double>::pi * cutoffFrequency / sampleRate));
        G = g / (1 + g);
    }

    Type type = Type::lowpass;
    double sampleRate = 44100.0;
    float cutoffFrequency = 1000.0f;
    float G = 0.0f;
    std::array<float, 2> state{};
};

class StateVariableTpt
{
public:
    using Type = juce::dsp::StateVariableTPTFilterType;

    void prepare(const juce::dsp::ProcessSpec& spec) noexcept
    {
        assert(spec.numChannels <= s1.size());
        sampleRate = spec.sampleRate;
        reset();
        update();
    }

    void reset() noexcept
    {
        s1.fill(0.0f);
        s2.fill(0.0f);
    }

    // Switching keeps both integrator states, so the new response carries on from the signal
    // already held.
    void setType(Type newType) noexcept { type = newType; }

    void setCutoffFrequency(float frequency) noexcept
    {
        cutoffFrequency = frequency;
        update();
    }

    // Must be above zero, because update divides by it; larger values mean less damping.
    void setResonance(float newResonance) noexcept
    {
        resonance = newResonance;
        update();
    }

    float getCutoffFrequency() const noexcept { return cutoffFrequency; }

    float processSample(int channel, float input) noexcept
    {
        float& ls1 = s1[(size_t)channel];
        float& ls2 = s2[(size_t)channel];
        // The highpass is solved first, with h resolving the feedback loop that has no delay. With
        // g = 1, R2 = 2 and h = 0.25, a cleared filter fed 1 gives 0.25 for all three outputs, and
        // yHP + R2 * yBP + yLP returns the input.
        const float yHP = h * (input - ls1 * (g + R2) - ls2);
        const float yBP = yHP * g + ls1;
        ls1 = yHP * g + yBP;
        const float yLP = yBP * g + ls2;
        ls2 = yBP * g + yLP;
        switch (type)
        {
            case Type::bandpass:
                return yBP;
            case Type::highpass:
                return yHP;
            case Type::lowpass:
            default:
                return yLP;
        }
    }

private:
    void update() noexcept
    {
        g = float(std::tan(juce::MathConstants<double>::pi * cutoffFrequency / sampleRate));
        R2 = float(1.0 / resonance);
        // Depends on the g and R2 just set, so it comes last.
        h = float(1.0 / (1.0 + R2 * g + g * g));
    }

    Type type = Type::lowpass;
    double sampleRate = 44100.0;
    float cutoffFrequency = 1000.0f;
    float resonance = float(1.0 / std::sqrt(2.0));
    // With h at zero the filter stays silent until prepare or a setter runs update.
    float g = 0.0f, R2 = 0.0f, h = 0.0f;
    std::array<float, 2> s1{}, s2{};
};
} // namespace Dsp
