/*
 * Interposes the heap functions, operator new and delete and pthread_mutex_lock for the process on
 * glibc Linux; elsewhere the watch compiles to stubs that report zeros. Every hook forwards to the
 * real function, and the counting ones first add to a counter if the calling thread is watched and
 * the caller passes a filter. The watch flag and both counters are thread-local, so start and stop
 * must run on the same thread. The filter is shared by all threads: countOnlyCallsFrom fills a
 * table of code ranges, and the hooks look up their return address in it.
 */
#include "RealtimeWatch.h"

#include <cstddef>
#include <new>

#if defined(__linux__) && defined(__GLIBC__) && ! defined(KIVO_NO_INTERPOSE)
 #define KIVO_INTERPOSE 1
#else
 #define KIVO_INTERPOSE 0
#endif

#if KIVO_INTERPOSE
 #include <csignal>
 #include <cstdlib>
 #include <cstring>
 #include <dlfcn.h>
 #include <link.h>
 #include <pthread.h>

 #include <atomic>
 #include <cstdint>

namespace
{
// Initial-exec TLS of the executable needs no allocation, so the replaced malloc may read it.
__attribute__ ((tls_model ("initial-exec"))) thread_local bool watching = false;
__attribute__ ((tls_model ("initial-exec"))) thread_local long allocationCount = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local long lockCount = 0;

// KIVO_RT_TRAP=alloc or =lock stops at the first counted call under a debugger (SIGTRAP), to see
// where it comes from.
const char* const trapOn = std::getenv ("KIVO_RT_TRAP");

inline void trapIf (const char* what) noexcept
{
    // An allocation made before this file's static initialisers have run finds trapOn still null
    // from zero initialisation, so it does not trap.
    if (trapOn != nullptr && std::strcmp (trapOn, what) == 0)
        std::raise (SIGTRAP);
}

// Code ranges whose calls count; none: every call counts.
struct CodeRange
{
    std::uintptr_t begin, end;
};
constexpr int maxRanges = 64;
CodeRange ranges[maxRanges];
// Publishes the table as well as its length: entries are written first, then the count is stored
// with release order, which pairs with the acquire load in countsCaller.
std::atomic<int> numRanges { 0 };

inline bool countsCaller (const void* caller) noexcept
{
    const int n = numRanges.load (std::memory_order_acquire);
    if (n == 0)
        return true;
    const auto address = reinterpret_cast<std::uintptr_t> (caller);
    for (int i = 0; i < n; ++i)
        if (address >= ranges[i].begin && address < ranges[i].end)
            return true;
    return false;
}

// A macro, because the return address must be read in the hook's own frame; from a helper function
// it could be an address in this file, not the caller's.
#define KIVO_COUNTS_HERE countsCaller (__builtin_return_address (0))

inline void noteAllocation (bool countsHere) noexcept
{
    if (watching && countsHere)
    {
        ++allocationCount;
        trapIf ("alloc");
    }
}

using MutexLockFn = int (*) (pthread_mutex_t*);

MutexLockFn realMutexLock() noexcept
{
    // The constant null initialiser needs no thread-safe static guard. RTLD_NEXT skips the
    // replacement defined below and finds the next definition in search order.
    static MutexLockFn fn = nullptr;
    if (fn == nullptr)
        fn = reinterpret_cast<MutexLockFn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return fn;
}

// Resolves the real lock function before any thread is watched.
[[maybe_unused]] const auto resolvedAtStart = realMutexLock();
} // namespace

extern "C"
{
// glibc's own entry points to its allocator. Calling malloc from the hooks would re-enter them
// without end.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

#define KIVO_EXPORT __attribute__ ((visibility ("default")))

KIVO_EXPORT void* malloc (std::size_t size)
{
    noteAllocation (KIVO_COUNTS_HERE);
    return __libc_malloc (size);
}

KIVO_EXPORT void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation (KIVO_COUNTS_HERE);
    return __libc_calloc (count, size);
}

KIVO_EXPORT void* realloc (void* pointer, std::size_t size)
{
    noteAllocation (KIVO_COUNTS_HERE);
    return __libc_realloc (pointer, size);
}

// Frees are not counted, but are forwarded here so that memory returns to the allocator that
// supplied it.
KIVO_EXPORT void free (void* pointer)
{
    __libc_free (pointer);
}

