// Octave-up voice: a phase vocoder that moves every analysis bin to twice its frequency and
// adds the resynthesised mono signal to both channels.
#pragma once

#include "dsp/common/ComplexFft.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

class OctaveUp
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // Advances `amount` (the Up setting, 0..100) one step per sample and adds to both channels.
    void process(float* left, float* right, int numSamples, juce::SmoothedValue<float>& amount) noexcept;

    // Prepared figures, for tests and tools.
    int getFrameSize() const noexcept { return frameSize; }
    int getHop() const noexcept { return hop; }
    const Dsp::ComplexFft* getTransform() const noexcept { return fft.get(); }

private:
    // Analysis, bin doubling and resynthesis of one hop, leaving the next hop's output in outputBlock.
    void processHop() noexcept;

    // The real transform of the frame in fftBuffer up to bin frameSize / 4 (binRe, binIm and
    // magnitude), and of the resynthesised spectrum (synthRe, synthIm) back into fftBuffer, each
    // through a complex transform of half the size.
    void forwardTransform() noexcept;
    void inverseTransform() noexcept;

    // Analysis and resynthesis of as many bins from `first` on as `Bins` holds.
    template <typename Bins>
    void moveBins(int first) noexcept;

    std::unique_ptr<Dsp::ComplexFft> fft;
    int frameSize = 0;
    int hop = 0;
    int fill = 0;
    bool active = false;
    float smoothing = 0.0f;
    float smoothedOut = 0.0f;

    std::vector<float> window, fftBuffer, transformScratch, inputFifo, outputBlock, overlapAdd;
    std::vector<float> twiddleCos, twiddleSin;

    // Per analysed bin k = 0 .. frameSize / 4: the spectrum and magnitude of the current frame,
    // the phase of the previous one, and the accumulated phase and resynthesised value of output
    // bin 2k. The odd output bins and those above frameSize / 2 stay silent and need no state.
    std::vector<float> binRe, binIm, magnitude, lastPhase, sumPhase, synthRe, synthIm;
};
