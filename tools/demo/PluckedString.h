// A plucked string: an extended Karplus-Strong loop with a pick-position comb on the excitation,
// a fractional-delay allpass for tuning and a damping lowpass whose brightness sets how a note
// decays (strongly damped for palm mutes).
#pragma once

#include <juce_core/juce_core.h>
#include <vector>

class PluckedString
{
public:
    struct Pluck
    {
        double frequency = 110.0;
        float velocity = 0.8f; // 0..1, picking strength (also brightness)
        double startSeconds = 0.0;
        double lengthSeconds = 1.0; // the note is damped away after this
        float damping = 0.5f;       // loop lowpass: 0 bright, 1 dull
        float decay = 0.996f;       // loop gain per round trip
    };

    static void render(const Pluck& pluck, double sampleRate, juce::Random& random, std::vector<float>& out)
    {
        const double period = sampleRate / pluck.frequency;
        const int delay = std::max(2, (int)std::floor(period - 0.5));
        const double fraction = period - 0.5 - delay;
        const float allpass = (float)((1.0 - fraction) / (1.0 + fraction));

        std::vector<float> line((size_t)delay, 0.0f);
        // Noise burst, low-passed by picking strength, with a comb for the pick position.
        const float brightness = 0.25f + 0.7f * pluck.velocity;
        float smooth = 0.0f;
        for (auto& sample : line)
        {
            smooth += brightness * ((random.nextFloat() * 2.0f - 1.0f) - smooth);
            sample = smooth * pluck.velocity;
        }
        const size_t pickOffset = std::max<size_t>(1, line.size() / 7);
        for (size_t i = line.size(); --i >= pickOffset;)
            line[i] -= line[i - pickOffset];

        const int start = (int)(pluck.startSeconds * sampleRate);
        const int length = (int)(pluck.lengthSeconds * sampleRate);
        const int release = (int)(0.08 * sampleRate);
        float lowpassState = 0.0f, allpassIn = 0.0f, allpassOut = 0.0f;
        size_t position = 0;

        for (int n = 0; n < length + release && start + n < (int)out.size(); ++n)
        {
            // After the note's length the fretting hand mutes the string.
            const float loopGain = n < length ? pluck.decay : 0.92f;
            const float current = line[position];
            lowpassState += (1.0f - pluck.damping) * (current - lowpassState);
            const float tuned = allpass * (lowpassState - allpassOut) + allpassIn;
            allpassIn = lowpassState;
            allpassOut = tuned;
            line[position] = tuned * loopGain;
            position = (position + 1) % line.size();
            out[(size_t)(start + n)] += current;
        }
    }
};
