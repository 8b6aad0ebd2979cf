// The centre display and its shared frame cache: the meter hand-off, the level and glow-frame
// rules, the Drive colour law, the cache shared between displays and kept per physical size, and
// the display going dark while the effect is off, and resting while dark and silent.
#include "visuals/SpectrumAnalyzer.h"
#include "editor/EditorLayout.h"
#include "helpers/PixelTestHelpers.h"
#include "helpers/ProcessorTestHelpers.h"
#include "visuals/Artwork.h"
#include "visuals/PhysicalPixels.h"
#include "visuals/Sprites.h"
#include "visuals/WindowBackground.h"

#include <gtest/gtest.h>

namespace
{
// A display at the default window's size (250 x 201), visible, over a plain background whose
// drawing is counted: each call is one frame rendered. Like the window's, the painter moves the
// origin to where the display sits in the window before it draws.
struct Display
{
    explicit Display(QuillmarkProcessor& processor, int width = 250, int height = 201)
        : analyzer(processor.displaySource())
    {
        analyzer.setSize(width, height);
        analyzer.setVisible(true);
        analyzer.backgroundPainter = [this](juce::Graphics& g)
        {
            ++backgroundDraws;
            g.addTransform(juce::AffineTransform::translation(-325.0f, -93.0f));
            g.fillAll(juce::Colour(0xff203030));
        };
    }

    juce::Image snapshot(float scale = 1.0f)
    {
        return analyzer.createComponentSnapshot(analyzer.getLocalBounds(), true, scale);
    }

