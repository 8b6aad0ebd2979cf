// The product's look-and-feel, checked on rendered pixels: which picture a button of each shape
// gets, button text and its colours, the contrast of every button's text against the face drawn
// under it (the window's own buttons and the framework's) and of the settings dialog's controls,
// slider ticks, thumbs and value text, the knob lighting up under the real mouse, pop-up menu
// items, the colour scheme, the typeface and the hand-over of the default look-and-feel when
// editors close.
#include "visuals/Look.h"
#include "editor/QuillmarkProcessorEditor.h"
#include "helpers/DesktopTestHelpers.h"
#include "processor/QuillmarkProcessor.h"
#include "visuals/Artwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

namespace
{
using Keys = Look::PropertyKeys;

juce::Image snapshot(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

int channelDistance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
           std::abs(a.getBlue() - b.getBlue());
}

// Mean absolute difference per pixel over the four channels (premultiplied, so that invisible
// pixels count as equal whatever their colour).
double meanDifference(const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto* pa = da.getPixelPointer(x, y);
            const auto* pb = db.getPixelPointer(x, y);
            for (int c = 0; c < 4; ++c)
                sum += std::abs((int)pa[c] - (int)pb[c]);
        }
    return sum / (double)(a.getWidth() * a.getHeight());
}

// The most opaque pixel inside an area: the core of a glyph when only text is drawn there.
juce::Colour strongestInk(const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best = juce::Colours::transparentBlack;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt(x, y);
    return best;
}

// Rows (or columns) that hold any visible pixel.
juce::Range<int> inkRange(const juce::Image& image, bool rows)
{
    int first = -1, last = -1;
    const int outer = rows ? image.getHeight() : image.getWidth();
    const int inner = rows ? image.getWidth() : image.getHeight();
    for (int i = 0; i < outer; ++i)
        for (int j = 0; j < inner; ++j)
            if ((rows ? image.getPixelAt(j, i) : image.getPixelAt(i, j)).getAlpha() > 40)
            {
                if (first < 0)
                    first = i;
                last = i;
                break;
            }
    return first < 0 ? juce::Range<int>() : juce::Range<int>(first, last + 1);
}

bool isBlank(const juce::Image& image)
{
    return strongestInk(image, image.getBounds()).getAlpha() == 0;
}

juce::Label* valueLabelOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

// A Look as the default for the test's lifetime; the suites below share it and are named after
// the parts of the look they check.
class WithLook : public ::testing::Test
{
protected:
    Look look;
};

using LookButtons = WithLook;
using LookContrast = WithLook;
using LookSliders = WithLook;
using LookMenus = WithLook;
using LookScheme = WithLook;
} // namespace

//==============================================================================
// Buttons

namespace
{
enum class Shape
{
    none,
    round,
    pill,
    wideFullCaps,
    wideHalfCaps
};

const char* shapeName(Shape shape)
{
    switch (shape)
    {
        case Shape::none:
            return "none";
        case Shape::round:
            return "round";
        case Shape::pill:
            return "pill";
        case Shape::wideFullCaps:
            return "wide with full caps";
        case Shape::wideHalfCaps:
            return "wide with half caps";
    }
    return "?";
}

// The window's own buttons choose a colour of their own, which puts them on the artwork; a button
// that chose nothing is the framework's and gets a flat face.
void markAsOwn(juce::TextButton& button)
{
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xff191a1a));
}

// How a capsule button is composed from the artwork: the round picture for a square, the pill
// stretched whole for about 2:1, and the wide picture cut into two end caps and a stretched middle
// for other widths (half caps when the button is shorter than two heights).
juce::Image composeBackground(Shape shape, bool on, int w, int h)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);

    auto draw = [&g](const juce::Image& from, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
    { g.drawImage(from, dx, dy, dw, dh, sx, sy, sw, sh); };

    const auto round = Artwork::image(on ? "round_lit.png" : "round.png");
    const auto pill = Artwork::image(on ? "pill_lit.png" : "pill.png");
    const auto wide = Artwork::image(on ? "wide_lit.png" : "wide.png");
    const int iw = wide.getWidth(), ih = wide.getHeight();

    switch (shape)
    {
        case Shape::none:
            break;
        case Shape::round:
            draw(round, 0, 0, h, h, 0, 0, round.getWidth(), round.getHeight());
            break;
        case Shape::pill:
            draw(pill, 0, 0, w, h, 0, 0, pill.getWidth(), pill.getHeight());
            break;
        case Shape::wideFullCaps:
            draw(wide, 0, 0, h, h, 0, 0, ih, ih);
            draw(wide, w - h, 0, h, h, iw - ih, 0, ih, ih);
            draw(wide, h, 0, w - 2 * h, h, ih, 0, ih / 2, ih);
            break;
        case Shape::wideHalfCaps:
            draw(wide, 0, 0, h / 2, h, 0, 0, ih / 2, ih);
            draw(wide, w - h / 2, 0, h / 2, h, iw - ih / 2, 0, ih / 2, ih);
            draw(wide, h / 2, 0, w - h, h, ih / 2, 0, (int)(0.6 * ih), ih);
            break;
    }
    return image;
}

struct ShapeCase
{
    int width, height;
    bool on;
    Shape expected;
};

void PrintTo(const ShapeCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height << (c.on ? " on" : " off") << " -> " << shapeName(c.expected);
}

