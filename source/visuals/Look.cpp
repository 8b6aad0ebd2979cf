#include "Look.h"

#include "Artwork.h"

#include <algorithm>
#include <vector>

namespace
{
// Every Look alive in the process, oldest first (message thread only). Two editors of the plug-in
// can be open at once, each with its own Look as the default; when one closes, the default passes
// to the most recent Look still open instead of being left pointing at a dead object.
std::vector<Look*>& liveLooks()
{
    static std::vector<Look*> looks;
    return looks;
}

// Palette of the drawing code.
const juce::Colour accentTeal(0xff4cb59f);
const juce::Colour darkTeal(0xff407271);
const juce::Colour litValueText(0xff499991);
const juce::Colour litText(0xff2fd6ba);
const juce::Colour valueText(0xff969798);
const juce::Colour lightGrey(0xffd2d3d3);
const juce::Colour nearWhite(0xfffafbfb);
const juce::Colour nearBlack(0xff191a1a);
const juce::Colour darkGrey(0xff282929);
const juce::Colour hoverVeil(0x33e6e6e6);
// Over a lit text button the veil is fainter: the lit pictures are lighter in the middle than the
// unlit ones, and the full veil would raise them to a grey that neither light nor dark text reads
// on at 4.5:1.
const juce::Colour litTextButtonHoverVeil(0x1ae6e6e6);

constexpr float defaultFontScale = 0.3f;
// Opacity of a disabled button's text where no face is drawn under it to grey out instead.
constexpr float disabledTextAlpha = 0.5f;
// A framework button's flat face: corner radius as a fraction of its height, rim width in pixels.
constexpr float flatCornerScale = 0.3f;
constexpr float flatRimWidth = 1.0f;

const juce::var* findProperty(const juce::Component& component, const char* key)
{
    return component.getProperties().getVarPointer(key);
}

// Lit by the pointer: over it or dragging it, and not greyed out by itself or an ancestor.
bool isHovered(const juce::Component& component)
{
    return component.isMouseOverOrDragging() && component.isEnabled();
}

bool isTransparentBlack(const juce::Component& component)
{
    return component.findColour(juce::TextButton::buttonColourId).getARGB() == 0;
}

// Draws a picture opaque, whatever colour the drawing before it left in the context: images take
// the context's opacity, and a slider whose framework thumb is made transparent would otherwise
// lose its thumb picture too.
void drawOpaque(juce::Graphics& g, const juce::Image& image, int x, int y, int width, int height, int sourceX,
                int sourceY, int sourceWidth, int sourceHeight)
{
    g.setOpacity(1.0f);
    g.drawImage(image, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight);
}

// The whole of a picture into a destination rectangle (nothing when the picture is missing).
void drawWhole(juce::Graphics& g, const juce::Image& image, int x, int y, int width, int height)
{
    drawOpaque(g, image, x, y, width, height, 0, 0, image.getWidth(), image.getHeight());
}

using Face = Look::ButtonFace;

// Whether the button's owner chose any of its colours or its text size itself. The window's own
// buttons do, to sit on the artwork; a button that chose none is the framework's (the Standalone's
// "Options", the audio settings' and alert windows' buttons). The artwork's bright teal capsule
// and its glows and highlights leave no text colour readable over all of a full-height text, so
// those get a flat face in the palette instead.
bool isStyledByOwner(const juce::Component& button)
{
    for (int id : {(int)juce::TextButton::buttonColourId, (int)juce::TextButton::textColourOffId,
                   (int)juce::TextButton::textColourOnId})
        if (button.isColourSpecified(id))
            return true;
    return findProperty(button, Look::PropertyKeys::fontScale) != nullptr;
}

// The artwork a text button's face is cut from, by the button's proportions.
Face faceOf(const juce::Button& button)
{
    // A button made transparent is text only.
    if (isTransparentBlack(button))
        return Face::none;

    const int w = button.getWidth(), h = button.getHeight();
    if (w == h)
        return Face::round;
    if (2 * h - 2 < w && w < 2 * h + 2)
        return Face::pill;
    return w > h ? Face::wide : Face::none;
}

// Text that reads on an artwork face where the button chose no colour: near black on the bright
// teal capsule, near white on the grey pictures and on every lit one, whose middle is dark (and
// stays dark enough under the hover veil).
juce::Colour readableTextColour(Face face, bool lit)
{
    return face == Face::wide && !lit ? nearBlack : nearWhite;
}

// The flat face of a framework button and its text, at least 4.5:1 apart in every state: dark
// teal at rest, the accent teal under the pointer, near black while pressed, a near-black face
// with lit text and a teal rim when on, and grey on near black when disabled.
struct FlatButtonColours
{
    juce::Colour face, text, rim;
};

FlatButtonColours flatButtonColours(const juce::Button& button, bool over, bool down)
{
    if (!button.isEnabled())
        return {darkGrey, valueText, darkGrey};
    if (down)
        return {nearBlack, litText, accentTeal};
    if (over)
        return {accentTeal, nearBlack, accentTeal};
    if (button.getToggleState())
        return {darkGrey, litText, accentTeal};
    return {darkTeal, nearWhite, nearBlack};
}

// The same picture in grey of the same lightness (by the luminance weights of sRGB), for a
// button that is switched off: it reads as greyed out, and text that is readable on the coloured
// face stays as readable on the grey one.
juce::Image greyed(const juce::Image& source)
{
    if (source.isNull())
        return {};

    auto image = source.createCopy();
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto colour = pixels.getPixelColour(x, y);
            const auto grey = (juce::uint8)juce::roundToInt(0.2126f * (float)colour.getRed() +
                                                            0.7152f * (float)colour.getGreen() +
                                                            0.0722f * (float)colour.getBlue());
            pixels.setPixelColour(x, y, juce::Colour(grey, grey, grey, colour.getAlpha()));
        }
    return image;
}

