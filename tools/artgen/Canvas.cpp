/*
 * Does the generator's colour arithmetic, layer compositing and coverage masks in floating point.
 * Straight colours enter through over(), which stores them premultiplied, and rounding waits until
 * toImage(). Masks start as paths drawn into an 8-bit single-channel image, can then be blurred,
 * and are read through at() or sample(), which count everything outside as 0. over() and get() do
 * no bounds check, so their callers must keep coordinates inside the canvas.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>

namespace artgen
{

// Alpha is the top byte but the last field: 0x80ff0000 becomes r 1, g 0, b 0, a 128/255. A value
// written without its alpha digits has alpha 0, which over() skips.
Colour4 argb(std::uint32_t value)
{
    return {(float)((value >> 16) & 0xff) / 255.0f, (float)((value >> 8) & 0xff) / 255.0f,
            (float)(value & 0xff) / 255.0f, (float)((value >> 24) & 0xff) / 255.0f};
}

Colour4 mix(Colour4 from, Colour4 to, float amount)
{
    return {from.r + (to.r - from.r) * amount, from.g + (to.g - from.g) * amount,
            from.b + (to.b - from.b) * amount, from.a + (to.a - from.a) * amount};
}

Colour4 lit(Colour4 colour, float factor)
{
    return {colour.r * factor, colour.g * factor, colour.b * factor, colour.a};
}

Colour4 withAlpha(Colour4 colour, float alpha)
{
    colour.a = alpha;
    return colour;
}

float clamp01(float value)
{
    // A NaN comes out as 0, because std::max keeps its first argument when the comparison fails.
    return std::min(1.0f, std::max(0.0f, value));
}

// The edges must differ, as their distance is the divisor; edge0 above edge1 gives a falling ramp.
// With edges 1 and 3, a value of 1.5 gives t = 0.25 and 0.0625 * 2.5 = 0.15625.
float smoothstep(float edge0, float edge1, float value)
{
    const float t = clamp01((value - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

float hash01(int x, int y, std::uint32_t seed)
{
    // A 32-bit integer mix (lowbias32 style) of the coordinates: no visible structure.
    std::uint32_t h = (std::uint32_t)x * 0x8da6b343u ^ (std::uint32_t)y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    // A float holds 24 bits exactly, so the largest result is 16777215 / 16777216; converting all
    // 32 bits could round up to 1.
    return (float)(h >> 8) / 16777216.0f;
}

Canvas::Canvas(int w, int h)
    : width(w)
    , height(h)
    , premultiplied((size_t)w * (size_t)h * 4, 0.0f)
{
}

void Canvas::over(int x, int y, Colour4 c)
{
    const float a = clamp01(c.a);
    if (a <= 0.0f)
        return;
    float* p = pixel(x, y);
    // Half-covered red over opaque blue leaves 0.5, 0, 0.5 with alpha 1.
    const float keep = 1.0f - a;
    // Colours brighter than 1 (emission) are allowed while compositing and clipped at the end.
    p[0] = c.r * a + p[0] * keep;
    p[1] = c.g * a + p[1] * keep;
    p[2] = c.b * a + p[2] * keep;
    p[3] = a + p[3] * keep;
}

Colour4 Canvas::get(int x, int y) const
{
    const float* p = pixel(x, y);
    if (p[3] <= 0.0f)
        return {};
    return {p[0] / p[3], p[1] / p[3], p[2] / p[3], p[3]};
}

namespace
{
// An 8 x 8 Bayer matrix, entries centred on 0 in (-0.5, 0.5).
const float bayer8[64] = {
#define B(v) ((float)(v) / 64.0f - 0.5f + 0.5f / 64.0f)
    B(0),  B(32), B(8),  B(40), B(2),  B(34), B(10), B(42), B(48), B(16), B(56), B(24), B(50),
    B(18), B(58), B(26), B(12), B(44), B(4),  B(36), B(14), B(46), B(6),  B(38), B(60), B(28),
    B(52), B(20), B(62), B(30), B(54), B(22), B(3),  B(35), B(11), B(43), B(1),  B(33), B(9),
    B(41), B(51), B(19), B(59), B(27), B(49), B(17), B(57), B(25), B(15), B(47), B(7),  B(39),
    B(13), B(45), B(5),  B(37), B(63), B(31), B(55), B(23), B(61), B(29), B(53), B(21),
#undef B
};
} // namespace

juce::Image Canvas::toImage(bool opaque) const
{
    juce::Image image(opaque ? juce::Image::RGB : juce::Image::ARGB, width, height, true);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);

    // The clamp comes before the cast, since converting an out-of-range float to 8 bits is
    // undefined.
    auto quantise = [](float value, float dither)
    { return (juce::uint8)std::min(255.0f, std::max(0.0f, std::round(value * 255.0f + dither))); };

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const float* p = pixel(x, y);
            // Ordered dither of +-half a step: breaks the 8-bit steps of slow gradients into a fine
            // even pattern, which (unlike random noise) still compresses well.
            const float threshold = bayer8[(y & 7) * 8 + (x & 7)];
            float noise[4];
            for (int c = 0; c < 4; ++c)
                noise[c] = threshold;

            if (opaque)
            {
                // Dividing by alpha gives a partly covered pixel its full straight colour instead
                // of darkening it; the floor makes an empty pixel 0 / 1e-6 = 0, so black.
                const float a = std::max(p[3], 1.0e-6f);
                auto* out = data.getPixelPointer(x, y);
                reinterpret_cast<juce::PixelRGB*>(out)->setARGB(255, quantise(p[0] / a, noise[0]),
                                                                quantise(p[1] / a, noise[1]),
                                                                quantise(p[2] / a, noise[2]));
                continue;
            }

            // Fully transparent and fully opaque stay exact: the dither never moves 0 or 255.
            const float alpha = clamp01(p[3]);
            // Alpha takes half the dither of the colours, so a colour could round above it; the
            // min with a8 keeps the premultiplied pixel valid. At 100.3 steps and a threshold near
            // 0.3, alpha rounds 100.45 to 100, while a full channel rounds 100.6 to 101 and is cut
            // to 100.
            juce::uint8 a8 = alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : quantise(alpha, noise[3] * 0.5f));
            auto channel = [&](int c)
            { return a8 == 0 ? (juce::uint8)0 : std::min(a8, quantise(std::min(p[c], alpha), noise[c])); };
            auto* out = reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(x, y));
            out->setARGB(a8, channel(0), channel(1), channel(2));
        }

    return image;
}

Mask::Mask(int w, int h)
    : values((size_t)w * (size_t)h, 0.0f)
    , width(w)
    , height(h)
{
}

static Mask maskFromImage(const juce::Image& image)
{
    Mask mask(image.getWidth(), image.getHeight());
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            mask.values[(size_t)y * (size_t)image.getWidth() + (size_t)x] =
                (float)*data.getPixelPointer(x, y) / 255.0f;
    return mask;
}

Mask Mask::fromPath(int w, int h, const juce::Path& path)
{
    juce::Image image(juce::Image::SingleChannel, w, h, true);
    {
        // The block destroys the graphics context before the pixels are read back, so no drawing
        // is still pending.
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        g.fillPath(path);
    }
    return maskFromImage(image);
}

Mask Mask::fromStroke(int w, int h, const juce::Path& path, float thickness)
{
    juce::Image image(juce::Image::SingleChannel, w, h, true);
    {
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        g.strokePath(path, juce::PathStrokeType(thickness, juce::PathStrokeType::curved,
                                                juce::PathStrokeType::rounded));
    }
    return maskFromImage(image);
}

float Mask::at(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0.0f;
    return values[(size_t)y * (size_t)width + (size_t)x];
}

float Mask::sample(float x, float y) const
{
    // Values sit at pixel centres, so sample(10.5, 4.5) is exactly at(10, 4). Using floor rather
    // than a cast keeps the weights in 0..1 left of the first centre: x = 0.25 gives x0 = -1 and
    // tx = 0.75.
    const float fx = x - 0.5f, fy = y - 0.5f;
    const int x0 = (int)std::floor(fx), y0 = (int)std::floor(fy);
    const float tx = fx - (float)x0, ty = fy - (float)y0;
    const float top = at(x0, y0) * (1.0f - tx) + at(x0 + 1, y0) * tx;
    const float bottom = at(x0, y0 + 1) * (1.0f - tx) + at(x0 + 1, y0 + 1) * tx;
    return top * (1.0f - ty) + bottom * ty;
}

Mask Mask::blurred(int radius) const
{
    Mask result = *this;
    if (radius <= 0)
        return result;
    std::vector<float> line;
    const float norm = 1.0f / (float)(2 * radius + 1);

    // Each pass: a running box sum along rows, then along columns (zero outside the mask).
    for (int pass = 0; pass < 3; ++pass)
    {
        // Long enough for either direction, as rows and columns share it.
        line.assign((size_t)std::max(width, height), 0.0f);
        for (int y = 0; y < height; ++y)
        {
            float* row = result.values.data() + (size_t)y * (size_t)width;
            float sum = 0.0f;
            for (int x = -radius; x <= radius; ++x)
                sum += (x >= 0 && x < width) ? row[x] : 0.0f;
            for (int x = 0; x < width; ++x)
            {
                // Results go to a separate line because the value leaving the window, row[x -
                // radius], must still be the unblurred one. The divisor stays 2 * radius + 1 at
                // the borders, so a row of ones with radius 1 starts at 2/3.
                line[(size_t)x] = sum * norm;
                const int add = x + radius + 1, remove = x - radius;
                sum += (add < width ? row[add] : 0.0f) - (remove >= 0 ? row[remove] : 0.0f);
            }
            std::copy(line.begin(), line.begin() + width, row);
        }
        for (int x = 0; x < width; ++x)
        {
            auto value = [&](int y)
            { return (y >= 0 && y < height) ? result.values[(size_t)y * (size_t)width + (size_t)x] : 0.0f; };
            float sum = 0.0f;
            for (int y = -radius; y <= radius; ++y)
                sum += value(y);
            for (int y = 0; y < height; ++y)
            {
                line[(size_t)y] = sum * norm;
                sum += value(y + radius + 1) - value(y - radius);
            }
            for (int y = 0; y < height; ++y)
                result.values[(size_t)y * (size_t)width + (size_t)x] = line[(size_t)y];
        }
    }
    return result;
}

} // namespace artgen
