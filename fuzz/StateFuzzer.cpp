// setStateInformation of the three processors, given damaged and made-up state blocks, as hosts and
// preset files hand them over. The first byte chooses the processor (its value modulo 3, in the
// order of kivo-render's plug-in list: kivophon, kivophonfx, kivohall); the rest is the block.
//
// After each restore: every parameter holds a finite value in its range, saving and restoring the
// result gives the same block again, and a short block of audio (with a note held) comes out finite.
#include "FuzzCheck.h"
#include "PluginRegistry.h"

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;

struct Subject
{
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::MemoryBlock defaultState;
};

std::vector<Subject>& subjects()
{
    // Made once and kept (never freed, so reachable): a restore always starts from the defaults.
    static auto* made = []
    {
        auto* list = new std::vector<Subject>();
        for (const auto& entry : kivo::render::plugins())
        {
            Subject subject { entry.create(), {} };
            subject.processor->prepareToPlay (sampleRate, blockSize);
            subject.processor->getStateInformation (subject.defaultState);
            list->push_back (std::move (subject));
        }
        return list;
    }();
    return *made;
}

void checkParameters (juce::AudioProcessor& processor, const char* when)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();
        KIVO_FUZZ_CHECK (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "%s: parameter %s is %g %s",
                         processor.getName().toRawUTF8(), parameter->getName (64).toRawUTF8(), (double) value, when);
    }
}
juce::String asText (const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine()) : "(not XML)";
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never shut down: the framework's own statics are destroyed before a static initialiser would be.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
    subjects();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1 || size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& subject = subjects()[data[0] % subjects().size()];
    auto& processor = *subject.processor;
    processor.setStateInformation (subject.defaultState.getData(), (int) subject.defaultState.getSize());
    processor.reset();

    processor.setStateInformation (data + 1, (int) (size - 1));
    checkParameters (processor, "after the restore");

    juce::MemoryBlock saved, savedAgain;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    processor.getStateInformation (savedAgain);
    KIVO_FUZZ_CHECK (saved == savedAgain, "%s: the restored state saves differently when restored again:\n%s\n%s",
                     processor.getName().toRawUTF8(), asText (saved).toRawUTF8(), asText (savedAgain).toRawUTF8());

    const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> audio (channels, blockSize);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < blockSize; ++i)
            audio.setSample (channel, i, 0.5f * (float) std::sin (0.05 * i));
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
    processor.processBlock (audio, midi);
    for (int channel = 0; channel < processor.getTotalNumOutputChannels(); ++channel)
        for (int i = 0; i < blockSize; ++i)
            KIVO_FUZZ_CHECK (std::isfinite (audio.getSample (channel, i)), "%s: output sample %d of channel %d is %g",
                             processor.getName().toRawUTF8(), i, channel, (double) audio.getSample (channel, i));
    return 0;
}
