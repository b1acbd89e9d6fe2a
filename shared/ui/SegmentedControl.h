#pragma once

#include "IconPainter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Chooses one of a few items (text or icon) laid side by side in a recessed well.
class SegmentedControl : public juce::Component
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

private:
    std::vector<Item> items;
    bool compact;
    int selected = 0;
    int hover = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedControl)
};
