/*
 * Builds a training signal phrase by phrase. makePerformance picks an instrument and either a test
 * signal or a phrase builder; the builder chooses pitches and timings and mixes plucked notes into
 * its own buffer through renderPluck. Played phrases then pass through the pickup filter, while
 * test signals bypass it, and both are scaled to a drawn peak and appended with a gap after them.
 * One random generator is handed through the whole chain, so adding, removing or reordering a draw
 * changes everything generated after it.
 */
#include "Performance.h"
#include "PhraseMaths.h"

#include <algorithm>
#include <cmath>

namespace traindata
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// The result is a note number to which callers add a fret before midiToHz. The index is not
// checked, so callers keep it between 0 and stringCount - 1.
int openString(Instrument instrument, int string)
{
    return instrument == Instrument::guitar ? guitarStrings[string] : bassStrings[string];
}

int stringCount(Instrument instrument)
{
    return instrument == Instrument::guitar ? 6 : 4;
}

// The pickup and the instrument's body: a second-order low-pass with a mild resonance (about 4.5
// kHz for the guitar, 2.5 kHz for the bass) and a 40 Hz high-pass, in place.
void pickup(std::vector<float>& audio, size_t begin, size_t end, Instrument instrument)
{
    // The low-pass has unity gain at DC and a gain of q at the cutoff, so 1.2 gives a bump of
    // about 1.6 dB there.
    const double cutoff = instrument == Instrument::guitar ? 4500.0 : 2500.0;
    const double q = 1.2;
    const double w = 2.0 * pi * cutoff / sampleRate;
    const double alpha = std::sin(w) / (2.0 * q), cosw = std::cos(w);
    // The coefficients are divided by a0 here, which lets the loop below run without a division
    // per sample.
    const double a0 = 1.0 + alpha;
    const double b0 = (1.0 - cosw) / 2.0 / a0, b1 = (1.0 - cosw) / a0, b2 = b0;
    const double a1 = -2.0 * cosw / a0, a2 = (1.0 - alpha) / a0;
    const double highpass = std::exp(-2.0 * pi * 40.0 / sampleRate);
    // The filter state starts from zero on each call, so one phrase's tail cannot leak into the
    // next.
    double z1 = 0.0, z2 = 0.0, hpIn = 0.0, hpOut = 0.0;
    for (size_t i = begin; i < end; ++i)
    {
        const double x = audio[i];
        const double y = b0 * x + z1;
        // z1 needs the old z2, so it must be updated before z2 is overwritten.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        // The high-pass feeds on the change in y since the previous sample, so hpIn may be
        // replaced only after this line. A constant input contributes nothing and hpOut decays
        // towards zero.
        hpOut = highpass * (hpOut + y - hpIn);
        hpIn = y;
        audio[i] = static_cast<float>(hpOut);
    }
}

// Scales [begin, end) so that its peak is `peak`.
void normalise(std::vector<float>& audio, size_t begin, size_t end, double peak)
{
    // The peak is taken over absolute values and is a linear amplitude, not decibels. The gain can
    // raise a range as well as lower it.
    float largest = 0.0f;
    for (size_t i = begin; i < end; ++i)
        largest = std::max(largest, std::abs(audio[i]));
    // An all-zero or empty range has no peak to scale and would divide by zero, so it is left as
    // it is.
    if (largest <= 0.0f)
        return;
    const float gain = static_cast<float>(peak / largest);
    for (size_t i = begin; i < end; ++i)
        audio[i] *= gain;
}

// What a phrase builder hands back: the dry sum of its plucks, before the pickup filter and the
// final level.
struct Phrase
{
    std::vector<float> audio;
    Instrument instrument;
};

// Fills in what the builders have in common. Palm mutes and slides are set on the returned Pluck
// before it is rendered. midi may be fractional, since it is a double.
Pluck note(Instrument instrument, double midi, double strength, double ring)
{
    Pluck p;
    p.instrument = instrument;
    p.frequency = midiToHz(midi);
    p.strength = strength;
    p.ringSeconds = ring;
    return p;
}

