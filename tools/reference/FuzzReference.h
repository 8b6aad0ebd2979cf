// Model 1 "Fuzz": the two-transistor feedback fuzz with germanium PNP transistors on a negative
// supply. Q1's collector drives Q2's base directly; a resistor from Q2's emitter back to Q1's
// base closes the loop, so the pair acts as an inverting amplifier whose input resistor is the
// guitar's source impedance. Q2's emitter returns through a 1 k pot whose wiper is bypassed by a
// large capacitor: the bypassed share sets the AC gain (the fuzz control, turned by the
// conditioning value). The output is taken from the junction of Q2's split collector load.
//
// Circuit (positive ground, supply -9 V; PNP germanium):
//   source -- 4.7 k -- 2.2 uF -- Q1 base;  Q1 emitter to ground, collector -- 33 k -- supply
//   Q2 base = Q1 collector;  Q2 collector -- 8.2 k -- junction -- 470 -- supply
//   Q2 emitter -- 100 k -- Q1 base (the feedback)
//   Q2 emitter -- (1 - fuzz) x 1 k -- wiper -- fuzz x 1 k -- ground;  wiper -- 20 uF -- ground
//   junction -- 100 nF -- output -- 500 k (volume pot) -- ground
// Rest point (hand-checked by the tests): Q1 base -0.157 V, Q2 emitter -0.49 V, Q1 collector
// -0.66 V, Q2 collector -4.8 V. The output swings about 0.46 V peak to peak at most (Q2 between
// cut-off and saturation across the 470 ohm tap).
//
// Device choice: the published Ebers-Moll fit of the class (Is 19.8 uA, beta 103.5 / 10) is a
// leaky device: its reverse leakage Is / beta_r (2 uA) flows the wrong way through the 100 k
// feedback resistor, saturates Q1 and leaves Q2 nearly cut off (Q2 collector at -8 V), which is
// the classic mis-biased, sputtering unit. A builder selects transistors for this circuit; we model
// a selected low-leakage device (Is 1 uA, beta_f 70, beta_r 5, emission coefficient 1.1) that
// biases the circuit where it is meant to sit, with the published resistor values unchanged.
#pragma once

#include "NodalCircuit.h"
#include "ReferenceModel.h"

namespace qmref
{

namespace FuzzParts
{
constexpr double supply = -9.0;                                    // V, positive ground
constexpr double sourceResistance = 4.7e3;                         // ohm, pickup at mid frequencies
constexpr double inputCoupling = 2.2e-6;                           // F
constexpr double q1CollectorLoad = 33e3;                           // ohm
constexpr double feedbackResistor = 100e3;                         // ohm, Q2 emitter to Q1 base
constexpr double q2CollectorLoad = 8.2e3;                          // ohm, collector to output junction
constexpr double outputTap = 470.0;                                // ohm, output junction to supply
constexpr double fuzzPot = 1e3;                                    // ohm, linear, in Q2's emitter
constexpr double minimumPotShare = 1.0;                            // ohm, end resistance of the pot track
constexpr double emitterBypass = 20e-6;                            // F, pot wiper to ground
constexpr double outputCoupling = 100e-9;                          // F
constexpr double volumeLoad = 500e3;                               // ohm, the volume pot
constexpr TransistorParameters germaniumPnp{1e-6, 70.0, 5.0, 1.1}; // selected AC128-class device, see above
constexpr int oversampling = 8;
constexpr double outputScale = 1.0; // level into the network's target
} // namespace FuzzParts

class FuzzReference : public ReferenceModel
{
public:
    struct Nodes
    {
        int source, sourceSide, q1Base, q1Collector, q2Emitter, wiper, q2Collector, junction, output;
    };

    FuzzReference()
    {
        circuitOversampling = FuzzParts::oversampling;
        build(0.5);
    }

    // Fuzz control 0..1: the share of the emitter pot bypassed by the capacitor.
    void setConditioning(double value) override { build(value); }
    std::vector<float> process(const std::vector<float>& input) override;

    NodalCircuit& circuit() { return network; }
    const Nodes& nodes() const { return handles; }

private:
    void build(double fuzz);

    NodalCircuit network;
    Nodes handles{};
};

} // namespace qmref
