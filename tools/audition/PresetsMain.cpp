// quillmark-presets: the loudness table of the factory presets, and the audition that renders every
// preset to a WAV file and writes docs/presets.md and docs/presets.png.
//
//   quillmark-presets <folder of .qmk files> [--excerpt] [--only TEXT]
//   quillmark-presets <folder of .qmk files> --audition [--sources DIR] [--out DIR] [--docs DIR]
#include "AuditionDocs.h"
#include "PresetTable.h"
#include "processor/Presets.h"

#include <cstdio>
#include <iostream>

namespace
{
// The rate, block size and limits in this text are typed by hand, so a change to the constants in
// PresetAudition.h has to be repeated here.
const char* const usage =
    "usage: quillmark-presets <folder of .qmk files> [--excerpt] [--only TEXT]\n"
    "       quillmark-presets <folder of .qmk files> --audition [--sources DIR] [--out DIR] [--docs DIR]\n"
    "\n"
    "Renders every preset as a host does (44.1 kHz, stereo, blocks of 512, Out at 0 dB) on the demo\n"
    "input of its category and prints its integrated loudness (BS.1770), its distance from the\n"
    "category's median and its sample peak. A preset passes within +-1.5 dB of the median and with\n"
    "no sample above -0.3 dBFS; the exit code is 1 when any listed preset fails.\n"
    "\n"
    "  --excerpt   measure on the short excerpts the CI test uses instead of the whole phrases\n"
    "  --only TEXT measure only presets whose file name contains TEXT; the medians still take the\n"
    "              whole category (from earlier runs' figures where the preset has not changed)\n"
    "  --audition  also write out/presets/<category>/<name>.wav, docs/presets.md, docs/presets.png\n"
    "  --sources   the .preset sources, for each preset's comment line (default resources/presets)\n"
    "  --out       the folder for the WAV files (default out/presets)\n"
    "  --docs      the folder for presets.md and presets.png (default docs)\n";

struct Options
{
    // An empty File means that no folder was given; parse relies on this to take the first plain
    // argument and to refuse a second.
    juce::File folder;
    PresetAudition::Length length = PresetAudition::Length::whole;
    juce::String only;
    bool audition = false;
    // The defaults lie under the source folder fixed when the program was built, whereas paths
    // given as arguments are resolved from the current directory.
    juce::File sources{juce::File(QUILLMARK_SOURCE_DIR).getChildFile("resources/presets")};
    juce::File out{juce::File(QUILLMARK_SOURCE_DIR).getChildFile("out/presets")};
    juce::File docs{juce::File(QUILLMARK_SOURCE_DIR).getChildFile("docs")};
};

// Fills `options` and returns an empty string on success, otherwise the message for the user. On
// an error `options` may be partly filled, and main does not go on with it.
juce::String parse(const juce::StringArray& arguments, Options& options)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // Steps `i` past the value it takes, so the loop does not see that value again. When an
        // option stands last it returns false, the remaining branches fail too, and the option is
        // reported as unexpected.
        const auto next = [&](juce::String& value)
        {
            if (i + 1 >= arguments.size())
                return false;
            value = arguments[++i];
            return true;
        };
        juce::String value;
        if (argument == "--excerpt")
            options.length = PresetAudition::Length::excerpt;
        else if (argument == "--audition")
            options.audition = true;
        else if (argument == "--only" && next(value))
            options.only = value;
        else if (argument == "--sources" && next(value))
            options.sources = here.getChildFile(value);
        else if (argument == "--out" && next(value))
            options.out = here.getChildFile(value);
        else if (argument == "--docs" && next(value))
            options.docs = here.getChildFile(value);
        else if (!argument.startsWith("--") && options.folder == juce::File())
            options.folder = here.getChildFile(argument);
        else
            return "unexpected argument \"" + argument + "\"";
    }
    if (options.folder == juce::File())
        return "no preset folder given";
    if (!options.folder.isDirectory())
        return options.folder.getFullPathName() + " is not a folder";
    // The page and picture describe whole renders, so the combination is refused instead of one
    // option quietly overriding the other.
    if (options.audition && options.length == PresetAudition::Length::excerpt)
        return "--audition renders the whole inputs; leave out --excerpt";
    return {};
}

// Rounds for display only. A deviation of 1.54 prints as "+1.5" yet fails, because passes()
// compares the unrounded figure.
juce::String formatNumber(double value, int width, bool sign = false)
{
    // Silence has a loudness of -infinity, which is written out here so that the text does not
    // depend on the C library.
    if (!std::isfinite(value))
        return juce::String("-inf").paddedLeft(' ', width);
    char text[32];
    std::snprintf(text, sizeof(text), sign ? "%+.1f" : "%.1f", value);
    return juce::String(text).paddedLeft(' ', width);
}