// Single notes across the neck: a wandering line over neighbouring strings, detached or legato.
Phrase singleNotes(std::mt19937_64& random, Instrument instrument)
{
    Phrase phrase{std::vector<float>(static_cast<size_t>(uniform(random, 2.0, 5.0) * sampleRate), 0.0f),
                  instrument};
    const int maxFret = instrument == Instrument::guitar ? 17 : 12;
    int string = integer(random, 0, stringCount(instrument) - 1);
    int fret = integer(random, 0, maxFret);
    const double baseStrength = uniform(random, 0.2, 1.0);
    double t = uniform(random, 0.0, 0.1);
    const double step = uniform(random, 0.12, 0.5);
    // Notes stop starting 0.3 s before the end, leaving the last one time to sound before
    // renderPluck cuts it at the buffer's end.
    while (t < phrase.audio.size() / sampleRate - 0.3)
    {
        // String and fret move as a random walk from the previous note, and the clamps hold the
        // line at the edge of the neck instead of letting it wander off.
        string = std::clamp(string + integer(random, -1, 1), 0, stringCount(instrument) - 1);
        fret = std::clamp(fret + integer(random, -4, 4), 0, maxFret);
        const double length = step * (integer(random, 0, 3) == 0 ? 2.0 : 1.0);
        // Both choices ring for less than the time to the next note: 95% of it for legato, 40 to
        // 80% for detached. The damped tail can still overlap the next note, which works because
        // renderPluck adds to the buffer.
        const double ring = integer(random, 0, 1) ? length * 0.95 : length * uniform(random, 0.4, 0.8);
        auto p = note(instrument, openString(instrument, string) + fret,
                      std::clamp(baseStrength * uniform(random, 0.7, 1.2), 0.05, 1.0), ring);
        renderPluck(p, random, phrase.audio, static_cast<size_t>(t * sampleRate));
        t += length;
    }
    return phrase;
}

// Strummed chords (down and up strokes, 4 to 6 strings), each left to ring or cut short.
Phrase chords(std::mt19937_64& random, Instrument instrument)
{
    Phrase phrase{std::vector<float>(static_cast<size_t>(uniform(random, 2.5, 5.0) * sampleRate), 0.0f),
                  instrument};
    // Common shapes as fret offsets per string from a root fret (guitar); the bass plays
    // power-chord pairs.
    const int shapes[][6] = {{0, 2, 2, 1, 0, 0},  {0, 2, 2, 0, 0, 0},    {-1, 0, 2, 2, 2, 0},
                             {-1, 0, 2, 2, 1, 0}, {0, 2, 2, -1, -1, -1}, {-1, 0, 2, 2, -1, -1},
                             {-1, -1, 0, 2, 3, 2}};
    double t = uniform(random, 0.0, 0.1);
    const double strength = uniform(random, 0.2, 1.0);
    while (t < phrase.audio.size() / sampleRate - 0.5)
    {
        // A root of at most 9 plus the largest shape offset of 3 keeps chords at or below fret 12.
        const int root = integer(random, 0, 9);
        // An offset of -1 marks a string that is not struck. With root 3, the shape {0, 2, 2, 1,
        // 0, 0} gives frets 3, 5, 5, 4, 3, 3.
        const auto& shape = shapes[integer(random, 0, 6)];
        const bool down = integer(random, 0, 2) != 0;
        const double spread = uniform(random, 0.004, 0.03);
        const double length = uniform(random, 0.25, 1.5);
        const double ring = integer(random, 0, 2) ? length : length * 0.5;
        // Counts struck strings rather than string indices, so a skipped string leaves no gap in
        // the stroke.
        int order = 0;
        for (int s = 0; s < stringCount(instrument); ++s)
        {
            const int string = down ? s : stringCount(instrument) - 1 - s;
            const int offset =
                instrument == Instrument::guitar ? shape[string] : (string < 2 ? 2 * string : -1);
            if (offset < 0)
                continue;
            auto p = note(instrument, openString(instrument, string) + root + offset,
                          std::clamp(strength * uniform(random, 0.6, 1.1), 0.05, 1.0), ring);
            // With {-1, 0, 2, 2, 2, 0}, a down stroke and a spread of 0.01 s, strings 1 to 5 start
            // at t, then 10, 20, 30 and 40 ms later. The longest stroke lasts 5 * 0.03 = 0.15 s,
            // under the shortest chord length of 0.25 s, so strokes do not run into each other.
            renderPluck(p, random, phrase.audio, static_cast<size_t>((t + spread * order++) * sampleRate));
        }
        t += length;
    }
    return phrase;
}

