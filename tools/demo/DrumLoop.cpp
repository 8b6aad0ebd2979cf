// The drum loop: a two-bar groove at 110 BPM played twice, the second time ending in a snare fill,
// then a last kick and open hat left to ring. Kick (a sine swept down in pitch with a beater click),
// snare (two drum-head tones and a band of noise), closed and open hats (a cluster of inharmonic
// square waves and noise, high-passed) and a small room around them, mixed to a line-level stem.
#include "DemoInputs.h"
#include "DemoPhrases.h"
#include "DemoSignal.h"

#include <juce_core/juce_core.h>

namespace
{
constexpr double rate = DemoInputs::sampleRate;
constexpr double sixteenthSeconds = 60.0 / 110.0 / 4.0; // 110 BPM
constexpr double firstBeatSeconds = 0.05;
constexpr double lengthSeconds = 10.0;
constexpr double timingSpreadSeconds = 0.003; // a drummer's few milliseconds either side of the grid

enum class Drum
{
    kick,
    snare,
    closedHat,
    openHat
};

struct Hit
{
    Drum drum;
    double seconds;
    float velocity;
};

// An exponential fall reaching -60 dB after `decaySeconds` (where each drum's sound is cut).
double fall(double t, double decaySeconds)
{
    return std::pow(10.0, -3.0 * t / decaySeconds);
}

void kick(std::vector<float>& out, int start, float velocity)
{
    constexpr double startHz = 160.0, endHz = 48.0, sweepSeconds = 0.035; // the head's pitch falling
    constexpr double decaySeconds = 0.5, clickSeconds = 0.004, attackSeconds = 0.001;
    const int length = (int)(decaySeconds * rate);
    double phase = 0.0;
    for (int n = 0; n < length && start + n < (int)out.size(); ++n)
    {
        const double t = n / rate;
        phase += 2.0 * DemoSignal::pi * (endHz + (startHz - endHz) * std::exp(-t / sweepSeconds)) / rate;
        const double envelope = fall(t, decaySeconds) * std::min(1.0, t / attackSeconds);
        // The beater: one fast-decaying cycle of a few kilohertz.
        const double click =
            t < clickSeconds ? std::sin(2.0 * DemoSignal::pi * 2800.0 * t) * (1.0 - t / clickSeconds) : 0.0;
        out[(size_t)(start + n)] += velocity * (float)((1.5 * envelope * std::sin(phase) + 0.3 * click) *
                                                       DemoSignal::endFade(n, length, rate));
    }
}

void snare(std::vector<float>& out, int start, float velocity, juce::Random& random)
{
    constexpr double toneDecaySeconds = 0.18, noiseDecaySeconds = 0.3, attackSeconds = 0.0005;
    constexpr double lowHeadHz = 185.0, highHeadHz = 332.0; // the batter head's first two modes
    auto wires = DemoSignal::Biquad::bandPass(3500.0, 0.6, rate);
    auto wiresLow = DemoSignal::Biquad::highPass(900.0, 0.7, rate);
    const int length = (int)(noiseDecaySeconds * rate);
    for (int n = 0; n < length && start + n < (int)out.size(); ++n)
    {
        const double t = n / rate;
        const double attack = std::min(1.0, t / attackSeconds);
        const double tone =
            fall(t, toneDecaySeconds) * (0.6 * std::sin(2.0 * DemoSignal::pi * lowHeadHz * t) +
                                         0.35 * std::sin(2.0 * DemoSignal::pi * highHeadHz * t));
        const float noise = wiresLow.process(wires.process(random.nextFloat() * 2.0f - 1.0f));
        const double rattle = fall(t, noiseDecaySeconds) * noise * 1.6;
        // Ghost notes are mostly head; hard hits open the wires more.
        out[(size_t)(start + n)] += velocity * (float)(attack * (tone + (0.4 + 0.6 * velocity) * rattle) *
                                                       DemoSignal::endFade(n, length, rate));
    }
}

// A hat ends where `end` says (the next hat chokes an open one).
void hat(std::vector<float>& out, int start, int end, float velocity, bool open, juce::Random& random)
{
    // Inharmonic square-wave partials: the metallic clang of two cymbals rubbing.
    constexpr double partialsHz[] = {317.0, 421.0, 532.0, 647.0, 789.0, 913.0};
    const double decaySeconds = open ? 0.9 : 0.12;
    constexpr double chokeSeconds = 0.012;
    auto band = DemoSignal::Biquad::bandPass(9500.0, 0.9, rate);
    auto high = DemoSignal::Biquad::highPass(6500.0, 0.7, rate);
    const int length = std::min((int)(decaySeconds * rate), end - start + (int)(6.0 * chokeSeconds * rate));
    for (int n = 0; n < length && start + n < (int)out.size(); ++n)
    {
        const double t = n / rate;
        double metal = 0.0;
        for (const auto hz : partialsHz)
            metal += std::fmod(hz * t, 1.0) < 0.5 ? 1.0 : -1.0;
        const float raw = (float)(metal / 6.0) * 0.7f + (random.nextFloat() * 2.0f - 1.0f) * 0.5f;
        double envelope = fall(t, decaySeconds) * std::min(1.0, t / 0.0005);
        if (start + n > end)
            envelope *= std::exp(-(start + n - end) / rate / chokeSeconds);
        envelope *= DemoSignal::endFade(n, length, rate);
        out[(size_t)(start + n)] += velocity * (float)envelope * high.process(band.process(raw)) * 1.4f;
    }
}

std::vector<Hit> groove()
{
    // Two bars of sixteenths; per drum, the steps it plays and how hard ("x" accent, "o" normal,
    // "g" ghost, "." rest).
    const char* kickBars = "x.....o.x.o....."
                           "x..o....x..o..o.";
    const char* snareBars = "....x..g....x..."
                            "....x.......x..g";
    const char* fillBars = "....x..g....x..."
                           "....x.....g.xoxx";
    const char* closedBars = "x.o.x.o.x.o.x..."
                             "x.o.x...x.o.x.o.";
    const char* openBars = "..............o."
                           "......o.........";

    std::vector<Hit> hits;
    const auto add = [&hits](Drum drum, const char* steps, int firstStep)
    {
        for (int step = 0; step < 32; ++step)
        {
            const char c = steps[step];
            if (c == '.')
                continue;
            const float velocity = c == 'x' ? 1.0f : (c == 'o' ? 0.72f : 0.28f);
            hits.push_back({drum, firstBeatSeconds + (firstStep + step) * sixteenthSeconds, velocity});
        }
    };
    for (int pass = 0; pass < 2; ++pass)
    {
        const int firstStep = pass * 32;
        add(Drum::kick, kickBars, firstStep);
        add(Drum::snare, pass == 0 ? snareBars : fillBars, firstStep);
        add(Drum::closedHat, closedBars, firstStep);
        add(Drum::openHat, openBars, firstStep);
    }
    // The downbeat after the loop, left to ring out.
    hits.push_back({Drum::kick, firstBeatSeconds + 64 * sixteenthSeconds, 1.0f});
    hits.push_back({Drum::openHat, firstBeatSeconds + 64 * sixteenthSeconds, 0.9f});
    return hits;
}

// A small room: a handful of early reflections from nearby walls, then a short diffuse tail
// (parallel damped combs into two allpasses), about 0.4 s to die away.
std::vector<float> room(const std::vector<float>& dry)
{
    constexpr double reflectionsMs[] = {5.3, 9.7, 13.1, 19.9, 27.3, 34.1};
    constexpr float reflectionGains[] = {0.45f, -0.35f, 0.3f, -0.25f, 0.2f, 0.15f};
    constexpr double combMs[] = {29.7, 37.1, 41.1, 43.7};
    constexpr double allpassMs[] = {5.0, 1.7};
    constexpr double tailSeconds = 0.4; // 60 dB decay of the diffuse tail
    constexpr float earlyLevel = 0.35f, tailLevel = 0.18f;

    std::vector<float> wet(dry.size(), 0.0f);
    for (int r = 0; r < 6; ++r)
    {
        const size_t offset = (size_t)(reflectionsMs[r] * 0.001 * rate);
        for (size_t i = offset; i < dry.size(); ++i)
            wet[i] += earlyLevel * reflectionGains[r] * dry[i - offset];
    }

    std::vector<float> tail(dry.size(), 0.0f);
    for (const auto ms : combMs)
    {
        const size_t delay = (size_t)(ms * 0.001 * rate);
        const float feedback = (float)std::pow(10.0, -3.0 * (double)delay / (tailSeconds * rate));
        std::vector<float> line(delay, 0.0f);
        float damp = 0.0f;
        for (size_t i = 0, position = 0; i < dry.size(); ++i, position = (position + 1) % delay)
        {
            const float out = line[position];
            damp += 0.4f * (out - damp); // walls absorb the highs first
            line[position] = dry[i] + feedback * damp;
            tail[i] += out * 0.25f;
        }
    }
    for (const auto ms : allpassMs)
    {
        const size_t delay = (size_t)(ms * 0.001 * rate);
        constexpr float gain = 0.7f;
        std::vector<float> line(delay, 0.0f);
        for (size_t i = 0, position = 0; i < tail.size(); ++i, position = (position + 1) % delay)
        {
            const float delayed = line[position];
            const float in = tail[i] + gain * delayed;
            line[position] = in;
            tail[i] = delayed - gain * in;
        }
    }

    std::vector<float> mixed(dry);
    for (size_t i = 0; i < mixed.size(); ++i)
        mixed[i] += wet[i] + tailLevel * tail[i];
    return mixed;
}
} // namespace

