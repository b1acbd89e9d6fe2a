/*
 * Shows the current preset of a PresetManager and turns clicks into loads, saves, renames,
 * deletions and imports on it. The manager holds the real state; the browser keeps a copy of the
 * name and modified flag, which refresh() updates from the timer and after an action so that the
 * child buttons can draw from it. Menu item IDs are positions in menuPresets, so buildMenu() must
 * run before choose() can load a preset. Questions go through Dialogs and are answered later, when
 * the browser may be gone, so the callbacks hold a SafePointer and test it first. Failures come
 * back as a juce::Result and end in report().
 */
#include "PresetBrowser.h"

#include "KivoLookAndFeel.h"
#include "Theme.h"

namespace
{
constexpr int arrowWidth = 20;
// At 5 Hz a change made outside the browser shows after about 200 ms at the latest; the browser's
// own actions call refresh() themselves and do not wait for it.
constexpr int refreshHz = 5;

juce::String quoted (const juce::String& text)
{
    // The curly quotes go through fromUTF8 because juce::String takes a plain char literal to be
    // ASCII.
    return juce::String::fromUTF8 ("\u201c") + text + juce::String::fromUTF8 ("\u201d");
}

juce::PathStrokeType roundStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// The default Dialogs, built on JUCE's asynchronous windows: each call returns at once, and the
// answer arrives later through the callback. Callers must therefore pass callbacks that own what
// they need and refer to nothing on the caller's stack.
struct AlertDialogs : PresetBrowser::Dialogs
{
    explicit AlertDialogs (juce::Component& owner) : near (&owner) {}

    // The callback receives the text exactly as typed, which may be empty; trimming and checking
    // it is left to the caller.
    void askForName (const juce::String& title, const juce::String& message, const juce::String& initial,
                     std::function<void (const juce::String&)> onName) override
    {
        auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, near.getComponent());
        window->addTextEditor ("name", initial);
        // The numbers are the modal results the callback below tests: 1 for OK or Return, 0 for
        // Cancel or Escape.
        window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        if (auto* editor = window->getTextEditor ("name"))
            editor->setInputRestrictions (kivo::PresetManager::maxNameLength);
        // The last argument hands the window to JUCE, which deletes it once dismissed, so nothing
        // here may delete it. The callback runs before that deletion, which is why it can still
        // read the text editor through the raw pointer.
        window->enterModalState (true,
                                 juce::ModalCallbackFunction::create ([window, onName = std::move (onName)] (int result)
                                                                      {
                                                                          if (result == 1)
                                                                              onName (window->getTextEditorContents ("name"));
                                                                      }),
                                 true);
    }

    void confirm (const juce::String& title, const juce::String& message, const juce::String& button,
                  std::function<void()> onConfirmed) override
    {
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::QuestionIcon)
                           .withTitle (title)
                           .withMessage (message)
                           .withButton (button)
                           .withButton ("Cancel")
                           .withAssociatedComponent (near.getComponent());
        juce::AlertWindow::showAsync (options, [onConfirmed = std::move (onConfirmed)] (int result)
                                      {
                                          // With two buttons JUCE reports 1 for the first one
                                          // added and 0 for the second, so the order of the
                                          // withButton calls above matters: swapping them would
                                          // make Cancel confirm.
                                          if (result == 1)
                                              onConfirmed();
                                      });
    }

    void tell (const juce::String& title, const juce::String& message) override
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle (title)
                                          .withMessage (message)
                                          .withButton ("OK")
                                          .withAssociatedComponent (near.getComponent()),
                                      nullptr);
    }

    void chooseFile (std::function<void (const juce::File&)> onFile) override
    {
        // The chooser must outlive this call, since destroying it closes the dialog and drops the
        // answer. A member keeps it alive, and the next import replaces it.
        chooser = std::make_unique<juce::FileChooser> ("Import a preset", juce::File(),
                                                       juce::String ("*") + kivo::PresetManager::fileSuffix);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [onFile = std::move (onFile)] (const juce::FileChooser& c)
                              {
                                  // A cancelled chooser yields an empty File, which is filtered
                                  // out here so that onFile hears of real choices only.
                                  if (c.getResult() != juce::File())
                                      onFile (c.getResult());
                              });
    }

    // Becomes null when the owner is deleted; getComponent() then gives nullptr and the window
    // opens without an associated component.
    juce::Component::SafePointer<juce::Component> near;
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace

