// Test entry point: brings up JUCE's message manager and GUI so that editors, images and fonts can
// be created headless, and windows can be put on a virtual X display.
#include "helpers/TestDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main(int argc, char** argv)
{
    const TestDisplay::WindowManagerAtoms atoms;
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
