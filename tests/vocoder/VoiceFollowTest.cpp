// Following the voice: the pitch tracker on steady and synthetic sung signals, the followed carrier's
// pitch measured on the output by an independent estimator, snapping and harmony, keys taking over,
// and the mode switched off leaving the output untouched.
#include "tests/support/SyntheticVoice.h"
#include "vocoder/KivophonProcessor.h"
#include "vocoder/PitchTracker.h"
#include "vocoder/VoiceFollower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

double cents (double hz, double reference) { return 1200.0 * std::log2 (hz / reference); }

// A glottal-pulse-like train at a steady pitch: a Rosenberg flow, differentiated.
std::vector<float> pulseTrain (double hz, double rate, int n)
{
    std::vector<float> out ((size_t) n);
    double phase = 0.0, last = 0.0;
    for (int i = 0; i < n; ++i)
    {
        phase += hz / rate;
        phase -= std::floor (phase);
        const double flow = phase < 0.4 ? 0.5 * (1.0 - std::cos (pi * phase / 0.4))
                          : phase < 0.56 ? std::cos (pi * (phase - 0.4) / 0.32) : 0.0;
        out[(size_t) i] = (float) (2.0 * (flow - last) * rate / hz * 0.05);
        last = flow;
    }
    return out;
}

// The measuring side: a normalised autocorrelation of the output (no decimation, no difference
// function), its first peak above 0.85 after the first zero crossing, refined by a parabola.
// Returns 0 where the frame is silent or aperiodic.
double measurePitch (const std::vector<float>& x, int centre, double rate)
{
    const int window = (int) (0.02 * rate), maxLag = (int) (rate / 55.0), minLag = (int) (rate / 1100.0);
    const int start = centre - (window + maxLag) / 2;
    if (start < 0 || start + window + maxLag + 1 >= (int) x.size())
        return 0.0;
    const float* a = x.data() + start;
    double energyA = 0.0;
    for (int j = 0; j < window; ++j)
        energyA += (double) a[j] * a[j];
    if (energyA < 1.0e-6 * window)
        return 0.0;

    std::vector<double> r ((size_t) maxLag + 2, 0.0);
    for (int lag = minLag; lag <= maxLag + 1; ++lag)
    {
        double cross = 0.0, energyB = 0.0;
        for (int j = 0; j < window; ++j)
        {
            cross += (double) a[j] * a[j + lag];
            energyB += (double) a[j + lag] * a[j + lag];
        }
        r[(size_t) lag] = cross / std::sqrt (energyA * energyB + 1.0e-30);
    }
    int lag = minLag;
    while (lag <= maxLag && r[(size_t) lag] > 0.0)
        ++lag;
    for (; lag <= maxLag; ++lag)
        if (r[(size_t) lag] > 0.85 && r[(size_t) lag] >= r[(size_t) lag - 1] && r[(size_t) lag] >= r[(size_t) lag + 1])
        {
            const double p = r[(size_t) lag - 1], q = r[(size_t) lag], s = r[(size_t) lag + 1];
            const double curvature = p - 2.0 * q + s;
            const double offset = curvature < 0.0 ? 0.5 * (p - s) / curvature : 0.0;
            return rate / (lag + offset);
        }
    return 0.0;
}

void setParam (KivophonProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Runs the music effect over `input` in 256-sample blocks, with notes (start sample, note, length);
// returns the left channel.
struct Note
{
    int start, note, length;
};
std::vector<float> render (KivophonProcessor& p, const std::vector<float>& input, double rate, std::vector<Note> notes = {})
{
    constexpr int block = 256;
    p.prepareToPlay (rate, block);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int b = 0; b * block < (int) input.size(); ++b)
    {
        const int n = std::min (block, (int) input.size() - b * block);
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < n; ++s)
                buffer.setSample (ch, s, input[(size_t) (b * block + s)]);
        midi.clear();
        for (const auto& note : notes)
        {
            if (note.start >= b * block && note.start < b * block + n)
                midi.addEvent (juce::MidiMessage::noteOn (1, note.note, (juce::uint8) 100), note.start - b * block);
            const int end = note.start + note.length;
            if (end >= b * block && end < b * block + n)
                midi.addEvent (juce::MidiMessage::noteOff (1, note.note), end - b * block);
        }
        p.processBlock (buffer, midi);
        for (int s = 0; s < n; ++s)
            out.push_back (buffer.getSample (0, s));
    }
    return out;
}

