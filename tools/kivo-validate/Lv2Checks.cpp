/*
 * Tests an LV2 bundle from two sides: how it runs in hosts, and whether its written description
 * agrees with what a host shows. The host runs are meant for child processes, so a crash there
 * becomes a failed check instead of ending the validator; parent and child communicate through the
 * exit code and printed lines, the last of which must be "OK". The label check runs in the calling
 * process and compares scale points parsed from dsp.ttl with the parameters of a live instance.
 * The parsing uses text patterns, so it depends on how dsp.ttl is laid out.
 */
#include "Lv2Checks.h"

#include "HostDriver.h"
#include "PluginLoader.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cmath>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace kivo::validate
{
namespace
{
// One port as the description gives it. An index of -1 means none was found, and a minimumSize of
// 0 means the port states no size.
struct PortInfo
{
    int index = -1;
    bool input = false, audio = false, atom = false, control = false, optional = false;
    int minimumSize = 0;
};

struct ScalePoint
{
    juce::String label;
    double value = 0.0;
};

// The range 0 to 1 stands when the description gives no minimum or maximum, which places the two
// points of a switch at 0 and 1.
struct ParameterInfo
{
    juce::String symbol, range;
    double minimum = 0.0, maximum = 1.0;
    std::vector<ScalePoint> points;
};

// A file that cannot be read yields empty text, from which the parsers return empty lists.
std::string readDescription (const juce::File& bundle)
{
    return bundle.getChildFile ("dsp.ttl").loadFileAsString().toStdString();
}

// Cuts out the text from the first "lv2:port [" to the next "] ;" and splits it into single ports.
// Pieces without an index are dropped, since a port can only be connected by its number.
std::vector<PortInfo> parsePorts (const std::string& ttl)
{
    std::vector<PortInfo> ports;
    const auto start = ttl.find ("lv2:port [");
    if (start == std::string::npos)
        return ports;
    const auto end = ttl.find ("] ;", start);
    const auto body = ttl.substr (start, end == std::string::npos ? std::string::npos : end - start);

    // Matches the "] , [" between two ports. The -1 passed to the iterator below selects the text
    // between matches, so two ports with one separator give two pieces.
    static const std::regex splitter (R"(\]\s*,\s*\[)");
    for (std::sregex_token_iterator it (body.begin(), body.end(), splitter, -1), last; it != last; ++it)
    {
        // The match results hold iterators into this string, so it must be a named copy that
        // outlives the searches.
        const std::string port = *it;
        PortInfo info;
        std::smatch m;
        if (std::regex_search (port, m, std::regex (R"(lv2:index\s+(\d+))")))
            info.index = std::stoi (m[1].str());
        if (std::regex_search (port, m, std::regex (R"(rsz:minimumSize\s+(\d+))")))
            info.minimumSize = std::stoi (m[1].str());
        info.input = port.find ("lv2:InputPort") != std::string::npos;
        info.audio = port.find ("lv2:AudioPort") != std::string::npos;
        info.atom = port.find ("atom:AtomPort") != std::string::npos;
        info.control = port.find ("lv2:ControlPort") != std::string::npos;
        info.optional = port.find ("lv2:connectionOptional") != std::string::npos;
        if (info.index >= 0)
            ports.push_back (info);
    }
    return ports;
}

std::vector<ParameterInfo> parseParameters (const std::string& ttl)
{
    std::vector<ParameterInfo> result;
    // Captures the symbol and then the body, which runs to the first full stop followed by an
    // empty line. A change in that spacing would make parameters vanish from the result or run
    // together.
    static const std::regex statement (R"(plug:(\w+)\s+a lv2:Parameter ;([\s\S]*?)\.\n\n)");
    // Expects the label directly before its value: rdfs:label "Low" ; rdf:value 0 ; becomes the
    // point Low at 0. The # in the raw string delimiter is needed because the pattern itself
    // contains a bracket followed by a quote.
    static const std::regex point (R"#(rdfs:label "([^"]*)" ;\s*rdf:value ([^\s;]+) ;)#");
    for (std::sregex_iterator it (ttl.begin(), ttl.end(), statement), last; it != last; ++it)
    {
        ParameterInfo info;
        info.symbol = (*it)[1].str();
        const std::string body = (*it)[2].str();
        std::smatch m;
        if (std::regex_search (body, m, std::regex (R"(rdfs:range\s+([^\s;]+))")))
            info.range = m[1].str();
        if (std::regex_search (body, m, std::regex (R"(lv2:minimum\s+([^\s;]+))")))
            info.minimum = std::stod (m[1].str());
        if (std::regex_search (body, m, std::regex (R"(lv2:maximum\s+([^\s;]+))")))
            info.maximum = std::stod (m[1].str());
        for (std::sregex_iterator p (body.begin(), body.end(), point), end; p != end; ++p)
            info.points.push_back ({ juce::String::fromUTF8 ((*p)[1].str().c_str()), std::stod ((*p)[2].str()) });
        result.push_back (info);
    }
    return result;
}

// The few host features the framework's LV2 wrapper requires.
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    // The handle passed to the plug-in is the address of this object, so a copied or moved UridMap
    // would still refer to the old one.
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
    {
        auto& known = static_cast<UridMap*> (handle)->ids;
        const auto it = known.find (uri);
        if (it != known.end())
            return it->second;
        // Numbers start at 1 because LV2 reserves 0 for "no URID". Entries are not removed, so the
        // size yields a fresh number each time and a URI keeps the one it got.
        const auto id = (LV2_URID) known.size() + 1;
        known.emplace (uri, id);
        return id;
    } };
    LV2_URID map (const char* uri) { return feature.map (this, uri); }
};

bool childSucceeded (const juce::StringArray& args, juce::String& output)
{
    juce::ChildProcess child;
    if (! child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        output = "could not start " + args.joinIntoString (" ");
        return false;
    }
    // The output is drained before waiting; a child blocked on a full pipe would otherwise not get
    // to its end.
    output = child.readAllProcessOutput();
    child.waitForProcessToFinish (120000);
    // Both signs are required: an exit code of 0 without the closing "OK" still counts as failure,
    // as does empty output.
    return child.getExitCode() == 0 && juce::StringArray::fromLines (output.trim()).strings.getLast().trim() == "OK";
}
} // namespace

//==============================================================================
int runBareLv2Host (const juce::File& bundle)
{
    const auto ttl = readDescription (bundle);
    const auto ports = parsePorts (ttl);
    const auto libraries = bundle.findChildFiles (juce::File::findFiles, false, "*.so");
    if (ports.empty() || libraries.isEmpty())
    {
        std::cout << "no ports or no library in " << bundle.getFullPathName() << std::endl;
        return 1;
    }

    // RTLD_NOW resolves the symbols at load time, so an unresolved function shows up here with a
    // message rather than in the middle of a run. RTLD_LOCAL keeps the plug-in's symbols away from
    // libraries loaded later.
    void* library = dlopen (libraries[0].getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::cout << "dlopen: " << dlerror() << std::endl;
        return 1;
    }
    const auto descriptorFn = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    const LV2_Descriptor* descriptor = descriptorFn != nullptr ? descriptorFn (0) : nullptr;
    if (descriptor == nullptr)
    {
        std::cout << "no lv2_descriptor" << std::endl;
        return 1;
    }

    constexpr double rate = 48000.0;
    constexpr int maxBlock = 512;
    UridMap urids;
    // The options below store the addresses of these two values, so they must live as long as the
    // plug-in may read them.
    const int32_t maxBlockValue = maxBlock, minBlockValue = 1;
    // The entry of zeros ends the array, which carries no length. The announced bounds of 1 and
    // 512 are the ones the run loop keeps to.
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &maxBlockValue },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urids.map (LV2_ATOM__Int), &minBlockValue },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    LV2_Handle handle = descriptor->instantiate (descriptor, rate, bundle.getFullPathName().toRawUTF8(), features);
    if (handle == nullptr)
    {
        std::cout << "instantiate failed" << std::endl;
        return 1;
    }

    // Connect only what the description requires.
    std::vector<std::vector<float>> audio;
    // The plug-in gets raw addresses into these buffers, so the inner vectors must not be resized
    // between connecting and cleanup.
    std::vector<std::vector<uint8_t>> atoms;
    std::vector<std::pair<const PortInfo*, float*>> audioPorts;
    std::vector<std::pair<const PortInfo*, LV2_Atom_Sequence*>> atomPorts;
    int connected = 0, skipped = 0;
    audio.reserve (ports.size());
    atoms.reserve (ports.size());
    for (const auto& port : ports)
    {
        // Tested before the kind of port, so an optional port of a kind this host cannot serve is
        // merely skipped and stays unconnected.
        if (port.optional)
        {
            ++skipped;
            continue;
        }
        if (port.audio)
        {
            audio.emplace_back ((size_t) maxBlock, 0.0f);
            audioPorts.emplace_back (&port, audio.back().data());
            descriptor->connect_port (handle, (uint32_t) port.index, audio.back().data());
        }
        else if (port.atom)
        {
            // The extra 64 bytes leave room for the atom header, which the capacity announced in
            // the loop does not include. A minimum of 4096 gives 4160 bytes; no stated minimum
            // gives 1088.
            atoms.emplace_back ((size_t) std::max (port.minimumSize, 1024) + 64, (uint8_t) 0);
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atoms.back().data());
            atomPorts.emplace_back (&port, sequence);
            descriptor->connect_port (handle, (uint32_t) port.index, sequence);
        }
        else
        {
            // Control ports end up here too: this host has no value to offer them, so a required
            // one fails the run.
            std::cout << "a required port " << port.index << " of an unknown kind" << std::endl;
            return 1;
        }
        ++connected;
    }
    std::cout << "connected " << connected << " required ports, left " << skipped << " optional ones unconnected" << std::endl;

    // LV2 allows activate and deactivate to be null, hence the tests before both calls.
    if (descriptor->activate != nullptr)
        descriptor->activate (handle);

    juce::Random random (42);
    const auto sequenceType = urids.map (LV2_ATOM__Sequence);
    const auto chunkType = urids.map (LV2_ATOM__Chunk);
    const auto midiType = urids.map (LV2_MIDI__MidiEvent);
    float peak = 0.0f;
    long bad = 0;
    // 3 x 48000 / 256 is 562.5, cut to 562 blocks, or roughly three seconds.
    const int blocks = (int) (3.0 * rate / 256.0);
    for (int b = 0; b < blocks; ++b)
    {
        // Blocks 0, 7, 14 and so on get a random length from 1 to 512, the others 256. The length
        // stays within the announced bounds and within the audio buffers.
        const int n = b % 7 == 0 ? 1 + random.nextInt (maxBlock) : 256;
        for (auto& [port, data] : audioPorts)
            if (port->input)
                for (int i = 0; i < n; ++i)
                    data[i] = (random.nextFloat() * 2.0f - 1.0f) * 0.5f;

        for (auto& [port, sequence] : atomPorts)
        {
            const auto capacity = (uint32_t) (port->minimumSize > 0 ? port->minimumSize : 1024);
            if (! port->input)
            {
                // An output port tells the plug-in how much it may write through the size of a
                // chunk atom. The plug-in overwrites this header with its own result, so it has to
                // be set again before each run.
                sequence->atom.size = capacity;
                sequence->atom.type = chunkType;
                continue;
            }
            sequence->atom.type = sequenceType;
            sequence->body.unit = 0;
            sequence->body.pad = 0;
            // An empty sequence has the size of its body header alone, as the size leaves out the
            // atom's own header. Without this reset the event of an earlier block would be sent
            // again.
            sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
            // The note starts in blocks 0, 40, 80 and ends in blocks 20, 60, 100, so it is held
            // for 20 blocks at a time.
            if (b % 40 == 0 || b % 40 == 20)
            {
                // One note-on (or note-off) at the start of the block.
                auto* event = reinterpret_cast<LV2_Atom_Event*> (sequence + 1);
                event->time.frames = 0;
                event->body.type = midiType;
                event->body.size = 3;
                auto* bytes = reinterpret_cast<uint8_t*> (event + 1);
                bytes[0] = b % 40 == 0 ? 0x90 : 0x80;
                bytes[1] = 60;
                bytes[2] = 100;
                // Events in a sequence are padded to 8 bytes: a 16-byte event header plus 3 MIDI
                // bytes is 19, rounded up to 24.
                sequence->atom.size += (uint32_t) ((sizeof (LV2_Atom_Event) + 3 + 7) & ~(size_t) 7);
            }
        }

        descriptor->run (handle, (uint32_t) n);

        for (auto& [port, data] : audioPorts)
            if (! port->input)
                for (int i = 0; i < n; ++i)
                {
                    if (! std::isfinite (data[i]) || std::abs (data[i]) > limiterCeiling)
                        ++bad;
                    // std::max keeps its first argument when the second is NaN, so NaN samples
                    // appear in the bad count and not in the peak.
                    peak = std::max (peak, std::abs (data[i]));
                }
    }

    if (descriptor->deactivate != nullptr)
        descriptor->deactivate (handle);
    // Cleanup comes before the result is printed, so a crash while shutting down also leaves the
    // "OK" out.
    descriptor->cleanup (handle);

    std::cout << blocks << " blocks, output peak " << peak << ", " << bad << " bad samples" << std::endl;
    if (bad > 0)
        return 1;
    std::cout << "OK" << std::endl;
    return 0;
}

