#include "KivohallProcessor.h"

#include "shared/presets/VstPresetFile.h"
#include "shared/state/DecimalRange.h"
#include "shared/state/SavedState.h"

#include "KivohallEditor.h"
#include "plugin/Identities.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
using Attributes = juce::AudioParameterFloatAttributes;

// The 1 is JUCE's version hint. The tree, the presets and saved states find a parameter by this ID
// string, so a renamed ID no longer picks up values stored under the old one.
juce::ParameterID idOf (const char* name)
{
    return { name, 1 };
}

// The leading decimal number of a typed text (leading spaces skipped); no number reads as 0.
double leadingNumber (const juce::String& text)
{
    const auto s = text.trimStart().toStdString();
    size_t end = 0;
    // From here end only moves forward over what belongs to the number, so "12 kHz" stops at 2
    // characters and "-3.5 dB" at 4.
    if (end < s.size() && (s[end] == '+' || s[end] == '-'))
        ++end;
    const size_t digitsStart = end;
    while (end < s.size() && std::isdigit ((unsigned char) s[end]))
        ++end;
    if (end < s.size() && s[end] == '.')
        ++end;
    while (end < s.size() && std::isdigit ((unsigned char) s[end]))
        ++end;
    // Without a digit there is no number: "", "-", "." and "-." all end here, while "5." and ".5"
    // pass.
    if (end == digitsStart || (end == digitsStart + 1 && s[digitsStart] == '.'))
        return 0.0;

    // An exponent counts only when digits follow it.
    if (end < s.size() && (s[end] == 'e' || s[end] == 'E'))
    {
        // The exponent is scanned with its own index, so that "3e" or "3e+" leaves end before the
        // e and still reads as 3, while "3e2" reads as 300.
        size_t e = end + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-'))
            ++e;
        if (e < s.size() && std::isdigit ((unsigned char) s[e]))
        {
            while (e < s.size() && std::isdigit ((unsigned char) s[e]))
                ++e;
            end = e;
        }
    }

    // Only the scanned part goes to strtod, which would otherwise also take "0x10" as 16 or accept
    // "inf" and "nan". Here "0x10" reads as 0.
    const double value = std::strtod (s.substr (0, end).c_str(), nullptr);
    // A number too large for a double, such as "1e999", becomes infinite in strtod. The
    // replacement of 1e30 keeps the sign and still fits in a float, whose limit is about 3.4e38,
    // so the callers' casts stay finite.
    return std::isfinite (value) ? value : (value > 0 ? 1.0e30 : -1.0e30);
}

// Nearest integer, exact halves to the even neighbour (the default rounding mode).
juce::String roundedInteger (float value)
{
    return juce::String ((long long) std::nearbyint (value));
}

// The largest float printed this way needs 39 digits, a sign, the point, one decimal and the
// terminator, 43 characters in all, so 48 hold any finite value.
juce::String oneDecimal (float value)
{
    char text[48];
    std::snprintf (text, sizeof (text), "%.1f", (double) (value + 0.0f)); // + 0 turns -0 into 0
    return text;
}

// The stored value runs from 0 to 1 and only the text is in percent. A value of 0.125 shows as "12
// %", because 12.5 goes to the even neighbour, and a typed "35" or "35 %" gives 0.35. The interval
// of 0 means no snapping, so automation keeps its full resolution.
std::unique_ptr<juce::AudioParameterFloat> percent (const char* id, const char* name, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (
        idOf (id), name, juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f), defaultValue,
        Attributes()
            .withStringFromValueFunction ([] (float v, int) { return roundedInteger (v * 100.0f) + " %"; })
            .withValueFromStringFunction ([] (const juce::String& t) { return (float) (leadingNumber (t) / 100.0); }));
}

