#include "PendingFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kivo::render
{
namespace
{
// The paths the signal handler removes, in fixed storage: a handler may only call async-signal-safe
// functions, so it cannot touch juce::String or the heap. A slot's path is complete before it is
// marked in use.
struct Slot
{
    // The release store in claimSlot() pairs with the acquire load in the handler: whoever sees
    // true also sees the whole path.
    std::atomic<bool> inUse { false };
    char path[4096] {};
};
// This bounds the files pending at once in the process: with all eight slots taken, the next
// PendingFile throws.
std::array<Slot, 8> slots;
// An atomic built on a lock could deadlock the handler if the signal interrupted the thread
// holding that lock.
static_assert (std::atomic<bool>::is_always_lock_free);

// Ends with _exit because exit() would run static destructors and atexit functions, which are not
// async-signal-safe.
extern "C" void removePendingFilesAndExit (int signalNumber)
{
    for (auto& slot : slots)
        if (slot.inUse.load (std::memory_order_acquire))
            ::unlink (slot.path);
    ::_exit (128 + signalNumber);
}

int claimSlot (const std::string& path)
{
    // The terminator needs a byte as well: 4095 characters fit, 4096 do not.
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

// "a/b" gives "a", "/x" gives "/" and "x" gives ".". The root has its own case because cutting
// before its slash would leave an empty string.
std::string parentOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr (0, slash);
}

// The file a path leads to after its symbolic links, also where the last link points to a file not
// there yet: its directory made canonical, plus its name. Empty (with errno set) if the directory is
// not there.
std::string resolveLinks (std::string path)
{
    // The bound ends the walk when links point at each other in a circle.
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat info {};
        // lstat looks at the link itself, not at what it leads to. A name that does not exist also
        // stops the walk, so a dangling link yields the path its file would have.
        if (::lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
            break;
        std::vector<char> link (PATH_MAX + 1);
        const auto n = ::readlink (path.c_str(), link.data(), link.size() - 1);
        if (n <= 0)
            break;
        // readlink writes no terminator, so the length has to come from n.
        const std::string next (link.data(), (size_t) n);
        // A relative link counts from the directory that holds it: "/a/b" linking to "c/d" leads
        // to "/a/c/d".
        path = next[0] == '/' ? next : parentOf (path) + "/" + next;
    }
    const auto slash = path.find_last_of ('/');
    const auto name = slash == std::string::npos ? path : path.substr (slash + 1);
    // Only the directory goes through realpath, which would fail on a last component that is not
    // there yet. The result is allocated with malloc and freed below.
    char* dir = ::realpath (parentOf (path).c_str(), nullptr);
    if (dir == nullptr)
        return {};
    std::string result (dir);
    std::free (dir);
    return (result == "/" ? "" : result) + "/" + name;
}

// Loops because write() may take fewer bytes than it was given. `error` is set only when the
// result is false.
bool writeAll (int fd, const char* data, size_t size, int& error)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A return of 0 sets no errno, so EIO stands for it.
            error = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        size -= (size_t) n;
    }
    return true;
}

// Holds SIGINT, SIGTERM and SIGHUP for its lifetime: a file and the record of its name, by which the
// handler removes it, then come and go together.
struct TerminationSignalsHeld
{
    TerminationSignalsHeld()
    {
        sigset_t terminating {};
        sigemptyset (&terminating);
        for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
            sigaddset (&terminating, signalNumber);
        ::pthread_sigmask (SIG_BLOCK, &terminating, &previous);
    }
    ~TerminationSignalsHeld() { ::pthread_sigmask (SIG_SETMASK, &previous, nullptr); }
    sigset_t previous {};
};

void releaseSlot (int& slot)
{
    if (slot >= 0)
        slots[(size_t) slot].inUse.store (false, std::memory_order_release);
    slot = -1;
}

mode_t currentUmask()
{
    // The mask can only be read by setting another, so it is put back at once.
    const auto mask = ::umask (0);
    ::umask (mask);
    return mask;
}
} // namespace

juce::String errorText (int error)
{
    switch (error)
    {
        case ENOENT:  return "no such directory";
        case ENOTDIR: return "no such directory";
        case EACCES:
        case EPERM:   return "permission denied";
        case ENOSPC:  return "no space left on the device";
        case EDQUOT:  return "disk quota exceeded";
        case EFBIG:   return "file too large";
        case EPIPE:   return "its reader went away before the end (broken pipe)";
        case ELOOP:   return "its symbolic links lead round in a loop";
        default:      return juce::String::fromUTF8 (std::strerror (error)).toLowerCase();
    }
}

// Buffered writes onto the temporary file's descriptor; every failure goes to the file's record.
class PendingFile::Stream : public juce::OutputStream
{
public:
    explicit Stream (PendingFile& f) : file (f) { buffer.reserve (capacity); }
    ~Stream() override { flushBuffer(); }

    void flush() override { flushBuffer(); }
    // `position` counts what has left the buffer; the bytes still waiting are added to it.
    juce::int64 getPosition() override { return position + (juce::int64) buffer.size(); }

