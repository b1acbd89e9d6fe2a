// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting, as a DAW would.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace
{
struct Bundle
{
    const char* target;    // the CMake target's product folder
    const char* name;      // what the host shows
    bool hasSidechain;
};

const Bundle vocoderBundles[] = { { "Kivophon", "KIVOPHON", true }, { "KivophonFX", "KivophonFX", false } };

const juce::StringArray vocoderParamIds { "carrier", "unison", "voices", "pwm", "bands", "clarity",
                                          "formant", "mix", "width", "level", "sustain", "carrierSolo",
                                          "follow", "glide", "key", "scale", "harmony" };
const juce::StringArray vocoderParamNames { "Carrier", "Unison", "Unison Voices", "PWM", "Bands", "Clarity",
                                            "Formant", "Mix", "Width", "Level", "Sustain", "Carrier Solo",
                                            "Follow Voice", "Glide", "Key", "Scale", "Harmony" };

juce::File artefacts (const Bundle& b, const char* format)
{
    return juce::File (KIVO_PLUGIN_ARTEFACTS).getChildFile (juce::String (b.target) + "_artefacts/Release").getChildFile (format);
}

// The plug-ins' hosts: the LV2 host also scans the user's folders, so point HOME somewhere empty to
// be sure it is the freshly built bundle that is loaded.
class HostLoad : public ::testing::TestWithParam<std::tuple<Bundle, const char*>>
{
protected:
    static void SetUpTestSuite()
    {
        static const auto home = juce::File::createTempFile ("kivo-home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    std::unique_ptr<juce::AudioPluginInstance> load (juce::String& error)
    {
        const auto& [bundle, format] = GetParam();
        std::unique_ptr<juce::AudioPluginFormat> host;
        juce::String identifier;

        if (juce::String (format) == "VST3")
        {
            host = std::make_unique<juce::VST3PluginFormat>();
            identifier = artefacts (bundle, "VST3").getChildFile (juce::String (bundle.target) + ".vst3").getFullPathName();
        }
        else
        {
            auto lv2 = std::make_unique<juce::LV2PluginFormat>();
            const auto uris = lv2->searchPathsForPlugins (juce::FileSearchPath (artefacts (bundle, "LV2").getFullPathName()), false, false);
            for (const auto& uri : uris)
                if (uri.endsWithIgnoreCase ("/" + juce::String (bundle.target)))
                    identifier = uri;
            host = std::move (lv2);
        }

        juce::OwnedArray<juce::PluginDescription> found;
        host->findAllTypesForFile (found, identifier);
        if (found.isEmpty())
        {
            error = "no plug-in found for " + identifier;
            return {};
        }
        description = *found[0];
        auto instance = host->createInstanceFromDescription (description, 48000.0, 512, error);
        formats.push_back (std::move (host));
        return instance;
    }

    // An LV2 host exchanges parameter changes with the plug-in during a run.
    static void runOneBlock (juce::AudioPluginInstance& instance)
    {
        instance.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), 256);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    juce::PluginDescription description;
    // Each format outlives the instances it made, as in a host: the LV2 host's format owns the
    // folder of the framework's own bundles that its world has read.
    std::vector<std::unique_ptr<juce::AudioPluginFormat>> formats;
};
} // namespace

TEST_P (HostLoad, NameBusesMidiAndParameters)
{
    const auto& [bundle, format] = GetParam();
    juce::String error;
    auto instance = load (error);
    ASSERT_NE (instance, nullptr) << error;

    EXPECT_EQ (instance->getName(), bundle.name);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    ASSERT_EQ (instance->getBusCount (true), bundle.hasSidechain ? 2 : 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    if (bundle.hasSidechain)
    {
        EXPECT_EQ (instance->getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (instance->getBus (true, 1)->isEnabled());
    }
    else
    {
        EXPECT_TRUE (instance->getBus (true, 0)->isEnabled());
    }

    // VST3 hosts see each ID as the hash the wrapper derives from it; the JUCE LV2 host sees the
    // parameter URIs, listed by URI rather than in the plug-in's order, which the bundle's TTL keeps.
    juce::StringArray ids, names;
    for (auto* p : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
        {
            ids.add (hosted->getParameterID());
            names.add (p->getName (100));
        }

    if (juce::String (format) == "VST3")
    {
        juce::StringArray expected;
        for (const auto& id : vocoderParamIds)
            expected.add (juce::String ((juce::int32) ((juce::uint32) juce::String (id).hashCode() & 0x7fffffff)));
        ids.removeRange (expected.size(), ids.size());
        names.removeRange (expected.size(), names.size());
        EXPECT_EQ (ids.joinIntoString ("|"), expected.joinIntoString ("|"));
        EXPECT_EQ (names.joinIntoString ("|"), vocoderParamNames.joinIntoString ("|"));
    }
    else
    {
        const auto prefix = "des:" + description.fileOrIdentifier + ":";
        juce::StringArray found;
        for (const auto& id : ids)
            if (id.startsWith (prefix))
                found.add (id.fromFirstOccurrenceOf (prefix, false, false));
        auto expected = vocoderParamIds;
        expected.sort (false);
        found.sort (false);
        EXPECT_EQ (found.joinIntoString ("|"), expected.joinIntoString ("|"));

        const auto ttl = artefacts (bundle, "LV2").getChildFile (juce::String (bundle.target) + ".lv2/dsp.ttl").loadFileAsString();
        int last = -1;
        for (const auto& id : vocoderParamIds)
        {
            const auto at = ttl.indexOf ("plug:" + id + "\n");
            EXPECT_GT (at, last) << id;
            last = at;
        }
    }

    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), 512);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    instance->processBlock (buffer, midi);
    // VST3 hosts learn of a latency change asynchronously, LV2 hosts from the latency port after a run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (instance->getLatencySamples(), 48);
    instance->releaseResources();
}

TEST_P (HostLoad, StateSavedByOneInstanceRestoresIntoAnother)
{
    juce::String error;
    auto first = load (error);
    ASSERT_NE (first, nullptr) << error;
    auto second = load (error);
    ASSERT_NE (second, nullptr) << error;

    // Move every parameter of the plug-in's own away from its default, to values that are exact steps of
    // every range (so no snapping hides or fakes a difference); wrapper-made parameters are not state.
    const auto& params = first->getParameters();
    std::map<int, float> values;
    for (int i = 0; i < juce::jmin (params.size(), vocoderParamIds.size() + 1); ++i)
    {
        auto* p = params[i];
        if (p->getName (100) == "Bypass")
            continue;
        const int steps = p->getNumSteps();
        const float wanted = steps == 2 ? 1.0f
                           : steps == 3 ? 0.5f
                                        : 0.2f * (float) (1 + i % 4);
        // A choice of a few items takes one of its own steps, which a state stores exactly.
        const float target = steps > 3 && steps <= 16 ? std::round (wanted * (float) (steps - 1)) / (float) (steps - 1) : wanted;
        p->setValueNotifyingHost (target);
        values[i] = p->getValue();
    }
    ASSERT_EQ (values.size(), (size_t) vocoderParamIds.size());

    runOneBlock (*first);
    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    second->setStateInformation (state.getData(), (int) state.getSize());

    runOneBlock (*second);

    for (const auto& [i, value] : values)
        EXPECT_NEAR (second->getParameters()[i]->getValue(), value, 1e-4f) << params[i]->getName (100);
}

// What a host's generic view shows: VST3 hosts take each parameter's own value text (no unit label:
// the unit is in the text). JUCE's LV2 host shows the stored values as numbers (it reads neither
// units nor, without lv2:enumeration, scale points), so only VST3 is checked here.
class GenericView : public HostLoad
{
};

TEST_P (GenericView, ShowsTheValueTexts)
{
    juce::String error;
    auto instance = load (error);
    ASSERT_NE (instance, nullptr) << error;

    std::map<juce::String, juce::AudioProcessorParameter*> byName;
    for (auto* p : instance->getParameters())
        byName[p->getName (100)] = p;
    using Shown = std::vector<std::pair<const char*, const char*>>;
    const auto shown = juce::String (std::get<0> (GetParam()).target) == "Kivohall"
                           ? Shown { { "Comp", "55 %" }, { "Delay Time", "1/8 dotted" }, { "Delay Free Time", "350 ms" },
                                     { "Tempo (no host)", "100 BPM" }, { "Low Cut", "Off" }, { "Decay", "2.8 s" },
                                     { "Output", "0.0 dB" }, { "Echo On", "On" } }
                           : Shown { { "Clarity", "60%" }, { "Bands", "32" }, { "Carrier", "Saw" }, { "Level", "0.0 dB" },
                                     { "Formant", "0.0 st" }, { "Glide", "30 ms" }, { "Unison", "Off" }, { "Unison Voices", "3" } };
    for (const auto& [name, text] : shown)
    {
        ASSERT_EQ (byName.count (name), 1u) << name;
        EXPECT_EQ (byName[name]->getCurrentValueAsText(), text) << name;
        EXPECT_EQ (byName[name]->getLabel(), "") << name;
    }
}

INSTANTIATE_TEST_SUITE_P (Bundles, HostLoad,
                          ::testing::Combine (::testing::ValuesIn (vocoderBundles), ::testing::Values ("VST3", "LV2")),
                          [] (const auto& testParam)
                          { return std::string (std::get<0> (testParam.param).target) + "_" + std::get<1> (testParam.param); });

const Bundle allBundles[] = { vocoderBundles[0], vocoderBundles[1], { "Kivohall", "Kivohall", false } };

INSTANTIATE_TEST_SUITE_P (Bundles, GenericView, ::testing::Combine (::testing::ValuesIn (allBundles), ::testing::Values ("VST3")),
                          [] (const auto& testParam) { return std::string (std::get<0> (testParam.param).target); });
