// quillmark-demo <output.wav>: a short guitar-like phrase made from plucked strings: single notes
// across the neck, a strummed chord, and a palm-muted riff, with silence between the phrases.
#include "PluckedString.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <iostream>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double lengthSeconds = 9.0;

double midiToHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

std::vector<PluckedString::Pluck> phrase()
{
    std::vector<PluckedString::Pluck> plucks;
    // Single notes: a rising line on the middle strings, picked with varying strength.
    const int melody[] = { 52, 55, 57, 59, 62, 64, 62, 67 };
    const float strength[] = { 0.7f, 0.5f, 0.6f, 0.8f, 0.55f, 0.9f, 0.6f, 1.0f };
    double t = 0.1;
    for (int i = 0; i < 8; ++i, t += 0.28)
        plucks.push_back ({ midiToHz (melody[i]), strength[i], t, i == 7 ? 1.2 : 0.26, 0.35f, 0.996f });

    // An open E major chord strummed downwards, left to ring.
    const int chord[] = { 40, 47, 52, 56, 59, 64 };
    t = 3.2;
    for (int i = 0; i < 6; ++i)
        plucks.push_back ({ midiToHz (chord[i]), 0.75f, t + 0.012 * i, 2.0, 0.3f, 0.997f });

    // Palm-muted eighths on the low E with two accents.
    t = 5.9;
    for (int i = 0; i < 12; ++i, t += 0.19)
    {
        const bool accent = i == 3 || i == 10;
        const int note = accent ? 43 : 40;
        plucks.push_back ({ midiToHz (note), accent ? 1.0f : 0.6f, t, accent ? 0.17 : 0.1, 0.8f, 0.985f });
    }
    return plucks;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: quillmark-demo <output.wav>" << std::endl;
        return 2;
    }

    std::vector<float> audio ((size_t) (lengthSeconds * sampleRate), 0.0f);
    juce::Random random (20261216); // the same phrase every time
    for (const auto& pluck : phrase())
        PluckedString::render (pluck, sampleRate, random, audio);

    // A pickup's gentle high cut and a normalisation to -6 dBFS peak, like a real DI recording.
    float state = 0.0f, peak = 0.0f;
    const float coefficient = 1.0f - std::exp (-juce::MathConstants<float>::twoPi * 4500.0f / (float) sampleRate);
    for (auto& sample : audio)
    {
        state += coefficient * (sample - state);
        sample = state;
        peak = std::max (peak, std::abs (sample));
    }
    const float gain = peak > 0.0f ? 0.5f / peak : 1.0f;

    juce::AudioBuffer<float> buffer (1, (int) audio.size());
    for (size_t i = 0; i < audio.size(); ++i)
        buffer.setSample (0, (int) i, audio[i] * gain);

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), sampleRate, 1, 24, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
    {
        std::cerr << "quillmark-demo: cannot write " << file.getFullPathName() << std::endl;
        return 1;
    }
    return 0;
}
