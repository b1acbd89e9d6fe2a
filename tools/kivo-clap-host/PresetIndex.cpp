/*
 * Walks a module's preset-discovery factory and gathers the providers, their locations and the
 * presets found there. For each provider, index() first runs init(), during which an Indexer
 * collects the declared file types and locations, and then asks for metadata file by file, with a
 * fresh Receiver for each call. Both helpers note the first broken rule in a problem string, which
 * index() turns into an exception once the provider has returned. A file that the provider rejects
 * with a reason is recorded in errors instead, and the walk goes on.
 */
#include "PresetIndex.h"

#include "ClapHost.h"

#include <clap/helpers/preset-discovery-indexer.hh>
#include <clap/helpers/preset-discovery-indexer.hxx>
#include <clap/helpers/preset-discovery-metadata-receiver.hh>
#include <clap/helpers/preset-discovery-metadata-receiver.hxx>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace kivo::claphost
{
namespace
{
std::string text (const char* s) { return s != nullptr ? s : ""; }

// Joins with commas and does not escape them: "a" and then "b" give "a,b", and an item that holds
// a comma looks like two.
void append (std::string& list, const std::string& item) { list += (list.empty() ? "" : ",") + item; }

class Indexer final : public clap::helpers::PresetDiscoveryIndexer<handler, checking>
{
public:
    Indexer() : PresetDiscoveryIndexer ("kivo-clap-host", "Halvane", "https://halvane.example", "1.0.0") {}

    std::vector<std::pair<std::string, std::string>> fileTypes;
    std::vector<PresetIndex::Location> locations;
    // True just while index() is inside the provider's init(), the one time CLAP allows
    // declarations. The declare methods refuse anything outside that window.
    bool initialising = false;
    std::string problem;

protected:
    bool declareFiletype (const clap_preset_discovery_filetype* type) noexcept override
    {
        if (! initialising || type == nullptr || type->name == nullptr)
            return fail ("declare_filetype outside init() or without a name");
        fileTypes.emplace_back (type->name, text (type->file_extension));
        return true;
    }

    bool declareLocation (const clap_preset_discovery_location* location) noexcept override
    {
        if (! initialising || location == nullptr || location->name == nullptr)
            return fail ("declare_location outside init() or without a name");
        const bool inPlugin = location->kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN;
        // The two sides must agree: a plug-in location has a null path, a file location a non-null
        // one. The second test refuses kinds beyond the two known here.
        if (inPlugin != (location->location == nullptr) || location->kind > CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN)
            return fail ("a location of the plug-in must have no path, a file location one");
        // The provider ID is left empty, as the indexer does not know it; index() fills it in.
        locations.push_back ({ {}, location->name, text (location->location), location->kind, location->flags });
        return true;
    }

    bool declareSoundPack (const clap_preset_discovery_soundpack*) noexcept override { return initialising; }

private:
    // The callbacks are noexcept, so throwing here would end the process. The first problem is
    // kept, as later ones may just follow from it.
    bool fail (const std::string& what)
    {
        if (problem.empty())
            problem = what;
        return false;
    }
};

// Gathers the presets of one get_metadata call.
class Receiver final : public clap::helpers::PresetDiscoveryMetadataReceiver<handler, checking>
{
public:
    Receiver (const PresetIndex::Location& where, std::string path) : location (where), file (std::move (path)) {}

    std::vector<PresetIndex::Preset> presets;
    std::string error, problem;

protected:
    void onError (int32_t osError, const char* message) noexcept override
    {
        // "cannot open" with system error 2 becomes "cannot open (error 2)". A null message with
        // error 0 leaves the text empty, which index() treats as a failure without a reason.
        error = text (message) + (osError != 0 ? " (error " + std::to_string (osError) + ")" : "");
    }

    bool beginPreset (const char* name, const char* loadKey) noexcept override
    {
        // Presets inside the plug-in are a container's: each needs a name and a key to load it by.
        if (location.kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && (name == nullptr || loadKey == nullptr))
            return misuse ("a preset inside the plug-in without a name or load key");
        PresetIndex::Preset preset;
        preset.provider = location.provider;
        preset.kind = location.kind;
        // The location's flags are the starting value; a later setFlags() replaces them and does
        // not merge.
        preset.flags = location.flags;
        preset.name = text (name);
        preset.loadKey = text (loadKey);
        preset.path = file;
        presets.push_back (preset);
        return true;
    }

    void addPluginId (const clap_universal_plugin_id* id) noexcept override
    {
        if (current() != nullptr && id != nullptr)
            append (current()->pluginIds, text (id->abi) + ":" + text (id->id));
    }

    void setFlags (uint32_t flags) noexcept override
    {
        if (current() != nullptr)
            current()->flags = flags;
    }

    void addCreator (const char* creator) noexcept override
    {
        if (current() != nullptr)
            append (current()->creators, text (creator));
    }

    void setDescription (const char* description) noexcept override
    {
        if (current() != nullptr)
            current()->description = text (description);
    }

private:
    const PresetIndex::Location& location;
    std::string file;

    // Metadata calls apply to the preset begun last. The pointer must not be kept, since the next
    // beginPreset() may move the vector's elements.
    PresetIndex::Preset* current()
    {
        if (presets.empty())
        {
            misuse ("metadata before begin_preset()");
            return nullptr;
        }
        return &presets.back();
    }

    bool misuse (const std::string& what)
    {
        if (problem.empty())
            problem = what;
        return false;
    }
};
} // namespace

PresetIndex::PresetIndex (const clap_plugin_entry& entry)
{
    const auto* factory = static_cast<const clap_preset_discovery_factory*> (entry.get_factory (CLAP_PRESET_DISCOVERY_FACTORY_ID));
    if (factory == nullptr)
        throw std::runtime_error ("the module offers no preset-discovery factory");
    const auto count = factory->count (factory);
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* descriptor = factory->get_descriptor (factory, i);
        if (descriptor == nullptr || descriptor->id == nullptr || descriptor->name == nullptr)
            throw std::runtime_error ("preset provider " + std::to_string (i) + " has no descriptor, ID or name");
        index (*factory, *descriptor);
    }
}

