// Anti-aliased wide lines drawn straight into the pixels of an opaque image, several widths and
// colours of the same line in one pass. The display's arcs are each a wiggly 30-point line stroked
// four times (a wide dim halo, two glow layers and a pale core) twenty times a second; as general
// paths through the framework's renderer every one of those strokes is a fresh polygon to
// scan-convert, which costs milliseconds per repaint. Here the distance from each pixel to the
// line is measured once per line and every layer's coverage follows from it: a layer covers what
// lies within half its width of the line, which is exactly a stroke with round joints and round
// (or flat) ends.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

class StrandRaster
{
public:
    struct Layer
    {
        float halfWidth = 0.0f; // pixels
        juce::Colour colour;    // its alpha is the layer's opacity
    };

    // Pixels outside this triangle (in pixel coordinates) are left alone; along its edges the
    // layers fade with the pixel's coverage, as under a clip region.
    void setClipTriangle(juce::Point<float> a, juce::Point<float> b, juce::Point<float> c);

    // Draws the polyline (pixel coordinates; a pixel's centre is at +0.5) into an opaque RGB or
    // ARGB image, the layers in order, each over the last. Flat ends stop square at the first and
    // last point; otherwise the ends are round.
    void draw(juce::Image::BitmapData& target, const juce::Point<float>* points, int numPoints,
              const Layer* layers, int numLayers, bool flatEnds);

    static constexpr int maxLayers = 4;

private:
    struct ClipEdge
    {
        float nx = 0.0f, ny = 0.0f, offset = 0.0f; // inside where nx x + ny y + offset > 0
    };

    // One segment of the line: its start, its direction and its inverse squared length, and
    // where a flat end stops it (in units of its length along it).
    struct Segment
    {
        float ax = 0.0f, ay = 0.0f, ex = 0.0f, ey = 0.0f, inverse = 0.0f, lowest = 0.0f, highest = 0.0f;
    };
    static constexpr int maxRun = 4;

    // Lowers the stored squared distances of the pixels of one row of the area (centres at height
    // cy) to those from a run of segments, over the pixel columns [first, last]. A segment with a
    // flat end comes alone.
    void splatRow(int row, int first, int last, float cy, const Segment* segments, int numSegments);

    template <typename PixelType>
    void composite(juce::Image::BitmapData& target, const Layer* layers, int numLayers, float reach);

    std::array<ClipEdge, 3> clipEdges{};
    juce::Rectangle<float> clipBounds;

    // The area the current line can touch, its squared distances row by row, and for each row the
    // columns [rowStart, rowEnd) that hold a distance so far (empty rows have rowStart >= rowEnd).
    juce::Rectangle<int> area;
    float far = 0.0f;
    int rowStride = 0; // floats per row: the area's width rounded up to whole vector registers
    juce::HeapBlock<char> distanceStore;
    size_t distanceStoreBytes = 0;
    float* squaredDistances = nullptr; // aligned for vector loads
    std::vector<int> rowStart, rowEnd;
};
