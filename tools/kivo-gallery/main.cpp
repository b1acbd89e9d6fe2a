// kivo-gallery: writes one PNG showing every control of the UI kit in its states, at 1x and 2x.
#include "Gallery.h"

#include <iostream>

int main (int argc, char* argv[])
{
    // A single argument starting with a dash is treated as an option, not a file name.
    if (argc > 2 || (argc == 2 && argv[1][0] == '-'))
    {
        std::cout << "usage: kivo-gallery [FILE.png]   (default: kivo-gallery.png)" << std::endl;
        return juce::String (argv[1]) == "--help" ? 0 : 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : "kivo-gallery.png");

    GalleryProcessor processor;
    // Declared after the processor, so it is destroyed first and its reference stays valid.
    auto gallery = std::make_unique<Gallery> (processor);
    const auto bounds = gallery->getLocalBounds();
    // Both snapshots cover the same bounds: 960 x 1028 gives pictures of 960 x 1028 and 1920 x
    // 2056, hence a sheet of 1920 x 3084.
    const auto one = gallery->createComponentSnapshot (bounds, true, 1.0f);
    const auto two = gallery->createComponentSnapshot (bounds, true, 2.0f);

    // The 1x picture above, the 2x picture below it.
    juce::Image sheet (juce::Image::ARGB, two.getWidth(), one.getHeight() + two.getHeight(), true);
    {
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff05070c));
        g.drawImageAt (one, 0, 0);
        g.drawImageAt (two, 0, one.getHeight());
    }

    // FileOutputStream appends to an existing file, so an old picture has to go first or the new
    // data would land behind it.
    target.deleteFile();
    juce::FileOutputStream out (target);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (sheet, out))
    {
        std::cerr << "kivo-gallery: cannot write " << target.getFullPathName() << std::endl;
        return 1;
    }
    std::cout << "wrote " << target.getFullPathName() << " (" << sheet.getWidth() << " x " << sheet.getHeight() << ")" << std::endl;
    return 0;
}
