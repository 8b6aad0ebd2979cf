// Pixel helpers of the drawing tests: images painted by a callback at a display scale, colour
// distances, and counts of pixels of one colour.
#pragma once

#include "visuals/PhysicalPixels.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <functional>

namespace PixelTest
{
// Paints into a new image of width x height logical pixels at a display scale, the way the
// window's caches do it.
inline juce::Image paintAtScale(int width, int height, float scale,
                                const std::function<void(juce::Graphics&)>& paint)
{
    const auto pixels = PhysicalPixels::sizeFor(width, height, scale);
    juce::Image image(juce::Image::ARGB, pixels.x, pixels.y, true);
    juce::Graphics g(image);
    PhysicalPixels::beginLogicalDrawing(g, scale);
    paint(g);
    return image;
}

// Largest difference of the four channels.
inline int distance(juce::Colour a, juce::Colour b)
{
    return juce::jmax(std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                      std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha()));
}

inline int countPixels(const juce::Image& image, juce::Rectangle<int> area,
                       const std::function<bool(juce::Colour)>& predicate)
{
    int count = 0;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (predicate(image.getPixelAt(x, y)))
                ++count;
    return count;
}

inline int countColour(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour,
                       int tolerance = 0)
{
    return countPixels(image, area, [&](juce::Colour c) { return distance(c, colour) <= tolerance; });
}

inline float brightness(juce::Colour c)
{
    return (float)(c.getRed() + c.getGreen() + c.getBlue()) / 3.0f;
}

inline float meanBrightness(const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection(image.getBounds());
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += brightness(image.getPixelAt(x, y));
    return area.isEmpty() ? 0.0f : (float)(sum / (double)(area.getWidth() * area.getHeight()));
}
} // namespace PixelTest
