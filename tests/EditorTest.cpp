// The plug-in window: its layout at the smallest, default and largest sizes (including the first
// layout, whose labels still carry the framework's font), the sound buttons and the GATE/WAH
// binding, value texts, the power button, the preset browser over a folder of real preset files,
// the remembered size, the background cache, and editors opened, closed and open side by side.
#include "editor/PresetBrowser.h"
#include "editor/QuillmarkProcessorEditor.h"
#include "helpers/DesktopTestHelpers.h"
#include "helpers/ProcessorTestHelpers.h"
#include "visuals/Frame.h"
#include "visuals/TriangleButton.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Rect = juce::Rectangle<int>;

// Searches depth first and tests a child before its own children, so the first match in stacking
// order from the back wins. The cast filters by type before the predicate runs, and nullptr means
// that nothing in the whole subtree matched.
template <typename Type>
Type* findChild(juce::Component& root, const std::function<bool(Type&)>& matches)
{
    for (auto* child : root.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*>(child); typed != nullptr && matches(*typed))
            return typed;
        if (auto* found = findChild<Type>(*child, matches))
            return found;
    }
    return nullptr;
}

// The window's parts, found the way a user sees them: by their texts.
struct Window
{
    explicit Window(QuillmarkProcessor& processor)
        : editor(processor, processor.parameterState)
    {
    }

    // The search runs anew on each call and compares the text shown at that moment. Once a preset
    // is loaded, the presets button is therefore found under the preset's name and no longer under
    // PRESETS.
    juce::Button& button(const juce::String& text)
    {
        auto* found =
            findChild<juce::Button>(editor, [&](juce::Button& b) { return b.getButtonText() == text; });
        EXPECT_NE(found, nullptr) << text;
        return *found;
    }

    // The cast to a reference throws std::bad_cast when the button with this text is not a
    // TriangleButton, so a wrong name ends the test instead of reading a foreign object.
    TriangleButton& sound(const juce::String& text) { return dynamic_cast<TriangleButton&>(button(text)); }

    juce::Label& label(const juce::String& text)
    {
        auto* found = findChild<juce::Label>(editor, [&](juce::Label& l) { return l.getText() == text; });
        EXPECT_NE(found, nullptr) << text;
        return *found;
    }

    // The slider under a label.
    juce::Slider& slider(const juce::String& labelText)
    {
        // Goes from the label to the component it is attached to. The third slider on the right
        // therefore answers to GATE or WAH, whichever its label reads at the time of the call.
        return dynamic_cast<juce::Slider&>(*label(labelText).getAttachedComponent());
    }

    juce::Slider& mixSlider()
    {
        // Found by its style, because the text beside it changes with the value. The search
        // returns the first horizontal slider it meets.
        return *findChild<juce::Slider>(editor, [](juce::Slider& s)
                                        { return s.getSliderStyle() == juce::Slider::LinearHorizontal; });
    }

    juce::Label& mixLabel()
    {
        // Matches the prefix alone, since the rest of the text is the current value, as in "MIX 37
        // %".
        return *findChild<juce::Label>(editor, [](juce::Label& l) { return l.getText().startsWith("MIX "); });
    }

    Frame& frame()
    {
        return *findChild<Frame>(editor, [](Frame&) { return true; });
    }

    juce::ImageButton& powerButton()
    {
        return *findChild<juce::ImageButton>(editor, [](juce::ImageButton&) { return true; });
    }

    QuillmarkProcessorEditor editor;
};

// Runs the message loop on the test's own thread for the given time. Posted work, such as
// triggered clicks and asynchronous updates, is delivered only while this loop runs, so
// expectations about it have to come afterwards.
void runMessages(int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

void click(juce::Button& button)
{
    // triggerClick only posts a message; the button's handler runs inside the loop that follows.
    // Without that loop the next expectation would still see the state before the click.
    button.triggerClick();
    runMessages();
}

float plain(QuillmarkProcessor& processor, const char* id)
{
    return TestHelpers::plainValue(processor, id);
}

juce::String valueText(juce::Slider& slider)
{
    // Asks the slider to format its current value instead of reading its text box, so the result
    // does not depend on whether the box has been refreshed yet.
    return slider.getTextFromValue(slider.getValue());
}
} // namespace

