// quillmark-aliasing: runs the processor on a steady tone for every sound, Drive and host rate
// asked for, and prints how much of the settled output lies off the tone's harmonic grid, with the
// first ten harmonic levels in the CSV. Optional stages run parts of the drive core on their own.
#include "AliasingAnalysis.h"
#include "RenderOptions.h"
#include "dsp/drive/DriveCore.h"
#include "processor/QuillmarkProcessor.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

namespace
{
// Thrown from the parsing, measuring and writing helpers alike and caught once, at the end of
// main, so one bad argument or unwritable file ends the whole run. Table rows already printed and
// CSV rows already written stay.
struct ToolError
{
    juce::String message;
};

// What one row of a table measures.
enum class Stage
{
    chain,     // the whole processor, as a host runs it
    core,      // the drive core alone (input knee and gain, network, clips, post filter, level)
    resampled, // the network between the host-rate conversions, without the core's shaping
    network    // the network alone at its own rate, fed the tone at that rate
};

// Lookup is case-sensitive: "chain" is found, "Chain" is an error. A new stage needs an entry here
// as well as a branch in measure and a mention in the usage text.
const std::map<juce::String, Stage> stageNames{{"chain", Stage::chain},
                                               {"core", Stage::core},
                                               {"resampled", Stage::resampled},
                                               {"network", Stage::network}};

struct Options
{
    // The defaults give 1 stage x 6 sounds x 3 Drives x 3 rates = 54 measurements, each with its
    // own settling time.
    juce::Array<double> rates{44100.0, 48000.0, 96000.0};
    // Kept as typed. A name is not checked while parsing but when measure hands it to the sound
    // parameter.
    juce::StringArray sounds{"Warp", "Fuzz", "Mouse", "Wooly", "Saw", "Bassy"};
    juce::Array<float> drives{10.0f, 30.0f, 50.0f};
    juce::Array<Stage> stages{Stage::chain};
    // Runs parallel to stages: entry s of one belongs to entry s of the other, so both must be
    // cleared and filled together.
    juce::StringArray stageLabels{"chain"};
    double settleSeconds = 2.5, seconds = 1.0;
    double frequency = 1244.5, peak = 0.3;
    // Zero can only mean that --width was left out, as the option itself starts at 0.01. It goes
    // to the analysis unchanged.
    double neighbourhoodHz = 0.0;
    int blockSize = 512;
    juce::StringPairArray settings;
    // The ids of --set in the order first given, which is the order measure applies them in. The
    // values are in settings.
    juce::StringArray settingOrder;
    // A default-constructed File means that the output was not asked for; main tests for that
    // before writing.
    juce::File csv, dump;
};

// The defaults quoted here are plain text, so they have to be kept in step with Options by hand.
juce::String usage()
{
    return "usage: quillmark-aliasing [--rates 44100,48000,96000] [--sounds Warp,Fuzz,...] [--drives "
           "10,30,50]\n"
           "         [--seconds 1] [--settle 2.5] [--frequency 1244.5] [--peak 0.3] [--width HZ] [--block "
           "512]\n"
           "         [--stage chain,core,resampled,network] [--set ID=VALUE]... [--csv FILE] [--dump "
           "FOLDER]\n"
           "  Measures, after --settle seconds of a steady sine, the energy of the next --seconds off the\n"
           "  tone's harmonics and half-harmonics relative to the whole output (dB), per sound, Drive and "
           "rate.\n"
           "  Stages: chain = the processor as a host runs it; core = the drive core alone; resampled =\n"
           "  the pedal network between the host-rate conversions with the core's input gain only;\n"
           "  network = the pedal network alone at its own rate (the last two: not for Warp).\n"
           "  --dump writes each measured stretch to FOLDER as a 32-bit WAV file.";
}

// Reads the whole text as one number within low..high, both ends included, or throws with the
// option's name in the message.
double parseNumber(const juce::String& option, const juce::String& text, double low, double high)
{
    const auto trimmed = text.trim();
    char* end = nullptr;
    const auto utf8 = trimmed.toStdString();
    const double value = std::strtod(utf8.c_str(), &end);
    // The end pointer must reach the terminator, so "48k" fails at the "k". The range test is
    // written as a negated "inside" test because every comparison with NaN is false: "nan" is
    // refused this way, while "value < low || value > high" would let it through.
    if (trimmed.isEmpty() || end == nullptr || *end != 0 || !(value >= low && value <= high))
        throw ToolError{option + " takes numbers from " + juce::String(low) + " to " + juce::String(high) +
                        ", not \"" + text + "\""};
    return value;
}

// Options come in pairs of name and value. A list option replaces its default list, and a repeated
// one replaces the earlier list. The checks that need several options together wait until all
// arguments are read, so the order on the command line does not matter there.
Options parseOptions(const juce::StringArray& arguments)
{
    Options options;
    // Splits at commas and drops blanks, so "44100, ,48000," gives two items. A value of nothing
    // but commas gives an empty list, which the check after the loop turns into an error.
    const auto list = [](const juce::String& text)
    {
        juce::StringArray items;
        items.addTokens(text, ",", "");
        items.trim();
        items.removeEmptyStrings();
        return items;
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // Every option takes a value, so a last argument with nothing after it cannot be complete.
        // --help is the exception and is dealt with in main before parsing.
        if (i + 1 >= arguments.size())
            throw ToolError{argument.startsWith("--") ? argument + " needs a value"
                                                      : "unexpected " + argument};
        // Steps past the value as well, so that the loop's own increment lands on the next option
        // name. The value is taken whatever it looks like, which lets "--drives -10" through.
        const auto value = arguments[++i];

        if (argument == "--rates")
        {
            options.rates.clear();
            for (const auto& item : list(value))
                options.rates.add(parseNumber(argument, item, 8000.0, 192000.0));
        }
        else if (argument == "--sounds")
        {
            options.sounds = list(value);
        }
        else if (argument == "--drives")
        {
            options.drives.clear();
            for (const auto& item : list(value))
                options.drives.add((float)parseNumber(argument, item, -10.0, 50.0));
        }
        else if (argument == "--stage")
        {
            options.stages.clear();
            options.stageLabels.clear();
            for (const auto& item : list(value))
            {
                const auto found = stageNames.find(item);
                if (found == stageNames.end())
                    throw ToolError{"--stage takes chain, core, resampled or network, not \"" + item + "\""};
                options.stages.add(found->second);
                options.stageLabels.add(item);
            }
        }
        else if (argument == "--seconds")
            options.seconds = parseNumber(argument, value, 0.05, 60.0);
        else if (argument == "--settle")
            options.settleSeconds = parseNumber(argument, value, 0.0, 60.0);
        else if (argument == "--frequency")
            options.frequency = parseNumber(argument, value, 20.0, 20000.0);
        else if (argument == "--peak")
            options.peak = parseNumber(argument, value, 0.0001, 1.0);
        else if (argument == "--width")
            options.neighbourhoodHz = parseNumber(argument, value, 0.01, 500.0);
        else if (argument == "--block")
            options.blockSize = (int)parseNumber(argument, value, 1.0, 65536.0);
        else if (argument == "--dump")
        {
            // A relative path counts from the folder the tool is started in. The folder must exist
            // already, and is checked here so that a typing error shows before any measuring time
            // is spent.
            options.dump = juce::File::getCurrentWorkingDirectory().getChildFile(value);
            if (!options.dump.isDirectory())
                throw ToolError{"--dump takes an existing folder, not \"" + value + "\""};
        }
        else if (argument == "--csv")
            options.csv = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        else if (argument == "--set")
        {
            if (!value.contains("="))
                throw ToolError{"--set takes ID=VALUE, not \"" + value + "\""};
            // Splits at the first "=", so the value may itself contain one: "A=b=c" sets A to
            // "b=c".
            const auto id = value.upToFirstOccurrenceOf("=", false, false).trim();
            // measure sets these two from the table's own loops after the other settings, so a
            // value given here would be overwritten without notice.
            if (id == ParameterIds::sound || id == ParameterIds::drive)
                throw ToolError{"Sound and Drive come from --sounds and --drives"};
            // A repeated id keeps its first place in the order but takes the latest value.
            if (!options.settingOrder.contains(id))
                options.settingOrder.add(id);
            options.settings.set(id, value.fromFirstOccurrenceOf("=", false, false).trim());
        }
        else
            throw ToolError{"unknown option " + argument};
    }

    if (options.rates.isEmpty() || options.sounds.isEmpty() || options.drives.isEmpty() ||
        options.stages.isEmpty())
        throw ToolError{"nothing to measure"};
    // Compares with the host rates only. The network stage runs at a rate that is not known until
    // the core has run, so measure tests again with the rate it really used.
    for (const double rate : options.rates)
        if (options.frequency * 2.0 >= rate)
            throw ToolError{"the tone must lie below Nyquist at every rate"};
    return options;
}

// Sets a parameter from text in the parameter's own units. An unknown id or an unreadable value
// throws.
void setParameter(QuillmarkProcessor& processor, const juce::String& id, const juce::String& text)
{
    auto* parameter = processor.parameterState.getParameter(id);
    if (parameter == nullptr)
        throw ToolError{"unknown parameter id \"" + id + "\""};
    float value = 0.0f;
    if (auto error = parseParameterValue(*parameter, text, value); error.isNotEmpty())
        throw ToolError{error};
    // The host-facing setter expects the normalised 0..1 value, not the one in the parameter's
    // units.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// One cell of the printed table.
struct Case
{
    juce::String sound;
    float drive = 0.0f;
    double rate = 48000.0;
    Stage stage = Stage::chain;
};

// The steady test tone, phase computed in double so that it stays clean over long runs.
class Tone
{
public:
    Tone(double frequency, double rate, double peak)
        : increment(frequency / rate)
        , amplitude(peak)
    {
    }

    void fill(float* samples, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            samples[i] = (float)(amplitude * std::sin(juce::MathConstants<double>::twoPi * cycles));
            // The phase is counted in cycles and wrapped to 0..1. At 1244.5 Hz and 48 kHz it grows
            // by about 0.0259 a sample; without the wrap it would keep growing and lose fractional
            // precision. It carries over between calls, so the tone has no jump at block edges.
            cycles += increment;
            cycles -= std::floor(cycles);
        }
    }

private:
    double increment, amplitude, cycles = 0.0;
};

// Runs `process` over stereo blocks of the tone and returns the left channel after the settling time.
template <typename Process>
std::vector<float> runTone(const Options& options, double rate, int blockSize, Process&& process)
{
    // Both lengths are rounded to whole samples separately, and the result holds exactly
    // `measured` samples. With the defaults at 48 kHz that is 120000 to settle and 48000 to keep.
    const int settle = (int)std::lround(options.settleSeconds * rate);
    const int measured = (int)std::lround(options.seconds * rate);
    Tone tone(options.frequency, rate, options.peak);
    juce::AudioBuffer<float> block(2, blockSize);
    std::vector<float> output;
    output.reserve((size_t)measured);

    for (int offset = 0; offset < settle + measured; offset += blockSize)
    {
        // The last block is shortened to what remains: 168000 samples in blocks of 512 make 328
        // full blocks and one of 64. `process` must therefore accept fewer samples than blockSize.
        const int length = std::min(blockSize, settle + measured - offset);
        block.setSize(2, length, false, false, true);
        tone.fill(block.getWritePointer(0), length);
        // Both channels carry the same tone, and `process` works in place, so the right channel
        // has to be filled before the call.
        block.copyFrom(1, 0, block, 0, 0, length);
        process(block);
        const float* left = block.getReadPointer(0);
        // Settling may end inside a block, so the test is made per sample. 120000 lies 192 samples
        // into the block that starts at 119808, and keeping starts there.
        for (int i = 0; i < length; ++i)
            if (offset + i >= settle)
                output.push_back(left[i]);
    }
    return output;
}

// The result of one Case. A default one, with valid false, stands for a combination that does not
// apply: it prints as a dash and gets neither a CSV row nor a WAV file.
struct Measurement
{
    AliasingAnalysis::Figures figures;
    bool valid = false;
    double rmsDb = 0.0, peak = 0.0, dc = 0.0; // of the measured stretch (rms without the offset)
    // The host rate, except for the network stage, where it is the network's own rate. The WAV
    // file has to be written at this rate to keep its pitch.
    double analysisRate = 0.0;
    std::vector<float> output;
};

Measurement measure(const Options& options, const Case& c)
{
    // A new processor for each case, so no filter state or parameter from the previous one can
    // leak into the figures.
    QuillmarkProcessor processor;
    for (const auto& id : options.settingOrder)
        setParameter(processor, id, options.settings[id]);
    setParameter(processor, ParameterIds::sound, c.sound);
    setParameter(processor, ParameterIds::drive, juce::String(c.drive));

    // Read back from the parameter rather than matched by name here, so the core stages use the
    // same sound the processor would. The raw value is a float, hence the rounding to an index.
    const Sound sound = Sounds::fromIndex(
        juce::roundToInt(processor.parameterState.getRawParameterValue(ParameterIds::sound)->load()));
    double analysisRate = c.rate;
    std::vector<float> output;

    if (c.stage == Stage::chain)
    {
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add(juce::AudioChannelSet::stereo());
        buses.outputBuses.add(juce::AudioChannelSet::stereo());
        // The layout is settled before prepareToPlay, which prepares the processor for the buses
        // it has at that moment.
        if (!processor.setBusesLayout(buses))
            throw ToolError{"the processor refused a stereo layout"};
        processor.setRateAndBufferSizeDetails(c.rate, options.blockSize);
        processor.prepareToPlay(c.rate, options.blockSize);
        juce::MidiBuffer midi;
        output = runTone(options, c.rate, options.blockSize,
                         [&](juce::AudioBuffer<float>& block) { processor.processBlock(block, midi); });
    }
    else
    {
        if (c.stage != Stage::core && !Sounds::usesNetwork(sound))
            return {}; // Warp has no network
        auto& state = processor.parameterState;
        // The core takes Drive twice: normalised to 0..1 here, and in the parameter's units on the
        // next line. Wah and Gate are scaled by 0.01, so 50 arrives as 0.5.
        const float driveNorm = state.getParameter(ParameterIds::drive)->getValue();
        const float drive = state.getRawParameterValue(ParameterIds::drive)->load();
        const float wah = state.getRawParameterValue(ParameterIds::wah)->load() * 0.01f;
        const float gate = state.getRawParameterValue(ParameterIds::gate)->load() * 0.01f;

        // The drive core as the chain runs it at rest (constant controls, identical channels).
        juce::ScopedNoDenormals noDenormals; // as the processor runs its blocks
        auto core = std::make_unique<DriveCore>();
        core->prepare({c.rate, (juce::uint32)options.blockSize, 2});
        const auto runCore = [&](juce::AudioBuffer<float>& block)
        {
            core->process(block.getWritePointer(0), block.getWritePointer(1), block.getNumSamples(),
                          driveNorm, drive, sound, wah, gate);
        };
        // This run is needed for the network stages too, although they replace its output: the
        // settings they read from the core afterwards are those left by a full settled run.
        output = runTone(options, c.rate, options.blockSize, runCore);

        if (c.stage != Stage::core)
        {
            // The settled settings the core derived: the network's conditioning, the input gain and
            // the rate the network runs at.
            const auto settings = core->getLastSettings();
            // Synth sounds step through the shaped model, which also takes the rate, and get no
            // conditioning. The others use the plain model with the conditioning from the core.
            const bool shaped = Sounds::isSynth(sound);
            auto channel = std::make_unique<ChannelModel>();
            channel->network.resetModel(sound);
            if (!shaped)
                channel->network.setConditioning(settings.conditioning);
            const double modelRate = settings.modelRate;
            const auto step = [&](float x)
            {
                x *= settings.preGain;
                return shaped ? channel->network.stepShapedModel(x, modelRate)
                              : channel->network.stepModel(x);
            };

            if (c.stage == Stage::network)
            {
                // The tone is generated at the network's rate, so the analysis must use that rate
                // as well or every harmonic would be looked for at the wrong frequency.
                analysisRate = modelRate;
                output = runTone(options, modelRate, options.blockSize,
                                 [&](juce::AudioBuffer<float>& block)
                                 {
                                     float* samples = block.getWritePointer(0);
                                     for (int i = 0; i < block.getNumSamples(); ++i)
                                         samples[i] = step(samples[i]);
                                 });
            }
            else
            {
                // As in the core, a network whose rate is the host's runs without conversion.
                const bool direct = std::abs(modelRate / c.rate - 1.0) < 1.0e-6;
                channel->resampler.prepare(c.rate);
                channel->resampler.setRatio(modelRate);
                output = runTone(options, c.rate, options.blockSize,
                                 [&](juce::AudioBuffer<float>& block)
                                 {
                                     float* samples = block.getWritePointer(0);
                                     if (direct)
                                         for (int i = 0; i < block.getNumSamples(); ++i)
                                             samples[i] = step(samples[i]);
                                     else
                                         channel->resampler.process(samples, block.getNumSamples(), step);
                                 });
            }
        }
    }

    // The host rates have passed this test in parseOptions, so it can only reject the network
    // stage, when the network runs too slowly to hold the tone.
    if (options.frequency * 2.0 >= analysisRate)
        return {};
    AliasingAnalysis::Settings settings;
    settings.sampleRate = analysisRate;
    settings.fundamental = options.frequency;
    settings.neighbourhoodHz = options.neighbourhoodHz;
    Measurement result{AliasingAnalysis::analyse(output, settings), true};
    double sum = 0.0, squares = 0.0;
    for (const float x : output)
    {
        sum += x;
        squares += (double)x * x;
        result.peak = std::max(result.peak, (double)std::abs(x));
    }
    // Keeps the divisions defined for an empty stretch.
    const double count = (double)std::max<size_t>(output.size(), 1);
    result.dc = sum / count;
    // Mean square minus squared mean leaves the power without the offset. An unaltered sine of
    // peak 0.3 has 0.045, about -13.5 dB. The floor of 1e-30 keeps silence at -300 dB and catches
    // a difference that rounding made slightly negative.
    result.rmsDb = 10.0 * std::log10(std::max(squares / count - result.dc * result.dc, 1e-30));
    result.output = std::move(output);
    result.analysisRate = analysisRate;
    return result;
}

void writeWav(const juce::File& file, const std::vector<float>& samples, double rate)
{
    // An output stream on an existing file continues at its end, so an old file has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        throw ToolError{"cannot write " + file.getFullPathName()};
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 1, 32, {}, 0));
    if (writer == nullptr)
        throw ToolError{"cannot write " + file.getFullPathName()};
    // The writer takes the stream over only if it was created. Releasing earlier would leak the
    // stream on failure; not releasing would delete it twice.
    stream.release(); // now owned by the writer
    const float* channels[] = {samples.data()};
    if (!writer->writeFromFloatArrays(channels, 1, (int)samples.size()))
        throw ToolError{"cannot write " + file.getFullPathName()};
}

