/*
 * Lays out and paints the vocoder's window, ties its controls to the processor's parameters and
 * plays notes from the computer's keys. Positions are in design units: resized scales the content
 * component as a whole, and paint applies the same transform to what it draws itself. A timer
 * steps the keyboard row open or shut, decays the input meter and runs the MIDI light and hint.
 * Controls and painted card move together because layoutContent and paint both use keyboardOffset.
 * The window width and the row's open state live as properties in the parameter state tree, from
 * which the constructor restores them.
 */
#include "KivophonEditor.h"

#include "Icons.h"
#include "KivophonProcessor.h"
#include "shared/ui/FocusRing.h"
#include "shared/ui/KivoLinks.h"
#include "shared/ui/SmoothImage.h"
#include "shared/ui/Theme.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
constexpr int keyboardRowHeight = 104;     // how far the lower rows move up when the keyboard opens
constexpr float revealStep = 0.14f;        // per tick: a full opening takes 8 ticks
constexpr float revealShownAbove = 0.98f;  // keyboard, sustain and their card appear only at the end
// At 33 ms a tick the light stays on for about 0.2 s after the latest note-on.
constexpr int midiLightTicks = 6;
constexpr int hintAfterSignalTicks = 46;   // about 1.5 s of voice without a note-on
constexpr float signalPresentAbove = 0.01f; // -40 dBFS
// Applied once per tick: a full-scale peak needs 29 ticks, roughly one second, to fall below
// signalPresentAbove.
constexpr float meterHoldDecay = 0.85f;

const juce::Identifier uiWidthId ("uiWidth");
const juce::Identifier uiKeysId ("uiKeys");

