#pragma once

#include "shared/presets/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The preset browser of every editor: a box showing the current preset's name (marked once a
// parameter moves away from it), arrows that step to the previous and next preset, and a menu of the
// factory presets and the user's own with "Save as...", "Rename...", "Delete" and "Import...".
// Drawn like the kit's combo box. Message thread only.
class PresetBrowser : public juce::Component, private juce::Timer
{
public:
    // The questions the browser asks; the default answers with the framework's alert windows.
    struct Dialogs
    {
        virtual ~Dialogs() = default;
        // Asks for a name; calls back with it, or not at all when cancelled.
        virtual void askForName (const juce::String& title, const juce::String& message, const juce::String& initial,
                                 std::function<void (const juce::String&)> onName) = 0;
        // Asks to go ahead; calls back only when the user does.
        virtual void confirm (const juce::String& title, const juce::String& message, const juce::String& button,
                              std::function<void()> onConfirmed) = 0;
        virtual void tell (const juce::String& title, const juce::String& message) = 0;
        // Asks for a .vstpreset file to import; calls back with it, or not at all when cancelled.
        virtual void chooseFile (std::function<void (const juce::File&)> onFile) = 0;
    };

    // The menu's actions, as item IDs; presets take the IDs from firstPresetId on, in list order.
    enum MenuId
    {
        saveAsId = 1,
        renameId,
        deleteId,
        importId,
        firstPresetId = 100
    };

    explicit PresetBrowser (kivo::PresetManager&);
    ~PresetBrowser() override;

    void setDialogs (std::unique_ptr<Dialogs>);

    void paint (juce::Graphics&) override;
    void resized() override;

    // What the box shows, as drawn.
    juce::String getShownName() const { return shownName; }
    bool isShownModified() const noexcept { return shownModified; }
    static constexpr const char* placeholder = "Choose...";

    // The menu as the box opens it, and what choosing item `id` of it does.
    juce::PopupMenu buildMenu();
    void choose (int id);
    void step (int delta);
    void saveAs();
    void renameCurrent();
    void deleteCurrent();
    void import();

    // Reads the name and the modified state now (the timer does so five times a second).
    void refresh();

    juce::Button& getPreviousButton() noexcept { return previous; }
    juce::Button& getNextButton() noexcept { return next; }
    juce::Button& getMenuButton() noexcept { return menuButton; }

private:
    struct ArrowButton : juce::Button
    {
        ArrowButton (const juce::String& name, bool pointsLeft);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        bool left;
    };

    struct NameButton : juce::Button
    {
        explicit NameButton (PresetBrowser& b);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        PresetBrowser& browser;
    };

    kivo::PresetManager& presets;
    std::unique_ptr<Dialogs> dialogs;
    NameButton menuButton;
    ArrowButton previous, next;
    std::vector<kivo::PresetInfo> menuPresets; // the list the open menu was built from
    juce::String shownName;
    bool shownModified = false;
    bool menuOpen = false;

    void timerCallback() override { refresh(); }
    void openMenu();
    bool startsGroup (const kivo::PresetInfo& preset, const kivo::PresetInfo& before) const;
    std::optional<kivo::PresetInfo> currentUserPreset() const;
    void report (const juce::String& title, const juce::Result&);
    void saveUnder (const juce::String& name);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};