PresetBrowser::ArrowButton::ArrowButton (const juce::String& name, bool pointsLeft) : juce::Button (name), left (pointsLeft)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PresetBrowser::ArrowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto c = getLocalBounds().toFloat().getCentre();
    // Mirrors one shape for both directions. With d = 1 the ends lie at x + 2 and the tip at x -
    // 2, so it points left; with d = -1 the signs flip and it points right.
    const auto d = left ? 1.0f : -1.0f;
    juce::Path arrow;
    arrow.startNewSubPath (c.x + 2.0f * d, c.y - 4.0f);
    arrow.lineTo (c.x - 2.0f * d, c.y);
    arrow.lineTo (c.x + 2.0f * d, c.y + 4.0f);
    // Pressed wins over hover and focus. Keyboard focus brightens the arrow as hovering does, so
    // that it can be seen without a mouse.
    g.setColour (down ? Theme::cyan : highlighted || hasKeyboardFocus (false) ? Theme::text : Theme::muted);
    g.strokePath (arrow, roundStroke (1.6f));
}

PresetBrowser::NameButton::NameButton (PresetBrowser& b) : juce::Button ("Preset menu"), browser (b)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Draws from the browser's shownName and shownModified and not from the manager, so that the box,
// its tooltip and its accessible title agree between two refreshes.
void PresetBrowser::NameButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto area = getLocalBounds().toFloat();
    const auto shown = browser.shownName.isEmpty() ? juce::String (placeholder) : browser.shownName;
    const auto font = Theme::font (11.5f, false, 0.0f);
    g.setFont (font);

    // The name, then the modified mark (a small amber dot) right after it, both within the box.
    const auto textArea = area.withTrimmedLeft (12.0f).withTrimmedRight (browser.shownModified ? 36.0f : 26.0f);
    g.setColour (browser.shownName.isEmpty() ? Theme::muted : highlighted ? juce::Colours::white : Theme::text);
    g.drawText (shown, textArea, juce::Justification::centredLeft, true);
    if (browser.shownModified)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, shown, 0.0f, 0.0f);
        // The dot follows the text as drawn: a name too long for the box is cut to the width of
        // textArea, so the measured width is capped there too. In a button 160 wide, the modified
        // text area runs from 12 to 124, so the dot ends at 134 at most, clear of the chevron
        // drawn at 146.
        const auto textWidth = juce::jmin (textArea.getWidth(), glyphs.getBoundingBox (0, -1, true).getWidth());
        g.setColour (Theme::amber);
        g.fillEllipse (textArea.getX() + textWidth + 5.0f, area.getCentreY() - 2.5f, 5.0f, 5.0f);
    }

    KivoLookAndFeel::drawComboChevron (g, area.getRight() - 14.0f, area.getCentreY());
}

// The buttons get their no-preset texts before the first refresh(). If no preset is loaded,
// refresh() finds no difference from the empty initial state and changes nothing, so the tooltips
// set here stay.
PresetBrowser::PresetBrowser (kivo::PresetManager& manager)
    : presets (manager), menuButton (*this), previous ("Previous preset", true), next ("Next preset", false)
{
    dialogs = std::make_unique<AlertDialogs> (*this);
    setTitle ("Presets");
    // Groups the three buttons for keyboard focus and screen readers, so that they are reached as
    // the parts of "Presets".
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    for (auto* button : std::initializer_list<juce::Button*> { &menuButton, &previous, &next })
    {
        button->setTitle (button->getName());
        button->setWantsKeyboardFocus (true);
        addAndMakeVisible (button);
    }
    menuButton.setTooltip ("Choose, save, rename or delete a preset");
    previous.setTooltip ("Previous preset");
    next.setTooltip ("Next preset");
    menuButton.onClick = [this] { openMenu(); };
    previous.onClick = [this] { step (-1); };
    next.onClick = [this] { step (1); };

    refresh();
    startTimerHz (refreshHz);
}

// The Timer base stops itself when destroyed, and dialogs still open find their SafePointer null,
// so nothing needs to be cancelled here.
PresetBrowser::~PresetBrowser() = default;

// Replaces the default dialogs, for instance with ones that answer at once. The actions use the
// pointer without a check, so it must not be null.
void PresetBrowser::setDialogs (std::unique_ptr<Dialogs> d)
{
    dialogs = std::move (d);
}

