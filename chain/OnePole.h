#pragma once

namespace kivohall
{
// A one-pole low-pass follower, s <- s + (x - s)·c. The signal minus it is the matching high-pass.
struct OnePole
{
    float coefficient = 0.0f;
    float state = 0.0f;

    float process (float x) noexcept
    {
        state += (x - state) * coefficient;
        return state;
    }
};

// The coefficient of a one-pole low-pass at f Hz, c = 1 - exp(-2·pi·f / fs), designed in double.
float onePoleCoefficient (double frequency, double sampleRate) noexcept;

// The coefficient of a follower with time constant t milliseconds, c = 1 - exp(-1 / (t·fs)).
float timeConstantCoefficient (double milliseconds, double sampleRate) noexcept;
} // namespace kivohall