// Palm-muted chugs on the low strings with the odd open accent.
Phrase palmMutes(std::mt19937_64& random, Instrument instrument)
{
    Phrase phrase{std::vector<float>(static_cast<size_t>(uniform(random, 2.0, 4.0) * sampleRate), 0.0f),
                  instrument};
    const double step = uniform(random, 0.1, 0.25);
    // Drawn once, so the whole phrase chugs on one root; accents are placed relative to it.
    const int root = openString(instrument, integer(random, 0, 1)) + integer(random, 0, 5);
    const double strength = uniform(random, 0.3, 1.0);
    for (double t = 0.02; t < phrase.audio.size() / sampleRate - 0.3; t += step)
    {
        const bool accent = integer(random, 0, 5) == 0;
        // An accent sits 2 to 7 semitones above the root and rings for 1.5 steps, so it carries on
        // under the following chug, while a muted note ends within its own step.
        auto p = note(instrument, root + (accent ? integer(random, 2, 7) : 0),
                      std::clamp(strength * (accent ? 1.2 : uniform(random, 0.6, 1.0)), 0.05, 1.0),
                      accent ? step * 1.5 : step * 0.8);
        p.palmMute = !accent;
        renderPluck(p, random, phrase.audio, static_cast<size_t>(t * sampleRate));
    }
    return phrase;
}

// Slides: a picked note glides up or down a few semitones, sometimes twice in a row.
Phrase slides(std::mt19937_64& random, Instrument instrument)
{
    Phrase phrase{std::vector<float>(static_cast<size_t>(uniform(random, 2.0, 4.0) * sampleRate), 0.0f),
                  instrument};
    double t = 0.05;
    // A slide is over by 0.3 + 0.4 = 0.7 s after its pluck at the latest, so the 0.8 s margin lets
    // the last glide finish inside the buffer.
    while (t < phrase.audio.size() / sampleRate - 0.8)
    {
        const int string = integer(random, 0, stringCount(instrument) - 1);
        const double length = uniform(random, 0.5, 1.4);
        auto p = note(instrument, openString(instrument, string) + integer(random, 2, 12),
                      uniform(random, 0.3, 1.0), length);
        // The sign sets the direction: negative glides down, which makes renderPluck allocate a
        // longer delay line.
        p.slideSemitones = integer(random, 0, 1) ? integer(random, 2, 7) : -integer(random, 2, 7);
        p.slideStart = uniform(random, 0.05, 0.3);
        p.slideSeconds = uniform(random, 0.08, 0.4);
        renderPluck(p, random, phrase.audio, static_cast<size_t>(t * sampleRate));
        t += length + uniform(random, 0.0, 0.2);
    }
    return phrase;
}

