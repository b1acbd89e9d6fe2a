// kivo-clap-host: loads one CLAP module and describes, renders, saves and restores it, or opens its
// editor, through the CLAP helpers' host classes at their strictest checking. The tests run it on each
// of the project's modules; its renders are laid out as `kivo-render --raw` writes them.
#include "ClapHost.h"
#include "PresetIndex.h"

#include "AudioWriter.h"
#include "InputAudio.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace
{
using namespace kivo::claphost;

// Goes to stderr below the error message when parse() throws. Errors raised after parsing print
// their message alone.
const char* const usage = R"(usage: kivo-clap-host MODULE.clap --describe
       kivo-clap-host MODULE.clap --in FILE --out FILE [options]
       kivo-clap-host MODULE.clap --state FILE --save-state FILE
       kivo-clap-host MODULE.clap --editor
       kivo-clap-host MODULE.clap --presets
       kivo-clap-host MODULE.clap --load-preset plugin KEY|file PATH [--save-state FILE]

Hosts the one plug-in of a CLAP module headless, checking every call of both sides.

  --describe              print the descriptor, audio and note ports, parameters
                          (id, name, range, default, flags, text) and, at 48 kHz,
                          latency and tail
  --in FILE               input audio (WAV, AIFF or FLAC), mono or stereo
  --voice-port N          the input port the file goes to (default: the port named
                          "Sidechain" if there is one, else the first); other input
                          ports get silence
  --out FILE              output WAV, 32-bit float, exactly the input's length and
                          not shifted by the latency (as kivo-render --raw writes it)
  --chord 48,55,60        note-ons (velocity 100) on channel 0 at the start, and their
                          note-offs at the input's end
  --chord-end SEC         the chord's note-offs at SEC seconds instead
  --notes-off SEC         one note-off at SEC seconds with key, channel, port and note
                          ID all left open (-1): it ends every held note
  --choke SEC             the same as a note choke
  --param-change SEC ID=V a parameter value event at the first block starting at or
                          after SEC (ID: the CLAP parameter ID or the parameter's
                          name; V in the parameter's CLAP range)
  --bpm X                 the transport's tempo (default: no transport)
  --block N               block size (default 512)
  --state FILE            load a state before anything else
  --save-state FILE       save the state at the end
  --editor                open the editor in an X11 window for half a second
  --presets               index the module's presets through its preset-discovery
                          factory, as a host's browser does: providers, file types,
                          locations, then each preset (location kind, flags, name,
                          load key or file, plug-in IDs, creators, description) and
                          each file the provider could not describe
  --load-preset plugin KEY
  --load-preset file PATH load a preset through the plug-in's preset-load extension
                          (after --state, before anything else; may be repeated) and
                          print what the plug-in reported; a failed load ends with
                          status 3 once everything else is done
)";

// What parse() gathers for main() and render(). An empty string or optional means the option was
// not given. Times stay in seconds, because the sample rate is known only once render() has opened
// the input file.
struct Options
{
    std::string module, in, out, state, saveState;
    bool describe = false, editor = false, presets = false;
    // Kept in command-line order, so main() makes repeated loads in the order they were written.
    std::vector<std::pair<uint32_t, std::string>> presetLoads; // location kind, key or path
    // Any negative value leaves the choice of port to render().
    int voicePort = -1;
    uint32_t block = 512;
    std::vector<int> chord;
    std::vector<std::pair<double, TimedEvent::Kind>> noteEnds;
    // The second part is the whole ID=V text. It is split in render(), where a loaded plug-in can
    // resolve a parameter name to its ID.
    std::vector<std::pair<double, std::string>> changes;
    std::optional<double> bpm, chordEnd;
};

// Walks the arguments once and throws on the first bad one. std::stoi and std::stod throw for text
// that holds no number or one out of range, and main() turns those exceptions into the usage text
// and status 2 as well. A single-valued option given twice keeps its last value, while the vectors
// collect every occurrence.
Options parse (int argc, char** argv)
{
    Options o;
    // The program name, the module and at least one option are required.
    if (argc < 3)
        throw std::invalid_argument ("missing arguments");
    o.module = argv[1];
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Takes the argument after the current one and moves i onto it, so that the loop does not
        // read the value as an option. Each call consumes one more argument.
        const auto value = [&]() -> std::string
        {
            if (i + 1 >= argc)
                throw std::invalid_argument (arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--describe")
            o.describe = true;
        else if (arg == "--editor")
            o.editor = true;
        else if (arg == "--presets")
            o.presets = true;
        else if (arg == "--load-preset")
        {
            const auto kind = value();
            if (kind != "plugin" && kind != "file")
                throw std::invalid_argument ("--load-preset takes plugin KEY or file PATH");
            // The kind was taken by a statement of its own and this call holds the only other
            // value(). Two value() calls among the arguments of one function could run in either
            // order and swap kind and key.
            o.presetLoads.emplace_back (kind == "plugin" ? CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN : CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                        value());
        }
        else if (arg == "--in")
            o.in = value();
        else if (arg == "--out")
            o.out = value();
        else if (arg == "--state")
            o.state = value();
        else if (arg == "--save-state")
            o.saveState = value();
        else if (arg == "--voice-port")
            o.voicePort = std::stoi (value());
        else if (arg == "--block")
            o.block = (uint32_t) std::clamp (std::stoi (value()), 1, 65536);
        else if (arg == "--bpm")
            o.bpm = std::stod (value());
        else if (arg == "--chord-end")
            o.chordEnd = std::stod (value());
        else if (arg == "--notes-off")
            o.noteEnds.emplace_back (std::stod (value()), TimedEvent::Kind::noteOff);
        else if (arg == "--choke")
            o.noteEnds.emplace_back (std::stod (value()), TimedEvent::Kind::noteChoke);
        else if (arg == "--chord")
        {
            // "48,55,60" gives three keys, each clamped to 0..127. An empty item, as in "48,,60",
            // makes std::stoi throw, while a comma at the very end adds nothing.
            std::stringstream list (value());
            for (std::string key; std::getline (list, key, ',');)
                o.chord.push_back (std::clamp (std::stoi (key), 0, 127));
        }
        else if (arg == "--param-change")
        {
            // Read before the assignment in a separate statement, to fix which of the two
            // arguments is taken first.
            const double seconds = std::stod (value());
            o.changes.emplace_back (seconds, value());
        }
        else
            throw std::invalid_argument ("unknown option " + arg);
    }
    return o;
}

// Joins the names of the set bits in table order, so a stepped, automatable parameter gives
// "stepped,automatable". Bits missing from the table are left out, and "-" stands for no known
// bit, which keeps the column filled.
std::string flagText (uint32_t flags)
{
    std::string text;
    const std::pair<uint32_t, const char*> names[] = { { CLAP_PARAM_IS_STEPPED, "stepped" }, { CLAP_PARAM_IS_AUTOMATABLE, "automatable" },
                                                       { CLAP_PARAM_IS_HIDDEN, "hidden" }, { CLAP_PARAM_IS_READONLY, "readonly" },
                                                       { CLAP_PARAM_IS_BYPASS, "bypass" }, { CLAP_PARAM_IS_MODULATABLE, "modulatable" } };
    for (const auto& [flag, name] : names)
        if ((flags & flag) != 0)
            text += (text.empty() ? "" : ",") + std::string (name);
    return text.empty() ? "-" : text;
}

// Prints tab-separated lines whose first field names the kind of record. Everything except latency
// and tail is asked while the plug-in is still inactive.
void describe (ClapHost& host)
{
    const auto& d = host.descriptor();
    std::cout << "plugin\t" << d.id << "\t" << d.name << "\t" << d.vendor << "\t" << d.version << "\n";
    std::cout << "features";
    // CLAP ends the feature list with a null pointer. A null list prints the bare "features" line.
    for (auto* f = d.features; f != nullptr && *f != nullptr; ++f)
        std::cout << "\t" << *f;
    std::cout << "\n";
    for (const bool input : { true, false })
        for (const auto& port : host.audioPorts (input))
            std::cout << (input ? "audio-in\t" : "audio-out\t") << port.name << "\t" << port.channels << "\t"
                      << (port.main ? "main" : "-") << "\n";
    for (const auto& port : host.notePorts())
        std::cout << "note-in\t" << port << "\n";
    // The text column shows the current value, which an earlier --state or --load-preset may have
    // moved from the default. It is "?" when the host gets no value for the parameter.
    for (const auto& p : host.params())
    {
        const auto value = host.paramValue (p.id);
        std::cout << "param\t" << p.id << "\t" << p.name << "\t" << p.min << "\t" << p.max << "\t" << p.defaultValue << "\t"
                  << flagText (p.flags) << "\t" << (value ? host.valueText (p.id, *value) : std::string ("?")) << "\n";
    }
    // Latency can depend on the sample rate, so it is asked only while activated. The deactivation
    // below leaves render() free to activate again with the file's rate and its own block size in
    // the same run.
    host.activate (48000.0, 512);
    std::cout << "latency\t" << host.latency() << "\ntail\t" << host.tail() << "\n";
    host.deactivate();
}

// Works as flagText() does but needs its own table, since the bits overlap: the one that marks a
// stepped parameter marks factory content here.
std::string flagsText (uint32_t flags)
{
    std::string text;
    const std::pair<uint32_t, const char*> names[] = { { CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "factory" },
                                                       { CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, "user" },
                                                       { CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT, "demo" },
                                                       { CLAP_PRESET_DISCOVERY_IS_FAVORITE, "favorite" } };
    for (const auto& [flag, name] : names)
        if ((flags & flag) != 0)
            text += (text.empty() ? "" : ",") + std::string (name);
    return text.empty() ? "-" : text;
}

// Every kind other than the plug-in's own is shown as "file".
const char* kindText (uint32_t kind) { return kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN ? "plugin" : "file"; }

std::string orDash (const std::string& text) { return text.empty() ? "-" : text; }

// The PresetIndex constructor does all the crawling and throws if it fails, so nothing is printed
// until the whole index stands. The loops then print it grouped by record type.
void listPresets (ClapHost& host)
{
    const PresetIndex index (host.moduleEntry());
    for (const auto& p : index.providers)
    {
        std::cout << "provider\t" << p.id << "\t" << p.name << "\t" << orDash (p.vendor) << "\n";
        for (const auto& [name, extension] : p.fileTypes)
            std::cout << "filetype\t" << name << "\t" << orDash (extension) << "\n";
    }
    for (const auto& l : index.locations)
        std::cout << "location\t" << kindText (l.kind) << "\t" << flagsText (l.flags) << "\t" << l.name << "\t" << orDash (l.path) << "\n";
    // The fifth column depends on the kind: the load key for a preset inside the plug-in, the path
    // for one in a file.
    for (const auto& p : index.presets)
        std::cout << "preset\t" << kindText (p.kind) << "\t" << flagsText (p.flags) << "\t" << p.name << "\t"
                  << orDash (p.kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN ? p.loadKey : p.path) << "\t" << orDash (p.pluginIds)
                  << "\t" << orDash (p.creators) << "\t" << orDash (p.description) << "\n";
    // Files that could not be described are only listed. They do not change the exit status by
    // themselves.
    for (const auto& e : index.errors)
        std::cout << "preset-error\t" << e.path << "\t" << e.message << "\n";
}

// Reads the whole file as raw bytes. A file that cannot be opened throws, and an empty one gives
// an empty vector.
std::vector<uint8_t> readFile (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    if (! file)
        throw std::runtime_error ("cannot read " + path);
    return { std::istreambuf_iterator<char> (file), {} };
}

// Replaces any existing content of the file.
void writeFile (const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
    // Flushing before the test brings out errors that show only when buffered bytes reach the
    // disk. The stream's destructor would drop them silently.
    if (! file.flush())
        throw std::runtime_error ("cannot write " + path);
}

// The key may be the exact name or the ID in decimal. The first parameter in the host's order that
// matches either way wins.
uint32_t findParam (ClapHost& host, const std::string& key)
{
    for (const auto& p : host.params())
        if (p.name == key || std::to_string (p.id) == key)
            return p.id;
    throw std::runtime_error ("no parameter '" + key + "'");
}

// Reads the whole input into memory, lays it out per port, builds the sorted event list, runs the
// plug-in at the file's own sample rate and writes what comes back. Nothing is resampled, and the
// output file is untouched until processing has succeeded.
void render (ClapHost& host, const Options& o)
{
    // Warnings go to stderr, which keeps stdout to the result lines.
    const kivo::render::MessageSink warn = [] (const juce::String& text) { std::cerr << text << "\n"; };
    kivo::render::InputAudio file (juce::File (o.in).createInputStream(), o.in, warn);
    const auto frames = file.getLengthInFrames();
    const double rate = file.getSampleRate();

    juce::AudioBuffer<float> fromFile (file.getNumChannels(), (int) frames);
    // One call must deliver every frame; a shorter read ends the run instead of rendering a partly
    // filled buffer.
    if (file.readNext (fromFile, (int) frames) != (int) frames)
        throw std::runtime_error ("cannot read " + o.in);

    const auto ports = host.audioPorts (true);
    int voicePort = o.voicePort;
    // The condition ends the search as soon as a port is set, so a port given on the command line
    // skips it and the first "Sidechain" wins.
    for (size_t p = 0; voicePort < 0 && p < ports.size(); ++p)
        if (ports[p].name == "Sidechain")
            voicePort = (int) p;
    // Without a match the -1 becomes port 0. A plug-in with no input ports then fails the check
    // below, because 0 >= 0.
    voicePort = std::max (voicePort, 0);
    if (voicePort >= (int) ports.size())
        throw std::runtime_error ("the plug-in has no input port " + std::to_string (voicePort));

    // Indexed by port, channel and frame. Each channel has the full input length and starts as
    // silence, and only the chosen port is overwritten.
    std::vector<std::vector<std::vector<float>>> input;
    for (size_t p = 0; p < ports.size(); ++p)
    {
        input.emplace_back (ports[p].channels, std::vector<float> ((size_t) frames, 0.0f));
        if ((int) p == voicePort)
            for (size_t c = 0; c < ports[p].channels; ++c)
            {
                // The channel index is capped at the file's last channel. A mono file therefore
                // feeds both sides of a stereo port (c = 1 becomes 0), and a stereo file gives a
                // mono port its first channel only.
                const auto* source = fromFile.getReadPointer ((int) std::min<size_t> (c, (size_t) file.getNumChannels() - 1));
                std::copy_n (source, frames, input[p][c].begin());
            }
    }

    std::vector<TimedEvent> events;
    // Seconds become the nearest frame: 0.5 s at 48 kHz is 24000. Without --chord-end it is the
    // frame count, one past the last input frame.
    const auto chordEnd = o.chordEnd.has_value() ? (int64_t) std::llround (*o.chordEnd * rate) : frames;
    for (const int key : o.chord)
    {
        // CLAP velocities run from 0 to 1, so MIDI velocity 100 is passed as 100/127, about 0.787.
        events.push_back ({ 0, TimedEvent::Kind::noteOn, key, 0, 0, 100.0 / 127.0 });
        events.push_back ({ chordEnd, TimedEvent::Kind::noteOff, key, 0, 0, 0.0 });
    }
    for (const auto& [seconds, kind] : o.noteEnds)
        events.push_back ({ (int64_t) std::llround (seconds * rate), kind, -1, -1, -1, 0.0 });
    // Times are rounded up to a multiple of the block size. At 48 kHz with blocks of 512, 0.1 s is
    // frame 4800 or 9.375 blocks, so the change lands on block 10, at frame 5120.
    for (const auto& [seconds, assignment] : o.changes)
    {
        // The first '=' splits the text, so a parameter with '=' in its name has to be given by
        // ID.
        const auto eq = assignment.find ('=');
        if (eq == std::string::npos)
            throw std::invalid_argument ("--param-change needs ID=VALUE");
        // At the first block starting at or after the time, as kivo-render applies a change.
        const auto at = (int64_t) std::ceil (seconds * rate / o.block) * o.block;
        TimedEvent change { at, TimedEvent::Kind::param };
        change.paramId = findParam (host, assignment.substr (0, eq));
        change.value = std::stod (assignment.substr (eq + 1));
        events.push_back (change);
    }
    // Puts the events in time order across the three sources. Being stable, it keeps insertion
    // order within one frame: chord notes, then note ends, then parameter changes.
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.time < b.time; });

    std::vector<std::vector<float>> output;
    host.activate (rate, o.block);
    host.process (input, output, frames, o.block, events, o.bpm);
    // Read before deactivate(), while the values still belong to this rate and block size.
    const auto latency = host.latency(), tail = host.tail();
    host.deactivate();

    juce::WavAudioFormat wav;
    // juce::FileOutputStream appends to an existing file, so an old render has to go first.
    juce::File (o.out).deleteFile();
    auto writer = kivo::render::createAudioWriter (wav, std::make_unique<juce::FileOutputStream> (juce::File (o.out)), rate,
                                                   (int) output.size(), 32);
    std::vector<const float*> channels;
    for (const auto& c : output)
        channels.push_back (c.data());
    // The null test comes first, since createAudioWriter() may give no writer.
    if (writer == nullptr || ! writer->writeFromFloatArrays (channels.data(), (int) channels.size(), (int) frames))
        throw std::runtime_error ("cannot write " + o.out);

    // The peak is taken over all channels; 0.5 prints as -6.0 dBFS. Silence prints -999.0, because
    // the logarithm of zero is minus infinity.
    float peak = 0.0f;
    for (const auto& c : output)
        for (const float x : c)
            peak = std::max (peak, std::abs (x));
    std::printf ("rendered\t%lld frames at %.0f Hz\tpeak %.1f dBFS\tlatency %u\ttail %u\n", (long long) frames, rate,
                 peak > 0.0f ? 20.0 * std::log10 (peak) : -999.0, latency, tail);
}
} // namespace

