#include "dsp/drive/SpectralShaper.h"

#include "dsp/common/DspHelpers.h"
#include "dsp/network/NetworkMath.h"

#include <DriveVoicing.h>

#include <algorithm>
#include <cmath>

using Lanes::Float4;
constexpr int lanes = Float4::width;

namespace
{
// Front end, per model sample. At the nominal model rate of 44.1 kHz: a 4 ms attack and 120 ms
// release envelope, an onset ramp from 0 to 1 in about 2.4 s, and two one-poles at 500 Hz ahead
// of the sub-octave trigger.
constexpr float envelopeAttack = 0.00565289613f;
constexpr float envelopeRelease = 0.000188946622f;
constexpr float rampIncrementPerSample = 9.38953872e-6f;
constexpr float subOctaveLowpass = 0.0687597021f; // 500 Hz at the training rate
constexpr double subOctaveLowpassHz = 500.0;
constexpr double trainingRate = 44100.0;
constexpr float rampRestartLevel = 0.0295f; // envelope above which an armed ramp restarts at 0
constexpr float rampArmLevel = 0.0106f;     // envelope below which the ramp is armed again
constexpr float triggerThreshold = 0.15f;   // Schmitt threshold as a fraction of the envelope
constexpr float subOctaveEnvelopeGain = 8.0f;
constexpr float levelOffset = 0.00001f; // keeps log10 finite at silence
constexpr float levelFloorDb = 60.0f, levelRangeDb = 30.0f;

// Onset detector: time constants in seconds and the trigger rule.
constexpr double detectorFastSeconds = 0.001, detectorFallSeconds = 0.01, detectorSlowSeconds = 0.1;
constexpr float onsetMinimumLevel = 0.01f, onsetRiseRatio = 1.5f, onsetHoldoffSeconds = 0.08f;
constexpr float onsetTimeLimitSeconds = 1.4f;

// Shaper, per model sample: the voicing the training scripts share (DriveVoicing).
namespace Voicing = DriveVoicing;
constexpr float squareDrive = Voicing::shaperSquareDrive; // t(185 x), a near-square copy of the input
constexpr float energyCoefficient = Voicing::shaperEnergyCoefficient; // band mean-square one-pole
constexpr float gainCoefficient = Voicing::shaperGainCoefficient;     // glide of band gains and injections
constexpr int subOctaveBands = Voicing::shaperSubOctaveBands; // 40, 80 and 160 Hz take the sub-octave square
constexpr float energyFloor = Voicing::shaperEnergyFloor;
constexpr float shaperOutputCap = Voicing::shaperOutputCap;
static_assert(Voicing::shaperFramePeriod == SpectralShaper::framePeriod,
              "the shaper's frame is its voicing's");
static_assert(Voicing::shaperBands.size() == SpectralShaper::numBands, "one band section per band");

// The octave band-pass sections (a0 = 1) laid out by lane, one array per coefficient. Lanes 9..11
// are padding: all-zero coefficients keep their states and outputs at 0.
constexpr std::array<float, SpectralShaper::bandLanes> bandLanes(size_t coefficient)
{
    std::array<float, SpectralShaper::bandLanes> lanes{};
    for (size_t b = 0; b < Voicing::shaperBands.size(); ++b)
        lanes[b] = Voicing::shaperBands[b][coefficient];
    return lanes;
}
alignas(16) constexpr auto bandB0Lanes = bandLanes(0);
alignas(16) constexpr auto bandB1Lanes = bandLanes(1);
alignas(16) constexpr auto bandB2Lanes = bandLanes(2);
alignas(16) constexpr auto bandA1Lanes = bandLanes(3);
alignas(16) constexpr auto bandA2Lanes = bandLanes(4);
constexpr const float* bandB0 = bandB0Lanes.data();
constexpr const float* bandB1 = bandB1Lanes.data();
constexpr const float* bandB2 = bandB2Lanes.data();
constexpr const float* bandA1 = bandA1Lanes.data();
constexpr const float* bandA2 = bandA2Lanes.data();

// One transposed direct form II step of four band sections.
inline Float4 bandSection(int offset, Float4 x, float* z1, float* z2) noexcept
{
    const Float4 y = Float4::loadAligned(bandB0 + offset) * x + Float4::loadAligned(z1 + offset);
    storeAligned(z1 + offset,
                 (Float4::loadAligned(bandB1 + offset) * x - Float4::loadAligned(bandA1 + offset) * y) +
                     Float4::loadAligned(z2 + offset));
    storeAligned(z2 + offset,
                 Float4::loadAligned(bandB2 + offset) * x - Float4::loadAligned(bandA2 + offset) * y);
    return y;
}
} // namespace

