// The processor's block pipeline: modulator, mix, carrier solo, width, level, output channels,
// MIDI timing, the note counter and bad input.
#include "vocoder/KivophonProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
// The delay of the output in samples, 1 ms at this rate. Tests that compare with the input shift
// by it, while those that run their own limiter get the same delay from the limiter.
constexpr int lookahead = 48;

// Takes real units such as dB and converts them to the 0 to 1 form the host call expects. The id
// must exist, because the pointer is used without a check.
void setParam (KivophonProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Parameters are set before prepareToPlay, so processing starts at their values without a ramp.
// The mix-zero test relies on this: it expects the full -6 dB from the first delayed sample on.
std::unique_ptr<KivophonProcessor> makeProcessor (std::initializer_list<std::pair<const char*, float>> params,
                                                  int blockSize = 256, const kivo::Identity& id = kivo::kivophonIdentity)
{
    auto p = std::make_unique<KivophonProcessor> (id);
    for (const auto& [paramId, value] : params)
        setParam (*p, paramId, value);
    p->prepareToPlay (rate, blockSize);
    return p;
}

// Depends on the sample index alone, so a test can compute any expected sample afterwards. The
// amplitudes add up to 0.5 at most, which leaves the limiter idle at the levels the dry-signal
// tests use.
float voiceSample (int n)
{
    const double t = n / rate;
    return (float) (0.3 * std::sin (2.0 * 3.14159265358979 * 220.0 * t) + 0.2 * std::sin (2.0 * 3.14159265358979 * 1870.0 * t));
}

// Runs `blocks` blocks with the voice in every channel; notes start at the first sample.
std::vector<std::vector<float>> run (KivophonProcessor& p, int blocks, int blockSize, int channels,
                                     std::initializer_list<int> notes = {})
{
    std::vector<std::vector<float>> out ((size_t) channels);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        // The buffer is input and output at once, so the voice is written again before each block;
        // otherwise the last output would be fed back in.
        for (int ch = 0; ch < channels; ++ch)
            for (int s = 0; s < blockSize; ++s)
                buffer.setSample (ch, s, voiceSample (b * blockSize + s));
        // Without clearing, the notes of the first block would start again in later ones.
        midi.clear();
        if (b == 0)
            for (const int note : notes)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < channels; ++ch)
            out[(size_t) ch].insert (out[(size_t) ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
    }
    return out;
}
} // namespace

TEST (VocoderPipeline, MixZeroIsTheDelayedVoiceAtTheOutputLevel)
{
    // The note is held on purpose: at mix 0 nothing of the carrier may reach the output.
    auto p = makeProcessor ({ { "mix", 0.0f }, { "level", -6.0f } });
    const auto out = run (*p, 8, 256, 2, { 60 });
    // -6 dB is a factor of about 0.501.
    const float gain = std::pow (10.0f, -6.0f / 20.0f);
    for (size_t n = 0; n < out[0].size(); ++n)
    {
        const float expected = n < (size_t) lookahead ? 0.0f : voiceSample ((int) n - lookahead) * gain;
        ASSERT_NEAR (out[0][n], expected, 1e-6f) << n;
        ASSERT_EQ (out[1][n], out[0][n]) << n;
    }
    // The meter is the peak of the last block as it came in, before delay and level, so the
    // expected peak takes neither the look-ahead nor the gain into account. It must match exactly.
    float lastPeak = 0.0f;
    for (int n = 7 * 256; n < 8 * 256; ++n)
        lastPeak = std::max (lastPeak, std::abs (voiceSample (n)));
    EXPECT_EQ (p->inputLevel.load(), lastPeak);
}

TEST (VocoderPipeline, LevelMovedBetweenBlocksIsFollowed)
{
    // Each new level reaches the output after its 20 ms ramp, also when it returns to one used before
    // (each run starts the voice again; the look-ahead holds the end of the run before).
    auto p = makeProcessor ({ { "mix", 0.0f } });
    // One processor goes through the whole list, so each level starts from the state the one
    // before left behind. The repeated -6 would catch a gain kept from its first use.
    for (const float dB : { -6.0f, 3.0f, -6.0f, -24.0f })
    {
        setParam (*p, "level", dB);
        const auto out = run (*p, 8, 256, 2);
        const float gain = std::pow (10.0f, dB / 20.0f);
        // 20 ms are 960 samples, and with the 48 of look-ahead the new level has settled by sample
        // 1008. The start at 1200 leaves some margin within the 2048 samples of a run.
        for (size_t n = 1200; n < out[0].size(); ++n) // past the look-ahead and the ramp
            ASSERT_NEAR (out[0][n], voiceSample ((int) n - lookahead) * gain, 1e-6f) << dB << " " << n;
    }
}

