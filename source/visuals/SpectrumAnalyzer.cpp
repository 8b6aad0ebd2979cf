#include "SpectrumAnalyzer.h"

#include "Artwork.h"
#include "PhysicalPixels.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The artwork's geometry, in units of 1/500 of the display's width: the triangle's centre and
// the ends of its three tubes (lower left, up, lower right).
const juce::Point<float> centreUnits{250.0f, 248.0f};
const std::array<juce::Point<float>, SpectrumAnalyzer::numArcs> arcEndUnits{
    {{84.0f, 357.0f}, {250.0f, 65.0f}, {417.0f, 357.0f}}};
constexpr float insetUnits = 15.0f;

// Each band's offset so that a typical guitar spectrum lights the bands alike; 54 dB of range
// above -54 dBFS, shown over 48 dB.
constexpr std::array<float, SpectrumAnalyzer::numBands> bandOffsetsDb{0.0f, 3.0f, 8.0f, 14.0f, 20.0f};
constexpr float floorDb = -90.0f, rangeShiftDb = 54.0f, displayRangeDb = 48.0f;

// Levels rise fast and fall slowly; arcs follow at 60 % per tick and go out below 3 %.
constexpr float riseRate = 0.7f, fallRate = 0.25f;
constexpr float arcRate = 0.6f, arcFloor = 0.03f;
constexpr float arcIdleShare = 0.72f;
// Glow frames: full glow at a level of 0.75; up to three frames up per tick, one down.
constexpr int lastFrame = Corvanta::Sprites::numFrames - 1;
constexpr float fullGlowLevel = 0.75f;
constexpr int framesUpPerTick = 3;
// Below this every band level is taken as silence: the timer stops once the arcs are out and the
// glow is at its dark frame. A level this small would change no pixel if it were drawn.
constexpr float restLevel = 1.0e-4f;

const juce::Colour lowDriveColour{0xff4e9081}, midDriveColour{0xff7fe7e3}, highDriveColour{0xfff7aea2};
const juce::Colour white{0xffffffff};
// The polyline with each corner cut back by up to `radius` along both sides (at most half of
// each side) and bridged by a quadratic curve through the corner, as the framework's rounded
// corners do; each curve is drawn as two chords, which stay within radius / 8 of it. In pixel
// coordinates.
void roundCorners(const juce::Point<float>* points, int numPoints, float radius, float scale,
                  juce::Array<juce::Point<float>>& rounded)
{
    rounded.clearQuick();
    if (numPoints <= 0)
        return;
    rounded.add(points[0] * scale);
    for (int i = 1; i + 1 < numPoints; ++i)
    {
        const auto before = points[i - 1], corner = points[i], after = points[i + 1];
        const float lengthIn = before.getDistanceFrom(corner), lengthOut = after.getDistanceFrom(corner);
        const auto cutIn =
            lengthIn > 0.0f ? corner - (corner - before) * juce::jmin(0.5f, radius / lengthIn) : corner;
        const auto cutOut =
            lengthOut > 0.0f ? corner + (after - corner) * juce::jmin(0.5f, radius / lengthOut) : corner;
        const auto middle = cutIn * 0.25f + corner * 0.5f + cutOut * 0.25f;
        rounded.add(cutIn * scale);
        rounded.add(middle * scale);
        rounded.add(cutOut * scale);
    }
    rounded.add(points[numPoints - 1] * scale);
}

// Alpha as a byte: nothing at or below 0, full at or above 1.
juce::Colour withAlpha(juce::Colour colour, float alpha)
{
    const auto byte = alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : juce::roundToInt(255.0f * alpha));
    return colour.withAlpha((juce::uint8)byte);
}
} // namespace

SpectrumAnalyzer::SpectrumAnalyzer(DisplaySource sourceToShow)
    : source(sourceToShow)
    , arcColour(midDriveColour)
    , sprites(Corvanta::acquireSprites())
    , vBlankAttachment(this, [this] { wakeOnSignal(); })
{
    random.setSeedRandomly();
    setOpaque(true);
    setInterceptsMouseClicks(false, true);
    triangleImages = {Artwork::image("triangle_dim.png"), Artwork::image("triangle_mid.png"),
                      Artwork::image("triangle_bright.png")};
    startTimer(timerIntervalMs);
}