void SpectralShaper::reset(const ShaperWeights& newWeights) noexcept
{
    weights = &newWeights;
    envelope = 0.0f;
    rampArmed = true;
    onsetRamp = 1.0f;
    lowpass1 = lowpass2 = 0.0f;
    trigger = -1.0f;
    subOctave = 1.0f;
    previousMargin = 0.0f;
    squareDelayed.fill(1.0f);
    squareSteps.fill(0.0f);
    attack = envelopeAttack;
    release = envelopeRelease;
    rampIncrement = rampIncrementPerSample;
    lowpassCoefficient = subOctaveLowpass;

    fastEnvelope = slowAverage = 0.0f;
    timeSinceTrigger = 1.0f;
    previousRamp = 1.0f;
    onsetTime = onsetTimeLimitSeconds;
    detectorRate = -1.0;

    for (auto& bank : bandZ1)
        bank.fill(0.0f);
    for (auto& bank : bandZ2)
        bank.fill(0.0f);
    bandEnergy.fill(0.0f);
    bandGain.fill(1.0f);
    bandGainTarget.fill(1.0f);
    bandInject.fill(0.0f);
    bandInjectTarget.fill(0.0f);
    networkState.fill(0.0f);
    frameCounter = 0;
}

FrontEndFeatures SpectralShaper::frontEnd(float x, double modelRate) noexcept
{
    const float magnitude = std::abs(x);
    envelope += (magnitude - envelope) * (magnitude > envelope ? attack : release);

    if (envelope > rampRestartLevel && rampArmed)
    {
        rampArmed = false;
        onsetRamp = 0.0f;
    }
    if (envelope < rampArmLevel)
        rampArmed = true;
    if (onsetRamp < 1.0f)
        onsetRamp = std::min(onsetRamp + rampIncrement, 1.0f);

    if (modelRate != detectorRate)
    {
        detectorRate = modelRate;
        fastCoefficient = (float)Dsp::onePoleForTime(detectorFastSeconds, modelRate);
        fallCoefficient = (float)Dsp::onePoleForTime(detectorFallSeconds, modelRate);
        slowCoefficient = (float)Dsp::onePoleForTime(detectorSlowSeconds, modelRate);
        sampleTime = (float)(1.0 / modelRate);
        // The sub-octave detector's low-passes stay at 500 Hz of the real signal. Fixed per sample
        // they followed the model rate, and with the wah gliding the rate down they no longer let a
        // held note above a few hundred hertz through: the square stopped, the voice turned into
        // an offset and faded. At the rate the networks were trained at it is the trained value.
        lowpassCoefficient = modelRate == trainingRate
                                 ? subOctaveLowpass
                                 : (float)Dsp::onePoleForFrequency(subOctaveLowpassHz, modelRate);
    }

    // Each upward crossing of the Schmitt trigger flips the square: half the input's frequency.
    lowpass1 += (x - lowpass1) * lowpassCoefficient;
    lowpass2 += (lowpass1 - lowpass2) * lowpassCoefficient;
    const float threshold = triggerThreshold * envelope;
    const float margin = lowpass2 - threshold;
    // Where the square flips: a band-limited step, the integral of a quintic B-spline (six model
    // samples wide), centred three model samples after the crossing. The crossing lies between the
    // last sample and this one, where the line through their two margins (lowpass2 against the
    // threshold) meets zero. The step's first sample is this one, so the square is delayed by three
    // model samples (68 us at 44.1 kHz): `squareDelayed` holds the switched square of the three
    // samples before, `squareSteps` what the steps still add to the next five.
    float square = squareDelayed[2] + squareSteps[0];
    squareDelayed[2] = squareDelayed[1];
    squareDelayed[1] = squareDelayed[0];
    for (size_t k = 0; k + 1 < squareSteps.size(); ++k)
        squareSteps[k] = squareSteps[k + 1];
    squareSteps.back() = 0.0f;
    if (lowpass2 > threshold)
    {
        if (!(trigger > 0.0f))
        {
            subOctave = -subOctave;
            // p: the share of the last sample interval after the crossing, 0 to 1 (the margin
            // before was not above 0); q the share before it.
            const float span = margin - previousMargin;
            const float p = span > 0.0f ? std::min(margin / span, 1.0f) : 1.0f;
            const float q = 1.0f - p;
            const float height = subOctave + subOctave;
            // The step over its six samples less the switched square (which moves at the fourth):
            // B0(p), B1(p), B2(p), -B2(q), -B1(q), -B0(q), with B0..B2 the B-spline's integral over
            // its first three unit intervals.
            const auto b0 = [](float a) { return a * a * a * a * a * a / 720.0f; };
            const auto b1 = [](float a) {
                return (1.0f + a * (6.0f + a * (15.0f + a * (20.0f + a * (15.0f + a * (6.0f - 5.0f * a)))))) /
                       720.0f;
            };
            const auto b2 = [](float a)
            {
                return (58.0f +
                        a * (156.0f + a * (150.0f + a * (40.0f + a * (-30.0f + a * (-24.0f + 10.0f * a)))))) /
                       720.0f;
            };
            square += height * b0(p);
            squareSteps[0] += height * b1(p);
            squareSteps[1] += height * b2(p);
            squareSteps[2] -= height * b2(q);
            squareSteps[3] -= height * b1(q);
            squareSteps[4] -= height * b0(q);
        }
        trigger = 1.0f;
    }
    else if (lowpass2 < -threshold)
    {
        trigger = -1.0f;
    }
    squareDelayed[0] = subOctave;
    previousMargin = margin;

    fastEnvelope +=
        (magnitude - fastEnvelope) * (magnitude > fastEnvelope ? fastCoefficient : fallCoefficient);
    slowAverage += (fastEnvelope - slowAverage) * slowCoefficient;
    timeSinceTrigger += sampleTime;
    const bool attackDetected = fastEnvelope > onsetMinimumLevel &&
                                fastEnvelope > onsetRiseRatio * slowAverage &&
                                timeSinceTrigger > onsetHoldoffSeconds;
    if (attackDetected || previousRamp > onsetRamp)
    {
        timeSinceTrigger = 0.0f;
        onsetTime = sampleTime;
    }
    else if (onsetTime < onsetTimeLimitSeconds)
    {
        onsetTime += sampleTime;
    }
    previousRamp = onsetRamp;

    FrontEndFeatures features;
    features.level = (20.0f * std::log10(envelope + levelOffset) + levelFloorDb) / levelRangeDb;
    features.ramp = onsetRamp;
    features.subOctave = std::min(subOctaveEnvelopeGain * envelope, 1.0f) * square;
    return features;
}

