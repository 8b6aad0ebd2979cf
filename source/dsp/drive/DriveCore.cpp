#include "dsp/drive/DriveCore.h"

#include <DriveVoicing.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Controls and conditioning.
// Controls and the model rate follow the chain's control glide (Dsp::ControlGlide). A glide
// arrives (takes its target exactly) when it comes this close or stops moving in float.
constexpr int controlStepSamples = Dsp::ControlGlide::stepSamples;
constexpr std::array<float, 4> controlSnap{2.0e-5f, 1.0e-3f, 2.0e-5f, 2.0e-5f};
constexpr float rateExponentSnap = 2.0e-5f;
// Drive's conditioning, the drive excess, the synth sounds' input and output stages, the level
// table and the post filters are the sounds' voicing, which the training scripts read too: they
// live in resources/data/drive_voicing.json (namespace DriveVoicing).
namespace Voicing = DriveVoicing;

// Model rate: Wah moves the networks of the synth sounds by +-1.25 octaves, and each onset glides
// the rate down by up to 1.25 octaves over 1.4 s.
constexpr float wahOctaves = 1.25f;
constexpr float glideOctaves = 1.25f;
constexpr float glideSeconds = 1.4f;
constexpr double directRateTolerance = 0.000001;

constexpr double coreFadeSeconds = 0.02;

static_assert(Voicing::levelTable[0].size() == 25, "the level table's last segment starts at point 23");

// The gate of the pedal sounds: a level compensation (dB) per pedal, held at -6 dB or above, with
// the gate gain applied after the post filter and the level, and the fuzz filter's ceiling in
// double.
constexpr float lowestCompensationDb = -6.0f;
constexpr Gate::CompensationTable compensationTables[Sounds::numPedals] = {
    {{{0.0f, 5.38f, 8.16f, 5.4f, -4.68f},
      {0.0f, 3.55f, 6.07f, 6.97f, 5.93f},
      {0.0f, 1.08f, 2.09f, 1.61f, 0.04f},
      {0.0f, 0.83f, 0.81f, -0.57f, -3.03f},
      {0.0f, 0.0f, -0.41f, -2.53f, -5.88f},
      {0.0f, -0.01f, -0.29f, -2.33f, -6.01f}}},
    {{{0.0f, 6.77f, 12.04f, 9.94f, 0.31f},
      {0.0f, 6.21f, 10.91f, 12.45f, 11.59f},
      {0.0f, 4.72f, 7.25f, 7.85f, 7.41f},
      {0.0f, 4.63f, 7.34f, 7.29f, 5.87f},
      {0.0f, 3.44f, 5.11f, 4.21f, 1.63f},
      {0.0f, 2.96f, 4.52f, 3.61f, 0.8f}}},
    {{{0.0f, 0.23f, -0.79f, -5.31f, -14.71f},
      {0.0f, 0.03f, 0.15f, 0.14f, -0.75f},
      {0.0f, -0.18f, -0.1f, -0.09f, -0.47f},
      {0.0f, -0.28f, -0.31f, -0.31f, -0.6f},
      {0.0f, -1.18f, -1.98f, -2.38f, -2.84f},
      {0.0f, -2.32f, -4.39f, -5.57f, -6.43f}}},
};

constexpr Gate::Voicing gateVoicing(Sound pedal) noexcept
{
    return {&compensationTables[(size_t)Sounds::pedalIndex(pedal)], lowestCompensationDb,
            Gate::GainPlacement::afterCallerLevel, Gate::CeilingPrecision::doubleShare};
}

float outputLevelDb(Sound sound, float drive) noexcept
{
    // Held just below the last point, so that the last segment has a right end.
    const float position = std::clamp((drive - Voicing::driveStart) / Voicing::levelStepDb, 0.0f, 23.999f);
    const int i = (int)position;
    const auto& table = Voicing::levelTable[(size_t)Sounds::networkIndex(sound)];
    return table[(size_t)i] + (table[(size_t)i + 1] - table[(size_t)i]) * (position - (float)i);
}
} // namespace

