// Integer-factor oversampling for the reference models: a Kaiser-windowed sinc low-pass, used as
// the interpolation filter going up and as the anti-aliasing filter coming down. Offline use only:
// it filters whole buffers, in double precision.
#pragma once

#include <vector>

namespace qmref
{

class Oversampler
{
public:
    // factor: oversampling ratio; the filter has factor x tapsPerPhase + 1 taps and passes up to
    // passbandFraction of the base rate's Nyquist frequency. Both passes are zero-phase (the filter
    // is centred on each output), so output sample n lines up with input sample n.
    explicit Oversampler(int factor, int tapsPerPhase = 48, double passbandFraction = 0.9);

    int factor() const { return upFactor; }

    // Base-rate samples -> factor x as many samples (zero-stuffed and filtered, gain restored).
    std::vector<double> upsample(const std::vector<double>& input) const;

    // Oversampled samples -> every factor-th sample of the filtered signal.
    std::vector<double> downsample(const std::vector<double>& input) const;

private:
    int upFactor;
    std::vector<double> kernel;
};

} // namespace qmref
