// The embedded artwork and font: every resource is there, decodes to the size and format the
// drawing code relies on, and has the shapes that the editor's slicing, clipping and hit areas
// assume.
#include "visuals/Artwork.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>

namespace
{
struct ImageCase
{
    const char* name;
    int width, height;
    bool jpeg;
};

void PrintTo(const ImageCase& c, std::ostream* os)
{
    *os << c.name << " " << c.width << "x" << c.height << (c.jpeg ? " JPEG" : " PNG");
}

const ImageCase imageCases[] = {
    {"knob.png", 300, 300, false},
    {"knob_ring.png", 300, 300, false},
    {"ring.png", 200, 200, false},
    {"ring_lit.png", 200, 200, false},
    {"pill.png", 400, 200, false},
    {"pill_lit.png", 400, 200, false},
    {"wide.png", 400, 200, false},
    {"wide_lit.png", 400, 200, false},
    {"round.png", 200, 200, false},
    {"round_lit.png", 200, 200, false},
    {"triangle_dim.png", 1000, 806, false},
    {"triangle_mid.png", 1000, 806, false},
    {"triangle_bright.png", 1000, 806, false},
    {"triangle_button.png", 402, 350, false},
    {"triangle_button_lit.png", 402, 350, false},
    {"power.png", 100, 100, false},
    {"power_lit.png", 100, 100, false},
    {"tile.jpg", 200, 200, true},
    {"logo.png", 1000, 213, false},
};

const juce::uint8* bytesOf(const Artwork::Resource& resource)
{
    return static_cast<const juce::uint8*>(resource.data);
}

int alphaAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getAlpha();
}

float brightnessAt(const juce::Image& image, int x, int y)
{
    const auto c = image.getPixelAt(x, y);
    return (float)(c.getRed() + c.getGreen() + c.getBlue()) / 3.0f;
}

// Big-endian 16-bit value inside a JPEG segment.
int readUInt16(const juce::uint8* p)
{
    return (p[0] << 8) | p[1];
}
} // namespace

class ArtworkImage : public ::testing::TestWithParam<ImageCase>
{
};

TEST_P(ArtworkImage, DecodesWithItsSizeAndFormat)
{
    const auto& c = GetParam();
    const auto resource = Artwork::get(c.name);
    ASSERT_NE(resource.data, nullptr) << c.name;
    ASSERT_GT(resource.size, 8);
    const auto* bytes = bytesOf(resource);

    if (c.jpeg)
    {
        // Baseline (SOF0, not progressive SOF2) with three components.
        ASSERT_EQ(readUInt16(bytes), 0xffd8);
        int frameMarker = 0, components = 0;
        for (int i = 2; i + 9 < resource.size;)
        {
            ASSERT_EQ(bytes[i], 0xff);
            const int marker = bytes[i + 1];
            if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
            {
                frameMarker = marker;
                components = bytes[i + 9];
                break;
            }
            i += 2 + readUInt16(bytes + i + 2);
        }
        EXPECT_EQ(frameMarker, 0xc0);
        EXPECT_EQ(components, 3);
    }
    else
    {
        const juce::uint8 signature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
        ASSERT_EQ(std::memcmp(bytes, signature, 8), 0);
        EXPECT_EQ(bytes[25], 6) << c.name << ": expected an RGBA PNG"; // IHDR colour type
    }

    const auto image = Artwork::image(c.name);
    ASSERT_TRUE(image.isValid()) << c.name;
    EXPECT_EQ(image.getWidth(), c.width) << c.name;
    EXPECT_EQ(image.getHeight(), c.height) << c.name;
    EXPECT_EQ(image.getFormat(), c.jpeg ? juce::Image::RGB : juce::Image::ARGB) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    AllPictures, ArtworkImage, ::testing::ValuesIn(imageCases),
    [](const auto& testCase)
    { return juce::String(testCase.param.name).replaceCharacters(".-", "__").toStdString(); });

TEST(Artwork, UnknownNamesGiveNothing)
{
    EXPECT_EQ(Artwork::get("missing.png").data, nullptr);
    EXPECT_EQ(Artwork::get("missing.png").size, 0);
    EXPECT_EQ(Artwork::get(nullptr).data, nullptr);
    EXPECT_FALSE(Artwork::image("missing.png").isValid());
}

TEST(Artwork, SecondLoadReusesTheDecodedPicture)
{
    // A second editor asks for the same pictures: the image cache hands back the same pixels.
    const auto first = Artwork::image("knob.png");
    const auto second = Artwork::image("knob.png");
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(first.getPixelData(), second.getPixelData());
}

