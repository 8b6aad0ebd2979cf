/*
 * Builds the plug-in window and ties its controls to the parameter state through attachments,
 * which carry changes both ways. The constructor creates and connects everything, then sets the
 * size, which runs the first layout; each later size change places all components again from
 * EditorLayout. The chosen sound passes through one attachment to updateSoundButtons, which also
 * decides whether the third slider drives Gate or Wah. Presets are reached by arrows, by an
 * asynchronous menu or from the processor's program, and these three share currentPresetIndex,
 * which counts from 1 with 0 for none. The window background is drawn into a cached image and
 * drawn again behind the analyzer.
 */
#include "QuillmarkProcessorEditor.h"

#include "processor/Presets.h"
#include "processor/QuillmarkProcessor.h"
#include "visuals/Artwork.h"
#include "visuals/PhysicalPixels.h"

namespace
{
// The triangle inside the sound buttons' artwork; the rest of the picture is margin.
const juce::Rectangle<int> triangleButtonArea{26, 22, 347, 304};

const juce::Colour darkText{0xff191a1a}, lightText{0xffd2d3d3}, litText{0xff2fd6ba};
const juce::Colour verticalSliderTrack{0xff080808}, mixSliderTrack{0xff191a1a};
constexpr double knobValueFontHeight = 13.0; // px at the default width of 900

constexpr float ampFontScale = 0.24f;
} // namespace

// Builds the string from pointer and length, so the label needs no terminating zero.
juce::String QuillmarkProcessorEditor::labelOf(Sound sound)
{
    const auto label = Sounds::traits(sound).label;
    return juce::String(label.data(), label.size());
}

