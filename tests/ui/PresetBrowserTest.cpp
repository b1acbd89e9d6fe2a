// The preset file format, the preset store of a plug-in and the browser that shows it, on a small
// plug-in of two parameters with two factory sounds and its own preset folders.
#include "shared/presets/PresetManager.h"
#include "shared/presets/VstPresetFile.h"
#include "shared/ui/ParameterHost.h"
#include "shared/ui/PresetBrowser.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// A small plug-in with real files in a temporary folder carries these tests from the bytes of a
// preset file, through the store that lists, saves and loads them, up to the browser. State passes
// from the parameter tree through XML into a binary block, which a preset file wraps together with
// a class id. Several instances often share one folder, so what one writes can be checked by what
// another reads. The browser's questions are answered at once by a scripted object whose answers
// must be set before the action is chosen.
juce::AudioProcessorValueTreeState::ParameterLayout soundLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                             juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                              juce::StringArray { "A", "B", "C" }, 0));
    return layout;
}

// The table holds values in the parameters' own units: 6 is the gain itself, and 1 for mode is the
// index of "B". Both names are also closed to user presets.
const kivo::FactoryPreset loud { "Loud", "Up", { { "gain", 6.0f }, { "mode", 1.0f } } };
const kivo::FactoryPreset quiet { "Quiet", "Down", { { "gain", -9.0f }, { "mode", 2.0f } } };

// A plug-in whose state is its tree, saved and restored as the vocoders and the chain do it.
struct SoundPlugin : ParameterHost
{
    // The presets member receives tree, so tree has to be declared before it; members are set up
    // in the order they are declared, whatever the order written here. The last list names the
    // properties that belong to a window and stay out of presets. Both folders lie under the one
    // given, so instances with the same folder see the same files.
    explicit SoundPlugin (const juce::File& folder)
        : ParameterHost ("SOUND", soundLayout()),
          tree (state),
          presets (*this, tree,
                   { "Maker", "Sound", kivo::vstpreset::componentClassId ("Mker", "Snd1"),
                     { kivo::PresetManager::fromTable (loud), kivo::PresetManager::fromTable (quiet) },
                     { "uiWidth" } })
    {
        presets.setFolders (folder.getChildFile ("user"), { folder.getChildFile ("system") });
    }

    // Writes the tree as XML in JUCE's binary wrapping, which is the form setStateInformation
    // reads back. If no XML can be made, the block stays as it came in.
    void getStateInformation (juce::MemoryBlock& block) override
    {
        if (const auto xml = tree.copyState().createXml())
            copyXmlToBinary (*xml, block);
    }

    // Takes either plain state bytes or a whole preset file, as stateToRestore unwraps the latter.
    // Bytes that yield no state, or XML with a tag other than "SOUND", leave the current sound as
    // it is.
    void setStateInformation (const void* data, int size) override
    {
        const auto block = kivo::vstpreset::stateToRestore (data, size, presets.getSetup().classId);
        if (! block)
            return;
        if (const auto xml = getXmlFromBinary (block->getData(), (int) block->getSize()); xml && xml->hasTagName ("SOUND"))
        {
            tree.replaceState (juce::ValueTree::fromXml (*xml));
            // The manager is told only after the tree has been replaced, because the preset name
            // it reports is carried in that tree. Called earlier, it would still find the old one.
            presets.stateRestored();
        }
    }

    juce::MemoryBlock saved()
    {
        juce::MemoryBlock block;
        getStateInformation (block);
        return block;
    }

    // Reads the plain value, such as -9 for gain or 2 for mode "C". The id must exist, because an
    // unknown one gives a null pointer that is dereferenced here.
    float value (const char* id) const { return tree.getRawParameterValue (id)->load(); }

    juce::AudioProcessorValueTreeState& tree;
    kivo::PresetManager presets;
};

// Keeps a folder for as long as a test runs and removes it with its contents, also when an ASSERT
// leaves the test early. The tests declare it first, so it is destroyed after the plug-ins that
// use it.
struct TempFolder
{
    juce::File dir = juce::File::createTempFile ("kivo-presets");
    // createTempFile only picks a name that is not in use and makes nothing on disk, so the
    // directory is created here.
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
};

