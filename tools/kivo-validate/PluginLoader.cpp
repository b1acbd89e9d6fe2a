#include "PluginLoader.h"

#include <cstdlib>
#include <regex>

namespace kivo::validate
{
namespace
{
// JUCE's LV2 host loads every bundle in the user's LV2 folder (~/.lv2) when it is created, and the
// first bundle seen for a URI wins: an installed copy of the plug-in would shadow the one under
// test. The host is therefore created with HOME pointing at an empty folder for that moment.
std::shared_ptr<juce::LV2PluginFormat> makeLv2HostIgnoringInstalledBundles()
{
    const auto* home = std::getenv ("HOME");
    const juce::String savedHome = home != nullptr ? juce::String (home) : juce::String();
    const auto emptyHome = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getNonexistentChildFile ("kivo-validate-home", "", false);
    emptyHome.createDirectory();
    setenv ("HOME", emptyHome.getFullPathName().toRawUTF8(), 1);

    auto lv2 = std::make_shared<juce::LV2PluginFormat>();

    if (home != nullptr)
        setenv ("HOME", savedHome.toRawUTF8(), 1);
    else
        unsetenv ("HOME");
    emptyHome.deleteRecursively();
    return lv2;
}
} // namespace

BundleFormat formatOfBundle (const juce::File& bundle)
{
    if (bundle.hasFileExtension ("vst3"))
        return BundleFormat::vst3;
    if (bundle.hasFileExtension ("lv2"))
        return BundleFormat::lv2;
    return BundleFormat::unknown;
}

juce::String lv2UriOfBundle (const juce::File& bundle)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString().toStdString();
    static const std::regex plugin (R"(<([^>]+)>\s*a\s+lv2:Plugin)");
    std::smatch match;
    if (std::regex_search (manifest, match, plugin))
        return juce::String (match[1].str());
    return {};
}

juce::File installedLv2Copy (const juce::File& bundle)
{
    const auto uri = lv2UriOfBundle (bundle);
    for (const auto* folder : { "/usr/local/lib/lv2", "/usr/lib/lv2" })
        for (const auto& other : juce::File (folder).findChildFiles (juce::File::findDirectories, false, "*.lv2"))
            if (other.getLinkedTarget() != bundle.getLinkedTarget() && lv2UriOfBundle (other) == uri)
                return other;
    return {};
}

Subject loadBundle (const juce::File& bundle, juce::String& error)
{
    Subject subject;
    subject.name = bundle.getFileName();

    std::shared_ptr<juce::AudioPluginFormat> format;
    juce::String identifier = bundle.getFullPathName();

    switch (formatOfBundle (bundle))
    {
        case BundleFormat::vst3:
            format = std::make_shared<juce::VST3PluginFormat>();
            subject.wrapperLocksPerBlock = 1;
            // VST3 forbids blocks above the prepared maximum, and the framework's wrapper relies on it.
            subject.boundedBlockLength = true;
            // JUCE 7.0.5's VST3 wrapper allocates twice in every process call while it maps the
            // host's channels (ClientRemappedBuffer); anything beyond that is the plug-in's.
            subject.wrapperAllocationsPerBlock = 2;
            break;
        case BundleFormat::lv2:
        {
            if (const auto installed = installedLv2Copy (bundle); installed != juce::File())
            {
                error = "an installed copy of the plug-in, " + installed.getFullPathName()
                        + ", would be loaded instead of " + bundle.getFullPathName() + ": remove it first";
                return subject;
            }
            auto lv2 = makeLv2HostIgnoringInstalledBundles();
            lv2->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
            identifier = lv2UriOfBundle (bundle);
            format = lv2;
            subject.wrapperLocksPerBlock = 1;
            subject.boundedBlockLength = true;
            subject.tailUnknown = true;
            subject.switchTextReadsAsNumber = true;
            subject.wrapperAllocatesWhenBlocksGrow = true;
            // JUCE 7.0.5's LV2 host embeds plug-in windows with XEmbedComponent, which answers X events
            // with queued calls on itself that can run after it is deleted; opening and closing editors
            // there crashes the host, whatever the plug-in. The VST3 bundles and the built-in
            // processors cover the editor while audio runs.
            subject.editorUnsafeInHost = "the framework's LV2 host embeds windows with a component that runs queued calls "
                                         "after its deletion (the editor is covered by the VST3 and built-in runs)";
            break;
        }
        case BundleFormat::unknown:
            error = "not a .vst3 or .lv2 bundle: " + bundle.getFullPathName();
            return subject;
    }

    if (! bundle.exists())
    {
        error = "no such bundle: " + bundle.getFullPathName();
        return subject;
    }

    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, identifier);
    if (types.isEmpty())
    {
        error = "the " + format->getName() + " host finds no plug-in in " + bundle.getFullPathName();
        return subject;
    }

    subject.codeModule = bundle.getFullPathName();
    const auto description = *types[0];
    subject.create = [format, description]() -> std::unique_ptr<juce::AudioProcessor>
    {
        juce::String message;
        auto instance = format->createInstanceFromDescription (description, 48000.0, 512, message);
        return std::unique_ptr<juce::AudioProcessor> (instance.release());
    };
    return subject;
}
} // namespace kivo::validate
