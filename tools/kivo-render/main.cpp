// kivo-render: renders audio files through the plug-ins without a host.
#include "PendingFile.h"
#include "Renderer.h"
#include "Snapshot.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

// Answers help and version before any JUCE set-up, then runs one job. A RenderError becomes a
// message and its own exit status.
int main (int argc, char* argv[])
{
    using namespace kivo::render;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        auto options = parseArguments (args);
        if (options.help)
        {
            std::cout << usageText();
            return 0;
        }
        if (options.version)
        {
            std::cout << "kivo-render " KIVO_VERSION "\n";
            return 0;
        }
        if (! isatty (fileno (stderr)))
            options.quiet = true;

        PendingFile::removeOnTerminationSignals();
        // Declared before the renderer, so JUCE's message system outlives everything that uses it.
        juce::ScopedJuceInitialiser_GUI juce;
        // Must be set before run, which is how the renderer gets an editor view without knowing
        // EditorSnapshot.
        Renderer::editorViewFactory() = [] (juce::AudioProcessor& processor, const RenderOptions& opts)
        { return std::make_unique<EditorSnapshot> (processor, opts); };
        // Warning text starting with a carriage return gets no line break, so the next progress
        // text overwrites it.
        Renderer renderer (
            options,
            [] (const juce::String& text) { std::cout << text << std::flush; },
            [] (const juce::String& text) { std::cerr << text << (text.startsWith ("\r") ? "" : "\n") << std::flush; });
        renderer.run();
        return 0;
    }
    catch (const RenderError& error)
    {
        std::cerr << "kivo-render: " << error.what() << std::endl;
        return error.exitStatus;
    }
}
