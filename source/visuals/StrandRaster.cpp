#include "StrandRaster.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace
{
// Whole numbers below and above a value, as std::floor and std::ceil give them (for any value
// within a billion), without the library call those are on processors without rounding
// instructions.
template <typename Value>
int floorToInt(Value value)
{
    value = juce::jlimit((Value)-1.0e9, (Value)1.0e9, value);
    const int truncated = (int)value;
    return truncated - ((Value)truncated > value ? 1 : 0);
}

template <typename Value>
int ceilToInt(Value value)
{
    value = juce::jlimit((Value)-1.0e9, (Value)1.0e9, value);
    const int truncated = (int)value;
    return truncated + ((Value)truncated < value ? 1 : 0);
}

// Square roots of every lane at once. The vector instructions round exactly as the scalar square
// root does (both are correctly rounded), so the pixels are the same either way.
juce::dsp::SIMDRegister<float> squareRoots(juce::dsp::SIMDRegister<float> squared)
{
    using Lanes = juce::dsp::SIMDRegister<float>;
#if defined(__SSE2__) || defined(_M_X64)
    return Lanes::fromNative(_mm_sqrt_ps(squared.value));
#elif defined(__aarch64__)
    return Lanes::fromNative(vsqrtq_f32(squared.value));
#else
    alignas(32) float values[Lanes::size()];
    squared.copyToRawArray(values);
    for (auto& value : values)
        value = std::sqrt(value);
    return Lanes::fromRawArray(values);
#endif
}

juce::Rectangle<float> boundsOf(const juce::Point<float>* points, int numPoints)
{
    float left = points[0].x, right = points[0].x, top = points[0].y, bottom = points[0].y;
    for (int i = 1; i < numPoints; ++i)
    {
        left = juce::jmin(left, points[i].x);
        right = juce::jmax(right, points[i].x);
        top = juce::jmin(top, points[i].y);
        bottom = juce::jmax(bottom, points[i].y);
    }
    return juce::Rectangle<float>::leftTopRightBottom(left, top, right, bottom);
}

// The first `count` pixels of a group, one by one: at the image's right edge, and where the
// vector forms below are not built.
template <typename PixelType>
void loadChannelsOneByOne(const juce::uint8* pixels, int pixelStride, int count,
                          juce::dsp::SIMDRegister<float>& r, juce::dsp::SIMDRegister<float>& g,
                          juce::dsp::SIMDRegister<float>& b)
{
    using Lanes = juce::dsp::SIMDRegister<float>;
    alignas(32) float red[Lanes::size()] = {}, green[Lanes::size()] = {}, blue[Lanes::size()] = {};
    for (int i = 0; i < count; ++i)
    {
        const auto* pixel = reinterpret_cast<const PixelType*>(pixels + i * pixelStride);
        red[i] = pixel->getRed();
        green[i] = pixel->getGreen();
        blue[i] = pixel->getBlue();
    }
    r = Lanes::fromRawArray(red);
    g = Lanes::fromRawArray(green);
    b = Lanes::fromRawArray(blue);
}

template <typename PixelType>
void storeChannelsOneByOne(juce::uint8* pixels, int pixelStride, int count, juce::dsp::SIMDRegister<float> r,
                           juce::dsp::SIMDRegister<float> g, juce::dsp::SIMDRegister<float> b)
{
    using Lanes = juce::dsp::SIMDRegister<float>;
    alignas(32) float red[Lanes::size()], green[Lanes::size()], blue[Lanes::size()];
    r.copyToRawArray(red);
    g.copyToRawArray(green);
    b.copyToRawArray(blue);
    for (int i = 0; i < count; ++i)
        reinterpret_cast<PixelType*>(pixels + i * pixelStride)
            ->setARGB(255, (juce::uint8)(red[i] + 0.5f), (juce::uint8)(green[i] + 0.5f),
                      (juce::uint8)(blue[i] + 0.5f));
}

// The red, green and blue bytes of a group of pixels as floats, and back, rounded to the nearest
// byte, fully opaque: the same values as taking the pixels one by one. Loading three-byte pixels
// reads the byte after the group.
template <typename PixelType>
void loadChannels(const juce::uint8* pixels, int pixelStride, juce::dsp::SIMDRegister<float>& r,
                  juce::dsp::SIMDRegister<float>& g, juce::dsp::SIMDRegister<float>& b)
{
    using Lanes = juce::dsp::SIMDRegister<float>;
#if defined(__SSE2__) || defined(_M_X64)
    static_assert(Lanes::size() == 4, "one 32-bit word per pixel in a register");
    std::uint32_t words[4];
    for (int i = 0; i < 4; ++i)
        std::memcpy(&words[i], pixels + i * pixelStride, sizeof(std::uint32_t));
    const auto all = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
    const auto mask = _mm_set1_epi32(0xff);
    auto channel = [&](int index)
    {
        return Lanes::fromNative(
            _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(all, _mm_cvtsi32_si128(8 * index)), mask)));
    };
    r = channel(PixelType::indexR);
    g = channel(PixelType::indexG);
    b = channel(PixelType::indexB);
