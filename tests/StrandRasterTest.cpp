// The display's line rasteriser against the framework's own path stroking: the same wiggly line,
// stroked with round joints and ends, must come out the same up to anti-aliasing; the clip
// triangle and flat ends must hold.
#include "visuals/StrandRaster.h"
#include "helpers/PixelTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
// Draws polylines with StrandRaster straight into an image's pixels and judges the result in two
// ways. Small scenes on a plain square are compared with JUCE's own strokePath, with a triangle
// path, or at single pixels whose outcome follows from the geometry. A larger scene is reduced to
// a hash and compared with stored values, which catches differences the tolerant checks let
// through. In each case the clip triangle is set before the first draw, and the pixels are read
// back only after the drawing is done.
constexpr int size = 160;

// The outer sine is zero at both ends, so the line starts at (20, 80) and finishes at about (140,
// 80), with y kept within 50 to 110. Even a stroke reaching 8 pixels to each side therefore stays
// clear of the image border.
std::vector<juce::Point<float>> zigzag()
{
    std::vector<juce::Point<float>> points;
    for (int i = 0; i < 30; ++i)
    {
        const float k = (float)i / 29.0f;
        points.push_back({20.0f + 120.0f * k, 80.0f + 30.0f * std::sin(17.0f * k) * std::sin(3.14159f * k)});
    }
    return points;
}

// Each call makes a new image, because copies of a juce::Image share their pixels. The image is
// created uncleared, so the fill has to cover all of it.
juce::Image blank()
{
    juce::Image image(juce::Image::RGB, size, size, false);
    juce::Graphics(image).fillAll(juce::Colour(0xff102020));
    return image;
}

struct StrokeLayer
{
    // Full width, as PathStrokeType takes it; StrandRaster::Layer is given half of this.
    float width;
    juce::Colour colour;
};

// Two layers of the display's kind: a wide faint halo and a narrower bright line.
const StrokeLayer strokeLayers[] = {{16.0f, juce::Colour(0x1f7fe7e3)}, {3.6f, juce::Colour(0x9e7fe7e3)}};

// Average difference per colour channel, in levels of 0 to 255, with alpha left out. For example,
// 256 pixels that are off by 30 in all three channels give 256 * 90 / 76800 = 0.3.
float meanDifference(const juce::Image& a, const juce::Image& b)
{
    double sum = 0.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            sum += std::abs(p.getRed() - q.getRed()) + std::abs(p.getGreen() - q.getGreen()) +
                   std::abs(p.getBlue() - q.getBlue());
        }
    return (float)(sum / (3.0 * size * size));
}
} // namespace

TEST(StrandRaster, MatchesTheFrameworksRoundJoinedStrokes)
{
    const auto points = zigzag();

    auto reference = blank();
    {
        juce::Graphics g(reference);
        juce::Path line;
        line.startNewSubPath(points.front());
        for (size_t i = 1; i < points.size(); ++i)
            line.lineTo(points[i]);
        // The layers are translucent, so their order shows in the result: the halo goes down first
        // and the bright line is blended over it.
        for (const auto& layer : strokeLayers)
        {
            g.setColour(layer.colour);
            g.strokePath(line, juce::PathStrokeType(layer.width, juce::PathStrokeType::curved,
                                                    juce::PathStrokeType::rounded));
        }
    }

    auto drawn = blank();
    {
        StrandRaster raster;
        // Large enough to contain the whole image, so clipping plays no part here: at y = 0 the
        // triangle already spans about -667 to 667.
        raster.setClipTriangle({-1000.0f, 1000.0f}, {1000.0f, 1000.0f}, {0.0f, -2000.0f});
        juce::Image::BitmapData pixels(drawn, juce::Image::BitmapData::readWrite);
        // Half widths: 16 and 3.6 become 8 and 1.8, in the same order as the reference strokes.
        const StrandRaster::Layer layers[] = {{8.0f, strokeLayers[0].colour}, {1.8f, strokeLayers[1].colour}};
        raster.draw(pixels, points.data(), (int)points.size(), layers, 2, false);
    }

    // The line is drawn at all, and where it is, it matches; edges may differ by anti-aliasing.
    EXPECT_GT(meanDifference(drawn, blank()), 3.0f);
    EXPECT_LT(meanDifference(drawn, reference), 0.3f);
    // The mean would hide a small flaw, since one pixel wrong by 255 in all channels adds only
    // 0.01 to it. The largest single difference is therefore bounded too.
    int worst = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            worst =
                juce::jmax(worst, PixelTest::distance(drawn.getPixelAt(x, y), reference.getPixelAt(x, y)));
    EXPECT_LE(worst, 40);
}

