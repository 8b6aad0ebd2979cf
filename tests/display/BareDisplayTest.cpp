// The plug-in window opened on an X server that has never run a window manager, by a host that
// has not defined the window-manager atoms and installs no X error handler: the process must live
// on. Run on a server of its own (see CMakeLists.txt); exits 77 (skipped) when there is no display
// or the server already knows the atoms, since the check would then prove nothing.
#include "processor/QuillmarkProcessor.h"

#include <X11/Xlib.h>
#include <iostream>
#include <memory>

int main()
{
    if (std::getenv("DISPLAY") == nullptr)
    {
        std::cout << "skipped: no X display" << std::endl;
        return 77;
    }
    // Kept open to the end: the server must not reset between this look and the plug-in's own
    // connection.
    const std::unique_ptr<Display, int (*)(Display*)> probe(XOpenDisplay(nullptr), XCloseDisplay);
    if (probe == nullptr || XInternAtom(probe.get(), "WM_PROTOCOLS", True) != None)
    {
        std::cout << "skipped: the X server already defines the window-manager atoms (or cannot be opened)"
                  << std::endl;
        return 77;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    QuillmarkProcessor processor;
    processor.prepareToPlay(48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
    editor->setVisible(true);
    editor->setSize(1200, 467);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);

    if (editor->getPeer() == nullptr)
    {
        std::cout << "FAILED: the window has no peer on the display" << std::endl;
        return 1;
    }

    editor = nullptr;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    std::cout << "the window opened, resized and closed on a bare X server" << std::endl;
    return 0;
}