// Packs a list into short texts so that order, origin and readability are checked in one
// comparison. "F:Loud" is read-only, "U:Mine" is the user's own, and "U:Cut!" is a user file that
// cannot be read.
juce::StringArray namesOf (const std::vector<kivo::PresetInfo>& list)
{
    juce::StringArray names;
    for (const auto& p : list)
        names.add ((p.isFactory() ? "F:" : "U:") + p.name + (p.isReadable() ? "" : "!"));
    return names;
}

// The result points into the list that was passed in, so the list has to outlive it. A call on a
// temporary list is fine within a single expression, where the temporary lives to its end; to keep
// the pointer longer, keep the list in a variable. A missing name gives null.
const kivo::PresetInfo* find (const std::vector<kivo::PresetInfo>& list, const juce::String& name)
{
    for (const auto& p : list)
        if (p.name == name)
            return &p;
    return nullptr;
}

// Answers the browser's questions as a test script says.
struct ScriptedDialogs : PresetBrowser::Dialogs
{
    // An empty nameToGive stands for a cancelled question: it is recorded but onName is not
    // called. Otherwise the answer comes before this returns, so a test can look at the result
    // right after choose.
    void askForName (const juce::String&, const juce::String&, const juce::String& initial,
                     std::function<void (const juce::String&)> onName) override
    {
        asked.add ("name:" + initial);
        if (nameToGive.isNotEmpty())
            onName (nameToGive);
    }
    void confirm (const juce::String& title, const juce::String&, const juce::String&, std::function<void()> onConfirmed) override
    {
        // The question is recorded before the answer is considered, so a test can tell a declined
        // question from one that was never asked.
        asked.add ("confirm:" + title);
        if (confirmAnswer)
            onConfirmed();
    }
    void tell (const juce::String&, const juce::String& message) override { told.add (message); }
    void chooseFile (std::function<void (const juce::File&)> onFile) override { onFile (fileToGive); }

    juce::String nameToGive;
    // Declining is the default, so nothing is replaced or deleted unless a test says so.
    bool confirmAnswer = false;
    juce::File fileToGive;
    juce::StringArray asked, told;
};
} // namespace