SpectrumAnalyzer::~SpectrumAnalyzer()
{
    stopTimer();
}

float SpectrumAnalyzer::arcNoise(float x, float t)
{
    return (std::sin(1.7f * x + 1.3f * t) + 0.6f * std::sin(3.1f * x - 2.3f * t + 1.3f) +
            0.35f * std::sin(5.3f * x + 3.7f * t + 4.1f)) /
           1.95f;
}

float SpectrumAnalyzer::bandLevelFromPeak(float peak, int band)
{
    const float offset = bandOffsetsDb[(size_t)band];
    const float db = peak > 0.0f ? juce::jmax(20.0f * std::log10(peak), floorDb) + offset + rangeShiftDb
                                 : floorDb + offset + rangeShiftDb;
    return juce::jlimit(0.0f, 1.0f, db / displayRangeDb);
}

juce::Colour SpectrumAnalyzer::colourForDrive(float d)
{
    return d < 0.5f ? lowDriveColour.interpolatedWith(midDriveColour, 2.0f * d)
                    : midDriveColour.interpolatedWith(highDriveColour, 2.0f * d - 1.0f);
}

std::array<juce::Point<float>, 3> SpectrumAnalyzer::insetCorners() const
{
    const float w = (float)getWidth(), h = (float)getHeight(), u = unit();
    if (w <= 0.0f || h <= 0.0f)
        return {};
    // Each side of the outline triangle (apex at the top centre, base along the bottom) moved
    // inwards by 15 units.
    const float slant = std::sqrt(w * w / 4.0f + h * h);
    const float a = (insetUnits * u * slant + 0.5f * insetUnits * u * w) / h;
    return {juce::Point<float>(w / 2.0f, 2.0f * insetUnits * u * slant / w),
            juce::Point<float>(a, h - insetUnits * u), juce::Point<float>(w - a, h - insetUnits * u)};
}

juce::Path SpectrumAnalyzer::insetTriangle() const
{
    juce::Path triangle;
    if (getWidth() <= 0 || getHeight() <= 0)
        return triangle;
    const auto corners = insetCorners();
    triangle.addTriangle(corners[0], corners[1], corners[2]);
    return triangle;
}

juce::Rectangle<int> SpectrumAnalyzer::repaintArea() const
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return {};
    const auto corners = insetCorners();
    const int left = juce::jmax(0, (int)std::floor(corners[1].x));
    const int top = juce::jmax(0, (int)std::floor(corners[0].y));
    const int right = juce::jmin(getWidth(), (int)std::ceil(corners[2].x));
    const int bottom = juce::jmin(getHeight(), (int)std::ceil(corners[1].y));
    if (right <= left || bottom <= top)
        return {};
    return juce::Rectangle<int>::leftTopRightBottom(left, top, right, bottom);
}

