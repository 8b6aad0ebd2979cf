// The centre display's drawing cost: one animation step with its repaint (the cached still frame
// plus three lit arcs and the glow, clipped to the area a tick repaints), and one repaint that has
// to render its still frame first, at the default and the largest window size. The display
// repaints 20 times a second while it is lit; `core_at_20_per_s` is the share of one core that
// costs.
#include "editor/EditorLayout.h"
#include "processor/QuillmarkProcessor.h"
#include "visuals/SpectrumAnalyzer.h"
#include "visuals/StrandRaster.h"
#include "visuals/WindowBackground.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{
struct LitDisplay
{
    explicit LitDisplay(int windowWidth)
        : layout(EditorLayout::compute(windowWidth, windowWidth * EditorLayout::defaultHeight /
                                                        EditorLayout::defaultWidth))
        , analyzer(processor.displaySource())
    {
        background = layout.windowBackground(layout.settledDriveLabelHeight());

        const auto frame = layout.frameBounds;
        analyzer.setBounds(0, 0, frame.getWidth(), frame.getHeight());
        analyzer.setVisible(true);
        analyzer.backgroundPainter = [this, frame](juce::Graphics& g)
        {
            g.addTransform(juce::AffineTransform::translation((float)-frame.getX(), (float)-frame.getY()));
            background.draw(g);
        };
        // Half Drive (busier arcs and more strands than at rest) and a loud signal in every band.
        processor.parameterState.getParameter(ParameterIds::drive)->setValueNotifyingHost(0.75f);
        for (int i = 0; i < 4; ++i)
            tick();
        screen = juce::Image(juce::Image::RGB, frame.getWidth(), frame.getHeight(), true);
    }

    void tick()
    {
        for (auto& meter : processor.meterLevels())
            meter.store(1.0f);
        analyzer.timerCallback();
    }

    void repaint(float scale = 1.0f)
    {
        juce::Graphics g(screen);
        if (scale != 1.0f)
            g.addTransform(juce::AffineTransform::scale(scale));
        g.reduceClipRegion(analyzer.repaintArea());
        analyzer.paintEntireComponent(g, false);
    }

    EditorLayout layout;
    QuillmarkProcessor processor;
    WindowBackground background;
    SpectrumAnalyzer analyzer;
    juce::Image screen;
};

