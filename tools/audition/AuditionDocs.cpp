// The audition's WAV files, presets.md and presets.png (see AuditionDocs.h).
#include "AuditionDocs.h"

#include "editor/PresetBrowser.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <stdexcept>

namespace
{
using namespace PresetAudition;

// The picture: one panel per category, three across and two down.
constexpr int panelColumns = 3;
// The plot gets what the margins and legend leave over: 660 - 20 - 44 - 190 = 406 pixels wide, and
// 400 - 20 - 28 - 26 = 326 high. Widening the legend without widening the panel narrows the plot.
constexpr int panelWidth = 660;  // pixels, the plot and its legend column
constexpr int legendWidth = 190; // pixels
constexpr int panelHeight = 400; // pixels
constexpr int pictureMargin = 24;
constexpr int titleHeight = 56;
// Also the step to which the top of the scale is rounded, so that grid lines fall on round
// figures.
constexpr float dbPerGridLine = 10.0f;

// Taken in order within each panel and reused modulo 12, so a thirteenth preset in a category has
// the first one's colour again.
const juce::Colour lineColours[] = {
    juce::Colour(0xff1f77b4), juce::Colour(0xffd62728), juce::Colour(0xff2ca02c), juce::Colour(0xffff7f0e),
    juce::Colour(0xff9467bd), juce::Colour(0xff8c564b), juce::Colour(0xffe377c2), juce::Colour(0xff17becf),
    juce::Colour(0xffbcbd22), juce::Colour(0xff7f7f7f), juce::Colour(0xff000080), juce::Colour(0xff000000)};

// One decimal place; with `sign` a gain gets an explicit plus, so 1.26 becomes "+1.3".
juce::String figure(double value, bool sign = false)
{
    // Silence has no finite level in dB. The test catches every non-finite value, so printf's own
    // spelling of one never reaches the page or the legend.
    if (!std::isfinite(value))
        return "-inf";
    char text[32];
    std::snprintf(text, sizeof(text), sign ? "%+.1f" : "%.1f", value);
    return text;
}

// A table cell may not hold a bar or a line break.
juce::String cell(const juce::String& text)
{
    return text.replace("|", "\\|").replace("\n", " ");
}

// Writes 32-bit samples, which JUCE stores as floating point in a WAV file, so peaks above full
// scale survive unclipped. Creates missing folders and throws if the file can't be opened or
// written.
void writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.getParentDirectory().createDirectory();
    // A JUCE file output stream opens an existing file at its end, so without this a new render
    // would be appended to the old one.
    file.deleteFile();
    auto stream = std::unique_ptr<juce::OutputStream>(file.createOutputStream());
    juce::WavAudioFormat wav;
    // The writer takes over the stream only if it is created successfully. Until the null check
    // below has passed, `stream` stays the owner and closes the file if the function throws; after
    // that it must let go, or the stream would be deleted twice.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        stream == nullptr ? nullptr : wav.createWriterFor(stream.get(), sampleRate, 2, 32, {}, 0));
    if (writer == nullptr)
        throw std::runtime_error("cannot write " + file.getFullPathName().toStdString());
    stream.release(); // owned by the writer now
    // The writer is destroyed on return, which completes the WAV header and closes the file.
    if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
        throw std::runtime_error("cannot write " + file.getFullPathName().toStdString());
}

juce::String inputDescription(int category)
{
    juce::StringArray names;
    for (auto kind : phrasesOf(category))
        names.add(DemoInputs::name(kind));
    return names.joinIntoString(" + ");
}
} // namespace

// Constructing this object already changes the disk: it deletes the WAV files lying directly in
// each category's folder. It therefore has to exist before the first `add`, and a second one on
// the same folder would delete the renders of the first. Other file types and deeper folders are
// left alone.
AuditionDocs::AuditionDocs(const juce::File& sourcesFolderIn, const juce::File& wavFolderIn)
    : sourcesFolder(sourcesFolderIn)
    , wavFolder(wavFolderIn)
{
    // Renders of presets that were renamed or removed would otherwise linger beside the new ones.
    for (auto* category : PresetBrowser::categoryNames)
        for (const auto& stale :
             wavFolder.getChildFile(category).findChildFiles(juce::File::findFiles, false, "*.wav"))
            stale.deleteFile();
}