void SpectrumAnalyzer::timerCallback()
{
    if (!isVisible())
        return;

    // One piece of a new size's still parts per tick; once they are all made, the real frame
    // replaces the stand-in.
    if (isMakingStillParts() && makeStillPartsPiece())
        repaint();

    // Each peak is taken with an exchange against 0: every reading is the loudest since the
    // previous tick and none is read twice. The audio thread only ever raises these values.
    std::array<float, numBands> levels{};
    auto& meters = source.bandPeaks;
    for (int i = 0; i < numBands; ++i)
        levels[(size_t)i] = bandLevelFromPeak(meters[(size_t)i].exchange(0.0f), i);

    const float drive = source.drive != nullptr ? source.drive->getValue() : 0.0f;
    driveAmount = juce::jlimit(0.0f, 1.0f, (drive - 0.32f) / 0.68f);
    arcColour = colourForDrive(drive);

    auto ease = [](float& level, float target)
    { level += (target - level) * (level < target ? riseRate : fallRate); };
    for (size_t k = 0; k < bandLevels.size(); ++k)
        ease(bandLevels[k], levels[k]);
    ease(topBandLevel, levels[4]);

    const float loudest = juce::jmax(0.0f, bandLevels[0], bandLevels[1],
                                     juce::jmax(bandLevels[2], bandLevels[3], topBandLevel));
    const float idle = arcIdleShare * loudest;

    const auto previousArcs = arcLevels;
    const std::array<float, numArcs> arcTargets{juce::jmax(idle, bandLevels[0], bandLevels[1]),
                                                juce::jmax(idle, bandLevels[2]),
                                                juce::jmax(idle, bandLevels[3], topBandLevel)};
    for (size_t j = 0; j < arcLevels.size(); ++j)
    {
        arcLevels[j] += (arcTargets[j] - arcLevels[j]) * arcRate;
        if (arcLevels[j] < arcFloor)
            arcLevels[j] = 0.0f;
    }

    const int previousFrame = frameIndex;
    const int targetFrame =
        juce::jlimit(0, lastFrame, (int)((float)lastFrame * loudest / fullGlowLevel + 0.5f));
    frameIndex = targetFrame > frameIndex ? juce::jmin(frameIndex + framesUpPerTick, targetFrame)
                                          : juce::jmax(frameIndex - 1, targetFrame);

    animationPhase += random.nextFloat() * 0.15f + 0.3f * driveAmount + 0.28f;
    overallLevel = loudest;

    bool arcsLit = false;
    for (size_t j = 0; j < arcLevels.size(); ++j)
        arcsLit = arcsLit || previousArcs[j] > 0.0f || arcLevels[j] > 0.0f;
    if (arcsLit || frameIndex != previousFrame)
    {
        const auto area = repaintArea();
        if (!area.isEmpty())
            repaint(area);
    }

    // Dark and silent, with no new size's parts still to make: further steps would change nothing
    // that is drawn until a peak arrives, so the timer stops and the vertical blank watches the
    // meters instead. The levels left are far
    // below anything visible; they start from zero when the display wakes.
    const bool dark = frameIndex == 0 && std::all_of(arcLevels.begin(), arcLevels.end(),
                                                     [](float level) { return level == 0.0f; });
    if (dark && loudest < restLevel && !isMakingStillParts())
    {
        bandLevels = {};
        topBandLevel = 0.0f;
        overallLevel = 0.0f;
        stopTimer();
    }
}

void SpectrumAnalyzer::wakeOnSignal()
{
    if (isTimerRunning())
        return;
    // While the effect is off its meters stay at zero, so a level arriving is also what shows
    // that it has been switched on.
    bool wake = false;
    for (int i = 0; i < numBands && !wake; ++i)
    {
        const float peak = source.bandPeaks[(size_t)i].load(std::memory_order_relaxed);
        // Only a peak whose first step reaches the resting level wakes the display: a fainter one
        // would stop the timer again at once, and the next one restart it.
        wake = peak > 0.0f && riseRate * bandLevelFromPeak(peak, i) >= restLevel;
    }
    if (!wake)
        return;
    startTimer(timerIntervalMs);
    timerCallback();
}