// An ARGB value stored as a number property; int, int64 and double all come back as the same bits.
juce::Colour colourFromProperty(const juce::var& value)
{
    return juce::Colour((juce::uint32)(juce::int64)value);
}
} // namespace

// The product's colour scheme over the framework's dark one.
const std::vector<Look::SchemeColour>& Look::colourScheme()
{
    static const std::vector<SchemeColour> scheme{
        {juce::Label::textColourId, 0xffd2d3d3},
        {juce::PopupMenu::textColourId, 0xffd2d3d3},
        {juce::PopupMenu::backgroundColourId, 0xd91a1a1a},
        {juce::PopupMenu::headerTextColourId, 0xff4cb59f},
        {juce::PopupMenu::highlightedTextColourId, 0xfffafbfb},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xff407271},
        {juce::ProgressBar::backgroundColourId, 0xff4cb59f},
        {juce::ProgressBar::foregroundColourId, 0xfffafbfb},
        {juce::AlertWindow::backgroundColourId, 0xff414242},
        {juce::AlertWindow::textColourId, 0xfffafbfb},
        {juce::AlertWindow::outlineColourId, 0xfffafbfb},
        {juce::TextButton::buttonColourId, 0xfffafbfb},
        {juce::TextButton::buttonOnColourId, 0xff407271},
        {juce::TextButton::textColourOffId, 0xffaaacb1},
        {juce::TextButton::textColourOnId, 0xff4cb59f},
        {juce::ComboBox::outlineColourId, 0xffe6e7e7},
        {juce::ScrollBar::backgroundColourId, 0xff4cb59f},
        {juce::ScrollBar::thumbColourId, 0xfffafbfb},
        {juce::ScrollBar::trackColourId, 0xff4cb59f},
        {juce::TextEditor::backgroundColourId, 0xff323333},
        {juce::TextEditor::textColourId, 0xfffafbfb},
        {juce::TextEditor::highlightColourId, 0xff4cb59f},
        {juce::TextEditor::outlineColourId, 0xffd2d3d3},
        {juce::TextEditor::focusedOutlineColourId, 0xff372a29},
        {juce::TextEditor::shadowColourId, 0xff282929},
        {juce::ListBox::backgroundColourId, 0xff282929},
        {juce::ListBox::outlineColourId, 0xfffafbfb},
        {juce::TableHeaderComponent::textColourId, 0xfffafbfb},
        {juce::TableHeaderComponent::backgroundColourId, 0xff282929},
        {juce::TableHeaderComponent::outlineColourId, 0xff282929},
        {juce::TableHeaderComponent::highlightColourId, 0xff282929},
        {juce::FileChooserDialogBox::titleTextColourId, 0xfffafbfb},
        {juce::TooltipWindow::backgroundColourId, 0xff282929},
        {juce::FileBrowserComponent::currentPathBoxTextColourId, 0xfffafbfb},
        {juce::FileBrowserComponent::currentPathBoxArrowColourId, 0xfffafbfb},
        {juce::FileBrowserComponent::filenameBoxBackgroundColourId, 0xff282929},
        {juce::FileBrowserComponent::filenameBoxTextColourId, 0xfffafbfb},
        {juce::Slider::textBoxOutlineColourId, 0x00000000},
        {juce::Slider::textBoxTextColourId, 0xff969798},
    };
    return scheme;
}