void PresetBrowser::resized()
{
    auto area = getLocalBounds();
    // Cut from the right edge inwards, so the order decides the places: at a width of 200, next
    // takes 180 to 200, previous 160 to 180, and the name button the remaining 160.
    next.setBounds (area.removeFromRight (arrowWidth));
    previous.setBounds (area.removeFromRight (arrowWidth));
    menuButton.setBounds (area);
}

void PresetBrowser::paint (juce::Graphics& g)
{
    // Drawn as the kit's combo box, so that it reads as the same kind of control.
    KivoLookAndFeel::drawComboFace (g, getWidth(), getHeight(), menuOpen);

    // A hairline between the name and the arrows.
    g.setColour (Theme::line);
    // The half pixel centres the one-pixel line on a pixel column; on a whole number it would be
    // smeared over two columns.
    const auto x = (float) previous.getX() + 0.5f;
    g.drawLine (x, 6.0f, x, (float) getHeight() - 6.0f, 1.0f);
}

void PresetBrowser::refresh()
{
    const auto current = presets.currentName();
    // The modified flag counts only while a preset is named; with no name it is forced to false,
    // so the mark never stands beside the placeholder.
    const auto modified = current.isNotEmpty() && presets.isModified();
    // Runs on each timer tick, so everything below is skipped unless something changed. Without
    // this test a screen reader would be told of a new title five times a second.
    if (current != shownName || modified != shownModified)
    {
        shownName = current;
        shownModified = modified;
        const auto description = shownName.isEmpty() ? juce::String ("no preset")
                                                     : shownName + (shownModified ? " (modified)" : "");
        // A screen reader names the button with the preset it shows, and hears when that changes.
        menuButton.setTitle (shownName.isEmpty() ? juce::String ("Preset menu") : "Preset menu: " + description);
        menuButton.setDescription ("Current preset: " + description);
        // The handler is null while no accessibility client has caused one to be created; there is
        // then nobody to notify.
        if (auto* handler = menuButton.getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::titleChanged);
        menuButton.setTooltip (shownName.isEmpty() ? "Choose, save, rename or delete a preset"
                                                   : shownName + (shownModified ? ", modified since it was loaded" : "")
                                                         + ". Choose, save, rename or delete a preset");
        // Repainting the browser also redraws the name button, which lies inside its bounds and
        // reads the values set above.
        repaint();
    }
}

// Tells whether a separator belongs between two neighbours of the list. A preset outside the table
// has a negative factoryIndex: after index 3, the first -1 starts a group, and a -1 after another
// -1 does not.
bool PresetBrowser::startsGroup (const kivo::PresetInfo& preset, const kivo::PresetInfo& before) const
{
    // Installed files after the table; within the table, where the setup starts a group (Kivohall's
    // library after its four built-ins).
    if (preset.factoryIndex < 0)
        return before.factoryIndex >= 0;
    // The index is used unchecked, so a factoryIndex of 0 or more must lie within the setup's
    // factory table.
    return presets.getSetup().factory[(size_t) preset.factoryIndex].startsGroup;
}

juce::PopupMenu PresetBrowser::buildMenu()
{
    // Kept as a member so that an ID chosen later still means the preset that was shown, even if
    // the list has changed while the menu was open.
    menuPresets = presets.list();
    const auto current = presets.currentName();

    juce::PopupMenu menu;
    menu.addSectionHeader ("Factory");
    bool anyUser = false;
    for (size_t i = 0; i < menuPresets.size(); ++i)
    {
        const auto& preset = menuPresets[i];
        if (! preset.isFactory())
        {
            // The heading appears once, before the first user preset; anyUser also tells the code
            // after the loop whether a placeholder is needed.
            if (! anyUser)
                menu.addSectionHeader ("User");
            anyUser = true;
        }
        else if (i > 0 && startsGroup (preset, menuPresets[i - 1]))
        {
            menu.addSeparator();
        }

        // An unreadable preset stays in the menu, disabled and with its reason, and keeps its
        // position so that the IDs still match menuPresets.
        juce::PopupMenu::Item item (preset.isReadable() ? preset.name : preset.name + " (unreadable: " + preset.problem + ")");
        // The third preset, i = 2, gets ID 102. Starting at 100 keeps clear of the action IDs and
        // of 0, which JUCE reports when a menu is dismissed.
        item.itemID = firstPresetId + (int) i;
        item.isEnabled = preset.isReadable();
        item.isTicked = preset.isReadable() && preset.name == current;
        menu.addItem (std::move (item));
    }
    if (! anyUser)
    {
        menu.addSectionHeader ("User");
        menu.addItem (juce::PopupMenu::Item ("No presets of your own yet").setEnabled (false));
    }

    // The same test guards renameCurrent() and deleteCurrent(), so the items are enabled just when
    // those would act.
    const auto userPreset = currentUserPreset().has_value();
    menu.addSeparator();
    menu.addItem (saveAsId, "Save as...");
    menu.addItem (renameId, "Rename...", userPreset);
    menu.addItem (deleteId, "Delete", userPreset);
    menu.addItem (importId, "Import...");
    return menu;
}