// The text comes from the `.preset` source that shares the preset file's base name, not from the
// preset file itself. The first line starting with `#` wins, wherever it stands, and loses one `#`
// and the surrounding blanks: "  # Warm lead" gives "Warm lead". A missing source or one without
// such a line gives an empty string.
juce::String AuditionDocs::commentOf(const juce::File& sources, const juce::File& presetFile)
{
    juce::StringArray lines;
    lines.addLines(
        sources.getChildFile(presetFile.getFileNameWithoutExtension() + ".preset").loadFileAsString());
    for (const auto& line : lines)
        if (line.trimStart().startsWith("#"))
            return line.trimStart().substring(1).trim();
    return {};
}

// Call once per preset before `finish`. If the WAV can't be written this throws before an entry is
// made.
void AuditionDocs::add(const PresetRow& row, const juce::AudioBuffer<float>& output)
{
    writeWav(wavFolder.getChildFile(categoryName(row.category)).getChildFile(row.name + ".wav"), output);
    // The full path is the key that `page` and `spectra` look up, so `finish` needs rows with the
    // same file paths. Adding the same file again overwrites its entry.
    auto& entry = entries[row.file.getFullPathName()];
    entry.comment = commentOf(sourcesFolder, row.file);
    entry.settings = changedSettings(row.file, {"Sound"}); // the sound even when it is the default one
    entry.bands = octaveBands(output);
}

// Loudness, peak and deviation are read from `rows`; only comment, settings and spectrum come from
// what `add` stored. The page is written first, so it has already been replaced if the picture
// then fails.
void AuditionDocs::finish(const std::vector<PresetRow>& rows, const juce::File& docsFolder) const
{
    // The result isn't checked here: if the folder can't be made, writing the page fails and
    // throws.
    docsFolder.createDirectory();
    if (!docsFolder.getChildFile("presets.md").replaceWithText(page(rows)))
        throw std::runtime_error("cannot write presets.md in " + docsFolder.getFullPathName().toStdString());

    // The picture is encoded in memory first, so a failed encoding leaves the previous presets.png
    // untouched.
    juce::MemoryOutputStream bytes;
    juce::PNGImageFormat png;
    if (!png.writeImageToStream(spectra(rows), bytes) ||
        !docsFolder.getChildFile("presets.png").replaceWithData(bytes.getData(), bytes.getDataSize()))
        throw std::runtime_error("cannot write presets.png in " + docsFolder.getFullPathName().toStdString());
}

juce::String AuditionDocs::page(const std::vector<PresetRow>& rows) const
{
    juce::String text;
    text
        << "# Factory presets\n\n"
        << "Made by `tools/audition/audition.sh` (it builds `quillmark-presets` and runs it with "
           "`--audition`); "
           "run it again after changing a preset. Every preset in `resources/presets` is rendered as a host "
           "runs the plug-in: a fresh processor prepared at 44.1 kHz in stereo, blocks of 512 samples, the "
           "preset loaded and Out at 0 dB, the mono demo input of its category (from `tools/demo`) fed to "
           "both inputs. Guitar and Destroy presets are heard on the guitar phrase followed by the lead "
           "phrase, Bass on the bass line, Synth on the lead phrase, Drums on the drum loop and Keys on the "
           "keys phrase. The renders are in `out/presets/<category>/<name>.wav`.\n\n"
        << "Loudness is the integrated loudness of ITU-R BS.1770 (K-weighted and gated, measured with "
           "libebur128) over the whole input; peak is the largest sample. A preset is within "
        << figure(loudnessToleranceDb) << " dB of its category's median loudness and peaks at or below "
        << figure(peakCeilingDbfs)
        << " dBFS; `quillmark-presets build/presets` checks this and the test "
           "`PresetLoudness` checks it on short excerpts of the inputs. Settings lists what each preset sets "
           "away from the defaults.\n\n"
        << "![Octave-band spectrum of every preset on its demo input, one panel per category](presets.png)\n";

    for (int category = 0; category < PresetBrowser::numCategories; ++category)
    {
        // Collected before any output because the median stands above the table. The pointers
        // refer into `rows`, which must not change while they are in use.
        std::vector<const PresetRow*> members;
        std::vector<double> loudness;
        for (const auto& row : rows)
            if (row.category == category)
            {
                members.push_back(&row);
                loudness.push_back(row.loudness.integratedLufs);
            }

        text << "\n## " << categoryName(category) << "\n\n";
        // Leaving here also keeps an empty list from reaching `median`.
        if (members.empty())
        {
            text << "No presets yet.\n";
            continue;
        }
        text << "Heard on " << inputDescription(category) << "; median " << figure(median(loudness))
             << " LUFS.\n\n"
             << "| Preset | What it is | Settings | Loudness (LUFS) | From median (dB) | Peak (dBFS) |\n"
             << "|---|---|---|---:|---:|---:|\n";
        for (const auto* row : members)
        {
            // A row without an entry is still listed with its measurements, whereas `spectra`
            // leaves it out.
            const auto found = entries.find(row->file.getFullPathName());
            const auto settings =
                found != entries.end() ? found->second.settings.joinIntoString(", ") : juce::String();
            const auto comment = found != entries.end() ? found->second.comment : juce::String();
            // Only free text goes through `cell`; the output of `figure` can't contain a bar.
            text << "| " << cell(row->name) << " | " << cell(comment) << " | "
                 << cell(settings.isEmpty() ? "defaults" : settings) << " | "
                 << figure(row->loudness.integratedLufs) << " | " << figure(row->deviationDb, true) << " | "
                 << figure(row->loudness.samplePeakDbfs) << (row->passes() ? "" : " (fails)") << " |\n";
        }
    }
    return text;
}