// The order matters: sliders and their attachments come first, then the text functions that
// replace what the attachments installed, then the first sound update, and only then the size,
// whose layout uses all of them.
QuillmarkProcessorEditor::QuillmarkProcessorEditor(QuillmarkProcessor& owner,
                                                   juce::AudioProcessorValueTreeState& parameterState)
    : AudioProcessorEditor(owner)
    , parameters(parameterState)
    , quillmark(owner)
    , presetFolder(owner.getProgramFolder())
    , analyzer(owner.displaySource())
{
    // Children without a look of their own inherit this one from the editor. The destructor has to
    // take it off again, because the look is a member and is destroyed before the component base
    // class.
    setLookAndFeel(&look);

    for (auto* button : {&presetsButton, &previousButton, &nextButton})
    {
        button->setColour(juce::TextButton::textColourOffId, darkText);
        button->setColour(juce::TextButton::textColourOnId, lightText);
    }
    presetsButton.setButtonText("PRESETS");
    previousButton.setButtonText("<");
    nextButton.setButtonText(">");

    // The framework hands the lit picture to the look while the button is pressed or on.
    powerButton.setImages(true, true, true, Artwork::image("power.png"), 1.0f,
                          juce::Colours::transparentBlack, {}, 1.0f, juce::Colours::transparentBlack,
                          Artwork::image("power_lit.png"), 1.0f, juce::Colours::transparentBlack, 0.0f);

    // The clipped images refer to the pixels of the full artwork instead of copying them, and the
    // warp button and the sound buttons share the same two images.
    const auto unlitTriangle = Artwork::image("triangle_button.png").getClippedImage(triangleButtonArea);
    const auto litTriangle = Artwork::image("triangle_button_lit.png").getClippedImage(triangleButtonArea);
    // Points at the atomic value inside the parameter state, so the lambda below reads the current
    // sound whenever it is asked and holds no reference to the editor.
    auto* soundParameter = parameters.getRawParameterValue(ParameterIds::sound);

    warpButton.unlitImage = unlitTriangle;
    warpButton.litImage = litTriangle;
    warpButton.isLit = [soundParameter]
    { return Sounds::fromIndex((int)soundParameter->load()) == Sound::warp; };
    warpButton.setClickingTogglesState(false);
    addAndMakeVisible(warpButton);

    addAndMakeVisible(powerButton);
    addAndMakeVisible(presetsButton);
    addAndMakeVisible(previousButton);
    addAndMakeVisible(nextButton);

    for (size_t i = 0; i < soundButtons.size(); ++i)
    {
        // A reference to the array element, not a copy: the isLit lambda below captures it and
        // must still find the button after the loop has ended.
        auto& button = soundButtons[i];
        button.unlitImage = unlitTriangle;
        button.litImage = litTriangle;
        // A click does not flip the button by itself. The toggle state is set in
        // updateSoundButtons alone, so clicking the sound that is already on leaves it lit.
        button.setClickingTogglesState(false);
        button.isLit = [&button] { return button.getToggleState(); };
        const Sound sound = Sounds::ofNetwork((int)i);
        // The sound is captured by value because the loop variable is gone when the click comes.
        // Choosing the sound already set changes no parameter and so brings no callback; the
        // direct update refreshes the buttons in that case too.
        button.onClick = [this, sound]
        {
            soundAttachment->setValueAsCompleteGesture((float)Sounds::indexOf(sound));
            updateSoundButtons(sound);
        };
        addAndMakeVisible(button);
    }

    // Nothing is called at construction; the first update waits for sendInitialUpdate near the
    // end, when the sliders and labels it touches are set up.
    soundAttachment = std::make_unique<juce::ParameterAttachment>(
        *parameters.getParameter(ParameterIds::sound),
        [this](float value) { updateSoundButtons(Sounds::fromIndex((int)value)); }, nullptr);

    powerButton.setClickingTogglesState(true);
    // The toggle state stands for the open menu: a click turns it on, and presetMenuFinished turns
    // it off.
    presetsButton.setClickingTogglesState(true);
    powerAttachment = std::make_unique<ButtonAttachment>(parameters, ParameterIds::onOff, powerButton);

    addAndMakeVisible(ampButton);
    ampButton.setClickingTogglesState(true);
    ampButton.setButtonText("AMP");
    ampButton.getProperties().set(Look::PropertyKeys::fontScale, (double)ampFontScale);
    ampAttachment = std::make_unique<ButtonAttachment>(parameters, ParameterIds::amp, ampButton);

    setUpSlider(downSlider, downLabel, "DOWN", ParameterIds::down, "%", downAttachment);
    setUpSlider(upSlider, upLabel, "UP", ParameterIds::up, "%", upAttachment);
    setUpSlider(fatSlider, fatLabel, "FAT", ParameterIds::fat, "%", fatAttachment);
    setUpSlider(driveSlider, driveLabel, "DRIVE", ParameterIds::drive, "", driveAttachment);
    setUpSlider(bodySlider, bodyLabel, "BODY", ParameterIds::body, "", bodyAttachment);
    setUpSlider(outSlider, outLabel, "OUT", ParameterIds::out, "dB", outAttachment);
    setUpSlider(mixSlider, mixLabel, "", ParameterIds::mix, " %", mixAttachment);
    // Bound through the member id because updateSoundButtons compares against it and changes the
    // label's text only together with it. The text GATE here therefore requires the id to start as
    // the Gate parameter.
    setUpSlider(gateSlider, gateLabel, "GATE", gateParameterId.toRawUTF8(), "%", gateAttachment);
    setUpSlider(toneSlider, toneLabel, "TONE", ParameterIds::tone, "", toneAttachment);

    // setUpSlider made every slider rotary; these six become vertical, while DRIVE and BODY stay
    // knobs.
    for (auto* slider : {&upSlider, &downSlider, &fatSlider, &gateSlider, &outSlider, &toneSlider})
    {
        slider->setSliderStyle(juce::Slider::LinearVertical);
        slider->setColour(juce::Slider::backgroundColourId, verticalSliderTrack);
        slider->setColour(juce::Slider::trackColourId, verticalSliderTrack);
    }
    outSlider.getProperties().set(Look::PropertyKeys::centreTick, true);
    toneSlider.getProperties().set(Look::PropertyKeys::centreTick, true);

    // After the attachments, which would otherwise supply the parameters' own texts.
    for (auto* slider : {&upSlider, &downSlider, &fatSlider, &gateSlider})
        roundPercent(*slider);

    mixSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    mixSlider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    mixSlider.setColour(juce::Slider::backgroundColourId, mixSliderTrack);
    mixSlider.setColour(juce::Slider::trackColourId, mixSliderTrack);
    mixSlider.getProperties().set(Look::PropertyKeys::centreTick, false);
    // Undoes the attachment made in setUpSlider. An attached label would jump above the slider
    // whenever the slider moves, while this one is placed at its right in resized.
    mixLabel.attachToComponent(nullptr, false);
    mixLabel.setJustificationType(juce::Justification::centredLeft);
    mixLabel.setColour(juce::Label::textColourId, darkText);
    mixLabel.setInterceptsMouseClicks(false, false);
    // The attachment gave the slider its value before this callback existed, so the label is also
    // filled once by hand.
    mixSlider.onValueChange = [this] { updateMixLabel(); };
    updateMixLabel();

    // Hovering the MIX slider lights its label; the slider lies under everything else.
    look.linkedLabel = &mixLabel;
    mixSlider.toBack();

    warpButton.onClick = [this]
    { soundAttachment->setValueAsCompleteGesture((float)Sounds::indexOf(Sound::warp)); };
    // The attachment's own changes of the toggle state run onClick as well, which is why the
    // handler asks where the mouse is.
    powerButton.onClick = [this]
    {
        // Only a click of the mouse switches the display at once; the parameter follows through
        // its attachment either way.
        if (powerButton.isMouseOverOrDragging())
            quillmark.getChain().bypassed = !powerButton.getToggleState();
    };
    presetsButton.onClick = [this] { showPresetMenu(); };
    // The arrows read the folder only while the list is empty and then step through the list in
    // memory; opening the menu reads it anew. If the folder has no presets, stepPreset returns
    // without doing anything.
    previousButton.onClick = [this]
    {
        if (presetFiles.isEmpty())
            loadPresetList();
        stepPreset(-1);
    };
    nextButton.onClick = [this]
    {
        if (presetFiles.isEmpty())
            loadPresetList();
        stepPreset(+1);
    };

    // Promises that paint covers the whole area, so nothing behind the editor is drawn first.
    setOpaque(true);
    addAndMakeVisible(frame);
    frame.addAndMakeVisible(analyzer);
    // The analyzer fills the frame from its origin, so shifting by the frame's position makes the
    // window's background line up behind it. At 900 by 350 the frame sits at (325, 93) and the
    // shift is (-325, -93).
    analyzer.backgroundPainter = [this](juce::Graphics& g)
    {
        g.addTransform(juce::AffineTransform::translation((float)-frame.getX(), (float)-frame.getY()));
        drawBackground(g);
    };

    // Has to precede setSize, since the layout copies the colour of the GATE/WAH label to the
    // sliders' value text.
    soundAttachment->sendInitialUpdate();

    // The sound buttons lie over everything, BASSY topmost.
    warpButton.toFront(false);
    for (auto& button : soundButtons)
        button.toFront(false);

    setResizable(true, false);
    getConstrainer()->setFixedAspectRatio(aspectRatio);
    // The size is kept in the processor, where resized stores it, so a window opened again starts
    // as the last one was left. The call runs the first layout before it returns.
    setSize(quillmark.editorSize.width, quillmark.editorSize.height);
    setResizeLimits(EditorLayout::minimumWidth, EditorLayout::minimumHeight, EditorLayout::maximumWidth,
                    EditorLayout::maximumHeight);

    // A program loaded before this point sent its message to no one here, so the current program
    // is asked for directly as well.
    quillmark.programChanges.addChangeListener(this);
    if (quillmark.getCurrentProgram() != QuillmarkProcessor::defaultProgram)
        showLoadedProgram();

    quillmark.editorOpen.store(true);
    repaint();
}