TEST (VstPresetFile, ClassIdIsTheWrappersAndAFileReadsBackItsState)
{
    // JUCE's VST3 wrapper: 0xABCDEF01, 0x9182FAEB, then the maker's and the plug-in's codes.
    EXPECT_EQ (kivo::vstpreset::componentClassId ("Hlvn", "Kvph"), "ABCDEF019182FAEB486C766E4B767068");

    // Each code of four characters becomes eight hex digits, so two of them fill the second half
    // of the 32-digit id checked above.
    const auto classId = kivo::vstpreset::componentClassId ("Mker", "Snd1");
    const juce::MemoryBlock state ("<SOUND/>", 8);
    const auto file = kivo::vstpreset::write (classId, state);
    EXPECT_EQ (juce::String::createStringFromData (file.getData(), 4), "VST3");
    const auto read = kivo::vstpreset::read (file.getData(), file.getSize(), classId);
    ASSERT_TRUE (read.pluginState.has_value()) << read.problem;
    EXPECT_EQ (*read.pluginState, state);
    // Plain state bytes pass through untouched; a preset file gives the state inside it.
    EXPECT_EQ (*kivo::vstpreset::stateToRestore (state.getData(), (int) state.getSize(), classId), state);
    EXPECT_EQ (*kivo::vstpreset::stateToRestore (file.getData(), (int) file.getSize(), classId), state);

    // Damaged and foreign files give no state, with a reason, and read nothing outside the bytes.
    const auto patched = [&file] (size_t at, std::initializer_list<juce::uint8> bytes)
    {
        // Patches a copy, so each row starts from the same intact file and carries one kind of
        // damage only.
        juce::MemoryBlock copy (file);
        for (auto b : bytes)
            static_cast<juce::uint8*> (copy.getData())[at++] = b;
        return copy;
    };
    // Counts back from the end because the list of chunks is the last part of the file; its entry
    // count follows four bytes in.
    const auto listAt = (size_t) file.getSize() - 48;
    // The list's offset is a 64-bit little-endian number at byte 40. Four bytes ff ff ff 7f there
    // make it about two thousand million, far past the end, and 0x80 in the eighth byte sets the
    // sign and makes it negative.
    const std::pair<const char*, juce::MemoryBlock> damaged[] = {
        { "foreign", kivo::vstpreset::write (kivo::vstpreset::componentClassId ("Othr", "Plug"), state) },
        { "header only", juce::MemoryBlock (file.getData(), 48) },
        { "cut in the list", juce::MemoryBlock (file.getData(), file.getSize() - 10) },
        { "list offset beyond the end", patched (40, { 0xff, 0xff, 0xff, 0x7f }) },
        { "list offset negative", patched (40, { 0, 0, 0, 0, 0, 0, 0, 0x80 }) },
        { "entry count huge", patched (listAt + 4, { 0xff, 0xff, 0xff, 0x7f }) },
        { "state size beyond the end", patched (listAt + 16, { 0xff, 0xff, 0xff, 0x7f }) },
        { "state offset negative", patched (listAt + 8, { 0, 0, 0, 0, 0, 0, 0, 0x80 }) },
        { "no state chunk", patched (listAt + 8, { 'X' }) },
    };
    for (const auto& [what, bytes] : damaged)
    {
        const auto result = kivo::vstpreset::read (bytes.getData(), bytes.getSize(), classId);
        EXPECT_FALSE (result.pluginState.has_value()) << what;
        EXPECT_TRUE (result.problem.isNotEmpty()) << what;
        // These bytes still begin with "VST3", so they must be refused here too, not passed
        // through as if they were plain state.
        EXPECT_FALSE (kivo::vstpreset::stateToRestore (bytes.getData(), (int) bytes.getSize(), classId).has_value()) << what;
    }
}

TEST (PresetManager, SavedPresetLoadsInAnotherInstanceWithTheSameStateAndKeepsItsWindow)
{
    TempFolder folder;
    SoundPlugin first (folder.dir), second (folder.dir);
    // The two windows get different widths, so that the check after loading can tell a kept width
    // from one that came with the preset.
    first.tree.state.setProperty ("uiWidth", 1200, nullptr);
    second.tree.state.setProperty ("uiWidth", 800, nullptr);
    first.set ("gain", 3.3f);
    first.set ("mode", 2.0f);

    // The blanks around the name are trimmed before it is used, both for the name shown and for
    // the file.
    ASSERT_TRUE (first.presets.save ("  My Sound ").wasOk());
    EXPECT_EQ (first.presets.currentName(), "My Sound");
    EXPECT_TRUE (folder.dir.getChildFile ("user/My Sound.vstpreset").existsAsFile());
    EXPECT_EQ (namesOf (first.presets.list()), juce::StringArray ({ "F:Loud", "F:Quiet", "U:My Sound" }));

    // The list stays in a variable because saved points into it and is still needed for the load.
    const auto listed = second.presets.list();
    const auto* saved = find (listed, "My Sound");
    ASSERT_NE (saved, nullptr);
    ASSERT_TRUE (second.presets.load (*saved).wasOk());
    EXPECT_EQ (second.presets.currentName(), "My Sound");
    EXPECT_NEAR (second.value ("gain"), 3.3f, 1e-6f);
    EXPECT_EQ (second.value ("mode"), 2.0f);
    // The window keeps its own width; the preset carries none.
    EXPECT_EQ ((int) second.tree.state.getProperty ("uiWidth"), 800);
    // A preset has no uiWidth, so it has to go from the second instance before the two states can
    // match byte for byte. The match covers the preset name as well as the parameter values.
    second.tree.state.removeProperty ("uiWidth", nullptr);
    EXPECT_EQ (second.saved(), first.presets.presetState ("My Sound"));
    EXPECT_FALSE (first.presets.presetState ("X").toString().contains ("uiWidth"));

    // The name travels with the saved state; a state saved without one names no preset.
    SoundPlugin third (folder.dir);
    const auto named = second.saved();
    third.setStateInformation (named.getData(), (int) named.getSize());
    EXPECT_EQ (third.presets.currentName(), "My Sound");
    SoundPlugin fresh (folder.dir);
    const auto unnamed = fresh.saved();
    EXPECT_FALSE (unnamed.toString().contains ("presetName"));
    // This instance still carries "My Sound" from the restore before. Restoring a state without a
    // name has to clear it, or the old name would be shown over a different sound.
    third.setStateInformation (unnamed.getData(), (int) unnamed.getSize());
    EXPECT_EQ (third.presets.currentName(), "");
}

