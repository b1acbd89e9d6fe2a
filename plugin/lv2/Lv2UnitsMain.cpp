// Writes the LV2 units of a plug-in's parameters (see Lv2Units.h), for the metadata fix-up.
//
// Usage: kivo-lv2-units PLUGIN FILE   (PLUGIN as kivo-render names it: kivophon, kivophonfx, kivohall)
#include "Lv2Units.h"
#include "PluginRegistry.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " PLUGIN FILE\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto* plugin = kivo::render::findPlugin (argv[1]);
    if (plugin == nullptr)
    {
        std::cerr << "unknown plug-in " << argv[1] << " (known: " << kivo::render::pluginNames().joinIntoString (", ") << ")\n";
        return 2;
    }
    const auto list = kivo::lv2::unitList (*plugin->create());
    // Rewritten only when it changes, so that the bundles' descriptions are not fixed again for nothing.
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (file.loadFileAsString().toStdString() != list && ! file.replaceWithText (list, false, false, "\n"))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
