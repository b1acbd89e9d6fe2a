#pragma once

#include "FocusRing.h"
#include "IconPainter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Chooses one of a few items (text or icon) laid side by side in a recessed well. With keyboard
// focus the arrow keys, Home and End choose, and Space or Return moves to the next item; its title
// (the parameter's name) and the item under the mouse or chosen make its tooltip.
class SegmentedControl : public juce::Component, public juce::TooltipClient
{
public:
    struct Item
    {
        juce::String label;
        IconPainter icon; // empty for a text item
    };

    SegmentedControl (std::vector<Item> items, bool compact);

    // Called with the new index after a click changed the selection.
    std::function<void (int)> onChange;

    // Sets the selection without calling onChange (for parameter callbacks).
    void setSelected (int index);
    int getSelected() const noexcept { return selected; }
    int getHover() const noexcept { return hover; }

    juce::Rectangle<float> segmentBounds (int index) const;
    // The index of the segment under the point, or -1.
    int segmentAt (juce::Point<float>) const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    juce::String getTooltip() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    int getNumItems() const noexcept { return (int) items.size(); }
    juce::String getItemLabel (int index) const;
    // Selects as a click does: repaints and calls onChange when the index is new.
    void choose (int index);

private:
    std::vector<Item> items;
    bool compact;
    int selected = 0;
    int hover = -1;
    FocusRing ring { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedControl)
};
