/*
 * Turns captured processor states into preset folders that LV2 and VST3 hosts can read. takeStates
 * must run first; its list then feeds writeLv2Bundle and writeVst3Presets, which don't depend on
 * each other. The LV2 side writes Turtle text directly, while the VST3 side passes each state
 * through a loaded plug-in and saves what the host hands back. Both build their output inside
 * replaceFolder, and failures they detect surface as LibraryError.
 */
#include "PresetLibrary.h"

#include "plugin/lv2/Lv2StateProperty.h"

namespace kivo::presets
{
namespace
{
juce::String quoted (const juce::File& file) { return "'" + file.getFullPathName() + "'"; }

// Backslashes are doubled before quotes are escaped: a"b becomes a\"b. In the reverse order the
// backslash added for the quote would itself be doubled, and the quote would end the literal
// early.
juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// Builds a folder beside its final place and swaps it in, so that a failed run leaves the old
// folder (or none) rather than a half-written one.
void replaceFolder (const juce::File& target, const std::function<void (const juce::File&)>& fill)
{
    if (! target.getParentDirectory().createDirectory())
        throw LibraryError ("cannot create " + quoted (target.getParentDirectory()));
    // A sibling shares the target's parent, so the final move is a rename within one directory.
    // For a target named x.lv2 the staging folder is x.lv2.new; leftovers of an interrupted run
    // are cleared first so that they can't end up in the result.
    const auto staging = target.getSiblingFile (target.getFileName() + ".new");
    staging.deleteRecursively();
    if (! staging.createDirectory())
        throw LibraryError ("cannot create " + quoted (staging));
    try
    {
        fill (staging);
    }
    catch (...)
    {
        staging.deleteRecursively();
        // Rethrowing keeps the exception's type, which main relies on to catch LibraryError.
        throw;
    }
    // The old folder goes only after fill has returned, and it must go before the move, which
    // needs the name free.
    if (target.exists() && ! target.deleteRecursively())
        throw LibraryError ("cannot replace " + quoted (target));
    if (! staging.moveFileTo (target))
        throw LibraryError ("cannot move " + quoted (staging) + " to " + quoted (target));
}

void writeText (const juce::File& file, const juce::String& text)
{
    // The flags ask for UTF-8 without a byte order mark, and the last argument gives the same line
    // ends on every platform.
    if (! file.replaceWithText (text, false, false, "\n"))
        throw LibraryError ("cannot write " + quoted (file));
}

// Prefixes hold only within one Turtle document, so the manifest and each preset file start with
// this block.
const char* const turtlePrefixes = "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                                   "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                   "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                   "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                   "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                   "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
} // namespace

std::vector<PresetState> takeStates (const render::PluginEntry& plugin)
{
    std::vector<PresetState> states;
    for (const auto& preset : plugin.presets)
    {
        if (preset.library == nullptr)
            continue;
        // A new processor per preset keeps settings of one preset from leaking into the state of
        // the next.
        auto processor = plugin.create();
        preset.apply (*processor);
        // The pointer refers to the entry in plugin.presets, so the plug-in entry must outlive the
        // returned states.
        PresetState taken { &preset, {} };
        processor->getStateInformation (taken.state);
        if (taken.state.isEmpty())
            throw LibraryError ("plug-in '" + plugin.name + "' gave no state for preset '" + preset.name + "'");
        states.push_back (std::move (taken));
    }
    return states;
}

juce::String lv2PresetUri (const juce::String& pluginUri, const juce::String& presetName)
{
    // The URI follows the slug of the name, so a rename that changes the slug also changes the
    // URI.
    return pluginUri + "/presets/" + presetSlug (presetName);
}

juce::String lv2StateProperty (const juce::String& pluginUri)
{
    // The property under which JUCE's LV2 wrapper stores and restores the plug-in's whole state.
    return pluginUri + ":StateString";
}

void writeLv2Bundle (const std::vector<PresetState>& states, const juce::String& pluginUri, const juce::String& pluginName,
                     const juce::File& bundle)
{
    replaceFolder (bundle, [&] (const juce::File& dir)
    {
        juce::String manifest (turtlePrefixes);
        // The key must match the suffix in lv2StateProperty, or the property described here would
        // differ from the one the presets set.
        manifest << kivo::lv2::describeStateProperty (pluginUri.toStdString(), "StateString", "State", "string",
                                                      "The plug-in's saved state.");

        for (const auto& [preset, state] : states)
        {
            const auto uri = lv2PresetUri (pluginUri, preset->name);
            // Preset names need distinct slugs, since the slug decides both this file name and the
            // URI.
            const auto file = presetSlug (preset->name) + ".ttl";
            // Hosts find presets through the manifest and follow rdfs:seeAlso for the rest; the
            // relative file name resolves against the bundle folder.
            manifest << "\n<" << uri << ">\n"
                     << "    a pset:Preset ;\n"
                     << "    lv2:appliesTo <" << pluginUri << "> ;\n"
                     << "    rdfs:seeAlso <" << file << "> .\n";

            // The plug-in is described as in its own bundle, so that the preset validates on its own.
            juce::String ttl (turtlePrefixes);
            // toBase64Encoding writes JUCE's own form, the byte count and a dot before the
            // characters, so a 3-byte state starts with "3.". Standard base64 would not decode on
            // the plug-in side.
            ttl << "<" << pluginUri << ">\n"
                << "    a lv2:Plugin ;\n"
                << "    doap:name " << turtleString (pluginName) << " .\n\n"
                << "<" << uri << ">\n"
                << "    a pset:Preset ;\n"
                << "    lv2:appliesTo <" << pluginUri << "> ;\n"
                << "    rdfs:label " << turtleString (preset->name) << " ;\n"
                << "    rdfs:comment " << turtleString (preset->description) << " ;\n"
                << "    state:state [\n"
                << "        <" << lv2StateProperty (pluginUri) << "> " << turtleString (state.toBase64Encoding()) << "\n"
                << "    ] .\n";
            writeText (dir.getChildFile (file), ttl);
        }
        writeText (dir.getChildFile ("manifest.ttl"), manifest);
    });
}

juce::File writeVst3Presets (const std::vector<PresetState>& states, const juce::File& vst3Bundle, const juce::File& root)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, vst3Bundle.getFullPathName());
    if (found.isEmpty())
        throw LibraryError ("no VST3 plug-in found in " + quoted (vst3Bundle));

    // A bundle may hold several plug-in classes; the first one found is used. The reference points
    // into found, which must stay alive as long as it is used.
    const auto& description = *found[0];
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
    if (instance == nullptr)
        throw LibraryError ("cannot load " + quoted (vst3Bundle) + ": " + error);

    // The preset folder convention: <vendor>/<plug-in name as the class info gives it>.
    const auto folder = root.getChildFile (juce::File::createLegalFileName (description.manufacturerName))
                            .getChildFile (juce::File::createLegalFileName (description.name));

    struct PresetWriter : juce::ExtensionsVisitor
    {
        // getExtensions calls this back for a VST3 instance; for another kind the block would stay
        // empty.
        void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
        juce::MemoryBlock preset;
    };

    replaceFolder (folder, [&] (const juce::File& dir)
    {
        for (const auto& [preset, state] : states)
        {
            // The host's own session form: the component's state, which the wrapper reads as a
            // plain plug-in state when it carries none of the wrapper's own data.
            juce::XmlElement session ("VST3PluginState");
            session.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
            juce::MemoryBlock sessionBlock;
            // Wraps the XML in JUCE's binary form, which the hosted instance's setStateInformation
            // unpacks again.
            juce::AudioProcessor::copyXmlToBinary (session, sessionBlock);
            instance->setStateInformation (sessionBlock.getData(), (int) sessionBlock.getSize());

            // The state must be set before the preset is fetched. A new writer per preset means an
            // empty result can't be hidden by the previous preset's data.
            PresetWriter writer;
            instance->getExtensions (writer);
            if (writer.preset.isEmpty())
                throw LibraryError ("the VST3 host wrote no preset for '" + preset->name + "'");

            // Files here carry the display name, not the slug used for LV2.
            const auto file = dir.getChildFile (juce::File::createLegalFileName (preset->name) + ".vstpreset");
            if (! file.replaceWithData (writer.preset.getData(), writer.preset.getSize()))
                throw LibraryError ("cannot write " + quoted (file));
        }
    });
    return folder;
}
} // namespace kivo::presets
