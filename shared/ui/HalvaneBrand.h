#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The maker's brand mark for the editor header: brightens on hover and opens the maker's
// plug-ins page when clicked (not when dragged).
class HalvaneBrand : public juce::Component, public juce::SettableTooltipClient
{
public:
    HalvaneBrand();

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The address a click opens; empty: the brand is not a link.
    juce::String getAddress() const { return address; }
    // Opens an address; the browser by default, replaceable where no browser may be started.
    std::function<void (const juce::URL&)> openLink;

    // The image opacity for the current hover state.
    float currentOpacity() const { return isHovered() ? 0.95f : 0.65f; }

protected:
    virtual bool isHovered() const { return isMouseOver(); }

private:
    juce::Image image;
    juce::String address;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvaneBrand)
};
