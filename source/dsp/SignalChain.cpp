/*
 * Prepares and runs the stereo chain. prepare() sizes the buffers and resets the fades, and must
 * come before process(), whose first block then places most controls directly. Each block reads
 * its parameters once and may leave early, when fully off or after long silence. Otherwise the amp
 * stage runs first and its output is copied as a clean tap; the drive core, sound fade, octave,
 * fat, body and tone stages then work in place. Headroom, dry/wet mix, output gain and the on/off
 * crossfade finish the block, and its output peak feeds the next block's silence test.
 */
#include "dsp/SignalChain.h"

#include "dsp/common/DspHelpers.h"
#include "dsp/drive/DriveRange.h"

#include <cmath>

namespace
{
// Fixed timings and levels of the chain's glue.
constexpr double bypassFadeSeconds = 0.02;
constexpr double soundFadeSeconds = 0.012;
constexpr double octaveRampSeconds = 0.5;
constexpr double toneRampSeconds = 0.05;
constexpr double bodyRampSeconds = 0.05;
constexpr double driveRampSeconds = 0.1;
constexpr double outputRampSeconds = 0.3;
constexpr size_t outputGainPiece = 1024;
constexpr float silenceThreshold = 0.00001f;
// At or below this, Body becomes a gain of exactly 0; the default of -40 dB would otherwise still
// leak through at 0.01.
constexpr float bodyOffBelowDecibels = -39.5f;
// -3 dB before the mix, 10^(-0.15).
const float headroomGain = Dsp::decibelsToGain(-3.0f);
// Four cutoffs split the signal into five bands, so this count must stay one below numMeterBands.
constexpr std::array<float, 4> meterCrossovers{100.0f, 500.0f, 1300.0f, 3500.0f};

float peakOf(const float* left, const float* right, int numSamples) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        peak = std::max(peak, std::max(std::abs(left[i]), std::abs(right[i])));
    return peak;
}
} // namespace

SignalChain::SignalChain()
{
    // The atomics have no initialiser in the class, so they get a defined value before the display
    // can read them.
    for (auto& level : meterLevels)
        level.store(0.0f);
}

void SignalChain::prepare(double newSampleRate, int blockSize, float outDecibels)
{
    sampleRate = newSampleRate;
    const int preparedBlockSize = std::max(blockSize, 1);
    const int workBufferSamples = std::max(blockSize, Dsp::minimumWorkSamples);
    processSpec = {sampleRate, (juce::uint32)preparedBlockSize, 2};

    // The octave and fat amounts glide from their last setting toward 0 until the next block sets
    // the parameter's value as the new target.
    for (auto* smoother : {&downSmoother, &upSmoother, &fatSmoother})
    {
        // reset() jumps to the previous target, so the new target set after it starts a glide from
        // there.
        smoother->reset(sampleRate, octaveRampSeconds);
        smoother->setTargetValue(0.0f);
    }

    dryWet.prepare(processSpec);
    dryWet.reset();
    dryWet.setMixingRule(juce::dsp::DryWetMixingRule::sin3dB);

    soundFade = 1.0f;
    // At 48 kHz the fade lasts 576 samples, so each sample moves it by 1/576.
    soundFadeStep = (float)(1.0 / (soundFadeSeconds * sampleRate));
    meterStates.fill(0.0f);
    for (size_t i = 0; i < meterCrossovers.size(); ++i)
        meterCoefficients[i] = Dsp::onePoleForFrequency(meterCrossovers[i], (float)sampleRate);

    driveCore.prepare(processSpec);
    octaveDown.prepare(processSpec);
    octaveUp.prepare(processSpec);
    fatStage.prepare(processSpec);
    body.prepare(processSpec);

    outputGain.prepare(processSpec);
    // The target is set before reset() so that the gain snaps to it; playback then starts at the
    // Out level instead of ramping for 0.3 s.
    outputGain.setGainDecibels(outDecibels);
    outputGain.reset();
    outputGain.setRampDurationSeconds(outputRampSeconds);

    toneFilter.prepare(processSpec);

    // A block size of 0 leaves no room for the on/off crossfade, which then switches at once.
    bypassDryBuffer.setSize(2, std::max(blockSize, 0), false, false, true);
    cleanBuffer.setSize(2, workBufferSamples, false, false, true);
    cleanBuffer.clear();

    ampStage.prepare(processSpec);

    // 960 samples at 48 kHz. The minimum of 1 keeps the division in process() valid at any rate.
    bypassFadeSamples = std::max((int)(bypassFadeSeconds * sampleRate), 1);
    silenceHoldSamples = (int)sampleRate;
    silentSamples = 0;
    // Above the silence threshold on purpose: no block counts as silent until one has really been
    // processed and measured.
    lastOutputPeak = 1.0f;
    toneSmoother.reset(sampleRate, toneRampSeconds);
    bodyGainSmoother.reset(sampleRate, bodyRampSeconds);
    driveSmoother.reset(sampleRate, driveRampSeconds);
    chainStarted = false;
}

