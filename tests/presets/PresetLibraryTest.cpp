// The generated preset libraries, loaded the way hosts load them: VST3 preset files through JUCE's
// VST3 host, the LV2 presets bundles through lilv (lv2info, lv2_validate) and JUCE's LV2 host. Then
// every preset rendered with the demo voice.
#include "PluginRegistry.h"
#include "Renderer.h"
#include "chain/KivohallProcessor.h"
#include "plugin/Identities.h"
#include "shared/presets/VstPresetFile.h"
#include "vocoder/KivophonProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <ostream>

namespace
{
struct Library
{
    const char* target;     // the CMake target: bundle and presets bundle names
    const char* renderName; // kivo-render's name, and the last part of the LV2 URI
    const char* vst3Folder; // the plug-in's name in its VST3 class info
};

void PrintTo (const Library& lib, std::ostream* os) { *os << lib.target; }

// A file or folder made for the whole test program, removed when it ends.
struct ScratchFile
{
    juce::File file;
    ~ScratchFile() { file.deleteRecursively(); }
};

const Library libraries[] { { "Kivophon", "kivophon", "KIVOPHON" },
                            { "KivophonFX", "kivophonfx", "KivophonFX" },
                            { "Kivohall", "kivohall", "Kivohall" } };

const juce::File presetsDir (KIVO_PRESETS_DIR);

juce::File bundle (const Library& lib, const char* format)
{
    return juce::File (KIVO_PLUGIN_ARTEFACTS)
        .getChildFile (juce::String (lib.target) + "_artefacts/Release")
        .getChildFile (format)
        .getChildFile (juce::String (lib.target) + "." + juce::String (format).toLowerCase());
}

juce::File lv2PresetsBundle (const Library& lib) { return presetsDir.getChildFile ("lv2/" + juce::String (lib.target) + "-presets.lv2"); }
juce::String pluginUri (const Library& lib) { return juce::String (KIVO_LV2_URI_BASE) + "/" + lib.renderName; }

const kivo::render::PluginEntry& entryOf (const Library& lib) { return *kivo::render::findPlugin (lib.renderName); }

std::vector<const kivo::FactoryPreset*> libraryOf (const Library& lib)
{
    std::vector<const kivo::FactoryPreset*> list;
    for (const auto& preset : entryOf (lib).presets)
        if (preset.library != nullptr)
            list.push_back (preset.library);
    return list;
}

// A user's folder in which the plug-ins and their presets bundles are installed as the demo installs
// them, so that JUCE's LV2 host and lilv find both, and nothing else of the user's.
juce::File makeHome (const juce::String& name, const std::function<juce::File (const Library&)>& presetsBundleOf)
{
    const auto dir = juce::File::createTempFile (name);
    const auto lv2 = dir.getChildFile (".lv2");
    lv2.createDirectory();
    for (const auto& lib : libraries)
    {
        bundle (lib, "LV2").createSymbolicLink (lv2.getChildFile (bundle (lib, "LV2").getFileName()), true);
        presetsBundleOf (lib).createSymbolicLink (lv2.getChildFile (lv2PresetsBundle (lib).getFileName()), true);
    }
    return dir;
}

const juce::File& fakeHome()
{
    static const ScratchFile home { [&]
    {
        auto dir = makeHome ("kivo-preset-home", lv2PresetsBundle);
        setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
        return dir;
    }() };
    return home.file;
}

// JUCE's LV2 host, created while HOME is `home`: it loads that user's LV2 folder.
std::unique_ptr<juce::LV2PluginFormat> lv2HostFor (const juce::File& home)
{
    const auto saved = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    auto host = std::make_unique<juce::LV2PluginFormat>();
    setenv ("HOME", saved.toRawUTF8(), 1);
    return host;
}

juce::String runTool (const juce::StringArray& args)
{
    juce::ChildProcess child;
    if (! child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "cannot run " + args[0];
    auto text = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    return text;
}

// An LV2 host learns a plug-in's parameter values from what the plug-in reports while it runs.
void runBlocks (juce::AudioPluginInstance& instance, int blocks)
{
    juce::AudioBuffer<float> buffer (std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        buffer.clear();
        instance.processBlock (buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
}

// Compares the hosted plug-in's parameters, found by display name, with a preset's values. `plain`
// turns a hosted normalised value into the parameter's units the way the format's host sees it.
using PlainValue = std::function<float (const juce::RangedAudioParameter& reference, float normalised)>;

void expectPresetValues (juce::AudioPluginInstance& hosted, juce::AudioProcessor& reference,
                         const kivo::FactoryPreset& preset, const PlainValue& plain)
{
    for (const auto& [id, value] : preset.values)
    {
        const juce::RangedAudioParameter* ref = nullptr;
        for (auto* p : reference.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
                ref = ranged;
        ASSERT_NE (ref, nullptr) << id;

        const auto name = ref->getName (100);
        const juce::AudioProcessorParameter* found = nullptr;
        for (auto* p : hosted.getParameters())
            if (p->getName (100) == name)
                found = p;
        ASSERT_NE (found, nullptr) << preset.name << ": no hosted parameter " << name;

        const auto& range = ref->getNormalisableRange();
        EXPECT_NEAR (plain (*ref, found->getValue()), value, 1e-3f * (range.end - range.start))
            << preset.name << ": " << id;
    }
}

// Loads a .vstpreset into a hosted VST3 plug-in as a DAW's preset browser does.
bool loadVstPreset (juce::AudioPluginInstance& hosted, const juce::MemoryBlock& file)
{
    struct Loader : juce::ExtensionsVisitor
    {
        explicit Loader (const juce::MemoryBlock& d) : data (d) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }
        const juce::MemoryBlock& data;
        bool loaded = false;
    } loader (file);
    hosted.getExtensions (loader);
    return loader.loaded;
}

class PresetLibrary : public ::testing::TestWithParam<Library>
{
protected:
    static void SetUpTestSuite() { fakeHome(); }
};
} // namespace

TEST_P (PresetLibrary, Vst3PresetFilesLoadThroughTheVst3Host)
{
    const auto& lib = GetParam();
    const auto folder = presetsDir.getChildFile ("vst3/Halvane").getChildFile (lib.vst3Folder);

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle (lib, "VST3").getFullPathName());
    ASSERT_FALSE (found.isEmpty());
    // The folder follows the VST3 convention: <vendor>/<plug-in name as the class info gives it>.
    EXPECT_EQ (found[0]->manufacturerName, "Halvane");
    EXPECT_EQ (found[0]->name, lib.vst3Folder);

    juce::String error;
    auto hosted = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (hosted, nullptr) << error;
    auto reference = entryOf (lib).create();

    const auto library = libraryOf (lib);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.vstpreset"), (int) library.size());

    for (const auto* preset : library)
    {
        const auto file = folder.getChildFile (preset->name + ".vstpreset");
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
        ASSERT_TRUE (loadVstPreset (*hosted, data)) << preset->name;
        expectPresetValues (*hosted, *reference, *preset,
                            [] (const juce::RangedAudioParameter& ref, float v) { return ref.convertFrom0to1 (v); });
    }

    // A damaged file is refused and changes nothing: cut short, a wrong header, random bytes.
    juce::MemoryBlock good;
    folder.getChildFile (library.back()->name + ".vstpreset").loadFileAsData (good);
    juce::MemoryBlock shortened (good.getData(), good.getSize() / 2), wrongHeader (good), noise (good.getSize());
    static_cast<char*> (wrongHeader.getData())[0] = 'X';
    juce::Random random (3);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    for (const auto* damaged : { &shortened, &wrongHeader, &noise })
    {
        EXPECT_FALSE (loadVstPreset (*hosted, *damaged));
        expectPresetValues (*hosted, *reference, *library.back(),
                            [] (const juce::RangedAudioParameter& ref, float v) { return ref.convertFrom0to1 (v); });
    }
}

TEST_P (PresetLibrary, Lv2PresetsAreListedByLilvAndValidate)
{
    const auto& lib = GetParam();

    // lilv (lv2info) lists every preset of the library for the plug-in, by its label.
    const auto info = runTool ({ "env", "LV2_PATH=" + fakeHome().getChildFile (".lv2").getFullPathName(), "lv2info", pluginUri (lib) });
    const auto presetSection = info.fromFirstOccurrenceOf ("Presets:", false, false).upToFirstOccurrenceOf ("Port 0:", false, false);
    juce::StringArray listed = juce::StringArray::fromLines (presetSection);
    listed.trim();
    listed.removeEmptyStrings();
    // The plug-in's own bundle adds its one program, "Default", beside the library.
    listed.removeString (kivo::programName);
    juce::StringArray expected;
    for (const auto* preset : libraryOf (lib))
        expected.add (preset->name);
    for (const auto& name : expected)
        EXPECT_TRUE (listed.contains (name)) << name << " not listed by lv2info:\n" << info;
    EXPECT_EQ (listed.size(), expected.size()) << listed.joinIntoString (" | ");

    // lv2_validate has nothing to say about the bundle: no error, no warning.
    juce::StringArray args { "lv2_validate" };
    for (const auto& ttl : lv2PresetsBundle (lib).findChildFiles (juce::File::findFiles, false, "*.ttl"))
        args.add (ttl.getFullPathName());
    EXPECT_EQ (args.size(), (int) expected.size() + 2); // the manifest and one file per preset
    const auto report = runTool (args);
    EXPECT_TRUE (report.contains ("Found 0 errors")) << report;
    for (const auto& line : juce::StringArray::fromLines (report))
        EXPECT_FALSE (line.startsWith ("error") || line.startsWith ("warning")) << line;
}

TEST_P (PresetLibrary, Lv2PresetsApplyThroughTheLv2Host)
{
    const auto& lib = GetParam();
    auto reference = entryOf (lib).create();
    const auto library = libraryOf (lib);

    // A copy of the presets bundle in which the first preset's state is damaged (cut short inside
    // the plug-in's block), installed in a home of its own.
    const auto damagedBundle = juce::File::createTempFile ("presets.lv2");
    lv2PresetsBundle (lib).copyDirectoryTo (damagedBundle);
    const auto damagedFile = damagedBundle.getChildFile (kivo::presetSlug (library.front()->name) + ".ttl");
    auto ttl = damagedFile.loadFileAsString();
    const auto stateAt = ttl.indexOf (":StateString> \"") + 15;
    const auto stateEnd = ttl.indexOf (stateAt, "\"");
    ttl = ttl.substring (0, stateAt + (stateEnd - stateAt) / 2) + ttl.substring (stateEnd);
    ASSERT_TRUE (damagedFile.replaceWithText (ttl));
    const auto damagedHome = makeHome ("kivo-damaged-home", [&] (const Library& l) { return l.target == lib.target ? damagedBundle : lv2PresetsBundle (l); });

    for (const auto& home : { fakeHome(), damagedHome })
    {
        const bool damaged = home == damagedHome;
        auto format = lv2HostFor (home);
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, pluginUri (lib));
        ASSERT_FALSE (found.isEmpty());
        juce::String error;
        auto hosted = format->createInstanceFromDescription (*found[0], 48000.0, 256, error);
        ASSERT_NE (hosted, nullptr) << error;
        // Prepared once, before the presets: JUCE's LV2 host rebuilds the plug-in from its own saved
        // state, with the parameter values it last knew, whenever it is prepared.
        hosted->prepareToPlay (48000.0, 256);

        const auto apply = [&] (const kivo::FactoryPreset& preset)
        {
            for (int i = 0; i < hosted->getNumPrograms(); ++i)
                if (hosted->getProgramName (i) == preset.name)
                {
                    hosted->setCurrentProgram (i);
                    runBlocks (*hosted, 2);
                    return true;
                }
            return false;
        };
        // LV2 hosts map a parameter's lv2:minimum..lv2:maximum linearly to 0..1.
        const PlainValue lv2Plain = [] (const juce::RangedAudioParameter& ref, float v)
        {
            const auto& range = ref.getNormalisableRange();
            return range.start + v * (range.end - range.start);
        };

        if (! damaged)
        {
            for (const auto* preset : library)
            {
                ASSERT_TRUE (apply (*preset)) << preset->name << " is not offered by the host";
                expectPresetValues (*hosted, *reference, *preset, lv2Plain);
            }
        }
        else
        {
            // The damaged preset is ignored: the plug-in keeps the sound it had.
            ASSERT_TRUE (apply (*library[1]));
            ASSERT_TRUE (apply (*library.front()));
            expectPresetValues (*hosted, *reference, *library[1], lv2Plain);
        }
        hosted->releaseResources();
    }
    damagedHome.deleteRecursively();
    damagedBundle.deleteRecursively();
}

kivo::PresetManager& presetsOf (juce::AudioProcessor& processor)
{
    if (auto* vocoder = dynamic_cast<KivophonProcessor*> (&processor))
        return vocoder->presets;
    return dynamic_cast<KivohallProcessor&> (processor).presets;
}

// The plug-in's state inside the state JUCE's LV2 host keeps in Turtle, and that Turtle with another.
juce::Range<int> lv2StateLiteral (const juce::String& turtle)
{
    const auto property = turtle.indexOf (":StateString>");
    auto start = turtle.indexOf (property, "\"");
    while (turtle[start] == '"')
        ++start;
    return { start, turtle.indexOf (start, "\"") };
}

// A user preset saved by the processor itself (as the standalone application's browser saves one)
// loads into the plug-in hosted as VST3 and as LV2 with the very state it was saved with; the VST3 host
// writes the same file back, byte for byte.
TEST_P (PresetLibrary, AUserPresetSavedByTheProcessorLoadsInEveryFormatWithItsState)
{
    const auto& lib = GetParam();
    const ScratchFile folder { juce::File::createTempFile ("user-presets") };
    auto standalone = entryOf (lib).create();
    auto& presets = presetsOf (*standalone);
    presets.setFolders (folder.file, {});
    presets.loadFactory (1);
    auto* first = standalone->getParameters()[0];
    first->setValueNotifyingHost (first->getValue() * 0.5f + 0.25f);
    ASSERT_TRUE (presets.save ("Test Voice").wasOk());
    juce::MemoryBlock file;
    ASSERT_TRUE (folder.file.getChildFile ("Test Voice.vstpreset").loadFileAsData (file));
    const auto state = kivo::vstpreset::read (file.getData(), file.getSize(), presets.getSetup().classId).pluginState;
    ASSERT_TRUE (state.has_value());
    EXPECT_EQ (*state, presets.presetState ("Test Voice"));

    // VST3: the file loads through the host's preset call; the host writes it back unchanged.
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile (found, bundle (lib, "VST3").getFullPathName());
    ASSERT_FALSE (found.isEmpty());
    juce::String error;
    auto hosted = vst3.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (hosted, nullptr) << error;
    ASSERT_TRUE (loadVstPreset (*hosted, file));
    struct PresetWriter : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    } writer;
    hosted->getExtensions (writer);
    EXPECT_EQ (writer.preset, file) << "the host's own .vstpreset of the loaded state differs";

