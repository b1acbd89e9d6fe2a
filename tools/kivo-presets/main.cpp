// kivo-make-presets: writes a plug-in's preset library (LV2 presets bundle, VST3 preset files) from
// its preset table, with the state the processor itself gives for each preset.
#include "PresetLibrary.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
// The plug-in names are listed by hand here, whereas the unknown plug-in message takes them from
// the registry, so a new plug-in needs adding to this text.
constexpr const char* usage =
    "usage: kivo-make-presets PLUGIN [--lv2 URI BUNDLE_DIR] [--vst3 PLUGIN.vst3 PRESET_ROOT] [--list]\n"
    "  PLUGIN       kivophon, kivophonfx or kivohall\n"
    "  --lv2        write the LV2 presets bundle for the plug-in URI into BUNDLE_DIR\n"
    "  --vst3       write .vstpreset files for the built bundle into PRESET_ROOT/<vendor>/<plug-in>/\n"
    "  --list       print the file name of each preset\n";
}

// Arguments are parsed completely before a processor is created. Exit codes: 0 for success or
// help, 1 for a LibraryError, 2 for wrong usage.
int main (int argc, char* argv[])
{
    using namespace kivo;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty() || args.contains ("--help"))
    {
        std::cout << usage;
        return args.isEmpty() ? 2 : 0;
    }

    const auto* plugin = render::findPlugin (args[0]);
    if (plugin == nullptr)
    {
        std::cerr << "kivo-make-presets: unknown plug-in '" << args[0] << "' (valid: "
                  << render::pluginNames().joinIntoString (", ") << ")\n";
        return 2;
    }

    juce::String lv2Uri;
    juce::File lv2Bundle, vst3Bundle, vst3Root;
    bool list = false;
    // Relative paths resolve against the working directory; getChildFile returns an absolute path
    // unchanged.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 1; i < args.size(); ++i)
    {
        // Both values must follow the option. With PLUGIN --lv2 URI DIR, size is 4 and 1 + 2 < 4
        // holds; without DIR, 3 < 3 fails and --lv2 itself is reported as unexpected.
        if (args[i] == "--lv2" && i + 2 < args.size())
        {
            lv2Uri = args[++i];
            lv2Bundle = cwd.getChildFile (args[++i]);
        }
        else if (args[i] == "--vst3" && i + 2 < args.size())
        {
            vst3Bundle = cwd.getChildFile (args[++i]);
            vst3Root = cwd.getChildFile (args[++i]);
        }
        else if (args[i] == "--list")
            list = true;
        else
        {
            std::cerr << "kivo-make-presets: unexpected argument '" << args[i] << "'\n" << usage;
            return 2;
        }
    }

    try
    {
        // JUCE's message manager must exist before processors are created or the VST3 is loaded.
        // Declared first, it is also destroyed last in this block.
        juce::ScopedJuceInitialiser_GUI juce;
        // All states are taken before anything is written, so a preset without a state leaves
        // existing folders untouched.
        const auto states = presets::takeStates (*plugin);
        if (list)
            for (const auto& taken : states)
                std::cout << presetSlug (taken.preset->name) << "\t" << taken.preset->name << "\n";
        // The temporary processor exists just to supply its name.
        if (lv2Uri.isNotEmpty())
            presets::writeLv2Bundle (states, lv2Uri, plugin->create()->getName(), lv2Bundle);
        if (vst3Bundle != juce::File())
            presets::writeVst3Presets (states, vst3Bundle, vst3Root);
        return 0;
    }
    catch (const presets::LibraryError& error)
    {
        std::cerr << "kivo-make-presets: " << error.what() << "\n";
        return 1;
    }
}
