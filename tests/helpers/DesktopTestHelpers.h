// A component in a window of its own on the (virtual) display, so that tests can move the
// process's main mouse source over it as the windowing system would.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

class OnDesktop
{
public:
    explicit OnDesktop(juce::Component& c)
        : component(c)
    {
        component.setTopLeftPosition(60, 60);
        component.addToDesktop(0);
        component.setVisible(true);
    }

    ~OnDesktop()
    {
        leave();
        component.removeFromDesktop();
    }

    void moveMouseTo(juce::Point<float> local)
    {
        auto* peer = component.getPeer();
        ASSERT_NE(peer, nullptr);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, local, juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

    void hover(juce::Point<float> local) { moveMouseTo(local); }
    void hover() { moveMouseTo(component.getLocalBounds().getCentre().toFloat()); }
    void leave() { moveMouseTo({-200.0f, -200.0f}); }

private:
    juce::Component& component;
};
