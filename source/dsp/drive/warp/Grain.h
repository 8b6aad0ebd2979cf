// The shaping stage of the Warp sound: a drive-dependent polynomial pre-shaper, a chain of drive
// gain, arctangent clipper, compensating trim and drive-dependent first-order lowpass, a fixed
// output trim, and a noise expander that closes on a silent input at high drive.
#pragma once

#include "dsp/common/DspHelpers.h"
#include "dsp/drive/Antiderivative.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <juce_dsp/juce_dsp.h>

namespace GrainConstants
{
constexpr double gainRampSeconds = 0.3;       // drive gain, trim and output trim glide over this
constexpr double shapeRampSeconds = 0.1;      // glide of the polynomial amount
constexpr double constructionRate = 44100.0;  // Hz, the rate assumed until preparation
constexpr float constructedCutoff = 10000.0f; // Hz, the lowpass before the first drive setting
constexpr float outputTrimDb = -2.0f;

// The clipper atan(1.4 x) / atan(1.4): soft, and maps +-1 onto +-1.
constexpr float clipperSlope = 1.4f;
constexpr float clipperNormalisation = 0.950546861f;

// Trim after the clipper (dB), keeping the loudness roughly level across the drive range:
// offset + rise tanh((D - riseCentre) / riseWidth) - fall tanh((D - fallCentre) / fallWidth).
constexpr float trimOffsetDb = 4.1f;
constexpr float trimRiseDb = 5.76f, trimRiseCentre = 43.27f, trimRiseWidth = 16.4f;
constexpr float trimFallDb = 10.1f, trimFallCentre = -1.17f, trimFallWidth = 11.19f;

// Lowpass cutoff (Hz): 5000 at 0 dB drive, opening by 30 % per dB below 0 and closing by 1.2 %
// per dB above, never above 49 % of the sample rate.
constexpr float lowpassCentre = 5000.0f;
constexpr float lowpassOpeningPerDb = 0.3f, lowpassClosingPerDb = 0.012f;
constexpr float maxCutoffRatio = 0.49f;

// Polynomial amount (percent) = 100 clamp(D / 50, 0, 1)^0.43, and the pre-shaper's polynomial
// c0..c8, added to the signal in proportion to that amount.
constexpr float shapeFullDriveDb = 50.0f, shapeCurve = 0.43f;
constexpr std::array<float, 9> shapePolynomial{0.0f, 1.0f, 1.2f, 8.0f, 4.0f, 7.0f, 2.0f, 3.0f, 1.5f};

// Expander: detector attack / release and gain rise / fall (seconds); fully closed below about
// -70 dBFS, fully open above about -58 dBFS; its depth grows from 0 at 10 dB drive to full at 25.
constexpr std::array<float, 4> expanderTimes{0.0005f, 0.08f, 0.001f, 0.06f};
constexpr float expanderClosedLevel = 0.00032f, expanderOpenSpan = 0.00094f;
constexpr float expanderStartDb = 10.0f, expanderRangeDb = 15.0f;
constexpr float expanderOpenSnap = 0.9999f; // an opening gain this close to 1 is taken as open
} // namespace GrainConstants

template <typename SampleType>
class Grain
{
public:
    enum Position
    {
        driveGainPosition,
        identityShaperPosition,
        clipperPosition,
        trimGainPosition,
        lowpassPosition
    };

    using Chain = juce::dsp::ProcessorChain<juce::dsp::Gain<SampleType>, juce::dsp::WaveShaper<SampleType>,
                                            juce::dsp::WaveShaper<SampleType>, juce::dsp::Gain<SampleType>,
                                            juce::dsp::FirstOrderTPTFilter<SampleType>>;

    Grain()
    {
        using namespace GrainConstants;
        chain.template get<identityShaperPosition>().functionToUse = [](SampleType x) { return x; };
        chain.template get<clipperPosition>().functionToUse = [](SampleType x)
        { return std::atan(SampleType(clipperSlope) * x) / SampleType(clipperNormalisation); };
        lowpass().setType(juce::dsp::FirstOrderTPTFilterType::lowpass);
        lowpass().setCutoffFrequency(SampleType(constructedCutoff));
        shapeAmount.reset(constructionRate, shapeRampSeconds);
    }