void PresetIndex::index (const clap_preset_discovery_factory& factory, const clap_preset_discovery_provider_descriptor& descriptor)
{
    const std::string id = descriptor.id;
    providers.push_back ({ id, descriptor.name, text (descriptor.vendor), {} });

    // Declared before owner, so it is destroyed after the provider, which holds a pointer to it
    // until then.
    Indexer indexer;
    const auto* provider = factory.create (&factory, indexer.indexer(), descriptor.id);
    if (provider == nullptr)
        throw std::runtime_error ("preset provider " + id + " could not be created");
    // Destroyed on every way out, as a host must.
    const std::unique_ptr<const clap_preset_discovery_provider, void (*) (const clap_preset_discovery_provider*)> owner (
        provider, [] (const clap_preset_discovery_provider* p) { p->destroy (p); });

    indexer.initialising = true;
    const bool initialised = provider->init (provider);
    indexer.initialising = false;
    // Tested before the result of init(), because it names the cause. A refused declaration
    // therefore throws even if the provider ignored the refusal and returned true.
    if (! indexer.problem.empty())
        throw std::runtime_error ("preset provider " + id + ": " + indexer.problem);
    if (! initialised)
        throw std::runtime_error ("preset provider " + id + " failed to initialise");
    providers.back().fileTypes = indexer.fileTypes;

    // extension() includes the dot, so a declared "abc" matches "x.abc", with case mattering. An
    // empty declared extension matches any file, while a provider that declared no types matches
    // none.
    const auto matchesType = [&] (const std::filesystem::path& path)
    {
        const auto extension = path.extension().string();
        return std::any_of (indexer.fileTypes.begin(), indexer.fileTypes.end(), [&] (const auto& type)
                            { return type.second.empty() || extension == "." + type.second; });
    };

    for (auto location : indexer.locations)
    {
        location.provider = id;
        locations.push_back (location);

        // Stays empty when the path is neither a directory nor a regular file, so such a location
        // is listed without presets or an error. The empty string added for a plug-in location
        // stands for its single call with a null path.
        std::vector<std::string> files;
        if (location.kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN)
            files.emplace_back();
        else if (std::error_code ec; std::filesystem::is_directory (location.path, ec))
        {
            for (const auto& item : std::filesystem::recursive_directory_iterator (location.path, ec))
                if (item.is_regular_file() && matchesType (item.path()))
                    files.push_back (item.path().string());
            // Directory iteration has no defined order; sorting keeps the index the same from run
            // to run.
            std::sort (files.begin(), files.end());
        }
        else if (std::filesystem::is_regular_file (location.path, ec))
            files.push_back (location.path);

        for (const auto& file : files)
        {
            // Receiver keeps a reference to location, which is this loop's own copy and outlives
            // it.
            Receiver receiver (location, file);
            const bool described = provider->get_metadata (provider, location.kind, file.empty() ? nullptr : file.c_str(),
                                                           receiver.receiver());
            if (! receiver.problem.empty())
                throw std::runtime_error ("preset provider " + id + ": " + receiver.problem + (file.empty() ? "" : " for " + file));
            if (! described && receiver.error.empty())
                throw std::runtime_error ("preset provider " + id + " failed on " + (file.empty() ? "its own presets" : file)
                                          + " without saying why");
            // Presets begun before a failure was reported are dropped with the receiver, so a
            // rejected file adds an error and no presets.
            if (! described)
                errors.push_back ({ id, file, receiver.error });
            else
                presets.insert (presets.end(), receiver.presets.begin(), receiver.presets.end());
        }
    }
}
} // namespace kivo::claphost
