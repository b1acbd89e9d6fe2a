#pragma once

#include "FactoryPreset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace kivo
{
// One preset a plug-in offers: a factory sound of its table, a factory file found in a preset folder,
// or one of the user's own. An entry whose file cannot be read carries the reason and is not loaded.
struct PresetInfo
{
    enum class Kind
    {
        factory,
        user
    };

    juce::String name;
    Kind kind = Kind::factory;
    juce::File file;       // none for a sound of the factory table
    int factoryIndex = -1; // the table's index, for a sound of the table
    juce::String problem;  // why the file cannot be read; empty when it can

    bool isFactory() const noexcept { return kind == Kind::factory; }
    bool isReadable() const noexcept { return problem.isEmpty(); }
};

// A plug-in's presets: its factory table, the factory files a package installs and the user's own
// presets, saved as .vstpreset files in one folder per plug-in that every format of it shares. It
// also keeps the name of the preset the sound came from on the root of the parameter tree's state
// ("presetName"), so that a saved project or preset file carries it; states without it load as
// before, with no name. The processor owns one; everything but currentName() and stateRestored()
// runs on the message thread.
class PresetManager
{
public:
    // One sound of the factory table, with the values it sets (to tell when the sound was changed).
    struct FactorySound
    {
        juce::String name, description;
        std::function<void (juce::AudioProcessorValueTreeState&)> apply;
        std::vector<std::pair<juce::String, float>> values;
        bool startsGroup = false; // a menu shows a separator before it
    };

    struct Setup
    {
        juce::String makerName, pluginName; // the folder <maker>/<plug-in>, as VST3 hosts name it
        juce::String classId;               // of the plug-in's .vstpreset files
        std::vector<FactorySound> factory;
        juce::StringArray uiProperties; // the editor's properties on the state's root: not part of a sound
    };

    static const juce::Identifier nameProperty;
    static constexpr const char* fileSuffix = ".vstpreset";
    static constexpr int maxNameLength = 64;

    PresetManager (juce::AudioProcessor&, juce::AudioProcessorValueTreeState&, Setup);

    // A sound of a plug-in's library table, applied as the table's values.
    static FactorySound fromTable (const FactoryPreset&);

    // The folders, at the platform's usual places for VST3 presets (see the definitions); the user's
    // is where presets are saved, the system's hold the factory files a package installs.
    static juce::File defaultUserFolder (const juce::String& maker, const juce::String& plugin);
    static juce::Array<juce::File> defaultSystemFolders (const juce::String& maker, const juce::String& plugin);
    const juce::File& getUserFolder() const noexcept { return userFolder; }
    const juce::Array<juce::File>& getSystemFolders() const noexcept { return systemFolders; }
    void setFolders (const juce::File& user, const juce::Array<juce::File>& system);

    const Setup& getSetup() const noexcept { return setup; }

    // Every preset: the factory table, factory files not in it, then the user's presets by name.
    // Files are read anew on each call.
    std::vector<PresetInfo> list() const;

    // A preset file as list() shows it, without a processor: named after the file, with the reason
    // it cannot be loaded if it is not a preset of the plug-in whose setup and state tag (the root of
    // its saved state) are given. Nothing for a file named after a sound of the table: the table's
    // entry stands for it.
    static std::optional<PresetInfo> describeFile (const juce::File&, PresetInfo::Kind, const Setup&,
                                                   const juce::String& stateTag);
    // The index of the table's sound of that name (in any case), or -1.
    static int factoryIndexOf (const Setup&, const juce::String& presetName);

    // The actions; a failed one changes nothing and says why in its result.
    juce::Result load (const PresetInfo&);
    // Loads sound `index` of the factory table.
    juce::Result loadFactory (int index);
    // Writes the current sound as the user preset `name`, replacing one of that name.
    juce::Result save (const juce::String& name);
    juce::Result rename (const PresetInfo&, const juce::String& newName);
    juce::Result remove (const PresetInfo&);
    // Copies a .vstpreset of this plug-in into the user's folder (replacing one of its name) and loads it.
    juce::Result importFile (const juce::File&);

    // Why a name cannot name a user preset (empty, too long, a character a file name cannot hold, or a
    // factory preset's name); empty when it can.
    juce::String problemWithName (const juce::String& name) const;
    bool userPresetExists (const juce::String& name) const;

    // The current preset's name (empty for none); any thread.
    juce::String currentName() const;
    // Names the current sound without loading anything (for a sound recognised as a preset's).
    void setCurrentName (const juce::String& presetName) { setName (presetName); }
    // Counts changes of the name, so that a view can notice one.
    int nameChangeCount() const noexcept { return nameChanges.load(); }
    // Whether a parameter differs from the current preset's value.
    bool isModified();

    // To be called by setStateInformation after the tree took a restored state (on any thread).
    void stateRestored();

    // The current state as a preset holds it: named `name`, without the editor's properties.
    juce::MemoryBlock presetState (const juce::String& name);

private:
    juce::AudioProcessor& processor;
    juce::AudioProcessorValueTreeState& tree;
    Setup setup;
    juce::File userFolder;
    juce::Array<juce::File> systemFolders;
    // Kept apart from the tree's state, which a restore on another thread may replace meanwhile.
    juce::Identifier stateType;

    mutable juce::SpinLock nameLock;
    juce::String name;
    std::atomic<int> nameChanges { 0 };

    // The values the current preset sets, for isModified; found again when the name changes.
    std::vector<std::pair<juce::String, float>> baseline;
    int baselineFor = -1;

    void setName (const juce::String&);
    juce::Result loadFile (const juce::File&, const juce::String& shownName);
    juce::Result writeUserPreset (const juce::File&, const juce::MemoryBlock& state);
    std::vector<std::pair<juce::String, float>> valuesOf (const PresetInfo&) const;
    juce::File userFileFor (const juce::String& presetName) const;
    int factoryIndexOf (const juce::String& presetName) const { return factoryIndexOf (setup, presetName); }
};
} // namespace kivo