    // LV2: the plug-in's state inside the host's state becomes the preset file, which the plug-in
    // reads as a standalone application hands it over; the state it then keeps is the preset's.
    auto lv2 = lv2HostFor (fakeHome());
    found.clear();
    lv2->findAllTypesForFile (found, pluginUri (lib));
    ASSERT_FALSE (found.isEmpty());
    auto lv2Hosted = lv2->createInstanceFromDescription (*found[0], 48000.0, 256, error);
    ASSERT_NE (lv2Hosted, nullptr) << error;
    lv2Hosted->prepareToPlay (48000.0, 256);
    juce::MemoryBlock hostState;
    lv2Hosted->getStateInformation (hostState);
    auto turtle = hostState.toString();
    auto literal = lv2StateLiteral (turtle);
    ASSERT_FALSE (literal.isEmpty()) << turtle;
    turtle = turtle.replaceSection (literal.getStart(), literal.getLength(), file.toBase64Encoding());
    lv2Hosted->setStateInformation (turtle.toRawUTF8(), (int) turtle.getNumBytesAsUTF8());
    runBlocks (*lv2Hosted, 2);
    lv2Hosted->getStateInformation (hostState);
    turtle = hostState.toString();
    literal = lv2StateLiteral (turtle);
    juce::MemoryBlock lv2State;
    ASSERT_TRUE (lv2State.fromBase64Encoding (turtle.substring (literal.getStart(), literal.getEnd())));
    EXPECT_EQ (lv2State, *state) << "LV2 keeps another state:\n" << lv2State.toString();
    lv2Hosted->releaseResources();
}

