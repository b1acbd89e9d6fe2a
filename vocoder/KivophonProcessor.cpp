#include "KivophonProcessor.h"

#include "FactoryPresets.h"
#include "KivophonEditor.h"
#include "shared/dsp/InputGuard.h"
#include "shared/presets/VstPresetFile.h"
#include "shared/state/SavedState.h"

#include <cmath>

kivo::PresetManager::Setup KivophonProcessor::presetSetup (const kivo::Identity& id)
{
    kivo::PresetManager::Setup setup { kivo::makerName, id.productName,
                                       kivo::vstpreset::componentClassId (kivo::makerCode, kivo::pluginCodeOf (id.deliverable)),
                                       {}, { "uiWidth", "uiKeys" } };
    for (const auto& preset : Params::factoryPresets())
        setup.factory.push_back (kivo::PresetManager::fromTable (preset));
    return setup;
}

// The main input is bus 0, the index the constructor uses to switch it on, and the optional side
// chain follows it. buildModulator takes the voice from whichever of them are enabled.
KivophonProcessor::BusesProperties KivophonProcessor::busesFor (const kivo::Identity& id)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    auto buses = BusesProperties().withInput ("Input", stereo, id.mainInputOnByDefault);
    if (id.hasSidechain)
        buses = buses.withInput ("Sidechain", stereo, true);
    return buses.withOutput ("Output", stereo, true);
}

KivophonProcessor::KivophonProcessor (const kivo::Identity& id)
    : juce::AudioProcessor (busesFor (id)),
      identity (id),
      apvts (*this, nullptr, stateTag, Params::createLayout()),
      presets (*this, apvts, presetSetup (id))
{
    kivo::storeExactDefaults (apvts);

    // The standalone application switches off every bus but the main ones, and has no host to route
    // a side chain: there the instrument takes the voice from its main input, the audio input.
    if (wrapperType == wrapperType_Standalone && id.hasSidechain)
        if (auto* mainInput = getBus (true, 0))
            mainInput->enable (true);

    // Pairs the parameter's live value with its default, converted from the 0 to 1 range to the
    // parameter's own units. The id must exist in the layout, because the lookup is used without a
    // check.
    const auto get = [this] (const char* paramId)
    {
        auto* param = apvts.getParameter (paramId);
        return RawValue { apvts.getRawParameterValue (paramId), param->convertFrom0to1 (param->getDefaultValue()) };
    };
    // The entries are matched to the fields of raw by position, so the order here has to follow
    // the order of the fields.
    raw = { get ("carrier"), get ("unison"), get ("voices"), get ("pwm"), get ("bands"), get ("clarity"),
            get ("formant"), get ("mix"), get ("width"), get ("level"), get ("sustain"), get ("carrierSolo"),
            get ("follow"), get ("glide"), get ("key"), get ("scale"), get ("harmony") };
}

KivophonProcessor::~KivophonProcessor() = default;

bool KivophonProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    if (layouts.outputBuses.isEmpty() || ! monoOrStereo (layouts.getMainOutputChannelSet()))
        return false;

    // Disabled inputs are accepted, and inputs need not match the output's width, because
    // buildModulator reduces them to mono anyway.
    for (const auto& input : layouts.inputBuses)
        if (! input.isDisabled() && ! monoOrStereo (input))
            return false;

    return true;
}

juce::AudioProcessorEditor* KivophonProcessor::createEditor()
{
    return new KivophonEditor (*this);
}

float KivophonProcessor::levelGain (float dB) noexcept
{
    // From -100 dB down the gain is exactly zero, true silence. Above that, 0 dB gives 1 and -6 dB
    // about 0.5.
    return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
}

void KivophonProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A host that announces no usable rate would otherwise leave every coefficient undefined.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        sampleRate = 44100.0;

    synth.prepare (sampleRate);
    vocoder.prepare (sampleRate);
    follower.prepare (sampleRate);

    outputLimiter.prepare (sampleRate);
    // The limiter's look-ahead delays the output; reporting it lets the host line the track up
    // with the others.
    setLatencySamples (outputLimiter.lookahead);

    // Sized here so that blocks within the announced length need no allocation while audio is
    // running.
    modulatorBuffer.assign ((size_t) std::max (1, maximumExpectedSamplesPerBlock), 0.0f);

    // Changes glide over 20 ms, 960 samples at 48 kHz, to avoid clicks. The values start on their
    // targets, so playback does not begin with a fade.
    smoothedLevel.reset (sampleRate, 0.02);
    smoothedMix.reset (sampleRate, 0.02);
    smoothedWidth.reset (sampleRate, 0.02);
    smoothedLevel.setCurrentAndTargetValue (levelGain (raw.level.read()));
    smoothedMix.setCurrentAndTargetValue (raw.mix.read());
    smoothedWidth.setCurrentAndTargetValue (raw.width.read());
}

void KivophonProcessor::updateSustain() noexcept
{
    // Pedal and parameter are combined: lifting the pedal does not release notes while the
    // parameter is on.
    synth.setSustain (midiSustain || Params::isOn (raw.sustain.read()));
}

// Needs room for numSamples in modulatorBuffer, which processBlock provides before the call. Each
// bus is averaged over its channels, and the results of several enabled buses are added together.
void KivophonProcessor::buildModulator (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    auto* mod = modulatorBuffer.data();
    std::fill (mod, mod + numSamples, 0.0f);

    for (int busIndex = 0; busIndex < getBusCount (true); ++busIndex)
    {
        const auto* bus = getBus (true, busIndex);
        const int busChannels = bus != nullptr && bus->isEnabled() ? bus->getNumberOfChannels() : 0;
        if (busChannels <= 0)
            continue;

        // The average divides by the bus's width; channels the host did not deliver count as silence.
        const int first = getChannelIndexInProcessBlockBuffer (true, busIndex, 0);
        // A stereo bus with only one delivered channel still divides by 2, so that channel counts
        // at half level. If none was delivered, the count is zero or negative and the loop does
        // not run.
        const int available = std::min (busChannels, buffer.getNumChannels() - first);
        const float c = (float) busChannels;
        for (int ch = 0; ch < available; ++ch)
        {
            const float* in = buffer.getReadPointer (first + ch);
            for (int s = 0; s < numSamples; ++s)
            {
                // A non-finite or absurdly large input sample would poison every filter state: it counts as silence.
                const float x = kivo::usableInput (in[s]);
                mod[s] += x / c;
            }
        }
    }
}

void KivophonProcessor::applyMidiEvent (const juce::uint8* data, int numBytes) noexcept
{
    if (numBytes < 1)
        return;

    // The mask removes the channel number, so notes and controllers work the same on all MIDI
    // channels.
    const int status = data[0] & 0xf0;
    const int d1 = numBytes > 1 ? data[1] : 0;
    const int d2 = numBytes > 2 ? data[2] : 0;
    const bool complete = numBytes >= 3;

    // A note-on with velocity 0 is a note-off in MIDI, so it falls through to the next branch.
    // Truncated messages fail the complete test and are ignored.
    if (status == 0x90 && complete && d2 > 0)
    {
        synth.noteOn (d1, d2);
    }
    else if ((status == 0x80 || status == 0x90) && complete)
    {
        synth.noteOff (d1);
    }
    else if (status == 0xb0 && complete)
    {
        // Controllers 120 (all sound off) and 123 (all notes off) are treated alike, and both
        // forget a pressed pedal.
        if (d1 == 123 || d1 == 120)
        {
            midiSustain = false;
            synth.allNotesOff();
        }
        else if (d1 == 64)
        {
            midiSustain = d2 >= 64;
            updateSustain();
        }
    }
    else if (status == 0xe0 && complete)
    {
        // Two 7-bit halves make one 14-bit value, low half first: the centre position, bytes 0 and
        // 64, gives 64 x 128 + 0 = 8192.
        synth.setPitchBend (d2 * 128 + d1);
    }
}