std::unique_ptr<KivophonProcessor> followingCarrier (std::initializer_list<std::pair<const char*, float>> params = {})
{
    auto p = std::make_unique<KivophonProcessor> (kivo::kivophonFXIdentity);
    setParam (*p, "follow", 1.0f);
    setParam (*p, "carrierSolo", 1.0f); // the carrier alone, so its pitch can be measured
    setParam (*p, "width", 1.0f);       // and the left oscillator alone on the left
    for (const auto& [id, value] : params)
        setParam (*p, id, value);
    return p;
}

// One period of a spoken, held "a" at 66.4 Hz (332 samples at 22.05 kHz, peak 1), from a speech
// synthesizer's low male voice: sharp glottal pulses with a long quiet stretch between them.
const std::vector<float> spokenLowA {
    -0.443, -0.255, -0.073, 0.086, 0.223, 0.34, 0.434, 0.495, 0.519, 0.507, 0.464, 0.393, 0.298, 0.182, 0.059, -0.06,
    -0.162, -0.241, -0.297, -0.338, -0.365, -0.378, -0.372, -0.344, -0.295, -0.231, -0.155, -0.074, 0.007, 0.082, 0.147, 0.204,
    0.252, 0.287, 0.303, 0.3, 0.277, 0.235, 0.18, 0.112, 0.038, -0.041, -0.117, -0.188, -0.245, -0.288, -0.313, -0.321,
    -0.309, -0.276, -0.224, -0.158, -0.081, -0.002, 0.075, 0.144, 0.205, 0.252, 0.281, 0.291, 0.279, 0.247, 0.199, 0.138,
    0.071, -0.001, -0.073, -0.139, -0.197, -0.242, -0.271, -0.283, -0.278, -0.256, -0.218, -0.166, -0.106, -0.041, 0.024, 0.086,
    0.143, 0.192, 0.231, 0.257, 0.265, 0.254, 0.225, 0.182, 0.13, 0.071, 0.009, -0.057, -0.12, -0.179, -0.228, -0.26,
    -0.274, -0.27, -0.248, -0.209, -0.156, -0.094, -0.026, 0.037, 0.095, 0.146, 0.187, 0.217, 0.232, 0.231, 0.214, 0.183,
    0.141, 0.09, 0.034, -0.022, -0.075, -0.124, -0.166, -0.198, -0.218, -0.223, -0.214, -0.19, -0.154, -0.109, -0.059, -0.006,
    0.049, 0.102, 0.151, 0.192, 0.221, 0.235, 0.235, 0.222, 0.194, 0.156, 0.105, 0.047, -0.015, -0.074, -0.129, -0.175,
    -0.211, -0.236, -0.244, -0.234, -0.205, -0.162, -0.109, -0.048, 0.017, 0.084, 0.148, 0.202, 0.244, 0.267, 0.274, 0.264,
    0.239, 0.2, 0.148, 0.084, 0.015, -0.053, -0.114, -0.168, -0.211, -0.243, -0.259, -0.259, -0.241, -0.207, -0.162, -0.11,
    -0.051, 0.012, 0.078, 0.144, 0.204, 0.256, 0.294, 0.315, 0.318, 0.304, 0.276, 0.236, 0.185, 0.121, 0.04, -0.056,
    -0.157, -0.252, -0.332, -0.389, -0.423, -0.432, -0.411, -0.359, -0.279, -0.179, -0.064, 0.064, 0.208, 0.36, 0.498, 0.589,
    0.61, 0.563, 0.473, 0.37, 0.27, 0.161, 0.028, -0.138, -0.313, -0.458, -0.543, -0.558, -0.515, -0.435, -0.334, -0.225,
    -0.117, -0.02, 0.06, 0.129, 0.196, 0.269, 0.338, 0.381, 0.386, 0.349, 0.285, 0.235, 0.218, 0.234, 0.275, 0.289,
    0.225, 0.085, -0.111, -0.305, -0.406, -0.41, -0.369, -0.327, -0.333, -0.363, -0.316, -0.138, 0.137, 0.45, 0.716, 0.87,
    0.954, 1, 0.959, 0.825, 0.606, 0.325, 0.106, 0.015, -0.049, -0.15, -0.304, -0.497, -0.544, -0.326, 0.026, 0.369,
    0.552, 0.473, 0.278, 0.133, 0.037, -0.024, -0.127, -0.363, -0.638, -0.843, -0.967, -0.993, -0.939, -0.849, -0.683, -0.406,
    -0.097, 0.169, 0.333, 0.366, 0.331, 0.331, 0.372, 0.407, 0.394, 0.278, 0.077, -0.111, -0.243, -0.3, -0.277, -0.238,
    -0.227, -0.243, -0.293, -0.354, -0.38, -0.367, -0.32, -0.246, 0.042, 0.145, 0.26, 0.38, 0.493, 0.582, 0.634, 0.627,
    0.54, 0.379, 0.175, -0.029, -0.199, -0.329, -0.439, -0.547, -0.649, -0.711, -0.7, -0.605
};

