#pragma once

// What a processor adds when it runs as a CLAP module (the wrapper finds these by their types):
// it knows that it runs as CLAP (the About panel names the format), it loads the presets a host
// found through the module's preset discovery, and the vocoders take the host's note events
// themselves, so that a note end with open key, channel or note ID (or a choke) ends the held notes
// it matches. Under the other formats nothing here is used.
#include "ClapNoteEvents.h"
#include "ClapPresetDiscovery.h"

#include <clap-juce-extensions/clap-juce-extensions.h>

#include <juce_audio_processors/juce_audio_processors.h>

namespace kivo
{
template <class Processor>
class ClapProcessor : public Processor,
                      public clap_juce_extensions::clap_properties,
                      public clap_juce_extensions::clap_juce_audio_processor_capabilities
{
public:
    using Processor::Processor;

    bool supportsPresetLoad() const noexcept override { return true; }

    // On the main thread, where the editor's browser loads presets too. The wrapper tells the host
    // of a success; a failure changes nothing and is reported to the host with its reason.
    bool presetLoadFromLocation (uint32_t kind, const char* location, const char* key) noexcept override
    {
        int32_t osError = 0;
        const auto result = ClapPresetDiscovery::load (this->presets, kind, location, key, osError);
        if (result.failed())
            this->reportPresetLoadError (kind, location, key, osError, result.getErrorMessage());
        return result.wasOk();
    }
};

template <class Processor>
class ClapInstrument : public ClapProcessor<Processor>
{
public:
    using ClapProcessor<Processor>::ClapProcessor;

    // The note input takes CLAP's own note events (preferred) as well as MIDI.
    bool supportsNoteDialectClap (bool isInput) override { return isInput; }

    bool supportsDirectEvent (uint16_t space, uint16_t type) override
    {
        return space == CLAP_CORE_EVENT_SPACE_ID
               && (type == CLAP_EVENT_NOTE_ON || type == CLAP_EVENT_NOTE_OFF || type == CLAP_EVENT_NOTE_CHOKE);
    }

    void handleDirectEvent (const clap_event_header_t* event, int sampleOffset) override
    {
        const auto* note = reinterpret_cast<const clap_event_note*> (event);
        const int time = (int) event->time - sampleOffset;
        if (event->type == CLAP_EVENT_NOTE_ON)
            notes.noteOn (time, note->port_index, note->channel, note->key, note->note_id, note->velocity);
        else
            notes.noteEnd (time, note->port_index, note->channel, note->key, note->note_id);
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        notes.apply (midi, buffer.getNumSamples());
        Processor::processBlock (buffer, midi);
    }
    using Processor::processBlock;

private:
    ClapNoteEvents notes;
};
} // namespace kivo
