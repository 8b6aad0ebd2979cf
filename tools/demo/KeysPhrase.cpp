// The keys phrase: an electric-piano-like voice playing four-voice chords (Am7, Fmaj7, C/E, G6)
// at 90 BPM, then a short line over a held A, and a last Am(add9) left to ring. The voice is
// two-operator FM: a sine carrier whose modulation index decays after the strike (bright, then
// mellow), plus a brief high-ratio pair for the tine's bell-like ping, slightly detuned from the
// body so that the two beat gently, as a struck tine and its tone bar do.
#include "DemoInputs.h"
#include "DemoPhrases.h"
#include "DemoSignal.h"

#include <juce_core/juce_core.h>

namespace
{
constexpr double rate = DemoInputs::sampleRate;
constexpr double beatSeconds = 60.0 / 90.0;
constexpr double lengthSeconds = 11.0;

struct Key
{
    double startSeconds, lengthSeconds;
    int note;
    float velocity;
};

void electricPiano(std::vector<float>& out, const Key& key)
{
    constexpr double attackSeconds = 0.002;  // a hammer on a tine: almost instant
    constexpr double releaseSeconds = 0.07;  // the damper's felt, once the key is up
    constexpr double bodyIndexSeconds = 0.4; // how fast the strike's brightness fades
    constexpr double tineSeconds = 0.025;    // the ping's modulation, gone in a few cycles
    constexpr double tineLevelSeconds = 0.3; // the ping's own level
    constexpr double tineRatio = 14.0;       // modulator over carrier: far above, hence bell-like
    constexpr double detuneHz = 0.9;         // tine pair against the body pair
    constexpr double tailSeconds = 0.6;      // rendered after the key is up

    const double hz = DemoSignal::midiToHz(key.note);
    // Low notes ring longer, as on the instrument: the decay halves every two octaves up.
    const double decaySeconds = 1.2 * std::pow(2.0, -(key.note - 60) / 24.0);
    const double velocity = key.velocity;
    const int start = (int)(key.startSeconds * rate);
    const int length = (int)(key.lengthSeconds * rate);
    const int total = std::min(length + (int)(tailSeconds * rate), (int)out.size() - start);

    for (int n = 0; n < total; ++n)
    {
        const double t = n / rate;
        const double body = 2.0 * DemoSignal::pi * hz * t;
        const double tine = 2.0 * DemoSignal::pi * (hz + detuneHz) * t;
        // Harder strikes are brighter: the index starts higher and settles higher.
        const double bodyIndex = velocity * (0.4 + 2.6 * std::exp(-t / bodyIndexSeconds));
        const double tineIndex = velocity * 1.6 * std::exp(-t / tineSeconds);
        double sample = std::sin(body + bodyIndex * std::sin(body)) +
                        velocity * 0.35 * std::exp(-t / tineLevelSeconds) *
                            std::sin(tine + tineIndex * std::sin(tineRatio * tine));

        double envelope = std::exp(-t / decaySeconds) * DemoSignal::smoothStep(t / attackSeconds);
        if (n >= length)
            envelope *= std::exp(-(n - length) / rate / releaseSeconds);
        envelope *= DemoSignal::endFade(n, total, rate);
        out[(size_t)(start + n)] += (float)(velocity * envelope * sample);
    }
}

std::vector<Key> phrase()
{
    std::vector<Key> keys;
    juce::Random random(20261220); // the same small spread of timing and touch every time
    const auto chord = [&](double start, double length, std::initializer_list<int> notes, float velocity)
    {
        // Fingers never land together: a few milliseconds of spread, lowest note first.
        double offset = 0.0;
        for (const auto note : notes)
        {
            keys.push_back({start + offset, length, note, velocity * (0.9f + 0.1f * random.nextFloat())});
            offset += 0.004 + 0.008 * random.nextFloat();
        }
    };

    double t = 0.1;
    chord(t, 1.85 * beatSeconds, {57, 60, 64, 67}, 0.7f);                     // Am7
    chord(t + 2.0 * beatSeconds, 1.85 * beatSeconds, {53, 57, 60, 64}, 0.6f); // Fmaj7
    chord(t + 4.0 * beatSeconds, 1.3 * beatSeconds, {52, 55, 60, 64}, 0.75f); // C/E
    chord(t + 5.5 * beatSeconds, 2.3 * beatSeconds, {55, 59, 62, 64}, 0.65f); // G6, anticipated

    // The line: eighths up and back down an A minor pentatonic, over a held low A.
    t += 8.0 * beatSeconds;
    keys.push_back({t, 4.0 * beatSeconds, 45, 0.6f});
    const int line[] = {69, 72, 74, 76, 79, 76, 74, 72};
    const float touch[] = {0.75f, 0.6f, 0.65f, 0.8f, 0.9f, 0.6f, 0.55f, 0.65f};
    for (int i = 0; i < 8; ++i)
        keys.push_back({t + i * 0.5 * beatSeconds, 0.45 * beatSeconds, line[i], touch[i]});

    chord(t + 4.0 * beatSeconds, 3.0 * beatSeconds, {45, 57, 60, 64, 71}, 0.7f); // Am(add9) over the low A
    return keys;
}
} // namespace

std::vector<float> DemoPhrases::keys()
{
    std::vector<float> audio((size_t)(lengthSeconds * rate), 0.0f);
    for (const auto& key : phrase())
        electricPiano(audio, key);
    DemoSignal::finish(audio, rate);
    return audio;
}