// Two cycles of a spoken, held "a" at 292 Hz (75 and 76 samples at 22.05 kHz, peak 1), from the
// same synthesizer's high female voice: its cycles alternate in length, so that the signal repeats
// exactly only every two cycles.
const std::vector<float> spokenHighA {
    0.388, 0.292, 0.113, -0.009, -0.165, -0.335, -0.524, -0.664, -0.665, -0.651, -0.582, -0.456, -0.195, 0.107, 0.292, 0.402,
    0.459, 0.51, 0.513, 0.415, 0.265, 0.122, 0.048, -0.016, -0.133, -0.247, -0.282, -0.211, -0.139, -0.17, -0.271, -0.299,
    -0.144, 0.048, 0.178, 0.224, 0.308, 0.519, 0.703, 0.759, 0.717, 0.614, 0.487, 0.209, -0.112, -0.262, -0.266, -0.252,
    -0.393, -0.451, -0.194, 0.208, 0.469, 0.422, 0.26, 0.226, 0.196, 0.049, -0.241, -0.51, -0.643, -0.724, -0.728, -0.661,
    -0.48, -0.266, -0.187, -0.15, -0.056, 0.102, 0.259, 0.265, 0.181, 0.141, 0.192, 0.294, 0.29, 0.17, 0.032, -0.071,
    -0.157, -0.286, -0.441, -0.527, -0.525, -0.455, -0.391, -0.275, -0.047, 0.262, 0.503, 0.601, 0.627, 0.662, 0.628, 0.503,
    0.303, 0.108, -0.021, -0.128, -0.238, -0.335, -0.349, -0.263, -0.215, -0.259, -0.344, -0.291, -0.076, 0.13, 0.234, 0.302,
    0.513, 0.828, 0.985, 0.971, 0.901, 0.797, 0.538, 0.091, -0.269, -0.326, -0.325, -0.45, -0.643, -0.493, 0.041, 0.503,
    0.601, 0.398, 0.303, 0.367, 0.224, -0.134, -0.538, -0.755, -0.881, -0.99, -1, -0.811, -0.486, -0.286, -0.249, -0.154,
    0.061, 0.31, 0.387, 0.282, 0.216, 0.237, 0.329
};

// A recorded cycle (at 22.05 kHz) repeated for `n` samples at `rate`, through its Fourier series:
// band-limited, and periodic exactly as the recording.
std::vector<float> repeatCycle (const std::vector<float>& cycle, double rate, int n)
{
    const int length = (int) cycle.size();
    std::vector<float> out ((size_t) n, 0.0f);
    for (int k = 1; 2 * k < length; ++k)
    {
        double re = 0.0, im = 0.0;
        for (int j = 0; j < length; ++j)
        {
            re += cycle[(size_t) j] * std::cos (2.0 * pi * k * j / length);
            im -= cycle[(size_t) j] * std::sin (2.0 * pi * k * j / length);
        }
        const double hz = k * 22050.0 / length;
        for (int i = 0; i < n; ++i)
            out[(size_t) i] += (float) (0.6 / length * (re * std::cos (2.0 * pi * hz * i / rate) - im * std::sin (2.0 * pi * hz * i / rate)));
    }
    return out;
}

// Harmonics of `hz` whose fundamental lies 20 dB under the second.
std::vector<float> weakFundamental (double hz, double rate, int n)
{
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        double s = 0.0;
        for (int k = 1; k * hz < 3000.0; ++k)
            s += (k == 1 ? 0.1 : 1.0 / (k - 1)) * std::sin (2.0 * pi * k * hz * i / rate);
        out[(size_t) i] = (float) (0.1 * s);
    }
    return out;
}
} // namespace

TEST (PitchTracker, SteadyPulseTrainsAcrossTheRangeAndRates)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const double hz : { 62.0, 80.0, 110.0, 196.0, 330.0, 523.0, 784.0, 990.0 })
        {
            PitchTracker t;
            t.prepare (rate);
            const auto x = pulseTrain (hz, rate, (int) (0.1 * rate));
            t.process (x.data(), (int) x.size());
            EXPECT_TRUE (t.isVoiced()) << rate << " Hz rate, " << hz << " Hz";
            EXPECT_NEAR (cents (t.getPitchHz(), hz), 0.0, 10.0) << rate << " Hz rate, " << hz << " Hz";
        }
}

