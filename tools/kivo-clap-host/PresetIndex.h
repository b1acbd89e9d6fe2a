#pragma once

#include <clap/clap.h>

#include <string>
#include <vector>

namespace kivo::claphost
{
// A module's presets as a host's browser indexes them through the module's preset-discovery
// factory: every provider is created and initialised, the locations it declares are crawled (each
// file of a declared type in a folder, at any depth) and every preset's metadata is gathered. The
// provider's side is checked as strictly as the plug-in's: a misuse of the indexer or the receiver
// (a call out of order, a preset of a container without a name or key, a failure without an error)
// throws std::runtime_error.
class PresetIndex
{
public:
    struct Location
    {
        std::string provider, name, path; // path empty for presets inside the plug-in
        uint32_t kind = 0, flags = 0;
    };

    struct Preset
    {
        std::string provider, name, loadKey, path, creators, description, pluginIds;
        uint32_t kind = 0, flags = 0;
    };

    struct Error
    {
        std::string provider, path, message;
    };

    struct Provider
    {
        std::string id, name, vendor;
        std::vector<std::pair<std::string, std::string>> fileTypes; // name, extension
    };

    // Throws if the module offers no preset-discovery factory.
    explicit PresetIndex (const clap_plugin_entry&);

    std::vector<Provider> providers;
    std::vector<Location> locations;
    std::vector<Preset> presets;
    std::vector<Error> errors; // files the provider could not describe, with its reasons

private:
    void index (const clap_preset_discovery_factory&, const clap_preset_discovery_provider_descriptor&);
};
} // namespace kivo::claphost
