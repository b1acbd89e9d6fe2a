/*
 * Feeds a processor generated audio and MIDI one block at a time and measures what comes back. A
 * call to process() clears the MIDI, writes the input, adds notes, runs processBlock between the
 * two hooks and takes statistics from the same buffer, since processing happens in place.
 * prepare() has to come first because it gives the buffer its channels. Noise, voice and notes
 * draw from one shared generator, so the same seed and the same sequence of calls reproduce the
 * same run.
 */
#include "HostDriver.h"

#include "Checks.h"

#include <cmath>

namespace kivo::validate
{
// Non-finite samples are counted but kept out of the peak and the square sum, where a single NaN
// would spoil the RMS. The sample count covers all measured channels: two channels of 256 samples
// add 512.
void BlockStats::add (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < std::min (numChannels, buffer.getNumChannels()); ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = data[i];
            if (! std::isfinite (x))
            {
                ++nonFinite;
                continue;
            }
            if (std::fpclassify (x) == FP_SUBNORMAL)
                ++subnormal;
            peak = std::max (peak, std::abs (x));
            sumSquares += (double) x * (double) x;
        }
        samples += numSamples;
    }
}

// Keeping the square sum rather than an RMS per block lets merged statistics give the RMS of the
// whole run.
void BlockStats::merge (const BlockStats& other) noexcept
{
    nonFinite += other.nonFinite;
    subnormal += other.subnormal;
    peak = std::max (peak, other.peak);
    sumSquares += other.sumSquares;
    samples += other.samples;
}

bool BlockStats::overCeiling() const noexcept
{
    return peak > limiterCeiling;
}

juce::String BlockStats::problems() const
{
    juce::StringArray found;
    if (nonFinite > 0)
        found.add (juce::String (nonFinite) + " non-finite samples");
    if (subnormal > 0)
        found.add (juce::String (subnormal) + " subnormal samples");
    if (overCeiling())
        found.add ("peak " + juce::String (peak, 8) + " above the ceiling " + juce::String (limiterCeiling, 8));
    return found.joinIntoString (", ");
}

// Takes the first enabled input bus with "side" in its name, in upper or lower case. The fallback
// 0 is returned even when there are no input buses, so fillInput checks the index before using it.
int sideChainOrMainInput (juce::AudioProcessor& p)
{
    for (int i = 0; i < p.getBusCount (true); ++i)
        if (auto* bus = p.getBus (true, i))
            if (bus->getName().containsIgnoreCase ("side") && bus->isEnabled())
                return i;
    return 0;
}

HostDriver::HostDriver (juce::AudioProcessor& p, juce::int64 seed) : processor (p), random (seed)
{
    voiceBus = sideChainOrMainInput (p);
    midi.ensureSize (8192);
}

void HostDriver::prepare (double rate, int maxBlockSize)
{
    sampleRate = rate;
    maxBlock = maxBlockSize;
    // A plug-in wrapper sets the rate and size before preparing; a hosted instance does it itself
    // (and skips the preparation when they already match).
    if (dynamic_cast<juce::AudioPluginInstance*> (&processor) == nullptr)
        processor.setRateAndBufferSizeDetails (rate, maxBlockSize);
    processor.prepareToPlay (rate, maxBlockSize);
    const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    // In-place processing needs the larger of the two channel counts. A maximum of 512 gives room
    // for 1088 samples, so process() can go past the prepared size to that point without
    // reallocating.
    buffer.setSize (std::max (1, channels), std::max (1, maxBlockSize) * 2 + 64, false, true, true);
    // The bus is chosen again here because layouts may have changed; a caller's own voiceBus must
    // therefore be set after prepare().
    voiceBus = sideChainOrMainInput (processor);
}

void HostDriver::release()
{
    processor.releaseResources();
}

void HostDriver::holdChord (bool hold)
{
    chordHeld = hold;
}

// Delivers the note-offs at once through a silent one-sample block, hooks included, instead of
// waiting for the next process() call. The output of that block is not measured.
void HostDriver::allNotesOff()
{
    chordHeld = false;
    chordSounding = false;
    midi.clear();
    for (int channel = 1; channel <= 16; ++channel)
        midi.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
    for (const auto note : sounding)
        midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
    sounding.clear();
    juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, 1);
    block.clear();
    if (beforeBlock)
        beforeBlock();
    processor.processBlock (block, midi);
    if (afterBlock)
        afterBlock();
    midi.clear();
}

