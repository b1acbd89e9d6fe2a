#pragma once

#include <cmath>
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
        const float floorP = std::floor (p);
        const int i = (int) floorP;
        const float a = at (i);
        return a + (p - floorP) * (at (i + 1) - a);
    }

    int size() const noexcept { return (int) buffer.size(); }

    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0;
};
} // namespace kivohall