TEST (VocoderPipeline, MixOneWithoutNotesIsSilent)
{
    // Default settings mean mix 1, so the voice itself must not leak through, not even as a tiny
    // remainder: the comparison is with exact zero.
    auto p = makeProcessor ({});
    const auto out = run (*p, 20, 256, 2);
    for (const auto& channel : out)
        for (const float x : channel)
            ASSERT_EQ (x, 0.0f);
}

TEST (VocoderPipeline, CarrierSoloIsTheCarrierThroughWidthLevelAndLimiter)
{
    // Mix is 0 here, which would give the plain voice; solo has to take precedence over it.
    auto p = makeProcessor ({ { "carrierSolo", 1.0f }, { "mix", 0.0f }, { "level", 3.0f } });
    const auto out = run (*p, 8, 256, 2, { 48, 55 });

    // The same carrier made by hand: its own synth, the width and level formulas and a limiter.
    CarrierSynth synth;
    // The synth is prepared before its notes start, and the notes come in the same order and with
    // the same velocity as in run, so both synths give them the same voices.
    synth.prepare (rate);
    synth.noteOn (48, 100);
    synth.noteOn (55, 100);
    OutputLimiter limiter;
    limiter.prepare (rate);
    // The width is not set on the processor above, so this number must follow the parameter's
    // default.
    const float level = std::pow (10.0f, 3.0f / 20.0f), width = 0.7f;
    for (size_t n = 0; n < out[0].size(); ++n)
    {
        const auto c = synth.renderSample();
        // Width scales just the difference between the channels. Left 1 and right 0 give mid 0.5
        // and side 0.35, so the outputs are 0.85 and 0.15 before the level.
        const float mid = (c.left + c.right) * 0.5f, side = (c.left - c.right) * 0.5f * width;
        float l = 0, r = 0;
        // The level is applied before the limiter, so a raised carrier is still held below the
        // ceiling. No index shift is needed, since the limiter itself delays its output.
        limiter.process ((mid + side) * level, (mid - side) * level, l, r);
        ASSERT_FLOAT_EQ (out[0][n], l) << n;
        ASSERT_FLOAT_EQ (out[1][n], r) << n;
    }
    // Keeps the comparison from passing with silence on both sides.
    EXPECT_NE (out[0].back(), 0.0f);
    // The filter bank stood still.
    EXPECT_EQ (p->vocoder.noiseSeed, 1234u);
    // The voice was fed in throughout, so an envelope of zero shows that the band did no work
    // during solo.
    EXPECT_EQ (p->vocoder.band (5).env, 0.0f);
}

TEST (VocoderPipeline, WidthZeroIsMonoAndWidthOneKeepsTheStereoImage)
{
    // At width 0 the side part is multiplied by zero, so both channels are computed from the same
    // mid and must be equal to the last bit.
    auto narrow = makeProcessor ({ { "width", 0.0f }, { "carrier", 1.0f } });
    const auto mono = run (*narrow, 8, 256, 2, { 48, 60 });
    for (size_t n = 0; n < mono[0].size(); ++n)
        ASSERT_EQ (mono[0][n], mono[1][n]) << n;

    // Solo keeps the limiter out of the way: two saw voices stay below its ceiling.
    auto wide = makeProcessor ({ { "width", 1.0f }, { "carrierSolo", 1.0f } });
    const auto stereo = run (*wide, 8, 256, 2, { 48, 60 });
    CarrierSynth synth;
    synth.prepare (rate);
    synth.noteOn (48, 100);
    synth.noteOn (60, 100);
    // The limiter's delay line is still empty for the first 48 samples. The reference synth is not
    // advanced here, so its first sample lines up with output sample 48.
    for (size_t n = 0; n < (size_t) lookahead; ++n)
        ASSERT_EQ (stereo[0][n], 0.0f);
    float sideEnergy = 0.0f;
    for (size_t n = lookahead; n < stereo[0].size(); ++n)
    {
        const auto c = synth.renderSample();
        EXPECT_NEAR (stereo[0][n], c.left, 1e-6f) << n;
        EXPECT_NEAR (stereo[1][n], c.right, 1e-6f) << n;
        // Confirms the condition the comparison rests on: above the ceiling the limiter would turn
        // the gain down, and the output would no longer equal the raw carrier.
        ASSERT_LT (std::abs (c.left), 0.96f);
        sideEnergy += std::abs (stereo[0][n] - stereo[1][n]);
    }
    // The sum of the channel differences shows a real stereo image, which a mono signal would
    // leave at zero.
    EXPECT_GT (sideEnergy, 1.0f);
}