// Runs a fresh instance through 300 blocks of noise and random notes and judges the merged
// statistics. It is stricter than the bare host in one respect: subnormal output samples fail it
// as well.
int runFrameworkLv2Host (const juce::File& bundle)
{
    juce::String error;
    const auto subject = loadBundle (bundle, error);
    if (subject.create == nullptr)
    {
        std::cout << error << std::endl;
        return 1;
    }
    auto processor = subject.create();
    if (processor == nullptr)
    {
        std::cout << "the framework's LV2 host could not instantiate the plug-in" << std::endl;
        return 1;
    }
    HostDriver driver (*processor, 7);
    driver.prepare (48000.0, 512);
    BlockStats stats;
    // Block lengths come from the driver's own generator, so seed 7 fixes lengths, noise and notes
    // together. They stay between 1 and the 512 samples given to prepare().
    for (int b = 0; b < 300; ++b)
        stats.merge (driver.process (1 + driver.random.nextInt (512), HostDriver::Input::noise, true));
    driver.release();
    std::cout << "default layout with the framework's LV2 host: " << processor->getTotalNumInputChannels() << " inputs, "
              << processor->getTotalNumOutputChannels() << " outputs, 300 blocks, peak " << stats.peak << std::endl;
    if (stats.problems().isNotEmpty())
    {
        std::cout << stats.problems() << std::endl;
        return 1;
    }
    std::cout << "OK" << std::endl;
    return 0;
}