Look::Look()
{
    const auto font = Artwork::get(Artwork::fontFileName);
    if (font.data != nullptr)
        if (auto typeface = juce::Typeface::createSystemTypefaceFor(font.data, (size_t)font.size))
            setDefaultSansSerifTypeface(typeface);

    JUCE_ASSERT_MESSAGE_THREAD
    liveLooks().push_back(this);
    juce::LookAndFeel::setDefaultLookAndFeel(this);

    for (const auto& colour : colourScheme())
        setColour(colour.id, juce::Colour(colour.argb));

    ringImage = Artwork::image("ring.png");
    ringLitImage = Artwork::image("ring_lit.png");
    knobImage = Artwork::image("knob.png");
    knobRingImage = Artwork::image("knob_ring.png");
    pillImage = Artwork::image("pill.png");
    pillLitImage = Artwork::image("pill_lit.png");
    roundImage = Artwork::image("round.png");
    roundLitImage = Artwork::image("round_lit.png");
    wideImage = Artwork::image("wide.png");
    wideLitImage = Artwork::image("wide_lit.png");

    roundGreyImage = greyed(roundImage);
    roundLitGreyImage = greyed(roundLitImage);
    pillGreyImage = greyed(pillImage);
    pillLitGreyImage = greyed(pillLitImage);
    wideGreyImage = greyed(wideImage);
    wideLitGreyImage = greyed(wideLitImage);
}

Look::~Look()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& looks = liveLooks();
    looks.erase(std::remove(looks.begin(), looks.end(), this), looks.end());

    // Someone else's default (another plug-in's look, say) is left alone.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
    {
        juce::LookAndFeel::setDefaultLookAndFeel(looks.empty() ? nullptr : looks.back());

        // Fonts resolved while this Look was the default stay cached with its typeface; let them
        // resolve again through the new default.
        juce::Typeface::clearTypefaceCache();
    }
}

//==============================================================================
void Look::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // A button made transparent is text only: no picture and no veil.
    if (isTransparentBlack(button))
        return;

    if (!isStyledByOwner(button))
    {
        const auto flat = flatButtonColours(button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        const auto bounds = button.getLocalBounds().toFloat().reduced(0.5f * flatRimWidth);
        const float corner = flatCornerScale * bounds.getHeight();
        g.setColour(flat.face);
        g.fillRoundedRectangle(bounds, corner);
        g.setColour(flat.rim);
        g.drawRoundedRectangle(bounds, corner, flatRimWidth);
        return;
    }

    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    const bool on = button.getToggleState();
    const bool enabled = button.isEnabled();
    const int w = button.getWidth(), h = button.getHeight();
    const auto face = faceOf(button);

    if (face == Face::round)
    {
        drawWhole(g, picture(face, on, enabled), 0, 0, h, h);
    }
    else if (face == Face::pill)
    {
        drawWhole(g, picture(face, on, enabled), 0, 0, w, h);
    }
    else if (face == Face::wide)
    {
        // The capsule's ends keep their round shape and only the straight middle stretches. Buttons
        // of less than two heights get half an end on each side.
        const auto& image = picture(face, on, enabled);
        const int iw = image.getWidth(), ih = image.getHeight();

        if (w > 2 * h)
        {
            drawOpaque(g, image, 0, 0, h, h, 0, 0, ih, ih);
            drawOpaque(g, image, w - h, 0, h, h, iw - ih, 0, ih, ih);
            drawOpaque(g, image, h, 0, w - 2 * h, h, ih, 0, ih / 2, ih);
        }
        else
        {
            drawOpaque(g, image, 0, 0, h / 2, h, 0, 0, ih / 2, ih);
            drawOpaque(g, image, (int)((float)w - (float)h / 2.0f), 0, h / 2, h, iw - ih / 2, 0, ih / 2, ih);
            drawOpaque(g, image, h / 2, 0, w - h, h, ih / 2, 0, (int)(0.6f * (float)ih), ih);
        }
    }

    drawHoverVeil(g, button, on && face != Face::none ? litTextButtonHoverVeil : hoverVeil);
}

