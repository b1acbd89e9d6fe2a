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

// Counts the CPU time of the calling thread, not wall time, so waiting and work done on other
// threads are left out. Only the difference between two readings means anything.
double cpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

// The value is given in the parameter's own units and mapped to the 0 to 1 range that
// setValueNotifyingHost expects. The id must be one the processor has, because the pointer looked
// up is used at once.
void setParam (KivophonProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

std::vector<float> makeVoice (int numSamples)
{
    return kivo::bench::makeVoice (numSamples, rate);
}

// Renders one setup through a fresh processor and returns seconds of audio per second of CPU, so
// higher is faster. The time includes filling the input buffer and the MIDI for each block, not
// just processBlock.
double measure (const char* label, std::initializer_list<std::pair<const char*, float>> params,
                std::initializer_list<int> notes, double seconds)
{
    KivophonProcessor p (kivo::kivophonIdentity);
    for (const auto& [id, value] : params)
        setParam (p, id, value);
    p.prepareToPlay (rate, blockSize);

    // One second of voice, read round and round. 48000 is not a multiple of 512, so the wrap falls
    // inside a block: the block starting at 47616 takes 384 samples, then 128 from the beginning,
    // and the next one starts at 128.
    const auto voice = makeVoice ((int) rate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (256);

    // Rounded up to whole blocks: 20 s is 960000 samples, exactly 1875 blocks.
    const int blocks = (int) std::ceil (seconds * rate / blockSize);
    size_t readPos = 0;
    double checksum = 0.0;
    double started = 0.0;
    // 50 blocks, about 0.53 s, run before the clock starts, so the note-ons and the first blocks
    // after prepareToPlay stay out of the figure.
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
        // The notes start in the first block and get no note-off, so they are held through the
        // whole timed part.
        if (b == 0)
            for (int note : notes)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        p.processBlock (buffer, midi);
        // Reads the output so that the rendering has a visible result, and gives a number to
        // compare between runs. The warm-up blocks count in it too.
        checksum += std::abs (buffer.getSample (0, blockSize - 1));
    }
    const double cpu = cpuSeconds() - started;
    // Taken from the blocks really rendered, so rounding up the block count does not skew the
    // factor.
    const double audio = (double) blocks * blockSize / rate;
    const double factor = audio / cpu;
    std::printf ("%-58s %8.1f x real time  (%.2f s audio in %.3f s CPU, check %.3g)\n", label, factor, audio, cpu,
                 checksum);
    return factor;
}

// A glottal-like pulse train that steps from one pitch to another at `stepAt` seconds.
std::vector<float> pulseStep (double from, double to, double stepAt, double seconds)
{
    std::vector<float> out ((size_t) (seconds * rate));
    double phase = 0.0, last = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        // The phase carries on across the step and only its increment changes, so the pitch jumps
        // without a break in the waveform.
        phase += ((double) i / rate < stepAt ? from : to) / rate;
        phase -= std::floor (phase);
        // The flow rises from 0 to 1 over the first 40 % of the cycle, falls along a quarter
        // cosine to 0 at 56 %, and stays closed for the rest. The pieces meet without a jump.
        const double flow = phase < 0.4 ? 0.5 * (1.0 - std::cos (3.14159265358979 * phase / 0.4))
                          : phase < 0.56 ? std::cos (3.14159265358979 * (phase - 0.4) / 0.32) : 0.0;
        // The output is the flow's change per sample, so its sharpest peak is the negative one at
        // closure. That peak grows with pitch: about 0.18 at 150 Hz and 0.37 at 300 Hz.
        out[i] = (float) (0.3 * (flow - last) * 20.0);
        last = flow;
    }
    return out;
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
    // In spans, as the processor renders them.
    constexpr int span = Vocoder::maxSpan;
    // The carrier is kept at full length because the filter bank and the limiter below take it as
    // input, so the synthesizer has to run first.
    std::vector<float> carrierLeft ((size_t) n), carrierRight ((size_t) n), gate ((size_t) n);
    double t0 = cpuSeconds();
    for (int i = 0; i < n; i += span)
        synth.renderSpan (carrierLeft.data() + i, carrierRight.data() + i, gate.data() + i, std::min (span, n - i));
    const double synthNs = (cpuSeconds() - t0) * 1.0e9 / n;

    Vocoder vocoder;
    vocoder.prepare (rate);
    vocoder.applyBands (32);
    vocoder.setClarity (1.0f);
    vocoder.setFormant (7.0f);
    auto voice = makeVoice ((int) rate);
    while ((int) voice.size() < n)
        voice.insert (voice.end(), voice.begin(), voice.begin() + std::min ((int) voice.size(), n - (int) voice.size()));
    float sink = 0.0f;
    float wetLeft[span], wetRight[span];
    t0 = cpuSeconds();
    for (int i = 0; i < n; i += span)
    {
        vocoder.processSpan (voice.data() + i, carrierLeft.data() + i, carrierRight.data() + i, nullptr, wetLeft, wetRight,
                             std::min (span, n - i));
        sink += wetLeft[0];
    }
    const double bankNs = (cpuSeconds() - t0) * 1.0e9 / n;

    OutputLimiter limiter;
    limiter.prepare (rate);
    float l = 0.0f, r = 0.0f;
    t0 = cpuSeconds();
    for (int i = 0; i < n; ++i)
    {
        // The carrier goes in at eight times its level, about 18 dB up, to drive the limiter hard.
        limiter.process (carrierLeft[(size_t) i] * 8.0f, carrierRight[(size_t) i] * 8.0f, l, r);
        sink += l;
    }
    const double limiterNs = (cpuSeconds() - t0) * 1.0e9 / n;

    // At 48 kHz and 100 times real time the budget is 1e9 / 4800000, about 208 ns per sample for
    // all stages together.
    std::printf ("\nworst-case stages alone, ns per sample (the budget at 100x is %.0f ns):\n", 1.0e9 / (rate * goal));
    std::printf ("  carrier (8 voices, Super Saw)   %7.1f\n", synthNs);
    std::printf ("  filter bank (32 bands + noise)  %7.1f\n", bankNs);
    std::printf ("  output limiter                  %7.1f   (sink %g)\n", limiterNs, (double) sink);

    // The tracker on the voice, and on a low voice (its analysis window grows below 110 Hz).
    const auto low = pulseStep (70.0, 70.0, 0.0, 1.0);
    for (const auto* input : std::initializer_list<const std::vector<float>*> { &voice, &low })
    {
        PitchTracker tracker;
        tracker.prepare (rate);
        const int length = (int) input->size();
        t0 = cpuSeconds();
        for (int i = 0; i < n; i += 32)
            tracker.process (input->data() + (size_t) (i % length), std::min (32, length - i % length));
        const double trackerNs = (cpuSeconds() - t0) * 1.0e9 / n;
        // The pitch shows whether the tracker locked on: the low input is a steady 70 Hz.
        std::printf ("  pitch tracker (following)       %7.1f   (pitch %.1f Hz)\n", trackerNs, (double) tracker.getPitchHz());
    }
}