// Returns 0 on success, 2 for a bad command line, 3 if only a preset load failed and 1 for any
// other failure. The steps run in a fixed order whatever the order of the options: state, preset
// loads, preset list, description, render, editor, saved state.
int main (int argc, char** argv)
{
    Options options;
    try
    {
        options = parse (argc, argv);
    }
    catch (const std::exception& e)
    {
        std::cerr << "kivo-clap-host: " << e.what() << "\n\n" << usage;
        return 2;
    }

    try
    {
        ClapHost host (options.module);
        // The file is read only if --state was given. A refused state stops the run before any
        // other step.
        if (! options.state.empty() && ! host.loadState (readFile (options.state)))
            throw std::runtime_error ("the plug-in refused the state " + options.state);
        bool presetFailed = false;
        for (const auto& [kind, where] : options.presetLoads)
        {
            const bool inPlugin = kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN;
            // |= does not short-circuit, so later presets are still tried after a failure. A
            // preset inside the plug-in is named by its load key with a null location, a file by
            // its path with a null key.
            presetFailed |= ! host.loadPreset (kind, inPlugin ? nullptr : where.c_str(), inPlugin ? where.c_str() : nullptr);
            std::cout << "preset-" << host.lastPresetReport << "\n";
        }
        if (options.presets)
            listPresets (host);
        if (options.describe)
            describe (host);
        if (! options.in.empty())
            render (host, options);
        if (options.editor)
        {
            const auto [width, height] = host.openEditor (std::chrono::milliseconds (500));
            std::printf ("editor\t%u x %u\n", width, height);
        }
        // Taken after the render and the editor have run.
        if (! options.saveState.empty())
            writeFile (options.saveState, host.saveState());
        // Checked once all output is written, so the files exist even when this fails the run. It
        // outranks a failed preset load: status 1 instead of 3.
        if (host.misbehaviours() > 0)
            throw std::runtime_error ("the plug-in logged " + std::to_string (host.misbehaviours()) + " errors");
        if (presetFailed)
            return 3;
    }
    catch (const std::exception& e)
    {
        std::cerr << "kivo-clap-host: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
