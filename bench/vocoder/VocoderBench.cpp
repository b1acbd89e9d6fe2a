// Real-time factor of the vocoder engine: seconds of audio rendered per CPU second on one core,
// 48 kHz, 512-sample blocks, for the default sound and for the most expensive settings.
#include "bench/BenchVoice.h"
#include "vocoder/KivophonProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double goal = 100.0; // times real time for the worst case

double cpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

void setParam (KivophonProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

std::vector<float> makeVoice (int numSamples)
{
    return kivo::bench::makeVoice (numSamples, rate);
}

double measure (const char* label, std::initializer_list<std::pair<const char*, float>> params,
                std::initializer_list<int> notes, double seconds)
{
    KivophonProcessor p (kivo::kivophonIdentity);
    for (const auto& [id, value] : params)
        setParam (p, id, value);
    p.prepareToPlay (rate, blockSize);

    const auto voice = makeVoice ((int) rate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (256);

    const int blocks = (int) std::ceil (seconds * rate / blockSize);
    size_t readPos = 0;
    double checksum = 0.0;
    double started = 0.0;
    const int warmUp = 50;

    for (int b = 0; b < warmUp + blocks; ++b)
    {
        if (b == warmUp)
            started = cpuSeconds();
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < blockSize; ++s)
                buffer.setSample (ch, s, voice[(readPos + (size_t) s) % voice.size()]);
        readPos = (readPos + blockSize) % voice.size();

        midi.clear();
        if (b == 0)
            for (int note : notes)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        p.processBlock (buffer, midi);
        checksum += std::abs (buffer.getSample (0, blockSize - 1));
    }
    const double cpu = cpuSeconds() - started;
    const double audio = (double) blocks * blockSize / rate;
    const double factor = audio / cpu;
    std::printf ("%-58s %8.1f x real time  (%.2f s audio in %.3f s CPU, check %.3g)\n", label, factor, audio, cpu,
                 checksum);
    return factor;
}

// Cost of each stage alone, in nanoseconds per sample.
void breakdown()
{
    const int n = (int) rate * 10;
    CarrierSynth synth;
    synth.prepare (rate);
    synth.updateShape (1, 7, 0.5f);
    for (int note : { 48, 52, 55, 59, 60, 64, 67, 71 })
        synth.noteOn (note, 100);
    std::vector<CarrierSynth::Frame> carrier ((size_t) n);
    double t0 = cpuSeconds();
    for (int i = 0; i < n; ++i)
        carrier[(size_t) i] = synth.renderSample();
    const double synthNs = (cpuSeconds() - t0) * 1.0e9 / n;

    Vocoder vocoder;
    vocoder.prepare (rate);
    vocoder.applyBands (32);
    vocoder.setClarity (1.0f);
    vocoder.setFormant (7.0f);
    const auto voice = makeVoice ((int) rate);
    float sink = 0.0f;
    t0 = cpuSeconds();
    for (int i = 0; i < n; ++i)
    {
        const auto& c = carrier[(size_t) i];
        sink += vocoder.processSample (voice[(size_t) i % voice.size()], c.left, c.right, 1.0f).left;
    }
    const double bankNs = (cpuSeconds() - t0) * 1.0e9 / n;

    OutputLimiter limiter;
    limiter.prepare (rate);
    float l = 0.0f, r = 0.0f;
    t0 = cpuSeconds();
    for (int i = 0; i < n; ++i)
    {
        const auto& c = carrier[(size_t) i];
        limiter.process (c.left * 8.0f, c.right * 8.0f, l, r);
        sink += l;
    }
    const double limiterNs = (cpuSeconds() - t0) * 1.0e9 / n;

    std::printf ("\nworst-case stages alone, ns per sample (the budget at 100x is %.0f ns):\n", 1.0e9 / (rate * goal));
    std::printf ("  carrier (8 voices, Super Saw)   %7.1f\n", synthNs);
    std::printf ("  filter bank (32 bands + noise)  %7.1f\n", bankNs);
    std::printf ("  output limiter                  %7.1f   (sink %g)\n", limiterNs, (double) sink);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Best of three runs: the machine is shared, and other work only ever makes a run slower.
    double defaults = 0.0, worst = 0.0;
    for (int run = 0; run < 3; ++run)
    {
        defaults = std::max (defaults, measure ("(a) defaults, three-note chord", {}, { 48, 55, 60 }, 20.0));
        worst = std::max (worst, measure ("(b) 8 notes, Super Saw, 32 bands, clarity 1, formant +7",
                                          { { "carrier", 1.0f }, { "bands", 5.0f }, { "clarity", 1.0f }, { "formant", 7.0f } },
                                          { 48, 52, 55, 59, 60, 64, 67, 71 }, 20.0));
    }

    std::printf ("\nbest of three: (a) %.1fx, (b) %.1fx real time\n", defaults, worst);
    std::printf ("(a) / goal %.0fx: %.2f\n(b) / goal %.0fx: %.2f\n", goal, defaults / goal, goal, worst / goal);
    breakdown();
    return 0;
}
