/*
 * Fills one buffer block by block, alternating between the two generators, until it holds the
 * requested number of samples. Each block is an independent performance with its own derived seed.
 * Phrase positions arrive relative to their block and are shifted to positions in the whole
 * performance. The buffer's size is the write position, so blocks follow one another without gaps
 * or overlap.
 */
#include "TrainingPerformance.h"

#include "ModalGuitar.h"

#include <algorithm>
#include <cmath>

namespace traindata
{
namespace
{
// A block's seed from the performance's: far from the small consecutive seeds the splits use
// (seedFor in TrainDataMain.cpp), so no block repeats a held-out performance.
std::uint64_t blockSeed(std::uint64_t seed, size_t block)
{
    // Adding one keeps block 0 from using the performance's seed unchanged. The product wraps
    // modulo 2^64, and as the multiplier is odd, different blocks still get different seeds.
    return seed ^ (0x9E3779B97F4A7C15ull * (static_cast<std::uint64_t>(block) + 1));
}
} // namespace

TrainingPerformance makeTrainingPerformance(const TrainingRecipe& recipe)
{
    TrainingPerformance performance;
    auto& out = performance.audio;
    const size_t total = static_cast<size_t>(recipe.seconds * sampleRate);
    // At least one sample, since an empty block would never grow the buffer and the loop would not
    // end.
    const size_t blockLength = std::max<size_t>(1, static_cast<size_t>(recipe.blockSeconds * sampleRate));
    out.reserve(total);
    for (size_t block = 0; out.size() < total; ++block)
    {
        const size_t begin = out.size();
        // The last block takes what is left: 12 s in 5 s blocks gives 5, 5 and 2 s.
        const size_t length = std::min(blockLength, total - begin);
        const double seconds = static_cast<double>(length) / sampleRate;
        const Synthesis synthesis = block % 2 == 0 ? Synthesis::waveguide : Synthesis::modal;
        if (synthesis == Synthesis::waveguide)
        {
            // testSignalShare stays at its default of 0.1, which is what brings sweeps and noise
            // bursts into training.
            PerformanceRecipe waveguide;
            waveguide.seconds = seconds;
            waveguide.bassShare = recipe.bassShare;
            waveguide.quietestPeakDb = recipe.quietestPeakDb;
            waveguide.loudestPeakDb = recipe.loudestPeakDb;
            waveguide.seed = blockSeed(recipe.seed, block);
            std::vector<PhrasePeak> phrases;
            const auto audio = makePerformance(waveguide, &phrases);
            // A phrase counts as cut when it reaches the generator's own last sample, so the test
            // uses that length and not the block's, which may be a sample longer.
            for (const auto& phrase : phrases)
                performance.phrases.push_back({begin + phrase.begin, begin + phrase.end, synthesis,
                                               phrase.testSignal, phrase.end == audio.size()});
            out.insert(out.end(), audio.begin(), audio.end());
        }
        else
        {
            modal::ModalRecipe modalRecipe;
            modalRecipe.seconds = seconds;
            modalRecipe.bassShare = recipe.bassShare;
            modalRecipe.quietestPeakDb = recipe.quietestPeakDb;
            modalRecipe.loudestPeakDb = recipe.loudestPeakDb;
            modalRecipe.seed = blockSeed(recipe.seed, block);
            const auto modalPerformance = modal::makeModalPerformance(modalRecipe);
            for (const auto& phrase : modalPerformance.phrases)
                performance.phrases.push_back({begin + phrase.begin, begin + phrase.end, synthesis, false,
                                               phrase.end == modalPerformance.audio.size()});
            out.insert(out.end(), modalPerformance.audio.begin(), modalPerformance.audio.end());
        }
        out.resize(begin + length); // a length in seconds may round a sample short; the block keeps its own
        performance.blocks.push_back({begin, out.size(), synthesis});
    }
    return performance;
}

} // namespace traindata
