#pragma once

#include <cstddef>
#include <vector>

namespace kivohall
{
// A float ring of power-of-two length: writes advance the index, reads wrap with the mask.
class DelayLine
{
public:
    // Sizes the ring for at least `samples` values (rounded up to a power of two) and clears it.
    void prepare (int samples);
    void clear() noexcept;

    void write (float x) noexcept
    {
        buffer[(size_t) writeIndex] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    // The value at integer position i (wrapped; negative positions count back from the end).
    float at (int i) const noexcept { return buffer[(size_t) (i & mask)]; }

    // Linear interpolation between floor(p) and the next sample.
    float read (float p) const noexcept
    {
        // floor(p) by truncation and a step down for negative fractions: exact, and cheaper than
        // the library call on targets without a rounding instruction.
        int i = (int) p;
        if ((float) i > p)
            --i;
        const float a = at (i);
        return a + (p - (float) i) * (at (i + 1) - a);
    }

    int size() const noexcept { return (int) buffer.size(); }

    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0;
};
} // namespace kivohall