// For parameters whose text is in the stored unit: "350 ms" reads as 350, the unit being ignored.
// toText is captured by copy and so lives as long as the parameter. Low Cut's "Off" has no digits
// and reads as 0, which JUCE clamps to the range's bottom of 20, and that shows as "Off" again.
std::unique_ptr<juce::AudioParameterFloat> number (const char* id, const char* name, juce::NormalisableRange<float> range,
                                                   float defaultValue, std::function<juce::String (float)> toText)
{
    return std::make_unique<juce::AudioParameterFloat> (
        idOf (id), name, range, defaultValue,
        Attributes()
            .withStringFromValueFunction ([toText] (float v, int) { return toText (v); })
            .withValueFromStringFunction ([] (const juce::String& t) { return (float) leadingNumber (t); }));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout KivohallProcessor::createLayout()
{
    // The defaults come from a default-built Settings, the same type the chain holds, so the
    // numbers are written down in one place only.
    const kivohall::Settings defaults;

    // High Cut is built on its own because its text can be in another unit than its value: 6000
    // shows as "6.0 kHz", and from 19500 up it shows "Off".
    auto highCut = std::make_unique<juce::AudioParameterFloat> (
        idOf ("highCut"), "High Cut", kivo::decimalRange (2000.0f, 20000.0f, 10.0f, 0.4f), defaults.highCut,
        Attributes()
            .withStringFromValueFunction ([] (float v, int) -> juce::String
                                          { return v >= 19500.0f ? "Off" : oneDecimal (v / 1000.0f) + " kHz"; })
            .withValueFromStringFunction ([] (const juce::String& t)
                                          {
                                              // "Off" is what the top of the range shows: it reads back as the top.
                                              if (t.trim().equalsIgnoreCase ("off"))
                                                  return 20000.0f;
                                              // A k anywhere in the text means kilohertz: "6.5
                                              // kHz" and "6.5k" give 6500, and so do "6500" and
                                              // "6500 Hz".
                                              return (float) (leadingNumber (t) * (t.containsIgnoreCase ("k") ? 1000.0 : 1.0));
                                          }));

    // The order of these entries is the order of the processor's parameter list. The choice labels
    // are indexed by delayDiv, so 0 is "1/8" and 4 is "1/2"; moving one changes what presets and
    // saved projects select.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (percent ("comp", "Comp", defaults.comp),
                percent ("drive", "Drive", defaults.drive),
                percent ("air", "Air", defaults.air),
                percent ("width", "Width", defaults.width),
                percent ("delay", "Delay", defaults.delay),
                std::make_unique<juce::AudioParameterChoice> (
                    idOf ("delayDiv"), "Delay Time", juce::StringArray { "1/8", "1/8 dotted", "1/4", "1/4 dotted", "1/2" },
                    defaults.delayDiv),
                std::make_unique<juce::AudioParameterBool> (idOf ("delaySync"), "Delay Sync", defaults.delaySync),
                number ("delayMs", "Delay Free Time", kivo::decimalRange (20.0f, 1500.0f, 1.0f, 0.5f), defaults.delayMs,
                        [] (float v) { return roundedInteger (v) + " ms"; }),
                number ("tempo", "Tempo (no host)", kivo::decimalRange (40.0f, 240.0f, 1.0f, 1.0f), defaults.tempo,
                        [] (float v) { return roundedInteger (v) + " BPM"; }),
                percent ("reverb", "Reverb", defaults.reverb),
                percent ("shimmer", "Shimmer", defaults.shimmer),
                number ("lowCut", "Low Cut", kivo::decimalRange (20.0f, 500.0f, 1.0f, 0.4f), defaults.lowCut,
                        [] (float v) -> juce::String { return v <= 21.0f ? "Off" : roundedInteger (v) + " Hz"; }),
                std::move (highCut),
                percent ("mix", "Mix", defaults.mix),
                std::make_unique<juce::AudioParameterBool> (idOf ("unison"), "Unison", defaults.unison),
                std::make_unique<juce::AudioParameterBool> (idOf ("toneOn"), "Tone On", defaults.toneOn),
                std::make_unique<juce::AudioParameterBool> (idOf ("spaceOn"), "Space On", defaults.spaceOn),
                std::make_unique<juce::AudioParameterBool> (idOf ("echoOn"), "Echo On", defaults.echoOn),
                std::make_unique<juce::AudioParameterBool> (idOf ("verbOn"), "Verb On", defaults.verbOn),
                number ("decay", "Decay", kivo::decimalRange (0.5f, 6.0f, 0.01f, 0.6f), defaults.decay,
                        [] (float v) { return oneDecimal (v) + " s"; }),
                number ("output", "Output", kivo::decimalRange (-12.0f, 12.0f, 0.1f, 1.0f), defaults.output,
                        [] (float v) { return oneDecimal (v) + " dB"; }));
    return layout;
}

