// The centre display: the triangle with its three tubes, three animated arcs running from the
// centre towards the corners, and a glow at the centre. Five band levels of the output drive it
// (low bands the lower-left arc, the middle band the upward arc, high bands the lower-right arc;
// the loudest band how brightly the tubes glow); Drive sets the colour and how wild the arcs are.
// The still picture of each glow level comes from the shared frame cache; a repaint blits it and
// draws only the live arcs over it.
#pragma once

#include "DisplaySource.h"
#include "Sprites.h"
#include "StrandRaster.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class SpectrumAnalyzer : public juce::Component, public juce::Timer
{
public:
    static constexpr int numBands = DisplaySource::numBands;
    static constexpr int numArcs = 3;
    static constexpr int timerIntervalMs = 50;

    explicit SpectrumAnalyzer(DisplaySource source);
    ~SpectrumAnalyzer() override;

    // Paints the window background that lies under the display, in the display's coordinates.
    // Set by the window before the display is first painted.
    std::function<void(juce::Graphics&)> backgroundPainter;

    void paint(juce::Graphics& g) override;

    // One animation step: takes the band peaks from the processor, eases the levels, steps the
    // glow frame and advances the animation. Repaints only what can have changed. Once the display
    // is dark and its levels have died away, it stops the timer: a dark display at rest costs no
    // wake-ups of its own.
    void timerCallback() override;

    // Run on each vertical blank of the window the display is in, a wake-up that the window has
    // anyway. While the timer is stopped it restarts it, with a step at once, as soon as a band peak
    // arrives that would show; otherwise it only reads the five meters.
    void wakeOnSignal();

    // The triangle moved inwards by 15 artwork units: where the arcs and the glow are drawn.
    juce::Path insetTriangle() const;
    // The smallest whole-pixel rectangle around it, within the display: what a tick repaints.
    juce::Rectangle<int> repaintArea() const;

    // Level in 0..1 of a band peak, with the band's display offset in dB.
    static float bandLevelFromPeak(float peak, int band);
    // Colour of arcs and glow for Drive's normalised value.
    static juce::Colour colourForDrive(float normalisedDrive);
    // The smooth pseudo-random wave that shapes the arcs, between -1 and 1.
    static float arcNoise(float x, float t);

    juce::Colour getArcColour() const noexcept { return arcColour; }
    int getFrameIndex() const noexcept { return frameIndex; }
    float getArcLevel(int arc) const noexcept { return arcLevels[(size_t)arc]; }
    float getOverallLevel() const noexcept { return overallLevel; }
    float getDriveAmount() const noexcept { return driveAmount; }
    const Corvanta::Sprites& getSprites() const noexcept { return *sprites; }

    // Whether the still parts of a new physical size are still being made, a piece per tick.
    // (The background is drawn in bands of rows, about 60 000 pixels each, then each triangle
    // picture is stretched.)
    bool isMakingStillParts() const noexcept { return pendingStep >= 0; }

private:
    // The still parts are made in pieces (the background behind the display, then each triangle
    // picture), every piece a few milliseconds, so that a new window size never holds up the
    // message thread for the whole of it: until they are done, the last frame shown stands in,
    // stretched to the new size. Returns whether they are complete.
    bool makeStillPartsPiece();
    void startStillParts(int pixelWidth, int pixelHeight, float scale);
    // Starts the parts of this size and scale unless they are already being made.
    void startStillPartsUnlessUnderWay(int pixelWidth, int pixelHeight, float scale);
    bool anyArcLit() const noexcept;
    // Makes litFrame an image of this size and format unless it is one already.
    void ensureLitFrame(juce::Point<int> pixels, juce::Image::PixelFormat format);
    void paintBackgroundBand(int band, int bands);
    void prepareStillParts(int pixelWidth, int pixelHeight, float scale);
    void paintStandIn(juce::Graphics& g, juce::Point<int> pixels, float scale);
    void renderFrame(int k, int pixelWidth, int pixelHeight, float scale);
    void drawArcs(float scale);
    void drawArc(juce::Image::BitmapData& pixels, float scale, int arc, juce::Point<float> centre,
                 juce::Point<float> end, float level);
    void drawCentreGlow(juce::Graphics& g, juce::Point<float> centre, float level) const;
    float unit() const noexcept { return (float)getWidth() / 500.0f; }
    // Apex, lower left and lower right corner of the inset triangle; empty for an empty display.
    std::array<juce::Point<float>, 3> insetCorners() const;

    DisplaySource source;
    juce::Colour arcColour{0xff7fe7e3};
    std::shared_ptr<Corvanta::Sprites> sprites;
    juce::Random random;
    std::array<float, 4> bandLevels{};
    float topBandLevel = 0.0f;
    std::array<float, numArcs> arcLevels{};
    float driveAmount = 0.0f;
    float animationPhase = 0.0f;
    float overallLevel = 0.0f;
    int frameIndex = 0;
    std::array<juce::Image, 3> triangleImages;
    // The parts of every still frame at the physical size they were made for: the background
    // behind the display and the three triangle pictures stretched over it.
    juce::Point<int> stillPartsSize;
    juce::Image backgroundUnderDisplay;
    std::array<juce::Image, 3> scaledTriangles;
    // The still parts being made for a new size: its pixels and scale, the next piece (-1 when
    // none is due) and the pieces made so far.
    juce::Point<int> pendingSize;
    float pendingScale = 1.0f;
    int pendingStep = -1;
    // The background is drawn in this many bands of rows, a piece each.
    int pendingBands = 1;
    juce::Image pendingBackground, bandScratch;
    std::array<juce::Image, 3> pendingTriangles;
    // The still frame last shown, at whatever size it was made: the stand-in while a new size's
    // parts are made.
    juce::Image lastStill;
    // The still frame with this tick's arcs drawn into it, at the same physical size.
    juce::Image litFrame;
    StrandRaster raster;
    juce::Array<juce::Point<float>> strandPoints;
    // Last of the members: it calls wakeOnSignal() from the window's vertical blank.
    juce::VBlankAttachment vBlankAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpectrumAnalyzer)
};