    void prepare(const juce::dsp::ProcessSpec& spec)
    {
        using namespace GrainConstants;
        warpSampleRate = SampleType(spec.sampleRate);

        // The chain always runs on two channels at most. Preparation snaps the gains to their
        // targets; the lowpass keeps its cutoff, held below 49 % of the new rate so that a rate
        // change can never leave it above Nyquist.
        const juce::dsp::ProcessSpec stereo{spec.sampleRate, spec.maximumBlockSize, 2};
        chain.prepare(stereo);
        lowpass().setCutoffFrequency(
            std::min(lowpass().getCutoffFrequency(), SampleType(maxCutoffRatio) * warpSampleRate));

        chain.template get<driveGainPosition>().setRampDurationSeconds(gainRampSeconds);
        chain.template get<trimGainPosition>().setRampDurationSeconds(gainRampSeconds);
        outputTrim.prepare(stereo);
        outputTrim.setRampDurationSeconds(gainRampSeconds);

        shapeAmount.reset(spec.sampleRate, shapeRampSeconds);
        shapeAmount.setTargetValue(SampleType(0));

        expanderGains.assign(std::max<size_t>(spec.maximumBlockSize, 1), SampleType(1));

        // Single precision throughout: the rate is narrowed first, then t fs and the exponential.
        const float rate = float(spec.sampleRate);
        for (size_t i = 0; i < expanderTimes.size(); ++i)
        {
            const float samples = expanderTimes[i] * rate;
            expanderCoefficients[i] = SampleType(Dsp::onePoleForSamples(samples));
        }

        expanderEnvelope = SampleType(0);
        expanderGain = SampleType(1);
        for (auto& clipper : clippers)
            clipper.reset();
    }

    // Gains snapped to their targets, lowpass and expander cleared; the output trim is left alone.
    void reset() noexcept
    {
        chain.template get<driveGainPosition>().reset();
        chain.template get<trimGainPosition>().reset();
        lowpass().reset();
        expanderEnvelope = SampleType(0);
        expanderGain = SampleType(1);
        for (auto& clipper : clippers)
            clipper.reset();
    }

    void updateDriveSettings(SampleType drive) noexcept
    {
        using namespace GrainConstants;
        using T = SampleType;
        warpDrive = drive;
        warpTrim = T(trimOffsetDb) +
                   T(trimRiseDb) * std::tanh((drive - T(trimRiseCentre)) / T(trimRiseWidth)) -
                   T(trimFallDb) * std::tanh((drive - T(trimFallCentre)) / T(trimFallWidth));

        const T slope = drive < T(0) ? T(lowpassOpeningPerDb) : T(lowpassClosingPerDb);
        const T cutoff =
            std::min(T(maxCutoffRatio) * warpSampleRate, T(lowpassCentre) * (T(1) - slope * drive));
        lowpass().setCutoffFrequency(cutoff);

        const T amount = std::clamp(drive / T(shapeFullDriveDb), T(0), T(1));
        shapeAmount.setTargetValue(T(100) * std::pow(amount, T(shapeCurve)));
    }

    // Shapes, gains, filters, trims and expands the channels in place (at most two channels).
    void process(SampleType* const* channels, int numChannels, int numSamples, SampleType drive) noexcept
    {
        using namespace GrainConstants;
        chain.template get<driveGainPosition>().setGainLinear(
            std::pow(SampleType(10), drive / SampleType(20)));
        chain.template get<trimGainPosition>().setGainLinear(
            std::pow(SampleType(10), warpTrim / SampleType(20)));

        const bool ducking = computeExpanderGains(channels, numChannels, numSamples, drive);
        applyPolynomial(channels, numChannels, numSamples);

        // The framework's gain keeps one gain per sample on the stack, so very long calls run the
        // chain in pieces; every processor is per sample, so the result is the same. The chain runs
        // processor by processor: its clipper runs anti-aliased in between (the identity shaper has
        // nothing to do).
        outputTrim.setGainLinear(std::pow(SampleType(10), SampleType(outputTrimDb) / SampleType(20)));
        constexpr int chainPiece = 1024;
        for (int start = 0; start < numSamples; start += chainPiece)
        {
            const int length = std::min(chainPiece, numSamples - start);
            SampleType* piece[2] = {channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr};
            juce::dsp::AudioBlock<SampleType> block(piece, (size_t)numChannels, (size_t)length);
            juce::dsp::ProcessContextReplacing<SampleType> context(block);
            chain.template get<driveGainPosition>().process(context);
            applyClipper(piece, numChannels, length);
            chain.template get<trimGainPosition>().process(context);
            applyLowpass(piece, numChannels, length);
            outputTrim.process(context);
        }

        if (ducking)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::multiply(channels[c], expanderGains.data(), numSamples);
    }

    const Chain& getChain() const noexcept { return chain; }
    const juce::dsp::Gain<SampleType>& getOutputTrim() const noexcept { return outputTrim; }
    SampleType getTrimDecibels() const noexcept { return warpTrim; }
    SampleType getLowpassCutoff() const noexcept
    {
        return chain.template get<lowpassPosition>().getCutoffFrequency();
    }
    SampleType getShapeAmount() const noexcept { return shapeAmount.getCurrentValue(); }
    SampleType getShapeAmountTarget() const noexcept { return shapeAmount.getTargetValue(); }
    SampleType getExpanderEnvelope() const noexcept { return expanderEnvelope; }
    SampleType getExpanderGain() const noexcept { return expanderGain; }

private:
    juce::dsp::FirstOrderTPTFilter<SampleType>& lowpass() noexcept
    {
        return chain.template get<lowpassPosition>();
    }

