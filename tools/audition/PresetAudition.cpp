// Rendering a preset on its category's demo input and measuring the result (see PresetAudition.h).
#include "PresetAudition.h"

#include "editor/PresetBrowser.h"
#include "processor/Presets.h"
#include "processor/QuillmarkProcessor.h"

#include <ebur128.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace
{
// Long enough to resolve the 31.5 Hz octave (22 .. 44 Hz) into several bins at 44.1 kHz.
constexpr int spectrumFftOrder = 13;
// At 44.1 kHz the bins lie 44100 / 8192 = 5.38 Hz apart, so the lowest octave, 22.1 to 44.2 Hz,
// holds bins 5 to 8.
constexpr int spectrumFftSize = 1 << spectrumFftOrder; // samples per frame, hop of half a frame

// How many stereo frames are handed to the meter at a time (it wants them interleaved).
constexpr int meterChunkFrames = 4096;

// Takes an amplitude, hence the factor 20: 0.5 gives -6.02 dB. Zero is caught before the logarithm
// and reads as -infinity.
double toDecibels(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

juce::String plainText(juce::RangedAudioParameter& parameter)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&parameter))
        return choice->getCurrentChoiceName();
    if (auto* toggle = dynamic_cast<juce::AudioParameterBool*>(&parameter))
        return toggle->get() ? "on" : "off";

    // The float parameters step in tenths; print them as a preset source writes them ("4", "-2.5").
    const float value = parameter.convertFrom0to1(parameter.getValue());
    auto text = juce::String(value, 1);
    if (text.endsWith(".0"))
        text = text.dropLastCharacters(2);
    // A small negative value such as -0.04 prints as "-0.0", is cut to "-0" and leaves here as
    // "0".
    return text == "-0" ? juce::String("0") : text;
}
} // namespace

namespace PresetAudition
{
int categoryOf(const juce::File& presetFile)
{
    return PresetBrowser::categoryOf(presetFile.getFullPathName());
}

juce::String categoryName(int category)
{
    // The range is checked before the cast, because -1, the number of a file without a category,
    // would turn into a huge index.
    return category >= 0 && category < PresetBrowser::numCategories
               ? PresetBrowser::categoryNames[(size_t)category]
               : "none";
}

juce::String displayName(const juce::File& presetFile)
{
    return PresetBrowser::displayName(presetFile.getFullPathName());
}

// The cases follow the numbers categoryOf returns. Any other number gives no phrases, and
// demoInput then returns an empty signal.
std::vector<DemoInputs::Kind> phrasesOf(int category)
{
    using Kind = DemoInputs::Kind;
    switch (category)
    {
        case 0:
            return {Kind::guitar, Kind::lead}; // Guitar
        case 1:
            return {Kind::bass};
        case 2:
            return {Kind::lead}; // Synth
        case 3:
            return {Kind::drums};
        case 4:
            return {Kind::keys};
        case 5:
            return {Kind::guitar, Kind::lead}; // Destroy
        default:
            return {};
    }
}

std::vector<float> demoInput(int category, Length length)
{
    const auto excerptSamples = (size_t)(excerptSecondsPerPhrase * DemoInputs::sampleRate);
    std::vector<float> input;
    for (auto kind : phrasesOf(category))
    {
        const auto phrase = DemoInputs::make(kind);
        // Each phrase is cut on its own, so a category with two phrases keeps the start of both:
        // at 44.1 kHz up to 176400 samples of each. A shorter phrase goes in whole.
        const auto used = length == Length::whole ? phrase.size() : std::min(phrase.size(), excerptSamples);
        input.insert(input.end(), phrase.begin(), phrase.begin() + (std::ptrdiff_t)used);
    }
    return input;
}

juce::AudioBuffer<float> render(const juce::File& presetFile, const std::vector<float>& monoInput)
{
    // The tree itself is not used; reading it shows whether the file can be read at all. The check
    // has to stand here because nothing below looks at whether loadPreset succeeded.
    juce::ValueTree probe;
    if (!Presets::read(presetFile, probe))
        throw std::runtime_error("cannot read preset " + presetFile.getFullPathName().toStdString());

    // A new processor for every render keeps the state of one preset, such as its filters or
    // parameters, out of the next one's figures.
    QuillmarkProcessor processor;
    processor.loadPreset(presetFile);

    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(juce::AudioChannelSet::stereo());
    buses.outputBuses.add(juce::AudioChannelSet::stereo());
    // The layout has to be settled before prepareToPlay, which may size its buffers by the channel
    // count.
    if (!processor.setBusesLayout(buses))
        throw std::runtime_error("the processor refused a stereo layout");
    // prepareToPlay does not record the rate and block size in the JUCE base class; this call
    // does, so getSampleRate and getBlockSize agree with what is passed below.
    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);

