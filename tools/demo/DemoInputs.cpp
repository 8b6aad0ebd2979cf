// The demo inputs: the guitar phrase (kept here exactly as the demo command has always written
// it, since every measurement made so far was on it) and the dispatch to the other kinds.
#include "DemoInputs.h"

#include "DemoPhrases.h"
#include "DemoSignal.h"
#include "PluckedString.h"

#include <cmath>

namespace
{
// A pickup's gentle high cut and a normalisation to -6 dBFS peak, like a real DI recording.
void pickupAndNormalise(std::vector<float>& audio)
{
    float state = 0.0f, peak = 0.0f;
    const float coefficient = 1.0f - std::exp(-6.283185307f * 4500.0f / (float)DemoInputs::sampleRate);
    for (auto& sample : audio)
    {
        state += coefficient * (sample - state);
        sample = state;
        peak = std::max(peak, std::abs(sample));
    }
    const float gain = peak > 0.0f ? 0.5f / peak : 1.0f;
    for (auto& sample : audio)
        sample *= gain;
}

std::vector<float> guitarPhrase()
{
    constexpr double lengthSeconds = 9.0;
    std::vector<PluckedString::Pluck> plucks;
    // Single notes: a rising line on the middle strings, picked with varying strength.
    const int melody[] = {52, 55, 57, 59, 62, 64, 62, 67};
    const float strength[] = {0.7f, 0.5f, 0.6f, 0.8f, 0.55f, 0.9f, 0.6f, 1.0f};
    double t = 0.1;
    for (int i = 0; i < 8; ++i, t += 0.28)
        plucks.push_back(
            {DemoSignal::midiToHz(melody[i]), strength[i], t, i == 7 ? 1.2 : 0.26, 0.35f, 0.996f});

    // An open E major chord strummed downwards, left to ring.
    const int chord[] = {40, 47, 52, 56, 59, 64};
    t = 3.2;
    for (int i = 0; i < 6; ++i)
        plucks.push_back({DemoSignal::midiToHz(chord[i]), 0.75f, t + 0.012 * i, 2.0, 0.3f, 0.997f});

    // Palm-muted eighths on the low E with two accents.
    t = 5.9;
    for (int i = 0; i < 12; ++i, t += 0.19)
    {
        const bool accent = i == 3 || i == 10;
        const int note = accent ? 43 : 40;
        plucks.push_back(
            {DemoSignal::midiToHz(note), accent ? 1.0f : 0.6f, t, accent ? 0.17 : 0.1, 0.8f, 0.985f});
    }

    std::vector<float> audio((size_t)(lengthSeconds * DemoInputs::sampleRate), 0.0f);
    juce::Random random(20261216); // the same phrase every time
    for (const auto& pluck : plucks)
        PluckedString::render(pluck, DemoInputs::sampleRate, random, audio);
    pickupAndNormalise(audio);
    return audio;
}
} // namespace

const char* DemoInputs::name(Kind kind)
{
    switch (kind)
    {
        case Kind::guitar:
            return "guitar";
        case Kind::lead:
            return "lead";
        case Kind::bass:
            return "bass";
        case Kind::drums:
            return "drums";
        case Kind::keys:
            return "keys";
    }
    return "";
}

std::vector<float> DemoInputs::make(Kind kind)
{
    switch (kind)
    {
        case Kind::guitar:
            return guitarPhrase();
        case Kind::lead:
            return DemoPhrases::lead();
        case Kind::bass:
            return DemoPhrases::bass();
        case Kind::drums:
            return DemoPhrases::drums();
        case Kind::keys:
            return DemoPhrases::keys();
    }
    return {};
}
