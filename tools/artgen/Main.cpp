// QuillmarkArtgen: draws every picture of the product's artwork and writes it to resources/images,
// plus a contact sheet to docs/. Deterministic: the same program writes the same bytes every run.
//
//   QuillmarkArtgen [--root <project folder>] [--script-font <otf or ttf>]
//
// The root defaults to the source folder the program was built from; the script face of the
// wordmark defaults to Debian's Dancing Script Bold (package fonts-dancingscript).
#include "ContactSheet.h"
#include "Pictures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>

namespace
{
// One row of the table in main. The drawing is held as a callable, so a picture is rendered only
// when its turn to be written comes.
struct Picture
{
    // File name inside resources/images. Its ending also picks the encoder: .jpg gives JPEG,
    // anything else PNG.
    const char* name;
    // A std::function rather than a plain function pointer, because the logo's lambda captures the
    // script face.
    std::function<juce::Image()> draw;
};

// Returns null when the file cannot be read, so callers must test the result before drawing with
// it.
juce::Typeface::Ptr loadTypeface(const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return {};
    return juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
}

// Encodes the whole picture in memory before touching the disk, so a failed encoding leaves an
// existing file as it was. Returns false on a failed encoding or write; the success line is
// printed only after the write.
bool writeImage(const juce::Image& image, const juce::File& file, bool jpeg)
{
    juce::MemoryOutputStream bytes;
    if (jpeg)
    {
        juce::JPEGImageFormat format;
        format.setQuality(0.9f);
        if (!format.writeImageToStream(image, bytes))
            return false;
    }
    else
    {
        juce::PNGImageFormat format;
        if (!format.writeImageToStream(image, bytes))
            return false;
    }
    // The result is not tested here: if the folder is still absent, the write below fails and
    // reports it.
    file.getParentDirectory().createDirectory();
    if (!file.replaceWithData(bytes.getData(), bytes.getDataSize()))
        return false;
    std::cout << file.getFileName() << "  " << image.getWidth() << " x " << image.getHeight() << "  "
              << bytes.getDataSize() << " bytes" << std::endl;
    return true;
}
} // namespace

int main(int argc, char* argv[])
{
    // Declared first so that it is destroyed last, after the typefaces and images that depend on
    // JUCE.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::File root(QUILLMARK_SOURCE_DIR);
    juce::File scriptFont("/usr/share/fonts/opentype/dancingscript/DancingScript-Bold.otf");
    // Options come as name and value pairs, and the bound keeps argv[i + 1] in range. With both
    // options given, argc is 5 and i takes the values 1 and 3.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option(argv[i]), value(argv[i + 1]);
        // A relative value is resolved against the working directory, while getChildFile returns
        // an absolute one unchanged.
        if (option == "--root")
            root = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        else if (option == "--script-font")
            scriptFont = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        else
        {
            std::cerr << "unknown option " << option << std::endl;
            // Exit code 2 means a bad command line; 1 means a font or picture failed to load or be
            // written.
            return 2;
        }
    }

    // Both faces are loaded before the first picture is drawn, so a missing font ends the run with
    // no artwork replaced.
    const auto scriptFace = loadTypeface(scriptFont);
    if (scriptFace == nullptr)
    {
        std::cerr << "cannot load the script face " << scriptFont.getFullPathName()
                  << " (install fonts-dancingscript)" << std::endl;
        return 1;
    }
    // Depends on the root, so it has to follow the option loop.
    const auto labelFace = loadTypeface(root.getChildFile("resources/fonts/Spartan-Medium.ttf"));
    if (labelFace == nullptr)
    {
        std::cerr << "cannot load resources/fonts/Spartan-Medium.ttf (run tools/fonts/make_font.py)"
                  << std::endl;
        return 1;
    }

    using artgen::ButtonFace;
    // Rows are drawn and written in this order.
    const Picture pictures[] = {
        {"knob.png", [] { return artgen::drawKnob(); }},
        {"knob_ring.png", [] { return artgen::drawKnobRing(); }},
        {"ring.png", [] { return artgen::drawRing(false); }},
        {"ring_lit.png", [] { return artgen::drawRing(true); }},
        {"pill.png", [] { return artgen::drawButton(400, 200, ButtonFace::grey, false); }},
        {"pill_lit.png", [] { return artgen::drawButton(400, 200, ButtonFace::greyLit, true); }},
        {"wide.png", [] { return artgen::drawButton(400, 200, ButtonFace::teal, false); }},
        {"wide_lit.png", [] { return artgen::drawButton(400, 200, ButtonFace::tealLit, false); }},
        {"round.png", [] { return artgen::drawButton(200, 200, ButtonFace::grey, false); }},
        {"round_lit.png", [] { return artgen::drawButton(200, 200, ButtonFace::greyLit, false); }},
        {"triangle_dim.png", [] { return artgen::drawDisplayTriangle(0); }},
        {"triangle_mid.png", [] { return artgen::drawDisplayTriangle(1); }},
        {"triangle_bright.png", [] { return artgen::drawDisplayTriangle(2); }},
        {"triangle_button.png", [] { return artgen::drawTriangleButton(false); }},
        {"triangle_button_lit.png", [] { return artgen::drawTriangleButton(true); }},
        {"power.png", [] { return artgen::drawPower(false); }},
        {"power_lit.png", [] { return artgen::drawPower(true); }},
        {"tile.jpg", [] { return artgen::drawTile(); }},
        {"logo.png", [&] { return artgen::drawLogo(scriptFace); }},
    };

    const auto imageFolder = root.getChildFile("resources/images");
    // Keyed by file name, so the sheet receives the pictures sorted by name, not in table order.
    artgen::ImageSet written;
    for (const auto& picture : pictures)
    {
        const juce::String name(picture.name);
        const auto file = imageFolder.getChildFile(name);
        // The first failure ends the run; pictures written before it stay on disk.
        if (!writeImage(picture.draw(), file, name.endsWith(".jpg")))
        {
            std::cerr << "cannot write " << file.getFullPathName() << std::endl;
            return 1;
        }
        // The sheet shows the pictures as the product will see them: decoded from the files.
        written[name] = (juce::ImageFileFormat::loadFrom(file));
    }

    // Needs the complete set, so it runs after the loop.
    const auto sheet = artgen::drawContactSheet(written, labelFace);
    if (!writeImage(sheet, root.getChildFile("docs/artwork-contact-sheet.png"), false))
        return 1;
    return 0;
}