// The four built-ins as the editor has always offered them, then the library.
kivo::PresetManager::Setup KivohallProcessor::presetSetup()
{
    kivo::PresetManager::Setup setup {
        kivo::makerName, kivo::kivohallIdentity.productName,
        kivo::vstpreset::componentClassId (kivo::makerCode, kivo::pluginCodeOf (kivo::Deliverable::kivohall)), {}, { "uiWidth" }
    };
    const auto& builtIns = kivohall::presets();
    // The index ties the name, description, apply function and values of a built-in together, so
    // both arrays must keep the same order. The lambda copies i, since it runs long after the loop
    // has ended.
    for (size_t i = 0; i < builtIns.size(); ++i)
        setup.factory.push_back ({ builtIns[i].name, kivohall::presetDescriptions()[i],
                                   [i] (juce::AudioProcessorValueTreeState& tree) { kivohall::applyPreset (tree, (int) i); },
                                   kivohall::appliedValues ((int) i) });
    for (const auto& preset : kivohall::factoryPresets())
        setup.factory.push_back (kivo::PresetManager::fromTable (preset));
    // With four built-ins, index 4 is the first library preset. This relies on the library having
    // at least one entry.
    setup.factory[builtIns.size()].startsGroup = true;
    return setup;
}

// Members are built in the order of their declaration, apvts before presets, and presets needs
// that because it is handed a reference to the tree.
KivohallProcessor::KivohallProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, stateTag, createLayout()),
      presets (*this, apvts, presetSetup())
{
    kivo::storeExactDefaults (apvts);

    // Before C++20 a default-built atomic holds no defined value, so each slot gets its silence
    // here, before anything can read the ring.
    for (auto& entry : analysisFifo)
        entry.store (0.0f, std::memory_order_relaxed);

    // getRawParameterValue searches by ID and returns null for an unknown one, and the pointers
    // are later used without a check. The list fills RawParams by position and all its fields have
    // the same type, so two swapped entries would compile and silently exchange two parameters.
    const auto get = [this] (const char* id) { return apvts.getRawParameterValue (id); };
    raw = { get ("comp"),    get ("drive"),   get ("air"),     get ("width"),   get ("delay"),  get ("delayDiv"),
            get ("delaySync"), get ("delayMs"), get ("tempo"), get ("reverb"),  get ("shimmer"), get ("lowCut"),
            get ("highCut"), get ("mix"),     get ("unison"),  get ("toneOn"),  get ("spaceOn"), get ("echoOn"),
            get ("verbOn"),  get ("decay"),   get ("output") };
}

KivohallProcessor::~KivohallProcessor() = default;

const juce::String KivohallProcessor::getName() const
{
    return kivo::kivohallIdentity.productName;
}

// Works on a Settings of its own, filled from the atomics, because the host may ask outside the
// audio callback while processBlock is writing chain.settings. A value that is not finite falls
// back to the default, and a switch to on.
double KivohallProcessor::getTailLengthSeconds() const
{
    // The current settings' echo and reverb, at the host's tempo if it gave one.
    const auto value = [] (const std::atomic<float>* p, float fallback)
    {
        // Loaded once, so that the value tested is also the value returned.
        const float v = p->load();
        return std::isfinite (v) ? v : fallback;
    };
    kivohall::Settings s;
    s.echoOn = value (raw.echoOn, 1.0f) > 0.5f;
    s.delay = value (raw.delay, s.delay);
    s.delaySync = value (raw.delaySync, 1.0f) > 0.5f;
    s.delayDiv = (int) value (raw.delayDiv, (float) s.delayDiv);
    s.delayMs = value (raw.delayMs, s.delayMs);
    s.verbOn = value (raw.verbOn, 1.0f) > 0.5f;
    s.reverb = value (raw.reverb, s.reverb);
    s.shimmer = value (raw.shimmer, s.shimmer);
    s.decay = value (raw.decay, s.decay);
    // Zero stands for no host tempo. With hostBpm at 0 and the Tempo parameter at 100, the tail is
    // computed for 100 BPM; with 140 from the host, for 140.
    const float bpm = hostBpm.load();
    return kivohall::Chain::tailSeconds (s, bpm > 0.0f ? (double) bpm : (double) value (raw.tempo, s.tempo));
}

// Output must be stereo and input may be mono or stereo; a disabled input is refused. Mono input
// is accepted because processBlock spreads it over both channels.
bool KivohallProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
           && (input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono());
}