    // One gain for both channels per sample, from the louder channel; returns whether any sample of
    // the call is turned down.
    bool computeExpanderGains(const SampleType* const* channels, int numChannels, int numSamples,
                              SampleType drive) noexcept
    {
        using namespace GrainConstants;
        using T = SampleType;
        if (numSamples > (int)expanderGains.size() || numChannels > 2)
            return false;

        const T depth = std::clamp((drive - T(expanderStartDb)) / T(expanderRangeDb), T(0), T(1));
        bool ducking = false;

        for (int i = 0; i < numSamples; ++i)
        {
            T peak = T(0);
            for (int c = 0; c < numChannels; ++c)
                peak = std::max(peak, std::abs(channels[c][i]));

            expanderEnvelope += (peak - expanderEnvelope) *
                                (peak > expanderEnvelope ? expanderCoefficients[0] : expanderCoefficients[1]);
            const T openness =
                std::clamp((expanderEnvelope - T(expanderClosedLevel)) / T(expanderOpenSpan), T(0), T(1));
            const T target = T(1) - depth * (T(1) - Dsp::smoothstep(openness));
            expanderGain += (target - expanderGain) *
                            (target > expanderGain ? expanderCoefficients[2] : expanderCoefficients[3]);
            if (target >= T(1) && expanderGain > T(expanderOpenSnap))
                expanderGain = T(1);

            expanderGains[(size_t)i] = expanderGain;
            ducking = ducking || expanderGain < T(1);
        }

        return ducking;
    }

    // The arctangent clipper after up to 50 dB of drive gain turns a note into a near-square wave.
    // Run sample by sample at the host rate it folds a high note's upper harmonics back into the
    // band as inharmonic tones (about -27 dB of the output at full drive on a 1.2 kHz note), so it
    // runs at twice the rate with antiderivative anti-aliasing, keeping the band flat up to the
    // lowpass's highest cutoff. This is the chain's clipper curve, atan(1.4 x) / atan(1.4).
    void applyClipper(SampleType* const* channels, int numChannels, int numSamples) noexcept
    {
        using namespace GrainConstants;
        const Dsp::AtanClipCurve curve{double(clipperSlope), double(clipperNormalisation)};
        for (int c = 0; c < numChannels; ++c)
        {
            auto& clipper = clippers[(size_t)c];
            SampleType* samples = channels[c];
            for (int i = 0; i < numSamples; ++i)
                samples[i] = SampleType(clipper.process(curve, double(samples[i])));
        }
    }

    // The lowpass sample by sample: the framework's block processing rounds states under 1e-8 to
    // zero at the end of every call, which would make the fading tail depend on how the host cuts
    // its blocks (denormals are flushed on the audio thread anyway).
    void applyLowpass(SampleType* const* channels, int numChannels, int numSamples) noexcept
    {
        auto& filter = lowpass();
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                channels[c][i] = filter.processSample(c, channels[c][i]);
    }

    // x + k P(x), k gliding with the amount: one step per sample, the same k on both channels, so
    // the glide takes its stated time whatever the channel count and however the calls are cut.
    void applyPolynomial(SampleType* const* channels, int numChannels, int numSamples) noexcept
    {
        using namespace GrainConstants;
        // With the amount settled at 0 the shaper is the identity (and must not turn a huge input's
        // overflowing polynomial into 0 x infinity).
        if (!shapeAmount.isSmoothing() && shapeAmount.getTargetValue() == SampleType(0))
            return;

        for (int i = 0; i < numSamples; ++i)
        {
            const SampleType k = shapeAmount.getNextValue() / SampleType(100);
            for (int c = 0; c < numChannels; ++c)
            {
                const SampleType x = channels[c][i];
                SampleType polynomial = SampleType(shapePolynomial[8]);
                for (int power = 7; power >= 0; --power)
                    polynomial = polynomial * x + SampleType(shapePolynomial[(size_t)power]);
                channels[c][i] = k * polynomial + x;
            }
        }
    }

    // The chain's clipper holds the plain curve; `process` runs it anti-aliased in its place.
    Chain chain;
    juce::dsp::Gain<SampleType> outputTrim;
    juce::SmoothedValue<SampleType> shapeAmount;

    SampleType warpSampleRate = SampleType(GrainConstants::constructionRate);
    SampleType warpDrive = 0, warpTrim = 0;

    std::array<SampleType, 4> expanderCoefficients{};
    SampleType expanderEnvelope = 0, expanderGain = 1;
    std::vector<SampleType> expanderGains;
    std::array<Dsp::FlatOversampledCurve, 2> clippers;
};
