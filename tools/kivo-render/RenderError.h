#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <stdexcept>

namespace kivo::render
{
// A failure that ends the run: a one-line message and the process's exit status (1 for bad input,
// 2 for a malformed command line).
struct RenderError : std::runtime_error
{
    RenderError (const juce::String& message, int status = 1)
        : std::runtime_error (message.toStdString()), exitStatus (status) {}
    int exitStatus;
};

// The cause a system error number gives, in the words of kivo-render's messages ("permission
// denied", "no space left on the device", ...).
juce::String errorText (int error);

// Where a job's messages go: listings and results, or warnings and progress.
using MessageSink = std::function<void (const juce::String&)>;
} // namespace kivo::render