#else
    loadChannelsOneByOne<PixelType>(pixels, pixelStride, (int)Lanes::size(), r, g, b);
#endif
}

template <typename PixelType>
void storeChannels(juce::uint8* pixels, int pixelStride, juce::dsp::SIMDRegister<float> r,
                   juce::dsp::SIMDRegister<float> g, juce::dsp::SIMDRegister<float> b)
{
    using Lanes = juce::dsp::SIMDRegister<float>;
#if defined(__SSE2__) || defined(_M_X64)
    // Truncating r + 0.5 as the byte conversion does; every value lies in 0..255.
    const auto half = _mm_set1_ps(0.5f);
    auto channel = [&](Lanes value, int index)
    { return _mm_sll_epi32(_mm_cvttps_epi32(_mm_add_ps(value.value, half)), _mm_cvtsi32_si128(8 * index)); };
    auto packed = _mm_or_si128(_mm_or_si128(channel(r, PixelType::indexR), channel(g, PixelType::indexG)),
                               channel(b, PixelType::indexB));
    if constexpr (sizeof(PixelType) == 4)
        packed = _mm_or_si128(packed, _mm_set1_epi32((int)(0xffu << (8 * PixelType::indexA))));
    std::uint32_t words[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words), packed);
    for (int i = 0; i < 4; ++i)
        std::memcpy(pixels + i * pixelStride, &words[i], sizeof(PixelType));
#else
    storeChannelsOneByOne<PixelType>(pixels, pixelStride, (int)Lanes::size(), r, g, b);
#endif
}
} // namespace

// Stores each side as a line equation whose value at a point is the signed distance from that
// side, positive inside. Either winding order of the corners works, because the orientation sign
// flips the normals.
void StrandRaster::setClipTriangle(juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    // Inward unit normals: the sign of the triangle's area says which side is in.
    const float orientation = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) >= 0.0f ? 1.0f : -1.0f;
    const std::array<juce::Point<float>, 3> corners{a, b, c};
    for (size_t i = 0; i < 3; ++i)
    {
        const auto from = corners[i], to = corners[(i + 1) % 3];
        const auto edge = to - from;
        const float length = edge.getDistanceFromOrigin();
        auto& clip = clipEdges[i];
        if (length <= 0.0f)
        {
            clip = {0.0f, 0.0f, -1.0f}; // a degenerate triangle lets nothing through
            continue;
        }
        clip.nx = -edge.y / length * orientation;
        clip.ny = edge.x / length * orientation;
        // Makes the equation zero on the side itself. For corners (0,0), (10,0), (0,10) the first
        // side gets normal (0,1) and offset 0, so the point (2,3) lies 3 inside it.
        clip.offset = -(clip.nx * from.x + clip.ny * from.y);
    }
    clipBounds = boundsOf(corners.data(), 3);
}

