#pragma once

// What a processor adds when it runs as a CLAP module (the wrapper finds these by their types):
// it knows that it runs as CLAP (the About panel names the format), and the vocoders take the
// host's note events themselves, so that a note end with open key, channel or note ID (or a choke)
// ends the held notes it matches. Under the other formats nothing here is used.
#include "ClapNoteEvents.h"

#include <clap-juce-extensions/clap-juce-extensions.h>

#include <juce_audio_processors/juce_audio_processors.h>

namespace kivo
{
template <class Processor>
class ClapProcessor : public Processor, public clap_juce_extensions::clap_properties
{
public:
    using Processor::Processor;
};

template <class Processor>
class ClapInstrument : public ClapProcessor<Processor>,
                       public clap_juce_extensions::clap_juce_audio_processor_capabilities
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
