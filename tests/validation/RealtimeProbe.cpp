// A module the validation tests load at run time: what it allocates and locks must be counted, as
// for a plug-in binary.
#include <cstdlib>
#include <mutex>
#include <vector>

extern "C" __attribute__ ((visibility ("default"))) int kivoProbeAllocateAndLock (int n)
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock (mutex);
    std::vector<int> values ((size_t) n, 1);
    void* raw = std::malloc ((size_t) n);
    const int sum = values.empty() ? 0 : values.back() + (raw != nullptr ? 1 : 0);
    std::free (raw);
    return sum;
}
