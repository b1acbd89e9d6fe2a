// The block pipeline: processor framing, latency, limiter, mix, cut filters, tempo and analysis ring.
#include "ChainTestHelpers.h"
#include "chain/KivohallProcessor.h"

#include <gtest/gtest.h>

#include <random>

using namespace chaintest;

namespace
{
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    std::optional<double> bpm;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
};

void setReal (KivohallProcessor& p, const char* id, float value)
{
    auto* prm = p.apvts.getParameter (id);
    prm->setValueNotifyingHost (prm->convertTo0to1 (value));
}

Stereo noise (size_t n, float level, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    Stereo s (n);
    for (size_t i = 0; i < n; ++i)
    {
        s.left[i] = dist (rng);
        s.right[i] = dist (rng);
    }
    return s;
}

// Runs a stereo signal through a processor in blocks of `block` samples.
Stereo processThrough (KivohallProcessor& p, const Stereo& in, int block = 512)
{
    Stereo out = in;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const int n = (int) in.left.size();
    for (int start = 0; start < n; start += block)
    {
        const int len = std::min (block, n - start);
        buffer.setSize (2, len, false, false, true);
        buffer.copyFrom (0, 0, in.left.data() + start, len);
        buffer.copyFrom (1, 0, in.right.data() + start, len);
        p.processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), len, out.left.data() + start);
        std::copy_n (buffer.getReadPointer (1), len, out.right.data() + start);
    }
    return out;
}
} // namespace

TEST (ChainPipeline, LatencyIsTheLimiterLookahead)
{
    struct Case { double rate; int latency; };
    for (const auto& c : { Case { 44100.0, 44 }, Case { 48000.0, 48 }, Case { 96000.0, 96 }, Case { 500.0, 1 } })
    {
        KivohallProcessor p;
        p.prepareToPlay (c.rate, 512);
        EXPECT_EQ (p.getLatencySamples(), c.latency) << c.rate;
        EXPECT_DOUBLE_EQ (p.publishedSampleRate.load(), c.rate);
    }
}

TEST (ChainPipeline, MixZeroIsTheDelayedInputScaledByOutputFromTheFirstSample)
{
    // The values the host set, or restored, before preparing are the ones the first sample is
    // processed with: no glide from the defaults (mix 1, output 0 dB, every section on).
    Stereo sineIn = sine (1000.0, 0.3, 48000.0, 4096), impulse (4096);
    impulse.left[0] = impulse.right[0] = 0.5f;
    const auto restoredFrom = [] (KivohallProcessor& source)
    {
        juce::MemoryBlock state;
        source.getStateInformation (state);
        auto p = std::make_unique<KivohallProcessor>();
        p->setStateInformation (state.getData(), (int) state.getSize());
        return p;
    };

    for (const float outputDb : { 0.0f, -6.0f, -12.0f })
        for (const bool restored : { false, true })
            for (const auto* in : { &sineIn, &impulse })
            {
                auto p = std::make_unique<KivohallProcessor>();
                setReal (*p, "mix", 0.0f);
                setReal (*p, "output", outputDb);
                if (restored)
                    p = restoredFrom (*p);
                p->prepareToPlay (48000.0, 512);

                const auto out = processThrough (*p, *in);
                const float gain = std::pow (10.0f, outputDb / 20.0f);
                for (size_t i = 0; i < in->left.size(); ++i)
                {
                    const float expectedL = i < 48 ? 0.0f : in->left[i - 48] * gain;
                    const float expectedR = i < 48 ? 0.0f : in->right[i - 48] * gain;
                    ASSERT_EQ (out.left[i], expectedL) << outputDb << " " << restored << " " << i;
                    ASSERT_EQ (out.right[i], expectedR) << outputDb << " " << restored << " " << i;
                }
            }

    // A change during playback still glides: the next block starts a 20 ms way from -12 dB to 0 dB.
    KivohallProcessor p;
    setReal (p, "mix", 0.0f);
    setReal (p, "output", -12.0f);
    p.prepareToPlay (48000.0, 512);
    processThrough (p, sineIn);
    setReal (p, "output", 0.0f);
    const auto ramp = processThrough (p, sineIn);
    // Sample 12 of the new block (a crest of the sine) meets the gain after 13 smoothing steps.
    const float c = 1.0f - std::exp (-1.0f / (0.020f * 48000.0f));
    const float low = std::pow (10.0f, -12.0f / 20.0f);
    EXPECT_NEAR (ramp.left[48 + 12] / sineIn.left[12], low + (1.0f - low) * (1.0f - std::pow (1.0f - c, 13.0f)), 1e-4f);
}

