#pragma once

#include "KitToggle.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A rounded on/off pill with a status light and a caption.
class PillToggle : public KitToggle
{
public:
    PillToggle (const juce::String& text, bool compact);

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    bool compact;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillToggle)
};
