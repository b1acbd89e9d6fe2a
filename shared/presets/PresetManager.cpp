/*
 * Lists, loads, saves, renames, deletes and imports a plug-in's presets, which come from a table
 * in memory and from files in the user and system folders. Files are read through readPresetFile,
 * which unpacks the container and checks the root tag of the state inside. Saving runs the other
 * way: presetState names the processor's state and writeUserPreset wraps it and moves it into
 * place. The current name is held in a locked member and on the tree's root. Each change of it
 * raises a counter, by which isModified knows that its cached values are stale.
 */
#include "PresetManager.h"

#include "VstPresetFile.h"

#include <algorithm>
#include <cmath>

namespace kivo
{
const juce::Identifier PresetManager::nameProperty ("presetName");

namespace
{
constexpr auto maxPresetFileSize = 1 << 20; // a preset holds a few kilobytes; anything larger is not one

juce::String quoted (const juce::String& text) { return juce::String::fromUTF8 ("\u201c") + text + juce::String::fromUTF8 ("\u201d"); }

// A preset file's plug-in state, when the file is a readable preset of this plug-in.
struct FileState
{
    juce::MemoryBlock state;
    std::unique_ptr<juce::XmlElement> xml;
    // Empty means that state and xml are both usable. xml can be set beside a problem, when its
    // root tag is the wrong one, so callers test this text and not the pointer alone.
    juce::String problem;
};

// The first check to fail decides the problem. The size comes first so that an oversized file is
// not loaded into memory; then come the container with its class ID, and last the root tag of the
// XML, compared without regard to case.
FileState readPresetFile (const juce::File& file, const juce::String& classId, const juce::String& stateTag)
{
    FileState result;
    juce::MemoryBlock bytes;
    if (file.getSize() > maxPresetFileSize)
        result.problem = "too large for a preset";
    else if (! file.loadFileAsData (bytes))
        result.problem = "cannot be read";
    else if (auto read = vstpreset::read (bytes.getData(), bytes.getSize(), classId); ! read.pluginState)
        result.problem = read.problem;
    else
    {
        result.state = std::move (*read.pluginState);
        result.xml = juce::AudioProcessor::getXmlFromBinary (result.state.getData(), (int) result.state.getSize());
        if (result.xml == nullptr || ! result.xml->getTagName().equalsIgnoreCase (stateTag))
            result.problem = "damaged (no state of this plug-in)";
    }
    return result;
}

// Reads the PARAM children in which the parameter tree saves its values, in the parameters' own
// units. A missing value becomes NaN and is skipped by the finite test, where a default of 0 would
// pass for a real setting. Ids the tree does not have are skipped too.
std::vector<std::pair<juce::String, float>> parameterValuesIn (const juce::XmlElement& xml,
                                                               const juce::AudioProcessorValueTreeState& tree)
{
    std::vector<std::pair<juce::String, float>> values;
    for (const auto* param : xml.getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        const auto value = param->getDoubleAttribute ("value", std::nan (""));
        if (tree.getParameter (id) != nullptr && std::isfinite (value))
            values.emplace_back (id, (float) value);
    }
    return values;
}

juce::Result failure (const juce::String& message) { return juce::Result::fail (message); }
} // namespace

// The setup is moved into its member first, so the folders are worked out from setup and not from
// the emptied argument. This relies on setup being declared before the folders in the class.
PresetManager::PresetManager (juce::AudioProcessor& p, juce::AudioProcessorValueTreeState& t, Setup s)
    : processor (p), tree (t), setup (std::move (s)), userFolder (defaultUserFolder (setup.makerName, setup.pluginName)),
      systemFolders (defaultSystemFolders (setup.makerName, setup.pluginName)), stateType (t.state.getType())
{
}

// The name, description and values are copied, but the apply function keeps a reference to the
// preset, so the table entry must outlive the returned sound.
PresetManager::FactorySound PresetManager::fromTable (const FactoryPreset& preset)
{
    return { preset.name, preset.description,
             [&preset] (juce::AudioProcessorValueTreeState& t) { applyFactoryPreset (t, preset); }, preset.values };
}

// VST3's preset folders: on Linux ~/.vst3/presets and the shared folders a package installs into; on
// macOS ~/Library/Audio/Presets and /Library/Audio/Presets; on Windows "VST3 Presets" in the user's
// documents and in the machine's program data. Each holds <maker>/<plug-in>/.
juce::File PresetManager::defaultUserFolder (const juce::String& maker, const juce::String& plugin)
{
#if JUCE_MAC
    const auto root = juce::File ("~/Library/Audio/Presets");
#elif JUCE_WINDOWS
    const auto root = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("VST3 Presets");
#else
    const auto root = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/presets");
#endif
    return root.getChildFile (maker).getChildFile (plugin);
}

juce::Array<juce::File> PresetManager::defaultSystemFolders (const juce::String& maker, const juce::String& plugin)
{
#if JUCE_MAC
    juce::Array<juce::File> roots { juce::File ("/Library/Audio/Presets") };
#elif JUCE_WINDOWS
    juce::Array<juce::File> roots {
        juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory).getChildFile ("VST3 Presets")
    };
#else
    // The order counts: list() keeps the first of several files with one name, so /usr/share wins
    // over /usr/local/share.
    juce::Array<juce::File> roots { juce::File ("/usr/share/vst3/presets"), juce::File ("/usr/local/share/vst3/presets") };
#endif
    juce::Array<juce::File> folders;
    for (const auto& root : roots)
        folders.add (root.getChildFile (maker).getChildFile (plugin));
    return folders;
}