void StrandRaster::splatRow(int row, int first, int last, float cy, const Segment* segments, int numSegments)
{
    // The framework's vector type rather than our lanes (dsp/common/Lanes.h): visuals/ uses
    // nothing of ours.
    using Lanes = juce::dsp::SIMDRegister<float>;
    constexpr int lanes = (int)Lanes::size();

    // Whole registers of columns, counted from the area's left edge.
    const int firstColumn = (first - area.getX()) / lanes * lanes;
    const int endColumn = juce::jmin(rowStride, (last - area.getX()) / lanes * lanes + lanes);

    const auto index = (size_t)(row - area.getY());
    float* distances = squaredDistances + index * (size_t)rowStride;

    // Columns that hold no distance yet start out far away.
    auto& start = rowStart[index];
    auto& end = rowEnd[index];
    if (start >= end)
    {
        std::fill(distances + firstColumn, distances + endColumn, far);
        start = firstColumn;
        end = endColumn;
    }
    else
    {
        if (firstColumn < start)
            std::fill(distances + firstColumn, distances + start, far);
        if (endColumn > end)
            std::fill(distances + end, distances + endColumn, far);
        start = juce::jmin(start, firstColumn);
        end = juce::jmax(end, endColumn);
    }

    const float columnX = (float)(area.getX() + firstColumn) + 0.5f;
    const auto& single = segments[0];
    const bool bothEndsRound = single.lowest == -std::numeric_limits<float>::infinity() &&
                               single.highest == std::numeric_limits<float>::infinity();
    if (!bothEndsRound)
    {
        // Flat ends (the short sparks): nothing before the first point or past the last one.
        const float leftX = columnX - single.ax, py = cy - single.ay;
        const float ex = single.ex, ey = single.ey, inverse = single.inverse;
        for (int column = firstColumn; column < endColumn; ++column)
        {
            const float px = leftX + (float)(column - firstColumn);
            const float along = (px * ex + py * ey) * inverse;
            if (along < single.lowest || along > single.highest)
                continue;
            const float t = juce::jlimit(0.0f, 1.0f, along);
            const float qx = px - t * ex, qy = py - t * ey;
            distances[column] = juce::jmin(distances[column], qx * qx + qy * qy);
        }
        return;
    }

    // Each column register takes the nearest of the run's segments before it is stored.
    struct Across
    {
        float leftX;
        Lanes alongY, pyLanes;
    };
    std::array<Across, maxRun> across;
    for (int k = 0; k < numSegments; ++k)
    {
        const auto& segment = segments[k];
        const float py = cy - segment.ay;
        across[(size_t)k] = {columnX - segment.ax, Lanes::expand(py * segment.ey), Lanes::expand(py)};
    }
    alignas(32) float steps[lanes];
    for (int i = 0; i < lanes; ++i)
        steps[i] = (float)i;
    const auto step = Lanes::fromRawArray(steps);
    const auto zero = Lanes::expand(0.0f), one = Lanes::expand(1.0f);
    for (int column = firstColumn; column < endColumn; column += lanes)
    {
        auto nearest = Lanes::fromRawArray(distances + column);
        const float offset = (float)(column - firstColumn);
        for (int k = 0; k < numSegments; ++k)
        {
            const auto& segment = segments[k];
            const auto& a = across[(size_t)k];
            const auto px = step + (a.leftX + offset);
            const auto t = Lanes::min(Lanes::max((px * segment.ex + a.alongY) * segment.inverse, zero), one);
            const auto qx = px - t * segment.ex;
            const auto qy = a.pyLanes - t * segment.ey;
            nearest = Lanes::min(nearest, qx * qx + qy * qy);
        }
        nearest.copyToRawArray(distances + column);
    }
}