void SignalChain::process(juce::AudioBuffer<float>& buffer, const ChainParameters& p,
                          bool editorOpen) noexcept
{
    const int numSamples = buffer.getNumSamples();
    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);

    // Parameter snapshot: every value is read once, here.
    const float wet = juce::jlimit(0.0f, 1.0f, p.mix / 100.0f);
    const bool isBypassed = !p.on;
    bypassed.store(isBypassed);
    const float onTarget = isBypassed ? 0.0f : 1.0f;
    const Sound newSound = p.sound;
    const float bodyTarget = p.body > bodyOffBelowDecibels ? Dsp::decibelsToGain(p.body) : 0.0f;
    const bool ampOn = p.amp;

    dryWet.setWetMixProportion(wet);
    downSmoother.setTargetValue(p.down);
    upSmoother.setTargetValue(p.up);
    fatSmoother.setTargetValue(p.fat);
    bodyGainSmoother.setTargetValue(bodyTarget);
    toneSmoother.setTargetValue(p.tone);
    driveSmoother.setTargetValue(p.driveNormalised);
    // Out at -100 dB or lower mutes completely.
    outputGain.setGainLinear(p.out > -100.0f ? Dsp::decibelsToGain(p.out) : 0.0f);

    // The first block after preparation starts every control where the parameters stand.
    const bool firstBlock = !chainStarted;
    if (firstBlock)
    {
        // Down, Up and Fat are not set here: they keep the glide that prepare() started.
        bypassFade = onTarget;
        driveSmoother.setCurrentAndTargetValue(p.driveNormalised);
        toneSmoother.setCurrentAndTargetValue(p.tone);
        bodyGainSmoother.setCurrentAndTargetValue(bodyTarget);
        currentSound = newSound;
        chainStarted = true;
    }

    // The input is saved now because the stages overwrite the buffer in place. A block larger than
    // the saved-input buffer skips the crossfade and switches at its end.
    const bool crossfading = bypassFade != onTarget && numSamples <= bypassDryBuffer.getNumSamples();
    if (crossfading)
    {
        bypassDryBuffer.copyFrom(0, 0, left, numSamples);
        bypassDryBuffer.copyFrom(1, 0, right, numSamples);
    }

    // Leaving here advances no smoother, although the targets above are already set; a control
    // moved while off glides once the chain is on again.
    if (isBypassed && bypassFade <= 0.0f)
    {
        // Fully off: the input passes untouched.
        bypassFade = onTarget;
        return;
    }

    // Silence is counted only while the chain is fully on, so a fade in either direction restarts
    // the count.
    if (isBypassed || bypassFade < 1.0f || crossfading)
        silentSamples = 0;
    else if (isSilentAndSettled(left, right, numSamples, newSound))
        silentSamples = std::min(silentSamples + numSamples, silenceHoldSamples);
    else
        silentSamples = 0;

    // With 512-sample blocks at 48 kHz, the 94th silent block in a row reaches the hold and is the
    // first one skipped. Skipped blocks leave lastOutputPeak low, so skipping continues until the
    // input rises or a control starts moving, which zeroes the count and runs the chain in that
    // same block.
    if (silentSamples >= silenceHoldSamples)
    {
        // A second of silence in and out with every control at rest: nothing runs until sound returns.
        buffer.clear(0, 0, numSamples);
        buffer.clear(1, 0, numSamples);
        // Metering the cleared block lets the band filters decay instead of freezing at their last
        // values.
        if (editorOpen)
            updateMeters(left, right, numSamples);
        return;
    }

    juce::dsp::AudioBlock<float> block(buffer.getArrayOfWritePointers(), 2, (size_t)numSamples);
    // Must precede the amp stage, which works in place: the dry side of the mix is the raw input.
    dryWet.pushDrySamples(block);

    ampStage.process(left, right, numSamples, ampOn, firstBlock);
    // The clean tap is taken after the amp stage and before the drive core; the body and
    // octave-down stages read it below.
    cleanBuffer.copyFrom(0, 0, left, numSamples);
    cleanBuffer.copyFrom(1, 0, right, numSamples);

    runDriveCore(left, right, numSamples, p);
    // Fading here mutes only the drive core's output; the clean tap stays at full level through a
    // sound switch.
    applySoundFade(left, right, numSamples, newSound);

    const float* cleanLeft = cleanBuffer.getReadPointer(0);
    const float* cleanRight = cleanBuffer.getReadPointer(1);
    octaveUp.process(left, right, numSamples, upSmoother);
    fatStage.process(left, right, numSamples, p.fat, fatSmoother);
    body.process(cleanLeft, cleanRight, left, right, numSamples, bodyGainSmoother, bodyTarget);
    octaveDown.process(cleanLeft, cleanRight, left, right, numSamples, downSmoother);
    applyTone(left, right, numSamples);

    // Applied before the mix, so only the wet signal is lowered.
    block.multiplyBy(headroomGain);
    dryWet.mixWetSamples(block);
    // The framework's gain reserves stack for every sample it ramps over, so it runs in bounded
    // pieces: a host's audio thread has a small stack whatever the block size.
    for (size_t start = 0; start < (size_t)numSamples; start += outputGainPiece)
    {
        // A 2500-sample block runs as 1024, 1024 and 452.
        auto piece = block.getSubBlock(start, std::min(outputGainPiece, (size_t)numSamples - start));
        outputGain.process(juce::dsp::ProcessContextReplacing<float>(piece));
    }
    // Measured before the on/off crossfade, so it describes the chain alone.
    lastOutputPeak = peakOf(left, right, numSamples);

    if (editorOpen)
        updateMeters(left, right, numSamples);

    if (crossfading)
    {
        const float step = 1.0f / (float)bypassFadeSamples;
        const float* dryLeft = bypassDryBuffer.getReadPointer(0);
        const float* dryRight = bypassDryBuffer.getReadPointer(1);
        for (int i = 0; i < numSamples; ++i)
        {
            // The clamp lands exactly on the target, which the equality test at the start of the
            // next block relies on. The fade carries over between blocks: 960 samples take two
            // blocks of 512.
            bypassFade = bypassFade < onTarget ? std::min(bypassFade + step, onTarget)
                                               : std::max(bypassFade - step, onTarget);
            left[i] = dryLeft[i] * (1.0f - bypassFade) + left[i] * bypassFade;
            right[i] = dryRight[i] * (1.0f - bypassFade) + right[i] * bypassFade;
        }
    }
    else
    {
        // Either already there, or the block was too large to crossfade and the switch completes
        // now.
        bypassFade = onTarget;
    }
}

