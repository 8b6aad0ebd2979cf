// A window of the framework with an empty component of the plug-in's default size in it: what any
// open window of this framework costs while nothing happens in it (its repaint and vertical-blank
// timers, the X connection), measured beside the idle Standalone so that the difference is what
// the plug-in's own window adds.
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// The editor's default size (EditorLayout::defaultWidth x defaultHeight); kept literal so that
// this baseline depends on nothing of the plug-in.
constexpr int contentWidth = 900, contentHeight = 350;

class BareWindow : public juce::DocumentWindow
{
public:
    BareWindow()
        : DocumentWindow("Bare window", juce::Colours::black,
                         DocumentWindow::minimiseButton | DocumentWindow::closeButton)
    {
        auto* content = new juce::Component();
        content->setSize(contentWidth, contentHeight);
        setContentOwned(content, true);
        centreWithSize(getWidth(), getHeight());
        setVisible(true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class BareWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "quillmark-bare-window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override { window = std::make_unique<BareWindow>(); }
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<BareWindow> window;
};
} // namespace

START_JUCE_APPLICATION(BareWindowApplication)