TEST (VocoderPipeline, OneChannelGetsTheAverageAndExtraChannelsStayClear)
{
    auto stereo = makeProcessor ({ { "carrier", 1.0f } });
    const auto reference = run (*stereo, 6, 256, 2, { 50, 57 });

    // Built without makeProcessor, because the bus layout has to be in place before prepareToPlay
    // and the helper calls that at once.
    auto mono = std::make_unique<KivophonProcessor> (kivo::kivophonIdentity);
    setParam (*mono, "carrier", 1.0f);
    auto layout = mono->getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    // Stops the test if the layout is refused, since the run below would then pass one channel to
    // a processor set up for two.
    ASSERT_TRUE (mono->setBusesLayout (layout));
    mono->prepareToPlay (rate, 256);
    const auto single = run (*mono, 6, 256, 1, { 50, 57 });
    // The halved sum is compared exactly, so the mono output must be averaged from the same
    // finished left and right samples that the stereo output has.
    for (size_t n = 0; n < single[0].size(); ++n)
        ASSERT_EQ (single[0][n], (reference[0][n] + reference[1][n]) * 0.5f) << n;

    // A three-channel buffer: left and right in the first two, the third cleared.
    auto wide = makeProcessor ({ { "carrier", 1.0f } });
    // The helper fills the third channel with the voice as well, so a channel the processor
    // ignored would still hold it.
    const auto three = run (*wide, 6, 256, 3, { 50, 57 });
    for (size_t n = 0; n < three[0].size(); ++n)
    {
        ASSERT_EQ (three[2][n], 0.0f);
        ASSERT_EQ (three[0][n], reference[0][n]);
    }
}

TEST (VocoderPipeline, MidiAtTheFirstSampleAndAtTheEndOfTheBlock)
{
    const int n = 64;
    struct Case
    {
        int position;
        int renderedAfter; // samples rendered with the note on
    };
    // An event at the end of the block or far beyond it is not dropped: it takes effect after the
    // last sample, so the voice is active but has rendered nothing.
    for (const auto c : { Case { 0, n }, Case { 20, n - 20 }, Case { n, 0 }, Case { 5000, 0 } })
    {
        auto p = makeProcessor ({ { "carrierSolo", 1.0f } }, n);
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), c.position);
        p->processBlock (buffer, midi);

        const auto& v = p->synth.voices[0];
        ASSERT_TRUE (v.active);
        // The envelope closes a fixed share of its distance to 1 per sample, with a time constant
        // of 5 ms or 240 samples. After k samples it stands at 1 - (1 - attack)^k: about 0.234 for
        // 64 samples, 0.167 for 44, and 0 for none.
        const double attack = 1.0 - std::exp (-1.0 / (0.005 * rate));
        // One sample more or less moves the envelope by about 0.003, far above the tolerance, so
        // an event applied one sample off is caught.
        EXPECT_NEAR (v.env, 1.0 - std::pow (1.0 - attack, c.renderedAfter), 1e-5) << c.position;
    }
}