//==============================================================================
TEST(EditorLayout, DefaultSizeFirstLayoutAndSettled)
{
    // Checks two layout passes over the same window. The positions depend on the label heights,
    // and these change when the first pass gives the labels their own fonts, so the second pass
    // puts some parts elsewhere.
    QuillmarkProcessor processor;
    Window window(processor);
    ASSERT_EQ(window.editor.getBounds(), Rect(0, 0, 900, 350));

    // The first layout runs while the labels still carry the framework's 15-point font (24 high).
    EXPECT_EQ(window.slider("DRIVE").getBounds(), Rect(151, 114, 179, 179));
    EXPECT_EQ(window.slider("BODY").getBounds(), Rect(569, 114, 179, 179));
    EXPECT_EQ(window.button("AMP").getBounds(), Rect(38, 56, 33, 33));

    // A second pass at an unchanged size, now with the final fonts. DRIVE moves from y 114 to 120
    // and AMP from 56 to 63, while their widths and heights stay as they were.
    window.editor.resized();

    struct Expected
    {
        const char* name;
        Rect bounds;
    };
    const Expected buttons[] = {
        {"PRESETS", {337, 2, 225, 39}}, {"<", {300, 5, 34, 33}},      {">", {565, 5, 34, 33}},
        {"AMP", {38, 63, 33, 33}},      {"MOUSE", {288, 61, 71, 62}}, {"WARP", {366, 61, 71, 62}},
        {"WOOLY", {325, 131, 71, 62}},  {"SAW", {464, 61, 71, 62}},   {"BASSY", {542, 61, 71, 62}},
        {"FUZZ", {505, 131, 71, 62}},
    };
    for (const auto& b : buttons)
        EXPECT_EQ(window.button(b.name).getBounds(), b.bounds) << b.name;
    EXPECT_EQ(window.powerButton().getBounds(), Rect(828, 5, 33, 33));
    EXPECT_EQ(window.frame().getBounds(), Rect(325, 93, 250, 201));

    // The outer sliders FAT and OUT are shorter but share the vertical middle of their neighbours:
    // 126 + 137 / 2 and 109 + 171 / 2 are both 194.5. Within each group of three the sliders
    // touch, 44 px apart and 44 px wide.
    const Expected sliders[] = {
        {"FAT", {32, 126, 44, 137}},     {"UP", {76, 109, 44, 171}},     {"DOWN", {120, 109, 44, 171}},
        {"GATE", {734, 109, 44, 171}},   {"TONE", {778, 109, 44, 171}},  {"OUT", {822, 126, 44, 137}},
        {"DRIVE", {151, 120, 179, 179}}, {"BODY", {569, 120, 179, 179}},
    };
    for (const auto& s : sliders)
        EXPECT_EQ(window.slider(s.name).getBounds(), s.bounds) << s.name;

    for (const char* name : {"FAT", "UP", "DOWN", "GATE", "TONE", "OUT"})
    {
        // The sizes are also published as named properties on the slider. A property that is
        // missing or renamed reads as an empty var, which converts to 0, so the comparisons below
        // would fail rather than pass unnoticed.
        auto& slider = window.slider(name);
        EXPECT_EQ(slider.getTextBoxWidth(), 43) << name;
        EXPECT_EQ(slider.getTextBoxHeight(), 17) << name;
        EXPECT_EQ((int)slider.getProperties()["textBoxDown"], 1) << name;
        // The tolerance leaves room for a value that went through a float: 9.9f differs from the
        // double 9.9 by about 4e-7.
        EXPECT_NEAR((double)slider.getProperties()["valueFontHeight"], 9.9, 1e-5) << name;
        EXPECT_NEAR((double)slider.getProperties()["thumbSize"], 33.264, 1e-4) << name;
        EXPECT_NEAR(window.label(name).getFont().getHeight(), 9.9f, 1e-5f) << name;
        EXPECT_EQ(window.label(name).getHeight(), 18) << name;
    }
    for (const char* name : {"DRIVE", "BODY"})
    {
        EXPECT_EQ(window.slider(name).getTextBoxWidth(), 76) << name;
        EXPECT_EQ(window.slider(name).getTextBoxHeight(), 35) << name;
        EXPECT_NEAR(window.label(name).getFont().getHeight(), 11.7f, 1e-5f) << name;
    }
    EXPECT_EQ(window.label("DRIVE").getHeight(), 20);

    auto& mix = window.mixSlider();
    EXPECT_EQ(mix.getBounds(), Rect(396, 321, 108, 23));
    // getBounds() leaves the component's transform out, so the half-pixel shift upwards has to be
    // checked separately from the rectangle above.
    EXPECT_FLOAT_EQ(mix.getTransform().getTranslationY(), -0.5f);
    EXPECT_EQ((double)mix.getProperties()["thumbSize"], 23.0) << "the whole thumb fits the slider";
    // The label starts where the slider ends, 396 + 108 = 504, and has the same top and height.
    EXPECT_EQ(window.mixLabel().getBounds(), Rect(504, 321, 72, 23));
    EXPECT_NEAR(window.mixLabel().getFont().getHeight(), 12.6f, 1e-5f);
}

TEST(EditorLayout, SmallestAndLargestSizes)
{
    QuillmarkProcessor processor;
    Window window(processor);

    // setSize lays the window out again at once, so no message loop is needed before the bounds
    // are read. Whole pixels keep the sizes from being exact multiples: a sound button is 71 x 62
    // at the default size, 35 x 30 here and 141 x 123 at the largest.
    window.editor.setSize(450, 175);
    EXPECT_EQ(window.button("MOUSE").getWidth(), 35);
    EXPECT_EQ(window.button("MOUSE").getHeight(), 30);
    EXPECT_EQ(window.button("PRESETS").getBounds(), Rect(168, 1, 112, 19));
    EXPECT_EQ(window.frame().getBounds(), Rect(162, 46, 125, 100));

    window.editor.setSize(1800, 700);
    EXPECT_EQ(window.button("BASSY").getWidth(), 141);
    EXPECT_EQ(window.button("BASSY").getHeight(), 123);
    EXPECT_EQ(window.frame().getBounds(), Rect(650, 186, 500, 403));
    // The shift grows with the window: half a pixel at 900 wide becomes a whole one at 1800.
    EXPECT_FLOAT_EQ(window.mixSlider().getTransform().getTranslationY(), -1.0f);
}