// The demo's voice, spoken by espeak-ng as scripts/demo.sh speaks it.
const juce::File& demoVoice()
{
    static const ScratchFile voice { []
    {
        auto file = juce::File::createTempFile ("voice.wav");
        runTool ({ "espeak-ng", "-v", "en-us", "-s", "135", "-p", "45", "-w", file.getFullPathName(),
                   "Every voice can sing. Listen to the words, and hear the chords move underneath them." });
        return file;
    }() };
    return voice.file;
}

// Every preset, built-ins included, with the demo voice (and a held chord for the vocoders' presets
// that do not follow the voice): the
// output sounds, stays below the limiter's ceiling, and the library's presets are level-matched.
TEST_P (PresetLibrary, EveryPresetRendersTheDemoVoice)
{
    const auto& lib = GetParam();
    ASSERT_TRUE (demoVoice().getSize() > 1000) << "espeak-ng made no voice";
    constexpr float ceiling = 0.96605086f * (1.0f + 1.0e-5f);

    std::map<juce::String, double> loudness;
    for (const auto& preset : entryOf (lib).presets)
    {
        kivo::render::RenderOptions options;
        options.plugin = lib.renderName;
        options.in = demoVoice();
        options.out = juce::File::createTempFile ("render.wav");
        options.preset = preset.name;
        options.quiet = true;
        // The vocoders hold a chord, but for the presets that follow the voice, which play without notes.
        const auto follows = preset.library != nullptr
                             && std::any_of (preset.library->values.begin(), preset.library->values.end(),
                                             [] (const auto& v) { return v.first == "follow" && v.second > 0.5f; });
        if (juce::String (lib.renderName).startsWith ("kivophon") && ! follows)
            options.chord = { 48, 55, 60, 64 };
        kivo::render::Renderer (options, [] (const juce::String&) {}, [] (const juce::String&) {}).run();

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.out));
        ASSERT_NE (reader, nullptr) << preset.name;
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        const double rate = reader->sampleRate;
        reader.reset();
        options.out.deleteFile();

        float peak = 0.0f;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                ASSERT_TRUE (std::isfinite (audio.getSample (ch, i))) << preset.name;
                peak = std::max (peak, std::abs (audio.getSample (ch, i)));
            }
        EXPECT_LE (peak, ceiling) << preset.name;

        // Loudness while it sounds: the mean power of the 50 ms windows above -50 dBFS.
        const int window = (int) (0.05 * rate);
        double power = 0.0;
        int windows = 0;
        for (int start = 0; start + window <= audio.getNumSamples(); start += window)
        {
            double sum = 0.0;
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                for (int i = start; i < start + window; ++i)
                    sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);
            sum /= (double) (window * audio.getNumChannels());
            if (sum > std::pow (10.0, -50.0 / 10.0))
            {
                power += sum;
                ++windows;
            }
        }
        ASSERT_GT (windows, 20) << preset.name << " is silent";
        const auto dB = 10.0 * std::log10 (power / windows);
        EXPECT_GT (dB, -30.0) << preset.name;
        if (preset.library != nullptr)
            loudness[preset.name] = dB;
    }

    std::vector<double> levels;
    for (const auto& [name, dB] : loudness)
        levels.push_back (dB);
    std::sort (levels.begin(), levels.end());
    const auto median = levels[levels.size() / 2];
    for (const auto& [name, dB] : loudness)
        EXPECT_NEAR (dB, median, 3.0) << name << " is not level-matched with the rest of the library";
}

