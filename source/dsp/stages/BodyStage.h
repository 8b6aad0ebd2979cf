// Body: a saturated, low-weighted copy of the clean signal added to the main signal. Its processing
// chain is drive, an exponential soft clipper, trim and a gentle top-end lowpass, each a framework
// dsp processor.
#pragma once

#include <array>
#include <cmath>
#include <juce_dsp/juce_dsp.h>

template <typename SampleType>
using BodyProcessors =
    juce::dsp::ProcessorChain<juce::dsp::Gain<SampleType>,
                              juce::dsp::WaveShaper<SampleType, SampleType (*)(SampleType)>,
                              juce::dsp::Gain<SampleType>, juce::dsp::FirstOrderTPTFilter<SampleType>>;

template <typename SampleType>
class Body : public BodyProcessors<SampleType>
{
public:
    enum
    {
        driveIndex,
        shaperIndex,
        trimIndex,
        lowpassIndex
    };

    static constexpr SampleType driveDecibels = SampleType(15);
    static constexpr SampleType trimDecibels = SampleType(-7.8);
    static constexpr double rampSeconds = 0.1;
    static constexpr SampleType lowpassFrequency = SampleType(9000); // Hz

    Body()
    {
        this->template get<shaperIndex>().functionToUse = shape;
        auto& lowpass = this->template get<lowpassIndex>();
        lowpass.setType(juce::dsp::FirstOrderTPTFilterType::lowpass);
        lowpass.setCutoffFrequency(lowpassFrequency);
    }

    // Prepares every processor; the gains then ramp from wherever they stand to their fixed
    // values, which after construction means a 0.1 s rise from silence.
    void prepare(const juce::dsp::ProcessSpec& spec)
    {
        BodyProcessors<SampleType>::prepare(spec);

        // A first-order TPT lowpass turns unstable once its cutoff passes half the sample rate, so
        // at low sample rates the corner is held below 45 % of the rate like every fixed design
        // frequency of the chain.
        this->template get<lowpassIndex>().setCutoffFrequency(
            (SampleType)std::min((double)lowpassFrequency, 0.45 * spec.sampleRate));

        for (auto* gain : {&this->template get<driveIndex>(), &this->template get<trimIndex>()})
            gain->setRampDurationSeconds(rampSeconds);

        this->template get<driveIndex>().setGainDecibels(driveDecibels);
        this->template get<trimIndex>().setGainDecibels(trimDecibels);
    }

    // Odd-symmetric exponential saturation, scaled so that f(+-1) = +-1; f(0) = 0.
    static SampleType shape(SampleType x) noexcept
    {
        constexpr SampleType normalise = SampleType(0.981684387); // 1 - exp(-4)
        const SampleType magnitude = (SampleType(1) - std::exp(SampleType(-4) * std::abs(x))) / normalise;
        return x < SampleType(0) ? -magnitude : magnitude;
    }
};

class BodyStage
{
public:
    // Prepares the processing chain with the two-channel spec and sizes the work buffer for
    // max(spec.maximumBlockSize, Dsp::minimumWorkSamples) samples.
    void prepare(const juce::dsp::ProcessSpec& spec);

    // Reads the clean signal and adds the Body layer to both main channels, advancing `gain`
    // (linear Body gain) one step per sample; `gainTarget` is this block's target gain.
    void process(const float* cleanLeft, const float* cleanRight, float* left, float* right, int numSamples,
                 juce::SmoothedValue<float>& gain, float gainTarget) noexcept;

    // The pre-shaper: x + 0.558 p(x), p the fixed polynomial of degree 8.
    static float preShape(float x) noexcept;

    const Body<float>& getProcessors() const noexcept { return processors; }
    int getCapacity() const noexcept { return bodyBuffer.getNumSamples(); }
    float getLowCoefficient() const noexcept { return lowCoefficient; }
    float getLowState(int channel) const noexcept { return lowState[(size_t)channel]; }

private:
    void processChunk(const float* cleanLeft, const float* cleanRight, float* left, float* right,
                      int numSamples, juce::SmoothedValue<float>& gain) noexcept;

    Body<float> processors;
    juce::AudioBuffer<float> bodyBuffer;
    std::array<float, 2> lowState{};
    float lowCoefficient = 0.0f;
};