const ShapeCase shapeCases[] = {
    {60, 30, false, Shape::pill},          {60, 30, true, Shape::pill},
    {61, 30, false, Shape::pill},          {59, 30, false, Shape::pill},
    {62, 30, false, Shape::wideFullCaps},  {62, 30, true, Shape::wideFullCaps},
    {150, 30, false, Shape::wideFullCaps}, {50, 30, false, Shape::wideHalfCaps},
    {50, 30, true, Shape::wideHalfCaps},   {58, 30, false, Shape::wideHalfCaps},
    {30, 30, false, Shape::round},         {30, 30, true, Shape::round},
    {20, 30, false, Shape::none},
};

class LookButtonShape : public ::testing::TestWithParam<ShapeCase>
{
protected:
    Look look;
};
} // namespace

TEST_P(LookButtonShape, PicksThePictureForItsProportions)
{
    const auto& c = GetParam();
    juce::TextButton button;
    markAsOwn(button);
    button.setSize(c.width, c.height);
    button.setClickingTogglesState(true);
    button.setToggleState(c.on, juce::dontSendNotification);

    const auto drawn = snapshot(button);
    const double toExpected = meanDifference(drawn, composeBackground(c.expected, c.on, c.width, c.height));
    EXPECT_LT(toExpected, 0.05);

    // Every other way of drawing it must look different, or the case would prove nothing. Full
    // and half caps of the same picture differ only a little, so those two need a smaller margin.
    for (auto other : {Shape::none, Shape::round, Shape::pill, Shape::wideFullCaps, Shape::wideHalfCaps})
    {
        if (other == c.expected)
            continue;
        const bool sameSlicedPicture =
            (other == Shape::wideFullCaps || other == Shape::wideHalfCaps) &&
            (c.expected == Shape::wideFullCaps || c.expected == Shape::wideHalfCaps);
        EXPECT_GT(meanDifference(drawn, composeBackground(other, c.on, c.width, c.height)),
                  toExpected + (sameSlicedPicture ? 0.15 : 2.0))
            << "hardly distinguishable from " << shapeName(other);
    }
}

INSTANTIATE_TEST_SUITE_P(Look, LookButtonShape, ::testing::ValuesIn(shapeCases),
                         [](const auto& testCase)
                         {
                             const auto& c = testCase.param;
                             return std::to_string(c.width) + "x" + std::to_string(c.height) +
                                    (c.on ? "On" : "Off");
                         });

TEST_F(LookButtons, HoverVeilShowsOnlyOnEnabledButtonsEvenWithoutAPicture)
{
    // Narrower than tall: no picture at all, but the pointer still lights it.
    juce::TextButton button;
    markAsOwn(button);
    button.setSize(20, 30);
    OnDesktop desktop(button);

    EXPECT_TRUE(isBlank(snapshot(button)));

    desktop.hover();
    const auto hovered = snapshot(button);
    const auto veil = hovered.getPixelAt(10, 15);
    EXPECT_NEAR(veil.getAlpha(), 0x33, 2);
    EXPECT_LE(channelDistance(veil, juce::Colour(0xffe6e6e6)), 12);
    EXPECT_EQ(hovered.getPixelAt(10, 1).getAlpha(), 0) << "the veil keeps clear of the top and bottom";

    button.setEnabled(false);
    EXPECT_TRUE(isBlank(snapshot(button)));
    button.setEnabled(true);

    desktop.leave();
    EXPECT_TRUE(isBlank(snapshot(button)));
}