void StrandRaster::draw(juce::Image::BitmapData& target, const juce::Point<float>* points, int numPoints,
                        const Layer* layers, int numLayers, bool flatEnds)
{
    if (numPoints < 2 || numLayers <= 0)
        return;

    float reach = 0.0f;
    for (int i = 0; i < numLayers; ++i)
        reach = juce::jmax(reach, layers[i].halfWidth);
    // A pixel is touched when its box (half a pixel either side of its centre) reaches within
    // half a width of the line.
    reach += 0.5f;

    const auto bounds = boundsOf(points, numPoints).expanded(reach + 1.0f);
    area = bounds.getIntersection(clipBounds.expanded(1.0f))
               .getSmallestIntegerContainer()
               .getIntersection({target.width, target.height});
    if (area.isEmpty())
        return;

    far = (reach + 1.0f) * (reach + 1.0f);
    constexpr int lanes = (int)juce::dsp::SIMDRegister<float>::size();
    constexpr size_t alignment = sizeof(juce::dsp::SIMDRegister<float>);
    rowStride = (area.getWidth() + lanes - 1) / lanes * lanes;
    const size_t bytes = (size_t)rowStride * (size_t)area.getHeight() * sizeof(float) + alignment;
    if (distanceStoreBytes < bytes)
    {
        distanceStore.malloc(bytes);
        distanceStoreBytes = bytes;
    }
    squaredDistances = reinterpret_cast<float*>(
        (reinterpret_cast<std::uintptr_t>(distanceStore.getData()) + alignment - 1) / alignment * alignment);
    rowStart.assign((size_t)area.getHeight(), 0);
    rowEnd.assign((size_t)area.getHeight(), 0);

    // The segments are measured in runs of a few neighbours: on each row every pixel within reach
    // of the run's bounding box takes its distance from each of them, and only the nearest is
    // stored. A pixel measured from a segment it could not reach keeps its distance from a nearer
    // one (or one beyond the reach, which draws nothing), so the pixels are those of measuring
    // each segment alone; the neighbours' reaches overlap almost wholly, so a run costs hardly
    // more columns than one segment does, for a fraction of the bookkeeping. A flat end is
    // measured on its own.
    const float reachSquared = reach * reach;
    std::array<Segment, maxRun> run;
    for (int s = 0; s + 1 < numPoints;)
    {
        int numInRun = 0;
        float top = points[s].y, bottom = points[s].y, left = points[s].x, right = points[s].x;
        while (numInRun < maxRun && s + 1 < numPoints)
        {
            const bool flatStart = flatEnds && s == 0, flatEnd = flatEnds && s + 2 == numPoints;
            if (numInRun > 0 && (flatStart || flatEnd))
                break;
            const auto a = points[s], b = points[s + 1];
            auto& segment = run[(size_t)numInRun++];
            segment.ax = a.x;
            segment.ay = a.y;
            segment.ex = b.x - a.x;
            segment.ey = b.y - a.y;
            const float lengthSquared = segment.ex * segment.ex + segment.ey * segment.ey;
            segment.inverse = lengthSquared > 0.0f ? 1.0f / lengthSquared : 0.0f;
            // Flat ends: nothing before the first point or past the last one.
            segment.lowest = flatStart ? 0.0f : -std::numeric_limits<float>::infinity();
            segment.highest = flatEnd ? 1.0f : std::numeric_limits<float>::infinity();
            top = juce::jmin(top, b.y);
            bottom = juce::jmax(bottom, b.y);
            left = juce::jmin(left, b.x);
            right = juce::jmax(right, b.x);
            ++s;
            if (flatStart || flatEnd)
                break;
        }

        const int firstRow = juce::jmax(area.getY(), ceilToInt(top - reach - 0.5f));
        const int lastRow = juce::jmin(area.getBottom() - 1, floorToInt(bottom + reach - 0.5f));
        for (int y = firstRow; y <= lastRow; ++y)
        {
            const float cy = (float)y + 0.5f;

            // The columns within reach of the run's bounding box on this row: all the points
            // within reach of its segments lie among them, and for the short segments of a
            // strand hardly any more.
            const float outside = juce::jmax(0.0f, juce::jmax(top - cy, cy - bottom));
            const float remaining = reachSquared - outside * outside;
            if (remaining < 0.0f)
                continue;
            const float half = std::sqrt(remaining);
            const int first = juce::jmax(area.getX(), ceilToInt(left - half - 0.5f));
            const int last = juce::jmin(area.getRight() - 1, floorToInt(right + half - 0.5f));
            if (first <= last)
                splatRow(y, first, last, cy, run.data(), numInRun);
        }
    }

    if (target.pixelFormat == juce::Image::RGB)
        composite<juce::PixelRGB>(target, layers, numLayers, reach);
    else if (target.pixelFormat == juce::Image::ARGB)
        composite<juce::PixelARGB>(target, layers, numLayers, reach);
}