// Every linear slider's thumb, at both ends of its travel, stays whole inside the slider and clear of
// the value text below it, at the smallest, default and largest sizes: the travel keeps half the
// drawn thumb from each end (the framework's own travel kept 12 px at most, and at 1800 x 700 the
// MIX thumb was cut off at 100 % and the vertical thumbs sat on their 0 % text).
TEST(EditorLayout, SliderThumbsStayWholeAtBothEnds)
{
    QuillmarkProcessor processor;
    Window window(processor);
    for (int width : {450, 900, 1800})
    {
        // The height follows from the width in integer arithmetic, which comes out exact for these
        // three: 175, 350 and 700. The window therefore gets the size asked for, without clamping.
        window.editor.setSize(width, width * 350 / 900);
        std::vector<std::pair<juce::String, juce::Slider*>> sliders{{"MIX", &window.mixSlider()}};
        for (const char* name : {"FAT", "UP", "DOWN", "GATE", "TONE", "OUT"})
            sliders.emplace_back(name, &window.slider(name));

        // Both sliders and names are collected again for each width, and the trace puts the pair
        // into the message of any failure inside the loop.
        for (auto& [name, slider] : sliders)
        {
            SCOPED_TRACE(testing::Message() << name << " at " << width);
            // The pointer tells a missing property from a value of 0. With a plain read, a missing
            // one would give a half thumb of 0 and make the limits below far easier to meet.
            const auto* thumbProperty = slider->getProperties().getVarPointer("thumbSize");
            ASSERT_NE(thumbProperty, nullptr);
            const double half = (double)*thumbProperty / 2.0;
            const double atMinimum = slider->getPositionOfValue(slider->getMinimum());
            const double atMaximum = slider->getPositionOfValue(slider->getMaximum());
            // Comes from the look the slider is drawn with, so the text box position is the one
            // used on screen and not an assumption of the test.
            const auto layout = slider->getLookAndFeel().getSliderLayout(*slider);
            // One pixel of slack is allowed at each end. For MIX at the default size the thumb is
            // 23 px and the slider 108 px wide, so the centre has to stay between 10.5 and 97.5.
            if (slider->isHorizontal())
            {
                EXPECT_GE(atMinimum - half, -1.0);
                EXPECT_LE(atMaximum + half, slider->getWidth() + 1.0);
            }
            else
            {
                // Vertical positions count downwards, so the maximum is at the top edge and the
                // minimum is the end next to the value text.
                EXPECT_GE(atMaximum - half, -1.0);
                EXPECT_LE(atMinimum + half, layout.textBoxBounds.getY() + 1.0);
            }
        }
    }
}

// The knobs' value text keeps its proportion to the window: 13 px at the default size, twice that at
// twice the size (it used to stay 13 px in a box twice as large).
TEST(EditorLayout, KnobValueTextGrowsWithTheWindow)
{
    QuillmarkProcessor processor;
    Window window(processor);
    // The expected heights are 13 px times width / 900. At 450 that is 6.5, so the font height
    // must not be rounded to whole pixels.
    for (auto [width, expectedHeight] : {std::pair{450, 6.5f}, std::pair{900, 13.0f}, std::pair{1800, 26.0f}})
    {
        window.editor.setSize(width, width * 350 / 900);
        for (const char* name : {"DRIVE", "BODY"})
        {
            auto& knob = window.slider(name);
            // A slider shows its value in a Label child of its own, so the first label found
            // inside the knob is the value text. The DRIVE or BODY caption is attached to the knob
            // but is not its child.
            auto* valueText = findChild<juce::Label>(knob, [](juce::Label&) { return true; });
            ASSERT_NE(valueText, nullptr) << name;
            EXPECT_FLOAT_EQ(valueText->getFont().getHeight(), expectedHeight) << name << " at " << width;
        }
    }
}

TEST(EditorLayout, StackingOrder)
{
    QuillmarkProcessor processor;
    Window window(processor);
    // The child list runs from back to front: later children are painted over earlier ones and are
    // the first to be offered the mouse. The order in which the editor adds its parts is therefore
    // visible behaviour.
    const auto& children = window.editor.getChildren();
    EXPECT_EQ(children.getFirst(), &window.mixSlider());
    EXPECT_EQ(children.getLast(), &window.button("BASSY"));
    const int count = children.size();
    const char* topSix[] = {"WARP", "FUZZ", "MOUSE", "WOOLY", "SAW", "BASSY"};
    // With six buttons, index 0 is the sixth from the end, so the table reads from the rearmost
    // sound button to the front one.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(children[count - 6 + i], &window.button(topSix[i])) << topSix[i];
}

