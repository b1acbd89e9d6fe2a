#pragma once

#include "RenderError.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace kivo::render
{
// A file being written. The bytes go to a temporary file first, so that a failed run leaves no partial
// file; commit() then puts them in place:
// - a regular file (new, or existing, also through symbolic links) is replaced by a rename beside
//   the file the links lead to: the links stay, and an existing file keeps its permissions;
// - a FIFO, a character device or standard output is not replaced but written to as it is, from a
//   temporary file in the system's temporary directory.
// Block devices, sockets and directories are refused. Until commit() the temporary file is removed
// when the object goes, and also when the process is stopped by SIGINT, SIGTERM or SIGHUP once
// removeOnTerminationSignals() has been called.
class PendingFile
{
public:
    // The path given for standard output.
    static constexpr const char* standardOutput = "-";

    // Throws RenderError (status 1) when the target cannot be written, with the reason.
    PendingFile (const juce::File& target, const juce::String& what, bool toStandardOutput = false);
    ~PendingFile();

    // A stream onto the temporary file. Its write and seek failures are remembered and reported by
    // finish(), so that none is lost where a writer ignores them (as in its destructor).
    std::unique_ptr<juce::OutputStream> createStream();

    // Completes the temporary file (after the stream is gone): flushes it to the disk and closes it.
    // Throws RenderError if any write, the flush or the close failed.
    void finish();

    // Whether commit() writes into the target as it is (a FIFO, a device, standard output) rather than
    // renaming a file over it.
    bool writesInPlace() const { return special; }

    // Puts the finished file in place. Throws RenderError on failure. A file it replaces is kept
    // under a temporary name until keepCommitted() or rollBack(), so that a run whose later file
    // cannot be put in place can undo this one.
    void commit();

    // After commit(): puts back what was there before (the replaced file, or no file). A file written
    // in place (a FIFO, a device, standard output) cannot be taken back.
    void rollBack();

    // After commit(): the replaced file is let go.
    void keepCommitted();

    // Installs handlers for SIGINT, SIGTERM and SIGHUP that remove every pending file and end the
    // process with status 128 + the signal's number (130, 143, 129). A signal the process was told
    // to ignore stays ignored. SIGPIPE is ignored: a write to a reader that went away fails instead.
    static void removeOnTerminationSignals();

    // Whether two paths lead to one file: by device and inode for files that exist, by the paths their
    // links lead to for files that do not. Two character devices count as one only if devicesToo.
    static bool sameFile (const juce::File& a, const juce::File& b, bool devicesToo = true);

private:
    class Stream;
    // `staging`: the failure came from the temporary file that holds a FIFO's, a device's or
    // standard output's bytes until the end, which lies elsewhere than the target.
    RenderError fail (const juce::String& why, bool staging = false) const;
    void noteError (int error);

    juce::File target;
    juce::String what;
    std::string resolved, temporary, replaced;
    bool toStandardOutput = false, special = false, finished = false, committed = false;
    int fd = -1, firstError = 0, slot = -1, replacedSlot = -1;

    JUCE_DECLARE_NON_COPYABLE (PendingFile)
};
} // namespace kivo::render
