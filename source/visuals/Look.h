// The product's look-and-feel: colour scheme, embedded typeface and the image-based drawing of
// knobs, sliders, buttons, combo boxes and pop-up menus. From its constructor on it is the
// process-wide default, so that menus, tooltips and alert windows draw through it too; the
// framework's own text buttons (those that choose no colours of their own) get a flat face in the
// palette, with text that reads in every state.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class Look : public juce::LookAndFeel_V4
{
public:
    // Per-control styling: the editor sets these component properties and the drawing reads them.
    struct PropertyKeys
    {
        // Button text height as a fraction of the button height (number).
        static constexpr const char* fontScale = "fontScale";
        // Whether a linear slider marks the middle of its travel (bool).
        static constexpr const char* centreTick = "centreTick";
        // Edge of a linear slider's square thumb, in pixels (number).
        static constexpr const char* thumbSize = "thumbSize";
        // Bold value-text height in pixels (number); switches the value text to "valueColour".
        static constexpr const char* valueFontHeight = "valueFontHeight";
        // Value-text colour as an ARGB integer, read only together with "valueFontHeight".
        static constexpr const char* valueColour = "valueColour";
        // Pixels taken off the bottom of a slider's drawing area (integer).
        static constexpr const char* textBoxDown = "textBoxDown";
        // Plain value-text height in pixels (number), for a value text that grows with the window
        // but keeps the look's colours and weight.
        static constexpr const char* plainValueFontHeight = "plainValueFontHeight";
    };

    // The artwork a text button's face is cut from: the round picture for a square, the pill for
    // about two heights wide, the wide capsule for other widths, none for a button made
    // transparent or narrower than tall.
    enum class ButtonFace
    {
        none,
        round,
        pill,
        wide
    };

    // One colour this look sets over the framework's dark scheme.
    struct SchemeColour
    {
        int id;
        juce::uint32 argb;
    };

    // Every colour the constructor sets, in the order it sets them; every other colour id keeps
    // the framework's dark scheme.
    static const std::vector<SchemeColour>& colourScheme();

    Look();
    ~Look() override;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader(juce::Graphics&, const juce::Rectangle<int>& area,
                                    const juce::String& sectionName) override;

    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;

    juce::Font getLabelFont(juce::Label&) override;

    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                          juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider&) override;
    int getSliderThumbRadius(juce::Slider&) override;

    void drawImageButton(juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                         const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;

private:
    juce::Image ringImage;
    juce::Image ringLitImage;
    juce::Image knobImage;
    juce::Image knobRingImage;
    juce::Image pillImage;
    juce::Image pillLitImage;
    juce::Image roundImage;
    juce::Image roundLitImage;
    juce::Image wideImage;
    juce::Image wideLitImage;
    // The same pictures greyed, for buttons that are switched off.
    juce::Image roundGreyImage;
    juce::Image roundLitGreyImage;
    juce::Image pillGreyImage;
    juce::Image pillLitGreyImage;
    juce::Image wideGreyImage;
    juce::Image wideLitGreyImage;

public:
    // The editor's mix label, recoloured when a horizontal slider is hovered. Not owned; the editor
    // keeps the label alive for as long as anything can paint through this Look.
    juce::Label* linkedLabel = nullptr;

private:
    void drawLevelBar(juce::Graphics&, int x, int width, int height, float sliderPos, float minSliderPos,
                      float maxSliderPos, juce::Slider&);
    static void drawHoverVeil(juce::Graphics&, const juce::Button&, juce::Colour veil);
    // The picture of a text button's face, lit or not, greyed when the button is switched off.
    const juce::Image& picture(ButtonFace, bool lit, bool enabled) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Look)
};
