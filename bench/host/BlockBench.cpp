// Real-time factor of both plug-ins at live block sizes, on the processors themselves and through the
// built VST3 and LV2 bundles hosted by the framework's plug-in formats, as a DAW runs them, beside the
// open plug-ins users would pick instead (the peers, installed LV2 bundles); then what each block
// costs beyond its samples, and the pieces of that cost.
//
//   block_bench [repeats]                        the tables (best of `repeats` runs, default 20);
//                                                refuses to run while a peer is not installed
//   block_bench --render PLUGIN HOST BLOCK SECS  one render and a hash of every output bit, for a
//                                                profiler (PLUGIN kivophon|kivohall, HOST
//                                                processor|vst3|lv2; or PLUGIN calf-vocoder|
//                                                dragonfly-hall, HOST lv2)
#include "PluginLoader.h"
#include "RealtimeWatch.h"

#include "bench/BenchVoice.h"

#include "chain/KivohallProcessor.h"
#include "vocoder/KivophonProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSizes[] { 16, 32, 64, 128, 256, 512, 1024 };
constexpr int smallestCompared = 32, largestCompared = 512; // the block sizes of the peer ratios

size_t indexOfBlockSize (int size)
{
    return (size_t) (std::find (std::begin (blockSizes), std::end (blockSizes), size) - std::begin (blockSizes));
}
constexpr double timedSeconds = 2.0;  // audio per timed run
constexpr double warmUpSeconds = 0.25; // processed before the clock starts

double cpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

enum class Plugin
{
    kivophon,
    kivohall,
    calfVocoder,
    dragonflyHall
};

// An installed LV2 plug-in measured beside one of ours, with the settings it is measured in: its
// parameters as JUCE's LV2 host names them, with normalised values.
struct Peer
{
    Plugin plugin, rival;
    const char* name;
    const char* uri;
    const char* package;
    const char* settingsText;
    std::vector<std::pair<const char*, float>> settings;
    double goal; // how many times cheaper per sample the rival's VST3 bundle should be
};

const std::vector<Peer>& peers()
{
    static const std::vector<Peer> list {
        // "Bands" has five steps (8, 12, 16, 24 and 32 bands); the last is 32.
        { Plugin::calfVocoder, Plugin::kivophon, "Calf Vocoder", "http://calf.sourceforge.net/plugins/Vocoder",
          "calf-plugins", "32 bands", { { "Bands", 1.0f } }, 8.0 },
        { Plugin::dragonflyHall, Plugin::kivohall, "Dragonfly Hall Reverb", "https://github.com/michaelwillis/dragonfly-reverb",
          "dragonfly-reverb-lv2", "defaults", {}, 2.5 },
    };
    return list;
}

const Peer* peerOf (Plugin plugin)
{
    for (const auto& peer : peers())
        if (peer.plugin == plugin)
            return &peer;
    return nullptr;
}

const char* pluginName (Plugin plugin)
{
    if (const auto* peer = peerOf (plugin))
        return peer->name;
    return plugin == Plugin::kivophon ? "Kivophon" : "Kivohall";
}

// JUCE's LV2 host over the system's LV2 folders, where the peers are installed; shared by every
// instance of a peer while any exists.
std::shared_ptr<juce::LV2PluginFormat> systemLv2Host()
{
    static std::weak_ptr<juce::LV2PluginFormat> shared;
    auto host = shared.lock();
    if (host == nullptr)
    {
        host = std::make_shared<juce::LV2PluginFormat>();
        shared = host;
    }
    return host;
}

std::unique_ptr<juce::PluginDescription> findPeer (juce::LV2PluginFormat& host, const Peer& peer)
{
    juce::OwnedArray<juce::PluginDescription> types;
    host.findAllTypesForFile (types, peer.uri);
    if (types.isEmpty())
        return nullptr;
    return std::make_unique<juce::PluginDescription> (*types[0]);
}

// The comparison means nothing without the peers: the tables are not printed while one is missing.
bool peersInstalled()
{
    const auto host = systemLv2Host();
    bool all = true;
    for (const auto& peer : peers())
        if (findPeer (*host, peer) == nullptr)
        {
            std::fprintf (stderr, "%s (%s) is not installed; ./scripts/setup.sh bench installs it (package %s)\n",
                          peer.name, peer.uri, peer.package);
            all = false;
        }
    return all;
}

