#pragma once

#include <cmath>

namespace kivo
{
// The largest input magnitude the engines take as signal: +120 dBFS. Far beyond it (a host can deliver
// anything up to FLT_MAX) the sums and squares in the filters overflow to infinity and then to NaN,
// so such a sample, like a non-finite one, counts as silence. Within it the sample passes unchanged.
inline constexpr float largestInput = 1.0e6f;

inline float usableInput (float x) noexcept
{
    return std::abs (x) <= largestInput ? x : 0.0f; // false for NaN
}
} // namespace kivo
