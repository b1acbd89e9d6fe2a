/*
 * Declares the component that owns the sample controls and remembers the headings, captions and
 * boxes its paint needs.
 */
#pragma once

#include "GalleryProcessor.h"

#include <shared/ui/AboutPanel.h>
#include <shared/ui/Dial.h>
#include <shared/ui/DotToggle.h>
#include <shared/ui/HBar.h>
#include <shared/ui/HalvaneBrand.h>
#include <shared/ui/IconToggle.h>
#include <shared/ui/InlineDial.h>
#include <shared/ui/KivoLookAndFeel.h>
#include <shared/ui/LogoHit.h>
#include <shared/ui/PillToggle.h>
#include <shared/ui/SegmentedControl.h>
#include <shared/ui/Stepper.h>

#include <memory>
#include <vector>

// One surface with every control of the kit in each of its states, for looking at the kit as a whole.
class Gallery : public juce::Component
{
public:
    static constexpr int designWidth = 960;
    // The height while controls are being placed; the constructor ends by setting a larger one.
    static constexpr int designHeight = 930;

    explicit Gallery (GalleryProcessor&);
    ~Gallery() override;

    void paint (juce::Graphics&) override;

private:
    template <typename ComponentType, typename... Args>
    ComponentType& place (juce::Rectangle<int> bounds, const juce::String& caption, Args&&... args);
    void section (int y, const juce::String& title);

    // Declared before the controls so that it is destroyed after them.
    KivoLookAndFeel lookAndFeel;
    // Held by reference, so the processor must outlive the gallery.
    GalleryProcessor& processor;
    std::vector<std::unique_ptr<juce::Component>> controls;
    std::vector<std::pair<juce::Rectangle<int>, juce::String>> captions;
    std::vector<std::pair<int, juce::String>> sections;
    juce::Rectangle<int> shadowCard, glowCard, logoBox, aboutArea;
    juce::Image kivophonLogo, kivohallLogo;
    // Parent of the about panel, which controls owns. Being declared last, it is destroyed before
    // the panel.
    std::unique_ptr<juce::Component> aboutHost;
};