const juce::Image& Look::picture(ButtonFace face, bool lit, bool enabled) const
{
    switch (face)
    {
        case Face::round:
            return enabled ? (lit ? roundLitImage : roundImage) : (lit ? roundLitGreyImage : roundGreyImage);
        case Face::pill:
            return enabled ? (lit ? pillLitImage : pillImage) : (lit ? pillLitGreyImage : pillGreyImage);
        case Face::wide:
        case Face::none:
            break;
    }
    return enabled ? (lit ? wideLitImage : wideImage) : (lit ? wideLitGreyImage : wideGreyImage);
}

void Look::drawHoverVeil(juce::Graphics& g, const juce::Button& button, juce::Colour veil)
{
    if (!isHovered(button))
        return;

    const float w = (float)button.getWidth(), h = (float)button.getHeight();
    g.setColour(veil);

    if (button.getWidth() == button.getHeight())
    {
        g.fillRoundedRectangle(0.1f * w, 0.1f * w, 0.8f * w, 0.8f * w, 0.5f * w);
    }
    else
    {
        const bool narrow = button.getWidth() < 2 * button.getHeight() + 3;
        g.fillRoundedRectangle(narrow ? 0.05f * w : 0.03f * w, 0.15f * h, narrow ? 0.9f * w : 0.94f * w,
                               0.7f * h, 0.5f * h);
    }
}

void Look::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown)
{
    const int w = button.getWidth(), h = button.getHeight();

    // The text sits inside an inset of a tenth of the height; a button too short to have one
    // (under 5 px) has no room for text at all.
    const int inset = juce::roundToInt(0.1f * (float)h);
    if (inset <= 0)
        return;

    // The window's own buttons size their text to the artwork and keep a colour they chose. Where
    // they chose none, the colour is picked for the face drawn under the text; text without a
    // face takes the scheme's colours and fades when disabled, while a face greys out instead and
    // its text stays whole. The framework's buttons get its usual text height (which it also
    // sizes buttons such as an alert window's by) and their flat face's text colour.
    juce::Colour colour;
    if (isStyledByOwner(button))
    {
        const auto* fontScale = findProperty(button, PropertyKeys::fontScale);
        g.setFont(juce::Font((fontScale != nullptr ? (float)*fontScale : defaultFontScale) * (float)h));

        const bool on = button.getToggleState();
        const auto colourId = on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
        const auto face = faceOf(button);
        colour = face != Face::none && !button.isColourSpecified(colourId) ? readableTextColour(face, on)
                                                                           : button.findColour(colourId);
        if (face == Face::none && !button.isEnabled())
            colour = colour.withAlpha(
                (juce::uint8)juce::jmin(255, juce::roundToInt((float)colour.getAlpha() * disabledTextAlpha)));
    }
    else
    {
        g.setFont(getTextButtonFont(button, h));
        colour = flatButtonColours(button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown).text;
    }
    g.setColour(colour);

    // Sides joined to a neighbouring button need only half the indent.
    const int halfSide = juce::jmin(w, h) / 2;
    const int left = halfSide / (button.isConnectedOnLeft() ? 2 * inset : inset);
    const int right = halfSide / (button.isConnectedOnRight() ? 2 * inset : inset);

    if (w - left - right > 0)
        g.drawFittedText(button.getButtonText(), left, inset + 1, w - left - right, h - 2 * inset,
                         juce::Justification::centred, 2, 0.5f);
}

//==============================================================================
void Look::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.setColour(findColour(juce::PopupMenu::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, (float)width, (float)height, 6.0f);
}