TEST(EditorLayout, ClampsSizesOutsideTheRange)
{
    QuillmarkProcessor processor;
    Window window(processor);
    // Both limits keep the proportion of the default window: 1800 x 700 is twice 900 x 350 and 450
    // x 175 is half of it.
    window.editor.setSize(3000, 2000);
    EXPECT_EQ(window.editor.getBounds(), Rect(0, 0, 1800, 700));
    window.editor.setSize(100, 50);
    EXPECT_EQ(window.editor.getBounds(), Rect(0, 0, 450, 175));
}

TEST(EditorLayout, SizeIsRememberedByTheProcessor)
{
    QuillmarkProcessor processor;
    {
        // The inner scope destroys the first editor before the next one is built, so the size can
        // only come back through the processor, which outlives both.
        Window window(processor);
        window.editor.setSize(1350, 525);
    }
    Window reopened(processor);
    EXPECT_EQ(reopened.editor.getBounds(), Rect(0, 0, 1350, 525));

    // A second processor starts at the default size, which shows that the size belongs to one
    // instance and is not shared between them.
    QuillmarkProcessor fresh;
    Window other(fresh);
    EXPECT_EQ(other.editor.getBounds(), Rect(0, 0, 900, 350));
}

TEST(EditorLayout, BackgroundCachedPerPhysicalSize)
{
    QuillmarkProcessor processor;
    Window window(processor);
    // The snapshot paints the editor off screen, and painting is what fills the background cache.
    // Nothing has to be on the desktop for this.
    window.editor.createComponentSnapshot(window.editor.getLocalBounds());
    // The address of the pixel data identifies the cached image. The same address after another
    // paint, and after a layout at an unchanged size, shows that the cache was kept.
    const auto* first = window.editor.getBackgroundCache().getPixelData();
    ASSERT_NE(first, nullptr);
    window.editor.createComponentSnapshot(window.editor.getLocalBounds());
    window.editor.resized();
    window.editor.createComponentSnapshot(window.editor.getLocalBounds());
    EXPECT_EQ(window.editor.getBackgroundCache().getPixelData(), first);

    // A 2x display: drawn again at twice the pixels.
    window.editor.createComponentSnapshot(window.editor.getLocalBounds(), true, 2.0f);
    // The cache is sized in physical pixels: 900 x 350 at scale 2 gives 1800 x 700, although the
    // window itself has not been resized.
    EXPECT_EQ(window.editor.getBackgroundCache().getWidth(), 1800);
    EXPECT_EQ(window.editor.getBackgroundCache().getHeight(), 700);
}

//==============================================================================
TEST(EditorBehaviour, SoundButtonsAndTheGateOrWahSlider)
{
    QuillmarkProcessor processor;
    // Both values are set before the window exists, so the third slider has to pick each one up
    // when it is bound and cannot rely on a change message.
    TestHelpers::setParameter(processor, ParameterIds::wah, 37.5f);
    TestHelpers::setParameter(processor, ParameterIds::gate, 12.5f);
    Window window(processor);

    // Default Wooly: the gate on the third slider.
    EXPECT_TRUE(window.sound("WOOLY").isLit());
    // Halves go to the even neighbour: 12.5 is shown as 12, while 37.5 further down becomes 38.
    EXPECT_EQ(valueText(window.slider("GATE")), "12%");

    click(window.button("SAW"));
    EXPECT_EQ(plain(processor, ParameterIds::sound), 4.0f);
    // The sound buttons act as one group: exactly one may be lit, so the other five are checked as
    // well as the new one.
    for (const char* name : {"WARP", "FUZZ", "MOUSE", "WOOLY", "BASSY"})
        EXPECT_FALSE(window.sound(name).isLit()) << name;
    EXPECT_TRUE(window.sound("SAW").isLit());
    // The same control now has to be looked up as WAH, because its label text changed together
    // with the binding. The label colour marks the change too.
    auto& wahLabel = window.label("WAH");
    EXPECT_EQ(wahLabel.findColour(juce::Label::textColourId), juce::Colour(0xff2fd6ba));
    auto& third = window.slider("WAH");
    EXPECT_DOUBLE_EQ(third.getValue(), 37.5);
    EXPECT_EQ(valueText(third), "38%");
    // Moving the slider now moves Wah, not Gate.
    third.setValue(80.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(plain(processor, ParameterIds::wah), 80.0f);
    // An unchanged Gate shows that the earlier binding was really released; if both were attached,
    // 80 would have reached this parameter as well.
    EXPECT_FLOAT_EQ(plain(processor, ParameterIds::gate), 12.5f);

    click(window.button("FUZZ"));
    EXPECT_EQ(plain(processor, ParameterIds::sound), 1.0f);
    auto& gateLabel = window.label("GATE");
    EXPECT_EQ(gateLabel.findColour(juce::Label::textColourId),
              window.label("TONE").findColour(juce::Label::textColourId));
    EXPECT_EQ(gateLabel.findColour(juce::Label::textColourId), juce::Colour(0xffd2d3d3));
    // Back on Gate, the slider has to take over the stored 12.5. If it kept its own position
    // instead, it would show the 80 just set for Wah.
    EXPECT_DOUBLE_EQ(window.slider("GATE").getValue(), 12.5);

    click(window.button("WARP"));
    EXPECT_EQ(plain(processor, ParameterIds::sound), 0.0f);
    EXPECT_TRUE(window.sound("WARP").isLit());
    for (const char* name : {"FUZZ", "MOUSE", "WOOLY", "SAW", "BASSY"})
        EXPECT_FALSE(window.sound(name).isLit()) << name;
}

TEST(EditorBehaviour, ClickingTheLitSoundSendsNoGesture)
{
    // Counts the starts of gestures, which is how a host learns that the user has taken hold of a
    // parameter. The two empty overrides are there because the base class declares them pure
    // virtual.
    struct GestureCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestures; }
        int gestures = 0;
    } counter;

    QuillmarkProcessor processor;
    Window window(processor);
    processor.addListener(&counter);
    // The default sound is Wooly, so this first click is a real change and has to open exactly one
    // gesture.
    click(window.button("MOUSE"));
    EXPECT_EQ(counter.gestures, 1);
    // The sound is already chosen, so the click must neither start another gesture nor switch the
    // lit button off.
    click(window.button("MOUSE"));
    EXPECT_EQ(counter.gestures, 1);
    EXPECT_TRUE(window.sound("MOUSE").isLit());
    // The listener list holds a plain pointer, so the counter is taken out before the locals are
    // destroyed.
    processor.removeListener(&counter);
}

