#pragma once

#include "IconPainter.h"

#include "KitToggle.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A rounded on/off button showing a painted icon; its name is also its tooltip.
class IconToggle : public KitToggle
{
public:
    IconToggle (const juce::String& name, IconPainter icon);

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    IconPainter icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconToggle)
};