// The host format shown in the About panel. Outside any plug-in wrapper (the offline renderer, the
// tests) the framework says "Undefined", which is no format: show none.
juce::Image loadImage (const char* data, int size)
{
    // The cache lets a reopened editor reuse an image that is still held instead of decoding it
    // again.
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

KivophonEditor::KivophonEditor (KivophonProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      levelDial (p.apvts, "level", "LEVEL", Theme::cyan, true),
      keysToggle ("Keyboard", Icons::keyboard),
      bandDisplay (p),
      presetBrowser (p.presets),
      soloToggle ("SOLO", true),
      followToggle ("FOLLOW", true),
      unisonToggle ("UNISON", false),
      carrierSelector ({ { "Saw", Icons::saw }, { "Super Saw", Icons::superSaw }, { "Square", Icons::square } }, false),
      carrierAttachment (*p.apvts.getParameter ("carrier"),
                         [this] (float value)
                         {
                             // Rounding and limiting turn the parameter's float into a valid index
                             // of the three carriers, so 1.0 selects Super Saw. The options are
                             // refreshed here too, because host automation changes the carrier
                             // without a click on the selector.
                             carrierSelector.setSelected (juce::jlimit (0, 2, juce::roundToInt (value)));
                             updateCarrierOptions();
                         },
                         nullptr),
      voicesStepper (p.apvts, "voices", "VOICES"),
      pwmDial (p.apvts, "pwm", "PWM", Theme::cyan, false, Dial::Look::compact),
      clarityDial (p.apvts, "clarity", "CLARITY", Theme::cyan, false, Dial::Look::large),
      formantDial (p.apvts, "formant", "FORMANT", Theme::cyan, true, Dial::Look::large),
      mixDial (p.apvts, "mix", "MIX", Theme::violet, false, Dial::Look::large),
      widthDial (p.apvts, "width", "WIDTH", Theme::cyan, false, Dial::Look::large),
      sustainToggle ("SUSTAIN", false),
      keyboard (p.keyboardState),
      computerKeys (p.keyboardState),
      lastNoteOnCount (p.noteOnCount.load())
{
    // The look-and-feel is only referenced by the component, not owned, so the destructor has to
    // detach it again.
    setLookAndFeel (&lookAndFeel);
    logo = loadImage (BinaryData::kivophon_logo_png, BinaryData::kivophon_logo_pngSize);

    addAndMakeVisible (content);
    content.addAndMakeVisible (brand);
    brand.setBounds (262, 19, 116, 28);
    for (auto* c : std::initializer_list<juce::Component*> { &levelDial, &keysToggle, &bandDisplay, &presetBrowser, &soloToggle,
                                                            &unisonToggle, &carrierSelector, &voicesStepper, &pwmDial,
                                                            &clarityDial, &formantDial, &mixDial, &widthDial,
                                                            &sustainToggle, &keyboard, &followToggle })
        content.addAndMakeVisible (c);

    soloAttachment = soloToggle.attach (p.apvts, "carrierSolo");
    unisonAttachment = unisonToggle.attach (p.apvts, "unison");
    sustainAttachment = sustainToggle.attach (p.apvts, "sustain");
    carrierSelector.setTitle (p.apvts.getParameter ("carrier")->getName (64));
    // The attachment sets the toggle with a synchronous click, so this also runs when "unison"
    // changes from the host or a restored state.
    unisonToggle.onClick = [this] { updateCarrierOptions(); };
    soloToggle.setTooltip ("Hear only the carrier");
    followAttachment = followToggle.attach (p.apvts, "follow");
    followToggle.setTooltip ("The carrier follows the voice's pitch: no MIDI needed");
    // The choice is sent as one complete gesture, so a host recording automation sees its begin,
    // change and end together.
    carrierSelector.onChange = [this] (int index) { carrierAttachment.setValueAsCompleteGesture ((float) index); };
    pwmDial.showValue = false;
    // Runs the attachment's callback once, so the selector and the visibility of the carrier
    // options match the parameter before anything is shown. The unison toggle is attached earlier
    // because updateCarrierOptions reads it.
    carrierAttachment.sendInitialUpdate();

    keyboard.setColour (juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour (0xff0a0f1a));
    keyboard.setColour (juce::MidiKeyboardComponent::blackNoteColourId, juce::Colour (0xff080b14));
    keyboard.setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, juce::Colour (0xff0a0f1a));
    keyboard.setColour (juce::MidiKeyboardComponent::shadowColourId, juce::Colours::transparentBlack);
    // Notes 48 to 83 are three whole octaves, 21 white keys, the number layoutContent divides the
    // width by. Change both together.
    keyboard.setAvailableRange (48, 83);
    keyboard.setScrollButtonsVisible (false);
    // The framework's keyboard has its own mapping of letter keys to notes; without focus it
    // leaves the letters to the editor's keyPressed.
    keyboard.setWantsKeyboardFocus (false);
    keyboard.showLettersOf (&computerKeys);
    // An octave shift changes which key each letter plays, so the drawn letters have to be
    // refreshed.
    computerKeys.onOctaveChange = [this] { keyboard.repaint(); };
    keysToggle.onClick = [this]
    {
        const auto on = keysToggle.getToggleState();
        // Only the target changes here; timerCallback moves the row towards it. Held notes end at
        // once on closing, since keyPressed also refuses new ones as soon as the target is 0.
        keysRevealTarget = on ? 1.0f : 0.0f;
        if (! on)
            computerKeys.releaseAll();
        processor.apvts.state.setProperty (uiKeysId, on, nullptr);
    };

    // Over the band display: what keeps the standalone application from hearing anything.
    content.addChildComponent (deviceNotice);

    content.addAndMakeVisible (logoHit);
    logoHit.setBounds (24, 18, 224, 30);
    logoHit.setTooltip ("About KIVOPHON");

    const auto productPage = KivoLinks::productPage();
    about = std::make_unique<AboutPanel> (logo, loadImage (BinaryData::halvane_stacked_png, BinaryData::halvane_stacked_pngSize),
                                          AboutPanel::formatNameOf (p), KivoLinks::withoutScheme (productPage), productPage);
    // Added after the other children so that the panel covers them, and hidden until the logo is
    // clicked.
    content.addChildComponent (*about);
    about->setBounds (0, 0, designWidth, designHeight);
    logoHit.onClick = [this] { about->show(); };

    // Tab and Shift-Tab go through the controls in reading order: header, bands, carrier panel, dials.
    content.setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    FocusRing::setTabOrder ({ &levelDial, &keysToggle, &presetBrowser, &bandDisplay, &followToggle, &soloToggle,
                              &carrierSelector, &unisonToggle, &voicesStepper, &pwmDial, &clarityDial, &formantDial,
                              &mixDial, &widthDial, &sustainToggle });

    constrainer.setSizeLimits (minWidth, 448, maxWidth, 1408);
    constrainer.setFixedAspectRatio ((double) designWidth / (double) designHeight);
    setConstrainer (&constrainer);
    setResizable (true, true);
    // Focus comes with a click into the editor, so that its keyboard row can be played from the keys.
    setWantsKeyboardFocus (true);

    const auto& state = processor.apvts.state;
    // The stored width may be absent or outside the permitted range: the first falls back to the
    // design width, the second is limited.
    const auto width = juce::jlimit (minWidth, maxWidth, (int) state.getProperty (uiWidthId, designWidth));
    const auto keys = (bool) state.getProperty (uiKeysId, false);
    // Setting the current and the target value alike makes a restored row appear open at once,
    // without the animation. The toggle is set silently so its click handler does not run.
    keysReveal = keysRevealTarget = keys ? 1.0f : 0.0f;
    keysToggle.setToggleState (keys, juce::dontSendNotification);
    // This calls resized, which lays out the content and stores the width, so the reveal values
    // have to be set before it.
    setSize (width, juce::roundToInt ((double) width * designHeight / designWidth));
    startTimer (33);
}

KivophonEditor::~KivophonEditor()
{
    // The timer stops first so no tick meets a half-destroyed editor. The constrainer and
    // look-and-feel pointers are cleared because the base class outlives the members they point
    // to.
    stopTimer();
    setConstrainer (nullptr);
    setLookAndFeel (nullptr);
}

int KivophonEditor::keyboardOffset() const noexcept
{
    // Rounds to whole design units: a reveal of 0.14 gives 14.56, hence 15, and a full reveal
    // gives 104.
    return (int) std::lround (keysReveal * (float) keyboardRowHeight);
}

void KivophonEditor::resized()
{
    const auto s = (float) getWidth() / (float) designWidth;
    // The content keeps its design size whatever the window's size; only the transform changes, so
    // the layout below needs no scaling of its own.
    content.setBounds (0, 0, designWidth, designHeight);
    content.setTransform (juce::AffineTransform::scale (s));
    layoutContent();
    processor.apvts.state.setProperty (uiWidthId, getWidth(), nullptr);
    repaint();
}

void KivophonEditor::layoutContent()
{
    // Opening the row shortens the band display from 370 to 266 units and lifts the controls
    // beneath it by the same 104. The header, the sustain toggle and the keyboard have fixed
    // places and take no offset.
    const auto kb = keyboardOffset();

    levelDial.setBounds (856 - 154, 6, 138, 52);
    keysToggle.setBounds (856, 14, 40, 36);
    bandDisplay.setBounds (18, 56, 884, 370 - kb);
    // On the display's top row, level with the band selector in the opposite corner.
    presetBrowser.setBounds (52, 76, 232, 26);
    soloToggle.setBounds (238, 456 - kb, 66, 22);
    followToggle.setBounds (150, 456 - kb, 80, 22);
    unisonToggle.setBounds (40, 534 - kb, 112, 30);
    carrierSelector.setBounds (40, 484 - kb, 264, 38);
    voicesStepper.setBounds (44, 568 - kb, 104, 38);
    pwmDial.setBounds (190, 532 - kb, 88, 76);
    clarityDial.setBounds (332, 454 - kb, 116, 152);
    formantDial.setBounds (476, 454 - kb, 116, 152);
    mixDial.setBounds (620, 454 - kb, 116, 152);
    widthDial.setBounds (764, 454 - kb, 116, 152);
    sustainToggle.setBounds (26, 561, 96, 30);
    keyboard.setBounds (140, 540, 748, 72);
    // Keeps the notice centred in the display as it shrinks: its top is at 199 with the row closed
    // and at 147 with it open.
    deviceNotice.setBounds (240, 56 + (370 - kb - 84) / 2, 440, 84);

    // On closing, the first tick takes the reveal from 1 to 0.86, so these vanish at once and the
    // rising or sinking controls never overlap them.
    const auto shown = keysReveal > revealShownAbove;
    sustainToggle.setVisible (shown);
    keyboard.setVisible (shown);
    // 748 units over 21 white keys give about 35.6 each, which fills the width exactly with the
    // available range.
    keyboard.setKeyWidth ((float) keyboard.getWidth() / 21.0f);
}

void KivophonEditor::updateCarrierOptions()
{
    const auto carrier = carrierSelector.getSelected();
    const auto unison = unisonToggle.getToggleState();
    const auto hasUnison = carrier != 1; // Super Saw carries its own detuned voices

    unisonToggle.setVisible (hasUnison);
    voicesStepper.setVisible (hasUnison);
    // With unison off the stepper stays in place but is dimmed and accepts neither clicks nor
    // focus, so its value remains visible yet cannot be edited.
    voicesStepper.setAlpha (unison ? 1.0f : 0.3f);
    voicesStepper.setInterceptsMouseClicks (unison, false);
    voicesStepper.setWantsKeyboardFocus (unison);
    pwmDial.setVisible (carrier == 2);
}

void KivophonEditor::timerCallback()
{
    // Polls for releases as well as relying on keyStateChanged, so a note still ends when no key
    // event reaches the editor.
    if (computerKeys.isHolding())
        computerKeys.releaseKeysUp ([] (int keyCode) { return juce::KeyPress::isKeyCurrentlyDown (keyCode); });

    // Exact comparison of the floats works because the step is limited to the target: the last one
    // lands on it precisely and the animation stops. Reversing halfway simply steps back from the
    // current value.
    if (keysReveal != keysRevealTarget)
    {
        keysReveal = keysRevealTarget > keysReveal ? juce::jmin (keysRevealTarget, keysReveal + revealStep)
                                                   : juce::jmax (keysRevealTarget, keysReveal - revealStep);
        layoutContent();
        repaint();
    }

    // The meter jumps to a louder level immediately and falls back gradually.
    inputLevelHold = juce::jmax (inputLevelHold * meterHoldDecay, processor.inputLevel.load());

    const auto notes = processor.noteOnCount.load();
    // Testing for inequality means several notes within one tick count as one flash. The
    // constructor took the count at opening, so notes played before then do not count as seen;
    // once midiSeen is set here, the hint stays away.
    if (notes != lastNoteOnCount)
    {
        lastNoteOnCount = notes;
        midiLedTicks = midiLightTicks;
        midiSeen = true;
    }
    else if (midiLedTicks > 0)
    {
        --midiLedTicks;
    }

    // Counts consecutive ticks with signal and drops to 0 on the first one without. The limit
    // holds it at 1000, far above the hint's threshold, so it cannot overflow during long use.
    signalTicks = inputLevelHold > signalPresentAbove ? juce::jmin (signalTicks, 999) + 1 : 0;
    // In follow mode the voice itself drives the carrier, so the hint about missing notes would
    // mislead.
    const bool following = Params::isOn (processor.apvts.getRawParameterValue ("follow")->load());
    showMidiHint = signalTicks >= hintAfterSignalTicks && ! midiSeen && ! following;

    // Only the top 64 design units, scaled to the window, hold the meter, light and hint; the
    // larger rest is not redrawn every tick.
    repaint (0, 0, getWidth(), juce::roundToInt ((float) getWidth() / (float) designWidth * 64.0f));
}

void KivophonEditor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (Theme::winTop, 0.0f, 0.0f, Theme::winBottom, 0.0f, h, false));
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x551a2b4a), 0.2f * w, 0.0f, juce::Colour (0x001a2b4a), 0.8f * w,
                                             0.45f * h, true));
    g.fillAll();

    // The background above fills the window in real pixels; from here on coordinates are design
    // units and line up with the child components.
    g.addTransform (content.getTransform());

    g.setColour (juce::Colour (0x1affffff));
    g.drawLine (1.0f, 0.5f, 919.0f, 0.5f, 1.0f);

    if (logo.isValid() && logo.getWidth() > 0 && logo.getHeight() > 0)
    {
        const auto iw = (float) logo.getWidth(), ih = (float) logo.getHeight();
        // The smaller ratio fits the logo into 224 by 23 without distortion, and the spare height
        // is split evenly above and below.
        const auto scale = juce::jmin (224.0f / iw, 23.0f / ih);
        const auto lh = ih * scale;
        drawSmoothImage (g, logo, { 24.0f, 21.0f + (23.0f - lh) / 2.0f, iw * scale, lh }, 1.0f, { 0.0f, 0.0f });
    }

    const auto captionFont = Theme::font (10.0f, true, 0.2f);
    g.setColour (Theme::muted);
    g.setFont (captionFont);
    g.drawText ("MODULATOR", juce::Rectangle<float> (364.0f, 22.0f, 128.0f, 20.0f), juce::Justification::centredRight, true);

    const juce::Rectangle<float> track (502.0f, 28.5f, 116.0f, 7.0f);
    g.setColour (Theme::inset);
    g.fillRoundedRectangle (track, 3.5f);
    g.setColour (Theme::line);
    g.drawRoundedRectangle (track, 3.5f, 1.0f);

    // Silence is handled apart because the logarithm of 0 is minus infinity. The range from -60 to
    // 0 dB maps to 0 to 1: a level of 0.1 is -20 dB, which gives 0.667 and a bar about 77 units
    // long.
    const auto dB = inputLevelHold > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (inputLevelHold)) : -60.0f;
    const auto n = juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f);
    if (n > 0.01f)
    {
        // The gradient spans the whole track rather than the bar, so a given position keeps its
        // colour as the level moves. Above -6 dB, a level of about 0.5, the far end turns amber.
        g.setGradientFill (juce::ColourGradient (Theme::cyan, 502.0f, 0.0f, dB > -6.0f ? Theme::amber : juce::Colour (0xff8be9ff),
                                                 618.0f, 0.0f, false));
        g.fillRoundedRectangle (track.withWidth (116.0f * n), 3.5f);
    }

    if (midiLedTicks > 0)
    {
        const auto haloAlpha = juce::jmin (255, juce::roundToInt (Theme::go.getAlpha() * 0.3f));
        g.setGradientFill (juce::ColourGradient (Theme::go.withAlpha ((juce::uint8) haloAlpha), 642.0f, 32.0f,
                                                 Theme::go.withAlpha ((juce::uint8) 0), 642.0f + 10.8f, 32.0f, true));
        g.fillEllipse (631.2f, 21.2f, 21.6f, 21.6f);
        g.setColour (Theme::go);
    }
    else
    {
        g.setColour (juce::Colour (0xff1d2a26));
    }
    // Uses the colour set by whichever branch ran, so the dot is drawn lit or unlit in the same
    // place.
    g.fillEllipse (637.5f, 27.5f, 9.0f, 9.0f);

    g.setColour (Theme::muted);
    g.setFont (captionFont);
    g.drawText ("MIDI", juce::Rectangle<float> (654.0f, 22.0f, 44.0f, 20.0f), juce::Justification::centredLeft, true);

    if (showMidiHint)
    {
        g.setColour (Theme::amber);
        g.setFont (Theme::font (10.5f, false, 0.0f));
        g.drawText (getMidiHintText(),
                    juce::Rectangle<float> (364.0f, 43.0f, 340.0f, 16.0f), juce::Justification::centredRight, true);
    }

    // Top of the main card: 442 with the row closed, 338 with it open. Its height of 176 then ends
    // at 514, clear of the keyboard card at 534.
    const auto c = (float) (442 - keyboardOffset());
    // A parent paints before its children, so these shadows lie beneath the display and the toggle
    // whose bounds they follow.
    Theme::softShadow (g, bandDisplay.getBounds().toFloat().reduced (2.0f), 22.0f, 16, 8.0f, 0.65f);
    Theme::softShadow (g, { 26.0f, c, 868.0f, 176.0f }, 16.0f, 12, 6.0f, 0.58f);
    Theme::softShadow (g, keysToggle.getBounds().toFloat(), 11.0f, 6, 3.0f, 0.45f);

    g.setGradientFill (juce::ColourGradient (Theme::cardTop, 0.0f, c, Theme::cardBottom, 0.0f, c + 176.0f, false));
    g.fillRoundedRectangle (26.0f, c, 868.0f, 176.0f, 16.0f);
    g.setColour (Theme::line);
    g.drawRoundedRectangle (26.5f, c + 0.5f, 867.0f, 175.0f, 16.0f, 1.0f);
    g.setColour (juce::Colour (0x12ffffff));
    g.drawLine (40.0f, c + 1.0f, 880.0f, c + 1.0f, 1.0f);
    g.setColour (Theme::hair);
    // Each divider stands 14 units from the controls on either side, as placed in layoutContent;
    // moving a dial means moving its line.
    for (auto x : { 318.0f, 462.0f, 606.0f, 750.0f })
        g.drawLine (x, c + 1.0f, x, c + 175.0f, 1.0f);

    if (keysReveal > revealShownAbove)
    {
        // Surrounds the keyboard's bounds with a margin of 6 units and appears under the same
        // condition as the keyboard itself.
        const juce::Rectangle<float> card (134.0f, 534.0f, 760.0f, 84.0f);
        Theme::softShadow (g, card, 12.0f, 10, 5.0f, 0.45f);
        g.setColour (Theme::inset);
        g.fillRoundedRectangle (card, 12.0f);
        g.setColour (Theme::line);
        g.drawRoundedRectangle (134.5f, 534.5f, 759.0f, 83.0f, 12.0f, 1.0f);
    }

    g.setColour (Theme::muted);
    g.setFont (captionFont);
    g.drawText ("CARRIER", juce::Rectangle<float> (40.0f, c + 14.0f, 100.0f, 22.0f), juce::Justification::centredLeft, true);
}

