#include "JackMidiInput.h"

#include <jack/jack.h>
#include <jack/midiport.h>

// The few libjack functions this client calls, looked up in the library loaded at run time.
struct JackMidiInput::Library
{
    juce::DynamicLibrary library;
    decltype (&::jack_client_open) clientOpen = nullptr;
    decltype (&::jack_client_close) clientClose = nullptr;
    decltype (&::jack_port_register) portRegister = nullptr;
    decltype (&::jack_set_process_callback) setProcessCallback = nullptr;
    decltype (&::jack_on_shutdown) onShutdown = nullptr;
    decltype (&::jack_activate) activate = nullptr;
    decltype (&::jack_get_sample_rate) getSampleRate = nullptr;
    decltype (&::jack_port_get_buffer) portGetBuffer = nullptr;
    decltype (&::jack_midi_get_event_count) midiEventCount = nullptr;
    decltype (&::jack_midi_event_get) midiEventGet = nullptr;
    decltype (&::jack_get_ports) getPorts = nullptr;
    decltype (&::jack_port_name) portName = nullptr;
    decltype (&::jack_connect) connect = nullptr;
    decltype (&::jack_free) free = nullptr;

    bool load()
    {
        if (! library.open ("libjack.so.0") && ! library.open ("libjack.so"))
            return false;

        bool all = true;
        const auto get = [&] (auto& fn, const char* name)
        {
            fn = reinterpret_cast<std::remove_reference_t<decltype (fn)>> (library.getFunction (name));
            all = all && fn != nullptr;
        };
        get (clientOpen, "jack_client_open");
        get (clientClose, "jack_client_close");
        get (portRegister, "jack_port_register");
        get (setProcessCallback, "jack_set_process_callback");
        get (onShutdown, "jack_on_shutdown");
        get (activate, "jack_activate");
        get (getSampleRate, "jack_get_sample_rate");
        get (portGetBuffer, "jack_port_get_buffer");
        get (midiEventCount, "jack_midi_get_event_count");
        get (midiEventGet, "jack_midi_event_get");
        get (getPorts, "jack_get_ports");
        get (portName, "jack_port_name");
        get (connect, "jack_connect");
        get (free, "jack_free");
        return all;
    }
};

JackMidiInput::JackMidiInput (const juce::String& clientName, juce::MidiMessageCollector& destination)
    : jack (std::make_unique<Library>()), collector (destination)
{
    if (! jack->load())
        return;

    jack_status_t status {};
    auto* c = jack->clientOpen (clientName.toRawUTF8(), JackNoStartServer, &status);
    if (c == nullptr)
        return;

    auto* p = jack->portRegister (c, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (p == nullptr)
    {
        jack->clientClose (c);
        return;
    }

    client = c;
    port = p;
    sampleRate = juce::jmax (1.0, (double) jack->getSampleRate (c));
    jack->setProcessCallback (c, [] (jack_nframes_t n, void* self) { return process (n, self); }, this);
    jack->onShutdown (c, shutdown, this);

    if (jack->activate (c) != 0)
    {
        jack->clientClose (c);
        client = port = nullptr;
        return;
    }

    // A keyboard plugged into the machine plays at once, as the other JACK synthesizers do.
    if (const char** sources = jack->getPorts (c, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput | JackPortIsPhysical))
    {
        for (auto** source = sources; *source != nullptr; ++source)
            jack->connect (c, *source, jack->portName (p));
        jack->free (sources);
    }
}

JackMidiInput::~JackMidiInput()
{
    // Closing also ends the process callback; after a server shutdown the client is only freed.
    if (client != nullptr)
        jack->clientClose (static_cast<jack_client_t*> (client));
}

bool JackMidiInput::isRunning() const noexcept
{
    return client != nullptr && ! serverGone.load();
}

void JackMidiInput::shutdown (void* self)
{
    static_cast<JackMidiInput*> (self)->serverGone = true;
}

int JackMidiInput::process (juce::uint32 numFrames, void* selfPointer)
{
    auto& self = *static_cast<JackMidiInput*> (selfPointer);
    auto* buffer = self.jack->portGetBuffer (static_cast<jack_port_t*> (self.port), numFrames);
    if (buffer == nullptr)
        return 0;

    // The collector places each message by its time stamp, in seconds of the high-resolution clock.
    const auto cycleStart = juce::Time::getMillisecondCounterHiRes() * 0.001;
    const auto count = self.jack->midiEventCount (buffer);
    for (juce::uint32 i = 0; i < count; ++i)
    {
        jack_midi_event_t event {};
        if (self.jack->midiEventGet (&event, buffer, i) != 0 || event.size == 0)
            continue;

        // Channel messages only (notes, controllers, pitch bend): they fit the message without
        // allocating, and nothing else plays the carrier.
        const auto first = event.buffer[0];
        if (first < 0x80 || first >= 0xf0 || (size_t) juce::MidiMessage::getMessageLengthFromFirstByte (first) != event.size)
            continue;

        self.collector.addMessageToQueue (
            juce::MidiMessage (event.buffer, (int) event.size, cycleStart + (double) event.time / self.sampleRate));
    }
    return 0;
}