void SpectrumAnalyzer::paint(juce::Graphics& g)
{
    // While the effect is off the display is dark, whatever the meters last said.
    if (source.bypassed.load(std::memory_order_relaxed))
    {
        arcLevels = {};
        overallLevel = 0.0f;
        frameIndex = 0;
    }

    const float scale = PhysicalPixels::scaleOf(g);
    const auto pixels = PhysicalPixels::sizeFor(getWidth(), getHeight(), scale);
    sprites->validateFor(pixels.x, pixels.y);
    if (pixels.x <= 0 || pixels.y <= 0)
        return;

    auto& still = sprites->frames[(size_t)frameIndex];
    if (still.isNull())
    {
        if (stillPartsSize != pixels && lastStill.isValid())
        {
            // A new size: its parts are made over the next ticks, the last frame standing in.
            startStillPartsUnlessUnderWay(pixels.x, pixels.y, scale);
            // The pieces are made on the timer's ticks: a display at rest has to wake for them.
            if (!isTimerRunning())
                startTimer(timerIntervalMs);
            paintStandIn(g, pixels, scale);
            return;
        }
        renderFrame(frameIndex, pixels.x, pixels.y, scale);
    }
    lastStill = still;

    if (anyArcLit())
    {
        // The arcs are drawn into a copy of the still frame, then that is blitted in its place.
        ensureLitFrame(pixels, still.getFormat());
        {
            const juce::Image::BitmapData from(still, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData to(litFrame, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < pixels.y; ++y)
                std::memcpy(to.getLinePointer(y), from.getLinePointer(y),
                            (size_t)(pixels.x * from.pixelStride));
        }
        drawArcs(scale);
        PhysicalPixels::blit(g, litFrame, scale);
    }
    else
    {
        PhysicalPixels::blit(g, still, scale);
    }

    // The glow sits well inside the triangle, so it needs no clip.
    if (overallLevel > arcFloor)
        drawCentreGlow(g, unit() * centreUnits, overallLevel);
}

void SpectrumAnalyzer::startStillPartsUnlessUnderWay(int pixelWidth, int pixelHeight, float scale)
{
    if (!isMakingStillParts() || pendingSize != juce::Point<int>(pixelWidth, pixelHeight) ||
        pendingScale != scale)
        startStillParts(pixelWidth, pixelHeight, scale);
}

bool SpectrumAnalyzer::anyArcLit() const noexcept
{
    return std::any_of(arcLevels.begin(), arcLevels.end(), [](float level) { return level > 0.0f; });
}

void SpectrumAnalyzer::ensureLitFrame(juce::Point<int> pixels, juce::Image::PixelFormat format)
{
    if (litFrame.getWidth() != pixels.x || litFrame.getHeight() != pixels.y || litFrame.getFormat() != format)
        litFrame = juce::Image(format, pixels.x, pixels.y, false);
}

void SpectrumAnalyzer::startStillParts(int pixelWidth, int pixelHeight, float scale)
{
    pendingSize = {pixelWidth, pixelHeight};
    pendingScale = scale;
    pendingStep = 0;
    // About 60 000 pixels of background a piece.
    pendingBands = juce::jlimit(1, pixelHeight / 4 + 1, pixelWidth * pixelHeight / 60000 + 1);
    pendingBackground = {};
    pendingTriangles = {};
}

bool SpectrumAnalyzer::makeStillPartsPiece()
{
    const int width = pendingSize.x, height = pendingSize.y;
    if (pendingStep < pendingBands)
    {
        // The background covers every pixel, so it is opaque: kept without an alpha channel, a
        // frame starts as a plain copy of it. Without a background to draw it would start as
        // whatever memory it got, so then it starts black.
        if (pendingStep == 0)
            pendingBackground = juce::Image(juce::Image::RGB, width, height, !backgroundPainter);
        if (backgroundPainter)
            paintBackgroundBand(pendingStep, pendingBands);
    }
    else
    {
        // The triangle pictures stretched over the display once, at its physical size.
        const int index = pendingStep - pendingBands;
        const auto& picture = triangleImages[(size_t)index];
        pendingTriangles[(size_t)index] =
            picture.isValid() ? picture.rescaled(width, height, juce::Graphics::highResamplingQuality)
                              : juce::Image();
    }

    if (++pendingStep < pendingBands + (int)triangleImages.size())
        return false;
    stillPartsSize = pendingSize;
    backgroundUnderDisplay = pendingBackground;
    scaledTriangles = pendingTriangles;
    pendingStep = -1;
    pendingBackground = {};
    bandScratch = {};
    pendingTriangles = {};
    return true;
}

void SpectrumAnalyzer::paintBackgroundBand(int band, int bands)
{
    const int width = pendingSize.x, height = pendingSize.y;
    const int top = height * band / bands, bottom = height * (band + 1) / bands;
    if (bands == 1)
    {
        juce::Graphics g(pendingBackground);
        PhysicalPixels::beginLogicalDrawing(g, pendingScale);
        backgroundPainter(g);
        return;
    }

    // A band of rows at a time, each pixel drawn exactly as in one go: the clip takes in the
    // band's rows whole, so every span of every fill is the same, and the far corners of the
    // picture, so that whatever is sized by the clip's bounds (the shadows' masks) is the same
    // size. The corners are drawn into a scratch picture, and only the band's rows are kept.
    if (!bandScratch.isValid() || bandScratch.getWidth() != width || bandScratch.getHeight() != height)
        bandScratch = juce::Image(juce::Image::RGB, width, height, false);
    {
        juce::Graphics g(bandScratch);
        juce::RectangleList<int> clip({0, top, width, bottom - top});
        clip.add({0, 0, 1, 1});
        clip.add({width - 1, height - 1, 1, 1});
        g.reduceClipRegion(clip);
        PhysicalPixels::beginLogicalDrawing(g, pendingScale);
        backgroundPainter(g);
    }
    const juce::Image::BitmapData from(bandScratch, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to(pendingBackground, juce::Image::BitmapData::writeOnly);
    for (int y = top; y < bottom; ++y)
        std::memcpy(to.getLinePointer(y), from.getLinePointer(y), (size_t)(width * from.pixelStride));
}

void SpectrumAnalyzer::prepareStillParts(int pixelWidth, int pixelHeight, float scale)
{
    if (stillPartsSize == juce::Point<int>(pixelWidth, pixelHeight))
        return;
    // With nothing to stand in for them (the display's first paint), all pieces at once.
    startStillPartsUnlessUnderWay(pixelWidth, pixelHeight, scale);
    while (!makeStillPartsPiece())
    {
    }
}

void SpectrumAnalyzer::paintStandIn(juce::Graphics& g, juce::Point<int> pixels, float scale)
{
    // The last frame stretched to the new size, with this tick's arcs and glow over it.
    ensureLitFrame(pixels, lastStill.getFormat());
    {
        juce::Graphics stretched(litFrame);
        stretched.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        stretched.drawImageTransformed(
            lastStill, juce::AffineTransform::scale((float)pixels.x / (float)lastStill.getWidth(),
                                                    (float)pixels.y / (float)lastStill.getHeight()));
    }
    if (anyArcLit())
        drawArcs(scale);
    PhysicalPixels::blit(g, litFrame, scale);
    if (overallLevel > arcFloor)
        drawCentreGlow(g, unit() * centreUnits, overallLevel);
}

void SpectrumAnalyzer::renderFrame(int k, int pixelWidth, int pixelHeight, float scale)
{
    // What every glow level shares (the background behind the display, the triangles at this
    // size) is made once per physical size; a frame is then a copy and one or two blits.
    prepareStillParts(pixelWidth, pixelHeight, scale);

    juce::Image still = backgroundUnderDisplay.createCopy();
    {
        juce::Graphics g(still);
        // Frames 0, 4 and 8 are the dim, half-lit and lit pictures; the frames between cross-fade
        // the neighbours in quarters.
        const int base = k >= 4 ? 1 : 0;
        g.setOpacity(1.0f);
        g.drawImageAt(scaledTriangles[(size_t)base], 0, 0);
        const float blend = (float)(k - 4 * base) * 0.25f;
        if (blend > 0.0f)
        {
            g.setOpacity(blend);
            g.drawImageAt(scaledTriangles[(size_t)base + 1], 0, 0);
        }
    }
    sprites->frames[(size_t)k] = still;
}

void SpectrumAnalyzer::drawArcs(float scale)
{
    juce::Image::BitmapData pixels(litFrame, juce::Image::BitmapData::readWrite);

    // The arcs stay inside the inset triangle.
    const auto corners = insetCorners();
    raster.setClipTriangle(corners[0] * scale, corners[1] * scale, corners[2] * scale);

    const float u = unit();
    const auto centre = centreUnits * u;
    for (int j = 0; j < numArcs; ++j)
        if (arcLevels[(size_t)j] > 0.0f)
            drawArc(pixels, scale, j, centre, arcEndUnits[(size_t)j] * u, arcLevels[(size_t)j]);
}

void SpectrumAnalyzer::drawArc(juce::Image::BitmapData& pixels, float scale, int j, juce::Point<float> centre,
                               juce::Point<float> end, float level)
{
    const float o = driveAmount, t = animationPhase, u = unit();
    const auto span = end - centre;
    const float length = span.getDistanceFromOrigin();
    if (length <= 0.0f)
        return;
    const auto dir = span / length;
    const juce::Point<float> perp{-dir.y, dir.x};

    const auto base = arcColour;
    const auto dim = base.withMultipliedBrightness(0.6f);
    const auto pale30 = base.interpolatedWith(white, 0.3f);
    const auto pale25 = base.interpolatedWith(white, 0.25f);

    constexpr int numPoints = 30;
    std::array<juce::Point<float>, numPoints> points;
    // Pinned at both ends: the envelope is 0 at the centre and at the tube's end. The same for
    // every strand, so worked out once.
    static const auto envelopes = []
    {
        std::array<float, numPoints> values{};
        for (int i = 0; i < numPoints; ++i)
        {
            const float k = (float)i / (float)(numPoints - 1);
            values[(size_t)i] =
                std::pow(juce::jmax(std::sin(juce::MathConstants<float>::pi * k), 0.0f), 0.8f);
        }
        return values;
    }();

    // More drive and more level make more, wider and busier strands; the main strand (e = 0) is
    // drawn last, on top.
    const int strands = (int)(1.6f * o + 1.6f * level);
    for (int e = strands; e >= 0; --e)
    {
        const float seed = 11.3f * (float)(4 * j + e) + 1.7f;
        const float amplitude = (12.0f * o + 11.0f * level + 15.0f) * u;
        const float mix = 0.45f * o + 0.35f * level + 0.2f;

        for (int i = 0; i < numPoints; ++i)
        {
            const float k = (float)i / (float)(numPoints - 1);
            const float envelope = envelopes[(size_t)i];
            const float w1 = arcNoise(2.3f * k + seed, 0.9f * t + seed);
            const float w2 = arcNoise(6.5f * k - seed, 2.1f * t);
            const float w3 = arcNoise(19.0f * k + seed, 6.0f * t);
            const float offset = (0.52f * w1 + 0.3f * w2 + mix * w3) * envelope * amplitude;
            points[(size_t)i] = centre + span * k + perp * offset;
        }

        const float strength = (e == 0 ? 1.0f : 0.72f - 0.1f * (float)e) * (0.5f * level + 0.5f);

        roundCorners(points.data(), numPoints, 2.5f * u, scale, strandPoints);

        // A wide dim halo, two glow layers and a pale core.
        const float px = u * scale;
        const StrandRaster::Layer layers[] = {{8.0f * px, withAlpha(dim, 0.12f * strength)},
                                              {4.0f * px, withAlpha(base, 0.2f * strength)},
                                              {1.8f * px, withAlpha(base, 0.62f * strength)},
                                              {0.65f * px, withAlpha(pale30, strength)}};
        raster.draw(pixels, strandPoints.getRawDataPointer(), strandPoints.size(), layers, 4, false);

        // Now and then a spark jumps off a loud strand.
        if (level > 0.3f && arcNoise(5.1f * (float)(j + e), 3.0f * t) > 0.1f - 0.4f * o)
        {
            const float side = arcNoise(seed + 4.0f, 1.4f * t);
            const int startIndex = 6 + (int)((0.5f * arcNoise(seed, 2.2f * t) + 0.5f) * 16.0f);
            auto position = points[(size_t)juce::jlimit(0, numPoints - 1, startIndex)];
            std::array<juce::Point<float>, 6> spark;
            spark[0] = position * scale;
            for (int q = 1; q <= 5; ++q)
            {
                const float along = 14.0f * u * (0.9f * arcNoise(2.1f * (float)q, 5.0f * t + seed) + 0.15f);
                float across = 14.0f * u * level * (0.5f * std::abs(arcNoise((float)q, 4.0f * t)) + 0.5f);
                if (side <= 0.0f)
                    across = -across;
                position += dir * along + perp * across;
                spark[(size_t)q] = position * scale;
            }
            const StrandRaster::Layer sparkLayers[] = {{1.6f * px, withAlpha(base, 0.28f * strength)},
                                                       {0.4f * px, withAlpha(pale25, 0.8f * strength)}};
            raster.draw(pixels, spark.data(), (int)spark.size(), sparkLayers, 2, true);
        }
    }
}

void SpectrumAnalyzer::drawCentreGlow(juce::Graphics& g, juce::Point<float> centre, float level) const
{
    const float u = unit();
    const float radius = (5.0f * level + 7.0f) * u;
    const auto inner = withAlpha(arcColour, 0.45f * level + 0.55f);
    g.setGradientFill(juce::ColourGradient(inner, centre, inner.withAlpha((juce::uint8)0),
                                           {centre.x + radius, centre.y}, true));
    g.fillEllipse(juce::Rectangle<float>(2.0f * radius, 2.0f * radius).withCentre(centre));

    const float coreRadius = (1.2f * level + 1.6f) * u;
    g.setColour(arcColour.interpolatedWith(white, 0.3f));
    g.fillEllipse(juce::Rectangle<float>(2.0f * coreRadius, 2.0f * coreRadius).withCentre(centre));
}