void PresetManager::setFolders (const juce::File& user, const juce::Array<juce::File>& system)
{
    userFolder = user;
    systemFolders = system;
}

int PresetManager::factoryIndexOf (const Setup& setup, const juce::String& presetName)
{
    for (size_t i = 0; i < setup.factory.size(); ++i)
        if (setup.factory[i].name.equalsIgnoreCase (presetName))
            return (int) i;
    return -1;
}

std::optional<PresetInfo> PresetManager::describeFile (const juce::File& file, PresetInfo::Kind kind, const Setup& setup,
                                                       const juce::String& stateTag)
{
    const auto presetName = file.getFileNameWithoutExtension();
    // The name is tested before the file is opened, so a library copy of a table's sound costs no
    // read.
    if (factoryIndexOf (setup, presetName) >= 0)
        return std::nullopt;
    // The index of -1 marks the entry as a file; load() and valuesOf() choose their path by it.
    PresetInfo info { presetName, kind, file, -1, {} };
    info.problem = readPresetFile (file, setup.classId, stateTag).problem;
    return info;
}

// The name is joined to the folder as it stands. The methods that write a preset therefore trim it
// and pass it through problemWithName first, which refuses path separators.
juce::File PresetManager::userFileFor (const juce::String& presetName) const
{
    return userFolder.getChildFile (presetName + fileSuffix);
}

std::vector<PresetInfo> PresetManager::list() const
{
    std::vector<PresetInfo> presets;
    for (size_t i = 0; i < setup.factory.size(); ++i)
        presets.push_back ({ setup.factory[i].name, PresetInfo::Kind::factory, {}, (int) i, {} });

    // A file named after a table's sound is that sound's library copy: the table's entry stands for it.
    const auto filesIn = [this] (const juce::File& folder, PresetInfo::Kind kind)
    {
        std::vector<PresetInfo> found;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileSuffix))
            if (auto info = describeFile (file, kind, setup, stateType.toString()))
                found.push_back (std::move (*info));
        // Natural order compares runs of digits as numbers, so "Bass 2" comes before "Bass 10".
        // Each folder is sorted by itself and the folders' groups follow one another.
        std::sort (found.begin(), found.end(),
                   [] (const auto& a, const auto& b) { return a.name.compareNatural (b.name) < 0; });
        return found;
    };

    // The list grows while this runs, so each file is compared with the table and with the folders
    // already added, in any case of letters. The user's files below are added without that test,
    // so one may share its name with an installed factory file.
    for (const auto& folder : systemFolders)
        for (auto& info : filesIn (folder, PresetInfo::Kind::factory))
            if (std::none_of (presets.begin(), presets.end(), [&] (const auto& p) { return p.name.equalsIgnoreCase (info.name); }))
                presets.push_back (std::move (info));

    for (auto& info : filesIn (userFolder, PresetInfo::Kind::user))
        presets.push_back (std::move (info));
    return presets;
}

