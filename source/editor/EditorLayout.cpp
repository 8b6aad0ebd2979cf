#include "EditorLayout.h"

#include "visuals/Artwork.h"

EditorLayout EditorLayout::compute(int W, int H)
{
    EditorLayout layout;
    layout.width = W;
    layout.height = H;

    const double w = W, h = H;
    layout.backgroundGradient =
        juce::ColourGradient(juce::Colour(0xff7ff1df), (float)(0.25 * w), (float)(0.06 * h),
                             juce::Colour(0xff084638), (float)(0.85 * w), (float)(0.99 * h), true);
    layout.panelGradient =
        juce::ColourGradient(juce::Colour(0xffa5b4bc), (float)(0.3 * w), (float)(0.15 * h),
                             juce::Colour(0xff191a1a), (float)(0.75 * w), (float)(1.1 * h), true);

    // The unit is taken from the width in steps of 8 pixels (an unsigned shift), so the
    // proportions stay on whole pixels over most of the range.
    const double u = (double)((unsigned int)W >> 3) * 0.8;
    const double gap = (w - 8.0 * u) / 9.0;
    layout.unit = u;
    layout.gap = gap;
    layout.buttonSize = (int)(0.37 * u);
    layout.sizeStep = juce::roundToInt(2.0 * w / 1800.0);
    layout.panelTop = (int)(0.245 * h);
    layout.panelLeft = (int)(2.6 * gap);
    layout.topRowOffset = 0.08 * layout.panelTop;
    layout.unitWhole = (int)u;
    layout.doubleUnit = (int)(2.0 * u);
    layout.sliderBandHeight = (int)(2.0 * gap + 2.0 * u);

    const int topRowY = (int)(layout.topRowOffset - layout.sizeStep);
    layout.powerButtonBounds = {(int)(0.92 * w), topRowY, layout.buttonSize, layout.buttonSize};

    // The frame of the centre display, centred, at the artwork's 500 : 403 proportions.
    const int frameWidth = juce::roundToInt(0.278 * w);
    layout.frameBounds = {(W - frameWidth) / 2, (int)(0.267 * h), frameWidth, (int)(0.576 * h)};

    // The panel spans from the left slider group to the right one: its right edge is one unit
    // past the BODY knob and half a gap, with the knobs two units wide and 1.5 gaps apart.
    layout.driveKnobX = (int)(layout.panelLeft + layout.unitWhole + 0.5 * gap);
    const int bodyAnchor = (int)(layout.driveKnobX + layout.doubleUnit + 1.5 * gap) + layout.doubleUnit;
    layout.bodyKnobX = (int)(bodyAnchor + 1.5 * gap);
    layout.groupRightX = (int)(0.5 * gap) + layout.bodyKnobX + layout.doubleUnit;
    layout.panelArea = {layout.panelLeft, layout.panelTop, layout.groupRightX + layout.unitWhole,
                        layout.panelTop + layout.sliderBandHeight};
    return layout;
}

int EditorLayout::attachedLabelHeight(float fontHeight)
{
    return 2 + 6 + juce::roundToInt(fontHeight + 0.5f);
}

float EditorLayout::driveLabelFontHeight(int width)
{
    return 0.013f * (float)width;
}

WindowBackground EditorLayout::windowBackground(int driveLabelHeight) const
{
    WindowBackground background;
    background.backgroundGradient = backgroundGradient;
    background.panelGradient = panelGradient;
    background.panelLeft = panelArea.left;
    background.panelTop = panelArea.top;
    background.panelRight = panelArea.right;
    background.panelBottom = panelArea.bottom;
    background.frameBounds = frameBounds;
    background.powerButtonHeight = powerButtonBounds.getHeight();
    background.driveLabelHeight = driveLabelHeight;
    background.tileImage = Artwork::image("tile.jpg");
    background.logoImage = Artwork::image("logo.png");
    return background;
}
