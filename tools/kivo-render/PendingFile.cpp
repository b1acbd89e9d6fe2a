#include "PendingFile.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace kivo::render
{
namespace
{
// The paths the signal handler removes, in fixed storage: a handler may only call async-signal-safe
// functions, so it cannot touch juce::String or the heap. A slot's path is complete before it is
// marked in use.
struct Slot
{
    std::atomic<bool> inUse { false };
    char path[4096] {};
};
std::array<Slot, 8> slots;
static_assert (std::atomic<bool>::is_always_lock_free);

extern "C" void removePendingFilesAndExit (int signalNumber)
{
    for (auto& slot : slots)
        if (slot.inUse.load (std::memory_order_acquire))
            ::unlink (slot.path);
    ::_exit (128 + signalNumber);
}

int claimSlot (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    if (path.size() >= sizeof (Slot::path))
        return -1;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto& slot = slots[i];
        if (slot.inUse.load (std::memory_order_acquire))
            continue;
        std::memcpy (slot.path, path.c_str(), path.size() + 1);
        slot.inUse.store (true, std::memory_order_release);
        return (int) i;
    }
    return -1;
}
} // namespace

PendingFile::PendingFile (const juce::File& targetFile, const juce::String& description)
    : target (targetFile), what (description), temporary (targetFile)
{
    slot = claimSlot (temporary.getFile());
    if (slot < 0)
        throw RenderError ("cannot write " + what + " '" + target.getFullPathName() + "': path too long or too many files");
}

PendingFile::~PendingFile()
{
    temporary.deleteTemporaryFile();
    if (slot >= 0)
        slots[(size_t) slot].inUse.store (false, std::memory_order_release);
}

void PendingFile::commit()
{
    if (! temporary.overwriteTargetFileWithTemporary())
        throw RenderError ("cannot write " + what + " '" + target.getFullPathName() + "'");
}

void PendingFile::removeOnTerminationSignals()
{
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction current {};
        if (::sigaction (signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = removePendingFilesAndExit;
        sigfillset (&action.sa_mask);
        ::sigaction (signalNumber, &action, nullptr);
    }
}
} // namespace kivo::render