TEST (ChainPipeline, LimiterHoldsTheCeilingAtEveryRate)
{
    // A full-scale square and loud noise bursts, 12 dB up: the single-precision averaging of the
    // limiter's gain would let a few samples a little past the ceiling; none may reach the output.
    for (const double rate : { 44100.0, 48000.0, 96000.0, 384000.0 })
    {
        KivohallProcessor p;
        setReal (p, "output", 12.0f);
        p.prepareToPlay (rate, 512);
        auto in = noise ((size_t) (0.5 * rate), 1.0f, 5);
        for (size_t i = 0; i < in.left.size(); ++i)
            if (i % 12000 < 8000)
                in.left[i] = in.right[i] = ((i / 50) % 2 == 0) ? 1.0f : -1.0f;
        const auto out = processThrough (p, in);
        float peak = 0.0f;
        for (size_t i = 0; i < out.left.size(); ++i)
            peak = std::max ({ peak, std::abs (out.left[i]), std::abs (out.right[i]) });
        EXPECT_LE (peak, 0.96605086f) << rate;
        EXPECT_GT (peak, 0.96f) << rate;
    }
}

TEST (ChainPipeline, LimiterHoldsTheCeilingAndRecovers)
{
    auto chain = makeChain (48000.0, [] (kivohall::Settings& s) { s.output = 12.0f; });
    Stereo io (24000);
    for (size_t i = 0; i < io.left.size(); ++i)
        io.left[i] = io.right[i] = ((i / 50) % 2 == 0) ? 1.0f : -1.0f; // full-scale 480 Hz square
    run (*chain, io);
    float peak = 0.0f;
    for (size_t i = 0; i < io.left.size(); ++i)
        peak = std::max ({ peak, std::abs (io.left[i]), std::abs (io.right[i]) });
    EXPECT_LE (peak, 0.96605086f);
    EXPECT_GT (peak, 0.9f);

    // After the input stops the gain climbs back towards 1 with a 100 ms time constant.
    const float heldGain = chain->limiter.currentGain;
    EXPECT_LT (heldGain, 0.5f);
    Stereo silence (4800);
    run (*chain, silence);
    EXPECT_NEAR ((1.0f - chain->limiter.currentGain) / (1.0f - heldGain), std::exp (-1.0), 0.01);
}

TEST (ChainPipeline, CutFilters)
{
    // With mix 0 only the cuts and the output gain act, so their responses can be measured directly.
    const auto gainAt = [] (double rate, float lowCut, float highCut, double f)
    {
        auto chain = makeChain (rate, [&] (kivohall::Settings& s) { s.mix = 0.0f; s.lowCut = lowCut; s.highCut = highCut; });
        auto io = sine (f, 0.25, rate, (size_t) rate);
        run (*chain, io);
        return std::make_pair (amplitude (io.left, (size_t) rate / 2, (size_t) rate) / 0.25, chain.get()->lowCutOn);
    };

    // 20 Hz ("Off") is no filter at all; 22 Hz is a Butterworth high-pass, -3 dB (Q = 1/1.414) at f0.
    auto chain = makeChain (48000.0, [] (kivohall::Settings& s) { s.mix = 0.0f; });
    auto io = sine (22.0, 0.25, 48000.0, 4800);
    const auto original = io;
    run (*chain, io);
    EXPECT_FALSE (chain->lowCutOn);
    EXPECT_FALSE (chain->highCutOn);
    for (size_t i = 48; i < io.left.size(); ++i)
        ASSERT_EQ (io.left[i], original.left[i - 48]) << i;

    EXPECT_NEAR (gainAt (48000.0, 22.0f, 20000.0f, 22.0).first, 0.7072, 0.005);
    EXPECT_TRUE (gainAt (48000.0, 22.0f, 20000.0f, 22.0).second);

    // At 32 kHz a 15 kHz high cut is designed at 0.45 × 32 kHz = 14.4 kHz: -3 dB there (0.3606 at
    // 15 kHz), where a 15 kHz design would give about 0.87.
    EXPECT_NEAR (gainAt (32000.0, 20.0f, 15000.0f, 14400.0).first, 0.7072, 0.01);
    EXPECT_NEAR (gainAt (48000.0, 20.0f, 15000.0f, 15000.0).first, 0.7072, 0.01);
}

