// The modal string synthesis behind the second held-out set, measured on its audio: partials sit
// where a stiff string puts them and die away as the loss law says, the pickup silences the
// partials with a node at its position, the pickup resonance peaks where it is set and follows its
// coil-cable-load circuit, each kind of phrase has the long-term spectrum it is calibrated to,
// strums spread their onsets as asked, phrase peaks stay in the asked range, and a seed always
// gives the same performance.
#include "ModalGuitar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numeric>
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

struct CircuitCase
{
    const char* what;
    PickupCircuit circuit;
};

void PrintTo(const CircuitCase& c, std::ostream* os)
{
    *os << c.what;
}

class PickupLoading : public ::testing::TestWithParam<CircuitCase>
{
};

// The circuit worked out from its impedances, independently of the filter's design formulas: the
// coil R + j w L in series, the capacitance and the load in parallel across the output, normalised
// to its DC gain.
double circuitGain(const PickupCircuit& c, double frequency)
{
    const double w = 2.0 * pi * frequency;
    const std::complex<double> series(c.resistanceOhm, w * c.inductanceHenry);
    const std::complex<double> shunt = 1.0 / std::complex<double>(1.0 / c.loadOhm, w * c.capacitanceFarad);
    const double dc = c.loadOhm / (c.loadOhm + c.resistanceOhm);
    return std::abs(shunt / (series + shunt)) / dc;
}

// The synthesis's pickup filter follows the loaded circuit from the bass through the resonance
// (within 0.3 dB: the bilinear map is exact at the peak, off by little below it) and peaks where
// the circuit does. Above the peak it falls at least as fast as the circuit, 12 dB or more over
// the octave from 1.5 to 3 times the peak (the circuit's second-order slope, steepened by the
// bilinear map's zero at Nyquist, by 1-3 dB at twice the peak and more higher up). A first-order
// roll-off (about 6 dB there), a missed load (a sharper peak) or a mistuned Q fail.
TEST_P(PickupLoading, FollowsTheLoadedCoilAndFallsTwelveDecibelsAnOctave)
{
    const auto& c = GetParam().circuit;
    const PickupResonance filter(c);
    double circuitPeak = 0.0, best = 0.0;
    for (double f = 500.0; f <= 10000.0; f += 5.0)
        if (circuitGain(c, f) > best)
        {
            best = circuitGain(c, f);
            circuitPeak = f;
        }
    EXPECT_NEAR(c.peakHz(), circuitPeak, 5.0);
    for (double f : {100.0, 500.0, 1000.0, 0.5 * circuitPeak, 0.8 * circuitPeak, circuitPeak})
        EXPECT_NEAR(decibels(filter.magnitudeAt(f)), decibels(circuitGain(c, f)), 0.3) << f << " Hz";
    for (double f : {1.5 * circuitPeak, 2.0 * circuitPeak, 3.0 * circuitPeak})
        EXPECT_LT(decibels(filter.magnitudeAt(f)), decibels(circuitGain(c, f)) + 0.1) << f << " Hz";
    EXPECT_GT(decibels(filter.magnitudeAt(1.5 * circuitPeak) / filter.magnitudeAt(3.0 * circuitPeak)), 12.0);
}

