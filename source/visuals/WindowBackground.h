// The window's background: the colour field, the raised control panel with its textured inlay and
// double rim, the soft shadow the centre display casts on the panel, and the wordmark. It is
// costly (gradients, a tiled texture, two blurred shadows, a large image), so it is drawn only
// into cached images: the editor's background cache and the display's still frames.
#pragma once

#include <juce_graphics/juce_graphics.h>

struct WindowBackground
{
    juce::ColourGradient backgroundGradient, panelGradient;
    int panelLeft = 0, panelTop = 0, panelRight = 0, panelBottom = 0;
    juce::Rectangle<int> frameBounds;
    int powerButtonHeight = 0;
    int driveLabelHeight = 0;
    juce::Image tileImage, logoImage;

    // Draws the whole background in window coordinates. Changes nothing.
    void draw(juce::Graphics& g) const;

    // The figures the drawing is made of, in window coordinates.
    struct Geometry
    {
        int margin = 0;                   // panel overhang unit
        juce::Rectangle<float> panelBody; // filled with the panel gradient
        juce::Rectangle<float> inlay;     // textured, with the inner rim
        juce::Rectangle<float> outerRim;
        juce::Path displayShadow; // the display's triangle
        int farShadowRadius = 0, nearShadowRadius = 0;
        juce::Point<int> farShadowOffset, nearShadowOffset;
        juce::Rectangle<float> wordmark;
    };

    Geometry geometry() const;

    // The framework's drop shadow of a path, pixel for pixel: the path filled into a mask around
    // it (as far as the clip needs), the mask blurred by 2 radius passes of a three-pixel average
    // along every row and then every column, and the mask filled with the colour. The passes are
    // the same integer sums, each worked out for many pixels at once, several times faster than
    // the framework's one pixel at a time down each column.
    static void drawShadowForPath(juce::Graphics& g, juce::Colour colour, int radius, juce::Point<int> offset,
                                  const juce::Path& path);
    // The blur alone, in place over a single-channel image of at least 3 x 3 pixels.
    static void blurMask(juce::Image& mask, int radius);

    static constexpr float cornerRadius = 25.0f;
    // The wordmark's width to height: 1000 x 213 pixels.
    static constexpr double wordmarkAspect = 4.69484;
};