// Milliseconds from a pitch step in the voice until the followed carrier plays within 50 cents of the
// new pitch, read from the synthesizer's voice every 32 samples.
void followLatency()
{
    std::printf ("\nfollowing: delay from a pitch step to the carrier within 50 cents of the new pitch:\n");
    // The first pair names its type so that the bare braces after it can take the same one. Each
    // step must exceed half a semitone, or the old pitch would already count as arrived; the
    // smallest, 300 to 320 Hz, is about 1.1.
    for (const auto& [from, to] : { std::pair { 150.0, 225.0 }, { 220.0, 110.0 }, { 110.0, 220.0 }, { 300.0, 320.0 } })
        for (const float glide : { 0.0f, 30.0f })
        {
            // A new processor for each case, so no pitch or glide is carried over from the one
            // before.
            KivophonProcessor p (kivo::kivophonFXIdentity);
            setParam (p, "follow", 1.0f);
            setParam (p, "glide", glide);
            constexpr int block = 32;
            p.prepareToPlay (rate, block);
            // Half a second at the first pitch lets the follower settle before the step, and
            // leaves as long again for it to arrive.
            const double stepAt = 0.5;
            const auto input = pulseStep (from, to, stepAt, 1.0);
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            double arrived = -1.0;
            // Stops at the first block that arrives. If none does, arrived stays at -1 and the
            // line prints -1000.0 ms.
            for (int b = 0; b * block + block <= (int) input.size() && arrived < 0.0; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int s = 0; s < block; ++s)
                        buffer.setSample (ch, s, input[(size_t) (b * block + s)]);
                p.processBlock (buffer, midi);
                // The time at the end of the block just rendered, so delays come in steps of 32
                // samples, about 0.67 ms. The step falls at the start of block 750, whose end is
                // the first time that can count.
                const double t = (double) (b + 1) * block / rate;
                const float note = p.followedNote.load();
                // The new pitch as a fractional MIDI note, so 0.5 below is 50 cents: 220 Hz is 57,
                // 225 Hz about 57.39.
                const double target = 69.0 + 12.0 * std::log2 (to / 440.0);
                if (t > stepAt && note >= 0.0f && std::abs (note - target) < 0.5)
                    arrived = t - stepAt;
            }
            std::printf ("  %5.0f -> %5.0f Hz, glide %3.0f ms: %6.1f ms\n", from, to, (double) glide, arrived * 1000.0);
        }
}
} // namespace

int main()
{
    // Must outlive the processors made below, which rely on JUCE being initialised.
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

    double following = 0.0, followingAlone = 0.0;
    for (int run = 0; run < 3; ++run)
    {
        following = std::max (following, measure ("(c) as (b), following the voice (the keys have it)",
                                                  { { "carrier", 1.0f }, { "bands", 5.0f }, { "clarity", 1.0f }, { "formant", 7.0f }, { "follow", 1.0f } },
                                                  { 48, 52, 55, 59, 60, 64, 67, 71 }, 20.0));
        followingAlone = std::max (followingAlone, measure ("(d) as (b), following with a triad, no notes",
                                                            { { "carrier", 1.0f }, { "bands", 5.0f }, { "clarity", 1.0f }, { "formant", 7.0f },
                                                              { "follow", 1.0f }, { "harmony", 5.0f } },
                                                            {}, 20.0));
    }

    // CPU cost is the inverse of the factor, so the extra cost is the ratio of factors less one:
    // 200x for (b) against 160x for (c) would print +25.0 %.
    std::printf ("\nbest of three: (a) %.1fx, (b) %.1fx real time\n", defaults, worst);
    std::printf ("following: (c) %.1fx, %+.1f %% CPU against (b); (d) %.1fx, %+.1f %% CPU against (b)\n", following,
                 100.0 * (worst / following - 1.0), followingAlone, 100.0 * (worst / followingAlone - 1.0));
    // A ratio of 1 or more meets the goal. It is only printed: the exit code is 0 either way.
    std::printf ("(a) / goal %.0fx: %.2f\n(b) / goal %.0fx: %.2f\n", goal, defaults / goal, goal, worst / goal);
    breakdown();
    followLatency();
    return 0;
}