TEST(StrandRaster, KeepsInsideItsClipTriangle)
{
    const auto points = zigzag();
    auto drawn = blank();
    // At y = 80 this triangle spans x = 45 to 115 while the line runs from 20 to 140, so both ends
    // of the line must be cut off.
    const juce::Point<float> apex(80.0f, 10.0f), left(10.0f, 150.0f), right(150.0f, 150.0f);
    {
        StrandRaster raster;
        raster.setClipTriangle(apex, left, right);
        juce::Image::BitmapData pixels(drawn, juce::Image::BitmapData::readWrite);
        const StrandRaster::Layer layer{8.0f, juce::Colours::white};
        raster.draw(pixels, points.data(), (int)points.size(), &layer, 1, false);
    }
    juce::Path triangle;
    triangle.addTriangle(apex, left, right);
    const auto background = blank().getPixelAt(0, 0);
    // Counts the changed pixels, so that a raster that draws nothing cannot pass.
    int inside = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const bool changed = drawn.getPixelAt(x, y) != background;
            // Pixels whose box lies wholly outside stay as they were.
            if (!triangle.intersectsLine({(float)x, (float)y + 0.5f, (float)x + 1.0f, (float)y + 0.5f}) &&
                !triangle.contains((float)x + 0.5f, (float)y + 0.5f))
            {
                ASSERT_FALSE(changed) << x << "," << y;
            }
            inside += changed ? 1 : 0;
        }
    EXPECT_GT(inside, 1000);
}

TEST(StrandRaster, FlatEndsStopAtTheEndPoints)
{
    // With a half width of 4, round ends reach x = 36.5 and 124.5, while flat ones stop at 40.5
    // and 120.5. Pixels 38 and 122 lie between those limits, so they tell the two apart.
    const std::array<juce::Point<float>, 2> points{{{40.5f, 80.0f}, {120.5f, 80.0f}}};
    for (bool flat : {true, false})
    {
        auto drawn = blank();
        StrandRaster raster;
        raster.setClipTriangle({-1000.0f, 1000.0f}, {1000.0f, 1000.0f}, {0.0f, -2000.0f});
        juce::Image::BitmapData pixels(drawn, juce::Image::BitmapData::readWrite);
        const StrandRaster::Layer layer{4.0f, juce::Colours::white};
        raster.draw(pixels, points.data(), 2, &layer, 1, flat);
        // Two pixels past each end, on the line: drawn only with round ends.
        const auto background = blank().getPixelAt(0, 0);
        EXPECT_EQ(drawn.getPixelAt(38, 80) != background, !flat);
        EXPECT_EQ(drawn.getPixelAt(122, 80) != background, !flat);
        EXPECT_EQ(drawn.getPixelAt(80, 80), juce::Colour(0xffffffff));
        EXPECT_EQ(drawn.getPixelAt(80, 86), background) << "beyond the half width";
    }
}

