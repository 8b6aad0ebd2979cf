// A plucked string whose fretted pitch can move while it rings: slides, hammer-ons, bends and
// vibrato, as a lead player or a bassist plays. A Karplus-Strong loop whose delay follows a pitch
// curve, read with cubic (Catmull-Rom) interpolation so that the loop's brightness does not wobble as
// the fractional delay moves, and tuned for the phase delay of its damping low-pass so that every
// pitch lands where it is meant to.
#pragma once

#include "DemoSignal.h"

#include <juce_core/juce_core.h>
#include <vector>

class FrettedString
{
public:
    // How the string itself behaves; one per instrument.
    struct Voice
    {
        double sustainSeconds = 3.0; // time for the fundamental to fall 60 dB while fretted
        double muteSeconds = 0.06;   // the same once the fretting hand lets go
        float damping = 0.2f;        // loop low-pass: 0 bright and ringing, 1 dull
        float pickNoise =
            1.0f; // share of noise in a pick's excitation; the rest is the pulled string's shape
    };

    // A move of the fretting hand, in seconds from the pluck: the pitch glides to `note` over
    // `glideSeconds` (0 for a hammer-on, tens of milliseconds for a slide or a bend); `tap` > 0 is
    // the extra energy a hammer-on puts into the string.
    struct Move
    {
        double atSeconds = 0.0;
        double note = 64.0;
        double glideSeconds = 0.0;
        float tap = 0.0f;
    };

    struct Note
    {
        double startSeconds = 0.0;
        double lengthSeconds = 0.5;
        double note = 64.0; // MIDI note number, fractions allowed
        float velocity = 0.8f;
        bool fingered = false;      // a fingertip (soft, round) instead of a pick (bright, with a click)
        float pickPosition = 0.15f; // fraction of the string length from the bridge
        std::vector<Move> moves;
        double vibratoSemitones = 0.0; // peak deviation, reached gradually on held notes
        double vibratoHz = 5.5;
        double vibratoDelaySeconds = 0.3;
    };

    static void render(const Note& note, const Voice& voice, double sampleRate, juce::Random& random,
                       std::vector<float>& out)
    {
        constexpr double releaseSeconds = 0.3;   // rendered after the mute; far below -100 dB by then
        constexpr double clickSeconds = 0.0025;  // the pick's own tick, heard before the string speaks
        constexpr int lineSize = 4096;           // longer than the period of the lowest bass note
        constexpr double muteRampSeconds = 0.03; // at least; never shorter than two periods

        const int start = (int)(note.startSeconds * sampleRate);
        const int length = (int)(note.lengthSeconds * sampleRate);
        const int total = std::min(length + (int)(releaseSeconds * sampleRate), (int)out.size() - start);
        if (total <= 0)
            return;

        // What the plucking hand and the hammer-ons put into the loop, sample by sample.
        std::vector<float> excitation((size_t)total, 0.0f);
        addPluck(excitation, 0, sampleRate / DemoSignal::midiToHz(note.note), note.velocity, note.fingered,
                 note.pickPosition, voice.pickNoise, random);
        for (const auto& move : note.moves)
            if (move.tap > 0.0f)
                addPluck(excitation, (int)(move.atSeconds * sampleRate),
                         sampleRate / DemoSignal::midiToHz(move.note), move.tap * note.velocity, false, 0.5f,
                         1.0f, random);

        std::vector<float> line((size_t)lineSize, 0.0f);
        const float lowpass = 1.0f - voice.damping;
        const double lowpassFeedback = voice.damping;
        float lowpassState = 0.0f, pickClickState = 0.0f;
        int write = 0;

        for (int n = 0; n < total; ++n)
        {
            const double seconds = n / sampleRate;
            const double hz = DemoSignal::midiToHz(pitchAt(note, seconds));
            const double omega = 2.0 * DemoSignal::pi * hz / sampleRate;

            // The one-pole low-pass delays the fundamental by this many samples; the delay line
            // makes up the rest of the period.
            const double lowpassDelay =
                std::atan2(lowpassFeedback * std::sin(omega), 1.0 - lowpassFeedback * std::cos(omega)) /
                omega;
            const double period = sampleRate / hz;
            const double delay = std::clamp(period - lowpassDelay, 2.0, (double)lineSize - 4.0);

            const float delayed = readCubic(line, write, delay);
            lowpassState += lowpass * (delayed - lowpassState);

            // Loop gain per round trip for the chosen 60 dB time, which then holds at any pitch. The
            // fretting hand's mute comes on over a few periods: switching at once would leave a
            // step in the waveform circulating in the loop, heard as a click.
            const double muting =
                DemoSignal::smoothStep((n - length) / std::max(muteRampSeconds * sampleRate, 2.0 * period));
            const double decayPerSecond = (1.0 - muting) / voice.sustainSeconds + muting / voice.muteSeconds;
            const float loopGain = (float)std::pow(10.0, -3.0 * period * decayPerSecond / sampleRate);

            line[(size_t)write] = lowpassState * loopGain + excitation[(size_t)n];
            write = (write + 1) & (lineSize - 1);

            float sample = delayed;
            if (!note.fingered && seconds < clickSeconds)
            {
                // A pick scraping off the string: a few milliseconds of bright noise.
                const float noise = random.nextFloat() * 2.0f - 1.0f;
                pickClickState += 0.5f * (noise - pickClickState);
                const float envelope = (float)(1.0 - seconds / clickSeconds);
                sample += 0.25f * note.velocity * (noise - pickClickState) * envelope;
            }
            out[(size_t)(start + n)] += sample;
        }
    }

private:
    static double pitchAt(const Note& note, double seconds)
    {
        double pitch = note.note, from = note.note;
        for (const auto& move : note.moves)
        {
            if (seconds < move.atSeconds)
                break;
            const double progress =
                move.glideSeconds > 0.0 ? (seconds - move.atSeconds) / move.glideSeconds : 1.0;
            pitch = from + (move.note - from) * DemoSignal::smoothStep(progress);
            from = move.note;
        }

        // Vibrato grows in once the note has been held for a moment, as a player's does.
        const double held = seconds - note.vibratoDelaySeconds;
        if (note.vibratoSemitones > 0.0 && held > 0.0)
            pitch += note.vibratoSemitones * DemoSignal::smoothStep(held / 0.4) *
                     std::sin(2.0 * DemoSignal::pi * note.vibratoHz * held);
        return pitch;
    }