enum class Host
{
    processor,
    vst3,
    lv2
};

const char* hostName (Host h)
{
    return h == Host::processor ? "processor" : (h == Host::vst3 ? "VST3" : "LV2");
}

const char* bundlePath (Plugin plugin, Host host)
{
    if (host == Host::vst3)
        return plugin == Plugin::kivophon ? KIVO_KIVOPHON_VST3 : KIVO_KIVOHALL_VST3;
    return plugin == Plugin::kivophon ? KIVO_KIVOPHON_LV2 : KIVO_KIVOHALL_LV2;
}

// The settings measured: the vocoder's worst case and the chain with everything on, in plain units.
std::vector<std::pair<const char*, float>> settingsOf (Plugin plugin)
{
    if (plugin == Plugin::kivophon)
        return { { "carrier", 1.0f }, { "bands", 5.0f }, { "clarity", 1.0f }, { "formant", 7.0f } };
    return { { "unison", 1.0f }, { "shimmer", 1.0f }, { "delaySync", 1.0f }, { "tempo", 128.0f },
             { "lowCut", 120.0f }, { "highCut", 12000.0f } };
}

std::unique_ptr<juce::AudioProcessor> makeBuiltIn (Plugin plugin)
{
    if (plugin == Plugin::kivophon)
        return std::make_unique<KivophonProcessor> (kivo::kivophonIdentity);
    return std::make_unique<KivohallProcessor>();
}

void setByName (juce::AudioProcessor& target, const juce::String& name, float normalised)
{
    bool found = false;
    for (auto* p : target.getParameters())
        if (p->getName (100) == name)
        {
            p->setValueNotifyingHost (normalised);
            found = true;
        }
    if (! found)
    {
        std::fprintf (stderr, "%s has no parameter \"%s\"\n", target.getName().toRawUTF8(), name.toRawUTF8());
        std::exit (1);
    }
}