// Every value a parameter is given in its own units (its declared default, a preset's value, a
// restored session's value) is saved, and so played, exactly as given, not as the round trip through
// the host's 0..1 form leaves it.
TEST_P (PresetLibrary, ParametersHoldTheValuesGivenExactly)
{
    const auto& entry = entryOf (GetParam());
    const auto saved = [] (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        // The state writes each value as text, which reads back as the very float it was.
        std::map<juce::String, float> values;
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
            for (const auto* child : xml->getChildWithTagNameIterator ("PARAM"))
                values[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");
        return std::pair { values, block };
    };

    const auto fresh = entry.create();
    const auto defaults = saved (*fresh).first;
    for (auto* param : fresh->getParameters())
        if (auto* number = dynamic_cast<juce::AudioParameterFloat*> (param))
        {
            ASSERT_EQ (defaults.count (number->getParameterID()), 1u) << number->getParameterID();
            EXPECT_EQ (defaults.at (number->getParameterID()), number->get())
                << number->getParameterID() << "'s default";
        }

    for (const auto* preset : libraryOf (GetParam()))
    {
        const auto played = entry.create();
        entry.findPreset (preset->name)->apply (*played);
        const auto [values, block] = saved (*played);
        for (const auto& [id, value] : preset->values)
            EXPECT_EQ (values.at (id), value) << preset->name << ": " << id;

        const auto restored = entry.create();
        restored->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (saved (*restored).first, values) << preset->name << " restored";
    }
}

INSTANTIATE_TEST_SUITE_P (Plugins, PresetLibrary, ::testing::ValuesIn (libraries),
                          [] (const auto& testInfo) { return std::string (testInfo.param.target); });

// The generator fails with one line naming what is wrong and leaves no folder behind.
TEST (PresetGenerator, FailsCleanly)
{
    const auto out = juce::File::createTempFile ("presets");
    const auto missing = out.getSiblingFile ("missing.vst3");
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { KIVO_MAKE_PRESETS_EXE, "kivohall", "--vst3", missing.getFullPathName(),
                                                  out.getFullPathName() }));
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    EXPECT_EQ (child.getExitCode(), 1u) << output;
    EXPECT_TRUE (output.contains ("missing.vst3")) << output;
    EXPECT_FALSE (out.exists());

    juce::ChildProcess unknown;
    ASSERT_TRUE (unknown.start (juce::StringArray { KIVO_MAKE_PRESETS_EXE, "vocodermatic" }));
    EXPECT_TRUE (unknown.readAllProcessOutput().contains ("kivophonfx"));
    unknown.waitForProcessToFinish (60000);
    EXPECT_EQ (unknown.getExitCode(), 2u);
}