    // One period's worth of displacement put into the loop: the triangle of a string pulled aside
    // at the plucking point and let go, plus noise for the scrape of a pick (combed at the plucking
    // point, whose harmonics it cannot excite), low-passed by how soft the contact is: a pick hit
    // harder is brighter, a fingertip is soft. Made zero-mean so that the loop holds no DC.
    static void addPluck(std::vector<float>& excitation, int at, double period, float strength, bool fingered,
                         float pickPosition, float pickNoise, juce::Random& random)
    {
        constexpr float fingerNoise = 0.15f, fingerBrightness = 0.12f;
        const int length = std::max(2, (int)period);
        const int apex = std::clamp((int)(pickPosition * (float)length), 1, length - 1);
        const float noiseShare = fingered ? fingerNoise : pickNoise;
        const float brightness = fingered ? fingerBrightness : 0.25f + 0.7f * strength;

        std::vector<float> noise((size_t)length);
        for (auto& value : noise)
            value = random.nextFloat() * 2.0f - 1.0f;
        for (int i = length - 1; i >= apex; --i)
            noise[(size_t)i] -= noise[(size_t)(i - apex)];

        std::vector<float> shape((size_t)length, 0.0f);
        float smooth = 0.0f, mean = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            const float triangle =
                i < apex ? (float)i / (float)apex : (float)(length - i) / (float)(length - apex);
            smooth += brightness * (noiseShare * noise[(size_t)i] + (1.0f - noiseShare) * triangle - smooth);
            shape[(size_t)i] = smooth * strength;
            mean += shape[(size_t)i];
        }
        mean /= (float)length;
        for (int i = 0; i < length && at + i < (int)excitation.size(); ++i)
            if (at + i >= 0)
                excitation[(size_t)(at + i)] += shape[(size_t)i] - mean;
    }

    // Cubic (Catmull-Rom) interpolation `delay` samples behind the write position.
    static float readCubic(const std::vector<float>& line, int write, double delay)
    {
        const int mask = (int)line.size() - 1;
        const int whole = (int)std::floor(delay);
        const float d = (float)(delay - whole); // 0..1 between the two middle taps
        // Taps at whole-1, whole, whole+1, whole+2 samples behind; the value sits at whole + d.
        const float xm1 = line[(size_t)((write - whole + 1) & mask)];
        const float x0 = line[(size_t)((write - whole) & mask)];
        const float x1 = line[(size_t)((write - whole - 1) & mask)];
        const float x2 = line[(size_t)((write - whole - 2) & mask)];
        return x0 + d * (0.5f * (x1 - xm1) + d * (xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2 +
                                                  d * (1.5f * (x0 - x1) + 0.5f * (x2 - xm1))));
    }
};
