// The modal string synthesis behind the second held-out set, measured on its audio: partials sit
// where a stiff string puts them and die away as the loss law says, the pickup silences the
// partials with a node at its position, the pickup resonance peaks where it is set, strums spread
// their onsets as asked, phrase peaks stay in the asked range, and a seed always gives the same
// performance.
#include "ModalGuitar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

using namespace traindata::modal;

namespace
{
constexpr double pi = 3.14159265358979323846;

// Magnitude of one frequency (Hz) over x[begin, end), Hann-windowed (Goertzel).
double magnitudeAt(const std::vector<float>& x, double frequency, size_t begin, size_t end)
{
    const double coefficient = 2.0 * std::cos(2.0 * pi * frequency / sampleRate);
    const double length = static_cast<double>(end - begin);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = begin; i < end; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i - begin) / length);
        const double s0 = window * x[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) / length;
}

// The frequency of the largest magnitude in [low, high]: a grid, then golden-section refinement
// around the best grid point.
double peakFrequency(const std::vector<float>& x, double low, double high, size_t begin, size_t end)
{
    const double step = 0.5;
    double best = low, bestMagnitude = -1.0;
    for (double f = low; f <= high; f += step)
    {
        const double m = magnitudeAt(x, f, begin, end);
        if (m > bestMagnitude)
        {
            bestMagnitude = m;
            best = f;
        }
    }
    double a = best - step, b = best + step;
    const double golden = 0.5 * (std::sqrt(5.0) - 1.0);
    for (int i = 0; i < 40; ++i)
    {
        const double c = b - golden * (b - a), d = a + golden * (b - a);
        if (magnitudeAt(x, c, begin, end) > magnitudeAt(x, d, begin, end))
            b = d;
        else
            a = c;
    }
    return 0.5 * (a + b);
}

double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// A long, bright, slowly decaying note: sharp spectral lines to measure.
ModalNote testNote(double frequency, double inharmonicity)
{
    ModalNote note;
    note.frequency = frequency;
    note.inharmonicity = inharmonicity;
    note.pluckShare = 0.137; // no node on any partial measured below
    note.pickupShare = 0.093;
    note.amplitude = 0.5;
    note.brightnessHz = 20000.0;
    note.ringSeconds = 1.5;
    note.decay = 0.5;
    note.decayPerKiloHertzSquared = 0.2;
    return note;
}

std::vector<float> render(const ModalNote& note, double seconds = 1.5)
{
    std::vector<float> out(static_cast<size_t>(seconds * sampleRate), 0.0f);
    renderNote(note, out);
    return out;
}

size_t samples(double seconds)
{
    return static_cast<size_t>(seconds * sampleRate);
}

struct StringCase
{
    const char* what;
    double frequency;
    double inharmonicity;
    int highestPartial;
};

void PrintTo(const StringCase& c, std::ostream* os)
{
    *os << c.what;
}

class Inharmonicity : public ::testing::TestWithParam<StringCase>
{
};

// Each partial n is looked for within a third of f0 (at most 40 Hz) of n f0 sqrt(1 + B n^2); a
// harmonic or otherwise misplaced partial would put the largest magnitude elsewhere in the window
// or at its edge, far outside the tolerance. The cases are stiff enough that the top partial lies
// several line widths away from n f0.
TEST_P(Inharmonicity, PartialsSitAtTheStiffStringFrequencies)
{
    const auto& c = GetParam();
    const auto audio = render(testNote(c.frequency, c.inharmonicity));
    const size_t begin = samples(0.05), end = samples(1.05);
    for (int n = 1; n <= c.highestPartial; ++n)
    {
        const double expected = n * c.frequency * std::sqrt(1.0 + c.inharmonicity * n * n);
        const double halfWindow = std::min(c.frequency / 3.0, 40.0);
        const double measured =
            peakFrequency(audio, expected - halfWindow, expected + halfWindow, begin, end);
        EXPECT_NEAR(measured, expected, 0.1) << "partial " << n;
    }
    const int n = c.highestPartial;
    EXPECT_GT(n * c.frequency * (std::sqrt(1.0 + c.inharmonicity * n * n) - 1.0), 2.0)
        << "the case does not separate the law from a harmonic series";
}