TEST(Artwork, CapsulesHaveRoundEndsSpanningTheFullHeight)
{
    for (const char* name :
         {"pill.png", "pill_lit.png", "wide.png", "wide_lit.png", "round.png", "round_lit.png"})
    {
        SCOPED_TRACE(name);
        const auto image = Artwork::image(name);
        ASSERT_TRUE(image.isValid());
        const int w = image.getWidth(), h = image.getHeight(), r = h / 2;

        // Corners outside the end circles are clear; the ends reach the edges at mid height, and
        // the straight part spans the full height.
        for (auto [x, y] :
             std::initializer_list<std::pair<int, int>>{{3, 3}, {w - 4, 3}, {3, h - 4}, {w - 4, h - 4}})
            EXPECT_EQ(alphaAt(image, x, y), 0) << x << "," << y;
        EXPECT_EQ(alphaAt(image, 1, r), 255);
        EXPECT_EQ(alphaAt(image, w - 2, r), 255);
        EXPECT_EQ(alphaAt(image, w / 2, 1), 255);
        EXPECT_EQ(alphaAt(image, w / 2, h - 2), 255);

        // On the end circle's diagonal: just inside is opaque, just outside is clear.
        const float diagonal = 0.70710678f * (float)r;
        EXPECT_EQ(alphaAt(image, (int)((float)r - diagonal * 0.97f), (int)((float)r - diagonal * 0.97f)),
                  255);
        EXPECT_EQ(
            alphaAt(image, (int)((float)r - diagonal * 1.04f) - 1, (int)((float)r - diagonal * 1.04f) - 1),
            0);

        // The look stretches the middle (from ih to iw - ih) sideways: every column there must
        // match, or the slices would show seams.
        for (int x = h; x < w - h; x += 7)
            for (int y = 0; y < h; y += 3)
            {
                const auto a = image.getPixelAt(x, y), b = image.getPixelAt(w / 2, y);
                ASSERT_LE(std::abs(a.getAlpha() - b.getAlpha()) + std::abs(a.getRed() - b.getRed()) +
                              std::abs(a.getGreen() - b.getGreen()),
                          3)
                    << x << "," << y;
            }
    }
}

TEST(Artwork, TriangleButtonsFillExactlyTheirHitTriangle)
{
    // The editor clips both pictures to this area; the button's hit test is the triangle with
    // its base along the top and its apex at the middle of the bottom edge.
    const juce::Rectangle<int> used(26, 22, 347, 304);
    const float w = (float)used.getWidth(), h = (float)used.getHeight();
    const float slant = std::sqrt(1.0f + (2.0f * h / w) * (2.0f * h / w));

    for (const char* name : {"triangle_button.png", "triangle_button_lit.png"})
    {
        SCOPED_TRACE(name);
        const auto image = Artwork::image(name);
        ASSERT_TRUE(image.isValid());
        int inside = 0, outside = 0;
        for (int py = 0; py < used.getHeight(); py += 2)
            for (int px = 0; px < used.getWidth(); px += 2)
            {
                const float x = (float)px + 0.5f, y = (float)py + 0.5f;
                // Distance inside the triangle: to the top edge and to the two slanted sides.
                const float toSide =
                    ((1.0f - y / h) * (w / 2.0f) - std::abs(x - w / 2.0f)) * (2.0f * h / w) / slant;
                const float depth = std::min(y, toSide);
                const int alpha = alphaAt(image, used.getX() + px, used.getY() + py);
                if (depth >= 6.0f)
                {
                    ++inside;
                    ASSERT_EQ(alpha, 255) << px << "," << py;
                }
                else if (depth <= -2.0f)
                {
                    ++outside;
                    ASSERT_EQ(alpha, 0) << px << "," << py;
                }
            }
        EXPECT_GT(inside, 10000);
        EXPECT_GT(outside, 10000);
    }
}