// Dynamics: one repeated note or dyad picked from very soft to hard (or back).
Phrase dynamics(std::mt19937_64& random, Instrument instrument)
{
    Phrase phrase{std::vector<float>(static_cast<size_t>(uniform(random, 3.0, 5.0) * sampleRate), 0.0f),
                  instrument};
    const double midi =
        openString(instrument, integer(random, 0, stringCount(instrument) - 1)) + integer(random, 0, 9);
    const double step = uniform(random, 0.2, 0.45);
    const bool rising = integer(random, 0, 1) != 0;
    const double end = phrase.audio.size() / sampleRate - 0.4;
    for (double t = 0.02; t < end; t += step)
    {
        const double share = t / end;
        // Strength runs linearly between 0.03 and 1.0 over the phrase and is 0.515 half way. The
        // lower bound keeps the softest pick from vanishing.
        const double strength = 0.03 + 0.97 * (rising ? share : 1.0 - share);
        renderPluck(note(instrument, midi, strength, step * 0.9), random, phrase.audio,
                    static_cast<size_t>(t * sampleRate));
        // Drawn afresh at each step, so a phrase mixes single notes with dyads. The second note is
        // a fifth (7 semitones) up, a little softer and 5 ms late, like a pick crossing two
        // strings.
        if (instrument == Instrument::guitar && integer(random, 0, 1))
            renderPluck(note(instrument, midi + 7, strength * 0.8, step * 0.9), random, phrase.audio,
                        static_cast<size_t>((t + 0.005) * sampleRate));
    }
    return phrase;
}

// Exponential sine sweep, 30 Hz to 16 kHz, with short fades.
std::vector<float> sweep(std::mt19937_64& random)
{
    const double seconds = uniform(random, 2.0, 5.0);
    const size_t length = static_cast<size_t>(seconds * sampleRate);
    const double low = 30.0, high = 16000.0, k = std::log(high / low);
    std::vector<float> out(length);
    const double fade = 0.02 * sampleRate;
    for (size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        // The phase is the integral of the frequency low * exp(k * t / seconds), which keeps the
        // sine continuous as the pitch climbs. The frequency is 30 Hz at the start, about 693 Hz
        // (the geometric mean) half way and 16 kHz at the end.
        const double phase = 2.0 * pi * low * seconds / k * (std::exp(t / seconds * k) - 1.0);
        // The smallest of the three terms wins: a 20 ms ramp up, full level, then a 20 ms ramp
        // down, which avoids clicks at either end.
        const double envelope =
            std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(length - i) / fade});
        out[i] = static_cast<float>(envelope * std::sin(phase));
    }
    return out;
}

// Noise bursts: white or low-passed noise, 20 to 400 ms, each at its own level.
std::vector<float> noiseBursts(std::mt19937_64& random)
{
    std::vector<float> out(static_cast<size_t>(uniform(random, 1.5, 3.0) * sampleRate), 0.0f);
    std::normal_distribution<double> gauss(0.0, 0.3);
    size_t position = 0;
    while (position < out.size())
    {
        const size_t burst = static_cast<size_t>(uniform(random, 0.02, 0.4) * sampleRate);
        // Spreads burst levels evenly in decibels, from 0.01 to 1 (-40 to 0 dB). They matter
        // relative to one another, because normalise later rescales the whole signal.
        const double level = std::pow(10.0, uniform(random, -2.0, 0.0));
        // A value of 1 makes state equal to the fresh noise, so the burst stays white; smaller
        // values make it a one-pole low-pass, duller and quieter.
        const double smoothing = integer(random, 0, 1) ? 1.0 : uniform(random, 0.05, 0.5);
        double state = 0.0;
        for (size_t i = 0; i < burst && position + i < out.size(); ++i)
        {
            state += smoothing * (gauss(random) - state);
            // Gaussian noise has no upper bound, so rare large values are clamped.
            out[position + i] = static_cast<float>(std::clamp(level * state, -1.0, 1.0));
        }
        position += burst + static_cast<size_t>(uniform(random, 0.02, 0.3) * sampleRate);
    }
    return out;
}
} // namespace