INSTANTIATE_TEST_SUITE_P(Strings, Inharmonicity,
                         ::testing::Values(StringCase{"guitar_low_E_wound_stiff", 82.41, 1.2e-4, 16},
                                           StringCase{"guitar_high_E_plain_12th_fret", 659.26, 4e-5, 12},
                                           StringCase{"bass_low_E", 41.20, 4e-4, 20},
                                           StringCase{"bass_G_fretted_7", 146.83, 6e-4, 12}),
                         [](const auto& testCase) { return std::string(testCase.param.what); });

TEST(ModalGuitar, PartialFrequencyIsTheStiffStringLaw)
{
    EXPECT_DOUBLE_EQ(partialFrequency(100.0, 0.0, 7), 700.0);
    EXPECT_NEAR(partialFrequency(100.0, 0.01, 10), 1000.0 * std::sqrt(2.0), 1e-9);
}

// Losses grow with frequency: partial n dies away at sigma0 + sigma2 (f_n / 1 kHz)^2 per second,
// measured from its level in two 50 ms windows; a palm-mute setting (large sigma0, steep sigma2,
// measured sooner and on the partials still above the cut-off) included.
TEST(ModalGuitar, HigherPartialsDecayFasterAsTheLossLawSays)
{
    struct Losses
    {
        double decay, perKiloHertzSquared, apartSeconds;
        std::vector<int> partials;
    };
    for (const auto& losses : {Losses{0.8, 2.0, 0.3, {1, 3, 6, 10}}, Losses{15.0, 40.0, 0.05, {1, 3, 6}}})
    {
        auto note = testNote(196.0, 1e-4);
        note.decay = losses.decay;
        note.decayPerKiloHertzSquared = losses.perKiloHertzSquared;
        const auto audio = render(note);
        for (int n : losses.partials)
        {
            const double f = partialFrequency(note.frequency, note.inharmonicity, n);
            const double early = magnitudeAt(audio, f, samples(0.02), samples(0.07));
            const double late = magnitudeAt(audio, f, samples(0.02 + losses.apartSeconds),
                                            samples(0.07 + losses.apartSeconds));
            const double expected = losses.decay + losses.perKiloHertzSquared * (f / 1000.0) * (f / 1000.0);
            EXPECT_NEAR(std::log(early / late) / losses.apartSeconds, expected, 0.03 * expected)
                << "partial " << n;
        }
    }
}

struct CombCase
{
    const char* what;
    double pickupShare;
    std::vector<int> notched; // partials with a node at the pickup
};

void PrintTo(const CombCase& c, std::ostream* os)
{
    *os << c.what;
}

class PickupComb : public ::testing::TestWithParam<CombCase>
{
};

