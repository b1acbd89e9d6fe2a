/*
 * Sizes and silences the ring: prepare(5) gives length 8 and mask 7, and clear keeps that length.
 */
#include "DelayLine.h"

#include <algorithm>

namespace kivohall
{
void DelayLine::prepare (int samples)
{
    int length = 1;
    while (length < samples)
        length <<= 1;
    buffer.assign ((size_t) length, 0.0f);
    mask = length - 1;
    writeIndex = 0;
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}
} // namespace kivohall