DriveCore::DriveCore()
{
    ModelWeights::load();
}

void DriveCore::prepare(const juce::dsp::ProcessSpec& spec)
{
    ModelWeights::load();
    const double fs = spec.sampleRate;
    coreSampleRate = fs;
    coreFadeStep = 1.0f / std::max((float)(coreFadeSeconds * fs), 1.0f);
    controlGlide = Dsp::ControlGlide::shareFor(fs);
    controlClock = 0;

    warp.prepare(spec);

    // Preparation clears every filter state, so a re-preparation after a non-finite output cannot
    // carry the fault on.
    gateStage.prepare(fs, gateVoicing(Sound::fuzz));
    for (auto& channel : channels)
    {
        channel.resampler.prepare(fs);
        channel.postFilter.clear();
        channel.excessKnee.reset();
        channel.outputClip.reset();
    }

    for (size_t n = 0; n < postFilters.size(); ++n)
    {
        const std::string_view shape = Voicing::postFilterShape[n];
        const auto& [frequency, gainDb, slope] = Voicing::postFilter[n];
        auto& post = postFilters[n];
        post.enabled = shape != "none";
        if (shape == "lowShelf")
            post.coefficients =
                Dsp::Cookbook::lowShelf(Dsp::capDesignFrequency(frequency, fs), gainDb, slope, fs);
        else if (shape == "highShelf")
            post.coefficients =
                Dsp::Cookbook::highShelf(Dsp::capDesignFrequency(frequency, fs), gainDb, slope, fs);
        else
            jassert(!post.enabled);
    }

    identicalChannels = false;
    lastSound = Sound::warp; // the first call with a network sound resets the networks
    warp.reset();
}

void DriveCore::process(float* left, float* right, int numSamples, float driveNorm, float drive, Sound sound,
                        float wah, float gate) noexcept
{
    warp.updateDriveSettings(drive);
    if (numSamples <= 0)
        return;
    if (!Sounds::usesNetwork(sound))
    {
        warp.process(left, right, numSamples, driveNorm, drive, gate);
        return;
    }

    const std::array<float, 4> controls{driveNorm, drive, wah, gate};
    bool settingsDue = false;
    if (sound != lastSound)
    {
        smoothedControls = controls;
        resetModels(sound);
        settingsDue = true;
    }

    const bool identical = std::memcmp(left, right, (size_t)numSamples * sizeof(float)) == 0;
    if (identicalChannels && !identical)
    {
        channels[1].copyStateFrom(channels[0]);
        gateStage.copyChannel(0, 1);
    }
    identicalChannels = identical;

    // The call runs in pieces: up to the next control step while anything glides (always for the
    // synth sounds, whose model rate follows each onset), otherwise up to the size of the
    // per-sample gate store, so the gate runs over calls of any length.
    for (int offset = 0; offset < numSamples;)
    {
        const bool gliding = Sounds::isSynth(sound) || controls != smoothedControls;
        const int length = gliding ? std::min(numSamples - offset, controlStepSamples - controlClock)
                                   : std::min(numSamples - offset, Gate::maximumSamples);
        // The settings are derived again only when a glide has moved.
        if (controlClock == 0 && gliding && advanceControls(controls))
            settingsDue = true;
        if (settingsDue)
            deriveSettings(sound);
        settingsDue = false;

        if (identical)
        {
            processChannel(left + offset, length, sound);
            std::copy(left + offset, left + offset + length, right + offset);
        }
        else
        {
            processChannels(left + offset, right + offset, length, sound);
        }

        controlClock = (controlClock + length) % controlStepSamples;
        offset += length;
    }
}