// The open menu is dismissed first. Its result may still arrive after the editor is gone, and the
// safe pointer in showPresetMenu then drops it. The power and AMP attachments are released while
// their buttons still exist, and the look is detached before it is destroyed.
QuillmarkProcessorEditor::~QuillmarkProcessorEditor()
{
    juce::PopupMenu::dismissAllActiveMenus();
    quillmark.programChanges.removeChangeListener(this);
    powerAttachment.reset();
    ampAttachment.reset();
    setLookAndFeel(nullptr);
    quillmark.editorOpen.store(false);
}

// The attachment is made last because it sets the slider's range, value and text functions at
// once, and the caller's member takes ownership of it. Rotary style and the 60 by 15 text box are
// starting values: callers change the style where needed, and resized sets the box size for every
// slider that keeps one.
void QuillmarkProcessorEditor::setUpSlider(juce::Slider& slider, juce::Label& label, const char* text,
                                           const char* parameterId, const char* suffix,
                                           std::unique_ptr<SliderAttachment>& attachment)
{
    addAndMakeVisible(slider);
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextValueSuffix(suffix);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 60, 15);
    addAndMakeVisible(label);
    label.setText(text, juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centred);
    label.attachToComponent(&slider, false);
    attachment = std::make_unique<SliderAttachment>(parameters, parameterId, slider);
}

