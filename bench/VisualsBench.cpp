// The centre display's drawing cost: one animation step with its repaint (the cached still frame
// plus three lit arcs and the glow, clipped to the area a tick repaints), and one repaint that has
// to render its still frame first, at the default and the largest window size. The display
// repaints 20 times a second while it is lit; `core_at_20_per_s` is the share of one core that
// costs.
#include "editor/EditorLayout.h"
#include "processor/QuillmarkProcessor.h"
#include "visuals/SpectrumAnalyzer.h"
#include "visuals/WindowBackground.h"

#include <benchmark/benchmark.h>

namespace
{
struct LitDisplay
{
    explicit LitDisplay(int windowWidth)
        : layout(EditorLayout::compute(windowWidth, windowWidth * EditorLayout::defaultHeight /
                                                        EditorLayout::defaultWidth))
        , analyzer(processor)
    {
        background = layout.windowBackground(
            EditorLayout::attachedLabelHeight(EditorLayout::driveLabelFontHeight(windowWidth)));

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

    void repaint()
    {
        juce::Graphics g(screen);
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