    bool setPosition (juce::int64 newPosition) override
    {
        // The buffered bytes belong at the old offset, so they must go out before the seek.
        if (! flushBuffer())
            return false;
        if (::lseek (file.fd, (off_t) newPosition, SEEK_SET) != (off_t) newPosition)
        {
            file.noteError (errno);
            return false;
        }
        position = newPosition;
        return true;
    }

    bool write (const void* data, size_t size) override
    {
        if (file.firstError != 0)
            return false;
        // With 60000 bytes waiting and 6000 more coming, 66000 exceeds 65536 and the buffer is
        // written first.
        if (buffer.size() + size > capacity && ! flushBuffer())
            return false;
        const auto* bytes = static_cast<const char*> (data);
        // A block this large skips the buffer. The check above has left the buffer empty by now,
        // so the bytes stay in order.
        if (size >= capacity)
        {
            int error = 0;
            if (! writeAll (file.fd, bytes, size, error))
            {
                file.noteError (error);
                return false;
            }
            position += (juce::int64) size;
            return true;
        }
        buffer.insert (buffer.end(), bytes, bytes + size);
        return true;
    }

private:
    bool flushBuffer()
    {
        if (buffer.empty())
            return file.firstError == 0;
        int error = 0;
        // After an earlier failure nothing is written and `error` stays 0, so the recorded cause
        // is kept.
        const bool ok = file.firstError == 0 && writeAll (file.fd, buffer.data(), buffer.size(), error);
        if (! ok && error != 0)
            file.noteError (error);
        position += (juce::int64) buffer.size();
        // Emptied on failure too, so the destructor does not try the same bytes again.
        buffer.clear();
        return ok;
    }

    static constexpr size_t capacity = 1 << 16;
    // Not owned: the PendingFile must outlive the stream and keep fd open, because the stream's
    // destructor still writes through it.
    PendingFile& file;
    std::vector<char> buffer;
    juce::int64 position = 0;
};