template <typename PixelType>
void StrandRaster::composite(juce::Image::BitmapData& target, const Layer* layers, int numLayers, float reach)
{
    using Lanes = juce::dsp::SIMDRegister<float>;
    constexpr int lanes = (int)Lanes::size();

    struct LayerLanes
    {
        Lanes halfWidth, negativeHalfWidth, red, green, blue, alpha;
    };
    std::array<LayerLanes, maxLayers> layerLanes{};
    numLayers = juce::jmin(numLayers, maxLayers);
    for (int i = 0; i < numLayers; ++i)
    {
        const auto& layer = layers[i];
        layerLanes[(size_t)i] = {Lanes::expand(layer.halfWidth),
                                 Lanes::expand(-layer.halfWidth),
                                 Lanes::expand((float)layer.colour.getRed()),
                                 Lanes::expand((float)layer.colour.getGreen()),
                                 Lanes::expand((float)layer.colour.getBlue()),
                                 Lanes::expand((float)layer.colour.getAlpha() / 255.0f)};
    }

    alignas(32) float steps[lanes];
    for (int i = 0; i < lanes; ++i)
        steps[i] = (float)i;
    const auto step = Lanes::fromRawArray(steps);
    const auto zero = Lanes::expand(0.0f), one = Lanes::expand(1.0f), half = Lanes::expand(0.5f);
    const auto reachSquared = Lanes::expand(reach * reach);

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const auto index = (size_t)(y - area.getY());
        const float* distances = squaredDistances + index * (size_t)rowStride;
        const float cy = (float)y + 0.5f;
        for (int column = rowStart[index]; column < rowEnd[index]; column += lanes)
        {
            const auto squared = Lanes::fromRawArray(distances + column);
            if (Lanes::lessThan(squared, reachSquared) == 0)
                continue;

            // Coverage of each pixel by the clip triangle: its distance inside the nearest edge.
            const auto cx = step + ((float)(area.getX() + column) + 0.5f);
            auto inside = Lanes::expand(std::numeric_limits<float>::max());
            for (const auto& edge : clipEdges)
                inside = Lanes::min(inside, cx * edge.nx + (edge.ny * cy + edge.offset));
            const auto clipCoverage = Lanes::min(Lanes::max(inside + half, zero), one);
            if (Lanes::greaterThan(clipCoverage, zero) == 0)
                continue;

            const int count = juce::jmin(lanes, area.getWidth() - column);
            auto* pixels = target.getPixelPointer(area.getX() + column, y);
            // A whole group away from the image's right edge moves its pixels in and out with a
            // few vector instructions (it may read a byte past the group).
            const bool wholeGroup = area.getX() + column + lanes + 1 < target.width;
            Lanes r, g, b;
            if (wholeGroup)
            {
                loadChannels<PixelType>(pixels, target.pixelStride, r, g, b);
            }
            else
            {
                loadChannelsOneByOne<PixelType>(pixels, target.pixelStride, count, r, g, b);
            }
            const auto d = squareRoots(squared);
            const auto nearEdge = d - half;
            for (int i = 0; i < numLayers; ++i)
            {
                const auto& layer = layerLanes[(size_t)i];
                // A layer that reaches none of these pixels leaves them as they are (a zero alpha
                // adds exactly nothing), so it is not worked out: away from the line's core only
                // the halo reaches.
                if (Lanes::lessThan(nearEdge, layer.halfWidth) == 0)
                    continue;
                // How much of each pixel's width lies within the line, across the line.
                const auto covered =
                    Lanes::min(d + half, layer.halfWidth) - Lanes::max(nearEdge, layer.negativeHalfWidth);
                const auto alpha = Lanes::min(Lanes::max(covered, zero), one) * layer.alpha * clipCoverage;
                r += (layer.red - r) * alpha;
                g += (layer.green - g) * alpha;
                b += (layer.blue - b) * alpha;
            }
            if (wholeGroup)
                storeChannels<PixelType>(pixels, target.pixelStride, r, g, b);
            else
                storeChannelsOneByOne<PixelType>(pixels, target.pixelStride, count, r, g, b);
        }
    }
}