TEST (PitchTracker, NoiseAndSilenceAreUnvoicedAndHoldTheLastPitch)
{
    const double rate = 48000.0;
    PitchTracker t;
    t.prepare (rate);

    std::vector<float> silence ((size_t) rate / 10, 0.0f);
    t.process (silence.data(), (int) silence.size());
    EXPECT_FALSE (t.isVoiced());
    EXPECT_EQ (t.getPitchHz(), 0.0f);

    const auto voice = pulseTrain (220.0, rate, (int) rate / 10);
    t.process (voice.data(), (int) voice.size());
    ASSERT_TRUE (t.isVoiced());

    juce::Random random (3);
    for (const float level : { 0.3f, 0.01f })
    {
        std::vector<float> noise ((size_t) rate / 5);
        for (auto& s : noise)
            s = level * (random.nextFloat() * 2.0f - 1.0f);
        // From 20 ms into the noise on (the analysis window has left the voice) every frame is
        // unvoiced and the pitch never moves from the voice's.
        const int settled = (int) (0.02 * rate);
        t.process (noise.data(), settled);
        const float held = t.getPitchHz();
        EXPECT_NEAR (cents (held, 220.0), 0.0, 10.0);
        for (int i = settled; i < (int) noise.size(); ++i)
        {
            t.processSample (noise[(size_t) i]);
            ASSERT_FALSE (t.isVoiced()) << level << " at " << i;
            ASSERT_EQ (t.getPitchHz(), held);
        }
    }
}

// Every frame of a held vowel keeps its pitch: a low voice does not wobble as the analysis frames
// slide past its pulses, a voice whose cycles alternate is not taken an octave low, and one whose
// fundamental is weak is not taken an octave high.
TEST (PitchTracker, EveryFrameOfAHeldVowelKeepsItsPitch)
{
    struct Case
    {
        const char* name;
        double rate, hz;
        std::vector<float> samples;
    };
    std::vector<Case> cases;
    {
        // At the recording's own rate, where the frames drifted past the pulses.
        std::vector<float> looped ((size_t) 22050);
        for (size_t i = 0; i < looped.size(); ++i)
            looped[i] = 0.3f * spokenLowA[i % spokenLowA.size()];
        cases.push_back ({ "spoken low a", 22050.0, 22050.0 / 332.0, looped });
    }
    cases.push_back ({ "spoken high a", 48000.0, 2.0 * 22050.0 / 151.0, repeatCycle (spokenHighA, 48000.0, 48000) });
    cases.push_back ({ "weak fundamental", 48000.0, 150.0, weakFundamental (150.0, 48000.0, 48000) });

    for (const auto& c : cases)
    {
        PitchTracker t;
        t.prepare (c.rate);
        const int settled = (int) (0.06 * c.rate);
        t.process (c.samples.data(), settled);
        double lowest = 1.0e9, highest = -1.0e9;
        for (int i = settled; i < (int) c.samples.size(); ++i)
        {
            const auto frames = t.getFrameCount();
            t.processSample (c.samples[(size_t) i]);
            if (t.getFrameCount() == frames)
                continue;
            ASSERT_TRUE (t.isVoiced()) << c.name << " at " << i;
            lowest = std::min (lowest, cents (t.getPitchHz(), c.hz));
            highest = std::max (highest, cents (t.getPitchHz(), c.hz));
        }
        EXPECT_GT (lowest, -15.0) << c.name;
        EXPECT_LT (highest, 15.0) << c.name;
    }
}