juce::Result PresetManager::load (const PresetInfo& preset)
{
    // A valid index alone selects the table's sound, and the name is taken from the table and not
    // from the entry passed in.
    if (preset.factoryIndex >= 0 && preset.factoryIndex < (int) setup.factory.size())
    {
        const auto& sound = setup.factory[(size_t) preset.factoryIndex];
        sound.apply (tree);
        setName (sound.name);
        return juce::Result::ok();
    }
    // An entry listed with a problem is refused with that text. One listed as readable is read and
    // checked again by loadFile, since the file may have changed in between.
    if (! preset.isReadable())
        return failure (quoted (preset.name) + " cannot be loaded: the file is " + preset.problem + ".");
    return loadFile (preset.file, preset.name);
}

juce::Result PresetManager::loadFactory (int index)
{
    // Indexes count from 0 and the message from 1, so a bad index of 7 is reported as preset 8.
    if (index < 0 || index >= (int) setup.factory.size())
        return failure ("There is no factory preset " + juce::String (index + 1) + ".");
    return load ({ setup.factory[(size_t) index].name, PresetInfo::Kind::factory, {}, index, {} });
}

juce::Result PresetManager::loadFile (const juce::File& file, const juce::String& shownName)
{
    // The file is read and checked in full before the processor is touched, so a refused one
    // leaves the sound and the name as they were.
    const auto read = readPresetFile (file, setup.classId, stateType.toString());
    if (read.problem.isNotEmpty())
        return failure (quoted (file.getFileName()) + " cannot be loaded: it is " + read.problem + ".");

    // The editor's own properties stay as they are: a preset is a sound, not a window.
    juce::NamedValueSet kept;
    // Copied out before the restore, which may replace the tree's state and these properties with
    // it.
    for (const auto& property : setup.uiProperties)
        if (tree.state.hasProperty (property))
            kept.set (property, tree.state.getProperty (property));

    processor.setStateInformation (read.state.getData(), (int) read.state.getSize());

    // Removed before the kept ones return, so that a property which the file carries but the
    // session lacked does not slip in. If the file holds two and the session had one, only the
    // session's one remains, with its own value.
    for (const auto& property : setup.uiProperties)
        tree.state.removeProperty (property, nullptr);
    for (const auto& [property, value] : kept)
        tree.state.setProperty (property, value, nullptr);
    // Comes after the restore so that the name shown in the list replaces the one stored in the
    // file, which differs if the file was renamed outside the plug-in.
    setName (shownName);
    return juce::Result::ok();
}

juce::String PresetManager::problemWithName (const juce::String& presetName) const
{
    const auto trimmed = presetName.trim();
    if (trimmed.isEmpty())
        return "A preset needs a name.";
    // Counted in characters after trimming: 64 pass and 65 do not.
    if (trimmed.length() > maxNameLength)
        return "A preset name has at most " + juce::String (maxNameLength) + " characters.";
    // createLegalFileName drops what a file name cannot hold, so a difference reveals such a
    // character: "A/B" comes back as "AB" and is refused.
    if (juce::File::createLegalFileName (trimmed) != trimmed || trimmed.startsWithChar ('.'))
        return "A preset name cannot hold any of  / \\ : * ? \" < > |  or begin with a dot.";
    if (factoryIndexOf (trimmed) >= 0)
        return quoted (trimmed) + " is a factory preset, which cannot be replaced. Choose another name.";
    return {};
}

bool PresetManager::userPresetExists (const juce::String& presetName) const
{
    // Trimmed as in save(), so the answer is about the very file that save() would write.
    return userFileFor (presetName.trim()).existsAsFile();
}