void PresetBrowser::openMenu()
{
    // Set before the menu shows, so that paint() draws the box as open; the callback must clear it
    // on every outcome, including a dismissal.
    menuOpen = true;
    repaint();
    // The menu is a window of its own: it takes the editor's look only when told.
    auto menu = buildMenu();
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth()),
                               [safe = juce::Component::SafePointer<PresetBrowser> (this)] (int id)
                               {
                                   if (safe == nullptr)
                                       return;
                                   // Cleared before choose(), so that the box no longer looks open
                                   // while the chosen action shows a dialog.
                                   safe->menuOpen = false;
                                   safe->repaint();
                                   if (id != 0)
                                       safe->choose (id);
                               });
}

void PresetBrowser::choose (int id)
{
    switch (id)
    {
        case saveAsId: saveAs(); return;
        case renameId: renameCurrent(); return;
        case deleteId: deleteCurrent(); return;
        case importId: import(); return;
        default: break;
    }
    const auto index = id - firstPresetId;
    // IDs that match neither an action nor a listed preset are ignored: 50 gives index -50, and
    // any preset ID falls outside while menuPresets is still empty.
    if (index >= 0 && index < (int) menuPresets.size())
    {
        report ("Preset not loaded", presets.load (menuPresets[(size_t) index]));
        // Shows the new name at once instead of at the next timer tick.
        refresh();
    }
}

void PresetBrowser::step (int delta)
{
    // Takes a fresh list and not menuPresets, which is only as recent as the last menu. Unreadable
    // presets are left out, so the arrows pass over them instead of stopping at an error.
    std::vector<kivo::PresetInfo> readable;
    for (auto& preset : presets.list())
        if (preset.isReadable())
            readable.push_back (std::move (preset));
    if (readable.empty())
        return;

    const auto count = (int) readable.size();
    const auto current = presets.currentName();
    // Stays -1 when no preset is current, and also when the current name matches no readable
    // preset.
    int at = -1;
    for (int i = 0; i < count; ++i)
        if (readable[(size_t) i].name == current)
            at = i;
    // From no preset, the first step forward goes to the first, one back to the last.
    const auto target = at < 0 ? (delta > 0 ? 0 : count - 1) : ((at + delta) % count + count) % count;
    report ("Preset not loaded", presets.load (readable[(size_t) target]));
    refresh();
}

// Finds the user's preset behind the current name, or nothing when the name is empty or belongs to
// a factory or unreadable preset. It returns a copy, which callers can keep while a dialog is
// open.
std::optional<kivo::PresetInfo> PresetBrowser::currentUserPreset() const
{
    const auto current = presets.currentName();
    if (current.isNotEmpty())
        for (const auto& preset : presets.list())
            if (! preset.isFactory() && preset.isReadable() && preset.name == current)
                return preset;
    return std::nullopt;
}

// Silent on success, so callers can wrap any manager call in it without looking at the result
// first.
void PresetBrowser::report (const juce::String& title, const juce::Result& result)
{
    if (result.failed())
        dialogs->tell (title, result.getErrorMessage());
}

// Saves without asking, so callers must have checked the name and had any replacement confirmed.
void PresetBrowser::saveUnder (const juce::String& name)
{
    report ("Preset not saved", presets.save (name));
    refresh();
}

