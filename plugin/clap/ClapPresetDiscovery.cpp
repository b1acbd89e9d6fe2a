/*
 * Offers a plug-in's factory sounds and preset files to a CLAP host's preset browser, and loads
 * the one the host picks. A host gets the discovery factory from factory(), and its callbacks find
 * the owning object again and make a Provider for an indexing session. There init() declares where
 * presets lie, and getMetadata() then describes the sounds or the file at a location the host
 * names. Loading takes another path: load() works on the plug-in's PresetManager, without a
 * Provider. The two meet in loadKey(), which makes the key getMetadata() hands out and the one
 * load() compares it with.
 */
#include "ClapPresetDiscovery.h"

#include "plugin/Identities.h"

#include <clap/helpers/preset-discovery-provider.hh>
#include <clap/helpers/preset-discovery-provider.hxx>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kivo
{
namespace
{
using ProviderBase = clap::helpers::PresetDiscoveryProvider<clap::helpers::MisbehaviourHandler::Ignore,
                                                            clap::helpers::CheckingLevel::Maximal>;

// The curly quotes are not ASCII, which is what juce::String's plain const char* constructor
// expects, hence fromUTF8.
juce::String quoted (const juce::String& text) { return juce::String::fromUTF8 ("\u201c") + text + juce::String::fromUTF8 ("\u201d"); }

// One indexing session of a host. Everything it declares and describes is read anew from the table
// and the folders, so that a host re-indexing sees presets saved since.
class Provider final : public ProviderBase
{
public:
    // The table is built here, once per session, by calling library.setup(). The descriptor is
    // passed on as a pointer into the ClapPresetDiscovery, which therefore has to outlive the
    // providers it makes.
    Provider (const clap_preset_discovery_provider_descriptor* descriptor, const clap_preset_discovery_indexer* indexer,
              const ClapPresetDiscovery::Library& library)
        : ProviderBase (descriptor, indexer), clapId (library.clapId.toStdString()), pluginName (library.pluginName),
          setup (library.setup()), stateTag (library.stateTag),
          userFolder (PresetManager::defaultUserFolder (setup.makerName, setup.pluginName)),
          systemFolders (PresetManager::defaultSystemFolders (setup.makerName, setup.pluginName))
    {
    }

protected:
    // Only a refused file type or plug-in location fails the session.
    bool init() noexcept override
    {
        const auto& host = *indexer();
        // The texts are named locals because the CLAP structs hold bare pointers to them, which
        // must stay valid until the declare call returns.
        const auto fileType = (pluginName + " preset").toStdString();
        // CLAP takes the extension without its dot, so the first character of the suffix is
        // dropped.
        const auto extension = juce::String (PresetManager::fileSuffix).substring (1).toStdString();
        const clap_preset_discovery_filetype type { fileType.c_str(), "A preset saved by the plug-in's preset browser",
                                                    extension.c_str() };
        if (! host.declare_filetype (&host, &type))
            return false;

        const auto factoryName = (pluginName + " factory presets").toStdString();
        // Sounds inside the plug-in have no path, so CLAP wants a null location for this kind.
        const clap_preset_discovery_location factory { CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, factoryName.c_str(),
                                                       CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr };
        if (! host.declare_location (&host, &factory))
            return false;

        // Installed folders only where a package put them; the user's folder always, as presets saved
        // later go there.
        for (const auto& folder : systemFolders)
            if (folder.isDirectory())
                declareFolder (CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, pluginName + " installed presets", folder);
        declareFolder (CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, pluginName + " user presets", userFolder);
        return true;
    }

    // The plug-in location yields the whole table in one call, a file at most one preset. A host
    // that stops early, by refusing begin_preset, is not an error and still gets true.
    bool getMetadata (uint32_t kind, const char* location, const clap_preset_discovery_metadata_receiver* receiver) noexcept override
    {
        if (receiver == nullptr)
            return false;
        if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN)
        {
            for (const auto& sound : setup.factory)
            {
                // The host gives this key back when the user picks the sound, and load() finds the
                // table entry by it.
                const auto key = ClapPresetDiscovery::loadKey (sound.name);
                if (! receiver->begin_preset (receiver, sound.name.toRawUTF8(), key.toRawUTF8()))
                    break;
                describe (*receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
                receiver->add_creator (receiver, makerName);
                if (sound.description.isNotEmpty())
                    receiver->set_description (receiver, sound.description.toRawUTF8());
            }
            return true;
        }

        // The path is checked before a juce::File is made from it, as that class expects an
        // absolute one.
        if (kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || location == nullptr || ! juce::File::isAbsolutePath (location))
        {
            receiver->on_error (receiver, 0, "Not a preset location of this plug-in.");
            return false;
        }
        const juce::File file (location);
        if (! file.existsAsFile())
        {
            receiver->on_error (receiver, ENOENT, (quoted (file.getFullPathName()) + " does not exist.").toRawUTF8());
            return false;
        }

        // Files of the installed folders are the maker's; any other is the user's own.
        const bool installed = std::any_of (systemFolders.begin(), systemFolders.end(),
                                            [&file] (const juce::File& folder) { return file.isAChildOf (folder); });
        // A file outside the installed folders counts as the user's, even if it lies outside the
        // user folder too. Files in subfolders of an installed folder count as installed.
        const bool isUser = ! installed;
        const auto info = PresetManager::describeFile (file, isUser ? PresetInfo::Kind::user : PresetInfo::Kind::factory,
                                                       setup, stateTag);
        // A file named after a sound of the table is its library copy: the table's entry stands for it.
        if (! info)
            return true;
        // The reason goes to the host through on_error, with 0 as the system error because no
        // system call failed.
        if (! info->isReadable())
        {
            receiver->on_error (receiver, 0,
                                (quoted (file.getFileName()) + " cannot be loaded: it is " + info->problem + ".").toRawUTF8());
            return false;
        }

        // The load key is null because a file holds a single preset, so its path is enough to find
        // it.
        if (! receiver->begin_preset (receiver, info->name.toRawUTF8(), nullptr))
            return true;
        describe (*receiver, isUser ? CLAP_PRESET_DISCOVERY_IS_USER_CONTENT : CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        if (! isUser)
            receiver->add_creator (receiver, makerName);
        // JUCE counts milliseconds since 1970 and CLAP seconds: 1,700,000,000,123 becomes
        // 1,700,000,000. JUCE gives 0 for a time it cannot read, which is passed on as unknown;
        // the creation time is always given as unknown.
        const auto modified = file.getLastModificationTime().toMilliseconds() / 1000;
        receiver->set_timestamps (receiver, CLAP_TIMESTAMP_UNKNOWN, modified > 0 ? (clap_timestamp) modified : CLAP_TIMESTAMP_UNKNOWN);
        return true;
    }

private:
    // Kept as a std::string so that describe() can hand out its c_str() without converting it for
    // each preset.
    std::string clapId;
    juce::String pluginName;
    // Has to stay declared before the two folder members: members are initialised in declaration
    // order, and both folders are worked out from its names.
    PresetManager::Setup setup;
    juce::String stateTag;
    juce::File userFolder;
    // Used twice: init() declares those that exist, and getMetadata() tells installed files from
    // the user's by them.
    juce::Array<juce::File> systemFolders;

    // The host's answer is ignored, so one refused folder does not keep the others from being
    // declared.
    void declareFolder (uint32_t flags, const juce::String& name, const juce::File& folder)
    {
        const auto& host = *indexer();
        const auto locationName = name.toStdString(), path = folder.getFullPathName().toStdString();
        const clap_preset_discovery_location location { flags, locationName.c_str(), CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                                        path.c_str() };
        host.declare_location (&host, &location);
    }

    // Call it only after begin_preset has returned true, since the receiver applies these calls to
    // the preset begun last.
    void describe (const clap_preset_discovery_metadata_receiver& receiver, uint32_t flags) const
    {
        const clap_universal_plugin_id id { "clap", clapId.c_str() };
        receiver.add_plugin_id (&receiver, &id);
        receiver.set_flags (&receiver, flags);
    }
};
} // namespace

// The IDs are built from library, not from lib, which has been moved from by then; library must
// therefore be declared ahead of them in the class. A CLAP ID "a.b" gives the provider ID
// "a.b.presets".
ClapPresetDiscovery::ClapPresetDiscovery (Library lib)
    : library (std::move (lib)), providerId ((library.clapId + ".presets").toStdString()),
      providerName ((library.pluginName + " presets").toStdString()), vendor (makerName)
{
    // The descriptor points into this object's strings, and clapFactory.owner at the object
    // itself, so it has to stay at one address for as long as a host uses the factory.
    descriptor = { CLAP_VERSION_INIT, providerId.c_str(), providerName.c_str(), vendor.c_str() };
    clapFactory.owner = this;
    // The callbacks are plain C function pointers, so these lambdas capture nothing and reach the
    // object through from(). There is one provider, at index 0.
    clapFactory.clap.count = [] (const clap_preset_discovery_factory*) -> uint32_t { return 1; };
    clapFactory.clap.get_descriptor = [] (const clap_preset_discovery_factory* f,
                                          uint32_t index) -> const clap_preset_discovery_provider_descriptor*
    { return index == 0 ? &from (f).descriptor : nullptr; };
    clapFactory.clap.create = [] (const clap_preset_discovery_factory* f, const clap_preset_discovery_indexer* indexer,
                                  const char* id) -> const clap_preset_discovery_provider*
    {
        const auto& self = from (f);
        if (indexer == nullptr || id == nullptr || self.providerId != id)
            return nullptr;
        // The host owns the result: the provider is deleted when the host calls its destroy
        // function.
        return (new Provider (&self.descriptor, indexer, self.library))->provider();
    };
}

const ClapPresetDiscovery& ClapPresetDiscovery::from (const clap_preset_discovery_factory* f) noexcept
{
    // The host passes back the address of the clap member that factory() gave it. The cast to
    // Factory holds only while clap is that struct's first member.
    return *reinterpret_cast<const Factory*> (f)->owner;
}

const void* ClapPresetDiscovery::factory (const char* factoryId) const noexcept
{
    // The compatibility ID serves hosts that ask under the older name; both get the same factory.
    // Any other ID, or null, gets a null pointer, which is how a CLAP module says it has no such
    // factory.
    if (factoryId != nullptr
        && (std::strcmp (factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0
            || std::strcmp (factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0))
        return &clapFactory.clap;
    return nullptr;
}

// Loads what a host picked, by the same kinds of location getMetadata() accepts. A failure comes
// back as a sentence for the user, and osError is set beside it only where a system error code
// fits.
juce::Result ClapPresetDiscovery::load (PresetManager& presets, uint32_t locationKind, const char* location,
                                        const char* key, int32_t& osError)
{
    osError = 0;
    if (locationKind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN)
    {
        // The index passed to loadFactory() is the position in this same table. If two sounds had
        // equal keys, the first would be loaded.
        const auto& factory = presets.getSetup().factory;
        const auto wanted = juce::String::fromUTF8 (key != nullptr ? key : "");
        for (size_t i = 0; i < factory.size(); ++i)
            if (loadKey (factory[i].name) == wanted)
                return presets.loadFactory ((int) i);
        return juce::Result::fail ("There is no factory preset " + quoted (wanted) + ".");
    }
    if (locationKind != CLAP_PRESET_DISCOVERY_LOCATION_FILE)
        return juce::Result::fail ("Presets are loaded from the plug-in or from a file, not from location kind "
                                   + juce::String (locationKind) + ".");

    const auto path = juce::String::fromUTF8 (location != nullptr ? location : "");
    if (! juce::File::isAbsolutePath (path))
        return juce::Result::fail ("A preset file is given by its full path, not " + quoted (path) + ".");
    const juce::File file (path);
    // Asked before existsAsFile(), which is false for a folder as well and would have it reported
    // as missing.
    if (file.isDirectory())
        return juce::Result::fail (quoted (path) + " is a folder, not a preset file.");
    if (! file.existsAsFile())
    {
        osError = ENOENT;
        return juce::Result::fail (quoted (path) + " does not exist.");
    }
    // As the browser lists a file: named after it. load() reads and checks the whole file first.
    return presets.load ({ file.getFileNameWithoutExtension(), PresetInfo::Kind::user, file, -1, {} });
}
} // namespace kivo
