#pragma once

#include "KitToggle.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A flat on/off switch: a light and a caption, the caption drawn from an image when one is given.
class DotToggle : public KitToggle
{
public:
    // Pass an empty image for a text caption.
    DotToggle (const juce::String& text, juce::Image titleImage);

    // The width the caption needs, light included.
    int getBestWidth() const;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Image titleImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DotToggle)
};
