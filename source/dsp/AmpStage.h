// Preamp voicing: soft saturation, a feed-forward compressor with make-up gain and a fixed
// fourteen-section equaliser in double precision, crossfaded in and out over 20 ms.
#pragma once

class AmpStage
{
public:
    // Designs the sections for the sample rate and sizes the work vectors for max(blockSize, 8192).
    void prepare (double sampleRate, int blockSize);

    // In place on both channels. `firstBlock` is true for the first block after preparation,
    // where the crossfade position jumps to the switch's state instead of ramping.
    void process (float* left, float* right, int numSamples, bool on, bool firstBlock) noexcept;
};
