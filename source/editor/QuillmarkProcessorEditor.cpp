#include "QuillmarkProcessorEditor.h"

#include "processor/QuillmarkProcessor.h"

QuillmarkProcessorEditor::QuillmarkProcessorEditor (QuillmarkProcessor& owner, juce::AudioProcessorValueTreeState&)
    : AudioProcessorEditor (owner)
    , quillmark (owner)
    , controls (owner)
{
    addAndMakeVisible (controls);
    setResizable (true, true);
    setSize (quillmark.editorSize.width, quillmark.editorSize.height);
    quillmark.editorOpen.store (true);
}

QuillmarkProcessorEditor::~QuillmarkProcessorEditor()
{
    quillmark.editorOpen.store (false);
}

void QuillmarkProcessorEditor::resized()
{
    controls.setBounds (getLocalBounds());
    quillmark.editorSize = { getWidth(), getHeight() };
}