// Sets the measured settings. A hosted instance's parameters are found by name (a format may give
// them other identifiers); their normalised values come from the built-in processor's ranges.
void applySettings (Plugin plugin, juce::AudioProcessor& target)
{
    if (const auto* peer = peerOf (plugin))
    {
        for (const auto& [name, normalised] : peer->settings)
            setByName (target, name, normalised);
        return;
    }
    const auto reference = makeBuiltIn (plugin);
    for (const auto& [id, value] : settingsOf (plugin))
    {
        juce::RangedAudioParameter* source = nullptr;
        for (auto* p : reference->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
                source = ranged;
        if (source == nullptr)
        {
            std::fprintf (stderr, "no parameter %s\n", id);
            std::exit (1);
        }
        setByName (target, source->getName (100), source->convertTo0to1 (value));
    }
}

const std::vector<float>& voice()
{
    static const auto v = kivo::bench::makeVoice ((int) rate, rate);
    return v;
}

// One instance of one plug-in, prepared for one block size, driven as a host drives it: the voice on
// every input channel (a peer vocoder's carrier inputs included), the vocoder's eight notes from the
// first block on.
class Session
{
public:
    Session (Plugin pluginIn, Host hostIn, int blockSizeIn) : plugin (pluginIn), host (hostIn), blockSize (blockSizeIn)
    {
        voice(); // made before the first block, so that no block counts its allocation
        if (const auto* peer = peerOf (plugin))
        {
            peerHost = systemLv2Host();
            const auto description = findPeer (*peerHost, *peer);
            juce::String error;
            if (description != nullptr)
                processor = peerHost->createInstanceFromDescription (*description, rate, blockSize, error);
            if (processor == nullptr)
            {
                std::fprintf (stderr, "%s (%s) cannot be loaded: %s\n", peer->name, peer->uri,
                              description == nullptr ? "not installed" : error.toRawUTF8());
                std::exit (1);
            }
            codeModule = description->fileOrIdentifier;
        }
        else if (host == Host::processor)
        {
            processor = makeBuiltIn (plugin);
        }
        else
        {
            if (host == Host::lv2)
                if (const auto installed = kivo::validate::installedLv2Copy (juce::File (bundlePath (plugin, Host::lv2))); installed != juce::File())
                {
                    std::fprintf (stderr, "%s is installed and would be run instead of the bundle under test: "
                                          "remove it to measure LV2\n", installed.getFullPathName().toRawUTF8());
                    std::exit (1);
                }
            juce::String error;
            const auto subject = kivo::validate::loadBundle (juce::File (bundlePath (plugin, host)), error);
            if (subject.create == nullptr)
            {
                std::fprintf (stderr, "%s\n", error.toRawUTF8());
                std::exit (1);
            }
            processor = subject.create();
            codeModule = subject.codeModule;
        }
        // JUCE's LV2 host makes the instance anew in prepareToPlay and takes the parameters from its
        // ports, which a value set before has not reached: a peer's settings follow the preparation.
        const bool peer = peerOf (plugin) != nullptr;
        if (! peer)
            applySettings (plugin, *processor);
        if (host == Host::processor)
            processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        if (peer)
            applySettings (plugin, *processor);

        const int channels = std::max ({ processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels(), 2 });
        buffer.setSize (channels, blockSize);
        midi.ensureSize (1024);
    }

    ~Session() { processor->releaseResources(); }

    void block()
    {
        const auto& v = voice();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            float* out = buffer.getWritePointer (ch);
            for (int s = 0; s < blockSize; ++s)
                out[s] = v[(readPos + (size_t) s) % v.size()];
        }
        readPos = (readPos + (size_t) blockSize) % v.size();

        midi.clear();
        if (blocksDone == 0 && plugin == Plugin::kivophon)
            for (int note : { 48, 52, 55, 59, 60, 64, 67, 71 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        // As hosts run their audio threads: denormals flushed (ours set it themselves as well).
        juce::ScopedNoDenormals noDenormals;
        processor->processBlock (buffer, midi);
        ++blocksDone;
    }

    int blocksFor (double seconds) const { return std::max (1, (int) std::ceil (seconds * rate / blockSize)); }

    // Seconds of CPU for `blocks` blocks (with the input filled in, as a host's own work).
    double time (int blocks)
    {
        const double start = cpuSeconds();
        for (int b = 0; b < blocks; ++b)
            block();
        return cpuSeconds() - start;
    }

    std::uint64_t outputHash (std::uint64_t hash) const
    {
        // Sample by sample, both channels: the same output gives the same hash whatever the block size.
        for (int s = 0; s < blockSize; ++s)
            for (int ch = 0; ch < std::min (2, buffer.getNumChannels()); ++ch)
            {
                const float x = buffer.getSample (ch, s);
                std::uint32_t bits;
                std::memcpy (&bits, &x, sizeof (bits));
                hash = (hash ^ bits) * 1099511628211ull;
            }
        return hash;
    }

    Plugin plugin;
    Host host;
    int blockSize;
    std::shared_ptr<juce::LV2PluginFormat> peerHost; // outlives the peer's instance
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::String codeModule;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    size_t readPos = 0;
    long blocksDone = 0;
};

struct Cell
{
    int parameters = 0;       // as the host sees them (a format wrapper may add its own)
    double factor = 0.0;      // seconds of audio per CPU second, best run
    double nsPerBlock = 0.0;  // CPU per block, best run
    double allocations = 0.0; // per block, calls from the plug-in's module (hosted) or anywhere (built in)
    double locks = 0.0;
};

// Every block size of every plug-in in every host, all prepared at once. The runs take turns, cell
// after cell, round after round, so that a change in the machine's speed (other work, a virtual
// machine's neighbours) falls on all cells alike; each cell keeps its best run.
std::vector<std::vector<Cell>> measureAll (const std::vector<std::pair<Plugin, Host>>& rows, int repeats)
{
    std::vector<std::vector<std::unique_ptr<Session>>> sessions (rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        for (int b : blockSizes)
        {
            sessions[r].push_back (std::make_unique<Session> (rows[r].first, rows[r].second, b));
            sessions[r].back()->time (sessions[r].back()->blocksFor (warmUpSeconds));
        }

    std::vector<std::vector<double>> best (rows.size(), std::vector<double> (std::size (blockSizes), 1.0e30));
    for (int round = 0; round < repeats; ++round)
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t i = 0; i < sessions[r].size(); ++i)
                best[r][i] = std::min (best[r][i], sessions[r][i]->time (sessions[r][i]->blocksFor (timedSeconds)));

    std::vector<std::vector<Cell>> cells (rows.size(), std::vector<Cell> (std::size (blockSizes)));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t i = 0; i < sessions[r].size(); ++i)
        {
            auto& session = *sessions[r][i];
            auto& cell = cells[r][i];
            const int blocks = session.blocksFor (timedSeconds);
            cell.factor = (double) blocks * session.blockSize / rate / best[r][i];
            cell.nsPerBlock = best[r][i] / blocks * 1.0e9;
            cell.parameters = session.processor->getParameters().size();

            if (kivo::validate::realtimeWatchAvailable())
            {
                // Counted apart from the timing: the counting itself costs a little per call.
                kivo::validate::countOnlyCallsFrom (session.codeModule.toRawUTF8());
                kivo::validate::RealtimeCounts counts;
                const int counted = 200;
                for (int b = 0; b < counted; ++b)
                {
                    kivo::validate::ScopedRealtimeWatch watch (counts);
                    session.block();
                }
                kivo::validate::countOnlyCallsFrom ("");
                cell.allocations = (double) counts.allocations / counted;
                cell.locks = (double) counts.locks / counted;
            }
        }
    return cells;
}

// Least-squares line through the CPU time per block against the block size: the intercept is what a
// block costs beyond its samples, the slope what a sample costs.
std::pair<double, double> fitBlockCost (const std::vector<Cell>& cells)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const int n = (int) cells.size();
    for (int i = 0; i < n; ++i)
    {
        const double x = blockSizes[i], y = cells[(size_t) i].nsPerBlock;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return { (sy - slope * sx) / n, slope };
}

// CPU nanoseconds of one call of `work`, the best of several runs of many calls.
double nanosecondsPerCall (const std::function<void()>& work, int calls = 20000)
{
    double best = 1.0e30;
    for (int r = 0; r < 5; ++r)
    {
        const double start = cpuSeconds();
        for (int i = 0; i < calls; ++i)
            work();
        best = std::min (best, cpuSeconds() - start);
    }
    return best / calls * 1.0e9;
}

void printPart (const char* label, double ns)
{
    std::printf ("    %-58s %8.0f ns\n", label, ns);
}

// What the processors do once per block, timed piece by piece on prepared instances in the measured
// settings (each piece repeated with nothing changed, as in a steady block stream).
void vocoderPieces()
{
    Session session (Plugin::kivophon, Host::processor, 32);
    session.time (session.blocksFor (warmUpSeconds));
    auto& p = dynamic_cast<KivophonProcessor&> (*session.processor);

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer noMidi;
    printPart ("whole block of no samples", nanosecondsPerCall ([&] { p.processBlock (empty, noMidi); }));
    printPart ("carrier shape (updateShape, same values)", nanosecondsPerCall ([&] { p.synth.updateShape (1, CarrierSynth::maxUnison, 0.5f); }));
    printPart ("filter bank set-up (bands, clarity, formant)", nanosecondsPerCall ([&]
    {
        p.vocoder.requestBands (32);
        p.vocoder.setClarity (1.0f);
        p.vocoder.setFormant (7.0f);
    }));
    printPart ("output smoothers' targets", nanosecondsPerCall ([&]
    {
        p.smoothedLevel.setTargetValue (1.0f);
        p.smoothedMix.setTargetValue (1.0f);
        p.smoothedWidth.setTargetValue (0.7f);
    }));
    printPart ("sustain", nanosecondsPerCall ([&] { p.updateSustain(); }));
    juce::MidiBuffer midi;
    printPart ("keyboard merge (processNextMidiBuffer, 32 samples)", nanosecondsPerCall ([&] { p.keyboardState.processNextMidiBuffer (midi, 0, 32, true); }));
    printPart ("band levels (publishLevels)", nanosecondsPerCall ([&] { p.vocoder.publishLevels(); }));
}

void chainPieces()
{
    Session session (Plugin::kivohall, Host::processor, 32);
    session.time (session.blocksFor (warmUpSeconds));
    auto& p = dynamic_cast<KivohallProcessor&> (*session.processor);
    auto& chain = p.chain;

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer noMidi;
    float l = 0.0f, r = 0.0f;
    printPart ("whole block of no samples", nanosecondsPerCall ([&] { p.processBlock (empty, noMidi); }));
    printPart ("chain set-up (Chain::process of no samples)", nanosecondsPerCall ([&] { chain.process (&l, &r, 0, 128.0); }));
    std::printf ("    (the pieces below: what each costs when the settings or the rate it depends on moved)\n");
    printPart ("  reverb decay (8 powers)", nanosecondsPerCall ([&] { chain.reverb.setDecay (chain.settings.decay); }));
    printPart ("  air shelf design", nanosecondsPerCall ([&]
    { chain.airShelf.designHighShelf (rate, 11000.0, 7.0 * (double) chain.settings.air, 0.8); }));
    printPart ("  low and high cut designs", nanosecondsPerCall ([&]
    {
        chain.lowCutFilter.designHighPass (rate, chain.settings.lowCut, 1.414);
        chain.highCutFilter.designLowPass (rate, chain.settings.highCut, 1.414);
    }));
    printPart ("  nine time constants (msToCoef)", nanosecondsPerCall ([&]
    {
        float sum = 0.0f;
        for (const double ms : { 4.0, 70.0, 20.0, 150.0, 0.5, 25.0, 80.0, 3.0, 220.0 })
            sum += chain.msToCoef (ms);
        l = sum * 0.0f;
    }));
    printPart ("  echo target time", nanosecondsPerCall ([&] { l = chain.echoTargetSamples (128.0) * 0.0f; }));
}

const std::map<std::string, Plugin>& renderNames()
{
    static const std::map<std::string, Plugin> names { { "kivophon", Plugin::kivophon }, { "kivohall", Plugin::kivohall },
                                                       { "calf-vocoder", Plugin::calfVocoder },
                                                       { "dragonfly-hall", Plugin::dragonflyHall } };
    return names;
}

void renderOnce (Plugin plugin, Host host, int blockSize, double seconds)
{
    Session session (plugin, host, blockSize);
    std::uint64_t hash = 14695981039346656037ull;
    const int blocks = session.blocksFor (seconds);
    kivo::validate::countOnlyCallsFrom (session.codeModule.toRawUTF8());
    kivo::validate::RealtimeCounts counts;
    for (int b = 0; b < blocks; ++b)
    {
        {
            kivo::validate::ScopedRealtimeWatch watch (counts);
            session.block();
        }
        hash = session.outputHash (hash);
    }
    std::printf ("%s %s, %d blocks of %d: output hash %016llx, %ld allocations, %ld locks\n",
                 pluginName (plugin), hostName (host), blocks, blockSize,
                 (unsigned long long) hash, counts.allocations, counts.locks);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc == 6 && std::string (argv[1]) == "--render")
    {
        const std::string plugin = argv[2], host = argv[3];
        const std::map<std::string, Host> hosts { { "processor", Host::processor }, { "vst3", Host::vst3 }, { "lv2", Host::lv2 } };
        const auto& plugins = renderNames();
        if (plugins.count (plugin) == 0 || hosts.count (host) == 0
            || (peerOf (plugins.at (plugin)) != nullptr && hosts.at (host) != Host::lv2))
        {
            std::fprintf (stderr, "usage: block_bench --render kivophon|kivohall processor|vst3|lv2 BLOCK SECONDS\n"
                                  "       block_bench --render calf-vocoder|dragonfly-hall lv2 BLOCK SECONDS\n");
            return 2;
        }
        renderOnce (plugins.at (plugin), hosts.at (host), std::clamp (std::atoi (argv[4]), 1, 8192),
                    std::max (0.01, std::atof (argv[5])));
        return 0;
    }

    const int repeats = argc > 1 ? std::max (1, std::atoi (argv[1])) : 20;
    if (! peersInstalled())
        return 1;
    std::printf ("Real-time factor at %.0f Hz (seconds of audio per second of this thread's CPU), best of %d runs of %.0f s\n",
                 rate, repeats, timedSeconds);
    std::printf ("Kivophon: 8 notes, Super Saw, 32 bands, clarity 1, formant +7. Kivohall: everything on.\n");
    std::printf ("Peers: %s at %s, %s at %s (installed LV2 bundles).\n\n", peers()[0].name, peers()[0].settingsText,
                 peers()[1].name, peers()[1].settingsText);

    struct Row
    {
        Plugin plugin;
        Host host;
        std::vector<Cell> cells;
    };
    std::vector<Row> rows;

    std::printf ("%-22s", "block");
    for (int b : blockSizes)
        std::printf ("%8d", b);
    std::printf ("   cost 32/512\n");
    std::vector<std::pair<Plugin, Host>> order;
    for (const Plugin plugin : { Plugin::kivophon, Plugin::kivohall })
    {
        for (const Host host : { Host::processor, Host::vst3, Host::lv2 })
            order.emplace_back (plugin, host);
        for (const auto& peer : peers())
            if (peer.rival == plugin)
                order.emplace_back (peer.plugin, Host::lv2);
    }
    const auto measured = measureAll (order, repeats);
    const auto factorAt = [&] (Plugin plugin, Host host, int size)
    {
        for (size_t r = 0; r < order.size(); ++r)
            if (order[r] == std::make_pair (plugin, host))
                return measured[r][indexOfBlockSize (size)].factor;
        return 0.0;
    };
    for (size_t r = 0; r < order.size(); ++r)
    {
        const auto [plugin, host] = order[r];
        if (const auto* peer = peerOf (plugin))
            std::printf ("%s, %s\n", peer->name, peer->settingsText);
        else if (host == Host::processor)
            std::printf ("%s\n", plugin == Plugin::kivophon ? "Kivophon worst case" : "Kivohall all on");
        std::printf ("  %-20s", hostName (host));
        for (const auto& cell : measured[r])
            std::printf ("%7.0fx", cell.factor);
        // Cost per sample at 32 over that at 512: the factor at 512 over the factor at 32.
        std::printf ("   %5.2f\n", measured[r][indexOfBlockSize (512)].factor / measured[r][indexOfBlockSize (32)].factor);
        if (peerOf (plugin) == nullptr)
            rows.push_back ({ plugin, host, measured[r] });
    }

    std::printf ("\nAgainst the peers: how many times less CPU per sample our VST3 bundle takes than the peer's LV2 bundle\n");
    std::printf ("%-40s", "block");
    for (int b : blockSizes)
        if (b >= smallestCompared && b <= largestCompared)
            std::printf ("%8d", b);
    std::printf ("%8s\n", "goal");
    for (const auto& peer : peers())
    {
        std::printf ("  %-38s", (juce::String (pluginName (peer.rival)) + " against " + peer.name).toRawUTF8());
        for (int b : blockSizes)
            if (b >= smallestCompared && b <= largestCompared)
                std::printf ("%7.2fx", factorAt (peer.rival, Host::vst3, b) / factorAt (peer.plugin, Host::lv2, b));
        std::printf ("%7.1fx\n", peer.goal);
    }

    std::printf ("\nCost beyond the samples (a line through CPU per block against block size):\n");
    std::printf ("%-22s %14s %14s %16s %16s %12s\n", "", "ns per block", "ns per sample", "allocs per block",
                 "locks per block", "parameters");
    double processorIntercept = 0.0;
    for (const auto& row : rows)
    {
        const auto [intercept, slope] = fitBlockCost (row.cells);
        if (row.host == Host::processor)
            processorIntercept = intercept;
        double allocations = 0.0, locks = 0.0;
        for (const auto& c : row.cells)
        {
            allocations = std::max (allocations, c.allocations);
            locks = std::max (locks, c.locks);
        }
        std::printf ("%-9s %-12s %14.0f %14.2f %16.1f %16.1f %12d", pluginName (row.plugin),
                     hostName (row.host), intercept, slope, allocations, locks, row.cells.front().parameters);
        if (row.host != Host::processor)
            std::printf ("   (wrapper and host: %.0f ns)", intercept - processorIntercept);
        std::printf ("\n");
    }
    if (! kivo::validate::realtimeWatchAvailable())
        std::printf ("(allocation and lock counting is not built into this executable)\n");
    std::printf ("(hosted: allocations and locks made by the bundle's own code, the format wrapper's included;\n"
                 " parameters: as the host sees them, which a host may scan in every block)\n");

    std::printf ("\nPer-block pieces on the processors, CPU per call:\n  Kivophon\n");
    vocoderPieces();
    std::printf ("  Kivohall\n");
    chainPieces();
    return 0;
}