    const int total = (int)monoInput.size();
    juce::AudioBuffer<float> output(2, total);
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    for (int offset = 0; offset < total; offset += blockSize)
    {
        const int length = std::min(blockSize, total - offset);
        // The last block may be shorter: 1000 samples run as 512 and 488. The final argument keeps
        // the memory already allocated, and the old contents need not survive because both
        // channels are filled next.
        block.setSize(2, length, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom(channel, 0, monoInput.data() + offset, length);

        // Works in place: the block goes in as input and comes back as output, so it is refilled
        // on each pass and copied out before the next.
        processor.processBlock(block, midi);

        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom(channel, offset, block, channel, 0, length);
    }
    processor.releaseResources();
    return output;
}

Loudness measure(const juce::AudioBuffer<float>& stereo, double bufferSampleRate)
{
    const int channels = stereo.getNumChannels();
    // ebur128_destroy wants the address of the pointer, so a small deleter wraps it; the meter is
    // then freed on the throwing paths too. The two mode flags are what the loudness and peak
    // queries below depend on.
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> meter(
        ebur128_init((unsigned int)channels, (unsigned long)bufferSampleRate,
                     EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK),
        [](ebur128_state* state) { ebur128_destroy(&state); });
    if (meter == nullptr)
        throw std::runtime_error("the loudness meter cannot be created");

    std::vector<float> interleaved((size_t)(meterChunkFrames * channels));
    for (int offset = 0; offset < stereo.getNumSamples(); offset += meterChunkFrames)
    {
        const int frames = std::min(meterChunkFrames, stereo.getNumSamples() - offset);
        for (int channel = 0; channel < channels; ++channel)
        {
            // Sample i of a channel lands at i * channels + channel, so in stereo frame 3 of the
            // right channel goes to index 7.
            const float* source = stereo.getReadPointer(channel, offset);
            for (int i = 0; i < frames; ++i)
                interleaved[(size_t)(i * channels + channel)] = source[i];
        }
        if (ebur128_add_frames_float(meter.get(), interleaved.data(), (size_t)frames) != EBUR128_SUCCESS)
            throw std::runtime_error("the loudness meter refused the audio");
    }

    Loudness result;
    // Silence is no error here: the call succeeds and gives -infinity, so only a real failure
    // throws.
    if (ebur128_loudness_global(meter.get(), &result.integratedLufs) != EBUR128_SUCCESS)
        throw std::runtime_error("the loudness meter gave no integrated loudness");

    // The peak stays linear until the largest channel is known. The ceiling of -0.3 dBFS
    // corresponds to a sample of about 0.966.
    double peak = 0.0;
    for (int channel = 0; channel < channels; ++channel)
    {
        double channelPeak = 0.0;
        if (ebur128_sample_peak(meter.get(), (unsigned int)channel, &channelPeak) != EBUR128_SUCCESS)
            throw std::runtime_error("the loudness meter gave no sample peak");
        peak = std::max(peak, channelPeak);
    }
    result.samplePeakDbfs = toDecibels(peak);
    return result;
}

double octaveBandCentre(int band)
{
    // Band 5 is 1 kHz, band 0 is 31.25 Hz and band 9 is 16 kHz. The names below are the usual
    // rounded ones and must keep this order.
    return 1000.0 * std::pow(2.0, band - 5);
}

juce::String octaveBandName(int band)
{
    static const char* const names[numOctaveBands] = {"31.5", "63", "125", "250", "500",
                                                      "1k",   "2k", "4k",  "8k",  "16k"};
    return band >= 0 && band < numOctaveBands ? names[band] : "";
}

std::array<double, numOctaveBands> octaveBands(const juce::AudioBuffer<float>& audio, double bufferSampleRate)
{
    // Welch's average of Hann-windowed frames. Each bin's power goes to the octave whose edges
    // (centre / sqrt 2 .. centre * sqrt 2) hold the bin's frequency; the scaling makes the sum of
    // the one-sided bins the signal's mean square, so a sine's power lands whole in its band.
    juce::dsp::FFT fft(spectrumFftOrder);
    std::vector<float> window((size_t)spectrumFftSize);
    // The sum of the squared window values, by which the power is divided later to make up for
    // what the window takes away. For this Hann window it is 3/8 of the frame size, 3072.
    double windowEnergy = 0.0;
    for (int i = 0; i < spectrumFftSize; ++i)
    {
        window[(size_t)i] =
            0.5f - 0.5f * std::cos(juce::MathConstants<float>::twoPi * (float)i / (float)spectrumFftSize);
        windowEnergy += (double)window[(size_t)i] * window[(size_t)i];
    }

    std::array<int, spectrumFftSize / 2> bandOfBin{};
    for (int bin = 0; bin < spectrumFftSize / 2; ++bin)
    {
        const double frequency = bin * bufferSampleRate / spectrumFftSize;
        // -1 marks a bin outside the ten octaves, such as bin 0. At 44.1 kHz bin 186 is 1001.3 Hz,
        // between 707.1 and 1414.2, and so belongs to band 5.
        bandOfBin[(size_t)bin] = -1;
        for (int band = 0; band < numOctaveBands; ++band)
            if (frequency >= octaveBandCentre(band) / std::sqrt(2.0) &&
                frequency < octaveBandCentre(band) * std::sqrt(2.0))
                bandOfBin[(size_t)bin] = band;
    }

    std::array<double, numOctaveBands> power{};
    // The transform works in place and needs room for twice the frame size.
    std::vector<float> frame((size_t)spectrumFftSize * 2);
    int frames = 0;
    const int length = audio.getNumSamples();
    const int hop = spectrumFftSize / 2;
    // A signal shorter than one frame is read as one zero-padded frame (and so reads low).
    for (int start = 0; start == 0 || start + spectrumFftSize <= length; start += hop)
    {
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        {
            // The previous transform left its magnitudes here, so the whole buffer is cleared;
            // this also pads a short signal with zeros.
            std::fill(frame.begin(), frame.end(), 0.0f);
            const int available = std::min(spectrumFftSize, length - start);
            const float* source = audio.getReadPointer(channel, start);
            for (int i = 0; i < available; ++i)
                frame[(size_t)i] = source[i] * window[(size_t)i];

            fft.performFrequencyOnlyForwardTransform(frame.data(), true);
            // Starts at 1 to leave out the constant offset. The factor 2 below adds the mirrored
            // negative frequency, which the bins from 1 up to just under half the rate have.
            for (int bin = 1; bin < spectrumFftSize / 2; ++bin)
                if (const int band = bandOfBin[(size_t)bin]; band >= 0)
                    power[(size_t)band] += 2.0 * (double)frame[(size_t)bin] * frame[(size_t)bin] /
                                           (spectrumFftSize * windowEnergy);
        }
        ++frames;
        if (length < spectrumFftSize)
            break;
    }

    std::array<double, numOctaveBands> levels{};
    const double averaging = std::max(1, frames * audio.getNumChannels());
    for (int band = 0; band < numOctaveBands; ++band)
    {
        // Mean square relative to that of a full-scale sine (1/2).
        const double relative = power[(size_t)band] / averaging / 0.5;
        // These are powers, hence the factor 10. A sine of amplitude 0.5 has a mean square of
        // 0.125, a quarter of full scale, and reads -6.02 dB.
        levels[(size_t)band] =
            relative > 0.0 ? 10.0 * std::log10(relative) : -std::numeric_limits<double>::infinity();
    }
    return levels;
}

juce::StringArray changedSettings(const juce::File& presetFile, const juce::StringArray& alwaysShown)
{
    // The processor is never prepared, because only its parameter values are read and no audio
    // runs.
    QuillmarkProcessor processor;
    processor.loadPreset(presetFile);

    // The sound first, as the sources write it: it decides what the other controls do.
    juce::StringArray settings;
    for (auto* base : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(base);
        if (parameter == nullptr ||
            (std::abs(parameter->getValue() - parameter->getDefaultValue()) < 1.0e-6f &&
             !alwaysShown.contains(parameter->getParameterID())))
            continue;

        const auto setting = parameter->getParameterID() + " = " + plainText(*parameter);
        // Choices go to the front and the rest keep the processor's order. Several choices would
        // therefore come out in reverse.
        if (dynamic_cast<juce::AudioParameterChoice*>(parameter) != nullptr)
            settings.insert(0, setting);
        else
            settings.add(setting);
    }
    return settings;
}
} // namespace PresetAudition