TEST (ChainPipeline, AnalysisRingHoldsTheLatestMonoOutput)
{
    KivohallProcessor p;
    p.prepareToPlay (48000.0, 512);
    const auto out = processThrough (p, noise (10000, 0.3f), 333);

    const int write = p.analysisWrite.load();
    EXPECT_EQ (write, 10000 & 8191);
    for (int k = 1; k <= 8192; ++k)
    {
        const size_t i = (size_t) (10000 - k);
        const float expected = 0.5f * (out.left[i] + out.right[i]);
        ASSERT_EQ (p.analysisFifo[(size_t) ((write - k) & 8191)].load(), expected) << k;
    }
}

TEST (ChainPipeline, HostTempoIsPublishedAndUsed)
{
    KivohallProcessor p;
    FixedPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    head.bpm = 128.0;
    buffer.clear();
    p.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (p.hostBpm.load(), 128.0f);
    EXPECT_FLOAT_EQ (p.chain.sDelayTime, 16875.0f); // 1/8 dotted at 128 BPM

    head.bpm.reset();
    buffer.clear();
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.hostBpm.load(), 0.0f);

    p.setPlayHead (nullptr);
    KivohallProcessor q;
    q.prepareToPlay (48000.0, 512);
    buffer.clear();
    q.processBlock (buffer, midi);
    EXPECT_EQ (q.hostBpm.load(), 0.0f);
    EXPECT_FLOAT_EQ (q.chain.sDelayTime, 21600.0f); // the "tempo" parameter: 100 BPM
}

TEST (ChainPipeline, MonoInputIsDualMono)
{
    KivohallProcessor mono, stereo;
    auto layout = mono.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (mono.setBusesLayout (layout));
    EXPECT_EQ (mono.getTotalNumInputChannels(), 1);
    mono.prepareToPlay (48000.0, 512);
    stereo.prepareToPlay (48000.0, 512);

    auto voice = sine (300.0, 0.4, 48000.0, 24000);
    auto monoIn = voice;
    for (auto& x : monoIn.right)
        x = 123.0f; // the output-only channel holds whatever the host left there
    const auto a = processThrough (mono, monoIn);
    const auto b = processThrough (stereo, voice);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (ChainPipeline, FewerThanTwoChannelsPassUntouched)
{
    KivohallProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (1, 256);
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 0.01f * (float) i);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), 0.01f * (float) i);
    EXPECT_EQ (p.analysisWrite.load(), 0);
}

TEST (ChainPipeline, NonFiniteInputCountsAsSilence)
{
    const auto voice = sine (200.0, 0.4, 48000.0, 96000);
    auto damaged = voice, patched = voice;
    damaged.left[1000] = std::numeric_limits<float>::quiet_NaN();
    damaged.right[2000] = std::numeric_limits<float>::infinity();
    damaged.left[3000] = -std::numeric_limits<float>::infinity();
    patched.left[1000] = patched.right[2000] = patched.left[3000] = 0.0f;

    auto a = makeChain (48000.0), b = makeChain (48000.0);
    run (*a, damaged);
    run (*b, patched);
    EXPECT_EQ (damaged.left, patched.left);
    EXPECT_EQ (damaged.right, patched.right);
}

