#include "dsp/drive/DriveCore.h"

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
constexpr float conditioningStart = 0.32f; // normalised Drive below this gives conditioning 0
constexpr float conditioningSpan = 0.68f;
constexpr std::array<float, 4> driveScale{0.0f, 100.0f, 80.0f, 65.0f}; // models 1-3
constexpr std::array<float, 4> clipCeiling{0.0f, 0.12f, 0.05f, 0.3f};  // models 1-3
constexpr float conditioningFullScale =
    50.0f; // scaled drive where conditioning reaches 1; beyond it, dB of excess

// Models 4-5 input gain: up to -14 dB below the middle of Drive, up to 36 dB into a tanh above it,
// the tanh's output made up by 85 % of that gain.
constexpr float shapedAttenuationDb = 14.0f;
constexpr float shapedDriveDb = 36.0f;
constexpr float shapedMakeUpFraction = 0.85f;
constexpr float shapedTanhCeiling = 0.08f;
constexpr float shapedLimitKnee = 0.8f, shapedLimitWidth = 0.2f;

// Model rate: Wah moves the networks of models 4-5 by +-1.25 octaves, and each onset glides the
// rate down by up to 1.25 octaves over 1.4 s.
constexpr double nominalModelRate = 44100.0;
constexpr float wahOctaves = 1.25f;
constexpr float glideOctaves = 1.25f;
constexpr float glideSeconds = 1.4f;
constexpr double directRateTolerance = 0.000001;

// Drive excess: a knee at 0.6 into a 0.3-wide tanh, half the extra gain into the output clip.
constexpr float excessKnee = 0.6f, excessKneeWidth = 0.3f;

constexpr double coreFadeSeconds = 0.02;

// Output level per model (dB), at Drive = -10, -7.5, ..., 50.
constexpr int levelPoints = 25;
constexpr float levelStepDb = 2.5f;
constexpr float levelTable[5][levelPoints] = {
    {17.83f, 15.86f, 14.03f, 12.41f, 11.0f, 9.99f, 9.18f, 8.52f, 7.97f, 7.49f, 7.09f, 6.75f, 6.46f,
     7.25f,  5.92f,  5.03f,  4.48f,  4.1f,  3.86f, 3.74f, 3.68f, 3.66f, 3.65f, 3.65f, 3.64f},
    {22.64f, 21.26f, 20.05f, 18.96f, 17.94f, 16.81f, 15.97f, 15.37f, 14.92f, 14.59f, 14.31f, 14.08f, 13.89f,
     13.75f, 13.63f, 13.52f, 13.93f, 12.99f, 12.36f, 11.9f,  11.51f, 11.2f,  10.94f, 10.77f, 10.65f},
    {13.27f, 12.93f, 12.93f, 12.96f, 12.98f, 13.06f, 13.13f, 13.19f, 13.24f, 13.35f, 13.46f, 13.57f, 13.66f,
     13.75f, 13.84f, 13.94f, 14.03f, 14.03f, 14.02f, 13.83f, 13.01f, 12.29f, 11.53f, 11.08f, 10.59f},
    {22.19f, 22.19f, 22.19f, 22.19f, 22.16f, 21.68f, 21.09f, 20.46f, 19.77f, 19.09f, 18.36f, 17.59f, 16.82f,
     16.11f, 13.23f, 11.17f, 9.88f,  9.0f,   8.43f,  8.08f,  7.88f,  7.74f,  7.64f,  7.56f,  7.5f},
    {20.74f, 20.74f, 20.74f, 20.74f, 20.69f, 19.85f, 19.09f, 18.23f, 17.51f, 16.74f, 15.97f, 15.05f, 14.15f,
     14.31f, 11.93f, 10.37f, 9.27f,  8.61f,  8.21f,  7.93f,  7.77f,  7.67f,  7.61f,  7.56f,  7.52f},
};

