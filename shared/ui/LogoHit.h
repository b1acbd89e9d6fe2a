#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// An invisible clickable area over the product logo the editor paints; reacts on the press.
class LogoHit : public juce::Component, public juce::SettableTooltipClient
{
public:
    LogoHit();

    void mouseDown (const juce::MouseEvent&) override;

    std::function<void()> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LogoHit)
};
