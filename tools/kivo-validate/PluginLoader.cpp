#include "PluginLoader.h"

#include <regex>

namespace kivo::validate
{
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
            auto lv2 = std::make_shared<juce::LV2PluginFormat>();
            lv2->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
            identifier = lv2UriOfBundle (bundle);
            format = lv2;
            subject.wrapperLocksPerBlock = 1;
            subject.boundedBlockLength = true;
            subject.tailUnknown = true;
            subject.wrapperAllocatesWhenBlocksGrow = true;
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