bool DriveCore::advanceControls(const std::array<float, 4>& controls) noexcept
{
    const auto controlsBefore = smoothedControls;
    const float rateBefore = rateExponent;
    for (size_t i = 0; i < controls.size(); ++i)
        smoothedControls[i] =
            Dsp::ControlGlide::toward(smoothedControls[i], controls[i], controlGlide, controlSnap[i]);

    // Model rate: the Wah position, less the glide after the latest onset (channel 0's detector).
    const float glide =
        Sounds::isSynth(lastSound)
            ? std::min(channels[0].network.timeSinceOnset() / glideSeconds, 1.0f) * glideOctaves
            : 0.0f;
    rateExponent =
        Dsp::ControlGlide::toward(rateExponent, (smoothedControls[2] - 0.5f) * 2.0f * wahOctaves - glide,
                                  controlGlide, rateExponentSnap);
    return smoothedControls != controlsBefore || rateExponent != rateBefore;
}

void DriveCore::resetModels(Sound sound) noexcept
{
    lastSound = sound;
    for (auto& channel : channels)
    {
        channel.network.resetModel(sound);
        channel.resampler.clear();
        channel.postFilter.clear();
        channel.excessKnee.reset();
        channel.outputClip.reset();
    }
    gateStage.resetDetectors(); // the fuzz filters carry on
    if (Sounds::isPedal(sound))
        gateStage.setVoicing(gateVoicing(sound));
    lastConditioning = -1.0f;
    rateExponent = (smoothedControls[2] - 0.5f) * 2.0f * wahOctaves;
    coreFade = 0.0f;
}

void DriveCore::deriveSettings(Sound sound) noexcept
{
    const float driveNorm = smoothedControls[0], drive = smoothedControls[1];
    const float gate = smoothedControls[3];
    auto& s = settings;

    // Conditioning and drive excess.
    const bool pedal = Sounds::isPedal(sound);
    const float conditioning =
        std::clamp((driveNorm - Voicing::conditioningStart) / Voicing::conditioningSpan, 0.0f, 1.0f);
    if (!pedal)
    {
        s.conditioning = conditioning;
        s.excess = 0.0f;
    }
    else
    {
        const float scaled = conditioning * Voicing::driveScale[(size_t)Sounds::pedalIndex(sound)];
        s.excess = std::max(scaled - Voicing::conditioningFullScale, 0.0f);
        s.conditioning = std::min(scaled / Voicing::conditioningFullScale, 1.0f);

        if (std::abs(s.conditioning - lastConditioning) > 0.001f)
        {
            lastConditioning = s.conditioning;
            for (auto& channel : channels)
                channel.network.setConditioning(s.conditioning);
        }
    }

    // Input gain and the tanh stage.
    s.tanhStage = false;
    s.inGain = s.outGain = 1.0f;
    if (pedal)
    {
        s.preGain = drive < 0.0f ? Dsp::decibelsToGain(drive) : 1.0f;
    }
    else if (s.conditioning < 0.5f)
    {
        s.preGain = Dsp::decibelsToGain(-Voicing::synthAttenuationDb * (1.0f - 2.0f * s.conditioning));
    }
    else
    {
        const float tanhDriveDb = (2.0f * s.conditioning - 1.0f) * Voicing::synthDriveDb;
        s.preGain = 1.0f;
        if (tanhDriveDb > 0.0f)
        {
            s.tanhStage = true;
            s.inGain = Dsp::decibelsToGain(tanhDriveDb);
            s.outGain = Dsp::decibelsToGain(Voicing::synthMakeUpFraction * tanhDriveDb);
        }
    }

    const double trainedRate = Voicing::modelRate[(size_t)Sounds::networkIndex(sound)];
    s.modelRate = pedal ? trainedRate : trainedRate * std::exp2((double)rateExponent);
    for (auto& channel : channels)
        channel.resampler.setRatio(s.modelRate);

    // Drive excess.
    s.excessGain = Dsp::decibelsToGain(s.excess);
    s.clipGain = Dsp::decibelsToGain(s.excess / 2.0f);
    s.ceiling = pedal ? Voicing::clipCeiling[(size_t)Sounds::pedalIndex(sound)] : 0.0f;

    // Gate (pedal sounds); the excess alone runs its detector too, at the lowest threshold.
    gateStage.setAmount(pedal ? gate : 0.0f, s.excess > 0.0f);
    gateStage.setDrive(driveNorm);

    // Level.
    s.levelDb = outputLevelDb(sound, drive);
    s.levelGain = Dsp::decibelsToGain(s.levelDb);
}