void Look::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                             bool isActive, bool isHighlighted, bool, bool hasSubMenu,
                             const juce::String& text, const juce::String& shortcutKeyText,
                             const juce::Drawable*, const juce::Colour* textColour)
{
    // Menus here are plain lists: ticks and icons are never drawn.
    const int w = juce::jmax(0, area.getWidth()), h = juce::jmax(0, area.getHeight());
    const float left = (float)area.getX(), top = (float)area.getY();

    if (isSeparator)
    {
        g.setColour(juce::Colour(0x99e6e6e6));
        g.drawLine(left, top + (float)h, left + (float)w, top + (float)h, 1.0f);
        return;
    }

    // A short divider over the middle of each item.
    g.setColour(juce::Colour(0x4ce6e6e6));
    g.drawLine(left + 0.4f * (float)w, top, left + 0.6f * (float)w, top, 1.0f);

    auto colour = textColour != nullptr ? *textColour : findColour(juce::PopupMenu::textColourId);
    if (isHighlighted)
    {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect(area);
        colour = findColour(juce::PopupMenu::highlightedTextColourId);
    }
    g.setColour(colour);

    if (!isActive)
        g.setOpacity(0.3f);

    auto font = getPopupMenuFont();
    font.setHeight(0.64f * (float)h);
    font = font.withStyle(font.getStyleFlags() & ~juce::Font::bold);
    g.setFont(font);

    auto textArea = area;
    if (hasSubMenu)
    {
        const float arrow = 0.6f * getPopupMenuFont().getAscent();
        const int arrowWidth = juce::jmin(w, (int)arrow);
        const float x = (float)(area.getX() + w - arrowWidth);
        const float middle = top + (float)h / 2.0f;

        juce::Path triangle;
        triangle.addTriangle(x, middle - arrow / 2.0f, x, middle + arrow / 2.0f, x + 0.6f * arrow, middle);
        g.fillPath(triangle);
        textArea.removeFromRight(arrowWidth);
    }

    g.drawFittedText(text, textArea, juce::Justification::centred, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        // Right-aligned, so that it does not print over the centred item text.
        auto shortcutFont = font;
        shortcutFont.setHeight(font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale(0.95f);
        g.setFont(shortcutFont);
        g.drawText(shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }
}

void Look::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                      const juce::String& sectionName)
{
    g.setFont(getPopupMenuFont().boldened());
    g.setColour(findColour(juce::PopupMenu::headerTextColourId));
    g.drawFittedText(sectionName, area, juce::Justification::centred, 1);
}

//==============================================================================
void Look::drawComboBox(juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY, int buttonW,
                        int buttonH, juce::ComboBox&)
{
    const juce::Rectangle<float> body(2.0f, 2.0f, (float)width - 4.0f, (float)height - 4.0f);
    const float corner = 0.4f * (float)height;

    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff494a4a), 0.48f * (float)width, 0.0f,
                                           juce::Colour(0xff323333), 0.51f * (float)width, (float)height,
                                           false));
    g.fillRoundedRectangle(body, corner);

    g.setColour(darkGrey);
    g.drawRoundedRectangle(body, corner, 2.0f);

    // A colon stands in for the drop-down arrow.
    g.setColour(nearWhite);
    g.setFont(juce::Font((float)buttonW));
    g.drawText(":", buttonX, buttonY, buttonW, buttonH, juce::Justification::left, true);
}

juce::Font Look::getLabelFont(juce::Label& label)
{
    return label.getFont();
}

