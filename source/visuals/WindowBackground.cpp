#include "WindowBackground.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace
{
const juce::Colour innerRimColour{0xff282929};
const juce::Colour outerRimColour{0xff191a1a};
const juce::Colour farShadowColour{0xd9000000};
const juce::Colour nearShadowColour{0x8c000000};
constexpr float inlayOpacity = 0.5f;
constexpr float innerRimThickness = 3.0f, outerRimThickness = 2.0f;

#if !(defined(__SSE2__) || defined(_M_X64))
// One pass of the blur over n values spaced `step` apart: each becomes the rounded-down third of
// itself, its two neighbours (nothing beyond the ends) and 1, all from the values before the pass.
void blurLine(juce::uint8* d, int n, int step)
{
    unsigned last = 0;
    for (int i = 0; i < n; ++i)
    {
        const unsigned here = d[i * step];
        const unsigned next = i + 1 < n ? d[(i + 1) * step] : 0u;
        d[i * step] = (juce::uint8)((last + here + next + 1) / 3);
        last = here;
    }
}
#endif

#if defined(__SSE2__) || defined(_M_X64)
// The same third of sixteen sums at once: with sums below 767, the top half of sum * 21846 is
// exactly the sum divided by 3, rounded down.
inline __m128i thirds(__m128i before, __m128i here, __m128i after)
{
    const auto zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), third = _mm_set1_epi16(21846);
    auto sum = [&](auto unpack)
    {
        const auto total = _mm_add_epi16(_mm_add_epi16(unpack(before, zero), unpack(here, zero)),
                                         _mm_add_epi16(unpack(after, zero), one));
        return _mm_mulhi_epu16(total, third);
    };
    return _mm_packus_epi16(sum([](__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); }),
                            sum([](__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); }));
}
#endif

// Every pass along one row: between two copies of it with a zero either side, sixteen pixels a
// time.
void blurRow(juce::uint8* row, int width, int passes, std::vector<juce::uint8>& scratch)
{
#if defined(__SSE2__) || defined(_M_X64)
    const size_t padded = (size_t)width + 2 + 16;
    scratch.assign(2 * padded, 0);
    juce::uint8* from = scratch.data();
    juce::uint8* to = scratch.data() + padded;
    std::memcpy(from + 1, row, (size_t)width);
    for (int pass = 0; pass < passes; ++pass)
    {
        for (int i = 1; i <= width; i += 16)
        {
            const auto before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i - 1));
            const auto here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            const auto after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), thirds(before, here, after));
        }
        // What the last register wrote past the row is not the zero beyond its end.
        std::fill(to + width + 1, to + padded, (juce::uint8)0);
        std::swap(from, to);
    }
    std::memcpy(row, from + 1, (size_t)width);
#else
    juce::ignoreUnused(scratch);
    for (int pass = 0; pass < passes; ++pass)
        blurLine(row, width, 1);
#endif
}

// Every pass down sixteen neighbouring columns, which stay in the fastest cache throughout.
void blurColumns(juce::uint8* top, int height, int lineStride, int passes)
{
#if defined(__SSE2__) || defined(_M_X64)
    const auto zero = _mm_setzero_si128();
    for (int pass = 0; pass < passes; ++pass)
    {
        auto before = zero;
        auto here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
        for (int y = 0; y < height; ++y)
        {
            auto* line = top + (size_t)y * (size_t)lineStride;
            const auto after =
                y + 1 < height ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + lineStride)) : zero;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line), thirds(before, here, after));
            before = here;
            here = after;
        }
    }
#else
    for (int x = 0; x < 16; ++x)
        for (int pass = 0; pass < passes; ++pass)
            blurLine(top + x, height, lineStride);
#endif
}
} // namespace

void WindowBackground::blurMask(juce::Image& mask, int radius)
{
    const juce::Image::BitmapData pixels(mask, juce::Image::BitmapData::readWrite);
    const int width = pixels.width, height = pixels.height, passes = 2 * radius;
    jassert(width > 2 && height > 2 && pixels.pixelStride == 1);

    std::vector<juce::uint8> scratch;
    for (int y = 0; y < height; ++y)
        blurRow(pixels.getLinePointer(y), width, passes, scratch);

    // Sixteen columns at a time; the last few, short of sixteen, through a strip of their own.
    int x = 0;
    for (; x + 16 <= width; x += 16)
        blurColumns(pixels.getLinePointer(0) + x, height, pixels.lineStride, passes);
    if (x < width)
    {
        const int remaining = width - x;
        std::vector<juce::uint8> strip((size_t)height * 16, 0);
        for (int y = 0; y < height; ++y)
            std::memcpy(strip.data() + (size_t)y * 16, pixels.getLinePointer(y) + x, (size_t)remaining);
        blurColumns(strip.data(), height, 16, passes);
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels.getLinePointer(y) + x, strip.data() + (size_t)y * 16, (size_t)remaining);
    }
}