KIVO_EXPORT void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation (KIVO_COUNTS_HERE);
    return __libc_memalign (alignment, size);
}

KIVO_EXPORT void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation (KIVO_COUNTS_HERE);
    return __libc_memalign (alignment, size);
}

KIVO_EXPORT int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    noteAllocation (KIVO_COUNTS_HERE);
    // An alignment of 24 passes the first test with 8-byte pointers but fails the second, since 24
    // & 23 is 16. A rejected request has already been counted.
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12; // ENOMEM
}

KIVO_EXPORT int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    // Testing the flag first spares unwatched threads the range scan.
    if (watching && KIVO_COUNTS_HERE)
    {
        ++lockCount;
        trapIf ("lock");
    }
    return realMutexLock() (mutex);
}
} // extern "C"

// operator new and delete are replaced as well, so that a library whose own operator new does not go
// through malloc is still counted. Each allocation is counted once.
namespace
{
// Goes straight to __libc_malloc so that the malloc hook does not count the same request again. A
// size of zero becomes one byte, because operator new must not return null.
inline __attribute__ ((always_inline)) void* allocateOrThrow (std::size_t size, bool countsHere)
{
    noteAllocation (countsHere);
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

KIVO_EXPORT void* operator new (std::size_t size) { return allocateOrThrow (size, KIVO_COUNTS_HERE); }
KIVO_EXPORT void* operator new[] (std::size_t size) { return allocateOrThrow (size, KIVO_COUNTS_HERE); }
KIVO_EXPORT void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation (KIVO_COUNTS_HERE);
    return __libc_malloc (size == 0 ? 1 : size);
}
KIVO_EXPORT void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation (KIVO_COUNTS_HERE);
    return __libc_malloc (size == 0 ? 1 : size);
}
KIVO_EXPORT void operator delete (void* p) noexcept { __libc_free (p); }
KIVO_EXPORT void operator delete[] (void* p) noexcept { __libc_free (p); }
KIVO_EXPORT void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
KIVO_EXPORT void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }
KIVO_EXPORT void operator delete (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
KIVO_EXPORT void operator delete[] (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
#endif

namespace kivo::validate
{
void countOnlyCallsFrom (const char* fragment)
{
#if KIVO_INTERPOSE
    // Switches the filter off before the table is rewritten; until the new count is stored, a
    // watched thread counts every call.
    numRanges.store (0, std::memory_order_release);
    if (fragment == nullptr || *fragment == 0)
        return;

    struct Search
    {
        const char* fragment;
        int count;
    } search { fragment, 0 };

    // Visits only modules loaded at this moment, so the plug-in must be loaded before this is
    // called. The lambda captures nothing, as it has to convert to a C callback, and returns 0 to
    // continue with the next module.
    dl_iterate_phdr ([] (dl_phdr_info* info, std::size_t, void* data)
    {
        auto& s = *static_cast<Search*> (data);
        // glibc reports the main executable with an empty name, which matches neither string, so
        // the host's own code stays out of the table.
        const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (std::strstr (name, s.fragment) == nullptr && std::strstr (name, "libstdc++") == nullptr)
            return 0;
        // Once the table holds 64 ranges, further segments are dropped and calls from them are not
        // counted.
        for (int i = 0; i < info->dlpi_phnum && s.count < maxRanges; ++i)
        {
            const auto& segment = info->dlpi_phdr[i];
            if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0)
                ranges[s.count++] = { info->dlpi_addr + segment.p_vaddr, info->dlpi_addr + segment.p_vaddr + segment.p_memsz };
        }
        return 0;
    }, &search);
    numRanges.store (search.count, std::memory_order_release);
#else
    (void) fragment;
#endif
}

bool realtimeWatchAvailable() noexcept
{
    return KIVO_INTERPOSE != 0;
}

void startRealtimeWatch() noexcept
{
#if KIVO_INTERPOSE
    allocationCount = 0;
    lockCount = 0;
    watching = true;
#endif
}

RealtimeCounts stopRealtimeWatch() noexcept
{
#if KIVO_INTERPOSE
    // Counting ends before the counters are read, so the result stays fixed.
    watching = false;
    return { allocationCount, lockCount };
#else
    return {};
#endif
}
} // namespace kivo::validate
