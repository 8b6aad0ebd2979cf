// One plucked string as a sum of damped partials (modal synthesis), as a magnetic pickup hears it:
//   - stiff strings: partial n sounds at n f0 sqrt(1 + B n^2);
//   - losses grow with frequency: partial n decays at sigma0 + sigma2 (f_n / 1 kHz)^2 per second;
//   - the pluck point shapes the partial amplitudes (a triangle released from rest), a pick or a
//     fingertip rounds off the top;
//   - the pickup senses the string at one point: partial n scaled by sin(n pi x / L), so it is
//     silent where n x / L is an integer;
//   - the pickup's coil with the cable's capacitance, loaded by the pots and the amplifier, is a
//     resonant second-order low-pass (PickupCircuit).
// The performances built from it are in ModalGuitar.h.
#pragma once

#include <vector>

namespace traindata::modal
{

constexpr double sampleRate = 44100.0;

// Partial n (from 1) of a stiff string with fundamental f0 and inharmonicity B.
double partialFrequency(double f0, double inharmonicity, int n);

// The pickup's sensitivity to partial n at pickupShare = x_pickup / L (signed mode shape; its
// magnitude is the comb |sin(n pi x / L)|).
double pickupSensitivity(int n, double pickupShare);

// A magnetic pickup as the circuit it is: the coil (inductance in series with the winding's
// resistance) drives the capacitance of its winding and the cable, in parallel with the load of the
// volume and tone pots and the amplifier's input. The voltage across the capacitance is a
// second-order low-pass of the voltage the string induces, resonant where the coil's inductance
// meets the capacitance, damped by the winding resistance and (mostly) the load.
struct PickupCircuit
{
    double inductanceHenry = 2.5;
    double resistanceOhm = 6000.0;
    double capacitanceFarad = 500e-12; // winding and cable
    double loadOhm = 111e3;            // pots and amplifier input in parallel

    double naturalHz() const;
    double q() const;
    double peakHz() const; // where the magnitude peaks: naturalHz sqrt(1 - 1 / (2 Q^2))
};

// A resonant second-order low-pass whose magnitude peaks at peakHz (bilinear, prewarped so the
// digital peak lands there exactly). Q must be above 1/sqrt(2).
class PickupResonance
{
public:
    PickupResonance(double peakHz, double q);
    explicit PickupResonance(const PickupCircuit& circuit);
    float process(float x) noexcept;
    double magnitudeAt(double frequency) const; // the designed response, for checks

private:
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;
};

// One note as the renderer plays it.
struct ModalNote
{
    int string = 0;                        // which string sounds it (one note per string at a time)
    double start = 0.0;                    // seconds from the phrase start
    double frequency = 110.0;              // open-string-and-fret fundamental, Hz
    double inharmonicity = 1e-4;           // B of the vibrating length
    double pluckShare = 0.2;               // pluck point from the bridge, share of the vibrating length
    double pickupShare = 0.1;              // pickup point from the bridge, share of the vibrating length
    double amplitude = 0.5;                // string velocity scale (picking strength)
    double brightnessHz = 5000.0;          // excitation roll-off: a pick's edge or a fingertip's pad
    double ringSeconds = 1.0;              // until the fretting hand damps the string
    double decay = 1.0;                    // sigma0: loss of the fundamental (1/s)
    double decayPerKiloHertzSquared = 2.0; // sigma2 (1/s per kHz^2)
    // Pitch in semitones over time: a bend rising over bendSeconds from bendStart, held, and
    // released back over bendSeconds after bendHold; vibrato as a sine from vibratoStart.
    double bendSemitones = 0.0;
    double bendStart = 0.0;
    double bendSeconds = 0.0;
    double bendHold = 0.0;
    double vibratoSemitones = 0.0;
    double vibratoHz = 5.0;
    double vibratoStart = 0.0;

    double semitonesAt(double seconds) const; // the pitch contour above
};

// A note sounds for ringSeconds, then the fretting hand damps it below audibility within this
// long (s).
constexpr double dampSeconds = 0.15;

// Adds the note's string velocity at the pickup (no pickup resonance) into `out`, from the
// note's start on.
void renderNote(const ModalNote& note, std::vector<float>& out);

} // namespace traindata::modal