// Whole kilohertz print without a decimal, others with one: 48000 gives "48 kHz", 44100 gives
// "44.1 kHz".
juce::String rateLabel(double rate)
{
    return juce::String(rate / 1000.0, rate == std::floor(rate / 1000.0) * 1000.0 ? 0 : 1) + " kHz";
}

// Formats through its own stream, so the fixed notation and precision do not stick to std::cout or
// the CSV. NaN becomes "-", the table's sign for a case that was skipped. A width of 0 adds no
// padding, as the CSV needs.
std::string fixed(double value, int width, int decimals = 1)
{
    std::ostringstream text;
    if (std::isfinite(value))
        text << std::fixed << std::setprecision(decimals) << std::setw(width) << value;
    else
        text << std::setw(width) << (std::isnan(value) ? "-" : "-inf");
    return text.str();
}
} // namespace

int main(int argc, char** argv)
{
    // Comes first so that JUCE's message handling exists before the first processor is built and
    // outlasts the last one.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));
    // Looked for before parsing, which would reject a lone --help for lacking a value.
    if (arguments.contains("--help") || arguments.contains("-h"))
    {
        std::cout << usage() << std::endl;
        return 0;
    }

    try
    {
        const auto options = parseOptions(arguments);
        std::ofstream csv;
        if (options.csv != juce::File())
        {
            // Opened before the first measurement, so an unwritable path is reported at once. An
            // existing file is replaced.
            csv.open(options.csv.getFullPathName().toStdString());
            if (!csv)
                throw ToolError{"cannot write " + options.csv.getFullPathName()};
            csv << "stage,sound,drive,rate,analysis_rate,rms_db,dc,peak,alias_db";
            for (int k = 1; k <= AliasingAnalysis::numHarmonics; ++k)
                csv << ",h" << k << "_db";
            csv << "\n";
        }

        const auto started = std::chrono::steady_clock::now();
        std::cout << "Energy off the harmonics and half-harmonics of a " << options.frequency
                  << " Hz sine at " << options.peak << " peak, relative to the whole output (dB), "
                  << options.seconds << " s after " << options.settleSeconds << " s" << std::endl;

        for (int s = 0; s < options.stages.size(); ++s)
        {
            const auto stage = options.stages[s];
            std::cout << "\nstage: " << options.stageLabels[s] << "\n"
                      << std::setw(14) << std::left << "sound / Drive" << std::right;
            for (const double rate : options.rates)
                std::cout << std::setw(11) << rateLabel(rate);
            std::cout << std::endl;

            for (const auto& sound : options.sounds)
            {
                for (const float drive : options.drives)
                {
                    std::cout << std::setw(14) << std::left
                              << (sound + " " + juce::String(drive)).toStdString() << std::right
                              << std::flush;
                    for (const double rate : options.rates)
                    {
                        const Case c{sound, drive, rate, stage};
                        const auto result = measure(options, c);
                        // Two spaces and a width of 9 fill the 11 columns of the rate headings
                        // above. The flush shows each figure as soon as it is ready.
                        std::cout << "  " << fixed(result.valid ? result.figures.aliasDb : std::nan(""), 9)
                                  << std::flush;
                        if (options.dump != juce::File() && result.valid)
                            writeWav(options.dump.getChildFile(options.stageLabels[s] + "-" + sound + "-" +
                                                               juce::String(drive) + "-" +
                                                               juce::String(rate) + ".wav"),
                                     result.output, result.analysisRate);
                        if (csv.is_open() && result.valid)
                        {
                            csv << options.stageLabels[s] << "," << sound << "," << drive << "," << rate
                                << "," << fixed(result.analysisRate, 0, 1) << "," << fixed(result.rmsDb, 0, 2)
                                << "," << fixed(result.dc, 0, 4) << "," << fixed(result.peak, 0, 4) << ","
                                << fixed(result.figures.aliasDb, 0, 2);
                            // A harmonic without a finite level leaves its field empty, so the row
                            // still has as many columns as the heading.
                            for (const double level : result.figures.harmonicsDb)
                                csv << "," << (std::isfinite(level) ? fixed(level, 0, 2) : std::string());
                            csv << "\n";
                        }
                    }
                    std::cout << std::endl;
                }
            }
        }

        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cout << "\n(" << std::fixed << std::setprecision(1) << elapsed << " s)" << std::endl;
    }
    catch (const ToolError& error)
    {
        // Errors go to the error stream with the usage text and exit code 2, which keeps them out
        // of a redirected table.
        std::cerr << "quillmark-aliasing: " << error.message << "\n" << usage() << std::endl;
        return 2;
    }
    return 0;
}