TEST (VocoderPipeline, HostAndOnScreenKeyboardNoteOnsAreCounted)
{
    auto p = makeProcessor ({});
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 0), 10); // a note-off in disguise
    // Velocity 1 is the lowest that still counts as a note-on.
    midi.addEvent (juce::MidiMessage::noteOn (3, 67, (juce::uint8) 1), 20);
    // The key is pressed outside the MIDI buffer, and the next processBlock has to merge it with
    // the host's events.
    p->keyboardState.noteOn (1, 72, 1.0f);
    p->processBlock (buffer, midi);
    EXPECT_EQ (p->noteOnCount.load(), 3); // 60, 67 and the keyboard's 72, not the zero-velocity one

    int sounding = 0;
    for (const auto& v : p->synth.voices)
        sounding += v.active ? 1 : 0;
    EXPECT_EQ (sounding, 3); // 60, 67 and the keyboard's 72
    EXPECT_TRUE (p->keyboardState.isNoteOn (1, 60)); // host notes light the on-screen keys
}

TEST (VocoderPipeline, SustainControllerAndAllNotesOff)
{
    auto p = makeProcessor ({});
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    // The events sit on separate samples so that their order is fixed: the pedal must be down
    // before the note-off arrives, or the voice would be released instead of held.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 1);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 2);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 0), 3);
    p->processBlock (buffer, midi);
    EXPECT_TRUE (p->midiSustain);
    EXPECT_TRUE (p->synth.voices[0].sustained);
    // Wheel value 0 is the lowest position, which is two semitones down. The check reads the
    // target, because the pitch itself may still be on its way there.
    EXPECT_FLOAT_EQ (p->synth.bendTarget, -2.0f);

    midi.clear();
    // Sent on channel 5 while the note was played on channel 1: the message ends the notes of
    // other channels too, and lifts the pedal with them.
    midi.addEvent (juce::MidiMessage::controllerEvent (5, 123, 0), 0);
    p->processBlock (buffer, midi);
    EXPECT_FALSE (p->midiSustain);
    EXPECT_FALSE (p->synth.voices[0].active);

    // The "sustain" switch holds notes just like the pedal.
    setParam (*p, "sustain", 1.0f);
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 62), 10);
    p->processBlock (buffer, midi);
    EXPECT_TRUE (p->synth.voices[0].sustained);
    // Switching off sends no MIDI event, so the held note must be released by the next block
    // alone, even though that block is empty.
    setParam (*p, "sustain", 0.0f);
    midi.clear();
    p->processBlock (buffer, midi);
    EXPECT_TRUE (p->synth.voices[0].released);
}

TEST (VocoderPipeline, DisabledInputsMeanASilentModulator)
{
    for (const bool solo : { false, true })
    {
        auto p = std::make_unique<KivophonProcessor> (kivo::kivophonIdentity);
        setParam (*p, "carrierSolo", solo ? 1.0f : 0.0f);
        auto layout = p->getBusesLayout();
        // Input bus 1 is where this processor gets its voice. The helper still writes the voice
        // into the buffer, which holds the output channels too, so reading those channels by
        // mistake would give sound and a meter above zero.
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::disabled();
        ASSERT_TRUE (p->setBusesLayout (layout));
        p->prepareToPlay (rate, 256);
        const auto out = run (*p, 10, 256, 2, { 48, 55, 60 });
        float peak = 0.0f;
        for (const float x : out[0])
            peak = std::max (peak, std::abs (x));
        // The carrier does not need a voice when solo and must be heard. Vocoded, the same notes
        // have nothing to shape them and must give exact silence.
        if (solo)
            EXPECT_GT (peak, 0.05f);
        else
            EXPECT_EQ (peak, 0.0f);
        EXPECT_EQ (p->inputLevel.load(), 0.0f);
    }
}

TEST (VocoderPipeline, NonFiniteInputCountsAsSilence)
{
    auto clean = makeProcessor ({ { "mix", 0.5f } });
    auto dirty = makeProcessor ({ { "mix", 0.5f } });
    juce::AudioBuffer<float> a (2, 256), b (2, 256);
    juce::MidiBuffer midiA, midiB;
    for (int blk = 0; blk < 6; ++blk)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 256; ++s)
            {
                // Hits samples 0, 37, 74 and so on. The even ones get NaN and the odd ones
                // infinity, so both kinds occur in each block.
                const bool bad = s % 37 == 0;
                const float x = voiceSample (blk * 256 + s);
                a.setSample (ch, s, bad ? 0.0f : x);
                b.setSample (ch, s, ! bad ? x : (s % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                             : std::numeric_limits<float>::infinity()));
            }
        midiA.clear();
        midiB.clear();
        if (blk == 0)
        {
            midiA.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
            midiB.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
        }
        clean->processBlock (a, midiA);
        dirty->processBlock (b, midiB);
        // Both processors must agree exactly over six blocks. A single NaN that reached a filter,
        // an envelope or the limiter would stay there and spoil the samples that follow.
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 256; ++s)
                ASSERT_EQ (a.getSample (ch, s), b.getSample (ch, s));
        EXPECT_TRUE (std::isfinite (dirty->inputLevel.load()));
    }
}

