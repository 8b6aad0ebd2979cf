// Models 4 "Saw" and 5 "Bassy": synth-fuzz voices that follow the player. A voice is built only
// from what the network itself is given per sample: the signal x and the front end's level L,
// onset ramp c and sub-octave square S (SynthFrontEnd, the network's own definition of them).
//
//   blend  = fuzzMix tanh(fuzzDrive x) + subMix S          a clipped copy plus the sub-octave
//   gate   = smoothstep((L - gateClosed) / (gateOpen - gateClosed))
//   sweep  = sweepOctaves (1 - c)^2 min(L / fullSweepLevel, 1)   opens at each onset, louder notes
//                                                                further, and closes as c rises
//   cutoff = baseCutoff 2^sweep (at most 0.45 x 44.1 kHz)
//   dynamics = 10^(levelTracking x 30 (clamp(L, 0, 2) - 1.5) / 20)   evens out the picking
//   y      = outputScale x two cascaded one-pole low-passes at `cutoff` of (gate x dynamics x blend)
//
// The low-passes are trapezoidal (topology-preserving) one-poles. Everything runs at 4x the network
// rate: the signal is upsampled with the reference oversampler, L, c and S are held for the four
// sub-steps of their sample (they are the network's per-sample inputs), and the result is
// band-limited back down. Each stage is a shape an LSTM cell represents directly (a memoryless
// blend and a leaky integrator whose leak its gates set from L and c), which keeps the voices
// learnable while they sweep.
#pragma once

#include "ReferenceModel.h"
#include "SynthFrontEnd.h"

namespace qmref
{

struct SynthVoice
{
    double fuzzDrive;      // the clipped copy is tanh(fuzzDrive x)
    double fuzzMix;        // its share of the blend
    double subMix;         // share of the sub-octave square
    double gateClosed;     // L at or below this: silent
    double gateOpen;       // L at or above this: fully open
    double baseCutoff;     // Hz, cutoff of a settled note
    double sweepOctaves;   // extra cutoff at the onset of a note at full sweep level
    double fullSweepLevel; // L from which the sweep is full
    double levelTracking;  // dB of output per dB of input envelope, on top of the voice's own
    double outputScale;
};

namespace SynthVoices
{
// Both voices even out the picking like a sustainer: the gate and the sub-octave's envelope scaling
// already make them follow the input strongly, and the level tracking takes 3 dB (guitar) or
// 4.5 dB (bass) off for every 10 dB more input, which also keeps them level across the Drive
// range's input attenuation.
// Guitar: a buzzing, bright square-wave lead with a little sub; the filter opens 2.5 octaves at
// the pick and settles around 1 kHz.
constexpr SynthVoice saw{30.0, 0.7, 0.3, 0.15, 0.5, 1000.0, 2.5, 1.5, -0.3, 1.0};
// Bass: the sub-octave in front, a softer clip, a darker filter that settles at 300 Hz.
constexpr SynthVoice bassy{12.0, 0.4, 0.8, 0.15, 0.5, 300.0, 3.0, 1.5, -0.45, 1.0};
constexpr int oversampling = 4;
} // namespace SynthVoices

class SynthReference : public ReferenceModel
{
public:
    explicit SynthReference(const SynthVoice& voiceToUse)
        : voice(voiceToUse)
    {
    }

    void setConditioning(double) override {}
    std::vector<float> process(const std::vector<float>& input) override;

    // The front end's network inputs for a whole performance, three per sample (L, c, S).
    static std::vector<float> features(const std::vector<float>& input);

    const SynthVoice& parameters() const { return voice; }

    // The level tracking factor for a level L.
    static double dynamics(const SynthVoice& voice, double level);

private:
    SynthVoice voice;
};

} // namespace qmref
