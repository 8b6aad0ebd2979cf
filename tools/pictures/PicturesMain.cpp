// quillmark-pictures: draws every piece of the window with the product's own drawing code (not a
// mock-up) at 1x and 2x display scale, and writes one PNG per piece and scale.
//
//   quillmark-pictures [--out <folder>]      (default: docs/visuals of the source tree)
//
// Everything but the lit centre display is the same from run to run: the display's animation
// has a random jitter of its own.
#include "editor/EditorLayout.h"
#include "editor/QuillmarkProcessorEditor.h"
#include "processor/QuillmarkProcessor.h"
#include "visuals/Artwork.h"
#include "visuals/Look.h"
#include "visuals/PhysicalPixels.h"
#include "visuals/SpectrumAnalyzer.h"
#include "visuals/TriangleButton.h"
#include "visuals/WindowBackground.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <iostream>

namespace
{
// Draws the plug-in's window and its separate pieces into off-screen images and stores them as PNG
// files. The picture functions work in logical window units and let PhysicalPixels turn these into
// pixels for the scale asked for; they return one image or a list of captioned tiles, which
// sheetOf joins into one sheet. The main function first takes the whole-window screenshots, then
// creates the look and makes the sheets at both scales. Everything runs on the one message thread,
// and the result of each writePng call is gathered into the exit code.
const juce::Colour sheetColour{0xff1e1f1f}, captionColour{0xff969798};
constexpr int sheetMargin = 16, captionHeight = 18;

// The label height comes from the same layout that supplies the background, so the two cannot
// disagree.
WindowBackground backgroundFor(const EditorLayout& layout)
{
    return layout.windowBackground(layout.settledDriveLabelHeight());
}

// A row of captioned pictures, each drawn at the sheet's scale, laid out left to right.
struct Tile
{
    // The image is already in physical pixels: sheetOf copies it without scaling, and scales only
    // the margins and the caption.
    juce::String caption;
    juce::Image image;
};

// Works in two passes, measuring and then drawing, and both must step by the same slotWidth plus
// margin or the last tile runs off the sheet. At 1x, two tiles 44 wide and 171 high with short
// captions give a width of 16 + 2 * (44 + 16) = 136 and a height of 171 + 18 + 32 = 221. An empty
// list still gives a valid sheet of 16 by 50.
juce::Image sheetOf(const std::vector<Tile>& tiles, float scale)
{
    // Each tile is at least wide enough for its caption.
    const int margin = (int)((float)sheetMargin * scale), caption = (int)((float)captionHeight * scale);
    const juce::Font font(12.0f * scale);
    // The text width is fractional and is rounded up, since a slot even slightly too narrow would
    // make drawText shorten the caption.
    auto slotWidth = [&](const Tile& tile)
    { return juce::jmax(tile.image.getWidth(), (int)std::ceil(font.getStringWidthFloat(tile.caption))); };
    int width = margin, height = 0;
    for (const auto& tile : tiles)
    {
        width += slotWidth(tile) + margin;
        height = juce::jmax(height, tile.image.getHeight());
    }
    juce::Image sheet(juce::Image::RGB, width, height + caption + 2 * margin, true);
    juce::Graphics g(sheet);
    g.fillAll(sheetColour);
    g.setFont(font);
    int x = margin;
    for (const auto& tile : tiles)
    {
        g.drawImageAt(tile.image, x, margin);
        g.setColour(captionColour);
        // Captions start below the tallest tile, not below their own, so they form one line while
        // the pictures align at the top.
        g.drawText(tile.caption, x, margin + height, slotWidth(tile), caption,
                   juce::Justification::centredLeft);
        x += slotWidth(tile) + margin;
    }
    return sheet;
}

// The PNG is encoded in memory first: if that fails, the file on disk is not touched. A failure is
// reported and returned rather than ending the program, so the remaining pictures are still made.
bool writePng(const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream bytes;
    juce::PNGImageFormat format;
    if (!format.writeImageToStream(image, bytes) ||
        !file.replaceWithData(bytes.getData(), bytes.getDataSize()))
    {
        std::cerr << "cannot write " << file.getFullPathName() << std::endl;
        return false;
    }
    std::cout << file.getFullPathName() << "  " << image.getWidth() << " x " << image.getHeight()
              << std::endl;
    return true;
}

juce::Image backgroundPicture(float scale)
{
    const auto layout = EditorLayout::compute(EditorLayout::defaultWidth, EditorLayout::defaultHeight);
    const auto background = backgroundFor(layout);
    const auto pixels = PhysicalPixels::sizeFor(layout.width, layout.height, scale);
    juce::Image image(juce::Image::ARGB, pixels.x, pixels.y, true);
    juce::Graphics g(image);
    PhysicalPixels::beginLogicalDrawing(g, scale);
    background.draw(g);
    return image;
}

// The six sound buttons as the window shows them, over the panel behind them: WOOLY lit, MOUSE
// with the mouse over it.
juce::Image triangleButtonsPicture(float scale)
{
    const auto layout = EditorLayout::compute(EditorLayout::defaultWidth, EditorLayout::defaultHeight);
    const auto background = backgroundFor(layout);
    // In window coordinates, like the placements below. The buttons span 288 to 613 across and 61
    // to 193 down, so a strip of panel stays visible around them.
    const juce::Rectangle<int> area(270, 55, 360, 145);

    // The part of the artwork that is shown, in the source image's own pixels. Both states must be
    // cut with the same rectangle, or the triangle would shift when it lights up. Its shape (347
    // by 304) is close to the button's 71 by 62, so the artwork is hardly distorted.
    const juce::Rectangle<int> used(26, 22, 347, 304);
    const auto unlit = Artwork::image("triangle_button.png").getClippedImage(used);
    const auto lit = Artwork::image("triangle_button_lit.png").getClippedImage(used);

    struct Placement
    {
        const char* name;
        int x, y;
    };
    const Placement placements[] = {{"MOUSE", 288, 61}, {"WARP", 366, 61},  {"WOOLY", 325, 131},
                                    {"SAW", 464, 61},   {"BASSY", 542, 61}, {"FUZZ", 505, 131}};

    juce::Component holder;
    holder.setBounds(area);
    // The holder does not own its children. Declared after it, the buttons are destroyed first and
    // take themselves off a parent that still exists.
    std::vector<std::unique_ptr<TriangleButton>> buttons;
    for (const auto& placement : placements)
    {
        auto button = std::make_unique<TriangleButton>(placement.name);
        button->unlitImage = unlit;
        button->litImage = lit;
        const bool isLitButton = juce::String(placement.name) == "WOOLY";
        // Captured by value because the button calls this while painting, after this pass of the
        // loop has ended.
        button->isLit = [isLitButton] { return isLitButton; };
        // Forces the hover state, as no real mouse is involved.
        if (juce::String(placement.name) == "MOUSE")
            button->setState(juce::Button::buttonOver);
        // From window to holder coordinates: MOUSE at 288, 61 goes to 18, 6.
        button->setBounds(placement.x - area.getX(), placement.y - area.getY(), 71, 62);
        holder.addAndMakeVisible(*button);
        buttons.push_back(std::move(button));
    }

    const auto pixels = PhysicalPixels::sizeFor(area.getWidth(), area.getHeight(), scale);
    juce::Image image(juce::Image::ARGB, pixels.x, pixels.y, true);
    juce::Graphics g(image);
    PhysicalPixels::beginLogicalDrawing(g, scale);
    {
        // The background draws in window coordinates, so it is shifted until window point 270, 55
        // falls on the image's corner. The shift must end with this block, because the buttons'
        // positions already count from that corner.
        juce::Graphics::ScopedSaveState state(g);
        g.addTransform(juce::AffineTransform::translation((float)-area.getX(), (float)-area.getY()));
        background.draw(g);
    }
    for (auto& button : buttons)
    {
        // A component paints from its own top left corner, so each button needs its own shift;
        // restoring the state keeps the shifts from adding up.
        juce::Graphics::ScopedSaveState state(g);
        g.addTransform(juce::AffineTransform::translation((float)button->getX(), (float)button->getY()));
        button->paintEntireComponent(g, false);
    }
    return image;
}

// The centre display at rest (glow frames 0, 4 and 8 as still pictures) and lit by a loud signal
// at three Drive settings.
std::vector<Tile> displayTiles(float scale)
{
    const auto layout = EditorLayout::compute(EditorLayout::defaultWidth, EditorLayout::defaultHeight);
    const auto background = backgroundFor(layout);
    const auto frame = layout.frameBounds;

    std::vector<Tile> tiles;
    // The display is built on the processor's display source, so callers must declare the
    // processor first and thereby destroy it last. The painter refers to the background above,
    // which outlives every display made here.
    auto makeDisplay = [&](QuillmarkProcessor& processor)
    {
        auto display = std::make_unique<SpectrumAnalyzer>(processor.displaySource());
        display->setSize(frame.getWidth(), frame.getHeight());
        display->setVisible(true);
        display->backgroundPainter = [&background, frame](juce::Graphics& g)
        {
            g.addTransform(juce::AffineTransform::translation((float)-frame.getX(), (float)-frame.getY()));
            background.draw(g);
        };
        return display;
    };

    // A new processor and display for each level, so that no glow carries over from the previous
    // picture.
    for (int glow : {0, 4, 8})
    {
        QuillmarkProcessor processor;
        auto display = makeDisplay(processor);
        // A steady tone in the lowest band raises the glow to the level wanted; the still frame
        // of that level is then taken from the cache, without the arcs drawn over it.
        const float peak = glow == 0 ? 0.0f : (glow == 4 ? 0.0158f : 1.0f);
        // Ticks the display by hand until it shows the wanted frame, with 12 ticks as the limit.
        // The level is stored anew before each tick so that the tone stays steady.
        for (int i = 0; i < 12 && display->getFrameIndex() != glow; ++i)
        {
            processor.meterLevels()[0].store(peak);
            display->timerCallback();
        }
        // The returned picture is dropped on purpose: painting at this scale is what fills the
        // sprites read on the next line.
        display->createComponentSnapshot(display->getLocalBounds(), true, scale);
        const auto& still = display->getSprites().frames[(size_t)display->getFrameIndex()];
        // The caption names the frame actually reached, even if the limit ended the loop early.
        // Images share their pixels when copied, so createCopy gives the tile pixels of its own.
        tiles.push_back({"frame " + juce::String(display->getFrameIndex()), still.createCopy()});
    }

    for (float drive : {0.0f, 0.5f, 1.0f})
    {
        QuillmarkProcessor processor;
        // Takes the normalised value from 0 to 1, not the parameter's own units.
        processor.parameterState.getParameter(ParameterIds::drive)->setValueNotifyingHost(drive);
        auto display = makeDisplay(processor);
        // Several ticks with every band at full level, to let the display build up before it is
        // captured.
        for (int i = 0; i < 6; ++i)
        {
            for (auto& meter : processor.meterLevels())
                meter.store(1.0f);
            display->timerCallback();
        }
        tiles.push_back({"lit, Drive " + juce::String(drive, 1),
                         display->createComponentSnapshot(display->getLocalBounds(), true, scale)});
    }
    return tiles;
}

// The look's controls as the window uses them, drawn by the look itself onto the panel's grey:
// knob, vertical sliders, the horizontal mix slider, a level bar, text and image buttons off and
// on, a combo box and pop-up menu items.
std::vector<Tile> controlTiles(float scale)
{
    const juce::Colour panel{0xff3b3e40};
    // Lays the component's snapshot over an opaque panel colour, so its transparent parts look as
    // they would in the window. The components here are given no look of their own and fall back
    // on the default one, which must therefore be set before this function runs.
    auto snapshot = [scale, panel](juce::Component& component)
    {
        const auto pixels = PhysicalPixels::sizeFor(component.getWidth(), component.getHeight(), scale);
        juce::Image image(juce::Image::ARGB, pixels.x, pixels.y, true);
        juce::Graphics g(image);
        g.fillAll(panel);
        g.drawImageAt(component.createComponentSnapshot(component.getLocalBounds(), true, scale), 0, 0);
        return image;
    };

    std::vector<Tile> tiles;

    juce::Slider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setRange(0.0, 100.0);
    knob.setValue(62.0);
    knob.setNumDecimalPlacesToDisplay(0);
    knob.setTextValueSuffix(" %");
    knob.setTextBoxStyle(juce::Slider::TextBoxBelow, true, 76, 35);
    // A square of 179 for the dial, plus the 35 that the text box takes below it.
    knob.setBounds(0, 0, 179, 179 + 35);
    tiles.push_back({"knob", snapshot(knob)});

    auto verticalSlider = [&](double value, bool centreTick)
    {
        // Held by pointer because a slider can be neither copied nor moved out of the lambda.
        auto slider =
            std::make_unique<juce::Slider>(juce::Slider::LinearVertical, juce::Slider::TextBoxBelow);
        slider->setRange(0.0, 100.0);
        slider->setValue(value);
        slider->setNumDecimalPlacesToDisplay(0);
        slider->setTextValueSuffix("%");
        slider->setColour(juce::Slider::backgroundColourId, juce::Colour(0xff080808));
        slider->setColour(juce::Slider::trackColourId, juce::Colour(0xff080808));
        auto& properties = slider->getProperties();
        properties.set(Look::PropertyKeys::textBoxDown, 1);
        properties.set(Look::PropertyKeys::valueFontHeight, 9.9);
        // The colour as a number is 4292006867, too large for a signed 32-bit integer, so it is
        // stored as a 64-bit one.
        properties.set(Look::PropertyKeys::valueColour, (juce::int64)0xffd2d3d3);
        properties.set(Look::PropertyKeys::thumbSize, 33.264);
        if (centreTick)
            properties.set(Look::PropertyKeys::centreTick, true);
        slider->setTextBoxStyle(juce::Slider::TextBoxBelow, true, 43, 17);
        slider->setBounds(0, 0, 44, 171);
        return slider;
    };
    auto up = verticalSlider(55.0, false);
    tiles.push_back({"slider", snapshot(*up)});
    auto tone = verticalSlider(70.0, true);
    tiles.push_back({"with tick", snapshot(*tone)});

    juce::Slider mix(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    mix.setRange(0.0, 100.0);
    mix.setValue(60.0);
    mix.setColour(juce::Slider::backgroundColourId, juce::Colour(0xff191a1a));
    mix.setColour(juce::Slider::trackColourId, juce::Colour(0xff191a1a));
    mix.getProperties().set(Look::PropertyKeys::centreTick, false);
    mix.setBounds(0, 0, 108, 23);
    tiles.push_back({"mix", snapshot(mix)});

    juce::Slider bar(juce::Slider::LinearBarVertical, juce::Slider::NoTextBox);
    bar.setRange(0.0, 100.0);
    bar.setValue(40.0);
    bar.setBounds(0, 0, 30, 150);
    tiles.push_back({"level bar", snapshot(bar)});

    // The editor's own text buttons carry a font scale (AMP 0.24, the others the Look's 0.3): that
    // marks them as ours, drawn with the artwork rather than the framework's flat face.
    auto textButton = [&](const char* text, int width, int height, bool on)
    {
        juce::TextButton button(text);
        button.getProperties().set(Look::PropertyKeys::fontScale, juce::String(text) == "AMP" ? 0.24 : 0.3);
        button.setClickingTogglesState(true);
        button.setToggleState(on, juce::dontSendNotification);
        button.setSize(width, height);
        return snapshot(button);
    };
    tiles.push_back({"AMP off", textButton("AMP", 33, 33, false)});
    tiles.push_back({"on", textButton("AMP", 33, 33, true)});
    tiles.push_back({"pill off", textButton("PILL", 60, 30, false)});
    tiles.push_back({"on", textButton("PILL", 60, 30, true)});
    tiles.push_back({"sliced, off", textButton("PRESETS", 225, 39, false)});
    tiles.push_back({"on", textButton("PRESETS", 225, 39, true)});

    juce::ImageButton power;
    // The lit artwork is passed as the "down" image, which an image button also shows while it is
    // toggled on.
    power.setImages(true, true, true, Artwork::image("power.png"), 1.0f, {}, {}, 1.0f, {},
                    Artwork::image("power_lit.png"), 1.0f, {});
    power.setClickingTogglesState(true);
    // Must follow setImages, whose first argument resizes the button to its image.
    power.setSize(33, 33);
    tiles.push_back({"power", snapshot(power)});
    power.setToggleState(true, juce::dontSendNotification);
    tiles.push_back({"on", snapshot(power)});

    juce::ComboBox combo;
    combo.addItem("Combo box", 1);
    // Item ids start at 1, as 0 means that nothing is selected.
    combo.setSelectedId(1, juce::dontSendNotification);
    combo.setSize(150, 28);
    tiles.push_back({"combo box", snapshot(combo)});

    // Pop-up menu items drawn by the look as a menu would draw them.
    {
        // No menu is opened: the look's drawing methods are called directly, for one header row
        // and four items, 5 * 24 = 120 high.
        auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
        const int width = 180, itemHeight = 24;
        const auto pixels = PhysicalPixels::sizeFor(width, 5 * itemHeight, scale);
        juce::Image menu(juce::Image::ARGB, pixels.x, pixels.y, true);
        juce::Graphics g(menu);
        PhysicalPixels::beginLogicalDrawing(g, scale);
        look.drawPopupMenuBackground(g, width, 5 * itemHeight);
        look.drawPopupMenuSectionHeader(g, {0, 0, width, itemHeight}, "FACTORY");
        const char* names[] = {"Guitar", "Bass", "Synth", "Drums"};
        for (int i = 0; i < 4; ++i)
        {
            juce::Graphics::ScopedSaveState state(g);
            // Row 0 is the header, so Guitar starts at 24 and Drums at 96.
            g.setOrigin(0, (i + 1) * itemHeight);
            look.drawPopupMenuItem(g, {0, 0, width, itemHeight}, false, i != 3, i == 1, false, true, names[i],
                                   {}, nullptr, nullptr);
        }
        tiles.push_back({"menu: hover on Bass, Drums inactive", menu});
    }
    return tiles;
}

// The whole window as a host shows it, with a guitar-like phrase playing through the effect so
// that the centre display is lit: the processor runs blocks as a host would and the window's own
// timers animate the display between them.
juce::Image editorScreenshot(int width, float scale = 1.0f)
{
    // Declared before the editor so that it is destroyed after it; an editor must not outlive its
    // processor.
    QuillmarkProcessor processor;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    processor.prepareToPlay(sampleRate, blockSize);
    processor.parameterState.getParameter(ParameterIds::drive)->setValueNotifyingHost(0.62f);

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    // Multiplies before dividing, since the integer division would otherwise lose the ratio.
    editor->setSize(width, width * EditorLayout::defaultHeight / EditorLayout::defaultWidth);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;
    // Each tick plays 5 * 512 samples, about 53 ms of sound, then gives the window 50 ms, so sound
    // and animation advance at nearly the same pace. The 12 ticks make 0.64 s, which ends 0.14 s
    // into the second note, while it is still loud.
    for (int tick = 0; tick < 12; ++tick)
    {
        for (int block = 0; block < 5; ++block)
        {
            // Despite its name, phase is the elapsed time in seconds. It runs on across blocks, so
            // the waves have no jump at a block's edge.
            for (int i = 0; i < blockSize; ++i, phase += 1.0 / sampleRate)
            {
                // A note struck every half second: it starts at 0.5 and has fallen to about 0.11
                // when the next one begins.
                const double envelope = 0.5 * std::exp(-3.0 * std::fmod(phase, 0.5));
                float sample = 0.0f;
                for (int harmonic = 1; harmonic <= 5; ++harmonic)
                    sample +=
                        (float)(envelope *
                                std::sin(juce::MathConstants<double>::twoPi * 110.0 * harmonic * phase) /
                                harmonic);
                // Both channels are refilled for every block, because processBlock writes its
                // output over the input.
                buffer.setSample(0, i, sample);
                buffer.setSample(1, i, sample);
            }
            processor.processBlock(buffer, midi);
        }
        // Timers fire only while messages are dispatched, so without this call the display would
        // never move.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    }
    return editor->createComponentSnapshot(editor->getLocalBounds(), true, scale);
}
} // namespace

int main(int argc, char* argv[])
{
    // Must come first: it sets up the message thread that components and timers need, and is
    // destroyed after everything declared below it.
    juce::ScopedJuceInitialiser_GUI gui;

    juce::File out = juce::File(QUILLMARK_SOURCE_DIR).getChildFile("docs/visuals");
    // Stopping one short of the end means that a final --out without a folder is ignored. If the
    // option is repeated, the last one counts. A relative folder is taken from the current
    // directory, an absolute one as it is.
    for (int i = 1; i + 1 < argc; ++i)
        if (juce::String(argv[i]) == "--out")
            out = juce::File::getCurrentWorkingDirectory().getChildFile(argv[i + 1]);
    // Succeeds too when the folder already exists.
    if (!out.createDirectory())
    {
        std::cerr << "cannot create " << out.getFullPathName() << std::endl;
        return 1;
    }

    // A sibling of the output folder, not a child: docs/visuals gives docs/screenshots, and --out
    // /tmp/a/b puts the screenshots in /tmp/a/screenshots.
    const auto screenshots = out.getParentDirectory().getChildFile("screenshots");
    if (!screenshots.createDirectory())
    {
        std::cerr << "cannot create " << screenshots.getFullPathName() << std::endl;
        return 1;
    }
    // Below, writePng always stands to the left of && ok. The other way round, one failure would
    // skip every later picture.
    bool ok = true;
    // The height in the file name is worked out here with 350 and 900, apart from the EditorLayout
    // defaults that size the editor, so the two have to be kept equal.
    for (int width : {900, 1800})
        ok = writePng(editorScreenshot(width),
                      screenshots.getChildFile("editor-" + juce::String(width) + "x" +
                                               juce::String(width * 350 / 900) + ".png")) &&
             ok;
    // The default window on a 2x display.
    ok = writePng(editorScreenshot(900, 2.0f), screenshots.getChildFile("editor-900x350-2x.png")) && ok;

    // The product's look, as the window installs it, for everything below.
    Look look;

    for (float scale : {1.0f, 2.0f})
    {
        const juce::String suffix = scale == 1.0f ? "-1x.png" : "-2x.png";
        ok = writePng(backgroundPicture(scale), out.getChildFile("background" + suffix)) && ok;
        ok = writePng(
                 sheetOf({{"sound buttons: WOOLY lit, MOUSE hovered", triangleButtonsPicture(scale)}}, scale),
                 out.getChildFile("triangle-buttons" + suffix)) &&
             ok;
        ok = writePng(sheetOf(displayTiles(scale), scale), out.getChildFile("display" + suffix)) && ok;
        ok = writePng(sheetOf(controlTiles(scale), scale), out.getChildFile("controls" + suffix)) && ok;
    }
    return ok ? 0 : 1;
}