juce::String KivophonEditor::getMidiHintText() const
{
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        return "No MIDI notes received. Connect a MIDI input or open the keyboard.";
    return "No MIDI notes received. Route a MIDI track to this plugin.";
}

bool KivophonEditor::keyPressed (const juce::KeyPress& key)
{
    // The target drops to 0 as soon as closing begins, while the reveal passes its threshold only
    // when opening ends, so letters play only with the row fully shown. Returning false passes the
    // key on, which leaves letters typed into a text field to that field.
    const auto rowOpen = keysRevealTarget > 0.0f && keysReveal > revealShownAbove;
    if (! rowOpen || dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;
    return computerKeys.keyPressed (key);
}

bool KivophonEditor::keyStateChanged (bool)
{
    // The framework does not say which key changed, so every held letter is checked against the
    // keyboard's present state. False lets others see the event too.
    computerKeys.releaseKeysUp ([] (int keyCode) { return juce::KeyPress::isKeyCurrentlyDown (keyCode); });
    return false;
}

// A key let go while the focus is elsewhere never reaches the editor: its note ends when the focus leaves.
void KivophonEditor::releaseComputerKeysUnlessFocused()
{
    // The argument true includes child components, so moving the focus from the editor to one of
    // its dials does not cut held notes.
    if (! hasKeyboardFocus (true))
        computerKeys.releaseAll();
}

void KivophonEditor::focusLost (FocusChangeType)
{
    releaseComputerKeysUnlessFocused();
}

void KivophonEditor::focusOfChildComponentChanged (FocusChangeType)
{
    // Covers focus leaving from a child, while focusLost covers the editor's own loss of it.
    releaseComputerKeysUnlessFocused();
}
