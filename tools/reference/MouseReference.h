// Model 2 "Mouse": a non-inverting op-amp gain stage with a slow, slew-limited op-amp, a hard
// silicon diode pair to ground and a passive RC low-pass. The gain pot (turned by the
// conditioning value) sits in the feedback path; two RC legs to ground set the gain's bass
// roll-off, and at high gain the op-amp's slew limit and gain-bandwidth set the treble roll-off.
//
// The op-amp is a two-stage macro-model: an input transconductor with a tanh current limit (the
// tail current) charges the compensation capacitor, which sets both the slew rate (tail current /
// capacitance) and the gain-bandwidth (transconductance / 2 pi capacitance); a leak resistor sets
// the open-loop gain; a 50 ohm output stage follows the capacitor voltage, which clamp diodes
// keep about 1 V inside the rails.
//
// Circuit (9 V supply, 4.5 V bias):
//   source -- 22 nF -- coupled -- 1 M -- 4.5 V;  coupled -- 1 k -- plus input -- 1 nF -- ground
//   op-amp: gm = 2 pi 0.55 MHz 30 pF into 30 pF || (200000 / gm) at the compensation node,
//           current limited to the 6 uA tail (slew 0.2 V/us), 50 ohm output follower
//   output -- (100 k audio-taper pot share || 100 pF) -- minus input
//   minus input -- 47 -- 2.2 uF -- ground;  minus input -- 560 -- 4.7 uF -- ground
//   output -- 4.7 uF -- 1 k -- clip node (1N914-class pair to ground) -- 11.5 k -- out -- 3.3 nF -- ground
// Rest point: everything at 4.5 V around the op-amp, 0 V from the clipper on. The tests check the
// small-signal response against the phasor analysis of this circuit, the 0.2 V/us slew and the
// diode drop at the clip node.
#pragma once

#include "NodalCircuit.h"
#include "ReferenceModel.h"

namespace qmref
{

namespace MouseParts
{
constexpr double supply = 9.0;                          // V
constexpr double reference = 4.5;                       // V, bias of the non-inverting input
constexpr double inputCoupling = 22e-9;                 // F
constexpr double biasResistor = 1e6;                    // ohm, to the 4.5 V reference
constexpr double inputStopper = 1e3;                    // ohm
constexpr double inputShunt = 1e-9;                     // F, to ground (159 kHz with the stopper)
constexpr double gainPot = 100e3;                       // ohm, audio taper
constexpr double minimumGainResistance = 1.0;           // ohm, pot end resistance
constexpr double feedbackCapacitor = 100e-12;           // F, across the gain pot
constexpr double trebleLegResistor = 47.0;              // ohm
constexpr double trebleLegCapacitor = 2.2e-6;           // F
constexpr double bassLegResistor = 560.0;               // ohm
constexpr double bassLegCapacitor = 4.7e-6;             // F
constexpr double clipperCoupling = 4.7e-6;              // F
constexpr double clipperResistor = 1e3;                 // ohm
constexpr DiodeParameters siliconDiode{2.52e-9, 1.752}; // 1N914 class
constexpr double filterResistor = 1.5e3 + 10e3;         // ohm: fixed part plus the filter pot at mid travel
constexpr double filterCapacitor = 3.3e-9;              // F (4.19 kHz)

// LM308 class op-amp with 30 pF compensation.
constexpr double tailCurrent = 6e-6;      // A
constexpr double compensation = 30e-12;   // F, slew rate 0.2 V/us
constexpr double gainBandwidth = 0.55e6;  // Hz
constexpr double openLoopGain = 2e5;      // V/V (200 V/mV)
constexpr double outputResistance = 50.0; // ohm
constexpr double swingMargin = 1.0;       // V, output stays this far inside the rails
constexpr DiodeParameters clampDiode{1e-12, 1.0};
constexpr double clampDrop = 0.55; // V, clamp diode voltage near the tail current

constexpr int oversampling = 8;
constexpr double outputScale = 1.0;

// Audio-taper gain pot: share of the track in the feedback path, 10^(2 (c - 1)): 1 % (1 k, a gain
// of about 24 with light diode clipping) at the bottom, 10 % at mid travel, all of it at the top.
// The bottom stops short of the track's end: below about 1 k the stage is a clean follower, which
// no longer drives the diodes and is a different sound from the rest of the knob's travel.
double gainShare(double conditioning);
} // namespace MouseParts

class MouseReference : public ReferenceModel
{
public:
    struct Nodes
    {
        int source, coupled, plusInput, minusInput, compensationNode, opampOutput, trebleLeg, bassLeg,
            clipperSide, clipNode, output;
    };

    MouseReference()
    {
        circuitOversampling = MouseParts::oversampling;
        build(0.5);
    }

    void setConditioning(double value) override { build(value); }
    std::vector<float> process(const std::vector<float>& input) override;

    NodalCircuit& circuit() { return network; }
    const Nodes& nodes() const { return handles; }

private:
    void build(double conditioning);

    NodalCircuit network;
    Nodes handles{};
};

} // namespace qmref
