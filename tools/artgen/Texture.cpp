// The panel inlay texture: dark, fine-grained, like powder-coated metal, repeating seamlessly.
#include "Pictures.h"
#include "Shapes.h"

namespace artgen
{

namespace
{
constexpr int tileSize = 200;

// Value noise on a lattice of `cells` x `cells` cells that wraps at the tile's edges: the
// lattice values are taken modulo the cell count, so column 0 continues column 199.
float periodicNoise(float x, float y, int cells, std::uint32_t seed)
{
    const float cellSize = (float)tileSize / (float)cells;
    const float gx = x / cellSize, gy = y / cellSize;
    const int ix = (int)std::floor(gx), iy = (int)std::floor(gy);
    const float fx = gx - (float)ix, fy = gy - (float)iy;
    auto fade = [](float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); };
    auto lattice = [&](int cx, int cy)
    { return hash01(((cx % cells) + cells) % cells, ((cy % cells) + cells) % cells, seed); };
    const float u = fade(fx), v = fade(fy);
    const float top = lattice(ix, iy) + (lattice(ix + 1, iy) - lattice(ix, iy)) * u;
    const float bottom = lattice(ix, iy + 1) + (lattice(ix + 1, iy + 1) - lattice(ix, iy + 1)) * u;
    return top + (bottom - top) * v;
}
} // namespace

juce::Image drawTile()
{
    Canvas canvas(tileSize, tileSize);
    const Colour4 base = argb(0xff202323);
    canvas.layer(
        [&](float x, float y)
        {
            const int px = (int)x, py = (int)y;
            // Soft mottling at three scales, then per-pixel grain and rare bright flecks.
            const float mottle = 0.55f * (periodicNoise(x, y, 5, 61) - 0.5f) +
                                 0.3f * (periodicNoise(x, y, 20, 62) - 0.5f) +
                                 0.2f * (periodicNoise(x, y, 50, 63) - 0.5f);
            const float grain = (hash01(px, py, 64) + hash01(px, py, 65) - 1.0f);
            const float fleck = hash01(px, py, 66) > 0.992f ? 1.0f : 0.0f;
            const float pit = hash01(px, py, 67) > 0.99f ? 1.0f : 0.0f;
            const float brightness = 1.0f + 0.28f * mottle + 0.22f * grain + 0.45f * fleck - 0.35f * pit;
            return lit(base, brightness);
        });
    return canvas.toImage(true);
}

} // namespace artgen