TEST (PresetManager, FactorySoundsLoadTheirValuesAndTheModifiedMarkFollowsTheParameters)
{
    TempFolder folder;
    SoundPlugin p (folder.dir);
    EXPECT_FALSE (p.presets.isModified()) << "no preset, nothing to differ from";
    // The index counts in the order in which the factory sounds were given to the constructor, so
    // 1 is "Quiet".
    ASSERT_TRUE (p.presets.loadFactory (1).wasOk());
    EXPECT_EQ (p.presets.currentName(), "Quiet");
    EXPECT_NEAR (p.value ("gain"), -9.0f, 1e-6f);
    EXPECT_EQ (p.value ("mode"), 2.0f);
    EXPECT_FALSE (p.presets.isModified());
    p.set ("gain", -8.0f);
    EXPECT_TRUE (p.presets.isModified());
    p.set ("gain", -9.0f);
    // The mark comes from comparing values, not from remembering that something was touched, so
    // moving gain back to -9 clears it.
    EXPECT_FALSE (p.presets.isModified()) << "back at the preset's value";

    // A user preset's values come from its file, also after a host restored a state naming it.
    p.set ("mode", 0.0f);
    // Saving makes the new preset the current one, with the present values, gain -9 and mode 0, as
    // what later changes are compared with.
    ASSERT_TRUE (p.presets.save ("Mine").wasOk());
    EXPECT_FALSE (p.presets.isModified());
    const auto state = p.saved();
    SoundPlugin other (folder.dir);
    other.setStateInformation (state.getData(), (int) state.getSize());
    // This instance never saved or loaded "Mine". It knows the name from the restored state and
    // finds the values to compare with in the user folder that both share.
    EXPECT_FALSE (other.presets.isModified());
    other.set ("mode", 1.0f);
    EXPECT_TRUE (other.presets.isModified());

    // Factory sounds are read-only: no user preset can take their names.
    EXPECT_TRUE (p.presets.save ("loud").failed());
    // The name was given in lower case, so the comparison with "Loud" ignores case. This matters
    // on file systems that do not tell the two apart.
    EXPECT_FALSE (folder.dir.getChildFile ("user/loud.vstpreset").exists());
}