TEST (VocoderPipeline, ABlockLongerThanAnnouncedIsProcessedNormally)
{
    // 64 samples are announced, but blocks of 1024 follow. The modulator buffer has to grow during
    // processing, and the output must not be cut off or repeated at the old size.
    auto p = makeProcessor ({ { "mix", 0.0f } }, 64);
    const auto out = run (*p, 2, 1024, 2);
    for (size_t n = lookahead; n < out[0].size(); ++n)
        ASSERT_NEAR (out[0][n], voiceSample ((int) n - lookahead), 1e-6f) << n;
    EXPECT_GE (p->modulatorBuffer.size(), 1024u);
}

TEST (VocoderPipeline, MusicEffectListensToItsMainInput)
{
    auto p = makeProcessor ({ { "mix", 0.0f } }, 256, kivo::kivophonFXIdentity);
    const auto out = run (*p, 2, 256, 2);
    // Sample 300 lies in the second block and past the look-ahead, so the expected voice sample
    // 252 comes from the block before.
    EXPECT_NEAR (out[0][300], voiceSample (300 - lookahead), 1e-6f);
}

TEST (VocoderPipeline, VocodedVoiceFollowsTheModulator)
{
    // A note and a voice give sound; the same note without a voice gives none.
    auto p = makeProcessor ({});
    // 40 blocks are about 213 ms, enough for the band envelopes to rise and for the switch to the
    // band count set by the parameter.
    const auto out = run (*p, 40, 256, 2, { 48, 55, 60 });
    float peak = 0.0f;
    for (const float x : out[0])
        peak = std::max (peak, std::abs (x));
    EXPECT_GT (peak, 0.05f);
    EXPECT_EQ (p->vocoder.numBands, 32); // the first blocks switched from the initial 16
    EXPECT_EQ (p->vocoder.numBandLevels.load(), 32);
    EXPECT_GT (p->vocoder.bandLevels[0].load(), 0.0f);
}