std::vector<float> DemoPhrases::drums()
{
    std::vector<float> dry((size_t)(lengthSeconds * rate), 0.0f);
    juce::Random random(20261219); // the same loop every time
    auto hits = groove();
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit& a, const Hit& b) { return a.seconds < b.seconds; });
    for (auto& hit : hits)
    {
        hit.seconds += timingSpreadSeconds * (random.nextFloat() * 2.0f - 1.0f);
        hit.velocity *= 0.92f + 0.08f * random.nextFloat();
    }

    for (size_t i = 0; i < hits.size(); ++i)
    {
        const auto& hit = hits[i];
        const int start = std::max(0, (int)(hit.seconds * rate));
        switch (hit.drum)
        {
            case Drum::kick:
                kick(dry, start, hit.velocity);
                break;
            case Drum::snare:
                snare(dry, start, hit.velocity, random);
                break;
            case Drum::closedHat:
            case Drum::openHat:
            {
                // The next hat of either kind closes this one.
                int end = (int)dry.size();
                for (size_t j = i + 1; j < hits.size(); ++j)
                    if (hits[j].drum == Drum::closedHat || hits[j].drum == Drum::openHat)
                    {
                        end = (int)(hits[j].seconds * rate);
                        break;
                    }
                hat(dry, start, end, hit.velocity, hit.drum == Drum::openHat, random);
                break;
            }
        }
    }

    auto audio = room(dry);
    DemoSignal::finish(audio, rate);
    return audio;
}