juce::Image AuditionDocs::spectra(const std::vector<PresetRow>& rows) const
{
    // Division rounded up, so a partly filled last row still gets its height: 4 categories in 3
    // columns give (4 + 2) / 3 = 2 rows.
    const int panelRows = (PresetBrowser::numCategories + panelColumns - 1) / panelColumns;
    const int width = 2 * pictureMargin + panelColumns * panelWidth;
    const int height = titleHeight + pictureMargin + panelRows * panelHeight;
    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::white);

    g.setColour(juce::Colours::black);
    g.setFont(juce::Font(22.0f, juce::Font::bold));
    g.drawText("Factory presets: octave-band spectrum on each category's demo input", pictureMargin, 10,
               width - 2 * pictureMargin, 26, juce::Justification::centredLeft);
    g.setFont(juce::Font(15.0f));
    g.drawText("level per octave in dB relative to a full-scale sine; Out at 0 dB; whole demo inputs; "
               "legend: name and integrated loudness in LUFS",
               pictureMargin, 34, width - 2 * pictureMargin, 18, juce::Justification::centredLeft);

    // One dB scale for every panel so that categories compare at a glance.
    double top = -1.0e9;
    // Silent bands at minus infinity are skipped; if no band is finite, `top` keeps its starting
    // value and the next step falls back to 0.
    for (const auto& [path, entry] : entries)
        for (double level : entry.bands)
            if (std::isfinite(level))
                top = std::max(top, level);
    // Rounded up to a grid line: a loudest band of -13.2 dB gives ceil(-1.32) * 10 = -10, and the
    // scale runs from -10 to -80.
    top = top > -1.0e8 ? dbPerGridLine * std::ceil(top / dbPerGridLine) : 0.0;
    const double bottom = top - 70.0;

    for (int category = 0; category < PresetBrowser::numCategories; ++category)
    {
        // Panels fill row by row: category 4 lands in column 1, row 1, at x = 24 + 660 = 684 and y
        // = 56 + 400 = 456.
        const juce::Rectangle<int> panel(pictureMargin + (category % panelColumns) * panelWidth,
                                         titleHeight + (category / panelColumns) * panelHeight, panelWidth,
                                         panelHeight);
        // The trimmed strips hold the dB labels on the left, the heading above, the band names
        // below and the legend on the right; the offsets used for drawing them further down depend
        // on these sizes.
        const auto plot = panel.reduced(10)
                              .withTrimmedLeft(44)
                              .withTrimmedTop(28)
                              .withTrimmedBottom(26)
                              .withTrimmedRight(legendWidth)
                              .toFloat();

        g.setColour(juce::Colours::black);
        g.setFont(juce::Font(18.0f, juce::Font::bold));
        g.drawText(categoryName(category) + "  (" + inputDescription(category) + ")", plot.getX(),
                   (float)panel.getY() + 6.0f, plot.getWidth(), 22.0f, juce::Justification::centredLeft);

        // Each band has an equal slot and its point sits in the middle, so the first and last
        // points stay half a slot away from the frame.
        const auto xOf = [&](int band)
        { return plot.getX() + plot.getWidth() * ((float)band + 0.5f) / numOctaveBands; };
        const auto yOf = [&](double level)
        {
            // Clamping puts silent bands and those more than 70 dB below the top on the bottom
            // edge, which keeps minus infinity out of the path. With the top at -10, a level of
            // -25 lies 15/70 of the height down.
            return plot.getY() +
                   plot.getHeight() * (float)((top - juce::jlimit(bottom, top, level)) / (top - bottom));
        };

        // Grid and scales.
        g.setFont(juce::Font(13.0f));
        // The small slack keeps the line at `top` from hanging on an exact comparison of doubles;
        // 70 dB in steps of 10 makes eight lines.
        for (double level = bottom; level <= top + 0.01; level += dbPerGridLine)
        {
            g.setColour(juce::Colour(0xffdddddd));
            g.drawHorizontalLine((int)yOf(level), plot.getX(), plot.getRight());
            g.setColour(juce::Colours::dimgrey);
            g.drawText(juce::String((int)level), (int)plot.getX() - 44, (int)yOf(level) - 8, 38, 16,
                       juce::Justification::centredRight);
        }
        for (int band = 0; band < numOctaveBands; ++band)
        {
            g.setColour(juce::Colour(0xffeeeeee));
            g.drawVerticalLine((int)xOf(band), plot.getY(), plot.getBottom());
            g.setColour(juce::Colours::dimgrey);
            g.drawText(octaveBandName(band), (int)xOf(band) - 24, (int)plot.getBottom() + 4, 48, 16,
                       juce::Justification::centred);
        }
        g.drawText("Hz", (int)plot.getRight() + 6, (int)plot.getBottom() + 4, 30, 16,
                   juce::Justification::centredLeft);
        g.setColour(juce::Colours::grey);
        g.drawRect(plot, 1.0f);

        // One line per preset, with its name in the legend.
        int drawn = 0;
        for (const auto& row : rows)
        {
            const auto found = entries.find(row.file.getFullPathName());
            if (row.category != category || found == entries.end())
                continue;

            // `drawn` counts only the presets plotted in this panel, so the colours start afresh
            // in each panel and skipped rows use none up.
            const auto colour = lineColours[(size_t)drawn % std::size(lineColours)];
            juce::Path line;
            for (int band = 0; band < numOctaveBands; ++band)
            {
                const juce::Point<float> point(xOf(band), yOf(found->second.bands[(size_t)band]));
                band == 0 ? line.startNewSubPath(point) : line.lineTo(point);
            }
            g.setColour(colour);
            // `curved` rounds the joints only; the line still runs straight from band to band.
            g.strokePath(line, juce::PathStrokeType(2.5f, juce::PathStrokeType::curved,
                                                    juce::PathStrokeType::rounded));
            for (int band = 0; band < numOctaveBands; ++band)
                g.fillEllipse(juce::Rectangle<float>(7.0f, 7.0f)
                                  .withCentre({xOf(band), yOf(found->second.bands[(size_t)band])}));

            // The legend in a column right of the plot, in file order, with each preset's loudness.
            const float legendX = plot.getRight() + 12.0f, legendY = plot.getY() + 20.0f * (float)drawn;
            // The swatch relies on the line's colour still being set, so it has to come before the
            // switch to black. Legend rows are 20 pixels apart, so 16 fit beside the 326-pixel
            // plot.
            g.fillRect(juce::Rectangle<float>(legendX, legendY + 8.0f, 20.0f, 4.0f));
            g.setColour(juce::Colours::black);
            g.setFont(juce::Font(14.0f));
            g.drawText(row.name + "  " + figure(row.loudness.integratedLufs), (int)legendX + 26, (int)legendY,
                       legendWidth - 30, 20, juce::Justification::centredLeft);
            ++drawn;
        }
        // Also reached when the category has rows but none of them has an entry.
        if (drawn == 0)
        {
            g.setColour(juce::Colours::grey);
            g.setFont(juce::Font(16.0f));
            g.drawText("no presets yet", plot, juce::Justification::centred);
        }
    }
    return image;
}