// True when the input, the previous block's output and every control are quiet. Checking the
// output lets the tails of the stages ring out before the count begins.
bool SignalChain::isSilentAndSettled(const float* left, const float* right, int numSamples,
                                     Sound newSound) const noexcept
{
    if (peakOf(left, right, numSamples) >= silenceThreshold)
        return false;

    const bool controlsAtRest =
        !(outputGain.isSmoothing() || toneSmoother.isSmoothing() || bodyGainSmoother.isSmoothing() ||
          driveSmoother.isSmoothing() || downSmoother.isSmoothing() || upSmoother.isSmoothing() ||
          fatSmoother.isSmoothing());

    return lastOutputPeak < silenceThreshold && newSound == currentSound && soundFade >= 1.0f &&
           controlsAtRest;
}

void SignalChain::runDriveCore(float* left, float* right, int numSamples, const ChainParameters& p) noexcept
{
    const float wah = p.wah * 0.01f;
    const float gate = p.gate * 0.01f;

    // At rest a single call takes the exact Drive value; the loop below instead derives it from
    // the smoothed position.
    if (!driveSmoother.isSmoothing())
    {
        driveCore.process(left, right, numSamples, p.driveNormalised, p.drive, currentSound, wah, gate);
        return;
    }

    // While Drive moves, the core follows it every control step (32 samples).
    for (int offset = 0; offset < numSamples; offset += Dsp::ControlGlide::stepSamples)
    {
        const int length = std::min(Dsp::ControlGlide::stepSamples, numSamples - offset);
        // skip() returns the value at the end of the piece, so each piece runs with the setting it
        // arrives at. 100 samples give pieces of 32, 32, 32 and 4.
        const float position = driveSmoother.skip(length);
        const float drive = DriveRange::fromNormalised(juce::jlimit(0.0f, 1.0f, position));
        driveCore.process(left + offset, right + offset, length, position, drive, currentSound, wah, gate);
    }
}