TEST(EditorBehaviour, FollowsSoundAutomatedFromAnotherThread)
{
    QuillmarkProcessor processor;
    Window window(processor);
    // A host thread moves Sound to BASSY and automates Wah and Gate meanwhile.
    std::thread host(
        [&]
        {
            TestHelpers::setParameter(processor, ParameterIds::sound, 5.0f);
            TestHelpers::setParameter(processor, ParameterIds::wah, 70.0f);
            TestHelpers::setParameter(processor, ParameterIds::gate, 20.0f);
        });
    // Joining first makes sure that all three values are written before the message loop runs. The
    // window then has to catch up with the final state, whatever order its notifications arrive
    // in.
    host.join();
    runMessages(100);
    EXPECT_TRUE(window.sound("BASSY").isLit());
    EXPECT_FALSE(window.sound("WOOLY").isLit());
    // Wah was written after Sound on the other thread, so the newly bound slider must show the
    // latest value, 70.
    EXPECT_DOUBLE_EQ(window.slider("WAH").getValue(), 70.0);

    std::thread back([&] { TestHelpers::setParameter(processor, ParameterIds::sound, 2.0f); });
    back.join();
    runMessages(100);
    EXPECT_TRUE(window.sound("MOUSE").isLit());
    // Gate was set to 20 while the slider belonged to Wah. Rebinding has to fetch that value from
    // the parameter.
    EXPECT_DOUBLE_EQ(window.slider("GATE").getValue(), 20.0);
}

TEST(EditorBehaviour, ValueTexts)
{
    QuillmarkProcessor processor;
    Window window(processor);
    auto& down = window.slider("DOWN");
    // 12.5 and 13.5 are both halves and round in different directions, to 12 and 14, which tells
    // rounding to even apart from always rounding up or down.
    for (auto [value, text] : {std::pair{12.5, "12%"}, std::pair{13.5, "14%"}, std::pair{100.0, "100%"}})
    {
        down.setValue(value);
        EXPECT_EQ(valueText(down), juce::String(text)) << value;
    }

    for (auto [value, text] :
         {std::pair{37.0f, "MIX 37 %"}, std::pair{100.0f, "MIX 100 %"}, std::pair{0.0f, "MIX 0 %"}})
    {
        TestHelpers::setParameter(processor, ParameterIds::mix, value);
        // The label follows the parameter through the message loop, unlike the slider texts above,
        // which are computed on request.
        runMessages();
        EXPECT_EQ(window.mixLabel().getText(), juce::String(text));
    }
    // The slider's own text has a space before the percent sign, which the vertical sliders do
    // not, and lacks the MIX prefix of the label.
    EXPECT_EQ(window.mixSlider().getTextFromValue(60.0), "60 %");
}

TEST(EditorBehaviour, PowerButtonFollowsOnOff)
{
    QuillmarkProcessor processor;
    Window window(processor);
    auto& power = window.powerButton();
    EXPECT_TRUE(power.getToggleState());

    // A click that does not come from the mouse switches the parameter but leaves the display's
    // flag to the next audio block.
    click(power);
    EXPECT_FALSE(power.getToggleState());
    EXPECT_EQ(plain(processor, ParameterIds::onOff), 0.0f);
    // No audio block is processed in this test, so the flag keeps its initial value even though
    // the parameter is already off.
    EXPECT_FALSE(processor.getChain().bypassed.load());

    // The opposite direction: the parameter changes from outside and the button follows through
    // the message loop.
    TestHelpers::setParameter(processor, ParameterIds::onOff, 1.0f);
    runMessages();
    EXPECT_TRUE(power.getToggleState());
}

