// Writes the seed corpus of the fuzz targets into DIR/state, DIR/audio and DIR/midi, from the
// project's own material: the processors' default states and every preset's state; short audio
// files in each format, bit depth and channel count kivo-render reads (the demo chord as a tone),
// with a few damaged headers; and MIDI files like the demo's chord progression, with tempo changes.
//
//     kivo-fuzz-seeds DIR
#include "AudioWriter.h"
#include "PluginRegistry.h"
#include "plugin/Identities.h"
#include "shared/presets/VstPresetFile.h"
#include "tests/support/WavBytes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{
juce::File folder;

void write (const juce::String& name, const void* data, size_t size)
{
    const auto file = folder.getChildFile (name);
    if (! file.replaceWithData (data, size))
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
}

void write (const juce::String& name, const juce::MemoryBlock& block) { write (name, block.getData(), block.getSize()); }

void useFolder (const juce::File& root, const char* name)
{
    folder = root.getChildFile (name);
    folder.deleteRecursively();
    if (! folder.createDirectory())
        throw std::runtime_error ("cannot create " + folder.getFullPathName().toStdString());
}

//==============================================================================
// State blocks: the state target's first byte chooses the processor.
void writeState (const juce::String& name, uint8_t processorIndex, const juce::MemoryBlock& state)
{
    juce::MemoryBlock seed (&processorIndex, 1);
    seed.append (state.getData(), state.getSize());
    write (name + ".state", seed);
}

void writeStates()
{
    const auto& entries = kivo::render::plugins();
    for (size_t index = 0; index < entries.size(); ++index)
    {
        const auto& entry = entries[index];
        juce::MemoryBlock state;
        entry.create()->getStateInformation (state);
        writeState (entry.name + "-default", (uint8_t) index, state);
        // The plug-in also reads its own .vstpreset files (a standalone application hands them over).
        writeState (entry.name + "-preset-file", (uint8_t) index,
                    kivo::vstpreset::write (kivo::vstpreset::componentClassId (kivo::makerCode, kivo::pluginCodeOf (
                                                (kivo::Deliverable) (index + 1))),
                                            state));

        // The oldest state version, which the vocoders migrate, a value that is not a number, a
        // parameter nobody knows, and a stray child element.
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        {
            xml->setAttribute ("stateVersion", 1);
            if (auto* first = xml->getFirstChildElement())
                first->setAttribute ("value", "nan");
            auto* unknown = xml->createNewChildElement ("PARAM");
            unknown->setAttribute ("id", "unknown");
            unknown->setAttribute ("value", "1e400");
            xml->createNewChildElement ("EXTRA")->addTextElement ("text");
            juce::MemoryBlock edited;
            juce::AudioProcessor::copyXmlToBinary (*xml, edited);
            writeState (entry.name + "-edited", (uint8_t) index, edited);
        }

        for (const auto& preset : entry.presets)
        {
            auto processor = entry.create();
            preset.apply (*processor);
            processor->getStateInformation (state);
            writeState (entry.name + "-" + juce::File::createLegalFileName (preset.name).replaceCharacter (' ', '-'),
                        (uint8_t) index, state);
        }
    }
}

//==============================================================================
// Audio files: the demo's first chord as a short tone.
juce::AudioBuffer<float> tone (int channels, int frames, double sampleRate)
{
    juce::AudioBuffer<float> audio (channels, frames);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < frames; ++i)
        {
            double sum = 0.0;
            for (const int note : { 48, 55, 60, 64 })
                sum += std::sin (juce::MathConstants<double>::twoPi * juce::MidiMessage::getMidiNoteInHertz (note)
                                 * (i + 7 * channel) / sampleRate);
            audio.setSample (channel, i, (float) (0.2 * sum * std::exp (-2.0 * i / frames)));
        }
    return audio;
}

void writeAudio (juce::AudioFormat& format, const juce::String& name, double sampleRate, int channels, int bits,
                 int frames, const juce::StringPairArray& metadata = {}, bool silent = false)
{
    juce::MemoryBlock bytes;
    {
        auto writer = kivo::render::createAudioWriter (format, std::make_unique<juce::MemoryOutputStream> (bytes, false),
                                                       sampleRate, channels, bits, metadata);
        if (writer == nullptr)
            throw std::runtime_error ("no writer for " + name.toStdString());
        auto audio = tone (channels, frames, sampleRate);
        if (silent)
            audio.clear();
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }
    write (name, bytes);
}