void WindowBackground::drawShadowForPath(juce::Graphics& g, juce::Colour colour, int radius,
                                         juce::Point<int> offset, const juce::Path& path)
{
    jassert(radius > 0);
    const auto area = (path.getBounds().getSmallestIntegerContainer() + offset)
                          .expanded(radius + 1)
                          .getIntersection(g.getClipBounds().expanded(radius + 1));
    if (area.getWidth() <= 2 || area.getHeight() <= 2)
        return;

    juce::Image mask(juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics maskGraphics(mask);
        maskGraphics.setColour(juce::Colours::white);
        maskGraphics.fillPath(path, juce::AffineTransform::translation((float)(offset.x - area.getX()),
                                                                       (float)(offset.y - area.getY())));
    }
    blurMask(mask, radius);
    g.setColour(colour);
    g.drawImageAt(mask, area.getX(), area.getY(), true);
}

WindowBackground::Geometry WindowBackground::geometry() const
{
    Geometry result;

    // The panel reaches past the slider groups by a margin that grows with the panel's left
    // edge (9 pixels at the default size), and above the panel top by the DRIVE label.
    const int m = (int)(0.174 * (double)panelLeft);
    const int top = panelTop - driveLabelHeight;
    result.margin = m;

    const int bodyX = panelLeft - 3 * m, bodyY = top - 2 * m;
    const int bodyW = panelRight - panelLeft + 6 * m, bodyH = panelBottom - top + 3 * m;
    result.panelBody = {(float)bodyX, (float)bodyY, (float)bodyW, (float)bodyH};
    result.inlay = {(float)(bodyX + 3), (float)(bodyY + 3), (float)(bodyW - 3), (float)(bodyH - 3)};
    result.outerRim = {(float)(bodyX + 1), (float)(bodyY + 1), (float)bodyW, (float)bodyH};

    // The display's triangle, inscribed in its frame, casts a wide soft shadow down and to the
    // left and a tight one at its edges.
    const auto fx = (float)frameBounds.getX(), fy = (float)frameBounds.getY();
    const auto fw = (float)frameBounds.getWidth(), fh = (float)frameBounds.getHeight();
    result.displayShadow.startNewSubPath(fx + fw / 2.0f, fy);
    result.displayShadow.lineTo(fx, fy + fh);
    result.displayShadow.lineTo(fx + fw, fy + fh);
    result.displayShadow.closeSubPath();

    const float u = (float)frameBounds.getWidth() / 500.0f;
    result.farShadowRadius = (int)(15.0f * u);
    result.farShadowOffset = {(int)(-6.0f * u), (int)u};
    result.nearShadowRadius = (int)(5.0f * u);
    result.nearShadowOffset = {(int)(1.5f * u), (int)(-u)};

    result.wordmark = {(float)(4 * m), (float)(int)(0.09 * (double)panelTop),
                       (float)(int)(wordmarkAspect * (double)powerButtonHeight), (float)powerButtonHeight};
    return result;
}

void WindowBackground::draw(juce::Graphics& g) const
{
    const auto figures = geometry();
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);

    g.setGradientFill(backgroundGradient);
    g.fillAll();

    g.setGradientFill(panelGradient);
    g.fillRoundedRectangle(figures.panelBody, cornerRadius);

    if (tileImage.isValid())
    {
        g.setTiledImageFill(tileImage, 0, 0, inlayOpacity);
        g.fillRoundedRectangle(figures.inlay, cornerRadius);
    }

    g.setColour(innerRimColour);
    g.drawRoundedRectangle(figures.inlay, cornerRadius, innerRimThickness);
    g.setColour(outerRimColour);
    g.drawRoundedRectangle(figures.outerRim, cornerRadius, outerRimThickness);

    // A blur of radius 0 would be no shadow at all (and the framework's blur needs at least 1).
    if (figures.farShadowRadius > 0)
        drawShadowForPath(g, farShadowColour, figures.farShadowRadius, figures.farShadowOffset,
                          figures.displayShadow);
    if (figures.nearShadowRadius > 0)
        drawShadowForPath(g, nearShadowColour, figures.nearShadowRadius, figures.nearShadowOffset,
                          figures.displayShadow);

    g.setOpacity(1.0f);
    if (logoImage.isValid())
        g.drawImage(logoImage, figures.wordmark, juce::RectanglePlacement::stretchToFit);
}
