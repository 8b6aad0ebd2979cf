// A downward-pointing triangular button of the sound selector. It shows its name in the wide upper
// part, reacts to the mouse only inside the triangle, and is lit by a predicate the editor gives
// it rather than by its own toggle state, so it always shows the current sound however that was
// changed (a click, a preset, host automation).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// (The framework's button is already a settable tooltip client.)
class TriangleButton : public juce::Button
{
public:
    explicit TriangleButton(const juce::String& name);

    // Source pictures (the triangle clipped out of its artwork) and the lit predicate, set by the
    // editor after construction.
    juce::Image unlitImage, litImage;
    std::function<bool()> isLit;

    // True inside the triangle whose base is the top edge and whose apex the middle of the bottom
    // edge; elsewhere the mouse falls through to what lies behind.
    bool hitTest(int x, int y) override;

    // The pictures rescaled to the button's physical size (null until first painted).
    const juce::Image& getUnlitScaled() const noexcept { return unlitScaled; }
    const juce::Image& getLitScaled() const noexcept { return litScaled; }

protected:
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    void rescaleFor(int pixelWidth, int pixelHeight);

    juce::Image unlitScaled, litScaled;
    // The physical size the pair was made for; none yet.
    juce::Point<int> scaledSize;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TriangleButton)
};
