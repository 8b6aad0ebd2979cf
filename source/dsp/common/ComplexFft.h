// A complex FFT of a power-of-two size that gives, bit for bit, what the framework's own portable
// transform gives (radix-4 stages, a radix-2 stage last for odd powers of two, its twiddle table
// and its operation order in every butterfly), several times faster: the input is put in its
// digit-reversed order once, each stage then runs as straight loops over contiguous twiddles, two
// butterflies at a time on four-wide lanes (Lanes.h). The octave-up voice was built and voiced on
// the framework's transform; this one keeps that sound exactly.
#pragma once

#include <vector>

namespace Dsp
{
class ComplexFft
{
public:
    // Sizes everything for 2^order complex points (order 1 .. 16). Allocates.
    explicit ComplexFft(int order);

    int getSize() const noexcept { return size; }

    // Transforms `size` interleaved complex values (re, im, re, im, ...) from `input` into
    // `output`, which must not overlap it; the inverse is scaled by 1 / size.
    void perform(const float* input, float* output, bool inverse) const noexcept;

private:
    struct Stage
    {
        int radix = 4, length = 1, stride = 1; // butterflies of `radix` points `length` apart
        // Per butterfly index i < length: the twiddles the stage multiplies by, w^(q i stride)
        // for q = 1 .. radix - 1, forward then inverse, as (re, im) pairs.
        std::vector<float> forward, inverse;
    };

    void runStage(const Stage& stage, float* data, bool inverse) const noexcept;

    int size = 0;
    std::vector<int> inputIndex; // output[j] starts as input[inputIndex[j]]
    std::vector<Stage> stages;   // in the order they run (the shortest butterflies first)
};
} // namespace Dsp