juce::String verdict(const PresetAudition::PresetRow& row)
{
    if (row.passes())
        return "PASS";
    juce::StringArray reasons;
    // Without a category the preset was never rendered and its figures are still the defaults, so
    // loudness and peak are not judged. Otherwise both can be named, as in "FAIL (loudness,
    // peak)".
    if (row.category < 0)
        reasons.add("no category");
    else
    {
        if (!row.loudnessPasses())
            reasons.add("loudness");
        if (!row.peakPasses())
            reasons.add("peak");
    }
    return "FAIL (" + reasons.joinIntoString(", ") + ")";
}

void printTable(const std::vector<PresetAudition::PresetRow>& rows, const Options& options)
{
    using namespace PresetAudition;
    std::cout << (options.length == Length::whole
                      ? "Whole demo inputs"
                      : "Excerpts (the first " + juce::String(excerptSecondsPerPhrase, 1) +
                            " s of each phrase)")
              << "; rules: within +-" << loudnessToleranceDb
              << " dB of the category median, peak <= " << peakCeilingDbfs << " dBFS\n\n";

    // The length of the heading "Preset", so the column is never narrower than its title.
    int nameWidth = 6;
    for (const auto& row : rows)
        nameWidth = std::max(nameWidth, row.name.length());

    std::cout << juce::String("Preset").paddedRight(' ', nameWidth)
              << "  Category  LUFS    vs median  Peak dBFS  Result\n";
    int failures = 0;
    for (const auto& row : rows)
    {
        // Counts with the same passes() that decides the exit code, so the summary line and the
        // code agree.
        failures += row.passes() ? 0 : 1;
        std::cout << row.name.paddedRight(' ', nameWidth) << "  "
                  << categoryName(row.category).paddedRight(' ', 8)
                  << formatNumber(row.loudness.integratedLufs, 6) << formatNumber(row.deviationDb, 11, true)
                  << formatNumber(row.loudness.samplePeakDbfs, 11) << "  " << verdict(row) << "\n";
    }
    std::cout << "\n" << rows.size() << " presets, " << failures << " failing" << std::endl;
}
} // namespace

// Returns 0 when no listed preset fails, 1 when one does, and 2 when the arguments are wrong, no
// presets are found or an exception ends the run. A script can thus tell a bad preset from a run
// that did not finish.
int main(int argc, char** argv)
{
    // Declared first so that it is destroyed last: the processors and the images drawn for the
    // docs need JUCE to be running for their whole life.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));
    // Looked for before parsing, so help works without a preset folder or next to a wrong
    // argument.
    if (arguments.contains("--help") || arguments.contains("-h"))
    {
        std::cout << usage;
        return 0;
    }

    Options options;
    if (auto error = parse(arguments, options); error.isNotEmpty())
    {
        std::cerr << "quillmark-presets: " << error << "\n\n" << usage;
        return 2;
    }

    const auto files = Presets::list(options.folder);
    if (files.isEmpty())
    {
        std::cerr << "quillmark-presets: no .qmk files in " << options.folder.getFullPathName() << std::endl;
        return 2;
    }

    try
    {
        // Any rebuild of the program (and so of the product it links) invalidates earlier figures.
        const auto program = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
        // The cache lies beside the executable, and the stamp joins its modification time and
        // size. Each entry's key ends in that stamp, so figures from another build are not found.
        PresetAudition::LoudnessCache cache(program.getSiblingFile("preset-loudness.cache"),
                                            juce::String(program.getLastModificationTime().toMilliseconds()) +
                                                ":" + juce::String(program.getSize()));

        PresetAudition::TableOptions table;
        table.length = options.length;
        // The filter goes along with the full file list instead of shortening it here; otherwise
        // the medians would be taken over the listed presets alone.
        table.only = options.only;
        table.cache = &cache;

        // Stays null without --audition, and onRendered then stays empty, which measurePresets
        // checks before calling. The callback holds a reference to this pointer, so it must
        // outlive the measuring.
        std::unique_ptr<AuditionDocs> docs;
        if (options.audition)
        {
            docs = std::make_unique<AuditionDocs>(options.sources, options.out);
            table.onRendered = [&docs](const PresetAudition::PresetRow& row,
                                       const juce::AudioBuffer<float>& output) { docs->add(row, output); };
        }

        const auto rows = PresetAudition::measurePresets(files, table);
        // Saved before the table and the docs are written, so an error in those steps does not
        // lose the measurements. An exception while measuring skips this, and the run's new
        // figures are not kept.
        cache.save();
        printTable(rows, options);

        if (docs != nullptr)
        {
            // Comes after measurePresets because by then add has seen every listed preset that has
            // a category, and the rows carry their final deviations.
            docs->finish(rows, options.docs);
            std::cout << "\nWAV files in " << options.out.getFullPathName() << "\nwrote "
                      << options.docs.getChildFile("presets.md").getFullPathName() << " and "
                      << options.docs.getChildFile("presets.png").getFullPathName() << std::endl;
        }

        for (const auto& row : rows)
            if (!row.passes())
                return 1;
    }
    catch (const std::exception& error)
    {
        // Errors thrown by render and measure, such as an unreadable preset, arrive here and end
        // the whole run, not just the one row.
        std::cerr << "quillmark-presets: " << error.what() << std::endl;
        return 2;
    }
    return 0;
}