// Starts from the processor's own saved state and not from the tree, so that whatever
// getStateInformation adds is kept. A state that is not JUCE's binary XML gives an empty block,
// which writeUserPreset reports as a failure.
juce::MemoryBlock PresetManager::presetState (const juce::String& presetName)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr)
        return {};
    for (const auto& property : setup.uiProperties)
        xml->removeAttribute (property);
    // Set on this copy and not on the tree, so the current name stays as it is until the file has
    // been written.
    xml->setAttribute (nameProperty, presetName);
    juce::MemoryBlock named;
    juce::AudioProcessor::copyXmlToBinary (*xml, named);
    return named;
}

juce::Result PresetManager::writeUserPreset (const juce::File& file, const juce::MemoryBlock& state)
{
    if (state.isEmpty())
        return failure ("The plug-in gave no state to save.");
    // The folder is made on the first save. It must exist before the write, because the temporary
    // file lies in the target's folder.
    if (! userFolder.isDirectory() && ! userFolder.createDirectory())
        return failure ("The preset folder " + quoted (userFolder.getFullPathName())
                        + " cannot be created. Check that you may write to its parent folder.");

    // Written beside its place and moved over it, so that a failed write leaves the old file whole.
    const auto bytes = vstpreset::write (setup.classId, state);
    juce::TemporaryFile temporary (file);
    if (! temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
        return failure ("The preset cannot be written to " + quoted (userFolder.getFullPathName())
                        + ". Check that the folder is writable and the disk is not full.");
    return juce::Result::ok();
}

juce::Result PresetManager::save (const juce::String& presetName)
{
    const auto trimmed = presetName.trim();
    if (const auto problem = problemWithName (trimmed); problem.isNotEmpty())
        return failure (problem);
    // An existing file of that name is replaced without a question here; userPresetExists lets a
    // caller ask beforehand. The current name changes only after a successful write.
    const auto result = writeUserPreset (userFileFor (trimmed), presetState (trimmed));
    if (result.wasOk())
        setName (trimmed);
    return result;
}

juce::Result PresetManager::rename (const PresetInfo& preset, const juce::String& newName)
{
    const auto trimmed = newName.trim();
    if (preset.isFactory())
        return failure ("Factory presets cannot be renamed.");
    if (! preset.isReadable())
        return failure (quoted (preset.name) + " cannot be renamed: the file is " + preset.problem + ".");
    if (const auto problem = problemWithName (trimmed); problem.isNotEmpty())
        return failure (problem);
    // An exact comparison: changing "bass" to "Bass" is a real rename and goes on.
    if (trimmed == preset.name)
        return juce::Result::ok();

    // The name inside the file changes too, so that a host loading it shows the new one.
    auto read = readPresetFile (preset.file, setup.classId, stateType.toString());
    if (read.problem.isNotEmpty())
        return failure (quoted (preset.name) + " cannot be renamed: the file is " + read.problem + ".");
    read.xml->setAttribute (nameProperty, trimmed);
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*read.xml, state);

    const auto target = userFileFor (trimmed);
    // Where file names ignore case, "bass" and "Bass" are the same file, and deleting the old path
    // would delete the preset just written. Paths that differ only in case therefore count as one.
    const auto sameFile = target.getFullPathName().equalsIgnoreCase (preset.file.getFullPathName());
    // The new file is written before the old one is deleted, so the preset exists under at least
    // one name throughout. If the deletion then fails, both files remain and the current name is
    // left alone.
    if (auto result = writeUserPreset (target, state); result.failed())
        return result;
    if (! sameFile && ! preset.file.deleteFile())
        return failure ("The preset was saved as " + quoted (trimmed) + ", but " + quoted (preset.file.getFullPathName())
                        + " cannot be removed.");

    if (currentName() == preset.name)
        setName (trimmed);
    return juce::Result::ok();
}

juce::Result PresetManager::remove (const PresetInfo& preset)
{
    if (preset.isFactory())
        return failure ("Factory presets cannot be deleted.");
    // A file that is already gone counts as deleted. Removing a preset leaves the current sound
    // and its name untouched.
    if (! preset.file.existsAsFile())
        return juce::Result::ok();
    if (! preset.file.deleteFile())
        return failure (quoted (preset.file.getFullPathName()) + " cannot be deleted. Check that its folder is writable.");
    return juce::Result::ok();
}