void DriveCore::processChannel(float* samples, int numSamples, Sound sound) noexcept
{
    conditionInput(0, samples, numSamples);
    runNetwork(channels[0], samples, numSamples, sound);
    conditionOutput(0, samples, numSamples, sound);
}

// Two different channels: each goes through exactly the steps of `processChannel`, but the two
// networks run side by side, so that their resamplers' chains of dependent adds overlap.
void DriveCore::processChannels(float* left, float* right, int numSamples, Sound sound) noexcept
{
    conditionInput(0, left, numSamples);
    conditionInput(1, right, numSamples);
    runNetworks(left, right, numSamples, sound);
    conditionOutputs(left, right, numSamples, sound);
}

void DriveCore::conditionInput(int index, float* samples, int numSamples) noexcept
{
    const auto& s = settings;
    auto& channel = channels[(size_t)index];
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= s.preGain;

    // The gate follows the level the network is fed; its dead zone goes before the knee.
    if (gateStage.isRunning())
        gateStage.detect(index, samples, numSamples);

    const bool pedal = s.ceiling > 0.0f; // the pedal sounds
    const Dsp::SoftKneeCurve knee{Voicing::excessKnee, Voicing::excessKneeWidth};
    if (s.excess > 0.0f)
        channel.excessKnee.begin(knee);

    for (int i = 0; i < numSamples; ++i)
    {
        float v = samples[i];

        // The knee runs oversampled and anti-aliased; below the excess its half-bands keep running
        // on the plain signal (pedal sounds), ready for the moment the excess starts.
        if (s.excess > 0.0f)
            v = (float)channel.excessKnee.process(knee, (double)(v * s.excessGain));
        else if (pedal)
            v = (float)channel.excessKnee.bypass((double)v);

        if (s.tanhStage)
            v = 0.5f * std::tanh(2.0f * v * s.inGain);

        samples[i] = v;
    }
}

void DriveCore::runNetwork(ChannelModel& channel, float* samples, int numSamples, Sound sound) noexcept
{
    auto& network = channel.network;
    const double modelRate = settings.modelRate;

    if (std::abs(modelRate / coreSampleRate - 1.0) < directRateTolerance)
    {
        if (Sounds::isSynth(sound))
            for (int i = 0; i < numSamples; ++i)
                samples[i] = network.stepShapedModel(samples[i], modelRate);
        else
            for (int i = 0; i < numSamples; ++i)
                samples[i] = network.stepModel(samples[i]);
        return;
    }

    if (Sounds::isSynth(sound))
        channel.resampler.process(samples, numSamples,
                                  [&network, modelRate](float x)
                                  { return network.stepShapedModel(x, modelRate); });
    else
        channel.resampler.process(samples, numSamples, [&network](float x) { return network.stepModel(x); });
}

void DriveCore::runNetworks(float* left, float* right, int numSamples, Sound sound) noexcept
{
    const double modelRate = settings.modelRate;
    if (std::abs(modelRate / coreSampleRate - 1.0) < directRateTolerance)
    {
        runNetwork(channels[0], left, numSamples, sound);
        runNetwork(channels[1], right, numSamples, sound);
        return;
    }

    auto& networkA = channels[0].network;
    auto& networkB = channels[1].network;
    if (Sounds::isSynth(sound))
        ChannelResampler::processPair(
            channels[0].resampler, channels[1].resampler, left, right, numSamples,
            [&networkA, modelRate](float x) { return networkA.stepShapedModel(x, modelRate); },
            [&networkB, modelRate](float x) { return networkB.stepShapedModel(x, modelRate); });
    else
        ChannelResampler::processPair(
            channels[0].resampler, channels[1].resampler, left, right, numSamples,
            [&networkA](float x) { return networkA.stepModel(x); },
            [&networkB](float x) { return networkB.stepModel(x); });
}