INSTANTIATE_TEST_SUITE_P(
    Circuits, PickupLoading,
    ::testing::Values(CircuitCase{"single_coil_volume_pot_only", {2.4, 6000.0, 450e-12, 200e3}},
                      CircuitCase{"single_coil_volume_and_tone", {2.8, 7000.0, 700e-12, 111e3}},
                      CircuitCase{"humbucker_long_cable", {4.5, 8000.0, 750e-12, 200e3}},
                      CircuitCase{"hot_humbucker", {8.0, 16000.0, 500e-12, 333e3}}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

// Long-term spectrum figures of a signal: power-weighted centroid (Hz), share of the energy in
// 100 Hz-2 kHz, and the energy above 4 kHz against the whole (dB). Welch: 4096-sample Hann frames
// overlapping by half, a plain radix-2 FFT each.
struct SpectrumFigures
{
    double centroidHz = 0.0, coreShare = 0.0, aboveFourKiloHertzDb = 0.0;
};

void accumulatePowerSpectrum(const std::vector<float>& x, std::vector<double>& power)
{
    const size_t n = 2 * (power.size() - 1);
    std::vector<std::complex<double>> frame(n);
    for (size_t start = 0; start + n <= x.size(); start += n / 2)
    {
        for (size_t i = 0; i < n; ++i)
            frame[i] = x[start + i] * (0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / n));
        for (size_t i = 1, j = 0; i < n; ++i) // bit-reversed order, then butterflies
        {
            size_t bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap(frame[i], frame[j]);
        }
        for (size_t length = 2; length <= n; length <<= 1)
        {
            const std::complex<double> turn = std::polar(1.0, -2.0 * pi / static_cast<double>(length));
            for (size_t i = 0; i < n; i += length)
            {
                std::complex<double> twiddle(1.0, 0.0);
                for (size_t k = 0; k < length / 2; ++k, twiddle *= turn)
                {
                    const auto even = frame[i + k], odd = frame[i + k + length / 2] * twiddle;
                    frame[i + k] = even + odd;
                    frame[i + k + length / 2] = even - odd;
                }
            }
        }
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm(frame[k]);
    }
}

SpectrumFigures figuresOf(const std::vector<double>& power)
{
    const double binHz = sampleRate / (2.0 * static_cast<double>(power.size() - 1));
    double total = 0.0, weighted = 0.0, core = 0.0, top = 0.0;
    for (size_t k = 0; k < power.size(); ++k)
    {
        const double f = static_cast<double>(k) * binHz;
        total += power[k];
        weighted += f * power[k];
        core += f >= 100.0 && f < 2000.0 ? power[k] : 0.0;
        top += f >= 4000.0 ? power[k] : 0.0;
    }
    return {weighted / total, core / total, 10.0 * std::log10(top / total)};
}

struct SpectrumCase
{
    const char* what;
    std::vector<PhraseKind> kinds;
    double centroidHz[2];
    double leastCoreShare;
    double aboveFourKiloHertzDb[2];
};

void PrintTo(const SpectrumCase& c, std::ostream* os)
{
    *os << c.what;
}

class PhraseSpectrum : public ::testing::TestWithParam<SpectrumCase>
{
};

// The calibration as heard on the audio: phrases of each kind (a dozen each on freshly set-up
// instruments, every phrase weighing the same) hold most of their energy between 100 Hz and 2 kHz
// and put the level above the pickup resonance where a direct input of that playing has it:
// picked guitar about 20-27 dB down, fingers and palm mutes darker, bass darker still. Losses and
// roll-offs as steep as before the calibration (guitar sigma2 0.8-3 per kHz^2, picks from 2 kHz,
// fingers from 1.2 kHz) put every guitar kind 1-8 dB below these ranges.
TEST_P(PhraseSpectrum, HasTheCalibratedLongTermSpectrum)
{
    const auto& c = GetParam();
    std::vector<double> power(2049, 0.0);
    for (PhraseKind kind : c.kinds)
        for (std::uint64_t seed = 1; seed <= 12; ++seed)
        {
            std::mt19937_64 random(0xC0FFEE + 131 * seed + static_cast<std::uint64_t>(kind));
            const auto audio = renderScore(makeScore(kind, false, random));
            std::vector<double> phrase(power.size(), 0.0);
            accumulatePowerSpectrum(audio, phrase);
            const double energy = std::accumulate(phrase.begin(), phrase.end(), 0.0);
            ASSERT_GT(energy, 0.0);
            for (size_t k = 0; k < power.size(); ++k)
                power[k] += phrase[k] / energy;
        }
    const auto figures = figuresOf(power);
    EXPECT_GE(figures.centroidHz, c.centroidHz[0]);
    EXPECT_LE(figures.centroidHz, c.centroidHz[1]);
    EXPECT_GE(figures.coreShare, c.leastCoreShare);
    EXPECT_GE(figures.aboveFourKiloHertzDb, c.aboveFourKiloHertzDb[0]);
    EXPECT_LE(figures.aboveFourKiloHertzDb, c.aboveFourKiloHertzDb[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PhraseSpectrum,
    ::testing::Values(
        SpectrumCase{"picked_guitar",
                     {PhraseKind::singleNotes, PhraseKind::strum, PhraseKind::bendsAndVibrato},
                     {550.0, 1000.0},
                     0.85,
                     {-27.0, -20.0}},
        SpectrumCase{
            "fingerpicked_guitar", {PhraseKind::fingerpicking}, {350.0, 600.0}, 0.85, {-38.0, -30.0}},
        SpectrumCase{"palm_muted_guitar", {PhraseKind::palmMuted}, {300.0, 550.0}, 0.85, {-31.0, -22.0}},
        SpectrumCase{"bass_picked", {PhraseKind::bassPicked}, {170.0, 350.0}, 0.5, {-38.0, -30.0}},
        SpectrumCase{"bass_fingered", {PhraseKind::bassFingered}, {130.0, 250.0}, 0.4, {-54.0, -44.0}}),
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