void writeAudioFiles()
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    const int frames = 96;

    for (const int channels : { 1, 2 })
    {
        const juce::String layout = channels == 1 ? "mono" : "stereo";
        for (const int bits : { 8, 16, 24, 32 })
            writeAudio (wav, "wav-" + layout + "-" + juce::String (bits) + ".wav", bits == 16 ? 44100.0 : 48000.0,
                        channels, bits, frames);
        for (const int bits : { 8, 16, 24 })
            writeAudio (aiff, "aiff-" + layout + "-" + juce::String (bits) + ".aiff", 44100.0, channels, bits, frames);
        for (const int bits : { 16, 24 })
            writeAudio (flac, "flac-" + layout + "-" + juce::String (bits) + ".flac", bits == 16 ? 22050.0 : 96000.0,
                        channels, bits, frames);
    }

    // Chunks beside the audio (broadcast extension, INFO list, cue points), more channels than the
    // renderer takes, rates at the ends of its range, and long silence, which FLAC packs into a few bytes.
    juce::StringPairArray metadata;
    metadata.set (juce::WavAudioFormat::bwavDescription, "demo voice");
    metadata.set (juce::WavAudioFormat::bwavOriginator, "kivo");
    metadata.set ("NumCuePoints", "1");
    metadata.set ("Cue0Identifier", "1");
    metadata.set ("Cue0Offset", "10");
    metadata.set ("IART", "Kivo");
    writeAudio (wav, "wav-metadata.wav", 48000.0, 1, 16, frames, metadata);
    writeAudio (wav, "wav-4-channels.wav", 48000.0, 4, 16, 16);
    writeAudio (wav, "wav-8000.wav", 8000.0, 1, 16, 32);
    writeAudio (wav, "wav-768000.wav", 768000.0, 2, 24, 32);
    writeAudio (flac, "flac-silence.flac", 48000.0, 1, 16, 16384, {}, true);

    // The same silence behind an ID3v2 tag of 16 padding bytes, as some taggers leave a FLAC file.
    juce::MemoryBlock tagged ("ID3\x04\0\0\0\0\0\x10", 10);
    tagged.setSize (26, true);
    juce::MemoryBlock silence;
    folder.getChildFile ("flac-silence.flac").loadFileAsData (silence);
    tagged.append (silence.getData(), silence.getSize());
    write ("flac-silence-id3.flac", tagged);

    // The damaged headers that once went wrong, as the readers' tests build them: a data chunk
    // claiming 2,080,671,074 bytes of a 22,050 Hz mono file that holds 200, and 100 bytes with a rate
    // of 11,687,598 Hz and no data chunk.
    const auto beyondFile = kivo::test::wav (1, 22050, 0x7C048562, kivo::test::ramp16 (100));
    write ("wav-data-size-beyond-file.wav", beyondFile.data(), beyondFile.size());
    const auto rateOutOfRange = kivo::test::wav (1, 11687598, -1, kivo::test::Bytes (56));
    write ("wav-rate-out-of-range.wav", rateOutOfRange.data(), rateOutOfRange.size());
}

//==============================================================================
// MIDI files: the demo's chord progression at 480 ticks per quarter note, with a tempo map.
juce::MidiMessageSequence chords (int ticks)
{
    juce::MidiMessageSequence track;
    const int progression[][4] = { { 48, 55, 60, 64 }, { 45, 52, 57, 60 }, { 41, 48, 53, 57 }, { 43, 50, 55, 59 } };
    double time = 0.0;
    for (const auto& chord : progression)
    {
        for (const int note : chord)
            track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 96), time);
        time += 4 * ticks;
        for (const int note : chord)
            track.addEvent (juce::MidiMessage::noteOff (1, note), time);
    }
    track.addEvent (juce::MidiMessage::endOfTrack(), time);
    track.updateMatchedPairs();
    return track;
}

juce::MidiMessageSequence tempoMap (int ticks)
{
    juce::MidiMessageSequence map;
    map.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0);
    map.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);        // 120 BPM
    map.addEvent (juce::MidiMessage::tempoMetaEvent (750000), 4 * ticks); // 80 BPM
    map.addEvent (juce::MidiMessage::tempoMetaEvent (333333), 8 * ticks); // 180 BPM
    map.addEvent (juce::MidiMessage::tempoMetaEvent (600000), 10 * ticks + 17);
    map.addEvent (juce::MidiMessage::endOfTrack(), 16 * ticks);
    return map;
}

void writeMidi (const juce::String& name, const juce::MidiFile& file, int type)
{
    juce::MemoryOutputStream out;
    if (! file.writeTo (out, type))
        throw std::runtime_error ("cannot write MIDI file " + name.toStdString());
    write (name, out.getData(), out.getDataSize());
}

void writeMidiFiles()
{
    const int ticks = 480;
    {
        juce::MidiFile file; // as the demo writes it: one track, no tempo (120 BPM by default)
        file.setTicksPerQuarterNote (ticks);
        file.addTrack (chords (ticks));
        writeMidi ("demo-chords.mid", file, 1);
    }
    {
        juce::MidiFile file; // a tempo track and the chords
        file.setTicksPerQuarterNote (ticks);
        file.addTrack (tempoMap (ticks));
        file.addTrack (chords (ticks));
        writeMidi ("tempo-changes.mid", file, 1);
    }
    {
        juce::MidiFile file; // the same merged into one track (type 0), with controllers, bend and a sysex
        file.setTicksPerQuarterNote (96);
        auto track = tempoMap (96);
        track.addSequence (chords (96), 0.0);
        track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 100);
        track.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 130);
        track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 700);
        const uint8_t sysex[] = { 0x7E, 0x7F, 0x09, 0x01 };
        track.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 5);
        track.sort();
        file.addTrack (track);
        writeMidi ("type-0-controllers.mid", file, 0);
    }
    {
        juce::MidiFile file; // time in SMPTE frames: 25 frames of 40 ticks a second
        file.setSmpteTimeFormat (25, 40);
        file.addTrack (tempoMap (40));
        file.addTrack (chords (40));
        writeMidi ("smpte.mid", file, 1);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kivo-fuzz-seeds DIR\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    try
    {
        const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
        useFolder (root, "state");
        writeStates();
        useFolder (root, "audio");
        writeAudioFiles();
        useFolder (root, "midi");
        writeMidiFiles();
    }
    catch (const std::exception& e)
    {
        std::cerr << "kivo-fuzz-seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