TEST_F(LookButtons, TransparentButtonDrawsOnlyItsText)
{
    for (bool imageButton : {false, true})
    {
        SCOPED_TRACE(imageButton ? "image button" : "text button");
        std::unique_ptr<juce::Button> button;
        if (imageButton)
        {
            auto icon = Artwork::image("power.png");
            auto image = std::make_unique<juce::ImageButton>();
            image->setImages(false, true, true, icon, 1.0f, {}, icon, 1.0f, {}, icon, 1.0f, {});
            button = std::move(image);
        }
        else
        {
            button = std::make_unique<juce::TextButton>("AMP");
        }
        button->setSize(120, 60);
        button->setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        OnDesktop desktop(*button);
        desktop.hover({4.0f, 30.0f});

        const auto drawn = snapshot(*button);
        // No picture and no veil around the edges; the text button still shows its text.
        for (auto [x, y] : std::initializer_list<std::pair<int, int>>{{4, 30}, {60, 12}, {115, 30}, {20, 50}})
            EXPECT_EQ(drawn.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;
        if (imageButton)
            EXPECT_TRUE(isBlank(drawn));
        else
            EXPECT_LE(channelDistance(strongestInk(drawn, drawn.getBounds()), juce::Colour(0xffaaacb1)), 12);
    }
}

namespace
{
struct TextColourCase
{
    const char* what;
    bool on, enabled;
    juce::uint32 expected;
};
} // namespace

TEST_F(LookButtons, ButtonTextColourFollowsToggleAndHalvesWhenDisabled)
{
    const TextColourCase cases[] = {
        {"off", false, true, 0xffaaacb1},
        {"on", true, true, 0xff4cb59f},
        {"off, disabled", false, false, 0x80aaacb1},
        {"on, disabled", true, false, 0x804cb59f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::TextButton button("MIX");
        button.setSize(200, 100);
        button.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button.setToggleState(c.on, juce::dontSendNotification);
        button.setEnabled(c.enabled);

        const auto ink = strongestInk(snapshot(button), {0, 0, 200, 100});
        const juce::Colour expected(c.expected);
        EXPECT_LE(channelDistance(ink, expected), 12) << ink.toString();
        EXPECT_NEAR(ink.getAlpha(), expected.getAlpha(), 3);
    }

    // A colour of its own with alpha is halved again (and rounded) when disabled.
    juce::TextButton button("MIX");
    button.setSize(200, 100);
    button.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(0x65ffffff));
    button.setEnabled(false);
    EXPECT_NEAR(strongestInk(snapshot(button), {0, 0, 200, 100}).getAlpha(), 0x33, 2);
}

TEST_F(LookButtons, ButtonTextHeightFollowsFontScale)
{
    auto inkHeight = [](juce::var scale)
    {
        juce::TextButton button("HH");
        button.setSize(300, 100);
        button.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        if (!scale.isVoid())
            button.getProperties().set(Keys::fontScale, scale);
        return inkRange(snapshot(button), true).getLength();
    };

    const int byDefault = inkHeight({});
    EXPECT_GT(byDefault, 10);
    EXPECT_EQ(inkHeight(0.3), byDefault);
    EXPECT_NEAR((double)inkHeight(0.6) / byDefault, 2.0, 0.15);
}

TEST_F(LookButtons, ButtonsTooShortForAnInsetDrawNoText)
{
    // Under 5 px the text inset rounds to nothing; the indent divides by it.
    for (int height : {0, 1, 3, 4})
    {
        SCOPED_TRACE(height);
        juce::TextButton button("AMP");
        button.setSize(40, height);
        juce::Image image(juce::Image::ARGB, 40, 10, true);
        juce::Graphics g(image);
        look.drawButtonText(g, button, false, false);
        EXPECT_TRUE(isBlank(image));
    }

    // Tall enough for an inset, the same button shows its text.
    juce::TextButton button("AMP");
    button.setSize(60, 20);
    juce::Image image(juce::Image::ARGB, 60, 20, true);
    juce::Graphics g(image);
    look.drawButtonText(g, button, false, false);
    EXPECT_FALSE(isBlank(image));
}

//==============================================================================
// Text contrast

namespace
{
// WCAG's relative luminance of an sRGB colour.
double relativeLuminance(juce::Colour colour)
{
    auto linear = [](juce::uint8 value)
    {
        const double v = value / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.getRed()) + 0.7152 * linear(colour.getGreen()) +
           0.0722 * linear(colour.getBlue());
}

double contrastRatio(juce::Colour a, juce::Colour b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// WCAG AA for text under 18 px (14 px bold): every button and dialog text here is smaller, so none
// of them may take the 3:1 allowed for large text.
constexpr double minimumTextContrast = 4.5;

struct TextContrast
{
    double ratio = 0.0;
    juce::Colour ink, face;
    int glyphPixels = 0;
};

std::ostream& operator<<(std::ostream& os, const TextContrast& c)
{
    return os << "contrast " << c.ratio << " (ink " << c.ink.toString() << " on " << c.face.toString() << ", "
              << c.glyphPixels << " text pixels)";
}

// A component as it shows over the settings dialog's background.
juce::Image renderOverDialog(juce::Component& component)
{
    juce::Image image(juce::Image::RGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(component.getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    component.paintEntireComponent(g, false);
    return image;
}

// The text's pixels are where the two renders differ; its ink is the one of them that stands out
// most from the face under it (a glyph's core). The face it is read against is the worst pixel
// of the face anywhere under the text: the one nearest the ink in lightness.
TextContrast measureTextContrast(const juce::Image& withText, const juce::Image& withoutText)
{
    TextContrast result;
    juce::Rectangle<int> textArea;
    double strongest = -1.0;
    for (int y = 0; y < withText.getHeight(); ++y)
        for (int x = 0; x < withText.getWidth(); ++x)
        {
            const auto drawn = withText.getPixelAt(x, y), face = withoutText.getPixelAt(x, y);
            if (channelDistance(drawn, face) <= 24)
                continue;
            ++result.glyphPixels;
            textArea = textArea.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                          : textArea.getUnion(juce::Rectangle<int>(x, y, 1, 1));
            const double standsOut = contrastRatio(drawn, face);
            if (standsOut > strongest)
            {
                strongest = standsOut;
                result.ink = drawn;
            }
        }

    if (result.glyphPixels == 0)
        return result;

    result.ratio = std::numeric_limits<double>::max();
    for (int y = textArea.getY(); y < textArea.getBottom(); ++y)
        for (int x = textArea.getX(); x < textArea.getRight(); ++x)
        {
            const auto face = withoutText.getPixelAt(x, y);
            const double ratio = contrastRatio(result.ink, face);
            if (ratio < result.ratio)
            {
                result.ratio = ratio;
                result.face = face;
            }
        }
    return result;
}

enum class Pointer
{
    away,
    over,
    down
};

struct ButtonState
{
    const char* what;
    bool on, enabled;
    Pointer pointer;
};

// Every state the look draws a text button in. A press is drawn as the pointer over it; it is
// listed on its own so that a look that draws it differently is held to the same bar.
const ButtonState buttonStates[] = {
    {"off", false, true, Pointer::away},
    {"on", true, true, Pointer::away},
    {"off, pointer over", false, true, Pointer::over},
    {"on, pointer over", true, true, Pointer::over},
    {"pressed", false, true, Pointer::down},
    {"on, pressed", true, true, Pointer::down},
    {"disabled", false, false, Pointer::away},
    {"on, disabled", true, false, Pointer::away},
};

void sendMouse(juce::Component& topLevel, juce::Point<float> position, juce::ModifierKeys buttons)
{
    auto* peer = topLevel.getPeer();
    ASSERT_NE(peer, nullptr);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                           juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

// Puts a button on a window (topLevel, already on the desktop) into a state, measures its text,
// and lets it go again: a press is released away from the button, so that it does not click.
TextContrast buttonTextContrast(juce::TextButton& button, juce::Component& topLevel, const ButtonState& state)
{
    button.setToggleState(state.on, juce::dontSendNotification);
    button.setEnabled(state.enabled);
    const auto centre = topLevel.getLocalPoint(&button, button.getLocalBounds().getCentre()).toFloat();
    if (state.pointer != Pointer::away)
        sendMouse(topLevel, centre,
                  state.pointer == Pointer::down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)
                                                 : juce::ModifierKeys());

    EXPECT_EQ(button.getState(), state.pointer == Pointer::down   ? juce::Button::buttonDown
                                 : state.pointer == Pointer::over ? juce::Button::buttonOver
                                                                  : juce::Button::buttonNormal);

    const auto text = button.getButtonText();
    const auto withText = renderOverDialog(button);
    button.setButtonText({});
    const auto withoutText = renderOverDialog(button);
    button.setButtonText(text);

    if (state.pointer == Pointer::down)
        sendMouse(topLevel, {-200.0f, -200.0f}, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    sendMouse(topLevel, {-200.0f, -200.0f}, juce::ModifierKeys());
    button.setEnabled(true);
    button.setToggleState(false, juce::dontSendNotification);
    return measureTextContrast(withText, withoutText);
}

struct FrameworkButton
{
    const char* what;
    const char* text;
    int width, height;
};

// Plain buttons as the framework makes them, on each of the look's faces.
const FrameworkButton frameworkButtons[] = {
    {"the Standalone's Options (wide, full caps)", "Options", 60, 18},
    {"the notification bar's Settings... (wide, full caps)", "Settings...", 70, 20},
    {"the audio settings' Test (wide, half caps)", "Test", 44, 24},
    {"an alert window's OK (pill)", "OK", 56, 28},
    {"a square ? (round)", "?", 28, 28},
};
} // namespace

TEST_F(LookContrast, FrameworkButtonTextReadsOnEveryFaceInEveryState)
{
    for (const auto& b : frameworkButtons)
        for (const auto& state : buttonStates)
        {
            SCOPED_TRACE(std::string(b.what) + ", " + state.what);
            juce::TextButton button(b.text);
            button.setSize(b.width, b.height);
            OnDesktop desktop(button);

            const auto contrast = buttonTextContrast(button, button, state);
            EXPECT_GT(contrast.glyphPixels, 10) << "the text should show at all";
            EXPECT_GE(contrast.ratio, minimumTextContrast) << contrast;
        }
}

TEST_F(LookContrast, FrameworkButtonTextIsTheFrameworksUsualHeight)
{
    // The window's own buttons size their text to a fraction of their height (0.3 by default);
    // the framework's get its usual text height, large enough to read on a title bar.
    auto textRows = [](juce::TextButton& button)
    {
        const auto text = button.getButtonText();
        const auto with = snapshot(button);
        button.setButtonText({});
        const auto without = snapshot(button);
        button.setButtonText(text);
        int first = -1, last = -1;
        for (int y = 0; y < with.getHeight(); ++y)
            for (int x = 0; x < with.getWidth(); ++x)
                if (channelDistance(with.getPixelAt(x, y), without.getPixelAt(x, y)) > 60)
                {
                    first = first < 0 ? y : first;
                    last = y;
                }
        return first < 0 ? 0 : last - first + 1;
    };

    juce::TextButton plain("HH");
    plain.setSize(60, 18);
    juce::TextButton own("HH");
    own.setSize(60, 18);
    own.setColour(juce::TextButton::textColourOffId, juce::Colour(0xff191a1a));

    const int plainRows = textRows(plain), ownRows = textRows(own);
    ASSERT_GT(ownRows, 0);
    const double usualHeight = look.getTextButtonFont(plain, 18).getHeight();
    EXPECT_NEAR((double)plainRows / ownRows, usualHeight / (0.3 * 18.0), 0.35)
        << plainRows << " rows against " << ownRows;
    EXPECT_GE(plainRows, 7) << "capitals of a " << usualHeight << " px font";
}

TEST_F(LookContrast, WindowButtonTextReadsInEveryState)
{
    // The editor brings a Look of its own, which as the newest is the default its buttons draw with.
    QuillmarkProcessor processor;
    QuillmarkProcessorEditor editor(processor, processor.parameterState);
    ASSERT_EQ(editor.getBounds(), juce::Rectangle<int>(0, 0, 900, 350));
    OnDesktop desktop(editor);

    for (const char* text : {"PRESETS", "<", ">", "AMP"})
    {
        juce::TextButton* button = nullptr;
        for (auto* child : editor.getChildren())
            if (auto* textButton = dynamic_cast<juce::TextButton*>(child))
                if (textButton->getButtonText() == text)
                    button = textButton;
        ASSERT_NE(button, nullptr) << text;
        const bool wasOn = button->getToggleState();

        for (const auto& state : buttonStates)
        {
            SCOPED_TRACE(std::string(text) + ", " + state.what);
            const auto contrast = buttonTextContrast(*button, editor, state);
            EXPECT_GT(contrast.glyphPixels, 3) << "the text should show at all";
            EXPECT_GE(contrast.ratio, minimumTextContrast) << contrast;
        }
        button->setToggleState(wasOn, juce::dontSendNotification);
    }
}

TEST_F(LookContrast, SettingsDialogControlsRead)
{
    // The audio settings dialog's other texts: a device combo box, the mute toggle and a field
    // label, each over the dialog's background.
    juce::ComboBox combo;
    combo.addItem("<< none >>", 1);
    combo.setSelectedId(1, juce::dontSendNotification);
    combo.setSize(240, 24);

    juce::ToggleButton toggle("Mute audio input");
    toggle.setSize(200, 24);
    juce::Label label("output", "Output:");
    label.setSize(120, 24);

    struct Case
    {
        const char* what;
        juce::Component& component;
        std::function<void(bool)> showText;
    };
    const Case cases[] = {
        {"combo box", combo,
         [&](bool show) { combo.setText(show ? "<< none >>" : "", juce::dontSendNotification); }},
        {"toggle button", toggle, [&](bool show) { toggle.setButtonText(show ? "Mute audio input" : ""); }},
        {"label", label,
         [&](bool show) { label.setText(show ? "Output:" : "", juce::dontSendNotification); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.showText(true);
        const auto withText = renderOverDialog(c.component);
        c.showText(false);
        const auto withoutText = renderOverDialog(c.component);
        c.showText(true);
        const auto contrast = measureTextContrast(withText, withoutText);
        EXPECT_GT(contrast.glyphPixels, 10);
        EXPECT_GE(contrast.ratio, minimumTextContrast) << contrast;
    }
}

//==============================================================================
// Sliders

namespace
{
// A slider with its track far from the tick's near-black, pushed to its maximum so that the thumb
// stays away from the middle of its travel.
void prepareTickSlider(juce::Slider& slider, juce::Slider::SliderStyle style)
{
    slider.setSliderStyle(style);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange(0.0, 1.0);
    slider.setValue(1.0, juce::dontSendNotification);
    slider.setColour(juce::Slider::backgroundColourId, juce::Colours::red);
    slider.setColour(juce::Slider::trackColourId, juce::Colours::yellow);
    if (style == juce::Slider::LinearVertical)
        slider.setSize(40, 200);
    else
        slider.setSize(200, 40);
}
} // namespace

TEST_F(LookSliders, CentreTickDefaultsToHorizontalOnly)
{
    struct Case
    {
        const char* what;
        juce::Slider::SliderStyle style;
        bool tickByDefault;
    };
    const Case cases[] = {
        {"vertical", juce::Slider::LinearVertical, false},
        {"horizontal", juce::Slider::LinearHorizontal, true},
        {"bar", juce::Slider::LinearBar, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::Slider slider;
        prepareTickSlider(slider, c.style);
        auto render = [&](juce::var tick)
        {
            slider.getProperties().remove(Keys::centreTick);
            if (!tick.isVoid())
                slider.getProperties().set(Keys::centreTick, tick);
            return snapshot(slider);
        };
        const auto withTick = render(true), withoutTick = render(false), byDefault = render({});

        EXPECT_EQ(meanDifference(byDefault, c.tickByDefault ? withTick : withoutTick), 0.0);

        // The tick: darker pixels across the track, all within a pixel or two of the middle of
        // the travel.
        const bool vertical = c.style == juce::Slider::LinearVertical;
        const float middle = slider.getPositionOfValue(0.5);
        int darker = 0, elsewhere = 0;
        for (int y = 0; y < slider.getHeight(); ++y)
            for (int x = 0; x < slider.getWidth(); ++x)
            {
                const auto a = withTick.getPixelAt(x, y), b = withoutTick.getPixelAt(x, y);
                if (a == b)
                    continue;
                const float along = (float)(vertical ? y : x) + 0.5f;
                if (std::abs(along - middle) > 2.0f)
                    ++elsewhere;
                else if (a.getPerceivedBrightness() * a.getFloatAlpha() <
                             b.getPerceivedBrightness() * b.getFloatAlpha() - 0.1f ||
                         a.getAlpha() > b.getAlpha() + 60)
                    ++darker;
            }
        EXPECT_GE(darker, 8);
        EXPECT_EQ(elsewhere, 0);
    }
}

TEST_F(LookSliders, ThumbSizeDefaultsToWidthOrHeightAndCanBeSet)
{
    // Only the thumb picture is visible (the framework's track and thumb are made transparent, as
    // an editor hiding them would, which must not hide the picture): it spans 1.4 x the width of a
    // vertical slider unless "thumbSize" says otherwise.
    auto thumbRows = [](juce::var size)
    {
        juce::Slider slider(juce::Slider::LinearVertical, juce::Slider::NoTextBox);
        slider.setSize(40, 300);
        slider.setRange(0.0, 1.0);
        slider.setValue(0.5, juce::dontSendNotification);
        slider.setColour(juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
        slider.setColour(juce::Slider::trackColourId, juce::Colours::transparentBlack);
        slider.setColour(juce::Slider::thumbColourId, juce::Colours::transparentBlack);
        if (!size.isVoid())
            slider.getProperties().set(Keys::thumbSize, size);
        return inkRange(snapshot(slider), true).getLength();
    };
    // The picture's own ring does not reach its edges.
    const auto ring = Artwork::image("ring.png");
    ASSERT_TRUE(ring.isValid());
    const double inkShare = (double)inkRange(ring, true).getLength() / ring.getHeight();

    EXPECT_NEAR(thumbRows({}), 1.4 * 40 * inkShare, 2.0);
    EXPECT_NEAR(thumbRows(24.0), 24 * inkShare, 2.0);
    EXPECT_NEAR(thumbRows(80.0), 80 * inkShare, 2.0);
}

TEST_F(LookSliders, ValueTextFollowsValueFontHeightAndValueColour)
{
    struct Case
    {
        const char* what;
        juce::var fontHeight, colour;
        juce::uint32 expectedColour;
        float expectedHeight;
        bool bold;
    };
    const Case cases[] = {
        // The label starts at the framework's 15 px and loses 2.
        {"no properties", {}, {}, 0xff969798, 13.0f, false},
        {"height without colour", 18.0, {}, 0x00000000, 18.0f, true},
        {"height and colour", 18.0, (int)0xff4cb59f, 0xff4cb59f, 18.0f, true},
        {"colour alone is ignored", {}, (int)0xff4cb59f, 0xff969798, 13.0f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::Slider slider;
        if (!c.fontHeight.isVoid())
            slider.getProperties().set(Keys::valueFontHeight, c.fontHeight);
        if (!c.colour.isVoid())
            slider.getProperties().set(Keys::valueColour, c.colour);
        slider.setSliderStyle(juce::Slider::LinearVertical);
        slider.setTextBoxStyle(juce::Slider::TextBoxBelow, true, 60, 24);
        slider.setRange(0.0, 100.0, 1.0);
        slider.setValue(88.0, juce::dontSendNotification);
        slider.setSize(60, 200);

        auto* label = valueLabelOf(slider);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->findColour(juce::Label::textColourId).getARGB(), c.expectedColour);
        EXPECT_FLOAT_EQ(label->getFont().getHeight(), c.expectedHeight);
        EXPECT_EQ(label->getFont().isBold(), c.bold);

        // What shows is what the label says: no ink at all for transparent value text.
        const auto ink = strongestInk(snapshot(slider), label->getBounds());
        if (juce::Colour(c.expectedColour).isTransparent())
            EXPECT_EQ(ink.getAlpha(), 0);
        else
            EXPECT_LE(channelDistance(ink, juce::Colour(c.expectedColour)), 12) << ink.toString();
    }
}

TEST_F(LookSliders, TextBoxDownShortensOnlyTheSliderArea)
{
    juce::Slider slider(juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, true, 80, 20);
    slider.setSize(100, 140);
    const auto plain = look.getSliderLayout(slider);

    slider.getProperties().set(Keys::textBoxDown, 30);
    const auto lowered = look.getSliderLayout(slider);
    EXPECT_EQ(lowered.sliderBounds, plain.sliderBounds.withHeight(plain.sliderBounds.getHeight() - 30));
    EXPECT_EQ(lowered.textBoxBounds, plain.textBoxBounds);

    // More than there is leaves an empty area, never a negative one.
    slider.getProperties().set(Keys::textBoxDown, 500);
    EXPECT_EQ(look.getSliderLayout(slider).sliderBounds.getHeight(), 0);
}

namespace
{
// A knob laid out as the editor does: 100 px wide, its value text below.
struct Knob
{
    Knob()
    {
        slider.setSliderStyle(juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle(juce::Slider::TextBoxBelow, true, 80, 20);
        slider.setRange(0.0, 10.0, 0.1);
        slider.setValue(5.0, juce::dontSendNotification); // needle straight up
        slider.setSize(100, 120);
    }

    // A point half way along the needle: the knob area is 100 x 100, the needle turns about its
    // centre (one pixel up) and reaches from 0.45 r to r + 1 with r = 50 - 22.
    juce::Colour needle(const juce::Image& drawn) const
    {
        const float r = 28.0f, centreY = 49.0f;
        const float halfway = ((r + 1.0f) + 0.45f * r) / 2.0f;
        return drawn.getPixelAt(50, juce::roundToInt(centreY - halfway));
    }

    juce::Slider slider;
};

bool closerTo(juce::Colour c, juce::uint32 a, juce::uint32 b)
{
    return channelDistance(c, juce::Colour(a)) < channelDistance(c, juce::Colour(b));
}
} // namespace

TEST_F(LookSliders, HoveringAKnobLightsItAndItsValueText)
{
    Knob knob;
    OnDesktop desktop(knob.slider);

    const auto resting = snapshot(knob.slider);
    EXPECT_TRUE(closerTo(knob.needle(resting), 0xffd2d3d3, 0xff4cb59f)) << knob.needle(resting).toString();
    EXPECT_EQ(knob.slider.findColour(juce::Slider::textBoxTextColourId).getARGB(), 0xff969798u);

    desktop.hover({50.0f, 40.0f});
    const auto lit = snapshot(knob.slider);
    EXPECT_TRUE(closerTo(knob.needle(lit), 0xff4cb59f, 0xffd2d3d3)) << knob.needle(lit).toString();
    EXPECT_EQ(knob.slider.findColour(juce::Slider::textBoxTextColourId).getARGB(), 0xff499991u);
    auto* label = valueLabelOf(knob.slider);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->findColour(juce::Label::textColourId).getARGB(), 0xff499991u);
    EXPECT_LE(
        channelDistance(strongestInk(snapshot(knob.slider), label->getBounds()), juce::Colour(0xff499991)),
        12);

    // The ring picture lies over the knob: many pixels of the knob area turn brighter and bluer.
    int ringPixels = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 100; ++x)
        {
            const auto before = resting.getPixelAt(x, y), after = lit.getPixelAt(x, y);
            if (after.getBlue() > before.getBlue() + 40)
                ++ringPixels;
        }
    EXPECT_GT(ringPixels, 800);

    desktop.leave();
    const auto left = snapshot(knob.slider);
    EXPECT_TRUE(closerTo(knob.needle(left), 0xffd2d3d3, 0xff4cb59f));
    EXPECT_EQ(knob.slider.findColour(juce::Slider::textBoxTextColourId).getARGB(), 0xff969798u);
    label = valueLabelOf(knob.slider);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->findColour(juce::Label::textColourId).getARGB(), 0xff969798u);
    EXPECT_LT(meanDifference(left, resting), 0.05);
}

TEST_F(LookSliders, DisabledKnobStaysDarkUnderThePointer)
{
    Knob knob;
    knob.slider.setEnabled(false);
    OnDesktop desktop(knob.slider);
    desktop.hover({50.0f, 40.0f});
    ASSERT_TRUE(knob.slider.isMouseOverOrDragging());

    const auto drawn = snapshot(knob.slider);
    EXPECT_TRUE(closerTo(knob.needle(drawn), 0xffd2d3d3, 0xff4cb59f));
    EXPECT_EQ(knob.slider.findColour(juce::Slider::textBoxTextColourId).getARGB(), 0xff969798u);
}

TEST_F(LookSliders, HoveringAHorizontalSliderLightsItsThumbAndTheLinkedLabel)
{
    juce::Label mixLabel;
    look.linkedLabel = &mixLabel;

    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange(0.0, 1.0);
    slider.setValue(0.5, juce::dontSendNotification);
    slider.setSize(300, 40);
    OnDesktop desktop(slider);

    const auto resting = snapshot(slider);
    EXPECT_EQ(mixLabel.findColour(juce::Label::textColourId).getARGB(), 0xff191a1au);

    desktop.hover({20.0f, 20.0f});
    const auto lit = snapshot(slider);
    EXPECT_EQ(mixLabel.findColour(juce::Label::textColourId).getARGB(), 0xff2fd6bau);
    const auto thumb = juce::Rectangle<int>(150 - 28, 0, 56, 40);
    EXPECT_GT(meanDifference(lit.getClippedImage(thumb), resting.getClippedImage(thumb)), 10.0)
        << "the thumb should switch to its lit picture";

    desktop.leave();
    snapshot(slider);
    EXPECT_EQ(mixLabel.findColour(juce::Label::textColourId).getARGB(), 0xff191a1au);

    // Vertical sliders never touch the linked label.
    juce::Slider vertical(juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    vertical.setSize(40, 200);
    mixLabel.setColour(juce::Label::textColourId, juce::Colours::red);
    snapshot(vertical);
    EXPECT_EQ(mixLabel.findColour(juce::Label::textColourId), juce::Colours::red);
    look.linkedLabel = nullptr;
}

//==============================================================================
// Pop-up menus

namespace
{
juce::Image drawMenuItem(Look& look, bool ticked, const juce::Drawable* icon, bool highlighted = false,
                         bool active = true, const juce::String& text = "Preset",
                         const juce::String& shortcut = {})
{
    juce::Image image(juce::Image::ARGB, 200, 30, true);
    juce::Graphics g(image);
    look.drawPopupMenuItem(g, {0, 0, 200, 30}, false, active, highlighted, ticked, false, text, shortcut,
                           icon, nullptr);
    return image;
}
} // namespace

TEST_F(LookMenus, MenuItemsNeverShowTicksOrIcons)
{
    juce::DrawableRectangle icon;
    icon.setRectangle(juce::Parallelogram<float>(juce::Rectangle<float>(0.0f, 0.0f, 16.0f, 16.0f)));
    icon.setFill(juce::Colours::red);

    const auto plain = drawMenuItem(look, false, nullptr);
    EXPECT_FALSE(isBlank(plain));
    for (bool highlighted : {false, true})
    {
        EXPECT_EQ(meanDifference(drawMenuItem(look, true, nullptr, highlighted),
                                 drawMenuItem(look, false, nullptr, highlighted)),
                  0.0);
        EXPECT_EQ(meanDifference(drawMenuItem(look, true, &icon, highlighted),
                                 drawMenuItem(look, false, nullptr, highlighted)),
                  0.0);
    }
}

TEST_F(LookMenus, MenuItemColoursForHighlightedAndInactiveItems)
{
    const juce::Rectangle<int> textArea(60, 4, 80, 24);

    const auto normal = drawMenuItem(look, false, nullptr);
    EXPECT_EQ(normal.getPixelAt(5, 15).getAlpha(), 0);
    EXPECT_LE(channelDistance(strongestInk(normal, textArea), juce::Colour(0xffd2d3d3)), 12);

    const auto highlighted = drawMenuItem(look, false, nullptr, true);
    EXPECT_EQ(highlighted.getPixelAt(5, 15).getARGB(), 0xff407271u);
    int nearWhite = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x)
            nearWhite += channelDistance(highlighted.getPixelAt(x, y), juce::Colour(0xfffafbfb)) < 24 ? 1 : 0;
    EXPECT_GT(nearWhite, 20) << "highlighted text is near white";

    const auto inactive = drawMenuItem(look, false, nullptr, false, false);
    EXPECT_NEAR(strongestInk(inactive, textArea).getAlpha(), juce::roundToInt(0.3f * 255.0f), 3);
}

TEST_F(LookMenus, MenuShortcutStaysClearOfTheCentredItemText)
{
    // The item text sits in the middle; a shortcut goes to the right edge instead of over it.
    const auto textOnly = drawMenuItem(look, false, nullptr, false, true, "Preset");
    const auto shortcutOnly = drawMenuItem(look, false, nullptr, false, true, "", "X");
    const auto text = inkRange(textOnly.getClippedImage({0, 2, 200, 28}), false);
    const auto shortcut = inkRange(shortcutOnly.getClippedImage({0, 2, 200, 28}), false);
    ASSERT_FALSE(text.isEmpty());
    ASSERT_FALSE(shortcut.isEmpty());
    EXPECT_GT(shortcut.getStart(), text.getEnd());
    EXPECT_GT(shortcut.getEnd(), 190);
}

TEST_F(LookMenus, MenuSeparatorIsOneLineAtTheBottom)
{
    juce::Image image(juce::Image::ARGB, 200, 10, true);
    juce::Graphics g(image);
    look.drawPopupMenuItem(g, {0, 0, 200, 10}, true, true, false, false, false, {}, {}, nullptr, nullptr);
    const auto rows = inkRange(image, true);
    EXPECT_EQ(rows, juce::Range<int>(9, 10));
}

//==============================================================================
// Scheme, font and lifetime

namespace
{
const Look::SchemeColour* schemeEntry(int id)
{
    for (const auto& colour : Look::colourScheme())
        if (colour.id == id)
            return &colour;
    return nullptr;
}

std::string colourIdName(int id)
{
    std::ostringstream name;
    name << "colour id 0x" << std::hex << id;
    return name.str();
}
} // namespace

TEST_F(LookScheme, EveryColourOfTheSchemeIsWhatTheLookAndItsComponentsFind)
{
    ASSERT_FALSE(Look::colourScheme().empty());
    // A component with no look of its own finds its colours through the default, which is the Look.
    juce::Component component;
    std::set<int> seen;
    for (const auto& [id, argb] : Look::colourScheme())
    {
        SCOPED_TRACE(colourIdName(id));
        EXPECT_TRUE(seen.insert(id).second) << "set twice: only the later value takes effect";
        EXPECT_EQ(look.findColour(id).getARGB(), argb);
        EXPECT_EQ(component.findColour(id).getARGB(), argb);
    }
}

TEST_F(LookScheme, CoversEveryColourTheDrawingReadsAndLeavesTheRestToTheDarkScheme)
{
    // The Look's drawing and the editor read these through findColour; one left out of the scheme
    // would quietly draw in the dark scheme's colour instead of the product's.
    for (int id :
         {(int)juce::Label::textColourId, (int)juce::PopupMenu::backgroundColourId,
          (int)juce::PopupMenu::textColourId, (int)juce::PopupMenu::headerTextColourId,
          (int)juce::PopupMenu::highlightedTextColourId, (int)juce::PopupMenu::highlightedBackgroundColourId,
          (int)juce::TextButton::buttonColourId, (int)juce::TextButton::textColourOffId,
          (int)juce::TextButton::textColourOnId, (int)juce::Slider::textBoxTextColourId})
        EXPECT_NE(schemeEntry(id), nullptr) << colourIdName(id);

    // Everything the scheme leaves alone is the framework's dark scheme.
    const juce::LookAndFeel_V4 dark;
    for (int id : {(int)juce::Slider::thumbColourId, (int)juce::Slider::trackColourId,
                   (int)juce::ResizableWindow::backgroundColourId, (int)juce::ComboBox::backgroundColourId,
                   (int)juce::TooltipWindow::textColourId})
    {
        SCOPED_TRACE(colourIdName(id));
        EXPECT_EQ(schemeEntry(id), nullptr);
        EXPECT_EQ(look.findColour(id), dark.findColour(id));
    }
}

TEST_F(LookScheme, EmbeddedTypefaceIsTheDefaultSansSerifFace)
{
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &look);
    EXPECT_EQ(juce::Font(14.0f).getTypefacePtr()->getName(), "League Spartan");
    juce::Label label;
    EXPECT_EQ(look.getLabelFont(label).getTypefacePtr()->getName(), "League Spartan");
}

TEST(LookLifetime, ClosingTwoEditorsInEitherOrderLeavesNoDanglingDefault)
{
    for (bool newestClosesFirst : {true, false})
    {
        SCOPED_TRACE(newestClosesFirst ? "newest closes first" : "oldest closes first");
        auto older = std::make_unique<Look>();
        auto newer = std::make_unique<Look>();
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), newer.get());

        // A component on the screen follows every change of the default.
        juce::Label label("label", "DRIVE");
        label.setSize(80, 20);
        OnDesktop desktop(label);
        EXPECT_EQ(&label.getLookAndFeel(), newer.get());

        auto& firstToClose = newestClosesFirst ? newer : older;
        auto& stillOpen = newestClosesFirst ? older : newer;
        firstToClose.reset();
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), stillOpen.get());
        EXPECT_EQ(&label.getLookAndFeel(), stillOpen.get());
        EXPECT_FALSE(isBlank(snapshot(label)));

        stillOpen.reset();
        EXPECT_EQ(dynamic_cast<Look*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
        EXPECT_EQ(dynamic_cast<Look*>(&label.getLookAndFeel()), nullptr);
        EXPECT_FALSE(isBlank(snapshot(label)));

        // The framework's own face is back for new text.
        EXPECT_NE(juce::Font(14.0f).getTypefacePtr()->getName(), "League Spartan");
    }
}

TEST(LookLifetime, AnotherDefaultSetMeanwhileIsLeftAlone)
{
    juce::LookAndFeel_V4 other;
    {
        Look look;
        juce::LookAndFeel::setDefaultLookAndFeel(&other);
    }
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &other);

    // A Look closed while an older one is not the default does not take the default over either.
    auto older = std::make_unique<Look>();
    auto newer = std::make_unique<Look>();
    juce::LookAndFeel::setDefaultLookAndFeel(&other);
    newer.reset();
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &other);
    older.reset();
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &other);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
