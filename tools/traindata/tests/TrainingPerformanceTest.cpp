// The training split's performances, measured on their audio: waveguide and modal-string blocks
// take turns over the whole file (so the first seconds and the last tenth both hold both), the
// phrase peaks of both syntheses span a direct input's -40 to 0 dBFS, and a seed always gives
// the same performance.
#include "TrainingPerformance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace traindata;

namespace
{
TrainingRecipe hundredSeconds()
{
    TrainingRecipe recipe;
    recipe.seconds = 100.0;
    recipe.seed = 0x51554C4C00000000ull + 1000; // model 1's first training file
    return recipe;
}

const TrainingPerformance& performance()
{
    static const TrainingPerformance made = makeTrainingPerformance(hundredSeconds());
    return made;
}

double samplesOf(Synthesis synthesis, size_t from, size_t to)
{
    size_t count = 0;
    for (const auto& block : performance().blocks)
        if (block.synthesis == synthesis)
            count += std::min(block.end, to) > std::max(block.begin, from)
                         ? std::min(block.end, to) - std::max(block.begin, from)
                         : 0;
    return static_cast<double>(count);
}

double peakDb(const std::vector<float>& x, size_t begin, size_t end)
{
    float largest = 0.0f;
    for (size_t i = begin; i < end; ++i)
        largest = std::max(largest, std::abs(x[i]));
    return 20.0 * std::log10(std::max(largest, 1e-30f));
}
} // namespace

TEST(TrainingPerformance, BlocksOfBothSynthesesTakeTurnsOverTheWholeFile)
{
    const auto& p = performance();
    const size_t total = static_cast<size_t>(100.0 * sampleRate);
    ASSERT_EQ(p.audio.size(), total);
    ASSERT_FALSE(p.blocks.empty());
    EXPECT_EQ(p.blocks.front().begin, 0u);
    EXPECT_EQ(p.blocks.back().end, total);
    for (size_t b = 1; b < p.blocks.size(); ++b)
    {
        EXPECT_EQ(p.blocks[b].begin, p.blocks[b - 1].end);
        EXPECT_NE(p.blocks[b].synthesis, p.blocks[b - 1].synthesis);
    }
    // Half each, over the whole file, the first 60 s (what training reads when it takes only
    // part) and the last 10 s (what validation takes).
    struct Stretch
    {
        const char* what;
        double fromSeconds, toSeconds;
    };
    for (const Stretch& s : {Stretch{"whole file", 0.0, 100.0}, Stretch{"first 60 s", 0.0, 60.0},
                             Stretch{"validation's last 10 s", 90.0, 100.0}})
    {
        SCOPED_TRACE(s.what);
        const auto from = static_cast<size_t>(s.fromSeconds * sampleRate),
                   to = static_cast<size_t>(s.toSeconds * sampleRate);
        const double length = static_cast<double>(to - from);
        EXPECT_NEAR(samplesOf(Synthesis::modal, from, to) / length, 0.5, 0.01);
        EXPECT_NEAR(samplesOf(Synthesis::waveguide, from, to) / length, 0.5, 0.01);
    }
    // Every block holds phrases (sound, not only the silence between them).
    for (const auto& block : p.blocks)
        EXPECT_GT(peakDb(p.audio, block.begin, block.end), -45.0) << "block at " << block.begin;
}

TEST(TrainingPerformance, PhrasePeaksOfBothSynthesesSpanADirectInputsRange)
{
    // Five training files' worth, for enough whole phrases of each synthesis (a phrase its block
    // cut short is not judged: the cut may have taken its peak).
    TrainingRecipe recipe = hundredSeconds();
    recipe.seconds = 500.0;
    const auto p = makeTrainingPerformance(recipe);
    // The waveguide's phrases reach beyond the -34 to -1 dBFS of its held-out phrases at both ends.
    // The modal phrases come within 4 dB of the top: single coils are drawn at least the hottest
    // humbucker's lead below it, and only humbuckers reach it (the loudest of this file's few
    // dozen humbucker phrases lands 0-4 dB below it, depending on the draws).
    struct Expected
    {
        Synthesis synthesis;
        const char* what;
        double quietestBelowDb, loudestAboveDb;
    };
    for (const Expected& e : {Expected{Synthesis::waveguide, "waveguide", -34.0, -1.0},
                              Expected{Synthesis::modal, "modal", -34.0, -4.0}})
    {
        SCOPED_TRACE(e.what);
        const Synthesis synthesis = e.synthesis;
        double quietest = 0.0, loudest = -200.0;
        int count = 0;
        for (const auto& phrase : p.phrases)
        {
            if (phrase.synthesis != synthesis || phrase.testSignal || phrase.cut)
                continue;
            const double peak = peakDb(p.audio, phrase.begin, phrase.end);
            EXPECT_LE(peak, 0.01) << "phrase at " << phrase.begin;
            EXPECT_GE(peak, -40.1) << "phrase at " << phrase.begin;
            quietest = std::min(quietest, peak);
            loudest = std::max(loudest, peak);
            ++count;
        }
        EXPECT_GE(count, 40);
        EXPECT_LT(quietest, e.quietestBelowDb);
        EXPECT_GT(loudest, e.loudestAboveDb);
    }
}

TEST(TrainingPerformance, ASeedAlwaysGivesTheSamePerformance)
{
    TrainingRecipe recipe = hundredSeconds();
    recipe.seconds = 12.0;
    const auto first = makeTrainingPerformance(recipe).audio;
    const auto again = makeTrainingPerformance(recipe).audio;
    ASSERT_EQ(first.size(), again.size());
    EXPECT_EQ(std::memcmp(first.data(), again.data(), first.size() * sizeof(float)), 0);
    recipe.seed += 1;
    const auto other = makeTrainingPerformance(recipe).audio;
    ASSERT_EQ(other.size(), first.size());
    EXPECT_NE(std::memcmp(first.data(), other.data(), first.size() * sizeof(float)), 0);
}