//==============================================================================
void Look::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                            float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                            juce::Slider& slider)
{
    if (style != juce::Slider::LinearHorizontal && style != juce::Slider::LinearVertical &&
        style != juce::Slider::LinearBar)
    {
        drawLevelBar(g, x, width, height, sliderPos, minSliderPos, maxSliderPos, slider);
        return;
    }

    LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                     slider);

    const bool vertical = style == juce::Slider::LinearVertical;
    const bool hovered = isHovered(slider);
    const auto& thumb = hovered ? ringLitImage : ringImage;

    const auto* thumbSize = findProperty(slider, PropertyKeys::thumbSize);
    const float size = thumbSize != nullptr ? (float)*thumbSize : 1.4f * (float)(vertical ? width : height);
    const int edge = (int)size;
    const float cx = (float)x + (float)width / 2.0f;
    const float cy = (float)y + (float)height / 2.0f;

    const auto* centreTick = findProperty(slider, PropertyKeys::centreTick);
    if (centreTick != nullptr ? (bool)*centreTick : !vertical)
    {
        const float middle = slider.getPositionOfValue(slider.proportionOfLengthToValue(0.5));
        const float length = 0.29f * size;
        g.setColour(nearBlack);
        if (vertical)
            g.drawLine(cx - length / 2.0f, middle, cx + length / 2.0f, middle, 1.2f);
        else
            g.drawLine(middle, cy - length / 2.0f, middle, cy + length / 2.0f, 1.2f);
    }

    if (vertical)
        drawWhole(g, thumb, (int)(cx - size / 2.0f), (int)(sliderPos - size / 2.0f), edge, edge);
    else
        drawWhole(g, thumb, (int)(sliderPos - size / 2.0f), (int)(cy - size / 2.0f), edge, edge);

    if (!vertical && linkedLabel != nullptr)
        linkedLabel->setColour(juce::Label::textColourId,
                               hovered ? juce::Colour(0xff2fd6ba) : juce::Colour(0xff191a1a));
}

void Look::drawLevelBar(juce::Graphics& g, int x, int width, int height, float sliderPos, float minSliderPos,
                        float maxSliderPos, juce::Slider& slider)
{
    const int trackWidth = (int)(0.4f * (float)width);
    const float left = (float)x + (float)width / 2.0f - (float)trackWidth / 2.0f;
    const float corner = (float)(trackWidth / 2);
    const float middleX = (float)width / 2.0f;
    const juce::Rectangle<float> track(left, 4.0f, (float)trackWidth, (float)height - 4.0f);

    g.setColour(darkGrey);
    g.drawRoundedRectangle(track, corner, 2.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff646565), middleX, 0.0f, juce::Colour(0xff5f6060),
                                           middleX, (float)height, false));
    g.fillRoundedRectangle(track, corner);

    const float top = 0.85f * sliderPos + 0.3f * (maxSliderPos - minSliderPos);

    if (!slider.isEnabled())
        return;

    const bool active = slider.isMouseOverOrDragging();
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(active ? 0xff2acbd6 : 0xff4cb59f), middleX, 0.3f * (float)height,
                             juce::Colour(active ? 0xff146d78 : 0xff407271), middleX, (float)height, false));
    g.fillRoundedRectangle(left, 4.0f + top, (float)trackWidth, (float)height - top - 4.0f, corner);

    drawWhole(g, ringImage, 0, (int)(top - 0.2f * (float)width), width, width);

    if (active)
    {
        const float w = (float)width;
        g.setColour(accentTeal);
        g.drawEllipse(0.25f * w, top + 0.05f * w, 0.5f * w, 0.5f * w, 3.0f);
    }
}

void Look::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                            float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                            juce::Slider& slider)
{
    const float radius = (float)juce::jmin(width / 2, height / 2) - 0.22f * (float)width;
    const bool hovered = isHovered(slider);

    // The knob is as wide as the slider and rides a tenth of its width above the top edge.
    const int knobTop = (int)(-0.1f * (float)width);
    drawWhole(g, knobImage, 0, knobTop, width, width);

    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    juce::Path needle;
    needle.addRectangle(-2.0f, -(radius + 1.0f), 4.0f, 0.55f * radius + 1.0f);
    needle.applyTransform(juce::AffineTransform::rotation(angle).translated(
        (float)x + (float)width / 2.0f, (float)y + (float)height / 2.0f - 1.0f));
    g.setColour(hovered ? accentTeal : lightGrey);
    g.fillPath(needle);

    // The value text lights up with the knob: the slider passes its new text colour on to its
    // value label when the colour changes (and only then).
    if (hovered)
        drawWhole(g, knobRingImage, 0, knobTop, width, width);
    slider.setColour(juce::Slider::textBoxTextColourId, hovered ? litValueText : valueText);

    // A frame and a dark inlay behind the value text below the knob.
    const float cx = (float)x + (float)width / 2.0f;
    const float textBoxWidth = (float)slider.getTextBoxWidth();
    const float textBoxHeight = (float)slider.getTextBoxHeight();
    const float corner = 0.05f * (float)height;

    g.setColour(juce::Colour(hovered ? 0x334cb59f : 0x4c000000));
    g.drawRoundedRectangle(cx - textBoxWidth / 2.0f, (float)height + 3.0f, textBoxWidth, textBoxHeight - 6.0f,
                           corner, 2.0f);
    g.setColour(juce::Colour(0x66121213));
    g.fillRoundedRectangle(cx - textBoxWidth / 2.0f - 1.0f, (float)height + 2.0f, textBoxWidth - 1.0f,
                           textBoxHeight - 6.0f, corner);
}

