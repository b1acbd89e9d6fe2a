// kivo-render: renders audio files through the plug-ins without a host.
#include "PendingFile.h"
#include "Renderer.h"
#include "Snapshot.h"
#include "shared/state/Utf8.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace
{
// Standard input, output and error are open from the start, on /dev/null where the caller closed
// them: otherwise the next file opened would take a closed one's number, and what was meant for
// standard output would go there. Returns whether standard output was closed.
bool openStandardStreams()
{
    bool outputClosed = false;
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl (fd, F_GETFD) == -1 && errno == EBADF)
        {
            outputClosed = outputClosed || fd == STDOUT_FILENO;
            const int opened = ::open ("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd)
            {
                ::dup2 (opened, fd);
                ::close (opened);
            }
        }
    return outputClosed;
}
} // namespace

int main (int argc, char* argv[])
{
    using namespace kivo::render;

    const bool outputClosed = openStandardStreams();

    try
    {
        juce::StringArray args;
        for (int i = 1; i < argc; ++i)
        {
            // File names are taken as UTF-8; other bytes would be read as other characters, and name
            // another file than the one meant.
            if (! kivo::isWellFormedUtf8 (reinterpret_cast<const unsigned char*> (argv[i]), std::strlen (argv[i])))
                throw RenderError ("argument " + juce::String (i) + " is not UTF-8 text: kivo-render takes file names, "
                                   "values and names in UTF-8", 2);
            args.add (juce::String::fromUTF8 (argv[i]));
        }

        auto options = parseArguments (args);
        if (options.outToStandardOutput && outputClosed)
            throw RenderError ("--out - writes to standard output, which is closed", 2);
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
        juce::ScopedJuceInitialiser_GUI juce;
        Renderer::editorViewFactory() = [] (juce::AudioProcessor& processor, const RenderOptions& opts)
        { return std::make_unique<EditorSnapshot> (processor, opts); };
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