TEST (ChainPipeline, NonFiniteParameterValuesKeepThePreviousBlocksValues)
{
    KivohallProcessor p, q;
    p.prepareToPlay (48000.0, 512);
    q.prepareToPlay (48000.0, 512);
    const auto voice = sine (200.0, 0.4, 48000.0, 4096);
    processThrough (p, voice);
    processThrough (q, voice);

    for (const char* id : { "comp", "delayDiv", "decay", "output", "mix", "highCut" })
        p.apvts.getRawParameterValue (id)->store (std::numeric_limits<float>::quiet_NaN());
    const auto a = processThrough (p, voice);
    const auto b = processThrough (q, voice);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (ChainPipeline, BlockSizeDoesNotChangeTheOutput)
{
    // Everything moves per sample; only the parameter snapshot is per block, and it does not change here.
    auto signal = noise (20000, 0.3f, 7);
    auto other = signal;
    const auto edit = [] (kivohall::Settings& s) { s.unison = true; s.lowCut = 80.0f; s.highCut = 9000.0f; };
    auto a = makeChain (44100.0, edit), b = makeChain (44100.0, edit);
    run (*a, signal, 512);
    run (*b, other, 37);
    EXPECT_EQ (signal.left, other.left);
    EXPECT_EQ (signal.right, other.right);
}

TEST (ChainPipeline, CutFiltersSwitchedOnAfterANewRateAreDesignedForIt)
{
    // One chain had both cuts on at 48 kHz and off when it was prepared for 96 kHz; the other never
    // had them on. Switched on at 96 kHz with the frequencies used before, both must sound alike.
    const auto cutsAt = [] (kivohall::Chain& c, float lowCut, float highCut)
    {
        c.settings.lowCut = lowCut;
        c.settings.highCut = highCut;
    };
    kivohall::Chain used, fresh;
    cutsAt (used, 120.0f, 9000.0f);
    cutsAt (fresh, 20.0f, 20000.0f);
    used.prepare (48000.0);
    fresh.prepare (48000.0);
    Stereo silence (4096); // the modulators advance alike; every state stays at zero
    for (auto* c : { &used, &fresh })
    {
        Stereo io = silence;
        run (*c, io);
        cutsAt (*c, 20.0f, 20000.0f);
        run (*c, io);
        c->prepare (96000.0);
        run (*c, io);
        cutsAt (*c, 120.0f, 9000.0f);
    }
    auto a = noise (8192, 0.3f, 5), b = a;
    run (used, a);
    run (fresh, b);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (ChainPipeline, ProcessorOutputIsTheSameForEveryBlockSize)
{
    // Everything on, a signal loud enough to work the compressor, de-esser and limiter, and the
    // parameters moved every 3584 samples (a whole number of blocks of each size below): whatever
    // is derived once per block, or kept from block to block, must reach the same samples alike.
    struct Change { const char* id; float value; };
    const std::vector<std::vector<Change>> changes {
        { { "unison", 1 }, { "shimmer", 1 }, { "delaySync", 1 }, { "tempo", 128 }, { "lowCut", 120 }, { "highCut", 12000 } },
        { { "air", 0.9f }, { "lowCut", 21 }, { "highCut", 5000 }, { "decay", 1.3f }, { "comp", 0.8f }, { "output", 4.5f } },
        { { "delaySync", 0 }, { "delayMs", 333 }, { "lowCut", 300 }, { "highCut", 19900 }, { "drive", 0.7f }, { "spaceOn", 0 } },
        { { "tempo", 97 }, { "delaySync", 1 }, { "delayDiv", 3 }, { "mix", 0.6f }, { "verbOn", 0 }, { "air", 0.1f } },
    };
    constexpr int segment = 3584;
    auto signal = noise ((size_t) segment * changes.size(), 0.3f, 11);
    for (size_t i = 2000; i < 6000; ++i)
        signal.left[i] = signal.right[i] = 2.5f * std::sin (0.05f * (float) i);

    const auto render = [&] (int block)
    {
        KivohallProcessor p;
        p.prepareToPlay (48000.0, block);
        Stereo out ((size_t) segment * changes.size());
        for (size_t s = 0; s < changes.size(); ++s)
        {
            for (const auto& c : changes[s])
                setReal (p, c.id, c.value);
            Stereo part ((size_t) segment);
            std::copy_n (signal.left.data() + s * segment, segment, part.left.data());
            std::copy_n (signal.right.data() + s * segment, segment, part.right.data());
            part = processThrough (p, part, block);
            std::copy_n (part.left.data(), segment, out.left.data() + s * segment);
            std::copy_n (part.right.data(), segment, out.right.data() + s * segment);
        }
        return out;
    };

    const auto reference = render (512);
    for (const int block : { 1, 7, 32 })
    {
        const auto out = render (block);
        EXPECT_EQ (out.left, reference.left) << block;
        EXPECT_EQ (out.right, reference.right) << block;
    }
}
