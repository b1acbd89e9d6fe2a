#pragma once

#include "RenderError.h"

#include <juce_core/juce_core.h>

namespace kivo::render
{
// A file being written: it is written under a temporary name beside its target and moved into place
// by commit(), so that a failed run leaves no partial file. Until then it is removed when the object
// goes, and also when the process is stopped by SIGINT, SIGTERM or SIGHUP once
// removeOnTerminationSignals() has been called.
class PendingFile
{
public:
    // Throws RenderError when more files are pending than the signal handler can track.
    PendingFile (const juce::File& target, const juce::String& what);
    ~PendingFile();

    const juce::File& getFile() const { return temporary.getFile(); }

    // Moves the written file over the target. Throws RenderError on failure.
    void commit();

    // Installs handlers for SIGINT, SIGTERM and SIGHUP that remove every pending file and end the
    // process with status 128 + the signal's number (130, 143, 129). A signal the process was told
    // to ignore stays ignored.
    static void removeOnTerminationSignals();

private:
    juce::File target;
    juce::String what;
    juce::TemporaryFile temporary;
    int slot = -1;

    JUCE_DECLARE_NON_COPYABLE (PendingFile)
};
} // namespace kivo::render