PendingFile::PendingFile (const juce::File& targetFile, const juce::String& description, bool standardOut)
    : target (targetFile), what (description), toStandardOutput (standardOut)
{
    const auto path = target.getFullPathName().toStdString();
    struct stat info {};
    const bool exists = ! toStandardOutput && ::stat (path.c_str(), &info) == 0;
    // Not there is fine (the file is made); anything else that keeps the path from leading to a file
    // (a loop of links, a folder that cannot be searched) is an error.
    if (! toStandardOutput && ! exists && errno != ENOENT)
        throw fail (errorText (errno));

    std::string directory;
    mode_t mode = 0666 & ~currentUmask();
    if (toStandardOutput)
    {
        special = true;
    }
    else if (exists && S_ISDIR (info.st_mode))
    {
        throw fail ("it is a directory");
    }
    else if (exists && (S_ISBLK (info.st_mode) || S_ISSOCK (info.st_mode)))
    {
        throw fail (juce::String ("it is a ") + (S_ISBLK (info.st_mode) ? "block device" : "socket")
                    + "; give a file, a FIFO, a character device or - (standard output)");
    }
    else if (exists && ! S_ISREG (info.st_mode))
    {
        // A FIFO or a character device is written to where it is, never replaced.
        special = true;
        resolved = path;
        if (::access (path.c_str(), W_OK) != 0)
            throw fail (errorText (errno));
    }
    else
    {
        resolved = resolveLinks (path);
        if (resolved.empty())
            throw fail (errorText (errno));
        directory = parentOf (resolved);
        if (exists)
        {
            if (::access (resolved.c_str(), W_OK) != 0)
                throw fail (errorText (errno));
            mode = info.st_mode & 07777;
            // In a folder with the sticky bit (as /tmp has), only the file's owner, the folder's or root
            // may replace it: say so now, before any rendering, not when the file is put in place.
            struct stat folder {};
            const auto user = ::geteuid();
            if (::stat (directory.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 && user != 0
                && info.st_uid != user && folder.st_uid != user)
                throw fail ("it belongs to another user in a folder where only a file's owner may replace it "
                            "(a folder with the sticky bit, as /tmp has)");
        }
    }

    if (special)
        directory = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toStdString();

    // A short name, so that a target whose name is as long as the system allows can be written.
    auto pattern = directory + "/.kivo-XXXXXX";
    if (pattern.size() >= sizeof (Slot::path))
        throw fail ("path too long");
    {
        // The termination signals wait while the file is made and its name is recorded, so that a
        // signal arriving in between cannot leave the file behind.
        const TerminationSignalsHeld held;
        fd = ::mkstemp (pattern.data());
        const int error = errno;
        if (fd >= 0)
        {
            temporary = pattern;
            slot = claimSlot (temporary);
        }
        if (fd < 0 && ! special && (error == EACCES || error == EPERM))
            throw fail ("permission denied on its folder '" + juce::String (directory)
                        + "' (the file is written beside it, then renamed into place)");
        if (fd < 0)
            throw fail (errorText (error), special);
    }
    if (slot < 0)
        throw fail ("too many files");
    if (! special)
    {
        if (::fchmod (fd, mode) != 0)
            throw fail (errorText (errno));
        // The owner too, as far as this user may give it (root may).
        if (exists && (info.st_uid != ::geteuid() || info.st_gid != ::getegid()))
            if (::fchown (fd, info.st_uid, info.st_gid) != 0 && ::fchown (fd, (uid_t) -1, info.st_gid) != 0)
            {
                // kept as this user's
            }
    }
}

PendingFile::~PendingFile()
{
    if (fd >= 0)
        ::close (fd);
    if (! temporary.empty() && ! (committed && ! special))
        ::unlink (temporary.c_str());
    releaseSlot (slot);
    keepCommitted();
}

RenderError PendingFile::fail (const juce::String& why, bool staging) const
{
    const auto name = toStandardOutput ? juce::String ("to standard output") : "'" + target.getFullPathName() + "'";
    const auto where = staging ? " (in the temporary folder '" + juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName()
                                     + "', which holds it until the render is complete; TMPDIR names another)"
                               : juce::String();
    return RenderError ("cannot write " + what + " " + name + ": " + why + where);
}

void PendingFile::noteError (int error)
{
    // Keeps the first failure, as later ones may only follow from it. 0 means no failure, so an
    // unknown error becomes EIO.
    if (firstError == 0)
        firstError = error != 0 ? error : EIO;
}

std::unique_ptr<juce::OutputStream> PendingFile::createStream()
{
    jassert (fd >= 0 && ! finished);
    return std::make_unique<Stream> (*this);
}

void PendingFile::finish()
{
    if (firstError == 0 && ! special && ::fsync (fd) != 0)
        noteError (errno);
    if (::close (fd) != 0)
        noteError (errno);
    fd = -1;
    finished = true;
    if (firstError != 0)
        throw fail (errorText (firstError), special);
}

void PendingFile::commit()
{
    jassert (finished && ! committed);
    if (! special)
    {
        // The file replaced keeps a second name until the run is through, in case it must come back.
        struct stat info {};
        if (::lstat (resolved.c_str(), &info) == 0 && S_ISREG (info.st_mode))
        {
            const TerminationSignalsHeld held;
            const auto name = temporary + "-was";
            replacedSlot = claimSlot (name);
            if (replacedSlot >= 0 && ::link (resolved.c_str(), name.c_str()) == 0)
                replaced = name;
            else
                releaseSlot (replacedSlot);
        }
        if (::rename (temporary.c_str(), resolved.c_str()) != 0)
        {
            const int error = errno;
            keepCommitted();
            throw fail (errorText (error));
        }
        committed = true;
        return;
    }

    const int source = ::open (temporary.c_str(), O_RDONLY | O_CLOEXEC);
    const int sink = toStandardOutput ? STDOUT_FILENO : ::open (resolved.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    int error = source < 0 || sink < 0 ? errno : 0;
    std::vector<char> chunk (1 << 16);
    while (error == 0)
    {
        const auto n = ::read (source, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0 || ! writeAll (sink, chunk.data(), (size_t) n, error))
            break;
    }
    if (source >= 0)
        ::close (source);
    if (sink >= 0 && sink != STDOUT_FILENO && ::close (sink) != 0 && error == 0)
        error = errno;
    committed = true;
    if (error != 0)
        throw fail (errorText (error));
}

void PendingFile::rollBack()
{
    if (! committed || special)
        return;
    const TerminationSignalsHeld held;
    if (! replaced.empty())
        ::rename (replaced.c_str(), resolved.c_str());
    else
        ::unlink (resolved.c_str());
    replaced.clear();
    releaseSlot (replacedSlot);
    committed = false;
}

void PendingFile::keepCommitted()
{
    const TerminationSignalsHeld held;
    if (! replaced.empty())
        ::unlink (replaced.c_str());
    replaced.clear();
    releaseSlot (replacedSlot);
}

bool PendingFile::sameFile (const juce::File& a, const juce::File& b, bool devicesToo)
{
    const auto pathA = a.getFullPathName().toStdString(), pathB = b.getFullPathName().toStdString();
    struct stat infoA {}, infoB {};
    const bool existsA = ::stat (pathA.c_str(), &infoA) == 0, existsB = ::stat (pathB.c_str(), &infoB) == 0;
    if (existsA != existsB)
        return false;
    // Without devicesToo, /dev/null named twice does not count as one file.
    if (existsA)
        return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino && (devicesToo || ! S_ISCHR (infoA.st_mode));
    // An empty result means the directory was not found; two such paths must not compare as equal.
    const auto resolvedA = resolveLinks (pathA);
    return ! resolvedA.empty() && resolvedA == resolveLinks (pathB);
}

void PendingFile::removeOnTerminationSignals()
{
    // A reader of standard output or of a FIFO that goes away makes the next write fail (EPIPE) rather
    // than end the process where it stands: the run then fails as any failed write does, and takes its
    // files with it.
    std::signal (SIGPIPE, SIG_IGN);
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