void reportDisplayCost(benchmark::State& state)
{
    state.counters["core_at_20_per_s"] = benchmark::Counter(
        (double)state.iterations() / 20.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

static void DisplayRepaint(benchmark::State& state)
{
    LitDisplay display((int)state.range(0));
    display.repaint();
    for (auto _ : state)
    {
        display.tick();
        display.repaint();
        benchmark::DoNotOptimize(display.screen.getPixelAt(0, 0));
    }
    reportDisplayCost(state);
}
BENCHMARK(DisplayRepaint)->Arg(900)->Arg(1800)->Unit(benchmark::kMicrosecond);

static void DisplayFrameRender(benchmark::State& state)
{
    LitDisplay display((int)state.range(0));
    // The cache is shared: dropping its frames makes the next paint render the brightest one.
    auto sprites = Corvanta::acquireSprites();
    for (auto _ : state)
    {
        sprites->validateFor(0, 0);
        display.repaint();
        benchmark::DoNotOptimize(display.screen.getPixelAt(0, 0));
    }
    reportDisplayCost(state);
}
BENCHMARK(DisplayFrameRender)->Arg(900)->Arg(1800)->Unit(benchmark::kMicrosecond);

// The first frame at a new physical size (a resized window, another screen): the background behind
// the display and the triangle pictures are made anew before the frame, a piece per animation
// tick while the last frame stands in. All the work one new size costs the message thread, from
// its first paint to the paint of its own frame. Alternating between two display scales a pixel
// apart makes every size new.
static void DisplayFirstFrameAtASize(benchmark::State& state)
{
    LitDisplay display((int)state.range(0));
    bool other = false;
    for (auto _ : state)
    {
        other = !other;
        const float scale = other ? 1.005f : 1.0f;
        display.repaint(scale);
        while (display.analyzer.isMakingStillParts())
            display.tick();
        display.repaint(scale);
        benchmark::DoNotOptimize(display.screen.getPixelAt(0, 0));
    }
}
BENCHMARK(DisplayFirstFrameAtASize)->Arg(900)->Arg(1800)->Unit(benchmark::kMicrosecond);

// The same sequence, timed call by call: the longest single time the message thread is held (a
// paint or an animation tick) on the way to a new size's own frame, which is what a window being
// dragged larger stutters by. Reported as the time of each iteration.
static void DisplayLongestStallAtANewSize(benchmark::State& state)
{
    LitDisplay display((int)state.range(0));
    bool other = false;
    for (auto _ : state)
    {
        other = !other;
        const float scale = other ? 1.005f : 1.0f;
        double longest = 0.0;
        auto timed = [&longest](auto&& work)
        {
            const auto start = std::chrono::steady_clock::now();
            work();
            longest = std::max(
                longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        };
        timed([&] { display.repaint(scale); });
        while (display.analyzer.isMakingStillParts())
            timed([&] { display.tick(); });
        timed([&] { display.repaint(scale); });
        benchmark::DoNotOptimize(display.screen.getPixelAt(0, 0));
        state.SetIterationTime(longest);
    }
}
BENCHMARK(DisplayLongestStallAtANewSize)->Arg(900)->Arg(1800)->UseManualTime()->Unit(benchmark::kMicrosecond);

namespace
{
// One strand as the display draws it at the largest window size (u = 1): 30 wiggly points with
// rounded corners, stroked as a 16-pixel halo, 8- and 3.6-pixel glow layers and a 1.3-pixel core.
struct Strand
{
    Strand()
    {
        const juce::Point<float> centre(250.0f, 248.0f), end(84.0f, 357.0f);
        const auto span = end - centre;
        const auto perp = juce::Point<float>(-span.y, span.x) / span.getDistanceFromOrigin();
        juce::Path line;
        for (int i = 0; i < 30; ++i)
        {
            const float k = (float)i / 29.0f;
            const float offset =
                30.0f * std::sin(3.14159265f * k) * SpectrumAnalyzer::arcNoise(19.0f * k, 1.0f);
            const auto point = centre + span * k + perp * offset;
            if (i == 0)
                line.startNewSubPath(point);
            else
                line.lineTo(point);
        }
        path = line.createPathWithRoundedCorners(2.5f);
        for (juce::PathFlatteningIterator segments(path, {}, 0.3f); segments.next();)
        {
            if (points.empty())
                points.push_back({segments.x1, segments.y1});
            points.push_back({segments.x2, segments.y2});
        }
    }

    juce::Path path;
    std::vector<juce::Point<float>> points;
    const StrandRaster::Layer layers[4] = {{8.0f, juce::Colour(0x1f4c8a88)},
                                           {4.0f, juce::Colour(0x337fe7e3)},
                                           {1.8f, juce::Colour(0x9e7fe7e3)},
                                           {0.65f, juce::Colour(0xffa5eeeb)}};
    juce::Image image{juce::Image::RGB, 500, 403, true};
};
} // namespace

// The same strand drawn by the display's rasteriser and by the framework's path stroking (the
// baseline it replaces), in the same run.
static void StrandFourLayersRaster(benchmark::State& state)
{
    Strand strand;
    StrandRaster raster;
    raster.setClipTriangle({250.0f, 0.0f}, {0.0f, 403.0f}, {500.0f, 403.0f});
    for (auto _ : state)
    {
        juce::Image::BitmapData pixels(strand.image, juce::Image::BitmapData::readWrite);
        raster.draw(pixels, strand.points.data(), (int)strand.points.size(), strand.layers, 4, false);
    }
}
BENCHMARK(StrandFourLayersRaster)->Unit(benchmark::kMicrosecond);

static void StrandFourLayersFramework(benchmark::State& state)
{
    Strand strand;
    for (auto _ : state)
    {
        juce::Graphics g(strand.image);
        for (const auto& layer : strand.layers)
        {
            g.setColour(layer.colour);
            g.strokePath(strand.path,
                         juce::PathStrokeType(2.0f * layer.halfWidth, juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));
        }
    }
}
BENCHMARK(StrandFourLayersFramework)->Unit(benchmark::kMicrosecond);
