#pragma once

#include "BandDisplay.h"
#include "ComputerKeys.h"
#include "KivoKeyboard.h"
#include "shared/ui/AboutPanel.h"
#include "shared/ui/DeviceNotice.h"
#include "shared/ui/Dial.h"
#include "shared/ui/HalvaneBrand.h"
#include "shared/ui/IconToggle.h"
#include "shared/ui/InlineDial.h"
#include "shared/ui/KivoLookAndFeel.h"
#include "shared/ui/LogoHit.h"
#include "shared/ui/PillToggle.h"
#include "shared/ui/PresetBrowser.h"
#include "shared/ui/SegmentedControl.h"
#include "shared/ui/Stepper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class KivophonProcessor;

// The editor of both vocoder deliverables. One fixed 920 x 640 design, scaled to the window
// width: header with logo, modulator meter and MIDI light; the band display, with the preset browser
// in its top left corner opposite the band selector; the controls card;
// and a keyboard row that slides open on demand. The window width and whether the keyboard row
// is shown are kept on the processor's state tree ("uiWidth", "uiKeys") so they travel with the
// saved state.
class KivophonEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    static constexpr int designWidth = 920;
    static constexpr int designHeight = 640;
    static constexpr int minWidth = 644;
    static constexpr int maxWidth = 2024;

    explicit KivophonEditor (KivophonProcessor&);
    ~KivophonEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // Every 33 ms: the keyboard-row animation, then the header meter, MIDI light and hint.
    void timerCallback() override;

    // With the keyboard row open, the computer's letter keys play it (ComputerKeys has the rule);
    // never while a text entry has the focus.
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;
    void focusOfChildComponentChanged (FocusChangeType) override;

    // Places every child of the design surface for the current keyboard-row position.
    void layoutContent();
    // Shows, hides and dims the controls that depend on the waveform and on unison.
    void updateCarrierOptions();

    // State of the header and the keyboard row, as drawn.
    float getKeysReveal() const noexcept { return keysReveal; }
    bool isMidiHintShown() const noexcept { return showMidiHint; }
    // What the hint says: in a host, to route a MIDI track; in the standalone application, to
    // connect a MIDI input or play the keyboard.
    juce::String getMidiHintText() const;
    bool isMidiLightLit() const noexcept { return midiLedTicks > 0; }
    float getInputLevelHold() const noexcept { return inputLevelHold; }
    // The keyboard offset in design units: how far the lower rows have moved up.
    int keyboardOffset() const noexcept;

    juce::Component& getContent() noexcept { return content; }
    IconToggle& getKeysToggle() noexcept { return keysToggle; }
    BandDisplay& getBandDisplay() noexcept { return bandDisplay; }
    PresetBrowser& getPresetBrowser() noexcept { return presetBrowser; }
    PillToggle& getSoloToggle() noexcept { return soloToggle; }
    PillToggle& getFollowToggle() noexcept { return followToggle; }
    PillToggle& getUnisonToggle() noexcept { return unisonToggle; }
    SegmentedControl& getCarrierSelector() noexcept { return carrierSelector; }
    Stepper& getVoicesStepper() noexcept { return voicesStepper; }
    Dial& getPwmDial() noexcept { return pwmDial; }
    PillToggle& getSustainToggle() noexcept { return sustainToggle; }
    KivoKeyboard& getKeyboard() noexcept { return keyboard; }
    ComputerKeys& getComputerKeys() noexcept { return computerKeys; }
    DeviceNotice& getDeviceNotice() noexcept { return deviceNotice; }
    LogoHit& getLogoHit() noexcept { return logoHit; }
    AboutPanel& getAboutPanel() noexcept { return *about; }

private:
    KivophonProcessor& processor;
    KivoLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow { this, 500 };
    juce::ComponentBoundsConstrainer constrainer;
    juce::Component content;
    juce::Image logo;
    HalvaneBrand brand;
    LogoHit logoHit;
    std::unique_ptr<AboutPanel> about;
    float keysReveal = 0.0f;
    float keysRevealTarget = 0.0f;

    InlineDial levelDial;
    IconToggle keysToggle;
    BandDisplay bandDisplay;
    PresetBrowser presetBrowser;
    PillToggle soloToggle;
    PillToggle followToggle;
    PillToggle unisonToggle;
    SegmentedControl carrierSelector;
    juce::ParameterAttachment carrierAttachment;
    Stepper voicesStepper;
    Dial pwmDial;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> soloAttachment, unisonAttachment, followAttachment;
    Dial clarityDial;
    Dial formantDial;
    Dial mixDial;
    Dial widthDial;
    PillToggle sustainToggle;
    KivoKeyboard keyboard;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> sustainAttachment;
    ComputerKeys computerKeys;
    DeviceNotice deviceNotice;

    void releaseComputerKeysUnlessFocused();

    float inputLevelHold = 0.0f;
    int lastNoteOnCount = 0;
    int midiLedTicks = 0;
    int signalTicks = 0;
    bool midiSeen = false;
    bool showMidiHint = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivophonEditor)
};