TEST(EditorBehaviour, MouseClicksOnPowerAndPresets)
{
    QuillmarkProcessor processor;
    Window window(processor);
    OnDesktop desktop(window.editor);

    // Clicked with the mouse: the display's flag changes at once, before any audio block.
    auto& power = window.powerButton();
    // A button's bounds are relative to its parent, here the editor, so the centre is already in
    // the editor's coordinates. The position has to be set before the click, because the click
    // handler treats a click under the mouse differently.
    desktop.hover(power.getBounds().getCentre().toFloat());
    click(power);
    EXPECT_TRUE(processor.getChain().bypassed.load());
    EXPECT_EQ(plain(processor, ParameterIds::onOff), 0.0f);
    click(power);
    EXPECT_FALSE(processor.getChain().bypassed.load());

    // The presets button opens the menu under the mouse; dismissing it turns the button off.
    auto& presets = window.button("PRESETS");
    desktop.hover(presets.getBounds().getCentre().toFloat());
    click(presets);
    // The button stays on for as long as its menu is open, so this also shows that the click
    // opened one.
    EXPECT_TRUE(presets.getToggleState());
    // Returns true only if a menu was active. The menu's completion is delivered as a message, so
    // the loop has to run before the button can be seen turning off.
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    runMessages(100);
    EXPECT_FALSE(presets.getToggleState());
    EXPECT_EQ(presets.getButtonText(), "PRESETS");
}

//==============================================================================
namespace
{
// A folder of preset files, each setting Drive to its own value.
struct PresetFolder
{
    // The folder member is initialised before this body runs, although it is declared at the end
    // of the struct.
    PresetFolder() { folder.createDirectory(); }

    ~PresetFolder() { folder.deleteRecursively(); }

    // Writes a binary ValueTree with a single PARAM child for Drive. Giving each file its own
    // Drive value lets the tests tell from that one parameter which preset was loaded. The stream
    // is closed when the function returns, so the file is complete by the time a caller uses it.
    juce::File add(const juce::String& name, float drive)
    {
        juce::ValueTree tree("Parameters");
        juce::ValueTree parameter("PARAM");
        parameter.setProperty("id", ParameterIds::drive, nullptr);
        parameter.setProperty("value", drive, nullptr);
        tree.appendChild(parameter, nullptr);
        auto file = folder.getChildFile(name);
        juce::FileOutputStream stream(file);
        tree.writeToStream(stream);
        return file;
    }

    // The random suffix keeps test processes that run at the same time from sharing, and deleting,
    // one another's folder.
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("quillmark-editor-presets-" +
                                          juce::String(juce::Random::getSystemRandom().nextInt64()));
};

struct BrowserWindow : Window
{
    BrowserWindow(QuillmarkProcessor& processor, const juce::File& folder)
        : Window(processor)
    {
        // Points the browser at the test's folder after construction, so the results do not depend
        // on presets installed on the machine.
        editor.setPresetFolder(folder);
    }
};
} // namespace

TEST(PresetBrowser, NamesAndCategories)
{
    EXPECT_EQ(PresetBrowser::displayName("/p/0 Crunch.qmk"), "Crunch");
    EXPECT_EQ(PresetBrowser::displayName("/p/0_Crunch.qmk"), "Crunch");
    // The name starts after two characters, the digit and its separator, and ends before the
    // extension. "7" has nothing left after that, so its name is empty.
    EXPECT_EQ(PresetBrowser::displayName("/p/7.qmk"), "");
    EXPECT_EQ(PresetBrowser::categoryOf("/p/5 Wall.qmk"), 5);
    // Only digits that stand for one of the categories count. 9 lies beyond the last one and x is
    // no digit, so both give -1.
    EXPECT_EQ(PresetBrowser::categoryOf("/p/9 Test.qmk"), -1);
    EXPECT_EQ(PresetBrowser::categoryOf("/p/x.qmk"), -1);
}

TEST(PresetBrowser, MenuByCategory)
{
    // These paths need not exist: the menu is built from the strings alone.
    const juce::StringArray files{"/p/0 Crunch.qmk", "/p/1 Thick.qmk", "/p/9 Test.qmk"};
    juce::PopupMenu menu;
    std::array<juce::PopupMenu, PresetBrowser::numCategories> categories;
    PresetBrowser::fillMenu(files, menu, categories);

    std::vector<juce::String> top;
    // The iterator starts before the first item, so next() has to be called before getItem(). It
    // does not descend into submenus, which is why only the heading and the category names are
    // collected here.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        top.push_back(it.getItem().text);
    EXPECT_EQ(top,
              (std::vector<juce::String>{"FACTORY", "Guitar", "Bass", "Synth", "Drums", "Keys", "Destroy"}));

    auto items = [](const juce::PopupMenu& submenu)
    {
        std::vector<std::pair<int, juce::String>> found;
        for (juce::PopupMenu::MenuItemIterator it(submenu); it.next();)
            found.push_back({it.getItem().itemID, it.getItem().text});
        return found;
    };
    // An item's ID is its position in the file list plus one, since a popup menu returns 0 when it
    // is dismissed. Thick is at index 1 and gets ID 2, even though it is the first item of its own
    // submenu.
    EXPECT_EQ(items(categories[0]), (std::vector<std::pair<int, juce::String>>{{1, "Crunch"}}));
    EXPECT_EQ(items(categories[1]), (std::vector<std::pair<int, juce::String>>{{2, "Thick"}}));
    // "9 Test" has no category and appears in no submenu. It still takes up a place in the file
    // list, so the arrows can reach it.
    for (size_t c = 2; c < categories.size(); ++c)
        EXPECT_TRUE(items(categories[c]).empty()) << c;
}