void checkLv2Hosts (const juce::File& bundle, Report& report)
{
    const juce::String check = "lv2-hosts";
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    for (const auto& mode : { juce::String ("--bare-lv2-host"), juce::String ("--framework-lv2-host") })
    {
        juce::String output;
        const bool ok = childSucceeded ({ self, mode, bundle.getFullPathName() }, output);
        const auto lines = juce::StringArray::fromLines (output.trim());
        const auto what = mode == "--bare-lv2-host" ? juce::String ("a host connecting only the required ports")
                                                     : juce::String ("the framework's LV2 host, default layout");
        // The closing "OK" is left out of the report: of the three lines the bare host prints, the
        // first two are kept.
        if (ok)
            report.info (check, what + ": " + lines.joinIntoString ("; ", 0, std::max (1, lines.size() - 1)));
        else
            report.fail (check, what + " failed or crashed: " + output.trim().replace ("\n", "; "));
    }
}

//==============================================================================
void checkLv2Labels (const juce::File& bundle, const Subject& subject, Report& report)
{
    const juce::String check = "lv2-labels";
    const auto parameters = parseParameters (readDescription (bundle));
    auto processor = subject.create != nullptr ? subject.create() : nullptr;
    if (processor == nullptr)
    {
        report.fail (check, "cannot instantiate");
        return;
    }

    int labelled = 0;
    for (const auto& info : parameters)
    {
        // Parameters without scale points have no labels to compare.
        if (info.points.empty())
            continue;
        ++labelled;
        const auto steps = (int) info.points.size();
        // A choice's points sit on its plain values minimum, minimum + 1, ..., maximum.
        for (int k = 0; k < steps; ++k)
        {
            // With a range of 0 to 3 and four points, point 2 is expected at 2. A missing choice
            // shows as well: three points over that range would put point 1 at 1.5. The lower
            // limit of 1 avoids dividing by zero for a single point.
            const double expected = info.minimum + (info.maximum - info.minimum) * k / std::max (1, steps - 1);
            report.expect (std::abs (info.points[(size_t) k].value - expected) < 1.0e-6, check,
                           info.symbol + ": \"" + info.points[(size_t) k].label + "\" is at " + juce::String (info.points[(size_t) k].value)
                               + " in dsp.ttl, but that choice's value is " + juce::String (expected));
        }

        // Looks for an ID that ends in a colon and the symbol; the colon keeps "gain" from
        // matching an ID ending in ":outgain".
        juce::AudioProcessorParameter* hosted = nullptr;
        for (auto* p : processor->getParameters())
            if (parameterIdOf (*p).endsWith (":" + info.symbol))
                hosted = p;
        if (! report.expect (hosted != nullptr, check, info.symbol + ": not among the host's parameters"))
            continue;

        // A switch (range atom:Bool) is a two-state toggle showing its labels. A choice (atom:Int) is
        // an integer whose steps are its scale points' values; the framework's host shows scale-point
        // labels only for the port property lv2:enumeration, which LV2 reserves for ports, so it shows
        // the value, and hosts that read the scale points show the label.
        const bool isSwitch = info.range == "atom:Bool";
        report.expect (isSwitch || info.range == "atom:Int", check, info.symbol + ": a choice or switch with the range " + info.range);
        // The step count must equal the number of scale points, or the normalised positions used
        // below would not land on the choices.
        report.expect (hosted->isDiscrete() && hosted->getNumSteps() == steps && hosted->isBoolean() == isSwitch, check,
                       info.symbol + ": the host offers " + juce::String (hosted->getNumSteps()) + " steps"
                           + (hosted->isBoolean() ? " as a toggle" : "") + " for " + juce::String (steps) + " scale points");
        juce::StringArray shown;
        for (int k = 0; k < steps; ++k)
        {
            // Hosts address parameters from 0 to 1, so four steps are read at 0, 1/3, 2/3 and 1.
            const auto normalised = (float) k / (float) std::max (1, steps - 1);
            const auto& point = info.points[(size_t) k];
            shown.add (hosted->getText (normalised, 1024));
            const auto expected = isSwitch ? point.label : juce::String (juce::roundToInt (point.value));
            report.expect (shown[k] == expected, check,
                           info.symbol + ": the host shows \"" + shown[k] + "\" for choice " + juce::String (k) + " (\"" + point.label
                               + "\", expected \"" + expected + "\")");
        }
        report.info (check, info.symbol + " (" + info.range + "): " + shown.joinIntoString (" / "));
    }
    // Counts the parameters with scale points, whether or not their comparisons passed.
    report.info (check, juce::String (labelled) + " labelled parameters");
}
} // namespace kivo::validate
