#pragma once

#include "SpectrumView.h"
#include "shared/ui/AboutPanel.h"
#include "shared/ui/ChoiceBox.h"
#include "shared/ui/DeviceNotice.h"
#include "shared/ui/Dial.h"
#include "shared/ui/DotToggle.h"
#include "shared/ui/HBar.h"
#include "shared/ui/HalvaneBrand.h"
#include "shared/ui/KivoLookAndFeel.h"
#include "shared/ui/LogoHit.h"
#include "shared/ui/PresetBrowser.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class KivohallProcessor;

// The vocal chain's editor: one 960 x 462 design, scaled to the window width. A header with the
// logo, brand, host-less tempo and preset browser; a top card with the TONE, SPACE, ECHO and VERB
// sections; a bottom card with the cut filters, the spectrum, the mix bar and the output dial.
// Every child of the design surface carries its member name as component ID.
class KivohallEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int designWidth = 960;
    static constexpr int designHeight = 462;
    static constexpr int minWidth = 672, maxWidth = 2112;
    static constexpr int minHeight = 323, maxHeight = 1016;
    static constexpr float dimmedAlpha = 0.32f;

    explicit KivohallEditor (KivohallProcessor&);
    ~KivohallEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override {}

    // The design surface; its children are found by their component IDs.
    juce::Component& getContent() noexcept { return content; }
    DeviceNotice& getDeviceNotice() noexcept { return deviceNotice; }

    // Applies the switch, host-tempo and dimming state; what the 100 ms timer does.
    void updateState();

private:
    KivohallProcessor& processor;
    KivoLookAndFeel lookAndFeel;
    juce::Component content;
    juce::ComponentBoundsConstrainer constrainer;
    juce::Image logo;
    HalvaneBrand brand;
    LogoHit logoHit;
    std::unique_ptr<AboutPanel> about;

    DotToggle toneToggle, spaceToggle, echoToggle, verbToggle;
    DotToggle syncToggle, unisonToggle;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    std::unique_ptr<ButtonAttachment> toneAttachment, spaceAttachment, echoAttachment, verbAttachment;
    std::unique_ptr<ButtonAttachment> syncAttachment, unisonAttachment;

    Dial compDial, driveDial, airDial, widthDial, delayDial, reverbDial, decayDial, shimmerDial;
    Dial lowCutDial, highCutDial, outputDial;
    SpectrumView spectrum;
    DeviceNotice deviceNotice;
    HBar mixBar, delayMsBar, tempoBar;
    ChoiceBox divisionBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> divisionAttachment;
    PresetBrowser presetBrowser;

    juce::Rectangle<float> tempoCaption, presetCaption;
    bool hostTempoKnown = false;

    // Lets the switch and logo tooltips appear; lives on the editor, outside the scaled surface.
    juce::TooltipWindow tooltipWindow { this, 500 };

    void timerCallback() override;
    void layoutContent();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivohallEditor)
};