// The caller owns the returned editor. It keeps a reference to this processor, so it has to be
// deleted first.
juce::AudioProcessorEditor* KivohallProcessor::createEditor()
{
    return new KivohallEditor (*this);
}

void KivohallProcessor::prepareToPlay (double sampleRate, int)
{
    // The chain's smoothers start at the values the tree holds now (a restored project's, say), so
    // the first sample is processed with them instead of gliding there from the defaults.
    readSettings();
    // The host's maximum block size goes unused, since nothing here is sized by it. The latency is
    // asked for after the chain has been prepared.
    chain.prepare (sampleRate);
    publishedSampleRate.store (sampleRate);
    setLatencySamples (chain.latencySamples());
}

void KivohallProcessor::readSettings() noexcept
{
    // A value that is not a finite number (a faulty host or automation lane) keeps the previous
    // block's value, so that it can never reach the filters and lines.
    const auto read = [] (const std::atomic<float>* p, float previous)
    {
        const float v = p->load();
        return std::isfinite (v) ? v : previous;
    };
    // Switches arrive as floats, 0 for off and 1 for on, so the middle is the threshold.
    const auto on = [] (const std::atomic<float>* p) { return p->load() > 0.5f; };

    auto& s = chain.settings;
    s.comp = read (raw.comp, s.comp);
    s.drive = read (raw.drive, s.drive);
    s.air = read (raw.air, s.air);
    s.width = read (raw.width, s.width);
    s.delay = read (raw.delay, s.delay);
    // The choice parameter's raw value is its index as a float, 0 to 4, which the cast turns back
    // exactly.
    s.delayDiv = (int) read (raw.delayDiv, (float) s.delayDiv);
    s.reverb = read (raw.reverb, s.reverb);
    s.decay = read (raw.decay, s.decay);
    s.output = read (raw.output, s.output);
    s.shimmer = read (raw.shimmer, s.shimmer);
    s.delaySync = on (raw.delaySync);
    s.delayMs = read (raw.delayMs, s.delayMs);
    s.tempo = read (raw.tempo, s.tempo);
    s.lowCut = read (raw.lowCut, s.lowCut);
    s.highCut = read (raw.highCut, s.highCut);
    s.mix = read (raw.mix, s.mix);
    s.unison = on (raw.unison);
    s.toneOn = on (raw.toneOn);
    s.spaceOn = on (raw.spaceOn);
    s.echoOn = on (raw.echoOn);
    s.verbOn = on (raw.verbOn);
}

// The tempo the block runs at, also left in hostBpm. It must follow readSettings, because the
// fallback is the tempo that call has just copied into chain.settings.
double KivohallProcessor::blockTempo() noexcept
{
    // Cleared first, so that a host which stops giving a tempo does not leave its last one behind.
    hostBpm.store (0.0f);
    // Each step can come back empty: no play head, no position, or a position without a tempo.
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm))
            {
                hostBpm.store ((float) *bpm);
                return *bpm;
            }
    return chain.settings.tempo;
}

void KivohallProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    const int numSamples = buffer.getNumSamples();
    if (getTotalNumInputChannels() == 1 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    readSettings();
    const double tempo = blockTempo();

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    chain.process (left, right, numSamples, tempo);

    // The block's samples, then where they end: the spectrum reads up to the position it loads.
    int write = analysisWrite.load (std::memory_order_relaxed);
    for (int i = 0; i < numSamples; ++i)
    {
        analysisFifo[(size_t) write].store (0.5f * (left[i] + right[i]), std::memory_order_relaxed);
        write = (write + 1) & (analysisSize - 1);
    }
    analysisWrite.store (write, std::memory_order_release);
}

// copyState takes a copy of the tree with pending parameter changes flushed into it, so the saved
// XML matches what the parameters hold.
void KivohallProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (const auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void KivohallProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Both steps can come back empty, for data that is not accepted or holds no usable state, and
    // then the current tree is not replaced.
    const auto block = kivo::vstpreset::stateToRestore (data, sizeInBytes, presets.getSetup().classId);
    if (! block)
        return;
    if (auto restored = kivo::readSavedState (block->getData(), (int) block->getSize(), apvts))
    {
        apvts.replaceState (*restored);
        // Called after the tree is replaced, so the preset manager sees the restored values.
        presets.stateRestored();
    }
}
