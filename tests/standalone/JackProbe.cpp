// kivo-jack-probe: a JACK client for the standalone tests. It plays a mono WAV into the given
// input ports and records the given output ports into a WAV, sample-aligned in the same process
// cycles, for a fixed time, then exits. Bounded: it gives up after the recording time plus 20 s.
//
//   kivo-jack-probe --play voice.wav --to APP:in_1 --to APP:in_2 --from APP:out_1 --from APP:out_2
//                   --seconds 3 --record out.wav
#include <juce_audio_formats/juce_audio_formats.h>

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
// State shared by main and the JACK callback. main fills it before the client is activated; from
// then on the callback advances position and writes recorded, and the two atomics carry start and
// finish between the threads.
struct Probe
{
    jack_port_t* out = nullptr;
    std::vector<jack_port_t*> ins;
    std::vector<float> voice;
    std::vector<std::vector<float>> recorded;
    // In frames. position never passes length, so the unsigned subtraction in process cannot wrap.
    size_t length = 0, position = 0;
    std::atomic<bool> running { false }, done { false };
};

// Runs on JACK's own thread, so it only copies into memory that main has already sized.
int process (jack_nframes_t n, void* arg)
{
    auto& p = *static_cast<Probe*> (arg);
    auto* out = static_cast<float*> (jack_port_get_buffer (p.out, n));
    // JACK does not promise an empty output buffer. This keeps the port silent before the start,
    // after the end and in the rest of the last cycle.
    std::fill (out, out + n, 0.0f);
    if (! p.running.load() || p.done.load())
        return 0;

    // With 3 s at 48000 Hz, length is 144000: 140 cycles of 1024 frames leave 640 for the last
    // one.
    const auto count = std::min ((size_t) n, p.length - p.position);
    // A voice shorter than the recording is followed by silence; a longer one is cut off.
    for (size_t i = 0; i < count; ++i)
        out[i] = p.position + i < p.voice.size() ? p.voice[p.position + i] : 0.0f;
    for (size_t ch = 0; ch < p.ins.size(); ++ch)
    {
        // Input is stored at the same position the voice is played from, so an offset in the WAV
        // is the delay of the path under test.
        const auto* in = static_cast<const float*> (jack_port_get_buffer (p.ins[ch], n));
        std::copy (in, in + count, p.recorded[ch].begin() + (long) p.position);
    }
    p.position += count;
    // Set after the last samples are stored, so main sees a full recording once it reads true.
    if (p.position >= p.length)
        p.done = true;
    return 0;
}

int fail (const juce::String& message)
{
    std::fprintf (stderr, "kivo-jack-probe: %s\n", message.toRawUTF8());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::File playFile, recordFile;
    juce::StringArray to, from;
    double seconds = 3.0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);
        if (option == "--play") playFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--record") recordFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--to") to.add (value);
        else if (option == "--from") from.add (value);
        else if (option == "--seconds") seconds = value.getDoubleValue();
        else return fail ("unknown option " + option);
    }
    if (recordFile == juce::File() || from.isEmpty())
        return fail ("needs --record and at least one --from");

    jack_status_t status {};
    auto* client = jack_client_open ("kivo-probe", JackNoStartServer, &status);
    if (client == nullptr)
        return fail ("no JACK server");
    const auto rate = (double) jack_get_sample_rate (client);

    Probe probe;
    if (playFile != juce::File())
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (playFile.createInputStream().release(), true));
        // Nothing here resamples: a file at another rate would play at the wrong pitch and speed.
        if (reader == nullptr || std::abs (reader->sampleRate - rate) > 0.5)
            return fail ("cannot read " + playFile.getFullPathName() + " at the server's rate");
        juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
        probe.voice.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    }
    probe.length = (size_t) (seconds * rate);
    probe.out = jack_port_register (client, "voice", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // The order of the --from options becomes the channel order of the recorded WAV.
    for (int i = 0; i < from.size(); ++i)
    {
        probe.ins.push_back (jack_port_register (client, ("rec_" + juce::String (i + 1)).toRawUTF8(),
                                                 JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        probe.recorded.emplace_back (probe.length, 0.0f);
    }
    jack_set_process_callback (client, process, &probe);
    // JACK connects only the ports of an active client, so the callback already runs, silently,
    // while the connections are made.
    if (jack_activate (client) != 0)
        return fail ("cannot activate");

    for (const auto& port : to)
        if (jack_connect (client, jack_port_name (probe.out), port.toRawUTF8()) != 0)
            return fail ("cannot connect to " + port);
    for (int i = 0; i < from.size(); ++i)
        if (jack_connect (client, from[i].toRawUTF8(), jack_port_name (probe.ins[(size_t) i])) != 0)
            return fail ("cannot connect from " + from[i]);

    // Started last, so frame 0 reaches and is taken from every connected port.
    probe.running = true;
    // A stalled server never sets done; by default the wait ends after 3 + 20 = 23 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds + 20.0);
    while (! probe.done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    // Stops the callback before main reads the recording.
    jack_deactivate (client);
    jack_client_close (client);
    if (! probe.done.load())
        return fail ("the server stopped running the probe");

    juce::AudioBuffer<float> out ((int) probe.recorded.size(), (int) probe.length);
    for (size_t ch = 0; ch < probe.recorded.size(); ++ch)
        out.copyFrom ((int) ch, 0, probe.recorded[ch].data(), (int) probe.length);
    // JUCE's file output stream appends to an existing file, so the old one goes first.
    recordFile.deleteFile();
    juce::WavAudioFormat wav;
    // JUCE writes 32-bit WAV as float, which keeps peaks above full scale unclipped.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (recordFile.createOutputStream().release(), rate, (unsigned) out.getNumChannels(), 32, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (out, 0, out.getNumSamples()))
        return fail ("cannot write " + recordFile.getFullPathName());
    return 0;
}
