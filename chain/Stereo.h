#pragma once

#include <cstring>

namespace kivohall
{
// The left and right channel of one sample as the two lanes of a vector: a stereo section steps
// both channels at once, each lane with the arithmetic of its own channel.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using Stereo = float __attribute__ ((vector_size (8)));
#pragma GCC diagnostic pop

inline Stereo loadStereo (const float* pair) noexcept
{
    Stereo s;
    std::memcpy (&s, pair, sizeof (s));
    return s;
}

inline void storeStereo (float* pair, Stereo s) noexcept
{
    std::memcpy (pair, &s, sizeof (s));
}
} // namespace kivohall
