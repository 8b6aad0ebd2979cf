// The synth voices' view of the signal: level L, onset ramp c and sub-octave square S, per model
// sample, computed the way the product's synth networks compute their extra inputs (single
// precision, the same constants and order of operations), so that the references and the training
// data see exactly what the networks will see.
#pragma once

namespace qmref
{

struct SynthFeatures
{
    float level;     // L = (20 log10(env + 1e-5) + 60) / 30
    float onsetRamp; // c, 0 at a note onset, rising to 1 in about 2.4 s
    float subOctave; // S = min(8 env, 1) x square at half the input frequency, band-limited edges
};

class SynthFrontEnd
{
public:
    // Per model sample; at the nominal 44.1 kHz: 4 ms attack, 120 ms release, 500 Hz low-pass,
    // 2.4 s ramp.
    static constexpr float attack = 0.00565289613f;
    static constexpr float release = 0.000188946622f;
    static constexpr float rampIncrement = 9.38953872e-6f;
    static constexpr float lowpassCoefficient = 0.0687597021f;
    static constexpr float onsetThreshold = 0.0295f; // envelope above it starts the ramp
    static constexpr float rearmThreshold = 0.0106f; // envelope below it lets the ramp restart
    static constexpr float triggerShare = 0.15f;     // Schmitt thresholds, share of the envelope

    SynthFeatures step(float x);

    float envelope() const { return env; }

private:
    float env = 0.0f;
    bool rampArmed = true;
    float ramp = 1.0f;
    float lowpass1 = 0.0f, lowpass2 = 0.0f;
    float trigger = -1.0f;
    float square = 1.0f;                               // switched at each crossing
    float lastMargin = 0.0f;                           // lowpass2 - threshold at the sample before
    float held[3] = {1.0f, 1.0f, 1.0f};                // the switched square 1, 2 and 3 samples before
    float pending[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}; // the steps' share of the next five samples
};

} // namespace qmref