// The synthetic sung line, through the music effect with following on and the carrier solo: the
// carrier's pitch, measured on the output, against the true contour.
TEST (VoiceFollow, CarrierFollowsASungLineWithinFiftyCents)
{
    const double rate = 48000.0;
    const auto voice = kivo::test::makeSyntheticVoice (rate);
    auto p = followingCarrier();
    const auto out = render (*p, voice.samples, rate);

    const int lookahead = p->getLatencySamples();
    int frames = 0, within = 0, octaveErrors = 0;
    for (int centre = 0; centre + lookahead < (int) out.size(); centre += (int) (0.005 * rate))
    {
        const double t = centre / rate;
        // Frames wholly voiced (over the measuring span) and 40 ms or more after the last onset.
        const int span = (int) (0.02 * rate);
        bool voiced = centre - span >= 0 && centre + span < (int) voice.pitchHz.size();
        for (int i = centre - span; voiced && i <= centre + span; i += 16)
            voiced = voice.pitchHz[(size_t) i] > 0.0f;
        double lastOnset = -1.0;
        for (const double onset : voice.onsets)
            if (onset <= t)
                lastOnset = onset;
        if (! voiced || t - lastOnset < 0.04 + 0.02)
            continue;

        ++frames;
        const double measured = measurePitch (out, centre + lookahead, rate);
        const double error = measured > 0.0 ? cents (measured, voice.pitchHz[(size_t) centre]) : 1.0e9;
        within += std::abs (error) <= 50.0 ? 1 : 0;
        octaveErrors += std::abs (std::abs (error) - 1200.0) < 150.0 ? 1 : 0;
    }
    ASSERT_GT (frames, 300);
    EXPECT_GE (within, (int) std::ceil (0.95 * frames)) << within << " of " << frames;
    EXPECT_LT (octaveErrors, (int) std::ceil (0.01 * frames));

    // Through the hiss bursts the carrier keeps the pitch it had when the phrase ended.
    for (const auto& [from, to] : voice.bursts)
    {
        const double before = voice.pitchHz[(size_t) ((from - 0.03) * rate)];
        for (double t = from + 0.03; t < to - 0.02; t += 0.005)
        {
            const double measured = measurePitch (out, (int) (t * rate) + lookahead, rate);
            if (measured > 0.0)
            {
                EXPECT_NEAR (cents (measured, before), 0.0, 60.0) << "burst at " << from << " s, t " << t;
            }
        }
    }
}