float SpectralShaper::shape(float x, float y, const FrontEndFeatures& features) noexcept
{
    const float square = NetworkMath::tanh(squareDrive * x);
    alignas(16) const float synthetic[bandLanes] = {features.subOctave,
                                                    features.subOctave,
                                                    features.subOctave,
                                                    square,
                                                    square,
                                                    square,
                                                    square,
                                                    square,
                                                    square,
                                                    0.0f,
                                                    0.0f,
                                                    0.0f};
    static_assert(subOctaveBands == 3, "the synthetic input above gives the square to bands 0-2");

    const Float4 input = Float4::broadcast(x), network = Float4::broadcast(y);
    const Float4 one = Float4::broadcast(1.0f), energyK = Float4::broadcast(energyCoefficient);
    const Float4 gainK = Float4::broadcast(gainCoefficient);
    alignas(16) float contribution[bandLanes];

    for (int b = 0; b < bandLanes; b += lanes)
    {
        const Float4 e = bandSection(b, input, bandZ1[0].data(), bandZ2[0].data());
        Float4 energy = Float4::loadAligned(bandEnergy.data() + b);
        energy = energy + (e * e - energy) * energyK;
        storeAligned(bandEnergy.data() + b, energy);

        Float4 gain = Float4::loadAligned(bandGain.data() + b);
        gain = gain + (Float4::loadAligned(bandGainTarget.data() + b) - gain) * gainK;
        storeAligned(bandGain.data() + b, gain);
        Float4 inject = Float4::loadAligned(bandInject.data() + b);
        inject = inject + (Float4::loadAligned(bandInjectTarget.data() + b) - inject) * gainK;
        storeAligned(bandInject.data() + b, inject);

        const Float4 q = bandSection(b, network, bandZ1[1].data(), bandZ2[1].data());
        const Float4 n =
            bandSection(b, Float4::loadAligned(synthetic + b), bandZ1[2].data(), bandZ2[2].data());
        storeAligned(contribution + b, (gain - one) * q + inject * n);
    }

    // Bands added in order onto the network output; with gains 1 and injections 0 (after a reset)
    // every term is exactly 0 and the result is y itself.
    float out = y;
    for (int b = 0; b < numBands; ++b)
        out += contribution[b];

    if (frameCounter == framePeriod - 1)
    {
        frameCounter = 0;
        updateNetwork(features);
    }
    else
    {
        ++frameCounter;
    }
    return out;
}

