/*
 * Turns a frequency or a time constant into a follower's step per sample, from 0 to 1 for positive
 * arguments.
 */
#include "OnePole.h"

#include <cmath>

namespace kivohall
{
float onePoleCoefficient (double frequency, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-2.0 * 3.14159265358979323846 * frequency / sampleRate));
}

float timeConstantCoefficient (double milliseconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (milliseconds * 0.001 * sampleRate)));
}
} // namespace kivohall
