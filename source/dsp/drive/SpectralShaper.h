// The front end and spectral shaper of models 4 and 5: envelope, onset ramp, sub-octave square and
// onset detector feed the LSTM; after it, 27 band biquads and a 32-unit GRU (run every 512 model
// samples) add or remove the model's own output per octave band and inject a synthetic component.
#pragma once

#include "dsp/network/ModelWeights.h"

#include <array>

// The extra network inputs of models 4-5 for one model sample.
struct FrontEndFeatures
{
    float level = 0.0f;     // L, the envelope in dB mapped so that -60 dB is 0 and -30 dB is 1
    float ramp = 1.0f;      // c, the onset ramp, 0 at an onset rising to 1 over about 2.4 s
    float subOctave = 0.0f; // S, the sub-octave square scaled by the envelope
};

class SpectralShaper
{
public:
    static constexpr int numBands = 9;
    static constexpr int bandLanes = 12; // nine bands in three 4-wide vectors
    static constexpr int framePeriod = 512;

    // Selects the weight set and puts every state to its reset value.
    void reset(const ShaperWeights& weights) noexcept;

    // Envelope, onset ramp, sub-octave and onset detector for one model sample x; modelRate is the
    // rate at which the model currently runs.
    FrontEndFeatures frontEnd(float x, double modelRate) noexcept;

    // The shaped output for model sample x, network output y and this sample's features.
    float shape(float x, float y, const FrontEndFeatures& features) noexcept;

    // T of the onset detector: seconds since the last onset, held at 1.4.
    float timeSinceOnset() const noexcept { return onsetTime; }

    float getBandGain(int band) const noexcept { return bandGain[(size_t)band]; }
    float getBandInject(int band) const noexcept { return bandInject[(size_t)band]; }
    float getBandGainTarget(int band) const noexcept { return bandGainTarget[(size_t)band]; }
    float getBandInjectTarget(int band) const noexcept { return bandInjectTarget[(size_t)band]; }
    // The switched square (+-1) as of this sample; the feature is it band-limited, three samples later.
    float getSubOctave() const noexcept { return subOctave; }
    float getEnvelope() const noexcept { return envelope; }
    float getOnsetRamp() const noexcept { return onsetRamp; }
    int getFrameCounter() const noexcept { return frameCounter; }

private:
    void updateNetwork(const FrontEndFeatures& features) noexcept;

    const ShaperWeights* weights = nullptr;

    // Front end.
    float envelope = 0.0f;
    bool rampArmed = true;
    float onsetRamp = 1.0f;
    float lowpass1 = 0.0f, lowpass2 = 0.0f;
    float trigger = -1.0f;
    float subOctave = 1.0f;                               // the switched square, flipped at each crossing
    float previousMargin = 0.0f;                          // lowpass2 less the threshold, the sample before
    std::array<float, 3> squareDelayed{1.0f, 1.0f, 1.0f}; // the switched square 1, 2 and 3 samples ago
    std::array<float, 5> squareSteps{}; // what the band-limited steps add to the next five samples
    float attack = 0.0f, release = 0.0f, rampIncrement = 0.0f, lowpassCoefficient = 0.0f;

    // Onset detector.
    float fastEnvelope = 0.0f, slowAverage = 0.0f, timeSinceTrigger = 1.0f, previousRamp = 1.0f;
    float onsetTime = 1.4f;
    float fastCoefficient = 0.0f, fallCoefficient = 0.0f, slowCoefficient = 0.0f, sampleTime = 0.0f;
    double detectorRate = -1.0;

    // Band filters: banks A (input), B (network output), C (synthetic component); states z1, z2.
    alignas(16) std::array<std::array<float, bandLanes>, 3> bandZ1{};
    alignas(16) std::array<std::array<float, bandLanes>, 3> bandZ2{};
    alignas(16) std::array<float, bandLanes> bandEnergy{};
    alignas(16) std::array<float, bandLanes> bandGain{};
    alignas(16) std::array<float, bandLanes> bandGainTarget{};
    alignas(16) std::array<float, bandLanes> bandInject{};
    alignas(16) std::array<float, bandLanes> bandInjectTarget{};

    alignas(16) std::array<float, shaperHiddenSize> networkState{};
    int frameCounter = 0;
};

// One GRU step of the shaper network: `features` holds shaperInputStride floats (the last one 0),
// `hidden` the 32 units (16-byte aligned), updated in place; `outputs` receives the 18 values
// min(exp(...), 8): nine band gains then nine band injections.
void shaperNetworkStep(const ShaperWeights& weights, const float* features, float* hidden,
                       float* outputs) noexcept;
