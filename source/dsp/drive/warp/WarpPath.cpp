#include "dsp/drive/warp/WarpPath.h"

#include <algorithm>
#include <limits>

namespace
{
// The Gate value follows the chain's control glide (Dsp::ControlGlide).
constexpr int gateStepSamples = Dsp::ControlGlide::stepSamples;
constexpr float gateSnap = 2.0e-5f; // this close, or no longer moving in float: arrived

// Level compensation (dB) of the gated fuzz, rows and columns as the gate lays them out. No lower
// limit is applied to the interpolated value; the fuzz filter's ceiling is written in float.
constexpr Gate::CompensationTable compensationTable{{
    {0.0f, -1.1f, -1.96f, -3.5f, -5.59f},
    {0.0f, -1.34f, -2.53f, -4.32f, -6.52f},
    {0.0f, -1.46f, -3.18f, -5.53f, -8.27f},
    {0.0f, -1.69f, -3.68f, -5.49f, -7.3f},
    {0.0f, -2.87f, -6.87f, -11.9f, -16.97f},
    {0.0f, -2.93f, -7.42f, -14.24f, -23.92f},
}};
constexpr Gate::Voicing gateVoicing{&compensationTable, -std::numeric_limits<float>::infinity(),
                                    Gate::GainPlacement::afterFuzz, Gate::CeilingPrecision::floatShare};
} // namespace

void WarpPath::prepare(const juce::dsp::ProcessSpec& spec)
{
    grain.prepare(spec);
    gateStage.prepare(spec.sampleRate, gateVoicing);
    gateGlide = Dsp::ControlGlide::shareFor(spec.sampleRate);
    gateClock = 0;
    gateAmount = -1.0f;
}

void WarpPath::reset() noexcept
{
    grain.reset();
}

void WarpPath::updateDriveSettings(float drive) noexcept
{
    grain.updateDriveSettings(drive);
}

void WarpPath::process(float* left, float* right, int numSamples, float driveNorm, float drive,
                       float gate) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;

    const int numChannels = right != nullptr ? 2 : 1;
    bool settingsDue = gateAmount < 0.0f;
    if (gateAmount < 0.0f)
        gateAmount = gate;

    // The call runs in pieces: up to the next gate step while the Gate amount glides, otherwise up
    // to the size of the per-sample gate store, so the gate runs over calls of any length.
    for (int offset = 0; offset < numSamples;)
    {
        const bool gliding = gateAmount != gate;
        const int length = gliding ? std::min(numSamples - offset, gateStepSamples - gateClock)
                                   : std::min(numSamples - offset, Gate::maximumSamples);
        if (gateClock == 0 && gliding)
        {
            gateAmount = Dsp::ControlGlide::toward(gateAmount, gate, gateGlide, gateSnap);
            settingsDue = true;
        }
        if (settingsDue)
            gateStage.setAmount(gateAmount);
        settingsDue = false;

        // The detector follows each channel's level as it enters the path, and its dead zone takes
        // the smallest samples out before the shaper; the fuzz and the gain follow the shaper.
        float* const piece[2] = {left + offset, right != nullptr ? right + offset : nullptr};
        const bool gateRuns = gateStage.isRunning();
        if (gateRuns)
            for (int c = 0; c < numChannels; ++c)
                gateStage.detect(c, piece[c], length);
        grain.process(piece, numChannels, length, drive);
        if (gateRuns)
        {
            gateStage.setDrive(driveNorm);
            for (int c = 0; c < numChannels; ++c)
                gateStage.shape(c, piece[c], length);
        }

        gateClock = (gateClock + length) % gateStepSamples;
        offset += length;
    }
}
