// The plug-in window. Until the product's own layout lands it shows the framework's generic
// controls for every parameter, at the product's window size.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuillmarkProcessor;

class QuillmarkProcessorEditor : public juce::AudioProcessorEditor
{
public:
    QuillmarkProcessorEditor (QuillmarkProcessor& owner, juce::AudioProcessorValueTreeState& parameters);
    ~QuillmarkProcessorEditor() override;

    void resized() override;

private:
    QuillmarkProcessor& quillmark;
    juce::GenericAudioProcessorEditor controls;
};
