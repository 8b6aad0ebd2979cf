// Floating-point drawing surface of the artwork generator.
//
// Every picture is built from layers: a shader gives the colour and coverage of a layer at each
// pixel centre and the canvas composites it "over" what is already there, in premultiplied
// floats. Only the final conversion to 8 bits rounds, with a small ordered dither, so soft
// gradients and glows come out without banding. The shapes themselves are signed distance
// functions (Shapes.h), which give exact anti-aliased edges and the surface normals of bevels.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace artgen
{

// A straight (not premultiplied) colour, each channel 0..1.
struct Colour4
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// From an ARGB value written as eight hexadecimal digits.
Colour4 argb(std::uint32_t value);
Colour4 mix(Colour4 from, Colour4 to, float amount);
// Scales the colour channels (not alpha): a shading factor or a brightness.
Colour4 lit(Colour4 colour, float factor);
Colour4 withAlpha(Colour4 colour, float alpha);

float clamp01(float value);
float smoothstep(float edge0, float edge1, float value);

class Canvas
{
public:
    Canvas(int width, int height);

    int getWidth() const { return width; }
    int getHeight() const { return height; }

    // Composites a layer over the canvas. The shader is called with each pixel centre and returns
    // the layer's straight colour there, its alpha holding the layer's coverage (0 leaves the
    // pixel untouched).
    template <typename Shader>
    void layer(Shader&& shader)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                over(x, y, shader((float)x + 0.5f, (float)y + 0.5f));
    }

    // Same, restricted to a rectangle of pixels (clipped to the canvas): for small details.
    template <typename Shader>
    void layer(juce::Rectangle<int> area, Shader&& shader)
    {
        area = area.getIntersection({0, 0, width, height});
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                over(x, y, shader((float)x + 0.5f, (float)y + 0.5f));
    }

    void over(int x, int y, Colour4 colour);
    // Multiplies the alpha (and so the premultiplied colour) of every pixel by a mask value.
    template <typename Mask>
    void clipTo(Mask&& mask)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const float m = clamp01(mask((float)x + 0.5f, (float)y + 0.5f));
                float* p = pixel(x, y);
                for (int c = 0; c < 4; ++c)
                    p[c] *= m;
            }
    }

    // Straight colour of a pixel (for tests of the generator itself and for composing).
    Colour4 get(int x, int y) const;

    // Rounds to an 8-bit image with an ordered dither (a fixed pattern, so the output is the same
    // on every run). An opaque canvas becomes an RGB image, anything else a premultiplied ARGB
    // image.
    juce::Image toImage(bool opaque) const;

private:
    float* pixel(int x, int y) { return premultiplied.data() + 4 * ((size_t)y * (size_t)width + (size_t)x); }
    const float* pixel(int x, int y) const
    {
        return premultiplied.data() + 4 * ((size_t)y * (size_t)width + (size_t)x);
    }

    int width, height;
    std::vector<float> premultiplied;
};

// A deterministic hash of integer coordinates to [0, 1): grain, dither and noise lattices.
float hash01(int x, int y, std::uint32_t seed);

// A single-channel coverage mask, rasterised by the framework's own path filler (used for text
// and other shapes that come as paths rather than distance functions).
class Mask
{
public:
    Mask(int width, int height);
    static Mask fromPath(int width, int height, const juce::Path& path);
    static Mask fromStroke(int width, int height, const juce::Path& path, float thickness);

    float at(int x, int y) const;
    // Bilinear sample at a pixel-centre coordinate, 0 outside.
    float sample(float x, float y) const;
    // Three box blurs of the given radius: close to a gaussian of sigma ~ radius.
    Mask blurred(int radius) const;

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    std::vector<float> values;

private:
    int width, height;
};

} // namespace artgen