TEST(Artwork, DisplayTrianglesShareOneShapeAndLightTheirTubes)
{
    const auto dim = Artwork::image("triangle_dim.png"), mid = Artwork::image("triangle_mid.png"),
               bright = Artwork::image("triangle_bright.png");
    ASSERT_TRUE(dim.isValid() && mid.isValid() && bright.isValid());

    // Clear outside the triangle (apex at the top centre, base along the bottom), opaque inside,
    // the same outline in all three so that the display can cross-fade them.
    EXPECT_EQ(alphaAt(dim, 10, 10), 0);
    EXPECT_EQ(alphaAt(dim, 989, 10), 0);
    EXPECT_EQ(alphaAt(dim, 500, 2), 255);
    EXPECT_EQ(alphaAt(dim, 3, 804), 255);
    EXPECT_EQ(alphaAt(dim, 996, 804), 255);
    for (int y = 0; y < 806; y += 5)
        for (int x = 0; x < 1000; x += 5)
            ASSERT_TRUE(alphaAt(dim, x, y) == alphaAt(mid, x, y) &&
                        alphaAt(dim, x, y) == alphaAt(bright, x, y))
                << x << "," << y;

    // Halfway along each tube (units of 2 pixels, from the centre (250, 248)) the picture gets
    // brighter from dim to half lit to fully lit.
    const juce::Point<float> centre(250.0f, 248.0f);
    for (auto end :
         std::initializer_list<juce::Point<float>>{{84.0f, 357.0f}, {250.0f, 65.0f}, {417.0f, 357.0f}})
    {
        const auto halfway = (centre + end) * 0.5f * 2.0f;
        const int x = juce::roundToInt(halfway.x), y = juce::roundToInt(halfway.y);
        EXPECT_LT(brightnessAt(dim, x, y) + 30.0f, brightnessAt(mid, x, y)) << x << "," << y;
        EXPECT_LT(brightnessAt(mid, x, y) + 30.0f, brightnessAt(bright, x, y)) << x << "," << y;
    }
}

TEST(Artwork, TileRepeatsWithoutASeam)
{
    const auto tile = Artwork::image("tile.jpg");
    ASSERT_TRUE(tile.isValid());
    const int size = tile.getWidth();

    // Mean difference between neighbouring columns (rows), against that across the wrap.
    auto lineDifference = [&](int a, int b, bool columns)
    {
        float sum = 0.0f;
        for (int i = 0; i < size; ++i)
            sum += std::abs(columns ? brightnessAt(tile, a, i) - brightnessAt(tile, b, i)
                                    : brightnessAt(tile, i, a) - brightnessAt(tile, i, b));
        return sum / (float)size;
    };
    for (bool columns : {true, false})
    {
        float interior = 0.0f;
        for (int i = 0; i + 1 < size; ++i)
            interior += lineDifference(i, i + 1, columns);
        interior /= (float)(size - 1);
        const float seam = lineDifference(size - 1, 0, columns);
        EXPECT_GT(interior, 0.5f) << "the tile should be grainy";
        EXPECT_LT(seam, 1.3f * interior) << (columns ? "left/right" : "top/bottom");
    }
}

TEST(Artwork, FontLoadsAsTrueTypeSpartanMedium)
{
    const auto resource = Artwork::get(Artwork::fontFileName);
    ASSERT_NE(resource.data, nullptr);
    const auto* bytes = bytesOf(resource);

    // TrueType outlines: sfnt version 1.0 with a glyf table and no CFF table; 2000 units per em.
    ASSERT_EQ(readUInt16(bytes) << 16 | readUInt16(bytes + 2), 0x00010000);
    const int tableCount = readUInt16(bytes + 4);
    bool hasGlyf = false, hasCff = false;
    int unitsPerEm = 0;
    for (int i = 0; i < tableCount; ++i)
    {
        const auto* record = bytes + 12 + 16 * i;
        const juce::String tag((const char*)record, 4);
        hasGlyf = hasGlyf || tag == "glyf";
        hasCff = hasCff || tag == "CFF ";
        if (tag == "head")
        {
            const int offset =
                (int)((juce::uint32)readUInt16(record + 8) << 16 | (juce::uint32)readUInt16(record + 10));
            unitsPerEm = readUInt16(bytes + offset + 18);
        }
    }
    EXPECT_TRUE(hasGlyf);
    EXPECT_FALSE(hasCff);
    EXPECT_EQ(unitsPerEm, 2000);

    const auto typeface = juce::Typeface::createSystemTypefaceFor(resource.data, (size_t)resource.size);
    ASSERT_NE(typeface, nullptr);
    EXPECT_EQ(typeface->getName(), "League Spartan");
    EXPECT_EQ(typeface->getStyle(), "Medium");

    juce::Path glyph;
    const juce::Font font(typeface);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, "QUILLMARK", 0.0f, 0.0f);
    glyphs.createPath(glyph);
    EXPECT_GT(glyph.getBounds().getWidth(), 0.0f);
}
