// Model 3 "Wooly": a cascaded-clipper sustainer. An input booster (common-emitter with shunt
// feedback), the sustain pot (turned by the conditioning value), two clipping stages (the same
// common-emitter stage with a silicon diode pair, in series with a capacitor, from base to
// collector, which limits the AC swing), a passive tone stack whose middle setting scoops the mids
// between a low-pass and a high-pass leg, and an output booster. Silicon NPN transistors, 9 V.
//
// Circuit:
//   source -- 39 k -- 100 nF -- booster base
//   each shunt-feedback stage: 470 k collector-base, 100 k base-ground, 12 k collector load,
//     390 ohm emitter, 510 pF collector-base; the two clipping stages add 47 nF in series with an
//     anti-parallel 1N914-class pair from base to collector
//   booster collector -- 100 nF -- 1 k + (1 - share) 100 k -- wiper (share x 100 k to ground)
//     -- 100 nF -- 10 k -- clipper 1;  clipper 1 collector -- 100 nF -- clipper 2 base
//   tone stack from clipper 2 collector through 100 nF: 33 k -- 10 nF to ground (low leg),
//     3.9 nF -- 22 k to ground (high leg), 50 k + 50 k blend between the legs, wiper out
//   output stage: 100 nF in, 470 k / 100 k bias, 10 k collector, 2.7 k emitter, 100 nF -- 100 k load
// Rest points (hand-checked by the tests): shunt stages base 0.78 V, collector 4.6 V; output stage
// base 1.55 V, collector 5.6 V.
#pragma once

#include "NodalCircuit.h"
#include "ReferenceModel.h"

namespace qmref
{

namespace WoolyParts
{
constexpr double supply = 9.0;       // V
constexpr double inputSeries = 39e3; // ohm
constexpr double coupling = 100e-9;  // F, every stage-to-stage capacitor
// The common-emitter stage of the booster and both clippers.
constexpr double collectorToBase = 470e3;   // ohm
constexpr double baseToGround = 100e3;      // ohm
constexpr double collectorLoad = 12e3;      // ohm
constexpr double emitterResistor = 390.0;   // ohm
constexpr double millerCapacitor = 510e-12; // F, collector to base
constexpr double clipperCapacitor = 47e-9;  // F, in series with the diode pair
constexpr DiodeParameters siliconDiode{2.52e-9, 1.752};
// Sustain: 1 k in series with a 100 k audio-taper pot, then 10 k into the first clipper.
constexpr double sustainSeries = 1e3;     // ohm
constexpr double sustainPot = 100e3;      // ohm
constexpr double minimumPotShare = 1.0;   // ohm
constexpr double sustainToClipper = 10e3; // ohm
// The conditioning turns the wiper share from 10^-1.5 to 10^-0.5: the top decade of the pot is
// left out. Past it the two cascaded clippers add only hiss and compression: every note and chord
// already turns into the same dense square wave, and a 24-unit network could not follow a
// chord's intermodulation through it (its held-out error there was 0.49).
constexpr double sustainRangeDecades = 1.5; // wiper share at conditioning 0: 10^-1.5
constexpr double sustainTopDecades = 0.5;   // wiper share at conditioning 1: 10^-0.5
// Tone stack at the middle of its blend pot.
constexpr double lowpassResistor = 33e3;     // ohm (482 Hz with the capacitor)
constexpr double lowpassCapacitor = 10e-9;   // F
constexpr double highpassCapacitor = 3.9e-9; // F (1.86 kHz with the resistor)
constexpr double highpassResistor = 22e3;    // ohm
constexpr double blendPot = 100e3;           // ohm, wiper at the middle
// Output booster.
constexpr double outputBiasUpper = 470e3;                            // ohm, supply to base
constexpr double outputBiasLower = 100e3;                            // ohm
constexpr double outputCollectorLoad = 10e3;                         // ohm
constexpr double outputEmitterResistor = 2.7e3;                      // ohm
constexpr double outputLoad = 100e3;                                 // ohm, after the output capacitor
constexpr TransistorParameters siliconNpn{5.911e-15, 1122.0, 1.271}; // 2N5088 class

constexpr int oversampling = 4;
constexpr double outputScale = 1.0;

// Audio-taper sustain pot: share of the track below the wiper.
double sustainShare(double conditioning);
} // namespace WoolyParts

class WoolyReference : public ReferenceModel
{
public:
    struct Stage
    {
        int base, collector, emitter;
        int diodeSide = groundNode; // clipping stages: between the 47 nF and the diode pair
    };
    struct Nodes
    {
        int source, inputSide, sustainTop, sustainWiper, sustainSide, toneInput, lowpassLeg, highpassLeg,
            toneWiper, output;
        Stage booster, clipper1, clipper2, outputStage;
    };

    WoolyReference()
    {
        circuitOversampling = WoolyParts::oversampling;
        build(0.5);
    }

    void setConditioning(double value) override { build(value); }
    std::vector<float> process(const std::vector<float>& input) override;

    NodalCircuit& circuit() { return network; }
    const Nodes& nodes() const { return handles; }

private:
    void build(double conditioning);
    Stage addShuntFeedbackStage(int supplyNode, bool clipping);

    NodalCircuit network;
    Nodes handles{};
};

} // namespace qmref