TEST(PresetBrowser, ArrowsWrapAroundAtBothEnds)
{
    PresetFolder presets;
    presets.add("0 Crunch.qmk", 10.0f);
    presets.add("1 Thick.qmk", 20.0f);
    presets.add("9 Test.qmk", 30.0f);

    QuillmarkProcessor processor;
    {
        BrowserWindow window(processor, presets.folder);
        // With no preset chosen yet, the right arrow starts at the first file in name order.
        click(window.button(">"));
        EXPECT_FLOAT_EQ(plain(processor, ParameterIds::drive), 10.0f);
        // The lookup is the real check here, since it only succeeds once the button carries the
        // preset's name.
        EXPECT_EQ(window.button("Crunch").getButtonText(), "Crunch");
    }
    {
        BrowserWindow window(processor, presets.folder);
        // The new window starts without a chosen preset, although the processor still holds the
        // Drive value that the previous window loaded.
        EXPECT_EQ(window.button("PRESETS").getButtonText(), "PRESETS");
        // From that state the left arrow goes to the last file, with Drive 30, and the right arrow
        // then wraps round to the first.
        click(window.button("<"));
        EXPECT_FLOAT_EQ(plain(processor, ParameterIds::drive), 30.0f);
        click(window.button(">"));
        EXPECT_FLOAT_EQ(plain(processor, ParameterIds::drive), 10.0f);
    }
    {
        // Chosen from the menu, then the arrows go on from there and wrap.
        BrowserWindow window(processor, presets.folder);
        window.editor.loadPresetList();
        // Stands for the file list the menu was built from, in the same order, because the menu's
        // result is a position in that list.
        juce::StringArray snapshot;
        for (const auto& file : juce::StringArray{"0 Crunch.qmk", "1 Thick.qmk", "9 Test.qmk"})
            snapshot.add(presets.folder.getChildFile(file).getFullPathName());
        // Calls the menu's completion directly, without showing a menu. Result 2 means index 1,
        // which is Thick with Drive 20.
        window.editor.presetMenuFinished(2, snapshot);
        EXPECT_FLOAT_EQ(plain(processor, ParameterIds::drive), 20.0f);
        EXPECT_EQ(window.button("Thick").getToggleState(), false);
        click(window.button(">"));
        EXPECT_FLOAT_EQ(plain(processor, ParameterIds::drive), 30.0f);
        EXPECT_EQ(window.button("Test").getButtonText(), "Test");
        click(window.button(">"));
        EXPECT_FLOAT_EQ(plain(processor, ParameterIds::drive), 10.0f);

        // Dismissing the menu loads nothing, and the name stays.
        window.editor.presetMenuFinished(0, snapshot);
        EXPECT_FLOAT_EQ(plain(processor, ParameterIds::drive), 10.0f);
        EXPECT_EQ(window.button("Crunch").getButtonText(), "Crunch");
    }
}

TEST(PresetBrowser, FollowsAProgramChosenByTheHost)
{
    PresetFolder presets;
    presets.add("0 Crunch.qmk", 10.0f);
    presets.add("1 Thick.qmk", 20.0f);
    presets.add("9 Test.qmk", 30.0f);

    // Program 0 is the defaults, program k the k-th preset file.
    QuillmarkProcessor processor(presets.folder);
    {
        // A plain Window is enough here, because the processor was given the folder and the
        // browser follows its programs.
        Window window(processor);
        // Called on the message thread, so the name has to be right immediately, without running
        // the loop.
        processor.setCurrentProgram(2);
        EXPECT_EQ(window.button("Thick").getButtonText(), "Thick");
        // The arrows go on from the host's choice.
        click(window.button(">"));
        EXPECT_FLOAT_EQ(plain(processor, ParameterIds::drive), 30.0f);
        // The arrow moves the processor's program along with the preset: from program 2 to 3, the
        // third file. The host and the window thus share one position.
        EXPECT_EQ(processor.getCurrentProgram(), 3);

        // From a thread of the host's own: the name follows once the message thread runs.
        std::thread hostThread([&] { processor.setCurrentProgram(1); });
        hostThread.join();
        runMessages(100);
        EXPECT_EQ(window.button("Crunch").getButtonText(), "Crunch");

        // Program 0 has no file, so the button shows its neutral text again and the next right
        // arrow begins at the first preset.
        processor.setCurrentProgram(0);
        EXPECT_EQ(window.button("PRESETS").getButtonText(), "PRESETS");
        click(window.button(">"));
        EXPECT_FLOAT_EQ(plain(processor, ParameterIds::drive), 10.0f);
    }
    {
        // A window opened later shows the program the host chose while it was closed.
        processor.setCurrentProgram(2);
        Window window(processor);
        EXPECT_EQ(window.button("Thick").getButtonText(), "Thick");
        click(window.button("<"));
        EXPECT_FLOAT_EQ(plain(processor, ParameterIds::drive), 10.0f);
    }
}

