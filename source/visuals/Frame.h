// The plain container that holds the centre display: it only gives the display its place in the
// window and lets clicks on its empty area reach what lies behind.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class Frame : public juce::Component
{
public:
    Frame();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Frame)
};