void SpectralShaper::updateNetwork(const FrontEndFeatures& features) noexcept
{
    alignas(16) float input[shaperInputStride] = {};
    for (int b = 0; b < numBands; ++b)
        input[b] = std::log10(bandEnergy[(size_t)b] + energyFloor) / 3.0f + 1.0f;
    input[numBands] = features.level;
    input[numBands + 1] = features.ramp;

    alignas(16) float outputs[shaperOutputs];
    shaperNetworkStep(*weights, input, networkState.data(), outputs);
    for (int b = 0; b < numBands; ++b)
    {
        bandGainTarget[(size_t)b] = outputs[b];
        bandInjectTarget[(size_t)b] = outputs[numBands + b];
    }
}

void shaperNetworkStep(const ShaperWeights& weights, const float* features, float* hidden,
                       float* outputs) noexcept
{
    alignas(16) float fromInput[shaperGateRows];
    alignas(16) float fromState[shaperGateRows];
    for (int r = 0; r < shaperGateRows; ++r)
    {
        fromInput[r] = weights.inputBias[r] +
                       Lanes::dot(weights.inputWeights + r * shaperInputStride, features, shaperInputStride);
        fromState[r] = weights.recurrentBias[r] +
                       Lanes::dot(weights.recurrentWeights + r * shaperHiddenSize, hidden, shaperHiddenSize);
    }

    const Float4 one = Float4::broadcast(1.0f);
    for (int u = 0; u < shaperHiddenSize; u += lanes)
    {
        const int z = shaperHiddenSize + u, n = 2 * shaperHiddenSize + u;
        const Float4 reset =
            NetworkMath::sigmoid(Float4::loadAligned(fromInput + u) + Float4::loadAligned(fromState + u));
        const Float4 update =
            NetworkMath::sigmoid(Float4::loadAligned(fromInput + z) + Float4::loadAligned(fromState + z));
        const Float4 candidate = NetworkMath::tanh(Float4::loadAligned(fromInput + n) +
                                                   reset * Float4::loadAligned(fromState + n));
        const Float4 previous = Float4::loadAligned(hidden + u);
        storeAligned(hidden + u, update * previous + (one - update) * candidate);
    }

    for (int k = 0; k < shaperOutputs; ++k)
    {
        const float sum = weights.outputBias[k] +
                          Lanes::dot(weights.outputWeights + k * shaperHiddenSize, hidden, shaperHiddenSize);
        outputs[k] = std::min(std::exp(sum), shaperOutputCap);
    }
}