// Shows whole numbers: 42.6 reads as 43, followed by the slider's suffix. It has to be called
// again after each new attachment, which installs a text function of its own. Setting the function
// does not refresh the text already shown, hence updateText.
void QuillmarkProcessorEditor::roundPercent(juce::Slider& slider)
{
    slider.textFromValueFunction = [](double value) { return juce::String(juce::roundToInt(value)); };
    slider.updateText();
}

void QuillmarkProcessorEditor::updateMixLabel()
{
    mixLabel.setText("MIX " + juce::String(juce::roundToInt(mixSlider.getValue())) + " %",
                     juce::dontSendNotification);
}

// Runs from the sound attachment's callback and directly from a click on a sound button, so it has
// to give the same result when called twice with the same sound.
void QuillmarkProcessorEditor::updateSoundButtons(Sound sound)
{
    // This button has no toggle state to set: its isLit reads the parameter, so a repaint is
    // enough.
    warpButton.repaint();
    for (size_t i = 0; i < soundButtons.size(); ++i)
        soundButtons[i].setToggleState(sound == Sounds::ofNetwork((int)i), juce::dontSendNotification);

    // The synth sounds put Wah on the third slider in place of Gate.
    const bool wah = Sounds::usesWah(sound);
    const juce::String id = wah ? ParameterIds::wah : ParameterIds::gate;
    // Attaching again only on a real change leaves the slider alone when switching between sounds
    // that share the same parameter.
    if (id != gateParameterId)
    {
        gateParameterId = id;
        // The old attachment must go before the new one is built. Otherwise it would still be
        // listening while the new one moves the slider to the other parameter's value, and would
        // write that value into its own parameter.
        gateAttachment.reset();
        gateAttachment = std::make_unique<SliderAttachment>(parameters, gateParameterId, gateSlider);
        roundPercent(gateSlider);
        gateLabel.setText(wah ? "WAH" : "GATE", juce::dontSendNotification);
    }
    // Outside the test above, so that the colour is also set on the first update, when the id may
    // not change. TONE serves as the reference for the ordinary label colour.
    gateLabel.setColour(juce::Label::textColourId,
                        wah ? litText : toneLabel.findColour(juce::Label::textColourId));
}

//==============================================================================
void QuillmarkProcessorEditor::loadPresetList()
{
    // Full paths, sorted without regard to case. A preset index holds only for the list it was
    // taken from, since a reload can shift the positions.
    presetFiles.clear();
    for (const auto& file : Presets::list(presetFolder))
        presetFiles.add(file.getFullPathName());
    presetFiles.sort(true);
}

// Steps through the list with wrap-around. With 12 files, going forward from 12 gives 13 and wraps
// to 1. From 0, where nothing is chosen yet, forward gives 1 and back gives -1, which wraps to 12.
void QuillmarkProcessorEditor::stepPreset(int direction)
{
    const int count = presetFiles.size();
    if (count <= 0)
        return;

    int next = currentPresetIndex + direction;
    if (next < 1)
        next = count;
    if (next > count)
        next = 1;
    currentPresetIndex = next;
    quillmark.loadPreset(juce::File(presetFiles[next - 1]));

    const auto name = PresetBrowser::displayName(presetFiles[next - 1]);
    if (name != presetsButton.getButtonText())
        presetsButton.setButtonText(name);
}

