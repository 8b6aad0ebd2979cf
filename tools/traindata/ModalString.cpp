#include "ModalString.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace traindata::modal
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Partials: none above this frequency (Hz) and at most this many per note.
constexpr double highestPartialHz = 16000.0;
constexpr int mostPartials = 160;
// Samples per pitch and loss update (0.7 ms: smooth for bends and vibrato up to 8 Hz).
constexpr int controlBlock = 32;
// The fretting hand lifting off: extra loss (1/s, and as much again per kHz) after the ring time.
constexpr double dampPerSecond = 80.0;
// A partial is dropped once its envelope is this far below its start.
constexpr double inaudibleShare = 1e-6;
} // namespace

double partialFrequency(double f0, double inharmonicity, int n)
{
    return n * f0 * std::sqrt(1.0 + inharmonicity * n * n);
}

double pickupSensitivity(int n, double pickupShare)
{
    return std::sin(n * pi * pickupShare);
}

// With the coil's impedance R + sL in series and the shunt G + sC (G = 1 / load), the output over
// the induced voltage is 1 / (LC s^2 + (RC + L G) s + 1 + R G): natural frequency
// sqrt((1 + R G) / LC), Q = sqrt(LC (1 + R G)) / (RC + L G), DC gain 1 / (1 + R G) (set to 1 here:
// a phrase's level is set afterwards).
double PickupCircuit::naturalHz() const
{
    const double lc = inductanceHenry * capacitanceFarad;
    return std::sqrt((1.0 + resistanceOhm / loadOhm) / lc) / (2.0 * pi);
}

double PickupCircuit::q() const
{
    const double lc = inductanceHenry * capacitanceFarad;
    return std::sqrt(lc * (1.0 + resistanceOhm / loadOhm)) /
           (resistanceOhm * capacitanceFarad + inductanceHenry / loadOhm);
}

double PickupCircuit::peakHz() const
{
    return naturalHz() * std::sqrt(1.0 - 1.0 / (2.0 * q() * q()));
}

PickupResonance::PickupResonance(const PickupCircuit& circuit)
    : PickupResonance(circuit.peakHz(), circuit.q())
{
}

PickupResonance::PickupResonance(double peakHz, double q)
{
    // Analogue prototype w0^2 / (s^2 + s w0 / Q + w0^2), whose magnitude peaks at
    // w0 sqrt(1 - 1 / (2 Q^2)); the bilinear map sends analogue 2 fs tan(w / 2) to digital w, so
    // the analogue peak is placed at the prewarped digital peak.
    const double peakAnalogue = 2.0 * sampleRate * std::tan(pi * peakHz / sampleRate);
    const double w0 = peakAnalogue / std::sqrt(1.0 - 1.0 / (2.0 * q * q));
    const double k = 2.0 * sampleRate;
    const double a0 = k * k + k * w0 / q + w0 * w0;
    b0 = w0 * w0 / a0;
    b1 = 2.0 * b0;
    b2 = b0;
    a1 = (2.0 * w0 * w0 - 2.0 * k * k) / a0;
    a2 = (k * k - k * w0 / q + w0 * w0) / a0;
}

float PickupResonance::process(float x) noexcept
{
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return static_cast<float>(y);
}

double PickupResonance::magnitudeAt(double frequency) const
{
    const std::complex<double> z = std::polar(1.0, -2.0 * pi * frequency / sampleRate); // z^-1
    return std::abs((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z));
}

double ModalNote::semitonesAt(double seconds) const
{
    double semitones = 0.0;
    if (bendSeconds > 0.0 && seconds > bendStart)
    {
        // Raised-cosine rise, hold, raised-cosine release.
        auto ease = [](double share) { return 0.5 - 0.5 * std::cos(pi * std::clamp(share, 0.0, 1.0)); };
        const double releaseStart = bendStart + bendSeconds + bendHold;
        semitones = bendSemitones * (ease((seconds - bendStart) / bendSeconds) -
                                     ease((seconds - releaseStart) / bendSeconds));
    }
    if (vibratoSemitones > 0.0 && seconds > vibratoStart)
    {
        const double age = seconds - vibratoStart;
        semitones += vibratoSemitones * std::min(age / 0.2, 1.0) * std::sin(2.0 * pi * vibratoHz * age);
    }
    return semitones;
}

void renderNote(const ModalNote& note, std::vector<float>& out)
{
    const size_t begin = static_cast<size_t>(std::lround(note.start * sampleRate));
    if (begin >= out.size())
        return;
    const size_t length =
        std::min(out.size() - begin, static_cast<size_t>((note.ringSeconds + dampSeconds) * sampleRate));
    const size_t ring = static_cast<size_t>(note.ringSeconds * sampleRate);
    const double beta = std::clamp(note.pluckShare, 0.01, 0.5);

    for (int n = 1; n <= mostPartials; ++n)
    {
        if (partialFrequency(note.frequency, note.inharmonicity, n) > highestPartialHz)
            break;
        // Velocity of mode n of a string released from rest in a triangle with its apex at beta:
        // sin(n pi beta) / n (the displacement's 1 / n^2 times the mode's frequency), times the
        // pickup's mode shape and the excitation's second-order roll-off.
        const double f = partialFrequency(note.frequency, note.inharmonicity, n);
        const double rolloff = 1.0 / std::sqrt(1.0 + std::pow(f / note.brightnessHz, 4.0));
        const double amplitude = note.amplitude * 2.0 / (pi * pi * beta * (1.0 - beta)) *
                                 std::sin(n * pi * beta) / n * pickupSensitivity(n, note.pickupShare) *
                                 rolloff;
        if (std::abs(amplitude) < 1e-9 * note.amplitude)
            continue;
        // The partial as a rotating phasor started at phase 0 (a string at rest has no velocity),
        // its rotation and decay updated every control block.
        std::complex<double> phasor(1.0, 0.0);
        double envelope = 1.0;
        for (size_t blockStart = 0; blockStart < length && envelope > inaudibleShare;
             blockStart += controlBlock)
        {
            const double middle = (static_cast<double>(blockStart) + 0.5 * controlBlock) / sampleRate;
            const double frequency = partialFrequency(
                note.frequency * std::pow(2.0, note.semitonesAt(middle) / 12.0), note.inharmonicity, n);
            const double kiloHertz = frequency / 1000.0;
            double loss = note.decay + note.decayPerKiloHertzSquared * kiloHertz * kiloHertz;
            if (blockStart >= ring)
                loss += dampPerSecond * (1.0 + kiloHertz);
            const std::complex<double> step =
                std::exp(std::complex<double>(-loss / sampleRate, 2.0 * pi * frequency / sampleRate));
            const size_t blockEnd = std::min(length, blockStart + controlBlock);
            for (size_t i = blockStart; i < blockEnd; ++i)
            {
                out[begin + i] += static_cast<float>(amplitude * phasor.imag());
                phasor *= step;
            }
            envelope = std::abs(phasor);
        }
    }
}

} // namespace traindata::modal
