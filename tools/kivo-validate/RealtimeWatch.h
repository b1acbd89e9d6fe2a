#pragma once

// Counts heap allocations and mutex locks made by one thread while it is being watched. The counting
// replaces malloc, calloc, realloc, the aligned allocators, operator new and pthread_mutex_lock for
// the whole executable, so calls made inside a dynamically loaded plug-in are seen as well. It is
// compiled out of sanitizer builds, whose runtimes replace the same functions.
namespace kivo::validate
{
struct RealtimeCounts
{
    long allocations = 0;
    long locks = 0;
};

// True when the executable's allocator and lock functions are replaced by the counting ones.
bool realtimeWatchAvailable() noexcept;

// Counts only calls made from the code of loaded modules whose path contains the fragment (and from
// the C++ runtime, which allocates on their behalf); the host's own work around a hosted plug-in's
// block is then left out. An empty fragment counts every call again.
void countOnlyCallsFrom (const char* modulePathFragment);

// Starts counting on the calling thread (and resets its counts).
void startRealtimeWatch() noexcept;

// Stops counting on the calling thread and returns what was counted since the start.
RealtimeCounts stopRealtimeWatch() noexcept;

// RAII form: counts while in scope and adds the counts to the target on leaving it.
class ScopedRealtimeWatch
{
public:
    explicit ScopedRealtimeWatch (RealtimeCounts& targetIn) noexcept : target (targetIn) { startRealtimeWatch(); }
    ~ScopedRealtimeWatch()
    {
        const auto counts = stopRealtimeWatch();
        target.allocations += counts.allocations;
        target.locks += counts.locks;
    }
    ScopedRealtimeWatch (const ScopedRealtimeWatch&) = delete;
    ScopedRealtimeWatch& operator= (const ScopedRealtimeWatch&) = delete;

private:
    RealtimeCounts& target;
};
} // namespace kivo::validate