void HostDriver::poisonNextBlock (int channel, float value, int count)
{
    poisonChannel = channel;
    poisonValue = value;
    poisonCount = count;
    poisonIsZero = false;
}

void HostDriver::zeroNextBlock (int channel, int count)
{
    poisonChannel = channel;
    poisonValue = 0.0f;
    poisonCount = count;
    poisonIsZero = true;
}

void HostDriver::fillInput (Input input, int n)
{
    const int numIn = processor.getTotalNumInputChannels();
    // Output of the previous block is still in the buffer and would otherwise be fed back as
    // input. For silence this clearing is all that is needed.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, n);

    if (input == Input::noise)
    {
        for (int ch = 0; ch < numIn; ++ch)
        {
            auto* data = buffer.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                data[i] = (random.nextFloat() * 2.0f - 1.0f) * 0.5f;
        }
    }
    else if (input == Input::voice && voiceBus < processor.getBusCount (true))
    {
        auto* bus = processor.getBus (true, voiceBus);
        if (bus != nullptr && bus->isEnabled())
        {
            const int first = bus->getChannelIndexInProcessBlockBuffer (0);
            const int count = bus->getNumberOfChannels();
            // Noise, darkened by a one-pole low-pass, under a 4 Hz syllable envelope.
            const double step = 4.0 / sampleRate;
            for (int i = 0; i < n; ++i)
            {
                // The squared sine rises from 0 to 1 and back over one phase cycle, which lasts
                // 12000 samples at 48 kHz. Phase and filter state are members, so the signal
                // continues smoothly across blocks.
                const float envelope = (float) std::pow (std::sin (juce::MathConstants<double>::pi * voicePhase), 2.0);
                voicePhase += step;
                if (voicePhase >= 1.0)
                    voicePhase -= 1.0;
                voiceTone += 0.3f * ((random.nextFloat() * 2.0f - 1.0f) - voiceTone);
                const float sample = 0.8f * envelope * voiceTone;
                for (int ch = first; ch < first + count && ch < buffer.getNumChannels(); ++ch)
                    buffer.setSample (ch, i, sample);
            }
        }
    }

    if (poisonChannel >= 0 && poisonChannel < buffer.getNumChannels() && n > 0)
    {
        // A separate generator seeded from block length and channel picks the same positions in
        // two drivers, so a twin can zero exactly the samples the other one poisons. It also
        // leaves the main random sequence undisturbed. Positions may repeat, so poisonCount is an
        // upper limit.
        juce::Random where (n * 31 + poisonChannel);
        for (int k = 0; k < poisonCount; ++k)
            buffer.setSample (poisonChannel, where.nextInt (n), poisonIsZero ? 0.0f : poisonValue);
    }
    poisonChannel = -1;
}

void HostDriver::addNotes (int n, bool playNotes)
{
    if (! processor.acceptsMidi() || n <= 0)
        return;

    if (chordHeld && ! chordSounding)
    {
        for (const auto note : { 48, 55, 60, 64 })
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            sounding.insert (note);
        }
        chordSounding = true;
    }

    if (! playNotes)
        return;

    if (! sounding.empty() && random.nextFloat() < 0.3f)
    {
        auto it = sounding.begin();
        std::advance (it, random.nextInt ((int) sounding.size()));
        midi.addEvent (juce::MidiMessage::noteOff (1 + random.nextInt (16), *it), random.nextInt (n));
        sounding.erase (it);
    }
    if (random.nextFloat() < 0.4f && sounding.size() < 12)
    {
        // Notes run from 36 to 83. Velocity starts at 1 because a note-on with velocity 0 means
        // note-off in MIDI.
        const int note = 36 + random.nextInt (48);
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + random.nextInt (127))), random.nextInt (n));
        sounding.insert (note);
    }
    if (random.nextFloat() < 0.05f)
        midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), random.nextInt (n));
    if (random.nextFloat() < 0.05f)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, random.nextBool() ? 127 : 0), random.nextInt (n));
}

BlockStats HostDriver::process (int n, Input input, bool playNotes)
{
    if (buffer.getNumSamples() < n)
        buffer.setSize (buffer.getNumChannels(), n, false, true, true);

    midi.clear();
    fillInput (input, n);
    addNotes (n, playNotes);

    juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, n);
    if (beforeBlock)
        beforeBlock();
    processor.processBlock (block, midi);
    if (afterBlock)
        afterBlock();

    BlockStats stats;
    stats.add (block, processor.getTotalNumOutputChannels(), n);
    return stats;
}
} // namespace kivo::validate