juce::Result PresetManager::importFile (const juce::File& file)
{
    const auto read = readPresetFile (file, setup.classId, stateType.toString());
    if (read.problem.isNotEmpty())
        return failure (quoted (file.getFileName()) + " cannot be imported: it is " + read.problem + ".");
    const auto presetName = file.getFileNameWithoutExtension().trim();
    if (const auto problem = problemWithName (presetName); problem.isNotEmpty())
        return failure (problem);

    const auto target = userFileFor (presetName);
    // A file that already lies in its place in the user's folder is only loaded. Any other is
    // copied byte for byte, so the name stored inside stays; the list and the loaded sound go by
    // the file name instead.
    if (target != file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        juce::TemporaryFile temporary (target);
        if (! userFolder.isDirectory() && ! userFolder.createDirectory())
            return failure ("The preset folder " + quoted (userFolder.getFullPathName()) + " cannot be created.");
        if (! temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize())
            || ! temporary.overwriteTargetFileWithTemporary())
            return failure ("The preset cannot be copied to " + quoted (userFolder.getFullPathName()) + ".");
    }
    return loadFile (target, presetName);
}

juce::String PresetManager::currentName() const
{
    // The copy is made under the lock, so a caller on another thread cannot meet a string that is
    // being replaced.
    const juce::SpinLock::ScopedLockType lock (nameLock);
    return name;
}

void PresetManager::setName (const juce::String& newName)
{
    {
        // The lock is released before the tree is changed. Listeners run inside setProperty and
        // may ask for currentName(), and a SpinLock taken twice by one thread would wait forever.
        const juce::SpinLock::ScopedLockType lock (nameLock);
        name = newName;
    }
    if (newName.isEmpty())
        tree.state.removeProperty (nameProperty, nullptr);
    else
        tree.state.setProperty (nameProperty, newName, nullptr);
    // Raised last, so that whoever notices the new count finds the new name already in place.
    ++nameChanges;
}

void PresetManager::stateRestored()
{
    // Works the opposite way to setName: the tree is the source and the member follows. A state
    // without the property gives an empty string, which stands for no preset.
    const auto restored = tree.state.getProperty (nameProperty).toString();
    {
        const juce::SpinLock::ScopedLockType lock (nameLock);
        name = restored;
    }
    ++nameChanges;
}

std::vector<std::pair<juce::String, float>> PresetManager::valuesOf (const PresetInfo& preset) const
{
    // An index of 0 or more must be one of the table's. For a file that cannot be read the result
    // is empty, and isModified then has nothing to compare.
    if (preset.factoryIndex >= 0)
        return setup.factory[(size_t) preset.factoryIndex].values;
    const auto read = readPresetFile (preset.file, setup.classId, stateType.toString());
    return read.xml != nullptr && read.problem.isEmpty() ? parameterValuesIn (*read.xml, tree)
                                                         : std::vector<std::pair<juce::String, float>> {};
}

bool PresetManager::isModified()
{
    // The count is read before the name. If another thread changes the name in between, the stored
    // count is already old and the next call builds the baseline again. It starts at -1 against a
    // counter of 0, so the first call builds it too.
    const auto changes = nameChanges.load();
    if (changes != baselineFor)
    {
        baselineFor = changes;
        baseline.clear();
        const auto current = currentName();
        // list() and valuesOf() read files, which is why this runs only after a name change.
        // Saving under the same name also raises the count, so the saved values become the new
        // baseline.
        if (current.isNotEmpty())
            for (const auto& preset : list())
                if (preset.name == current && preset.isReadable())
                {
                    baseline = valuesOf (preset);
                    break;
                }
    }

    for (const auto& [id, value] : baseline)
        if (auto* param = tree.getParameter (id))
        {
            const auto& range = param->getNormalisableRange();
            const auto now = tree.getRawParameterValue (id)->load();
            // The tolerance is a ten-thousandth of the range, enough to absorb rounding between
            // normalised and real values: a range of -24 to 24 allows 0.0048. Parameters the
            // preset does not set are not compared.
            if (std::abs (now - value) > 1.0e-4f * (range.end - range.start))
                return true;
        }
    return false;
}
} // namespace kivo
