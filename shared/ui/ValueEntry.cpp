/*
 * Runs a text box that is laid over a control while a value is typed. open stores the apply
 * function and the component to refocus, then shows the box; Return, Escape and loss of focus all
 * end in close, which does its work once per opening.
 */
#include "ValueEntry.h"

#include "Theme.h"

ValueEntry::ValueEntry()
{
    setColour (juce::TextEditor::backgroundColourId, Theme::inset);
    setColour (juce::TextEditor::textColourId, Theme::text);
    setColour (juce::TextEditor::highlightColourId, Theme::cyanDeep);
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    setColour (juce::TextEditor::outlineColourId, Theme::cyanDeep);
    setColour (juce::TextEditor::focusedOutlineColourId, Theme::cyan);
    setColour (juce::CaretComponent::caretColourId, Theme::cyan);
    setJustification (juce::Justification::centred);
    setIndents (2, 0);
    setSelectAllWhenFocused (true);
    setTitle ("Value");

    onReturnKey = [this] { close (true); };
    onEscapeKey = [this] { close (false); };
    onFocusLost = [this]
    {
        focusAfter = nullptr; // focus went elsewhere on purpose: leave it there
        close (true);
    };
}

void ValueEntry::open (juce::Component& host, juce::Rectangle<int> area, const juce::String& text,
                       std::function<void (const juce::String&)> apply, juce::Component* returnFocusTo)
{
    applyText = std::move (apply);
    focusAfter = returnFocusTo;
    if (getParentComponent() != &host)
        host.addChildComponent (this);
    // Set before the text, since a new font applies to text inserted later. A height of 18 gives
    // 12; 24 gives 18, held at 14.
    setFont (Theme::mono (juce::jlimit (10.0f, 14.0f, (float) area.getHeight() - 6.0f)));
    setBounds (area);
    setText (text, false);
    opened = true;
    setVisible (true);
    toFront (false);
    grabKeyboardFocus();
    selectAll();
}

void ValueEntry::close (bool apply)
{
    if (! opened)
        return;
    // Cleared before hiding, because hiding a focused box triggers the focus-lost callback, which
    // calls close (true); otherwise Escape would still apply the text.
    opened = false;
    const auto text = getText();
    auto after = focusAfter;
    setVisible (false);
    if (apply && applyText)
        applyText (text);
    if (after != nullptr && after->isShowing())
        after->grabKeyboardFocus();
}