// Runs as a chain of answers: typed name, check, then either a save or a question before
// replacing. Cancelling any dialog ends the chain with nothing saved.
void PresetBrowser::saveAs()
{
    const auto suggestion = presets.currentName();
    dialogs->askForName ("Save preset", "A name for the preset:", suggestion,
                         [safe = juce::Component::SafePointer<PresetBrowser> (this)] (const juce::String& typed)
                         {
                             if (safe == nullptr)
                                 return;
                             auto& self = *safe;
                             const auto name = typed.trim();
                             // An empty text means the name is fine. This comes before the test
                             // for an existing preset, so that nobody is asked about replacing
                             // under a name that cannot be used.
                             if (const auto problem = self.presets.problemWithName (name); problem.isNotEmpty())
                                 return self.dialogs->tell ("Preset not saved", problem);
                             if (! self.presets.userPresetExists (name))
                                 return self.saveUnder (name);
                             // The second answer comes later still, so its lambda takes its own
                             // copies of safe and name and tests safe again; the reference self
                             // must not be captured.
                             self.dialogs->confirm ("Replace preset", "A preset named " + quoted (name) + " exists. Replace it?",
                                                    "Replace", [safe, name]
                                                    {
                                                        if (safe != nullptr)
                                                            safe->saveUnder (name);
                                                    });
                         });
}

void PresetBrowser::renameCurrent()
{
    const auto preset = currentUserPreset();
    if (! preset)
        return;
    // Captures the preset by value: if another one is loaded while the dialog is open, the rename
    // still applies to the preset the question named.
    dialogs->askForName ("Rename preset", "A new name for " + quoted (preset->name) + ":", preset->name,
                         [safe = juce::Component::SafePointer<PresetBrowser> (this), preset = *preset] (const juce::String& typed)
                         {
                             if (safe == nullptr)
                                 return;
                             auto& self = *safe;
                             const auto name = typed.trim();
                             // Shared by the direct path and the confirmed one. The latter runs
                             // after this callback has returned, so all captures are copies.
                             const auto apply = [safe, preset, name]
                             {
                                 if (safe == nullptr)
                                     return;
                                 safe->report ("Preset not renamed", safe->presets.rename (preset, name));
                                 safe->refresh();
                             };
                             if (const auto problem = self.presets.problemWithName (name); problem.isNotEmpty())
                                 return self.dialogs->tell ("Preset not renamed", problem);
                             // A change of case alone, such as "pad" to "Pad", is not a
                             // replacement: the preset found may be the very one being renamed.
                             // Renaming "Lead" to an existing "Pad" does ask.
                             if (name != preset.name && self.presets.userPresetExists (name)
                                 && ! name.equalsIgnoreCase (preset.name))
                                 return self.dialogs->confirm ("Replace preset",
                                                               "A preset named " + quoted (name) + " exists. Replace it?",
                                                               "Replace", apply);
                             apply();
                         });
}

void PresetBrowser::deleteCurrent()
{
    const auto preset = currentUserPreset();
    if (! preset)
        return;
    // The preset is fixed when the question is asked, so the one deleted is the one named in the
    // text, whatever is loaded by the time of the answer.
    dialogs->confirm ("Delete preset", "Delete the preset " + quoted (preset->name) + "? Its file is removed.", "Delete",
                      [safe = juce::Component::SafePointer<PresetBrowser> (this), preset = *preset]
                      {
                          if (safe == nullptr)
                              return;
                          safe->report ("Preset not deleted", safe->presets.remove (preset));
                          safe->refresh();
                      });
}

void PresetBrowser::import()
{
    dialogs->chooseFile ([safe = juce::Component::SafePointer<PresetBrowser> (this)] (const juce::File& file)
                         {
                             if (safe == nullptr)
                                 return;
                             auto& self = *safe;
                             // The preset's name comes from the file's name, trimmed as typed
                             // names are, and serves here to find a preset the import would
                             // replace.
                             const auto name = file.getFileNameWithoutExtension().trim();
                             const auto apply = [safe, file]
                             {
                                 if (safe == nullptr)
                                     return;
                                 // Whether the file holds a usable preset is left to importFile();
                                 // its failure reaches the user through report().
                                 safe->report ("Preset not imported", safe->presets.importFile (file));
                                 safe->refresh();
                             };
                             const auto existing = self.presets.getUserFolder().getChildFile (name + kivo::PresetManager::fileSuffix);
                             // Choosing a file that already is the user folder's own copy raises
                             // no question, since it would only ask about replacing the file with
                             // itself.
                             if (existing.existsAsFile() && existing != file)
                                 return self.dialogs->confirm ("Replace preset",
                                                               "A preset named " + quoted (name) + " exists. Replace it?",
                                                               "Replace", apply);
                             apply();
                         });
}
