// The window's proportional geometry as plain arithmetic on its size: the quantities every
// position is made from, the control panel, the centre display's frame, the power button and the
// two background gradients. The editor lays its components out from these; the background and the
// display's frames are drawn from them.
#pragma once

#include "visuals/WindowBackground.h"

#include <juce_graphics/juce_graphics.h>

struct EditorLayout
{
    // The window's allowed sizes: 900 : 350, from half to double the default.
    static constexpr int defaultWidth = 900, defaultHeight = 350;
    static constexpr int minimumWidth = 450, minimumHeight = 175;
    static constexpr int maximumWidth = 1800, maximumHeight = 700;

    struct PanelArea
    {
        int left = 0, top = 0, right = 0, bottom = 0;
    };

    int width = 0, height = 0;

    // Base quantities: `unit` is a tenth of the width in steps of 8 pixels, `gap` what is left
    // between nine columns of it.
    double unit = 0.0, gap = 0.0;
    int buttonSize = 0; // top-row and AMP buttons
    int sizeStep = 0;   // one pixel per 900 of width, rounded
    int panelTop = 0;
    int panelLeft = 0;
    double topRowOffset = 0.0;
    int unitWhole = 0, doubleUnit = 0;
    int sliderBandHeight = 0;

    // The knobs' left edges and the right slider group's anchor (half a gap past the BODY knob).
    int driveKnobX = 0, bodyKnobX = 0, groupRightX = 0;

    PanelArea panelArea;
    juce::Rectangle<int> frameBounds;
    juce::Rectangle<int> powerButtonBounds;

    juce::ColourGradient backgroundGradient, panelGradient;

    static EditorLayout compute(int width, int height);

    // What the background is drawn from at this size, with the DRIVE label as high as given (it
    // depends on the label's font), over the embedded tile and wordmark.
    WindowBackground windowBackground(int driveLabelHeight) const;

    // Height of a label attached above its component, as the framework sizes it for a font of
    // this height (its default border of 1 pixel above and below).
    static int attachedLabelHeight(float fontHeight);

    // The DRIVE label's font height at this window width.
    static float driveLabelFontHeight(int width);

    // The DRIVE label's height once it carries the font of this width (from the second layout on).
    int settledDriveLabelHeight() const { return attachedLabelHeight(driveLabelFontHeight(width)); }
};