    SpectrumAnalyzer analyzer;
    int backgroundDraws = 0;
};

void setMeters(QuillmarkProcessor& processor, std::array<float, 5> peaks)
{
    for (size_t i = 0; i < peaks.size(); ++i)
        processor.meterLevels()[i].store(peaks[i]);
}

void setDrive(QuillmarkProcessor& processor, float normalised)
{
    processor.parameterState.getParameter(ParameterIds::drive)->setValueNotifyingHost(normalised);
}

// Ticks with a full-scale peak in every band until the glow is at its brightest.
void driveToFullGlow(QuillmarkProcessor& processor, SpectrumAnalyzer& analyzer)
{
    for (int i = 0; i < 4; ++i)
    {
        setMeters(processor, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
        analyzer.timerCallback();
    }
}
} // namespace

TEST(SpectrumAnalyzer, BandLevelsFromPeaks)
{
    EXPECT_FLOAT_EQ(SpectrumAnalyzer::bandLevelFromPeak(1.0f, 0), 1.0f);
    EXPECT_FLOAT_EQ(SpectrumAnalyzer::bandLevelFromPeak(0.1f, 0), 34.0f / 48.0f);
    // Higher bands are lifted: the same peak shows 20 dB more in the top band.
    EXPECT_NEAR(SpectrumAnalyzer::bandLevelFromPeak(0.01f, 0), 14.0f / 48.0f, 1e-6f);
    EXPECT_NEAR(SpectrumAnalyzer::bandLevelFromPeak(0.01f, 4), 34.0f / 48.0f, 1e-6f);
    for (int band = 0; band < SpectrumAnalyzer::numBands; ++band)
    {
        EXPECT_EQ(SpectrumAnalyzer::bandLevelFromPeak(0.0f, band), 0.0f) << band;
        EXPECT_EQ(SpectrumAnalyzer::bandLevelFromPeak(1.0e-30f, band), 0.0f) << band;
    }
}

TEST(SpectrumAnalyzer, TakesEachPeakOnceAndLeavesTheMetersAtZero)
{
    QuillmarkProcessor processor;
    Display display(processor);
    setMeters(processor, {0.5f, 0.25f, 0.125f, 0.0625f, 0.03f});
    display.analyzer.timerCallback();
    for (auto& meter : processor.meterLevels())
        EXPECT_EQ(meter.load(), 0.0f);
    EXPECT_GT(display.analyzer.getOverallLevel(), 0.5f);

    // A hidden display does nothing: the peaks stay for the next visible tick and nothing moves.
    display.analyzer.setVisible(false);
    setMeters(processor, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    const float level = display.analyzer.getOverallLevel();
    const int frame = display.analyzer.getFrameIndex();
    display.analyzer.timerCallback();
    EXPECT_EQ(processor.meterLevels()[0].load(), 1.0f);
    EXPECT_EQ(display.analyzer.getOverallLevel(), level);
    EXPECT_EQ(display.analyzer.getFrameIndex(), frame);
}

TEST(SpectrumAnalyzer, GlowFrameRisesInThreeTicksAndFallsOneFramePerTick)
{
    QuillmarkProcessor processor;
    Display display(processor);
    std::vector<int> rising;
    for (int i = 0; i < 3; ++i)
    {
        setMeters(processor, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f});
        display.analyzer.timerCallback();
        rising.push_back(display.analyzer.getFrameIndex());
    }
    EXPECT_EQ(rising, (std::vector<int>{3, 6, 8}));
    EXPECT_GT(display.analyzer.getArcLevel(0), 0.0f);

    // Silence: never more than one frame down per tick, down to the dark frame, arcs out.
    int previous = display.analyzer.getFrameIndex();
    int ticks = 0;
    while (display.analyzer.getFrameIndex() > 0 && ticks < 100)
    {
        display.analyzer.timerCallback();
        const int now = display.analyzer.getFrameIndex();
        EXPECT_TRUE(now == previous || now == previous - 1) << previous << " -> " << now;
        previous = now;
        ++ticks;
    }
    EXPECT_EQ(display.analyzer.getFrameIndex(), 0);
    EXPECT_GE(ticks, 8);
    for (int i = 0; i < 20; ++i)
        display.analyzer.timerCallback();
    for (int arc = 0; arc < SpectrumAnalyzer::numArcs; ++arc)
        EXPECT_EQ(display.analyzer.getArcLevel(arc), 0.0f) << arc;
}

TEST(SpectrumAnalyzer, BandsFeedTheirOwnArcs)
{
    QuillmarkProcessor processor;
    Display display(processor);
    // Only the 500-1300 Hz band: the upward arc leads; the others follow at 72 % of the loudest.
    setMeters(processor, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
    display.analyzer.timerCallback();
    EXPECT_GT(display.analyzer.getArcLevel(1), display.analyzer.getArcLevel(0));
    EXPECT_NEAR(display.analyzer.getArcLevel(0) / display.analyzer.getArcLevel(1), 0.72f, 1e-5f);
    EXPECT_NEAR(display.analyzer.getArcLevel(2), display.analyzer.getArcLevel(0), 1e-6f);
}

TEST(SpectrumAnalyzer, DriveSetsTheArcColour)
{
    EXPECT_EQ(SpectrumAnalyzer::colourForDrive(0.0f), juce::Colour(0xff4e9081));
    EXPECT_EQ(SpectrumAnalyzer::colourForDrive(0.5f), juce::Colour(0xff7fe7e3));
    EXPECT_EQ(SpectrumAnalyzer::colourForDrive(1.0f), juce::Colour(0xfff7aea2));

    // Through the parameter: its normalised value, read on every tick. (The knob's 0.5 lands on
    // the nearest 0.1 step of Drive, a hair away from the exact middle.)
    struct Case
    {
        float drive;
        juce::Colour colour;
        float amount;
    };
    QuillmarkProcessor processor;
    Display display(processor);
    for (const auto& c :
         {Case{0.0f, juce::Colour(0xff4e9081), 0.0f}, Case{0.5f, juce::Colour(0xff7fe7e3), 0.18f / 0.68f},
          Case{1.0f, juce::Colour(0xfff7aea2), 1.0f}})
    {
        setDrive(processor, c.drive);
        display.analyzer.timerCallback();
        EXPECT_LE(PixelTest::distance(display.analyzer.getArcColour(), c.colour), 1) << c.drive;
        EXPECT_NEAR(display.analyzer.getDriveAmount(), c.amount, 1e-5f) << c.drive;
    }
}

TEST(SpectrumAnalyzer, ArcsShowInTheDriveColour)
{
    // Over the cached still frame (whose tubes are cyan) the arcs and the glow add pixels in the
    // Drive colour: teal to pale cyan up to the middle of the knob, salmon at full Drive. Counted
    // among the pixels that differ from the still frame: warm ones (red well above green).
    auto warmPixels = [](float drive)
    {
        QuillmarkProcessor processor;
        setDrive(processor, drive);
        Display display(processor);
        driveToFullGlow(processor, display.analyzer);
        const auto image = display.snapshot();
        const auto& still = display.analyzer.getSprites().frames[(size_t)display.analyzer.getFrameIndex()];
        int changed = 0, warm = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt(x, y);
                if (PixelTest::distance(pixel, still.getPixelAt(x, y)) > 30)
                {
                    ++changed;
                    warm += pixel.getRed() > pixel.getGreen() + 30 ? 1 : 0;
                }
            }
        EXPECT_GT(changed, 500) << drive;
        return warm;
    };
    EXPECT_EQ(warmPixels(0.0f), 0);
    EXPECT_EQ(warmPixels(0.5f), 0);
    EXPECT_GT(warmPixels(1.0f), 300);
}

TEST(SpectrumAnalyzer, InsetTriangleAtTheDefaultSize)
{
    QuillmarkProcessor processor;
    Display display(processor);
    // u = 0.5: every side of the triangle moves 7.5 pixels inwards.
    const auto inset = display.analyzer.insetTriangle();
    const juce::Line<float> outlineLeft({125.0f, 0.0f}, {0.0f, 201.0f});
    const juce::Line<float> outlineRight({125.0f, 0.0f}, {250.0f, 201.0f});
    auto distanceTo = [](const juce::Line<float>& line, juce::Point<float> point)
    {
        juce::Point<float> nearest;
        return line.getDistanceFromPoint(point, nearest);
    };
    juce::Path::Iterator corners(inset);
    std::vector<juce::Point<float>> points;
    while (corners.next())
        if (corners.elementType != juce::Path::Iterator::closePath)
            points.push_back({corners.x1, corners.y1});
    ASSERT_EQ(points.size(), 3u);
    const auto apex = points[0], left = points[1], right = points[2];
    EXPECT_NEAR(distanceTo(outlineLeft, apex), 7.5f, 1e-3f);
    EXPECT_NEAR(distanceTo(outlineRight, apex), 7.5f, 1e-3f);
    EXPECT_NEAR(distanceTo(outlineLeft, left), 7.5f, 1e-3f);
    EXPECT_NEAR(201.0f - left.y, 7.5f, 1e-4f);
    EXPECT_NEAR(distanceTo(outlineRight, right), 7.5f, 1e-3f);

    // A tick repaints only the whole pixels around it.
    EXPECT_EQ(display.analyzer.repaintArea(),
              juce::Rectangle<int>::leftTopRightBottom((int)std::floor(left.x), (int)std::floor(apex.y),
                                                       (int)std::ceil(right.x), (int)std::ceil(left.y)));
}

TEST(SpectrumAnalyzer, GoesDarkWhileBypassed)
{
    QuillmarkProcessor processor;
    Display display(processor);
    const auto idle = display.snapshot();

    driveToFullGlow(processor, display.analyzer);
    const auto loud = display.snapshot();
    const auto area = display.analyzer.repaintArea();
    EXPECT_GT(PixelTest::meanBrightness(loud, area), PixelTest::meanBrightness(idle, area) + 10.0f);

    // Switched off while the signal is loud: the next repaint shows the idle picture.
    processor.getChain().bypassed = true;
    const auto bypassed = display.snapshot();
    EXPECT_EQ(display.analyzer.getFrameIndex(), 0);
    EXPECT_EQ(display.analyzer.getOverallLevel(), 0.0f);
    int worst = 0;
    for (int y = 0; y < 201; ++y)
        for (int x = 0; x < 250; ++x)
            worst = juce::jmax(worst, PixelTest::distance(bypassed.getPixelAt(x, y), idle.getPixelAt(x, y)));
    EXPECT_EQ(worst, 0);
}

TEST(SpectrumAnalyzer, RestsWhileDarkAndSilentAndWakesWhenALevelArrives)
{
    // From rest, each peak in one band: whether it restarts the timer. A peak too faint to lift
    // its band to the resting level stays on the meter for the next step to take.
    struct Case
    {
        int band;
        float peak;
        bool wakes;
    };
    const float justAboveFloor = 1.0001f * std::pow(10.0f, -54.0f / 20.0f); // level 2e-6 in band 0
    for (const auto& c : {Case{0, 0.0f, false}, Case{4, 1.0e-30f, false}, Case{0, justAboveFloor, false},
                          Case{0, 0.01f, true}, Case{4, 0.0005f, true}, Case{2, 1.0f, true}})
    {
        QuillmarkProcessor processor;
        Display display(processor);
        const auto dark = display.snapshot();
        display.analyzer.timerCallback();
        ASSERT_FALSE(display.analyzer.isTimerRunning()) << "a silent display rests after one step";
        display.analyzer.wakeOnSignal();
        EXPECT_FALSE(display.analyzer.isTimerRunning());

        std::array<float, 5> peaks{};
        peaks[(size_t)c.band] = c.peak;
        setMeters(processor, peaks);
        display.analyzer.wakeOnSignal();
        EXPECT_EQ(display.analyzer.isTimerRunning(), c.wakes) << c.band << " " << c.peak;
        // Woken, it steps at once and takes the peak; left at rest, the peak waits.
        EXPECT_EQ(processor.meterLevels()[(size_t)c.band].load(), c.wakes ? 0.0f : c.peak);
        if (!c.wakes)
            continue;
        EXPECT_GT(display.analyzer.getOverallLevel(), 0.0f);

        // Silence again: it steps until the arcs and the glow are out, then rests showing the same
        // dark picture as before.
        int ticks = 0;
        while (display.analyzer.isTimerRunning() && ticks < 200)
        {
            display.analyzer.timerCallback();
            ++ticks;
        }
        EXPECT_FALSE(display.analyzer.isTimerRunning()) << c.band << " " << c.peak;
        EXPECT_EQ(display.analyzer.getFrameIndex(), 0);
        for (int arc = 0; arc < SpectrumAnalyzer::numArcs; ++arc)
            EXPECT_EQ(display.analyzer.getArcLevel(arc), 0.0f) << arc;
        const auto rested = display.snapshot();
        int worst = 0;
        for (int y = 0; y < rested.getHeight(); ++y)
            for (int x = 0; x < rested.getWidth(); ++x)
                worst =
                    juce::jmax(worst, PixelTest::distance(rested.getPixelAt(x, y), dark.getPixelAt(x, y)));
        EXPECT_EQ(worst, 0) << c.band << " " << c.peak;
    }
}

TEST(SpectrumAnalyzer, TheWindowsVerticalBlankWakesItFromRest)
{
    // On a window of its own, as in the plug-in's window: nothing but the window's vertical blank
    // can restart a resting display.
    QuillmarkProcessor processor;
    Display display(processor);
    display.analyzer.addToDesktop(0);
    display.analyzer.timerCallback();
    auto* messages = juce::MessageManager::getInstance();
    messages->runDispatchLoopUntil(100);
    ASSERT_NE(display.analyzer.getPeer(), nullptr);
    EXPECT_FALSE(display.analyzer.isTimerRunning()) << "silence left it at rest";

    setMeters(processor, {0.0f, 0.0f, 0.5f, 0.0f, 0.0f});
    for (int i = 0; i < 500 && !display.analyzer.isTimerRunning(); ++i)
        messages->runDispatchLoopUntil(10);
    EXPECT_TRUE(display.analyzer.isTimerRunning());
    EXPECT_EQ(processor.meterLevels()[2].load(), 0.0f);
    display.analyzer.removeFromDesktop();
}

TEST(SpectrumAnalyzer, FramesRenderOncePerGlowLevelAndPhysicalSize)
{
    QuillmarkProcessor processor;
    Display display(processor);
    const auto& frames = display.analyzer.getSprites().frames;
    display.snapshot();
    ASSERT_FALSE(frames[0].isNull());
    const auto* dark = frames[0].getPixelData();
    display.snapshot();
    EXPECT_EQ(frames[0].getPixelData(), dark) << "repainted at the same size: nothing rendered again";
    EXPECT_EQ(display.analyzer.getSprites().pixelWidth, 250);

    // Another glow level renders its own frame, once; the background behind the display is drawn
    // only once for every frame of a size.
    driveToFullGlow(processor, display.analyzer);
    display.snapshot();
    ASSERT_FALSE(frames[8].isNull());
    const auto* bright = frames[8].getPixelData();
    display.snapshot();
    EXPECT_EQ(frames[8].getPixelData(), bright);
    EXPECT_EQ(frames[0].getPixelData(), dark);
    EXPECT_EQ(display.backgroundDraws, 1);

    // The frames show the triangle, its tubes lit at the bright level: halfway up the upward tube.
    const juce::Rectangle<int> upwardTube(123, 75, 5, 5);
    EXPECT_GT(PixelTest::meanBrightness(frames[8], upwardTube),
              PixelTest::meanBrightness(frames[0], upwardTube) + 40.0f);

    // A 2x display drops the frames. Until its own are made, the last frame shown stands in,
    // stretched to twice the pixels, and nothing costly is drawn while painting.
    const float darkTube = PixelTest::meanBrightness(frames[0], upwardTube);
    const auto standIn = display.snapshot(2.0f);
    EXPECT_EQ(display.backgroundDraws, 1);
    EXPECT_EQ(display.analyzer.getSprites().pixelWidth, 500);
    EXPECT_EQ(display.analyzer.getSprites().pixelHeight, 402);
    EXPECT_TRUE(frames[0].isNull());
    EXPECT_TRUE(frames[8].isNull());
    EXPECT_GT(PixelTest::meanBrightness(standIn, upwardTube * 2), darkTube + 40.0f);

    // A piece per tick (the background in four bands of rows, then each triangle picture), then
    // the real frame.
    const int glow = display.analyzer.getFrameIndex();
    int ticks = 0;
    for (; display.analyzer.isMakingStillParts() && ticks < 10; ++ticks)
    {
        setMeters(processor, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
        display.analyzer.timerCallback();
    }
    EXPECT_EQ(ticks, 7);
    EXPECT_EQ(display.backgroundDraws, 5);
    ASSERT_EQ(display.analyzer.getFrameIndex(), glow);
    const auto made = display.snapshot(2.0f);
    EXPECT_EQ(frames[8].getWidth(), 500);
    EXPECT_EQ(display.backgroundDraws, 5);
    // The stand-in was the same picture, only coarser: the lit tube in the same place.
    EXPECT_NEAR(PixelTest::meanBrightness(standIn, upwardTube * 2),
                PixelTest::meanBrightness(made, upwardTube * 2), 12.0f);
    EXPECT_GT(PixelTest::meanBrightness(made, upwardTube * 2), darkTube + 40.0f);
}

TEST(SpectrumAnalyzer, FramesMadeInPiecesAreThoseMadeInOneGo)
{
    // The window's own background, drawn in bands of rows, against the background drawn whole and
    // the dim triangle over it as the darkest frame was made before: at sizes of one band to four,
    // at whole and fractional scales.
    const auto layout = EditorLayout::compute(EditorLayout::defaultWidth, EditorLayout::defaultHeight);
    const auto background = layout.windowBackground(layout.settledDriveLabelHeight());
    const auto frame = layout.frameBounds;
    auto painter = [&background, frame](juce::Graphics& g)
    {
        g.addTransform(juce::AffineTransform::translation((float)-frame.getX(), (float)-frame.getY()));
        background.draw(g);
    };
    for (float scale : {1.0f, 1.25f, 2.0f, 2.5f, 3.0f})
    {
        QuillmarkProcessor processor;
        SpectrumAnalyzer analyzer(processor.displaySource());
        analyzer.setSize(frame.getWidth(), frame.getHeight());
        analyzer.setVisible(true);
        analyzer.backgroundPainter = painter;
        analyzer.createComponentSnapshot(analyzer.getLocalBounds(), true, scale);
        const auto& made = analyzer.getSprites().frames[0];
        ASSERT_TRUE(made.isValid()) << scale;

        juce::Image expected(juce::Image::RGB, made.getWidth(), made.getHeight(), false);
        {
            // At the scale the display drew at: the snapshot's (whole pixels each way), as the
            // renderer reports it.
            juce::Image probe(juce::Image::RGB, 1, 1, false);
            juce::Graphics probing(probe);
            const float w = (float)juce::roundToInt(scale * (float)frame.getWidth());
            const float h = (float)juce::roundToInt(scale * (float)frame.getHeight());
            probing.addTransform(
                juce::AffineTransform::scale(w / (float)frame.getWidth(), h / (float)frame.getHeight()));
            juce::Graphics g(expected);
            g.addTransform(juce::AffineTransform::scale(PhysicalPixels::scaleOf(probing)));
            painter(g);
        }
        {
            juce::Graphics g(expected);
            g.drawImageAt(
                Artwork::image("triangle_dim.png")
                    .rescaled(made.getWidth(), made.getHeight(), juce::Graphics::highResamplingQuality),
                0, 0);
        }
        int differing = 0;
        for (int y = 0; y < made.getHeight(); ++y)
            for (int x = 0; x < made.getWidth(); ++x)
                differing += made.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << "at " << scale << "x";
    }
}

TEST(SpectrumAnalyzer, ANewSizeWhileItsPartsAreMadeStartsAgain)
{
    QuillmarkProcessor processor;
    Display display(processor);
    display.snapshot();
    display.snapshot(2.0f);
    display.analyzer.timerCallback();
    EXPECT_EQ(display.backgroundDraws, 2) << "the first band of the 2x size's background";
    // Another size before they are done: its parts from the start, the stand-in still the 1x frame.
    display.snapshot(1.5f);
    for (int ticks = 0; display.analyzer.isMakingStillParts() && ticks < 10; ++ticks)
        display.analyzer.timerCallback();
    EXPECT_EQ(display.backgroundDraws, 4) << "both bands of the 1.5x size";
    display.snapshot(1.5f);
    EXPECT_EQ(display.analyzer.getSprites().frames[0].getWidth(), 375);
    EXPECT_EQ(display.backgroundDraws, 4);
}

// A window resized while the display rests: the new size's parts are made on the timer's ticks,
// so the display wakes for them instead of showing the stretched last frame until a sound comes.
TEST(SpectrumAnalyzer, ANewSizeWakesARestingDisplayUntilItsPartsAreMade)
{
    QuillmarkProcessor processor;
    Display display(processor);
    display.snapshot();
    display.analyzer.timerCallback();
    ASSERT_FALSE(display.analyzer.isTimerRunning());

    display.snapshot(2.0f);
    EXPECT_TRUE(display.analyzer.isMakingStillParts());
    EXPECT_TRUE(display.analyzer.isTimerRunning());
    int ticks = 0;
    while (display.analyzer.isTimerRunning() && ticks < 20)
    {
        display.analyzer.timerCallback();
        ++ticks;
    }
    EXPECT_FALSE(display.analyzer.isMakingStillParts()) << "it rested again before the parts were made";
    EXPECT_FALSE(display.analyzer.isTimerRunning()) << "it did not rest again once they were";
    display.snapshot(2.0f);
    EXPECT_EQ(display.analyzer.getSprites().frames[0].getWidth(), 500);
}

TEST(SpectrumAnalyzer, DisplaysShareOneCache)
{
    QuillmarkProcessor first, second;
    {
        Display a(first), b(second);
        EXPECT_EQ(&a.analyzer.getSprites(), &b.analyzer.getSprites());
        a.snapshot();
        EXPECT_EQ(a.backgroundDraws, 1);
        // The same glow level at the same size: nothing new to render.
        b.snapshot();
        EXPECT_EQ(b.backgroundDraws, 0);
    }
    // Every display closed: the cache goes, and the next one starts empty.
    Display c(first);
    for (const auto& frame : c.analyzer.getSprites().frames)
        EXPECT_TRUE(frame.isNull());
    c.snapshot();
    EXPECT_EQ(c.backgroundDraws, 1);
}

TEST(Sprites, SizeChangeDropsEveryFrame)
{
    auto sprites = Corvanta::acquireSprites();
    EXPECT_EQ(Corvanta::acquireSprites().get(), sprites.get());
    sprites->validateFor(250, 201);
    sprites->frames[3] = juce::Image(juce::Image::ARGB, 250, 201, true);
    sprites->validateFor(250, 201);
    EXPECT_FALSE(sprites->frames[3].isNull());
    sprites->validateFor(250, 202);
    EXPECT_TRUE(sprites->frames[3].isNull());
    EXPECT_EQ(sprites->pixelHeight, 202);
}
