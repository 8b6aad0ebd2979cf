// The training split's performances: short blocks of the waveguide performances (Performance.h,
// with their sweeps and noise bursts) alternating with blocks of the modal-string performances
// (ModalGuitar.h), so that a network does not learn one synthesis's habits, and every stretch of
// a training file (its first seconds when training takes only part of it, and the last 10 % that
// validation takes) holds both. Phrase peaks span -40 to 0 dBFS, the range a direct input reaches.
// Deterministic for a given seed; the modal blocks draw their own seeds, never those of the second
// held-out set.
#pragma once

#include "Performance.h"

#include <cstdint>
#include <vector>

namespace traindata
{

enum class Synthesis
{
    waveguide,
    modal
};

struct TrainingRecipe
{
    double seconds = 100.0;
    double blockSeconds = 5.0; // each block a whole performance of one synthesis, ending at rest
    double bassShare = 0.2;
    double quietestPeakDb = -40.0;
    double loudestPeakDb = 0.0;
    std::uint64_t seed = 1;
};

struct TrainingPhrase
{
    size_t begin = 0, end = 0; // samples [begin, end) of the performance, cut short at a block's end
    Synthesis synthesis = Synthesis::waveguide;
    bool testSignal = false; // a sweep or a noise burst (waveguide blocks only)
    bool cut = false;        // its block ended inside it
};

struct TrainingBlock
{
    size_t begin = 0, end = 0;
    Synthesis synthesis = Synthesis::waveguide;
};

struct TrainingPerformance
{
    std::vector<float> audio;
    std::vector<TrainingBlock> blocks;
    std::vector<TrainingPhrase> phrases;
};

TrainingPerformance makeTrainingPerformance(const TrainingRecipe& recipe);

} // namespace traindata
