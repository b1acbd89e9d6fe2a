#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

// A JACK client with one MIDI input port, "<application> MIDI:midi_in", whose notes, controllers
// and pitch bend go to the standalone player's MIDI collector, as a MIDI input device's do. The
// framework's JACK device carries audio only; this lets a JACK studio play the application.
// libjack is loaded at run time, as the framework loads it, so the applications start without it.
class JackMidiInput
{
public:
    // Opens and activates the client; isRunning() tells whether that worked (no JACK server, no
    // libjack: it did not). Physical MIDI sources are connected to the port.
    JackMidiInput (const juce::String& clientName, juce::MidiMessageCollector& destination);
    ~JackMidiInput();

    bool isRunning() const noexcept;

private:
    struct Library;
    std::unique_ptr<Library> jack;
    juce::MidiMessageCollector& collector;
    void* client = nullptr;
    void* port = nullptr;
    double sampleRate = 48000.0;
    std::atomic<bool> serverGone { false };

    static int process (juce::uint32 numFrames, void* self);
    static void shutdown (void* self);

    JUCE_DECLARE_NON_COPYABLE (JackMidiInput)
};
