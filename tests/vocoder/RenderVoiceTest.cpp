// End to end: a synthetic voice rendered through the built kivo-render with a held chord. The output
// must sound, and its energy in each frequency band must rise and fall with the voice's.
#include "AudioWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

// Vowels (glottal pulses at 130 Hz through three formant resonators), pauses and a hiss burst.
std::vector<float> makeVoice()
{
    // The formants are in Hz and used only when both flags are false. If both were set, hiss would
    // win.
    struct Segment
    {
        double seconds, f1, f2, f3;
        bool hiss, silent;
    };
    // The segments add up to about 2.1 seconds. The vowels differ in their formants so that the
    // bands rise and fall at different times, which the correlation needs.
    const Segment segments[] { { 0.45, 730, 1090, 2440, false, false }, { 0.15, 0, 0, 0, false, true },
                               { 0.45, 270, 2290, 3010, false, false }, { 0.25, 0, 0, 0, true, false },
                               { 0.15, 0, 0, 0, false, true },          { 0.45, 300, 870, 2240, false, false },
                               { 0.2, 0, 0, 0, false, true } };
    std::vector<float> voice;
    // A fixed seed makes the hiss the same in each run.
    juce::Random random (9);
    // The phase lives outside the loop, so the pulse train resumes after a pause where it stopped.
    double phase = 0.0;
    for (const auto& seg : segments)
    {
        // Two-pole resonators, one per formant, fed by the pulse train.
        double state[3][2] {};
        const double freqs[3] { seg.f1, seg.f2, seg.f3 };
        const int n = (int) (seg.seconds * rate);
        for (int i = 0; i < n; ++i)
        {
            double out = 0.0;
            if (seg.hiss)
            {
                // Being static, the last white sample survives from one loop pass to the next.
                // Taking the difference of neighbours weakens the lows.
                static double previous = 0.0;
                const double white = random.nextDouble() * 2.0 - 1.0;
                out = 0.3 * (white - previous); // tilted towards the highs like an "s"
                previous = white;
            }
            else if (! seg.silent)
            {
                // A pulse falls about every 369 samples. Subtracting 1 below instead of setting
                // the phase to zero keeps the fraction, so the average pitch stays at 130 Hz.
                phase += 130.0 / rate;
                const double pulse = phase >= 1.0 ? 1.0 : 0.0;
                if (phase >= 1.0)
                    phase -= 1.0;
                for (int f = 0; f < 3; ++f)
                {
                    // The radius gives each resonance a bandwidth of about 90 Hz. At roughly 0.994
                    // it stays below 1, without which the resonator would grow forever.
                    const double r = std::exp (-pi * 90.0 / rate), w = 2.0 * pi * freqs[f] / rate;
                    const double y = pulse + 2.0 * r * std::cos (w) * state[f][0] - r * r * state[f][1];
                    // The older sample has to be moved along before the newest one overwrites it.
                    state[f][1] = state[f][0];
                    state[f][0] = y;
                    // The second and third formants enter at a half and a third of the first one's
                    // strength.
                    out += y * 0.02 / (f + 1);
                }
            }
            voice.push_back ((float) out);
        }
    }
    return voice;
}

// Energy per 20 ms frame in an RBJ band-pass around f (one octave wide).
std::vector<double> bandEnergy (const std::vector<float>& x, double f)
{
    // A Q of 1.41 corresponds to a width of about one octave.
    const double w0 = 2.0 * pi * f / rate, alpha = std::sin (w0) / (2.0 * 1.41), a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w0) / a0, a2 = (1.0 - alpha) / a0;
    double z1 = 0, z2 = 0, acc = 0;
    const int frame = (int) (0.02 * rate);
    std::vector<double> frames;
    for (size_t i = 0; i < x.size(); ++i)
    {
        // The middle feedforward coefficient of this band-pass is zero, so its term is missing. z1
        // must be updated before z2, because it needs the z2 of the previous sample.
        const double y = b0 * x[i] + z1;
        z1 = -a1 * y + z2;
        z2 = b2 * x[i] - a2 * y;
        acc += y * y;
        // A frame is 960 samples. Only the sum restarts with a new frame while the filter runs on,
        // and an incomplete frame at the end is dropped.
        if ((int) (i % (size_t) frame) == frame - 1)
        {
            frames.push_back (acc);
            acc = 0;
        }
    }
    return frames;
}

// This is the Pearson coefficient. It ignores scale and offset, so the vocoder's output level has
// no influence, only the shape of the energy over time.
double correlation (const std::vector<double>& a, const std::vector<double>& b)
{
    // The rendered file may differ in length from the voice, so only the frames both have are
    // compared.
    const size_t n = std::min (a.size(), b.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i)
    {
        ma += a[i] / (double) n;
        mb += b[i] / (double) n;
    }
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; ++i)
    {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    // The tiny term avoids dividing by zero when a series is constant, and the result is then 0.
    return sab / std::sqrt (saa * sbb + 1e-30);
}
} // namespace

TEST (VocoderRender, VoiceAndChordGiveAVocodedVoice)
{
    const auto dir = juce::File::createTempFile ("kivo-vocoder-render");
    ASSERT_TRUE (dir.createDirectory());
    const auto in = dir.getChildFile ("voice.wav"), out = dir.getChildFile ("out.wav");

    const auto voice = makeVoice();
    {
        juce::AudioBuffer<float> audio (1, (int) voice.size());
        audio.copyFrom (0, 0, voice.data(), (int) voice.size());
        juce::WavAudioFormat wav;
        // The writer is destroyed at the end of this block, which completes the WAV file before
        // the child process opens it.
        auto writer = kivo::render::createAudioWriter (wav, std::make_unique<juce::FileOutputStream> (in), rate, 1, 32);
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { KIVO_RENDER_EXE, "kivophon", "--in", in.getFullPathName(), "--chord",
                                                  "48,55,60", "--raw", "--out", out.getFullPathName(), "--quiet" }));
    // The output is read before waiting, since a child that fills the pipe would otherwise block
    // and never exit.
    const auto messages = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    ASSERT_EQ (child.getExitCode(), 0u) << messages;

    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and the last argument has the stream deleted if
    // no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (out.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> rendered ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&rendered, 0, rendered.getNumSamples(), 0, true, true);
    // The samples are in memory by now. A failed assertion further up returns before this point
    // and leaves the directory in place.
    dir.deleteRecursively();

    // The first and last channels are averaged. For a mono file both are the same channel, and the
    // signal passes unchanged.
    std::vector<float> mono ((size_t) rendered.getNumSamples());
    for (int i = 0; i < rendered.getNumSamples(); ++i)
        mono[(size_t) i] = 0.5f * (rendered.getSample (0, i) + rendered.getSample (rendered.getNumChannels() - 1, i));

    double sumSquares = 0.0;
    for (const float x : mono)
        sumSquares += (double) x * x;
    EXPECT_GT (std::sqrt (sumSquares / (double) mono.size()), 0.01);

    // Each band's frame energies follow the voice's; the latency (1 ms) is far below a frame.
    double total = 0.0;
    // The centres run from the lowest formants up to 6 kHz, where mainly the hiss burst has
    // energy.
    const double centres[] { 300.0, 700.0, 1200.0, 2400.0, 6000.0 };
    for (const double f : centres)
    {
        const double c = correlation (bandEnergy (voice, f), bandEnergy (mono, f));
        EXPECT_GT (c, 0.5) << f << " Hz";
        total += c;
    }
    // A single band may drop towards 0.5, but the average has to be better. The divisor is the
    // number of centres and must change with that list.
    EXPECT_GT (total / 5.0, 0.7);
}