namespace
{
// A scene of the display's kind, drawn at two sizes in both pixel formats: strands of 30 wiggly
// points with rounded corners stroked in four layers, and short flat-ended sparks in two, clipped
// to a triangle, over a background with a gradient. Its pixels are pinned, so that a faster
// rasteriser is shown to draw exactly what the display drew before it.
std::uint64_t sceneFingerprint(juce::Image::PixelFormat format, float scale)
{
    // The cast drops the fraction: at scale 2.2 the height is 886, from 886.6.
    const int width = (int)(500.0f * scale), height = (int)(403.0f * scale);
    juce::Image image(format, width, height, false);
    {
        juce::Graphics g(image);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff102020), 0.0f, 0.0f, juce::Colour(0xff304848),
                                               (float)width, (float)height, false));
        g.fillAll();
    }
    // One raster and one clip triangle serve all 24 draws, so state left over from one call would
    // show up in the next.
    StrandRaster raster;
    raster.setClipTriangle(juce::Point<float>(250.0f, 20.0f) * scale,
                           juce::Point<float>(40.0f, 390.0f) * scale,
                           juce::Point<float>(460.0f, 390.0f) * scale);
    const juce::Point<float> centre(250.0f, 248.0f);
    const juce::Point<float> ends[] = {{84.0f, 357.0f}, {250.0f, 65.0f}, {417.0f, 357.0f}};
    juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    for (int arc = 0; arc < 3; ++arc)
    {
        const auto span = ends[arc] - centre;
        // Unit vector at right angles to the arc. For the end at (250, 65) the span is (0, -183),
        // which gives (1, 0), so the wiggle moves points sideways.
        const auto perp = juce::Point<float>(-span.y, span.x) / span.getDistanceFromOrigin();
        for (int strand = 3; strand >= 0; --strand)
        {
            std::vector<juce::Point<float>> points;
            for (int i = 0; i < 30; ++i)
            {
                const float k = (float)i / 29.0f;
                // The leading sine holds both ends of a strand in place; the phases give each
                // strand its own shape.
                const float wiggle =
                    std::sin(3.14159265f * k) * (18.0f * std::sin(7.0f * k + (float)(arc * 4 + strand)) +
                                                 6.0f * std::sin(23.0f * k - (float)strand));
                points.push_back((centre + span * k + perp * wiggle) * scale);
            }
            // Runs from 0.85 for strand 3, drawn first, down to 0.4 for strand 0. Strands overlap
            // and blend, so the drawing order is part of the pinned result.
            const float s = 0.4f + 0.15f * (float)strand;
            const StrandRaster::Layer layers[] = {
                {8.0f * scale, juce::Colour(0xff4e9081).withAlpha(0.12f * s)},
                {4.0f * scale, juce::Colour(0xff7fe7e3).withAlpha(0.2f * s)},
                {1.8f * scale, juce::Colour(0xff7fe7e3).withAlpha(0.62f * s)},
                {0.65f * scale, juce::Colour(0xffa5eeeb).withAlpha(s)}};
            raster.draw(pixels, points.data(), (int)points.size(), layers, 4, false);

            // Starts at strand point 8, 10, 12 or 14, which is already scaled, so only the offsets
            // are multiplied by scale. They climb in uneven steps: (0, 0), (9, -2), (18, -14) and
            // so on to (45, -30).
            std::array<juce::Point<float>, 6> spark;
            for (size_t q = 0; q < spark.size(); ++q)
                spark[q] =
                    points[(size_t)(8 + 2 * strand)] +
                    juce::Point<float>(9.0f * (float)q, 5.0f * (float)(q % 2) - 7.0f * (float)q) * scale;
            const StrandRaster::Layer sparkLayers[] = {
                {1.6f * scale, juce::Colour(0xff7fe7e3).withAlpha(0.28f)},
                {0.4f * scale, juce::Colour(0xffa5eeeb).withAlpha(0.8f)}};
            raster.draw(pixels, spark.data(), (int)spark.size(), sparkLayers, 2, true);
        }
    }

    std::uint64_t hash = 14695981039346656037ull; // FNV-1a over the colour of every pixel
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Alpha is hashed as well. The background is opaque, so it stays at 255 in both
            // formats and they can share a fingerprint.
            const auto argb = image.getPixelAt(x, y).getARGB();
            for (int shift = 0; shift < 32; shift += 8)
                hash = (hash ^ ((argb >> shift) & 0xffu)) * 1099511628211ull;
        }
    return hash;
}
} // namespace

TEST(StrandRaster, DrawsThePinnedSceneExactly)
{
    struct Case
    {
        juce::Image::PixelFormat format;
        float scale;
        std::uint64_t fingerprint;
    };
    // Both formats must give the same value at a given scale; only the scale changes the picture.
    const Case cases[] = {
        {juce::Image::RGB, 1.0f, 489230343080294168ull},
        {juce::Image::RGB, 2.2f, 13332370369446281695ull},
        {juce::Image::ARGB, 1.0f, 489230343080294168ull},
        {juce::Image::ARGB, 2.2f, 13332370369446281695ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sceneFingerprint(c.format, c.scale), c.fingerprint)
            << (c.format == juce::Image::RGB ? "RGB" : "ARGB") << " at " << c.scale << "x";
}