TEST (VoiceFollow, SnapsToTheScaleWithHysteresis)
{
    struct Case
    {
        float pitch;
        int key, scale;
        float current, expected;
    };
    using VF = VoiceFollower;
    const Case cases[] {
        { 60.3f, 0, VF::scaleOff, -1.0f, 60.3f },
        { 60.6f, 0, VF::scaleChromatic, -1.0f, 61.0f },
        { 60.8f, 0, VF::scaleMajor, -1.0f, 60.0f },   // C# is not in C major; C is nearer than D
        { 61.6f, 0, VF::scaleMajor, -1.0f, 62.0f },
        { 63.4f, 9, VF::scaleMinor, -1.0f, 64.0f },   // A minor: E, not D#
        { 60.6f, 0, VF::scaleChromatic, 60.0f, 60.0f }, // held: 61 is not a quarter tone nearer
        { 60.8f, 0, VF::scaleChromatic, 60.0f, 61.0f },
        { 59.0f, 0, VF::scaleMajor, 60.0f, 59.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VF::quantise (c.pitch, c.key, c.scale, c.current), c.expected) << c.pitch << " in key " << c.key;
}

TEST (VoiceFollow, HarmonyVoicesAboveAndBelow)
{
    using VF = VoiceFollower;
    struct Case
    {
        int harmony, key, scale;
        float root;
        std::vector<float> expected;
    };
    const Case cases[] {
        { VF::harmonyOff, 0, VF::scaleOff, 60.0f, {} },
        { VF::octaveUp, 0, VF::scaleOff, 60.0f, { 72.0f } },
        { VF::octaveDown, 0, VF::scaleOff, 60.0f, { 48.0f } },
        { VF::fifthUp, 0, VF::scaleOff, 60.5f, { 67.5f } },
        { VF::fifthDown, 0, VF::scaleOff, 60.0f, { 53.0f } },
        { VF::majorTriad, 0, VF::scaleOff, 62.0f, { 66.0f, 69.0f } },
        { VF::minorTriad, 0, VF::scaleOff, 62.0f, { 65.0f, 69.0f } },
        { VF::triadInKey, 0, VF::scaleMajor, 60.0f, { 64.0f, 67.0f } },  // C: C E G
        { VF::triadInKey, 0, VF::scaleMajor, 62.0f, { 65.0f, 69.0f } },  // D: D F A
        { VF::triadInKey, 0, VF::scaleMajor, 71.0f, { 74.0f, 77.0f } },  // B: B D F
        { VF::triadInKey, 9, VF::scaleMinor, 57.0f, { 60.0f, 64.0f } },  // A minor: A C E
        { VF::triadInKey, 7, VF::scaleOff, 67.0f, { 71.0f, 74.0f } },    // no scale: the key's major
    };
    for (const auto& c : cases)
    {
        std::array<float, VF::maxVoices - 1> notes {};
        const int count = VF::harmonyNotes (c.root, { 30.0f, c.key, c.scale, c.harmony }, notes);
        ASSERT_EQ (count, (int) c.expected.size()) << c.harmony;
        for (int i = 0; i < count; ++i)
            EXPECT_EQ (notes[(size_t) i], c.expected[(size_t) i]) << c.harmony << " on " << c.root;
    }
}

TEST (VoiceFollow, HarmonyAndScaleReachTheOutput)
{
    // A sung 220 Hz (A3) in C major with the triad in key: A C E, each one measured on its own
    // through the band of the output it dominates is more than the test needs; the lowest voice,
    // its pitch snapped, and three voices sounding are enough.
    const double rate = 48000.0;
    const auto input = pulseTrain (225.0, rate, (int) (0.5 * rate)); // 39 cents sharp of A3
    auto p = followingCarrier ({ { "scale", 2.0f }, { "harmony", 7.0f }, { "glide", 0.0f } });
    render (*p, input, rate);
    int pitched = 0;
    for (int i = 0; i < CarrierSynth::numVoices; ++i)
        if (p->synth.isPitchedVoice (i) && ! p->synth.voices[(size_t) i].released)
        {
            ++pitched;
            const double note = 69.0 + 12.0 * std::log2 (p->synth.voices[(size_t) i].frequency / 440.0);
            EXPECT_TRUE (std::abs (note - 57.0) < 1.0e-6 || std::abs (note - 60.0) < 1.0e-6 || std::abs (note - 64.0) < 1.0e-6) << note;
        }
    EXPECT_EQ (pitched, 3);
    EXPECT_NEAR (p->followedNote.load(), 57.0f, 1.0e-4f);
}

TEST (VoiceFollow, KeysTakeOverWhileHeldAndTheVoiceComesBack)
{
    const double rate = 48000.0;
    const auto input = pulseTrain (220.0, rate, (int) (1.5 * rate));
    auto p = followingCarrier();
    // A key (C5, 523 Hz) from 0.5 s to 1.0 s.
    const auto out = render (*p, input, rate, { { (int) (0.5 * rate), 72, (int) (0.5 * rate) } });
    const int lookahead = p->getLatencySamples();
    const auto at = [&] (double t) { return measurePitch (out, (int) (t * rate) + lookahead, rate); };
    EXPECT_NEAR (cents (at (0.3), 220.0), 0.0, 20.0);
    EXPECT_NEAR (cents (at (0.85), 523.2511), 0.0, 20.0);  // the followed voice has faded out
    EXPECT_NEAR (cents (at (1.4), 220.0), 0.0, 20.0);
}

// The following settings do nothing while following is off: the output is the same bit for bit.
TEST (VoiceFollow, OffLeavesTheOutputUntouched)
{
    const double rate = 48000.0;
    const auto voice = kivo::test::makeSyntheticVoice (rate);
    const std::vector<float> input (voice.samples.begin(), voice.samples.begin() + (int) rate);
    const std::vector<Note> notes { { 100, 48, 20000 }, { 9000, 55, 30000 } };

    KivophonProcessor plain (kivo::kivophonFXIdentity);
    KivophonProcessor set (kivo::kivophonFXIdentity);
    for (const auto& [id, value] : { std::pair { "glide", 120.0f }, { "key", 4.0f }, { "scale", 3.0f }, { "harmony", 5.0f } })
        setParam (set, id, value);
    const auto a = render (plain, input, rate, notes);
    const auto b = render (set, input, rate, notes);
    ASSERT_EQ (a.size(), b.size());
    EXPECT_EQ (std::memcmp (a.data(), b.data(), a.size() * sizeof (float)), 0);
}

TEST (VoiceFollow, SwitchingOffReleasesTheFollowedVoices)
{
    const double rate = 48000.0;
    const auto input = pulseTrain (220.0, rate, (int) (0.3 * rate));
    auto p = followingCarrier();
    render (*p, input, rate);
    EXPECT_GE (p->followedNote.load(), 0.0f);

    setParam (*p, "follow", 0.0f);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int b = 0; b < (int) (2.0 * rate / 256); ++b)
    {
        buffer.clear();
        p->processBlock (buffer, midi);
    }
    EXPECT_EQ (p->followedNote.load(), -1.0f);
    for (const auto& v : p->synth.voices)
        EXPECT_FALSE (v.active);
}