juce::Label* Look::createSliderTextBox(juce::Slider& slider)
{
    auto* label = LookAndFeel_V2::createSliderTextBox(slider);

    label->setColour(juce::Label::textColourId, slider.isMouseOverOrDragging()
                                                    ? litValueText
                                                    : slider.findColour(juce::Slider::textBoxTextColourId));
    label->setFont(juce::Font(label->getFont().getHeight() - 2.0f));
    if (const auto* plainHeight = findProperty(slider, PropertyKeys::plainValueFontHeight))
        label->setFont(juce::Font((float)*plainHeight));

    if (const auto* fontHeight = findProperty(slider, PropertyKeys::valueFontHeight))
    {
        label->setFont(juce::Font((float)*fontHeight, juce::Font::bold));
        const auto* colour = findProperty(slider, PropertyKeys::valueColour);
        label->setColour(juce::Label::textColourId,
                         colour != nullptr ? colourFromProperty(*colour) : juce::Colours::transparentBlack);
    }

    return label;
}

juce::Slider::SliderLayout Look::getSliderLayout(juce::Slider& slider)
{
    auto layout = LookAndFeel_V2::getSliderLayout(slider);

    if (const auto* down = findProperty(slider, PropertyKeys::textBoxDown))
        layout.sliderBounds.setHeight(juce::jmax(0, layout.sliderBounds.getHeight() - (int)*down));

    return layout;
}

// The framework keeps a linear slider's travel at most 12 px from its ends. A thumb drawn larger
// than that then hangs over the ends at the extremes: over the value text below a vertical slider
// and out of its top (4 px at the default size, more as the window grows), out of the MIX slider's
// own bounds at 100 % once the window is larger. The travel keeps half the drawn thumb from each
// end instead.
int Look::getSliderThumbRadius(juce::Slider& slider)
{
    const int framework = LookAndFeel_V4::getSliderThumbRadius(slider);
    if (const auto* thumbSize = findProperty(slider, PropertyKeys::thumbSize))
        return juce::jmax(framework, (int)((double)*thumbSize / 2.0));
    return framework;
}

//==============================================================================
void Look::drawImageButton(juce::Graphics& g, juce::Image* image, int imageX, int imageY, int imageW,
                           int imageH, const juce::Colour& overlayColour, float imageOpacity,
                           juce::ImageButton& button)
{
    if (isTransparentBlack(button))
        return;

    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    const bool on = button.getToggleState();
    const int w = button.getWidth(), h = button.getHeight();

    if (w == h)
        drawWhole(g, on ? roundLitImage : roundImage, 0, 0, w, w);
    else
        drawWhole(g, on ? pillLitImage : pillImage, 0, 0, w, h);

    // The icon at 40 % of its place, centred on the button.
    const bool hasIcon = image != nullptr && image->isValid();
    const auto fit =
        hasIcon ? juce::RectanglePlacement(juce::RectanglePlacement::stretchToFit)
                      .getTransformToFit(image->getBounds().toFloat(),
                                         juce::Rectangle<int>(imageX, imageY, imageW, imageH).toFloat())
                : juce::AffineTransform();
    const auto transform = fit.scaled(0.4f).translated(0.3f * (float)w, 0.3f * (float)h);

    if (hasIcon)
    {
        if (!overlayColour.isOpaque())
        {
            g.setOpacity(imageOpacity * (button.isEnabled() ? 1.0f : 0.3f));
            g.drawImageTransformed(*image, transform, false);
        }

        if (!overlayColour.isTransparent())
        {
            g.setColour(overlayColour);
            g.drawImageTransformed(*image, transform, true);
        }
    }

    drawHoverVeil(g, button, hoverVeil);
}