TEST (PresetManager, NamesRenameAndDelete)
{
    TempFolder folder;
    SoundPlugin p (folder.dir);
    // Covers an empty name, blanks only, both path separators, a character that some file systems
    // refuse, a leading dot that would hide the file, and a factory name.
    for (const auto* bad : { "", "   ", "a/b", "a\\b", "what?", ".hidden", "Quiet" })
        EXPECT_TRUE (p.presets.problemWithName (bad).isNotEmpty()) << bad;
    EXPECT_TRUE (p.presets.problemWithName (juce::String::repeatedString ("x", 65)).isNotEmpty());
    // The accented letter is two bytes in UTF-8 and has to be accepted. The space after it also
    // ends the hex escape, which would otherwise take in any hex digits that follow.
    EXPECT_TRUE (p.presets.problemWithName (juce::String::fromUTF8 ("Caf\xc3\xa9 Nuit 2")).isEmpty());

    p.set ("gain", 1.5f);
    ASSERT_TRUE (p.presets.save ("Old").wasOk());
    p.set ("gain", 2.5f);
    ASSERT_TRUE (p.presets.save ("Other").wasOk());
    // "Other" was saved last and is therefore current, so "Old" is loaded again to make the rename
    // below act on the current preset.
    ASSERT_TRUE (p.presets.load (*find (p.presets.list(), "Old")).wasOk());

    // Renaming the current preset renames its file, the name inside it and the name shown.
    ASSERT_TRUE (p.presets.rename (*find (p.presets.list(), "Old"), "New").wasOk());
    EXPECT_EQ (p.presets.currentName(), "New");
    EXPECT_FALSE (folder.dir.getChildFile ("user/Old.vstpreset").exists());
    SoundPlugin reader (folder.dir);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (folder.dir.getChildFile ("user/New.vstpreset").loadFileAsData (bytes));
    // Feeds the file's bytes straight into a plug-in, without the preset list, so the name checked
    // next can only come from inside the file. Moving the file alone would have left "Old" there.
    reader.setStateInformation (bytes.getData(), (int) bytes.getSize());
    EXPECT_EQ (reader.presets.currentName(), "New");
    EXPECT_NEAR (reader.value ("gain"), 1.5f, 1e-6f);

    // Onto an existing name it replaces that preset (the browser asks first); factory ones refuse.
    ASSERT_TRUE (p.presets.rename (*find (p.presets.list(), "New"), "Other").wasOk());
    // One user preset is left: the old "Other" is gone and the renamed file has taken its place,
    // with no second entry of that name.
    EXPECT_EQ (namesOf (p.presets.list()), juce::StringArray ({ "F:Loud", "F:Quiet", "U:Other" }));
    EXPECT_TRUE (p.presets.rename (*find (p.presets.list(), "Loud"), "Mine").failed());
    EXPECT_TRUE (p.presets.remove (*find (p.presets.list(), "Quiet")).failed());

    ASSERT_TRUE (p.presets.remove (*find (p.presets.list(), "Other")).wasOk());
    EXPECT_EQ (namesOf (p.presets.list()), juce::StringArray ({ "F:Loud", "F:Quiet" }));
    // Counts whatever is left in the folder, so a temporary file forgotten by a save or a rename
    // would show up too.
    EXPECT_EQ (folder.dir.getChildFile ("user").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (PresetManager, DamagedForeignAndInstalledFilesAndAnUnwritableFolder)
{
    TempFolder folder;
    SoundPlugin p (folder.dir);
    const auto user = folder.dir.getChildFile ("user"), system = folder.dir.getChildFile ("system");
    // The folders are made by hand, because the files below are written directly and not through a
    // save.
    user.createDirectory();
    system.createDirectory();

    p.set ("gain", 4.0f);
    // The name stored inside is "x", while the files made from it have other names. The list shows
    // the file's name, and so does currentName after loading, as the last check relies on.
    const auto good = kivo::vstpreset::write (p.presets.getSetup().classId, p.presets.presetState ("x"));
    system.getChildFile ("Installed.vstpreset").replaceWithData (good.getData(), good.getSize());
    system.getChildFile ("Loud.vstpreset").replaceWithData (good.getData(), good.getSize()); // a table copy
    user.getChildFile ("Cut.vstpreset").replaceWithData (good.getData(), good.getSize() / 2);
    user.getChildFile ("Noise.vstpreset").replaceWithText ("not a preset at all");
    const auto foreign = kivo::vstpreset::write (kivo::vstpreset::componentClassId ("Othr", "Plug"), p.saved());
    user.getChildFile ("Foreign.vstpreset").replaceWithData (foreign.getData(), foreign.getSize());
    // The wrapping and the class id are right here and only the state inside is not the plug-in's
    // XML. The list must still mark the file as unreadable, so looking at the header alone would
    // not do.
    const auto notOurs = kivo::vstpreset::write (p.presets.getSetup().classId, juce::MemoryBlock ("garbage", 7));
    user.getChildFile ("Garbage.vstpreset").replaceWithData (notOurs.getData(), notOurs.getSize());

    const auto list = p.presets.list();
    // The factory table comes first, then the installed files, then the user's by name. The
    // installed "Loud" does not appear a second time, as the table already has that name. Files
    // that cannot be read stay in the list with a mark.
    EXPECT_EQ (namesOf (list), juce::StringArray ({ "F:Loud", "F:Quiet", "F:Installed", "U:Cut!", "U:Foreign!",
                                                    "U:Garbage!", "U:Noise!" }));
    EXPECT_TRUE (find (list, "Foreign")->problem.contains ("another plug-in"));

    // The gain is moved away from the 4.0 held in the files, so that even a partial load would
    // show as a difference from the state taken next.
    p.set ("gain", -1.0f);
    const auto before = p.saved();
    for (const auto* name : { "Cut", "Noise", "Foreign", "Garbage" })
    {
        EXPECT_TRUE (p.presets.load (*find (list, name)).failed()) << name;
        EXPECT_EQ (p.saved(), before) << name << " changed the sound";
    }
    ASSERT_TRUE (p.presets.load (*find (list, "Installed")).wasOk());
    EXPECT_NEAR (p.value ("gain"), 4.0f, 1e-6f);

    // A folder that cannot be made: the save fails with the folder's name and writes nothing.
    const auto blocker = folder.dir.getChildFile ("file");
    // A plain file stands where the parent folder would be, so the directory cannot be created.
    // This needs no change of access rights and does not depend on who runs the test.
    blocker.replaceWithText ("a file where a folder should be");
    p.presets.setFolders (blocker.getChildFile ("user"), {});
    const auto result = p.presets.save ("Anything");
    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (blocker.getChildFile ("user").getFullPathName())) << result.getErrorMessage();
    // The failed save must not take over the name; the last preset that was loaded stays current.
    EXPECT_EQ (p.presets.currentName(), "Installed");
}

TEST (PresetBrowser, ShowsStepsMarksAndAsksBeforeReplacing)
{
    TempFolder folder;
    SoundPlugin p (folder.dir);
    PresetBrowser browser (p.presets);
    browser.setSize (240, 28);
    auto dialogs = std::make_unique<ScriptedDialogs>();
    // Taken before the object is handed over. Moving the unique_ptr does not move the object
    // itself, so the reference works for as long as the browser keeps these dialogs.
    auto& asked = *dialogs;
    browser.setDialogs (std::move (dialogs));

    EXPECT_EQ (browser.getShownName(), "");
    EXPECT_EQ (browser.getMenuButton().getTitle(), "Preset menu");
    EXPECT_EQ (browser.getNextButton().getTitle(), "Next preset");
    EXPECT_EQ (browser.getPreviousButton().getTooltip(), "Previous preset");
    EXPECT_TRUE (browser.getMenuButton().getWantsKeyboardFocus());

    // The arrows step through the presets, wrapping around; from none, back goes to the last.
    browser.step (-1);
    EXPECT_EQ (browser.getShownName(), "Quiet");
    // "Quiet" is the last of the two presets, so one step forward wraps around to the first.
    browser.step (1);
    EXPECT_EQ (browser.getShownName(), "Loud");
    EXPECT_NEAR (p.value ("gain"), 6.0f, 1e-6f);
    // A screen reader names the menu button with the preset, as the button shows it.
    EXPECT_EQ (browser.getMenuButton().getTitle(), "Preset menu: Loud");

    p.set ("gain", 0.0f);
    // The parameter was changed behind the browser's back, so it is brought up to date by hand
    // before its display is read.
    browser.refresh();
    EXPECT_TRUE (browser.isShownModified());
    EXPECT_EQ (browser.getMenuButton().getTitle(), "Preset menu: Loud (modified)");
    EXPECT_TRUE (browser.getMenuButton().getDescription().contains ("modified"));

    // Save as: the name shown is offered; a new name saves at once, an existing one asks first.
    asked.nameToGive = "Mine";
    browser.choose (PresetBrowser::saveAsId);
    // The whole record is compared, so this also shows that no confirmation was asked for a name
    // that was still free.
    EXPECT_EQ (asked.asked, juce::StringArray ({ "name:Loud" }));
    EXPECT_EQ (browser.getShownName(), "Mine");
    EXPECT_FALSE (browser.isShownModified());

    p.set ("gain", 7.0f);
    browser.choose (PresetBrowser::saveAsId);
    EXPECT_TRUE (asked.asked.contains ("confirm:Replace preset"));
    // A separate plug-in reads the preset from disk. The first one already has gain 7 in its
    // parameters, so it could not show whether the file was overwritten.
    SoundPlugin reader (folder.dir);
    ASSERT_TRUE (reader.presets.load (*find (reader.presets.list(), "Mine")).wasOk());
    EXPECT_NEAR (reader.value ("gain"), 0.0f, 1e-6f) << "declined: the file is as it was";
    asked.confirmAnswer = true;
    browser.choose (PresetBrowser::saveAsId);
    ASSERT_TRUE (reader.presets.load (*find (reader.presets.list(), "Mine")).wasOk());
    EXPECT_NEAR (reader.value ("gain"), 7.0f, 1e-6f);

    // A factory name is refused with a message.
    asked.nameToGive = "Loud";
    browser.choose (PresetBrowser::saveAsId);
    // Refusing the factory name is the first thing told in this test, so it is at index 0; none of
    // the steps before has led to a message.
    EXPECT_TRUE (asked.told[0].contains ("factory")) << asked.told[0];

    // The menu: factory presets, the user's own (the current one ticked), then the actions.
    folder.dir.getChildFile ("user/Broken.vstpreset").replaceWithText ("x");
    // The broken file was written after the last refresh and still has to appear, so building the
    // menu must look at the folder afresh.
    const auto menu = browser.buildMenu();
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Each entry becomes one piece of text: headers in brackets, separators as "--", a star
        // for the ticked entry and "(off)" for a disabled one. The joined string then fixes order,
        // tick and state in a single comparison.
        items.add (item.isSectionHeader ? "[" + item.text + "]"
                                        : item.isSeparator ? juce::String ("--")
                                                           : item.text + (item.isTicked ? " *" : "") + (item.isEnabled ? "" : " (off)"));
    }
    EXPECT_EQ (items.joinIntoString ("|"), "[Factory]|Loud|Quiet|[User]|Broken (unreadable: not a VST3 preset file) (off)|Mine *|"
                                           "--|Save as...|Rename...|Delete|Import...");

    // Rename and delete act on the current user preset, delete after asking.
    asked.nameToGive = "Renamed";
    browser.choose (PresetBrowser::renameId);
    EXPECT_EQ (browser.getShownName(), "Renamed");
    EXPECT_TRUE (folder.dir.getChildFile ("user/Renamed.vstpreset").existsAsFile());
    // Declines first, so the file must survive the question; only the second call, with the answer
    // changed, may delete it.
    asked.confirmAnswer = false;
    browser.choose (PresetBrowser::deleteId);
    EXPECT_TRUE (folder.dir.getChildFile ("user/Renamed.vstpreset").existsAsFile());
    asked.confirmAnswer = true;
    browser.choose (PresetBrowser::deleteId);
    EXPECT_FALSE (folder.dir.getChildFile ("user/Renamed.vstpreset").existsAsFile());

    // Import copies a preset file into the user's folder and loads it.
    p.set ("gain", -4.0f);
    // The file lies beside the user and system folders, not in them, so the store can only get at
    // it through the import.
    const auto outside = folder.dir.getChildFile ("Shared Sound.vstpreset");
    const auto bytes = kivo::vstpreset::write (p.presets.getSetup().classId, p.presets.presetState ("Shared Sound"));
    outside.replaceWithData (bytes.getData(), bytes.getSize());
    // Moves the gain away from what the file holds, so the -4 checked below must come from the
    // import having loaded the preset, not only from copying it.
    p.set ("gain", 0.0f);
    asked.fileToGive = outside;
    browser.choose (PresetBrowser::importId);
    EXPECT_EQ (browser.getShownName(), "Shared Sound");
    EXPECT_NEAR (p.value ("gain"), -4.0f, 1e-6f);
    EXPECT_TRUE (folder.dir.getChildFile ("user/Shared Sound.vstpreset").existsAsFile());
}
