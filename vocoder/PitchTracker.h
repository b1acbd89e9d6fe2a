#pragma once

#include "Vocoder.h"

#include <array>
#include <cstdint>

// A monophonic pitch detector for the voice, 60 to 1000 Hz, fed sample by sample on the audio thread.
// The input is low-passed and decimated to about 8 kHz; every 5 ms the cumulative-mean-normalised
// difference function of the newest samples (10 ms, or 1.1 periods of a voice below 110 Hz) is
// searched for its first clear dip (the YIN method), refined by parabolic interpolation; a deeper dip
// at twice or three times that lag wins when the longer period's low harmonics are really there. A
// frame counts as voiced when the input is above a level gate and the dip is deep enough. The
// reported pitch is the newest voiced frame's unless it strays by a semitone or more from the median
// of the voiced frames among the last five (then that median), and a pitch is reported only when the
// newest frame and one of the two before it are voiced, and a leap wider than a major sixth only when
// the three newest frames agree, so that an octave slip or a click does not move it. Unvoiced frames
// (consonants, breath, silence) never change the pitch: it holds its last voiced value. Nothing
// allocates after construction.
class PitchTracker
{
public:
    static constexpr float minHz = 60.0f;
    static constexpr float maxHz = 1000.0f;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    void process (const float* samples, int numSamples) noexcept;
    void processSample (float x) noexcept;

    // Whether the latest analysis frame found the voice voiced.
    bool isVoiced() const noexcept { return voiced; }
    // The tracked pitch in Hz: the last voiced estimate, held through unvoiced frames; 0 before the
    // first voiced frame.
    float getPitchHz() const noexcept { return pitchHz; }
    // Counts the analysis frames, so a caller can tell when a new decision was made.
    std::uint32_t getFrameCount() const noexcept { return frameCount; }
    // Delay in seconds of the analysis window's centre behind the newest input sample (the window
    // grows for a low voice).
    double analysisDelaySeconds() const noexcept;

    // The analysis of the current history alone: a period in decimated samples and the dip's depth
    // (0 is perfectly periodic, 1 is noise). Public for the tests; returns a period of 0 when no lag
    // qualifies.
    struct Estimate
    {
        float period = 0.0f;
        float dip = 1.0f;
    };
    Estimate analyse() noexcept;

    static constexpr int maxHistory = 1024;
    static constexpr int maxLagCapacity = 256;

private:
    void analyseFrame() noexcept;
    float subharmonicShare (int lag, int period, int multiple) const noexcept;

    double rate = 44100.0;
    double decimatedRate = 8820.0;
    int factor = 5;
    int phase = 0;
    int minLag = 8, maxLag = 147, window = 80, baseWindow = 80, maxWindow = 160, hop = 40;
    int sinceFrame = 0;
    std::array<Vocoder::Biquad, 2> antiAlias {};

    // The decimated signal, written twice (at i and i + length) so that the newest `length` samples
    // are always contiguous.
    std::array<float, 2 * maxHistory> history {};
    int length = 257, writePos = 0, filled = 0;

    std::array<float, maxLagCapacity + 2> diff {}, cmnd {};

    // Last five frame decisions, newest last.
    struct Decision
    {
        bool voiced = false;
        float semitones = 0.0f;
    };
    std::array<Decision, 5> recent {};

    bool voiced = false;
    float pitchHz = 0.0f;
    std::uint32_t frameCount = 0;
};