// The gate of models 1-3: a level compensation (dB) per model, held at -6 dB or above, with the
// gate gain applied after the post filter and the level, and the fuzz filter's ceiling in double.
constexpr float lowestCompensationDb = -6.0f;
constexpr Gate::CompensationTable compensationTables[3] = {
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

constexpr Gate::Voicing gateVoicing(int model) noexcept
{
    return {&compensationTables[model - 1], lowestCompensationDb, Gate::GainPlacement::afterCallerLevel,
            Gate::CeilingPrecision::doubleShare};
}

inline bool isShapedModel(int model) noexcept
{
    return model >= 4;
}

float outputLevelDb(int model, float drive) noexcept
{
    const float position = std::clamp((drive + 10.0f) / levelStepDb, 0.0f, 23.999f);
    const int i = (int)position;
    const auto& table = levelTable[model - 1];
    return table[i] + (table[i + 1] - table[i]) * (position - (float)i);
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
    gateStage.prepare(fs, gateVoicing(1));
    for (auto& channel : channels)
    {
        channel.resampler.prepare(fs);
        channel.postFilter.clear();
        channel.excessKnee.reset();
        channel.outputClip.reset();
    }

    auto& model2 = postFilters[2];
    model2.coefficients = Dsp::Cookbook::lowShelf(Dsp::capDesignFrequency(250.0, fs), 3.0, 0.8, fs);
    model2.enabled = true;
    auto& model3 = postFilters[3];
    model3.coefficients = Dsp::Cookbook::lowShelf(Dsp::capDesignFrequency(450.0, fs), -5.0, 0.8, fs);
    model3.enabled = true;
    auto& model4 = postFilters[4];
    model4.coefficients = Dsp::Cookbook::highShelf(Dsp::capDesignFrequency(8000.0, fs), 7.0, 1.0, fs);
    model4.enabled = true;

    identicalChannels = false;
    lastModelIndex = 0; // the first call with a pedal model resets the models
    warp.reset();
}

void DriveCore::process(float* left, float* right, int numSamples, float driveNorm, float drive, int model,
                        float wah, float gate) noexcept
{
    warp.updateDriveSettings(drive);
    if (numSamples <= 0)
        return;
    model = std::clamp(model, 0, numPedalModels);
    if (model == 0)
    {
        warp.process(left, right, numSamples, driveNorm, drive, gate);
        return;
    }

    const std::array<float, 4> controls{driveNorm, drive, wah, gate};
    bool settingsDue = false;
    if (model != lastModelIndex)
    {
        smoothedControls = controls;
        resetModels(model);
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
    // shaped models, whose model rate follows each onset), otherwise up to the size of the
    // per-sample gate store, so the gate runs over calls of any length.
    for (int offset = 0; offset < numSamples;)
    {
        const bool gliding = isShapedModel(model) || controls != smoothedControls;
        const int length = gliding ? std::min(numSamples - offset, controlStepSamples - controlClock)
                                   : std::min(numSamples - offset, Gate::maximumSamples);
        // The settings are derived again only when a glide has moved.
        if (controlClock == 0 && gliding && advanceControls(controls))
            settingsDue = true;
        if (settingsDue)
            deriveSettings(model);
        settingsDue = false;

        const float fadeStart = coreFade;
        if (identical)
        {
            processChannel(left + offset, length, model, fadeStart);
            std::copy(left + offset, left + offset + length, right + offset);
        }
        else
        {
            processChannels(left + offset, right + offset, length, model, fadeStart);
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
        isShapedModel(lastModelIndex)
            ? std::min(channels[0].network.timeSinceOnset() / glideSeconds, 1.0f) * glideOctaves
            : 0.0f;
    rateExponent =
        Dsp::ControlGlide::toward(rateExponent, (smoothedControls[2] - 0.5f) * 2.0f * wahOctaves - glide,
                                  controlGlide, rateExponentSnap);
    return smoothedControls != controlsBefore || rateExponent != rateBefore;
}

void DriveCore::resetModels(int model) noexcept
{
    lastModelIndex = model;
    for (auto& channel : channels)
    {
        channel.network.resetModel(model);
        channel.resampler.clear();
        channel.postFilter.clear();
        channel.excessKnee.reset();
        channel.outputClip.reset();
    }
    gateStage.resetDetectors(); // the fuzz filters carry on
    if (!isShapedModel(model))
        gateStage.setVoicing(gateVoicing(model));
    lastConditioning = -1.0f;
    rateExponent = (smoothedControls[2] - 0.5f) * 2.0f * wahOctaves;
    coreFade = 0.0f;
}

void DriveCore::deriveSettings(int model) noexcept
{
    const float driveNorm = smoothedControls[0], drive = smoothedControls[1];
    const float gate = smoothedControls[3];
    auto& s = settings;

    // Conditioning and drive excess.
    const float conditioning = std::clamp((driveNorm - conditioningStart) / conditioningSpan, 0.0f, 1.0f);
    if (isShapedModel(model))
    {
        s.conditioning = conditioning;
        s.excess = 0.0f;
    }
    else
    {
        const float scaled = conditioning * driveScale[(size_t)model];
        s.excess = std::max(scaled - conditioningFullScale, 0.0f);
        s.conditioning = std::min(scaled / conditioningFullScale, 1.0f);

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
    if (!isShapedModel(model))
    {
        s.preGain = drive < 0.0f ? Dsp::decibelsToGain(drive) : 1.0f;
    }
    else if (s.conditioning < 0.5f)
    {
        s.preGain = Dsp::decibelsToGain(-shapedAttenuationDb * (1.0f - 2.0f * s.conditioning));
    }
    else
    {
        const float tanhDriveDb = (2.0f * s.conditioning - 1.0f) * shapedDriveDb;
        s.preGain = 1.0f;
        if (tanhDriveDb > 0.0f)
        {
            s.tanhStage = true;
            s.inGain = Dsp::decibelsToGain(tanhDriveDb);
            s.outGain = Dsp::decibelsToGain(shapedMakeUpFraction * tanhDriveDb);
        }
    }

    s.modelRate =
        isShapedModel(model) ? nominalModelRate * std::exp2((double)rateExponent) : nominalModelRate;
    for (auto& channel : channels)
        channel.resampler.setRatio(s.modelRate);

    // Drive excess.
    s.excessGain = Dsp::decibelsToGain(s.excess);
    s.clipGain = Dsp::decibelsToGain(s.excess / 2.0f);
    s.ceiling = isShapedModel(model) ? 0.0f : clipCeiling[(size_t)model];

    // Gate (models 1-3); the excess alone runs its detector too, at the lowest threshold.
    gateStage.setAmount(isShapedModel(model) ? 0.0f : gate, s.excess > 0.0f);
    gateStage.setDrive(driveNorm);

    // Level.
    s.levelDb = outputLevelDb(model, drive);
    s.levelGain = Dsp::decibelsToGain(s.levelDb);
}

void DriveCore::processChannel(float* samples, int numSamples, int model, float fadeStart) noexcept
{
    coreFade = fadeStart;
    conditionInput(0, samples, numSamples);
    runNetwork(channels[0], samples, numSamples, model);
    conditionOutput(0, samples, numSamples, model);
}

// Two different channels: each goes through exactly the steps of `processChannel`, but the two
// networks run side by side, so that their resamplers' chains of dependent adds overlap.
void DriveCore::processChannels(float* left, float* right, int numSamples, int model,
                                float fadeStart) noexcept
{
    conditionInput(0, left, numSamples);
    conditionInput(1, right, numSamples);
    runNetworks(left, right, numSamples, model);
    coreFade = fadeStart;
    conditionOutput(0, left, numSamples, model);
    coreFade = fadeStart;
    conditionOutput(1, right, numSamples, model);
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

    const bool pedal = s.ceiling > 0.0f; // models 1-3
    const Dsp::SoftKneeCurve knee{excessKnee, excessKneeWidth};
    if (s.excess > 0.0f)
        channel.excessKnee.begin(knee);

    for (int i = 0; i < numSamples; ++i)
    {
        float v = samples[i];

        // The knee runs oversampled and anti-aliased; below the excess its half-bands keep running
        // on the plain signal (models 1-3), ready for the moment the excess starts.
        if (s.excess > 0.0f)
            v = (float)channel.excessKnee.process(knee, (double)(v * s.excessGain));
        else if (pedal)
            v = (float)channel.excessKnee.bypass((double)v);

        if (s.tanhStage)
            v = 0.5f * std::tanh(2.0f * v * s.inGain);

        samples[i] = v;
    }
}

void DriveCore::runNetwork(ChannelModel& channel, float* samples, int numSamples, int model) noexcept
{
    auto& network = channel.network;
    const double modelRate = settings.modelRate;

    if (std::abs(modelRate / coreSampleRate - 1.0) < directRateTolerance)
    {
        if (isShapedModel(model))
            for (int i = 0; i < numSamples; ++i)
                samples[i] = network.stepShapedModel(samples[i], modelRate);
        else
            for (int i = 0; i < numSamples; ++i)
                samples[i] = network.stepModel(samples[i]);
        return;
    }

    if (isShapedModel(model))
        channel.resampler.process(samples, numSamples,
                                  [&network, modelRate](float x)
                                  { return network.stepShapedModel(x, modelRate); });
    else
        channel.resampler.process(samples, numSamples, [&network](float x) { return network.stepModel(x); });
}

void DriveCore::runNetworks(float* left, float* right, int numSamples, int model) noexcept
{
    const double modelRate = settings.modelRate;
    if (std::abs(modelRate / coreSampleRate - 1.0) < directRateTolerance)
    {
        runNetwork(channels[0], left, numSamples, model);
        runNetwork(channels[1], right, numSamples, model);
        return;
    }

    auto& networkA = channels[0].network;
    auto& networkB = channels[1].network;
    if (isShapedModel(model))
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

void DriveCore::conditionOutput(int index, float* samples, int numSamples, int model) noexcept
{
    const auto& s = settings;
    auto& channel = channels[(size_t)index];
    const PostFilter& post = postFilters[(size_t)model];
    const bool shaped = isShapedModel(model);
    const Dsp::TanhClipCurve clip{(double)s.ceiling, (double)s.clipGain};
    if (s.excess > 0.0f)
        channel.outputClip.begin(clip);

    for (int i = 0; i < numSamples; ++i)
    {
        float y = samples[i];

        if (s.tanhStage)
            y = shapedTanhCeiling * std::tanh(y * s.outGain / shapedTanhCeiling);

        // The clip likewise runs oversampled and anti-aliased.
        if (s.excess > 0.0f)
            y = (float)channel.outputClip.process(clip, (double)y);
        else if (!shaped)
            y = (float)channel.outputClip.bypass((double)y);

        samples[i] = y;
    }

    // The gated fuzz follows the clip; the gate gain waits for the post filter and the level.
    gateStage.shape(index, samples, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        float y = samples[i];
        if (post.enabled)
            y = (float)channel.postFilter.process(post.coefficients, (double)y);
        samples[i] = y * s.levelGain;
    }
    gateStage.applyGain(index, samples, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        coreFade = std::min(coreFade + coreFadeStep, 1.0f);
        float y = samples[i];
        if (shaped && std::abs(y) > shapedLimitKnee)
            y = std::copysign(shapedLimitKnee + shapedLimitWidth * std::tanh((std::abs(y) - shapedLimitKnee) /
                                                                             shapedLimitWidth),
                              y);
        samples[i] = y * coreFade;
    }
}