// Adds one note to whatever out already holds, from start on, and stops at the end of out. The
// frequency must be above zero. It draws one random number per sample of the first period, so a
// change of pitch also shifts the draws of later notes.
void renderPluck(const Pluck& pluck, std::mt19937_64& random, std::vector<float>& out, size_t start)
{
    // Digital waveguide: a delay line read at a fractional, possibly gliding, length (linear
    // interpolation), a one-pole loss filter and a loop gain; the excitation is a noise burst,
    // low-passed by the picking strength, with a comb at the pick position.
    const bool bass = pluck.instrument == Instrument::bass;
    const double strength = std::clamp(pluck.strength, 0.0, 1.0);
    // A downward slide lengthens the period, so the line is sized for the lowest pitch reached: 7
    // semitones down needs about 1.5 times the starting period. Upward slides shorten it and need
    // no extra room.
    const double longestPeriod =
        sampleRate / (pluck.frequency * std::pow(2.0, std::min(pluck.slideSemitones, 0.0) / 12.0));
    std::vector<double> line(static_cast<size_t>(longestPeriod) + 4, 0.0);

    const double period0 = sampleRate / pluck.frequency;
    const size_t excitation = static_cast<size_t>(period0);
    // The smoothing coefficient of the excitation: harder picking lets more treble through, up to
    // 0.9 on guitar and 0.6 on bass.
    const double brightness = 0.15 + 0.75 * strength * (bass ? 0.6 : 1.0);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    double smooth = 0.0;
    std::vector<double> burst(excitation);
    for (auto& b : burst)
    {
        smooth += brightness * (noise(random) - smooth);
        b = smooth;
    }
    // The offset is about an eighth of a period on guitar and a fifth on bass, and at least one
    // sample so that the comb does not subtract a sample from itself.
    const size_t pickOffset = std::max<size_t>(1, excitation / static_cast<size_t>(bass ? 5 : 8));
    // Runs backwards so that burst[i - pickOffset] still holds its original value. Going forwards
    // would feed combed samples back in and turn one echo into a recursive series.
    for (size_t i = excitation; i-- > pickOffset;)
        burst[i] -= burst[i - pickOffset];

    // Loss per round trip: bright, long-ringing strings unless palm muted.
    const double damping = pluck.palmMute ? 0.55 : (bass ? 0.25 : 0.12) + 0.1 * (1.0 - strength);
    // Must stay below 1 or the loop would not die away. Over 100 round trips 0.997 leaves about
    // 74% of the level and 0.93 under 0.1%, before the filter's own loss.
    const double loopGain = pluck.palmMute ? 0.93 : 0.997;
    const size_t ring = static_cast<size_t>(pluck.ringSeconds * sampleRate);
    const size_t length = ring + static_cast<size_t>(0.06 * sampleRate);
    // Squaring widens the dynamic range: strength 0.5 gives about 0.29, and strength 0 still gives
    // 0.05.
    const double amplitude = 0.05 + 0.95 * strength * strength;

    size_t write = 0;
    double loss = 0.0;
    for (size_t n = 0; n < length && start + n < out.size(); ++n)
    {
        double semitones = 0.0;
        const double t = static_cast<double>(n) / sampleRate;
        // The test on slideSeconds skips notes without a slide and protects the division. After
        // the glide the minimum holds the target pitch.
        if (pluck.slideSeconds > 0.0 && t > pluck.slideStart)
            semitones = pluck.slideSemitones * std::min((t - pluck.slideStart) / pluck.slideSeconds, 1.0);
        // The cap keeps the read point within the delay line. It sits above the longest period
        // computed earlier, so it does not alter the intended pitch.
        const double period =
            std::min(period0 / std::pow(2.0, semitones / 12.0), static_cast<double>(line.size() - 2));
        // The read point trails the write point by one period and wraps round the line. With write
        // 10, period 100.25 and a line of 104, read is -90.25, wraps to 13.75, and mixes a quarter
        // of line[13] with three quarters of line[14].
        double read = static_cast<double>(write) - period;
        while (read < 0.0)
            read += static_cast<double>(line.size());
        const size_t i0 = static_cast<size_t>(read);
        const double fraction = read - static_cast<double>(i0);
        const double delayed = line[i0] * (1.0 - fraction) + line[(i0 + 1) % line.size()] * fraction;

        // One-pole low-pass inside the loop: highs lose more than lows on each trip, so the tone
        // darkens as it rings. A larger damping value speeds this up.
        loss += (1.0 - damping) * (delayed - loss);
        const double gain = n < ring ? loopGain : 0.9; // the fretting hand mutes the string
        // The burst lasts one period; after that the string sounds from its own feedback.
        const double input = n < excitation ? burst[n] * amplitude : 0.0;
        const double value = input + gain * loss;
        line[write] = value;
        write = (write + 1) % line.size();
        out[start + n] += static_cast<float>(value);
    }
}