// Where n x / L is an integer the pickup sits on a node of partial n: it must vanish against its
// neighbours. Every other odd partial is scaled by |sin(n pi x / L)| against a pickup at the
// middle of the string (where every odd partial has an antinode).
TEST_P(PickupComb, NotchesWhereThePickupSitsOnANode)
{
    const auto& c = GetParam();
    auto note = testNote(110.0, 5e-5);
    note.pickupShare = c.pickupShare;
    const auto audio = render(note);
    note.pickupShare = 0.5;
    const auto middle = render(note);
    const size_t begin = samples(0.05), end = samples(1.05);
    auto level = [&](const std::vector<float>& x, int n)
    { return magnitudeAt(x, partialFrequency(note.frequency, note.inharmonicity, n), begin, end); };

    for (int n : c.notched)
    {
        const double neighbours = std::sqrt(level(audio, n - 1) * level(audio, n + 1));
        EXPECT_LT(decibels(level(audio, n) / neighbours), -40.0) << "partial " << n;
    }
    for (int n = 1; n <= 15; n += 2)
    {
        const double comb = std::abs(std::sin(n * pi * c.pickupShare));
        if (comb < 0.1)
            continue;
        EXPECT_NEAR(decibels(level(audio, n) / level(middle, n)), decibels(comb), 0.5) << "partial " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, PickupComb,
                         ::testing::Values(CombCase{"fifth_of_the_string", 0.2, {5, 10, 15}},
                                           CombCase{"quarter", 0.25, {4, 8, 12, 16}},
                                           CombCase{"third", 1.0 / 3.0, {3, 6, 9, 12}},
                                           CombCase{"seventh", 1.0 / 7.0, {7, 14}}),
                         [](const auto& testCase) { return std::string(testCase.param.what); });

struct ResonanceCase
{
    const char* what;
    double peakHz;
    double q;
};

void PrintTo(const ResonanceCase& c, std::ostream* os)
{
    *os << c.what;
}

class PickupFilter : public ::testing::TestWithParam<ResonanceCase>
{
};

// Measured on the filter's impulse response: the largest magnitude over a fine grid sits at the
// set frequency, as high as a second-order resonance of that Q rises (Q / sqrt(1 - 1 / 4Q^2)),
// the bass passes at unity and the top octave is cut.
TEST_P(PickupFilter, PeaksAtItsSetFrequency)
{
    const auto& c = GetParam();
    PickupResonance filter(c.peakHz, c.q);
    std::vector<float> impulse(8192, 0.0f);
    impulse[0] = 1.0f;
    for (auto& v : impulse)
        v = filter.process(v);
    auto gain = [&](double frequency)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < impulse.size(); ++i)
        {
            re += impulse[i] * std::cos(2.0 * pi * frequency * static_cast<double>(i) / sampleRate);
            im -= impulse[i] * std::sin(2.0 * pi * frequency * static_cast<double>(i) / sampleRate);
        }
        return std::hypot(re, im);
    };
    double best = 0.0, bestGain = 0.0;
    for (double f = 0.5 * c.peakHz; f <= 1.5 * c.peakHz; f += 5.0)
        if (gain(f) > bestGain)
        {
            bestGain = gain(f);
            best = f;
        }
    EXPECT_NEAR(best, c.peakHz, 5.0);
    EXPECT_NEAR(decibels(bestGain), decibels(c.q / std::sqrt(1.0 - 1.0 / (4.0 * c.q * c.q))), 0.1);
    EXPECT_NEAR(decibels(gain(100.0)), 0.0, 0.05);
    EXPECT_LT(decibels(gain(16000.0)), -12.0);
}

INSTANTIATE_TEST_SUITE_P(Voicings, PickupFilter,
                         ::testing::Values(ResonanceCase{"single_coil_bright", 5000.0, 3.5},
                                           ResonanceCase{"single_coil", 4200.0, 2.0},
                                           ResonanceCase{"humbucker", 2500.0, 1.4},
                                           ResonanceCase{"humbucker_dark_and_flat", 2000.0, 1.1}),
                         [](const auto& testCase) { return std::string(testCase.param.what); });

// Every stroke of many strums: 4 to 6 strings, onsets from the stroke's start to its end over a
// spread of 5 to 30 ms, in string order low to high for a down stroke and high to low for an up
// stroke; and the rendered phrase is silent until the first string is hit.
TEST(ModalGuitar, StrumOnsetsAreSpreadAsAsked)
{
    int downStrokes = 0, upStrokes = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed)
    {
        std::mt19937_64 random(seed);
        const auto score = makeScore(PhraseKind::strum, false, random);
        ASSERT_FALSE(score.strokes.empty());
        size_t next = 0;
        for (const auto& stroke : score.strokes)
        {
            (stroke.down ? downStrokes : upStrokes)++;
            EXPECT_GE(stroke.strings, 4);
            EXPECT_LE(stroke.strings, 6);
            EXPECT_GE(stroke.spreadSeconds, 0.005);
            EXPECT_LE(stroke.spreadSeconds, 0.030);
            ASSERT_LE(next + static_cast<size_t>(stroke.strings), score.notes.size());
            const ModalNote* notes = &score.notes[next];
            next += static_cast<size_t>(stroke.strings);
            EXPECT_DOUBLE_EQ(notes[0].start, stroke.start);
            EXPECT_NEAR(notes[stroke.strings - 1].start - notes[0].start, stroke.spreadSeconds, 1e-12);
            for (int k = 1; k < stroke.strings; ++k)
            {
                EXPECT_GT(notes[k].start, notes[k - 1].start);
                EXPECT_EQ(notes[k].string - notes[k - 1].string, stroke.down ? 1 : -1);
            }
        }
        EXPECT_EQ(next, score.notes.size());

        const auto audio = renderScore(score);
        const size_t first = static_cast<size_t>(std::lround(score.strokes.front().start * sampleRate));
        EXPECT_TRUE(std::all_of(audio.begin(), audio.begin() + static_cast<long>(first),
                                [](float v) { return v == 0.0f; }));
        EXPECT_TRUE(std::any_of(audio.begin() + static_cast<long>(first),
                                audio.begin() + static_cast<long>(first + samples(0.001)),
                                [](float v) { return v != 0.0f; }));
    }
    EXPECT_GT(downStrokes, 10);
    EXPECT_GT(upStrokes, 10);
}