void KivophonProcessor::renderSamples (juce::AudioBuffer<float>& buffer, int start, int end, bool solo) noexcept
{
    const int numChannels = buffer.getNumChannels();
    float* outLeft = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    float* outRight = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    const float* mod = modulatorBuffer.data();
    auto& w = spanWork;

    // Stage by stage over pieces of the span: the carrier, the filter bank, then the output stage
    // sample by sample. No stage depends on a later one, so each sample is what it would be if the
    // stages ran one sample at a time.
    for (int first = start; first < end; first += Vocoder::maxSpan)
    {
        const int n = std::min (Vocoder::maxSpan, end - first);
        synth.renderSpan (w.carrierLeft, w.carrierRight, w.gate, n);
        // While following, the voice itself opens the sibilance path, so that a word's first
        // consonant is heard before its vowel starts a carrier voice.
        if (! solo)
            vocoder.processSpan (mod + first, w.carrierLeft, w.carrierRight, following ? nullptr : w.gate, w.wetLeft,
                                 w.wetRight, n);

        for (int i = 0; i < n; ++i)
        {
            const int s = first + i;
            const float x = mod[s];

            const float mix = smoothedMix.getNextValue();
            const float level = smoothedLevel.getNextValue();
            const float width = smoothedWidth.getNextValue();

            float left = w.carrierLeft[i], right = w.carrierRight[i];
            if (! solo)
            {
                const float dry = x * (1.0f - mix);
                left = dry + mix * w.wetLeft[i];
                right = dry + mix * w.wetRight[i];
            }

            const float mid = (left + right) * 0.5f;
            const float side = (left - right) * 0.5f * width;
            left = (mid + side) * level;
            right = (mid - side) * level;

            float limitedLeft = 0.0f, limitedRight = 0.0f;
            outputLimiter.process (left, right, limitedLeft, limitedRight);

            if (outRight != nullptr)
            {
                outLeft[s] = limitedLeft;
                outRight[s] = limitedRight;
            }
            else if (outLeft != nullptr)
            {
                outLeft[s] = (limitedLeft + limitedRight) * 0.5f;
            }
        }
    }
}

void KivophonProcessor::renderSpan (juce::AudioBuffer<float>& buffer, int start, int end, bool solo) noexcept
{
    if (! following)
    {
        renderSamples (buffer, start, end, solo);
        return;
    }

    // The follower hears each slice before that slice is rendered, so its changes to the synth
    // already apply there. The last slice of a span may be shorter.
    for (int s = start; s < end;)
    {
        const int n = std::min (followSlice, end - s);
        follower.process (modulatorBuffer.data() + s, n, synth);
        renderSamples (buffer, s, s + n, solo);
        s += n;
    }
}

void KivophonProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    // The one allocation the block path may make: a host block longer than it announced.
    if ((int) modulatorBuffer.size() < numSamples)
        modulatorBuffer.resize ((size_t) numSamples, 0.0f);

    buildModulator (buffer, numSamples);

    float peak = 0.0f;
    for (int s = 0; s < numSamples; ++s)
        peak = std::max (peak, std::abs (modulatorBuffer[(size_t) s]));
    inputLevel.store (peak);

    // Input and output share this buffer, so it may be cleared only once the modulator has been
    // taken from it.
    buffer.clear();

    const int waveform = Params::choiceIndex (raw.carrier.read(), 2);
    // Waveform 1 uses the full number of voices whatever the unison setting. The others use the
    // voices value, limited to 2 to 7, when unison is on, and a single voice otherwise.
    const int unison = waveform == 1 ? CarrierSynth::maxUnison
                                     : (Params::isOn (raw.unison.read()) ? juce::jlimit (2, 7, (int) raw.voices.read()) : 1);
    synth.updateShape (waveform, unison, juce::jlimit (0.05f, 0.95f, raw.pwm.read()));

    vocoder.requestBands (juce::jlimit (2, 32, Params::bandCountFor (raw.bands.read())));
    vocoder.setClarity (raw.clarity.read());
    vocoder.setFormant (raw.formant.read());

    // The level's power is taken only when the level moved.
    if (const float levelDb = raw.level.read(); levelDb != gainLevelDb)
    {
        gainLevelDb = levelDb;
        gainForLevel = levelGain (levelDb);
    }
    smoothedLevel.setTargetValue (gainForLevel);
    smoothedMix.setTargetValue (raw.mix.read());
    smoothedWidth.setTargetValue (raw.width.read());

    const bool solo = Params::isOn (raw.carrierSolo.read());
    updateSustain();

    const bool follow = Params::isOn (raw.follow.read());
    // The mode changes only here, so a block is rendered wholly in one mode. reset runs once on
    // entering and release once on leaving, not in every block.
    if (follow != following)
    {
        if (following)
            follower.release (synth);
        else
            follower.reset();
        following = follow;
    }
    if (following)
        follower.setSettings ({ juce::jlimit (0.0f, 250.0f, raw.glide.read()), Params::choiceIndex (raw.key.read(), 11),
                                Params::choiceIndex (raw.scale.read(), 3), Params::choiceIndex (raw.harmony.read(), 7) });

    // An empty block has no position to place the keyboard's notes at; they wait for the next one.
    if (numSamples > 0)
        keyboardState.processNextMidiBuffer (midi, 0, numSamples, true);

    // Counted after the merge: a note from the on-screen keyboard is a note received.
    for (const auto event : midi)
        if (event.numBytes >= 3 && (event.data[0] & 0xf0) == 0x90 && event.data[2] > 0)
            ++noteOnCount;

    int start = 0;
    for (const auto event : midi)
    {
        // An event at 100 in a block of 512 renders 0 to 100, is applied, and leaves 100 to 512
        // for the call after the loop. Limiting keeps a stray position from moving backwards or
        // past the block's end.
        const int end = std::max (start, std::min (event.samplePosition, numSamples));
        renderSpan (buffer, start, end, solo);
        start = end;
        applyMidiEvent (event.data, event.numBytes);
    }
    renderSpan (buffer, start, numSamples, solo);

    vocoder.publishLevels();
    // -1 tells readers that following is off.
    followedNote.store (following ? follower.soundingNote() : -1.0f);
}

void KivophonProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Written to the live tree before the copy, so that the saved data carries the version
    // setStateInformation checks.
    apvts.state.setProperty ("stateVersion", currentStateVersion, nullptr);
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KivophonProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Data that is not accepted, here or by readSavedState, leaves the current state untouched.
    const auto block = kivo::vstpreset::stateToRestore (data, sizeInBytes, presets.getSetup().classId);
    if (! block)
        return;
    auto restored = kivo::readSavedState (block->getData(), (int) block->getSize(), apvts);
    if (! restored)
        return;

    apvts.replaceState (*restored);
    presets.stateRestored();

    // Read after the replacement, so it is the restored state's version; a state without one
    // counts as version 1. The resets below also have to follow the replacement, which would
    // otherwise overwrite them.
    const int version = apvts.state.getProperty ("stateVersion", 1);
    const auto resetToDefault = [this] (const char* paramId)
    {
        if (auto* param = apvts.getParameter (paramId))
            param->setValueNotifyingHost (param->getDefaultValue());
    };
    if (version <= 1)
    {
        // Version 1 stored these four with other meanings: they start again from their defaults.
        for (const auto* paramId : { "carrier", "unison", "bands", "carrierSolo" })
            resetToDefault (paramId);
    }

    // A version 1 state passes through both blocks, versions 2 and 3 only through this one. The
    // new number then marks the tree as converted.
    if (version <= 3)
    {
        // States from before the following mode play as they did: following off, its settings at
        // their defaults whatever the block held for them.
        for (const auto* paramId : Params::followIds)
            resetToDefault (paramId);
        apvts.state.setProperty ("stateVersion", currentStateVersion, nullptr);
    }
}