// The result has exactly recipe.seconds worth of samples. phrases may be null; otherwise an entry
// is appended per phrase, and earlier contents are kept.
std::vector<float> makePerformance(const PerformanceRecipe& recipe, std::vector<PhrasePeak>* phrases)
{
    std::mt19937_64 random(recipe.seed);
    const size_t total = static_cast<size_t>(recipe.seconds * sampleRate);
    std::vector<float> out;
    // Leaves room for the phrase that crosses the end: at most 5 s of audio and a 0.9 s gap.
    out.reserve(total + static_cast<size_t>(6 * sampleRate));
    auto silence = [&](double seconds, double floorLevel)
    {
        std::normal_distribution<double> hum(0.0, floorLevel);
        for (size_t i = 0; i < static_cast<size_t>(seconds * sampleRate); ++i)
            out.push_back(floorLevel > 0.0 ? static_cast<float>(hum(random)) : 0.0f);
    };

    silence(uniform(random, 0.05, 0.3), 0.0);
    while (out.size() < total)
    {
        std::vector<float> audio;
        Instrument instrument =
            uniform(random, 0.0, 1.0) < recipe.bassShare ? Instrument::bass : Instrument::guitar;
        double peak;
        const bool testSignal = uniform(random, 0.0, 1.0) < recipe.testSignalShare;
        if (testSignal)
        {
            audio = integer(random, 0, 1) ? sweep(random) : noiseBursts(random);
            // Test signals have their own fixed range of -30 to -3 dB; the recipe's peak limits
            // apply to played phrases.
            peak = std::pow(10.0, uniform(random, -30.0, -3.0) / 20.0);
        }
        else
        {
            Phrase phrase;
            switch (integer(random, 0, 4))
            {
                case 0:
                    phrase = singleNotes(random, instrument);
                    break;
                case 1:
                    phrase = chords(random, instrument);
                    break;
                case 2:
                    phrase = palmMutes(random, instrument);
                    break;
                case 3:
                    phrase = slides(random, instrument);
                    break;
                default:
                    phrase = dynamics(random, instrument);
                    break;
            }
            audio = std::move(phrase.audio);
            // Filtering changes the peak, so it has to come before normalise for the drawn level
            // to hold.
            pickup(audio, 0, audio.size(), instrument);
            // Soft to hard playing and quiet to hot pickups.
            peak = std::pow(10.0, uniform(random, recipe.quietestPeakDb, recipe.loudestPeakDb) / 20.0);
        }
        normalise(audio, 0, audio.size(), peak);
        // Recorded before the insert, while out.size() is still the phrase's first sample. The end
        // is capped at total because the overshoot is cut off below. The level is that of the
        // whole phrase, before the cut and the closing fade.
        if (phrases != nullptr)
            phrases->push_back({out.size(), std::min(out.size() + audio.size(), total), testSignal,
                                20.0 * std::log10(peak)});
        out.insert(out.end(), audio.begin(), audio.end());
        // Silence between phrases: digital zero or a faint noise floor.
        silence(uniform(random, 0.15, 0.9),
                integer(random, 0, 1) ? 0.0 : std::pow(10.0, uniform(random, -90.0, -70.0) / 20.0));
    }
    // The loop ends once out holds at least total samples, so this trims the last phrase or gap.
    out.resize(total);
    // End in silence, so that every file finishes at rest.
    const size_t fade = static_cast<size_t>(0.05 * sampleRate);
    // Works backwards from the last sample, which is multiplied by 0, up to almost full gain 50 ms
    // earlier. The check against total covers outputs shorter than the fade.
    for (size_t i = 0; i < fade && i < total; ++i)
        out[total - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade);
    return out;
}

} // namespace traindata
