// The plug-in window: two knobs, six vertical sliders, the MIX slider, AMP and power buttons, six
// triangular sound buttons around the centre display, and the preset browser. Every position is
// a fixed proportion of the window's size (450 x 175 to 1800 x 700 at 900 : 350); the background
// is drawn once per physical pixel size into a cache.
#pragma once

#include "EditorLayout.h"
#include "PresetBrowser.h"
#include "WindowManagerAtoms.h"
#include "dsp/drive/Sound.h"
#include "visuals/Frame.h"
#include "visuals/Look.h"
#include "visuals/SpectrumAnalyzer.h"
#include "visuals/TriangleButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class QuillmarkProcessor;

class QuillmarkProcessorEditor : public juce::AudioProcessorEditor, private juce::ChangeListener
{
public:
    QuillmarkProcessorEditor(QuillmarkProcessor& owner, juce::AudioProcessorValueTreeState& parameters);
    ~QuillmarkProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Everything of the window that is not a component; valid once the window has been laid out.
    void drawBackground(juce::Graphics& g) const;

    // The value text of a slider as a whole number (the slider appends its suffix).
    static void roundPercent(juce::Slider& slider);

    // The sound buttons and the third slider's binding for a Sound index (0 Warp .. 5 Bassy).
    void updateSoundButtons(Sound sound);
    static juce::String labelOf(Sound sound);
    void updateMixLabel();

    // The preset browser: the list of preset files, the arrows and the menu.
    void loadPresetList();
    void stepPreset(int direction);
    void showPresetMenu();
    void presetMenuFinished(int result, const juce::StringArray& snapshot);

    // Shows the program the processor last loaded (chosen in the host's list, or here) on the
    // PRESETS button and makes it the browser's current preset; the defaults show "PRESETS".
    void showLoadedProgram();

    // The folder the browser lists: the processor's program folder unless set otherwise.
    void setPresetFolder(const juce::File& folder) { presetFolder = folder; }

    // The background as last drawn, at the window's physical pixel size (null before a paint).
    const juce::Image& getBackgroundCache() const noexcept { return backgroundCache; }

    static constexpr float aspectRatio =
        (float)EditorLayout::defaultWidth / (float)EditorLayout::defaultHeight;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override { showLoadedProgram(); }

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void setUpSlider(juce::Slider& slider, juce::Label& label, const char* text, const char* parameterId,
                     const char* suffix, std::unique_ptr<SliderAttachment>& attachment);

    // First of all members: the window-manager atoms exist before anything here reaches the
    // framework's display connection.
    WindowManagerAtoms windowManagerAtoms;

    juce::Image backgroundCache;
    juce::AudioProcessorValueTreeState& parameters;
    QuillmarkProcessor& quillmark;
    // Declared before every component: it outlives them all.
    Look look;
    // The current size's proportions: every position, the panel and what the background is
    // drawn from.
    EditorLayout layout;
    juce::StringArray presetFiles;
    int currentPresetIndex = 0;
    juce::File presetFolder;

    // Warp's button, then one per network sound in the order of the sounds.
    TriangleButton warpButton{labelOf(Sound::warp)};
    std::array<TriangleButton, Sounds::numNetworks> soundButtons{
        {TriangleButton(labelOf(Sound::fuzz)), TriangleButton(labelOf(Sound::mouse)),
         TriangleButton(labelOf(Sound::wooly)), TriangleButton(labelOf(Sound::saw)),
         TriangleButton(labelOf(Sound::bassy))}};
    std::unique_ptr<juce::ParameterAttachment> soundAttachment;
    juce::String gateParameterId{"Gate"};
    std::unique_ptr<ButtonAttachment> powerAttachment, ampAttachment;

    juce::Slider downSlider;
    juce::Label downLabel;
    std::unique_ptr<SliderAttachment> downAttachment;
    juce::Slider upSlider;
    juce::Label upLabel;
    std::unique_ptr<SliderAttachment> upAttachment;
    juce::Slider gateSlider;
    juce::Label gateLabel;
    std::unique_ptr<SliderAttachment> gateAttachment;
    juce::Slider fatSlider;
    juce::Label fatLabel;
    std::unique_ptr<SliderAttachment> fatAttachment;
    juce::Slider driveSlider;
    juce::Label driveLabel;
    std::unique_ptr<SliderAttachment> driveAttachment;
    juce::Slider bodySlider;
    juce::Label bodyLabel;
    std::unique_ptr<SliderAttachment> bodyAttachment;
    juce::Slider toneSlider;
    juce::Label toneLabel;
    std::unique_ptr<SliderAttachment> toneAttachment;
    juce::Slider outSlider;
    juce::Label outLabel;
    std::unique_ptr<SliderAttachment> outAttachment;
    juce::Slider mixSlider;
    juce::Label mixLabel;
    std::unique_ptr<SliderAttachment> mixAttachment;

    juce::ImageButton powerButton;
    juce::TextButton ampButton, presetsButton, previousButton, nextButton;
    juce::PopupMenu presetMenu;
    std::array<juce::PopupMenu, PresetBrowser::numCategories> categoryMenus;
    Frame frame;
    SpectrumAnalyzer analyzer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuillmarkProcessorEditor)
};