TEST(PresetBrowser, EmptyOrMissingFolderAndABrokenFile)
{
    QuillmarkProcessor processor;
    // A marker value: it differs from the Drive of the preset files below, so any unwanted load
    // would show up in the later checks.
    TestHelpers::setParameter(processor, ParameterIds::drive, 5.0f);
    {
        // Declared before the window, so the folder is deleted only after the window has gone.
        PresetFolder empty;
        BrowserWindow window(processor, empty.folder);
        click(window.button(">"));
        click(window.button("<"));
        EXPECT_EQ(window.button("PRESETS").getButtonText(), "PRESETS");
    }
    {
        BrowserWindow window(processor, juce::File("/nonexistent/quillmark/presets"));
        click(window.button("<"));
        EXPECT_EQ(window.button("PRESETS").getButtonText(), "PRESETS");
    }
    EXPECT_FLOAT_EQ(plain(processor, ParameterIds::drive), 5.0f);

    // A file that cannot be read: the error line, nothing changed, the window goes on, and a name
    // of one character shows as nothing.
    PresetFolder presets;
    // (A tree that claims two billion children.)
    const unsigned char damaged[] = {'P', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f};
    presets.folder.getChildFile("0 Broken.qmk").replaceWithData(damaged, sizeof(damaged));
    // Comes after "0 Broken.qmk" in name order, so the second click on the arrow reaches it.
    presets.add("7.qmk", 40.0f);
    BrowserWindow window(processor, presets.folder);
    // Only the click runs while the output is captured, so the error line found below comes from
    // this load. Each capture has to be ended by GetCapturedStdout.
    testing::internal::CaptureStdout();
    click(window.button(">"));
    const auto printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("LOAD PRESET ERROR"), std::string::npos);
    EXPECT_FLOAT_EQ(plain(processor, ParameterIds::drive), 5.0f);
    // A file that fails to load still becomes the current position and shows its name. Otherwise
    // the next click would try the same file again and never get past it.
    EXPECT_EQ(window.button("Broken").getButtonText(), "Broken");
    click(window.button(">"));
    EXPECT_FLOAT_EQ(plain(processor, ParameterIds::drive), 40.0f);
    // The name is empty, so the search goes by type and empty text; only a TextButton counts.
    EXPECT_NE(findChild<juce::TextButton>(window.editor,
                                          [](juce::TextButton& b) { return b.getButtonText().isEmpty(); }),
              nullptr);
}

//==============================================================================
TEST(EditorLifetime, OpenCloseTwiceAndTwoAtOnce)
{
    QuillmarkProcessor first, second;
    // The second round shows that closing leaves the processor ready for another editor, with the
    // open flag set and cleared once more.
    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(first.createEditor());
        EXPECT_TRUE(first.editorOpen.load());
        editor->createComponentSnapshot(editor->getLocalBounds());
        editor.reset();
        EXPECT_FALSE(first.editorOpen.load());
    }

    std::unique_ptr<juce::AudioProcessorEditor> a(first.createEditor());
    std::unique_ptr<juce::AudioProcessorEditor> b(second.createEditor());
    // The default look is global to the process, so with two windows open it belongs to the one
    // created last.
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &b->getLookAndFeel());
    a->createComponentSnapshot(a->getLocalBounds());
    b->createComponentSnapshot(b->getLocalBounds());

    // The newer window closes first: the older one's look is the default again and still paints.
    b.reset();
    EXPECT_TRUE(first.editorOpen.load());
    EXPECT_FALSE(second.editorOpen.load());
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &a->getLookAndFeel());
    // Painting after the other window has gone would fail if this one still depended on a look
    // that was destroyed with it.
    const auto picture = a->createComponentSnapshot(a->getLocalBounds());
    EXPECT_TRUE(picture.isValid());
    a.reset();
    EXPECT_FALSE(first.editorOpen.load());
}

TEST(EditorLifetime, SurvivesAudioWhileOpening)
{
    QuillmarkProcessor processor;
    // Preparation has to be finished before the audio thread starts processing blocks.
    processor.prepareToPlay(48000.0, 256);
    std::atomic<bool> running{true};
    std::thread audio(
        [&]
        {
            // One buffer is processed in place again and again, so each block's output is the next
            // block's input. The test looks at the threads working together, not at the sound.
            auto buffer = TestHelpers::sineBuffer(2, 256, 48000.0, 220.0);
            juce::MidiBuffer midi;
            while (running.load())
                processor.processBlock(buffer, midi);
        });
    for (int i = 0; i < 5; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
        // Gives the open window time to handle its messages while blocks are being processed,
        // before it is painted and closed.
        runMessages(60);
        editor->createComponentSnapshot(editor->getLocalBounds());
    }
    // The thread uses the processor by reference, so it has to be stopped and joined before the
    // processor goes out of scope.
    running = false;
    audio.join();
    EXPECT_FALSE(processor.editorOpen.load());
}