void QuillmarkProcessorEditor::showPresetMenu()
{
    // Cleared even when no menu opens, so no items of an earlier one remain.
    presetMenu.clear();
    for (auto& menu : categoryMenus)
        menu.clear();

    // The click that turns the button off, or one that does not come from the mouse, opens nothing.
    if (!(presetsButton.isMouseOverOrDragging() && presetsButton.getToggleState()))
        return;

    loadPresetList();
    // The result arrives later, and its item id counts within the list the menu was filled from.
    // The callback keeps this copy, so the id still finds the right file if presetFiles changes
    // meanwhile.
    const auto snapshot = presetFiles;
    PresetBrowser::fillMenu(snapshot, presetMenu, categoryMenus);

    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent(presetsButton)
                             .withMinimumWidth(presetsButton.getWidth())
                             .withMinimumNumColumns(1)
                             .withStandardItemHeight((int)(0.07f * (float)getHeight()));
    // Becomes null when the editor is deleted, so a result that comes after the window has closed
    // is ignored.
    juce::Component::SafePointer<QuillmarkProcessorEditor> editor(this);
    presetMenu.showMenuAsync(options,
                             [editor, snapshot](int result)
                             {
                                 if (editor != nullptr)
                                     editor->presetMenuFinished(result, snapshot);
                             });
}

// Receives the chosen item id, or 0 when the menu was closed without a choice. In that case the
// button still goes off, but the preset, its index and the name shown stay as they were.
void QuillmarkProcessorEditor::presetMenuFinished(int result, const juce::StringArray& snapshot)
{
    presetMenu.clear();
    for (auto& menu : categoryMenus)
        menu.clear();
    // Without notification, as otherwise onClick would run and call showPresetMenu again.
    presetsButton.setToggleState(false, juce::dontSendNotification);
    if (result < 1)
        return;

    // Ids start at 1, so item 3 is snapshot[2]. An id beyond the snapshot loads nothing.
    currentPresetIndex = result;
    if (result <= snapshot.size())
        quillmark.loadPreset(juce::File(snapshot[result - 1]));

    const auto name = juce::isPositiveAndNotGreaterThan(currentPresetIndex, presetFiles.size())
                          ? PresetBrowser::displayName(presetFiles[currentPresetIndex - 1])
                          : juce::String();
    if (name != presetsButton.getButtonText())
        presetsButton.setButtonText(name);
}

// Brings the button's text and the arrows' position in line with the processor's program. Apart
// from the default, program p stands for file p - 1 of the processor's list.
void QuillmarkProcessorEditor::showLoadedProgram()
{
    const auto& programs = quillmark.getProgramFiles();
    const int program = quillmark.getCurrentProgram();
    juce::String name = "PRESETS";
    if (program == QuillmarkProcessor::defaultProgram)
    {
        // Back to the defaults: the arrows start again from either end of the list.
        currentPresetIndex = 0;
    }
    else if (juce::isPositiveAndBelow(program - 1, programs.size()))
    {
        const auto& file = programs.getReference(program - 1);
        if (presetFiles.isEmpty())
            loadPresetList();
        // Looked up by path, because the position in the editor's own sorted list need not match
        // the program number. If the file is not found there, the name is still shown and the
        // arrows keep their old position.
        const int index = presetFiles.indexOf(file.getFullPathName());
        if (index >= 0)
            currentPresetIndex = index + 1;
        name = Presets::displayName(file);
    }
    else
    {
        // A number outside the program list leaves both the text and the index untouched.
        return;
    }

    if (name != presetsButton.getButtonText())
        presetsButton.setButtonText(name);
}

//==============================================================================
void QuillmarkProcessorEditor::paint(juce::Graphics& g)
{
    const float scale = PhysicalPixels::scaleOf(g);
    const auto pixels = PhysicalPixels::sizeFor(getWidth(), getHeight(), scale);

    // Drawn again only when the window's size in physical pixels changes. Opaque, so it is kept
    // without an alpha channel and blitted as a plain copy.
    const bool reusable = backgroundCache.isValid() ? (backgroundCache.getWidth() == pixels.x &&
                                                       backgroundCache.getHeight() == pixels.y)
                                                    : (pixels.x == 0 && pixels.y == 0);
    // A window of no size counts as reusable while there is no cache yet, so no image is made for
    // it.
    if (!reusable)
    {
        // An image needs at least one pixel each way. The final false leaves its memory uncleared,
        // so drawBackground has to cover every pixel.
        backgroundCache =
            juce::Image(juce::Image::RGB, juce::jmax(1, pixels.x), juce::jmax(1, pixels.y), false);
        juce::Graphics cacheGraphics(backgroundCache);
        PhysicalPixels::beginLogicalDrawing(cacheGraphics, scale);
        drawBackground(cacheGraphics);
    }
    PhysicalPixels::blit(g, backgroundCache, scale);
}

