#include "WindowBackground.h"

namespace
{
const juce::Colour innerRimColour{0xff282929};
const juce::Colour outerRimColour{0xff191a1a};
const juce::Colour farShadowColour{0xd9000000};
const juce::Colour nearShadowColour{0x8c000000};
constexpr float inlayOpacity = 0.5f;
constexpr float innerRimThickness = 3.0f, outerRimThickness = 2.0f;
} // namespace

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
        juce::DropShadow(farShadowColour, figures.farShadowRadius, figures.farShadowOffset)
            .drawForPath(g, figures.displayShadow);
    if (figures.nearShadowRadius > 0)
        juce::DropShadow(nearShadowColour, figures.nearShadowRadius, figures.nearShadowOffset)
            .drawForPath(g, figures.displayShadow);

    g.setOpacity(1.0f);
    if (logoImage.isValid())
        g.drawImage(logoImage, figures.wordmark, juce::RectanglePlacement::stretchToFit);
}