TEST (VocoderPipeline, OutputIsTheSameForEveryBlockSize)
{
    // MIDI at fixed sample positions, and the parameters moved every 3584 samples (a whole number of
    // blocks of each size below): whatever is derived once per block, or kept from block to block,
    // must reach the same samples alike.
    struct Change { const char* id; float value; };
    // One entry per segment. A segment names just what it changes, and the rest carries over from
    // those before it, so reordering the entries changes what is tested.
    const std::vector<std::vector<Change>> changes {
        { { "carrier", 1 }, { "bands", 5 }, { "clarity", 1 }, { "formant", 7 } },
        { { "formant", -3.5f }, { "clarity", 0.2f }, { "level", 6 }, { "width", 0.1f }, { "mix", 0.7f } },
        { { "carrier", 2 }, { "pwm", 0.3f }, { "unison", 1 }, { "voices", 5 }, { "bands", 2 }, { "sustain", 1 } },
        { { "carrierSolo", 1 }, { "level", -30 }, { "sustain", 0 }, { "carrier", 0 }, { "voices", 2 } },
    };
    struct Event { int position; juce::MidiMessage message; };
    // Positions count from the start of the whole render. Most fall inside a block of 512, but
    // with blocks of one sample each falls on a block start, so the two paths must agree.
    const std::vector<Event> events {
        { 0, juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100) },  { 0, juce::MidiMessage::noteOn (1, 55, (juce::uint8) 90) },
        { 901, juce::MidiMessage::noteOn (2, 64, (juce::uint8) 70) }, { 2503, juce::MidiMessage::noteOff (1, 48) },
        { 3001, juce::MidiMessage::pitchWheel (1, 12000) },           { 4100, juce::MidiMessage::controllerEvent (1, 64, 127) },
        { 4200, juce::MidiMessage::noteOff (1, 55) },                 { 6000, juce::MidiMessage::controllerEvent (1, 64, 0) },
        { 7500, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 127) }, { 9999, juce::MidiMessage::noteOn (1, 71, (juce::uint8) 50) },
        { 12000, juce::MidiMessage::allNotesOff (1) },                 { 12001, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
    };
    // 3584 is 7 times 512 and therefore also divisible by 1, 7 and 32. With a size that does not
    // divide it, some changes would fall inside a block and be skipped by the check for a segment
    // start.
    constexpr int segment = 3584;
    const int total = segment * (int) changes.size();

    const auto render = [&] (int block)
    {
        auto p = makeProcessor ({}, block);
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += block)
        {
            if (start % segment == 0)
                for (const auto& c : changes[(size_t) (start / segment)])
                    setParam (*p, c.id, c.value);
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < block; ++s)
                    buffer.setSample (ch, s, voiceSample (start + s));
            midi.clear();
            // The half-open range puts an event into exactly one block. Position 9999 becomes
            // offset 271 in the block starting at 9728 for size 512, and offset 3 in the one
            // starting at 9996 for size 7.
            for (const auto& e : events)
                if (e.position >= start && e.position < start + block)
                    midi.addEvent (e.message, e.position - start);
            p->processBlock (buffer, midi);
            // Samples are stored as left and right pairs, so the order in the result does not
            // depend on the block size. Storing whole channels per block would make the vectors
            // differ even for equal sound.
            for (int s = 0; s < block; ++s)
                for (int ch = 0; ch < 2; ++ch)
                    out.push_back (buffer.getSample (ch, s));
        }
        return out;
    };

    const auto reference = render (512);
    // The vectors are compared without tolerance: even a rounding difference between block sizes
    // fails.
    for (const int block : { 1, 7, 32 })
        EXPECT_EQ (render (block), reference) << block;
}

TEST (VocoderPipeline, NoSampleAboveTheLimiterCeilingAtAnyRate)
{
    // A square carrier 12 dB up, vocoded and solo: the single-precision averaging of the limiter's
    // gain would let a few samples a little past the ceiling; none may reach the output.
    constexpr float ceiling = 0.96605086f;
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0, 384000.0 })
        for (const float solo : { 0.0f, 1.0f })
        {
            // The effect identity takes the voice from its main input, so writing the two channels
            // below is enough to drive it.
            KivophonProcessor p (kivo::kivophonFXIdentity);
            for (const auto& [id, value] : { std::pair { "carrier", 2.0f }, { "level", 12.0f }, { "carrierSolo", solo } })
                setParam (p, id, value);
            constexpr int blockSize = 512;
            p.prepareToPlay (sampleRate, blockSize);

            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            float peak = 0.0f;
            // Covers up to 0.4 s at any of the rates, rounded down to whole blocks: 37 blocks at
            // 48 kHz and 300 at 384 kHz.
            const int blocks = (int) (0.4 * sampleRate) / blockSize;
            for (int b = 0; b < blocks; ++b)
            {
                for (int s = 0; s < blockSize; ++s)
                {
                    // The time is worked out from the rate under test. The shared voice function
                    // is fixed at 48 kHz and would change pitch here.
                    const double t = (b * blockSize + s) / sampleRate;
                    const auto x = (float) (0.5 * std::sin (2.0 * 3.14159265358979 * 220.0 * t)
                                            + 0.3 * std::sin (2.0 * 3.14159265358979 * 1870.0 * t));
                    buffer.setSample (0, s, x);
                    buffer.setSample (1, s, x);
                }
                midi.clear();
                if (b == 0)
                    for (const int note : { 36, 43, 48, 55, 60 })
                        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                p.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int s = 0; s < blockSize; ++s)
                        peak = std::max (peak, std::abs (buffer.getSample (ch, s)));
            }
            EXPECT_LE (peak, ceiling) << sampleRate << " solo " << solo;
            // The lower bound shows that the limiter was really at work; a quiet signal would pass
            // the ceiling check without testing it.
            EXPECT_GT (peak, 0.96f) << sampleRate << " solo " << solo;
        }
}