// Draws in window coordinates, both for the cache and, shifted, behind the analyzer.
void QuillmarkProcessorEditor::drawBackground(juce::Graphics& g) const
{
    // The panel reaches above the DRIVE label, as high as the label is now.
    layout.windowBackground(driveLabel.getHeight()).draw(g);
}

void QuillmarkProcessorEditor::resized()
{
    const int W = getWidth(), H = getHeight();

    // A host that sets a size outside the range gets the nearest size inside it.
    const int clampedWidth = juce::jlimit(EditorLayout::minimumWidth, EditorLayout::maximumWidth, W);
    const int clampedHeight = juce::jlimit(EditorLayout::minimumHeight, EditorLayout::maximumHeight, H);
    if (clampedWidth != W || clampedHeight != H)
    {
        // This runs resized again with the clamped size, and that inner call does the whole
        // layout. A request for 400 by 160, for example, ends up as 450 by 175.
        setSize(clampedWidth, clampedHeight);
        return;
    }

    // Stored only past the clamp, so the remembered size is within the allowed range.
    quillmark.editorSize = {W, H};
    layout = EditorLayout::compute(W, H);

    const double w = W, h = H;
    const double u = layout.unit;
    // At the default 900 by 350, u is 89.6, and B, s, T and G are 33, 1, 85 and 52.
    const int B = layout.buttonSize, s = layout.sizeStep, T = layout.panelTop, G = layout.panelLeft;
    const double c = layout.topRowOffset;
    const int U1 = layout.unitWhole, U2 = layout.doubleUnit;

    // The top row: presets in the middle between its arrows, power at the right.
    presetsButton.setBounds((int)(0.5 * w - 0.125 * w), (int)(-0.1 * B + c - s), (int)(0.25 * w),
                            (int)(1.2 * B));
    const int topRowY = (int)(c - s);
    // At the default size the arrows keep 3 pixels from the presets button on both sides: the left
    // one ends at 334 against 337, the right one starts at 565 against 562.
    previousButton.setBounds((int)(presetsButton.getX() - 1.106 * B), topRowY, (int)(1.06 * B), B);
    nextButton.setBounds((int)(presetsButton.getRight() + 0.106 * B), topRowY, (int)(1.06 * B), B);
    powerButton.setBounds(layout.powerButtonBounds);

    // The knob row hangs from where the slider labels sit, which depends on the labels' fonts (as
    // the previous layout left them).
    upSlider.setBounds(G, T, U1, U1);
    // The attached label follows its slider at once, so this is the panel's top less the label's
    // height. The bounds just given to UP serve only this reading; its real ones follow with the
    // slider groups.
    const int labelTop = upLabel.getY();
    driveSlider.setBounds(layout.driveKnobX, (int)(labelTop + 0.6 * u), U2, U2);
    frame.setBounds(layout.frameBounds);
    bodySlider.setBounds(layout.bodyKnobX, (int)(labelTop + 0.6 * u), U2, U2);

    // The two slider groups: FAT, UP, DOWN at the left and GATE, TONE, OUT at the right, FAT and
    // OUT shorter and centred on the same band.
    const int bandHeight = layout.sliderBandHeight;
    const float tall = 0.78f * (float)bandHeight;
    const float shortHeight = tall * 0.8f;
    const int a23 = (int)(0.23 * u), a27 = (int)(0.27 * u), a123 = (int)(1.23 * u);
    // A third of the group's width per slider, in whole pixels: at the default size (89 + 24 + 20)
    // / 3 = 44, with the remainder left unused at the right.
    const int leftX = G - a23, leftWidth = (U1 + a27 + a23) / 3;
    const int rightX = layout.groupRightX - a27, rightWidth = (a123 + a27) / 3;
    const int R = juce::roundToInt(1.5 * w / 1800.0);
    // At the default size the band is 219 high and starts at 85. The tall sliders are 170 + 1 high
    // from (219 - 170) / 2 + 85 = 109, the short ones 136 + 1 from 126. R is left out of the
    // centring, so the extra pixel extends them downwards only.
    const int tallHeight = (int)tall + R, tallY = (bandHeight - (int)tall) / 2 + T;
    const int shortH = (int)shortHeight + R, shortY = (bandHeight - (int)shortHeight) / 2 + T;
    fatSlider.setBounds(leftX, shortY, leftWidth, shortH);
    gateSlider.setBounds(rightX, tallY, rightWidth, tallHeight);
    upSlider.setBounds(leftX + leftWidth, tallY, leftWidth, tallHeight);
    toneSlider.setBounds(rightX + rightWidth, tallY, rightWidth, tallHeight);
    downSlider.setBounds(leftX + 2 * leftWidth, tallY, leftWidth, tallHeight);
    outSlider.setBounds(rightX + 2 * rightWidth, shortY, rightWidth, shortH);

    // The six vertical sliders' value text, in the colour the GATE/WAH label has now.
    const auto valueColour = (juce::int64)gateLabel.findColour(juce::Label::textColourId).getARGB();
    for (auto* slider : {&upSlider, &downSlider, &fatSlider, &gateSlider, &toneSlider, &outSlider})
    {
        auto& sliderProperties = slider->getProperties();
        sliderProperties.set(Look::PropertyKeys::textBoxDown, R);
        sliderProperties.set(Look::PropertyKeys::valueFontHeight, (double)(0.011f * (float)W));
        // Stored as a 64-bit integer, which holds any 32-bit ARGB value without turning it
        // negative.
        sliderProperties.set(Look::PropertyKeys::valueColour, valueColour);
        // The thumb's size before the slider lays itself out: its travel keeps half a thumb from
        // each end.
        sliderProperties.set(Look::PropertyKeys::thumbSize, (double)(0.8f * (0.9f * (float)B) * 1.4f));
        // The box width is taken from the slider's own, so the bounds above must already be set.
        slider->setTextBoxStyle(juce::Slider::TextBoxBelow, true, (int)(0.98f * (float)slider->getWidth()),
                                (int)(0.2 * u));
        // Changing properties does not trigger anything by itself; this makes the slider rebuild
        // its text box and layout even when the text box style stayed the same.
        slider->lookAndFeelChanged();
    }

    analyzer.setBounds(0, 0, frame.getWidth(), frame.getHeight());

    // The sound buttons: an odd width, so that the apex sits on a whole pixel.
    const int buttonWidth = (int)(0.0778 * w) | 1;
    // Keeps the proportions of the cropped artwork, 347 by 304. At the default width 70 becomes 71
    // through the lowest bit, which gives a height of 62.
    const int buttonHeight = (int)(buttonWidth * 304.0 / 347.0);
    const int centreX = W / 2 - buttonWidth / 2;
    const int d1 = (int)(0.1415 * w), d2 = (int)(0.0555 * w), d3 = (int)(0.1 * w);
    const int top = (int)(0.1743 * h), low = (int)(0.3743 * h);
    // The offsets are mirrored about the centre, four buttons above and two below. The array
    // follows the order of the networks, not that on the screen, so the indices look shuffled
    // here.
    soundButtons[1].setBounds(centreX - d1, top, buttonWidth, buttonHeight); // MOUSE
    warpButton.setBounds(centreX - d2, top, buttonWidth, buttonHeight);
    soundButtons[2].setBounds(centreX - d3, low, buttonWidth, buttonHeight); // WOOLY
    soundButtons[3].setBounds(centreX + d2, top, buttonWidth, buttonHeight); // SAW
    soundButtons[4].setBounds(centreX + d1, top, buttonWidth, buttonHeight); // BASSY
    soundButtons[0].setBounds(centreX + d3, low, buttonWidth, buttonHeight); // FUZZ

    // MIX under the panel, lifted by half a pixel per 900 pixels of width, its label at its right.
    const int mixY = (int)(layout.panelArea.bottom + 0.18 * u - 2.0 * w / 900.0);
    const float buttonRow = 0.9f * (float)B;
    // At the default size the row is 29 high and the slider 23, so it sits (29 - 23) / 2 = 3
    // pixels below mixY.
    const int mixHeight = (int)((float)(int)buttonRow * 0.8f);
    const int mixWidth = (int)(0.12f * (float)W);
    // The look's default thumb (1.4 times the height) would be cut off by the slider's own edges:
    // at the default MIX of 100 % it showed as half a ring. As high as the slider, it fits; set
    // before the bounds, so that the slider lays out its travel for it.
    mixSlider.getProperties().set(Look::PropertyKeys::thumbSize, (double)mixHeight);
    mixSlider.setBounds(W / 2 - mixWidth / 2, ((int)buttonRow - mixHeight) / 2 + mixY, mixWidth, mixHeight);
    // The transform leaves getRight and getY unchanged, so the label placed next does not take
    // part in the half-pixel lift.
    mixSlider.setTransform(juce::AffineTransform::translation(0.0f, -0.5f * (float)W / 900.0f));
    mixLabel.setBounds(mixSlider.getRight(), mixSlider.getY(), (int)(0.08 * w), mixSlider.getHeight());

    // The knobs' value text grows with the window from the look's 13 px at the default size.
    for (auto* knob : {&driveSlider, &bodySlider})
    {
        const double valueHeight = knobValueFontHeight * (double)W / 900.0;
        const auto* current = knob->getProperties().getVarPointer(Look::PropertyKeys::plainValueFontHeight);
        // The property is missing on the first layout, which counts as a change. At a width of
        // 1350 the height is 13 * 1350 / 900 = 19.5. The text box is rebuilt explicitly only when
        // this value differs.
        const bool heightChanged = current == nullptr || (double)*current != valueHeight;
        knob->getProperties().set(Look::PropertyKeys::plainValueFontHeight, valueHeight);
        knob->setTextBoxStyle(juce::Slider::TextBoxBelow, true, (int)(0.85 * u), (int)(0.4 * u));
        if (heightChanged)
            knob->lookAndFeelChanged();
    }

    const float sliderLabelHeight = 0.011f * (float)W;
    for (auto* label : {&downLabel, &upLabel, &fatLabel, &gateLabel, &toneLabel, &outLabel})
    {
        const juce::Font font(sliderLabelHeight, juce::Font::bold);
        if (label->getFont() != font)
        {
            label->setFont(font);
            label->repaint();
        }
        // Lets a long text be squeezed to 60 % of its width before it is cut short.
        if (label->getMinimumHorizontalScale() != 0.6f)
            label->setMinimumHorizontalScale(0.6f);
        // Attached again, it takes its place above the slider with the new font's height.
        if (auto* owner = label->getAttachedComponent())
            label->attachToComponent(owner, false);
    }
    const juce::Font knobLabelFont(0.013f * (float)W, juce::Font::bold);
    // A new font does not resize an attached label by itself. DRIVE takes its new height when its
    // knob next moves or changes size, so the positions below still use the present one.
    if (driveLabel.getFont() != knobLabelFont)
        driveLabel.setFont(knobLabelFont);

    const auto& panelArea = layout.panelArea;
    const int panelMargin = (int)(0.174 * panelArea.left);
    // Centred over the FAT slider. Vertically its middle lies halfway between the panel's top and
    // a line two margins and a label's height above the DRIVE label, plus a small shift that grows
    // with the width. FAT and DRIVE must therefore be placed first.
    ampButton.setBounds(fatSlider.getX() + fatSlider.getWidth() / 2 - B / 2,
                        juce::roundToInt(11.0 * w / 1800.0) - B / 2 +
                            (panelArea.top + driveLabel.getY() - 2 * panelMargin - driveLabel.getHeight()) /
                                2,
                        B, B);

    if (bodyLabel.getFont() != knobLabelFont)
        bodyLabel.setFont(knobLabelFont);
    const juce::Font mixFont(0.014f * (float)W, juce::Font::bold);
    if (mixLabel.getFont() != mixFont)
        mixLabel.setFont(mixFont);
}