struct LevelCase
{
    const char* what;
    double quietestDb, loudestDb;
};

void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.what;
}

class PhraseLevel : public ::testing::TestWithParam<LevelCase>
{
};

// Each phrase peaks where it was put, within the asked range; the gaps (digital silence or a
// noise floor) stay below the quietest phrase, and the peaks use the range rather than bunching.
TEST_P(PhraseLevel, PeaksStayWithinTheAskedRange)
{
    const auto& c = GetParam();
    ModalRecipe recipe;
    recipe.seconds = 90.0;
    recipe.bassShare = 0.4;
    recipe.quietestPeakDb = c.quietestDb;
    recipe.loudestPeakDb = c.loudestDb;
    recipe.seed = 0x5EED;
    const auto performance = makeModalPerformance(recipe);
    const auto& audio = performance.audio;
    ASSERT_EQ(audio.size(), samples(recipe.seconds));
    ASSERT_GT(performance.phrases.size(), 10u);

    auto peakDb = [&](size_t begin, size_t end)
    {
        float peak = 0.0f;
        for (size_t i = begin; i < end; ++i)
            peak = std::max(peak, std::abs(audio[i]));
        return decibels(std::max(peak, 1e-30f));
    };
    const size_t fadeStart = audio.size() - samples(0.05);
    double lowest = 0.0, highest = -200.0;
    size_t gapBegin = 0;
    for (const auto& phrase : performance.phrases)
    {
        EXPECT_LT(peakDb(gapBegin, phrase.begin), c.quietestDb - 10.0)
            << "gap before " << phraseName(phrase.kind);
        gapBegin = phrase.end;
        if (phrase.end > fadeStart)
            continue;
        const double measured = peakDb(phrase.begin, phrase.end);
        EXPECT_NEAR(measured, phrase.peakDb, 0.01);
        EXPECT_GE(measured, c.quietestDb - 0.01);
        EXPECT_LE(measured, c.loudestDb + 0.01);
        lowest = std::min(lowest, measured);
        highest = std::max(highest, measured);
    }
    EXPECT_LE(peakDb(0, audio.size()), c.loudestDb + 0.01);
    const double range = c.loudestDb - c.quietestDb;
    EXPECT_LT(lowest, c.quietestDb + 0.3 * range);
    EXPECT_GT(highest, c.loudestDb - 0.3 * range);
}

INSTANTIATE_TEST_SUITE_P(Ranges, PhraseLevel,
                         ::testing::Values(LevelCase{"direct_input_range", -40.0, 0.0},
                                           LevelCase{"narrow_and_quiet", -30.0, -12.0}),
                         [](const auto& testCase) { return std::string(testCase.param.what); });

// A long performance with guitar and bass plays every kind of phrase.
TEST(ModalGuitar, PerformancePlaysEveryKindOfPhrase)
{
    ModalRecipe recipe;
    recipe.seconds = 240.0;
    recipe.bassShare = 0.4;
    recipe.seed = 99;
    const auto performance = makeModalPerformance(recipe);
    for (int k = 0; k < static_cast<int>(PhraseKind::count); ++k)
        EXPECT_TRUE(std::any_of(performance.phrases.begin(), performance.phrases.end(),
                                [k](const PhraseSpan& p) { return static_cast<int>(p.kind) == k; }))
            << phraseName(static_cast<PhraseKind>(k));
}

TEST(ModalGuitar, SameSeedGivesTheSameAudio)
{
    ModalRecipe recipe;
    recipe.seconds = 15.0;
    recipe.seed = 31337;
    const auto a = makeModalPerformance(recipe).audio;
    const auto b = makeModalPerformance(recipe).audio;
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
    recipe.seed = 31338;
    EXPECT_NE(a, makeModalPerformance(recipe).audio);
}
} // namespace