void SignalChain::applySoundFade(float* left, float* right, int numSamples, Sound newSound) noexcept
{
    // The old sound stays current until the fade reaches 0. If the request returns to it midway,
    // switching turns false and the fade simply climbs back.
    const bool switching = newSound != currentSound;
    if (!switching && soundFade >= 1.0f)
        return;

    // Smoothstep fade out of the old sound, then (next block) in with the new one.
    for (int i = 0; i < numSamples; ++i)
    {
        soundFade =
            juce::jlimit(0.0f, 1.0f, switching ? soundFade - soundFadeStep : soundFade + soundFadeStep);
        const float gain = Dsp::smoothstep(soundFade);
        left[i] *= gain;
        right[i] *= gain;
    }

    // The drive core has already run for this block, so the new sound starts with the next one. At
    // 48 kHz with 512-sample blocks, the first block fades to about 0.11, the second reaches 0 and
    // stays silent to its end, and the third fades in.
    if (switching && soundFade <= 0.0f)
        currentSound = newSound;
}

void SignalChain::applyTone(float* left, float* right, int numSamples) noexcept
{
    // Same scheme as the drive core: one call at rest, short pieces while Tone moves.
    if (!toneSmoother.isSmoothing())
    {
        toneFilter.applyTone(left, right, numSamples, toneSmoother.getCurrentValue());
        return;
    }

    for (int offset = 0; offset < numSamples; offset += Dsp::ControlGlide::stepSamples)
    {
        const int length = std::min(Dsp::ControlGlide::stepSamples, numSamples - offset);
        const float tone = toneSmoother.skip(length);
        toneFilter.applyTone(left + offset, right + offset, length, tone);
    }
}

void SignalChain::updateMeters(const float* left, const float* right, int numSamples) noexcept
{
    std::array<float, numMeterBands> peaks{};
    // A reference, so the filter states carry on from block to block.
    auto& y = meterStates;
    const auto& k = meterCoefficients;

    for (int i = 0; i < numSamples; ++i)
    {
        // Metering is mono: content of opposite sign in the two channels cancels and does not
        // show.
        const float m = (left[i] + right[i]) / 2.0f;
        for (size_t b = 0; b < y.size(); ++b)
            y[b] += k[b] * (m - y[b]);

        // All four lowpasses read the same input, and each band is the difference of two
        // neighbours. The five bands therefore add up to m again.
        peaks[0] = std::max(peaks[0], std::abs(y[0]));
        peaks[1] = std::max(peaks[1], std::abs(y[1] - y[0]));
        peaks[2] = std::max(peaks[2], std::abs(y[2] - y[1]));
        peaks[3] = std::max(peaks[3], std::abs(y[3] - y[2]));
        peaks[4] = std::max(peaks[4], std::abs(m - y[3]));
    }

    // The display takes each level with an exchange against 0; a level holds the largest peak
    // since it last looked.
    for (size_t b = 0; b < peaks.size(); ++b)
        if (peaks[b] > meterLevels[b].load(std::memory_order_relaxed))
            meterLevels[b].store(peaks[b], std::memory_order_relaxed);
}
