#include "TriangleButton.h"

#include "PhysicalPixels.h"

#include <cmath>

namespace
{
const juce::Colour litTextColour{0xff2fd6ba};
const juce::Colour hoveredTextColour{0xffe1e4e4};
const juce::Colour textColour{0xffb2b6b6};
// The name sits in the upper part of the triangle, where it is wide enough.
constexpr float fontScale = 0.165f;
constexpr double textAreaScale = 0.56;
} // namespace

TriangleButton::TriangleButton(const juce::String& name)
    : juce::Button(name)
{
}

bool TriangleButton::hitTest(int x, int y)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    if (h <= 0.0f)
        return false;
    // Half the triangle's width at this height, against the distance from the centre line.
    return (1.0f - (float)y / h) * (w / 2.0f) > std::abs((float)x - w / 2.0f);
}

void TriangleButton::rescaleFor(int pixelWidth, int pixelHeight)
{
    if (pixelWidth == scaledSize.x && pixelHeight == scaledSize.y)
        return;

    // Rescaled once per physical size with the slow, smooth filter; each paint is then a blit.
    scaledSize = {pixelWidth, pixelHeight};
    auto rescale = [&](const juce::Image& source)
    {
        if (source.isNull() || pixelWidth <= 0 || pixelHeight <= 0)
            return juce::Image();
        return source.rescaled(pixelWidth, pixelHeight, juce::Graphics::highResamplingQuality);
    };
    unlitScaled = rescale(unlitImage);
    litScaled = rescale(litImage);
}

void TriangleButton::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    const bool lit = isLit ? isLit() : false;

    const float scale = PhysicalPixels::scaleOf(g);
    const auto pixels = PhysicalPixels::sizeFor(getWidth(), getHeight(), scale);
    rescaleFor(pixels.x, pixels.y);

    PhysicalPixels::blit(g, lit ? litScaled : unlitScaled, scale);

    const float h = (float)getHeight();
    g.setFont(juce::Font(fontScale * h, juce::Font::plain));
    g.setColour(lit ? litTextColour : (highlighted ? hoveredTextColour : textColour));
    const auto textHeight = juce::jmax(0, (int)(textAreaScale * (double)getHeight()));
    g.drawText(getButtonText(), juce::Rectangle<float>(0.0f, 0.0f, (float)getWidth(), (float)textHeight),
               juce::Justification::centred, true);
}