void DriveCore::conditionOutput(int index, float* samples, int numSamples, Sound sound) noexcept
{
    clipOutput(index, samples, numSamples, sound);
    // The gated fuzz follows the clip; the gate gain waits for the post filter and the level.
    gateStage.shape(index, samples, numSamples);
    filterAndLevel(index, samples, numSamples, sound);
    gateStage.applyGain(index, samples, numSamples);
    coreFade = fadeAndLimit(samples, numSamples, sound, coreFade);
}

// Both channels through exactly the steps of `conditionOutput`, each channel's in the same order;
// only the post filters of the two run side by side, so that their chains of dependent
// double-precision operations overlap.
void DriveCore::conditionOutputs(float* left, float* right, int numSamples, Sound sound) noexcept
{
    clipOutput(0, left, numSamples, sound);
    clipOutput(1, right, numSamples, sound);
    gateStage.shape(0, left, numSamples);
    gateStage.shape(1, right, numSamples);

    const PostFilter& post = postFilters[(size_t)Sounds::networkIndex(sound)];
    const float level = settings.levelGain;
    if (post.enabled)
    {
        auto& leftFilter = channels[0].postFilter;
        auto& rightFilter = channels[1].postFilter;
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = (float)leftFilter.process(post.coefficients, (double)left[i]) * level;
            right[i] = (float)rightFilter.process(post.coefficients, (double)right[i]) * level;
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] *= level;
            right[i] *= level;
        }
    }

    gateStage.applyGain(0, left, numSamples);
    gateStage.applyGain(1, right, numSamples);
    // Both channels fade from the same point.
    fadeAndLimit(left, numSamples, sound, coreFade);
    coreFade = fadeAndLimit(right, numSamples, sound, coreFade);
}

void DriveCore::clipOutput(int index, float* samples, int numSamples, Sound sound) noexcept
{
    const auto& s = settings;
    auto& channel = channels[(size_t)index];
    const bool synth = Sounds::isSynth(sound);
    const Dsp::TanhClipCurve clip{(double)s.ceiling, (double)s.clipGain};
    if (s.excess > 0.0f)
        channel.outputClip.begin(clip);

    for (int i = 0; i < numSamples; ++i)
    {
        float y = samples[i];

        if (s.tanhStage)
            y = Voicing::synthTanhCeiling * std::tanh(y * s.outGain / Voicing::synthTanhCeiling);

        // The clip likewise runs oversampled and anti-aliased.
        if (s.excess > 0.0f)
            y = (float)channel.outputClip.process(clip, (double)y);
        else if (!synth)
            y = (float)channel.outputClip.bypass((double)y);

        samples[i] = y;
    }
}

void DriveCore::filterAndLevel(int index, float* samples, int numSamples, Sound sound) noexcept
{
    auto& channel = channels[(size_t)index];
    const PostFilter& post = postFilters[(size_t)Sounds::networkIndex(sound)];
    const float level = settings.levelGain;
    for (int i = 0; i < numSamples; ++i)
    {
        float y = samples[i];
        if (post.enabled)
            y = (float)channel.postFilter.process(post.coefficients, (double)y);
        samples[i] = y * level;
    }
}

float DriveCore::fadeAndLimit(float* samples, int numSamples, Sound sound, float fade) const noexcept
{
    const bool synth = Sounds::isSynth(sound);
    const auto limit = [](float y)
    {
        return std::copysign(Voicing::synthLimitKnee + Voicing::synthLimitWidth *
                                                           std::tanh((std::abs(y) - Voicing::synthLimitKnee) /
                                                                     Voicing::synthLimitWidth),
                             y);
    };

    // Once the fade has ended it stays at exactly 1, and a sample times 1 is the sample.
    if (fade >= 1.0f)
    {
        if (synth)
            for (int i = 0; i < numSamples; ++i)
                if (std::abs(samples[i]) > Voicing::synthLimitKnee)
                    samples[i] = limit(samples[i]);
        return fade;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        fade = std::min(fade + coreFadeStep, 1.0f);
        float y = samples[i];
        if (synth && std::abs(y) > Voicing::synthLimitKnee)
            y = limit(y);
        samples[i] = y * fade;
    }
    return fade;
}
