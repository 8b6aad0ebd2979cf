// Integer-factor oversampling for the reference models, offline and in double precision, in two
// kinds:
// - linear phase: a Kaiser-windowed sinc low-pass, centred on each output, as the interpolation
//   filter going up and as the anti-aliasing filter coming down;
// - causal: Butterworth low-passes run forwards only, as an analogue pedal's output and a
//   converter without look-ahead would be. The circuit references use this kind: a network that
//   emulates them runs causally too, and a centred filter puts ringing ahead of every edge of a
//   clipped waveform that no causal network can know about yet. Trained on the linear-phase
//   Fuzz, a network's held-out error at the lowest fuzz setting was two to three times that of
//   the same training on the causal one.
#pragma once

#include <vector>

namespace qmref
{

class Oversampler
{
public:
    // The linear-phase kind. factor: oversampling ratio; the filter has factor x tapsPerPhase + 1
    // taps and passes up to passbandFraction of the base rate's Nyquist frequency. Both passes are
    // zero-phase (the filter is centred on each output), so output sample n lines up with input
    // sample n.
    explicit Oversampler(int factor, int tapsPerPhase = 48, double passbandFraction = 0.9);

    // The causal kind: going up, an 8th-order Butterworth at 19 kHz (the images of everything up
    // to 10 kHz, at 34 kHz and above, are 40 dB or more down before they reach the circuit);
    // coming down, a 4th-order Butterworth at 13.2 kHz, a gentle top that rings little after an
    // edge (0.4 dB down at 10 kHz). What folds back is 30 dB or more down from 31 kHz up (landing
    // at 13 kHz and below) and 36 dB or more from 36 kHz up (landing at 8 kHz and below).
    static Oversampler causal(int factor);

    int factor() const { return upFactor; }

    // Base-rate samples -> factor x as many samples (zero-stuffed and filtered, gain restored).
    std::vector<double> upsample(const std::vector<double>& input) const;

    // Oversampled samples -> every factor-th sample of the filtered signal. The causal kind can keep
    // every step-th sample instead (step dividing the factor), for an output at factor / step times
    // the base rate through the same filter (the linear-phase kind: step = factor only).
    std::vector<double> downsample(const std::vector<double>& input) const;
    std::vector<double> downsample(const std::vector<double>& input, int step) const;

private:
    struct Butterworth
    {
        double cutoff = 0.0; // fraction of the base rate's Nyquist frequency
        int order = 0;       // even
    };

    Oversampler(int factor, Butterworth up, Butterworth down);

    int upFactor;
    std::vector<double> kernel;       // linear phase
    Butterworth upFilter, downFilter; // causal (order 0: the linear-phase kind)
};

} // namespace qmref
