// The vocoder editor: scaling and the stored width, the keyboard row, the carrier options, the
// header's MIDI light and hint, the band display, the on-screen keyboard and the icons, and
// closing the editor while audio runs. Needs a display (run under xvfb-run).
#include "shared/ui/AudioDeviceStatus.h"
#include "shared/ui/Theme.h"
#include "vocoder/BandDisplay.h"
#include "vocoder/ComputerKeys.h"
#include "vocoder/FactoryPresets.h"
#include "vocoder/Icons.h"
#include "vocoder/KivoKeyboard.h"
#include "vocoder/KivophonEditor.h"
#include "vocoder/KivophonProcessor.h"

#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
void setParameter (KivophonProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

float parameterValue (KivophonProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// A press on a component at a point in its own coordinates, as the mouse would deliver it.
void pressAt (juce::Component& c, juce::Point<float> pos)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), pos, {},
                              juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, pos, now, 1,
                              false);
    c.mouseDown (e);
}

// A real button click (delivered through the message loop), with the editor's own timer stopped
// so that tests step it by hand.
void click (juce::Button& b)
{
    b.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

struct EditorFixture : public ::testing::Test
{
    std::unique_ptr<KivophonEditor> open()
    {
        auto editor = std::make_unique<KivophonEditor> (processor);
        editor->stopTimer();
        return editor;
    }

    KivophonProcessor processor;
};

juce::Rectangle<int> boundsOf (juce::Component& c) { return c.getBounds(); }
} // namespace

// ---------------------------------------------------------------------------------------------
// Size, scale and the stored width

TEST_F (EditorFixture, OpensAtTheStoredWidthClampedAndKeepsTheAspect)
{
    struct Case
    {
        juce::var stored;
        int width, height;
    };
    // 640/920 of the width, rounded: 448 at 644, 1408 at 2024.
    const Case cases[] = { { {}, 920, 640 }, { 3000, 2024, 1408 }, { 500, 644, 448 }, { 1380, 1380, 960 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString());
        processor.apvts.state.removeProperty ("uiWidth", nullptr);
        if (! c.stored.isVoid())
            processor.apvts.state.setProperty ("uiWidth", c.stored, nullptr);

        auto editor = open();
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_EQ ((int) processor.apvts.state["uiWidth"], c.width);

        // The design surface stays 920 x 640 and is scaled to the window width.
        EXPECT_EQ (boundsOf (editor->getContent()), juce::Rectangle<int> (0, 0, 920, 640));
        const auto scaled = juce::Point<float> (920.0f, 640.0f).transformedBy (editor->getContent().getTransform());
        EXPECT_NEAR (scaled.x, (float) c.width, 1.0e-3f);
        EXPECT_NEAR (scaled.y, 640.0f * (float) c.width / 920.0f, 1.0e-3f);
    }
}

TEST_F (EditorFixture, EveryResizeStoresTheWidthAndTheSavedStateCarriesIt)
{
    auto editor = open();
    editor->setSize (1380, 960);
    EXPECT_EQ ((int) processor.apvts.state["uiWidth"], 1380);
    EXPECT_NEAR (editor->getContent().getTransform().mat00, 1.5f, 1.0e-6f);
    click (editor->getKeysToggle());

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    editor.reset();

    KivophonProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    KivophonEditor reopened (restored);
    EXPECT_EQ (reopened.getWidth(), 1380);
    EXPECT_EQ (reopened.getHeight(), 960);
    EXPECT_EQ (reopened.getKeysReveal(), 1.0f);
}

TEST_F (EditorFixture, ResizeCornerFollowsTheAspectRatioAndLimits)
{
    auto editor = open();
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.4375);
    EXPECT_EQ (constrainer->getMinimumWidth(), 644);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2024);
    EXPECT_EQ (constrainer->getMinimumHeight(), 448);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1408);
    EXPECT_TRUE (editor->isResizable());
}

// ---------------------------------------------------------------------------------------------
// Layout and the keyboard row

TEST_F (EditorFixture, LayoutWithTheKeyboardRowClosedAndOpen)
{
    {
        auto editor = open();
        EXPECT_EQ (editor->keyboardOffset(), 0);
        EXPECT_EQ (boundsOf (editor->getBandDisplay()), juce::Rectangle<int> (18, 56, 884, 370));
        EXPECT_EQ (boundsOf (editor->getCarrierSelector()), juce::Rectangle<int> (40, 484, 264, 38));
        EXPECT_EQ (boundsOf (editor->getSoloToggle()), juce::Rectangle<int> (238, 456, 66, 22));
        EXPECT_EQ (boundsOf (editor->getKeysToggle()), juce::Rectangle<int> (856, 14, 40, 36));
        EXPECT_FALSE (editor->getKeyboard().isVisible());
        EXPECT_FALSE (editor->getSustainToggle().isVisible());
        EXPECT_FALSE (editor->getKeysToggle().getToggleState());
    }

    processor.apvts.state.setProperty ("uiKeys", true, nullptr);
    auto editor = open();
    EXPECT_EQ (editor->keyboardOffset(), 104);
    EXPECT_TRUE (editor->getKeysToggle().getToggleState());
    EXPECT_EQ (boundsOf (editor->getBandDisplay()), juce::Rectangle<int> (18, 56, 884, 266));
    EXPECT_EQ (boundsOf (editor->getCarrierSelector()), juce::Rectangle<int> (40, 380, 264, 38));
    EXPECT_EQ (boundsOf (editor->getVoicesStepper()), juce::Rectangle<int> (44, 464, 104, 38));
    EXPECT_EQ (boundsOf (editor->getKeyboard()), juce::Rectangle<int> (140, 540, 748, 72));
    EXPECT_EQ (boundsOf (editor->getSustainToggle()), juce::Rectangle<int> (26, 561, 96, 30));
    EXPECT_TRUE (editor->getKeyboard().isVisible());
    EXPECT_TRUE (editor->getSustainToggle().isVisible());
}

TEST_F (EditorFixture, KeyboardToggleAnimatesOverEightTicksAndIsStored)
{
    auto editor = open();
    click (editor->getKeysToggle());
    EXPECT_TRUE ((bool) processor.apvts.state["uiKeys"]);

    // 0.14 per tick: offsets round (104 x 0.14 k); the keyboard shows only at the last step.
    const int expectedOffsets[] = { 15, 29, 44, 58, 73, 87, 102, 104 };
    for (int tick = 0; tick < 8; ++tick)
    {
        SCOPED_TRACE (tick);
        editor->timerCallback();
        EXPECT_EQ (editor->keyboardOffset(), expectedOffsets[tick]);
        EXPECT_EQ (editor->getBandDisplay().getHeight(), 370 - expectedOffsets[tick]);
        EXPECT_EQ (editor->getKeyboard().isVisible(), tick == 7);
        EXPECT_EQ (editor->getSustainToggle().isVisible(), tick == 7);
    }
    editor->timerCallback();
    EXPECT_EQ (editor->getKeysReveal(), 1.0f);

    // Closing hides the keyboard at once; clicking again mid-way reverses from where it is.
    click (editor->getKeysToggle());
    EXPECT_FALSE ((bool) processor.apvts.state["uiKeys"]);
    editor->timerCallback();
    EXPECT_FALSE (editor->getKeyboard().isVisible());
    editor->timerCallback();
    EXPECT_EQ (editor->keyboardOffset(), 75); // 104 x 0.72
    click (editor->getKeysToggle());
    editor->timerCallback();
    EXPECT_EQ (editor->keyboardOffset(), 89); // 104 x 0.86
    editor->timerCallback();
    EXPECT_EQ (editor->keyboardOffset(), 104);
    EXPECT_TRUE (editor->getKeyboard().isVisible());
    EXPECT_TRUE ((bool) processor.apvts.state["uiKeys"]);
}

TEST_F (EditorFixture, OnScreenKeyboardCoversThreeOctavesWithoutScrolling)
{
    processor.apvts.state.setProperty ("uiKeys", true, nullptr);
    auto editor = open();
    auto& kb = editor->getKeyboard();
    EXPECT_EQ (kb.getRangeStart(), 48);
    EXPECT_EQ (kb.getRangeEnd(), 83);
    EXPECT_FLOAT_EQ (kb.getKeyWidth(), 748.0f / 21.0f);
    EXPECT_EQ (kb.getLowestVisibleKey(), 48);
    EXPECT_NEAR (kb.getRectangleForKey (48).getX(), 0.0f, 1.0e-3f);
    EXPECT_NEAR (kb.getRectangleForKey (83).getRight(), 748.0f, 1.0e-2f);
    EXPECT_FALSE (kb.getWantsKeyboardFocus());

    // The key width follows the keyboard's width on every layout, whatever the window size.
    editor->setSize (1840, 1280);
    EXPECT_FLOAT_EQ (kb.getKeyWidth(), 748.0f / 21.0f);
}

// ---------------------------------------------------------------------------------------------
// Carrier options

TEST_F (EditorFixture, CarrierOptionsFollowWaveformAndUnisonFromTheHost)
{
    auto editor = open();
    auto& unison = editor->getUnisonToggle();
    auto& voices = editor->getVoicesStepper();
    auto& pwm = editor->getPwmDial();

    struct Case
    {
        int carrier;
        bool unisonOn;
        bool unisonShown, pwmShown;
    };
    const Case cases[] = {
        { 0, false, true, false }, { 0, true, true, false },  { 1, false, false, false },
        { 1, true, false, false }, { 2, false, true, true }, { 2, true, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.carrier) + (c.unisonOn ? " unison" : ""));
        setParameter (processor, "carrier", (float) c.carrier);
        setParameter (processor, "unison", c.unisonOn ? 1.0f : 0.0f);

        EXPECT_EQ (editor->getCarrierSelector().getSelected(), c.carrier);
        EXPECT_EQ (unison.getToggleState(), c.unisonOn);
        EXPECT_EQ (unison.isVisible(), c.unisonShown);
        EXPECT_EQ (voices.isVisible(), c.unisonShown);
        EXPECT_EQ (pwm.isVisible(), c.pwmShown);
        EXPECT_NEAR (voices.getAlpha(), c.unisonOn ? 1.0f : 0.3f, 0.01f); // alpha is kept in 8 bits
        bool takesClicks = false, childrenTakeClicks = true;
        voices.getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
        EXPECT_EQ (takesClicks, c.unisonOn);
        EXPECT_FALSE (childrenTakeClicks);
    }
}

TEST_F (EditorFixture, CarrierSelectorAndUnisonToggleSetTheParameters)
{
    auto editor = open();
    auto& selector = editor->getCarrierSelector();

    pressAt (selector, selector.segmentBounds (2).getCentre());
    EXPECT_EQ (parameterValue (processor, "carrier"), 2.0f);
    EXPECT_TRUE (editor->getPwmDial().isVisible());

    pressAt (selector, selector.segmentBounds (1).getCentre());
    EXPECT_EQ (parameterValue (processor, "carrier"), 1.0f);
    EXPECT_FALSE (editor->getPwmDial().isVisible());
    EXPECT_FALSE (editor->getUnisonToggle().isVisible());

    pressAt (selector, selector.segmentBounds (0).getCentre());
    click (editor->getUnisonToggle());
    EXPECT_EQ (parameterValue (processor, "unison"), 1.0f);
    EXPECT_NEAR (editor->getVoicesStepper().getAlpha(), 1.0f, 0.01f);

    // A restored state moves the controls too.
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    setParameter (processor, "carrier", 2.0f);
    setParameter (processor, "unison", 0.0f);
    EXPECT_NEAR (editor->getVoicesStepper().getAlpha(), 0.3f, 0.01f);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (selector.getSelected(), 0);
    EXPECT_TRUE (editor->getUnisonToggle().getToggleState());
    EXPECT_NEAR (editor->getVoicesStepper().getAlpha(), 1.0f, 0.01f);
    EXPECT_FALSE (editor->getPwmDial().isVisible());
}

// ---------------------------------------------------------------------------------------------
// Header: MIDI light, hint and About panel

TEST_F (EditorFixture, MidiHintAfterAboutOneAndAHalfSecondsOfVoiceWithoutNotes)
{
    auto editor = open();
    processor.inputLevel = 0.5f;
    for (int tick = 1; tick <= 45; ++tick)
        editor->timerCallback();
    EXPECT_FALSE (editor->isMidiHintShown());
    editor->timerCallback(); // tick 46, about 1.5 s
    EXPECT_TRUE (editor->isMidiHintShown());
    EXPECT_FALSE (editor->isMidiLightLit());

    // One note-on: the light is lit for this tick and the next five, and the hint is gone for good.
    processor.noteOnCount++;
    for (int tick = 0; tick < 6; ++tick)
    {
        editor->timerCallback();
        EXPECT_TRUE (editor->isMidiLightLit()) << tick;
        EXPECT_FALSE (editor->isMidiHintShown());
    }
    editor->timerCallback();
    EXPECT_FALSE (editor->isMidiLightLit());
    for (int tick = 0; tick < 100; ++tick)
        editor->timerCallback();
    EXPECT_FALSE (editor->isMidiHintShown());
}

TEST_F (EditorFixture, MidiHintNeedsUnbrokenSignalAboveMinus40dB)
{
    auto editor = open();
    // The held level decays by 0.85 per tick, so a gap of silence must outlast the hold.
    processor.inputLevel = 0.5f;
    for (int tick = 0; tick < 40; ++tick)
        editor->timerCallback();
    processor.inputLevel = 0.0f;
    for (int tick = 0; tick < 30; ++tick) // 0.5 x 0.85^k falls below 0.01 after 25 ticks
        editor->timerCallback();
    EXPECT_LT (editor->getInputLevelHold(), 0.01f);
    processor.inputLevel = 0.5f;
    for (int tick = 0; tick < 45; ++tick)
        editor->timerCallback();
    EXPECT_FALSE (editor->isMidiHintShown());
    editor->timerCallback();
    EXPECT_TRUE (editor->isMidiHintShown());

    // A level that never exceeds 0.01 never counts as a voice.
    KivophonProcessor quiet;
    KivophonEditor quietEditor (quiet);
    quietEditor.stopTimer();
    quiet.inputLevel = 0.0099f;
    for (int tick = 0; tick < 100; ++tick)
        quietEditor.timerCallback();
    EXPECT_FALSE (quietEditor.isMidiHintShown());
}

// The standalone application has no tracks to route: its hint speaks of a MIDI input or the keyboard.
// A note from the on-screen keyboard is a note received: once the processor has played one, the hint
// stays away and the MIDI light shows it.
TEST (EditorHint, StandaloneWordingAndOnScreenNotesCount)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    KivophonProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    KivophonEditor editor (processor);
    editor.stopTimer();
    EXPECT_EQ (editor.getMidiHintText(), "No MIDI notes received. Connect a MIDI input or open the keyboard.");
    KivophonProcessor plugin;
    KivophonEditor pluginEditor (plugin);
    EXPECT_EQ (pluginEditor.getMidiHintText(), "No MIDI notes received. Route a MIDI track to this plugin.");

    // The hint's text fits its box in the header.
    const auto font = Theme::font (10.5f, false, 0.0f);
    EXPECT_LE (font.getStringWidthFloat (editor.getMidiHintText()), 340.0f);

    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    processor.inputLevel = 0.5f;
    for (int tick = 0; tick < 46; ++tick)
        editor.timerCallback();
    ASSERT_TRUE (editor.isMidiHintShown());

    processor.keyboardState.noteOn (1, 60, 0.8f); // a click on the on-screen keyboard
    buffer.clear();
    processor.processBlock (buffer, midi);
    processor.inputLevel = 0.5f;
    editor.timerCallback();
    EXPECT_TRUE (editor.isMidiLightLit());
    for (int tick = 0; tick < 100; ++tick)
        editor.timerCallback();
    EXPECT_FALSE (editor.isMidiHintShown());
}

// ---------------------------------------------------------------------------------------------
// The audio device notice of the standalone application

TEST_F (EditorFixture, DeviceNoticeSaysWhatIsWrongAndWhereToFixIt)
{
    auto editor = open();
    auto& notice = editor->getDeviceNotice();
    EXPECT_FALSE (notice.isVisible()); // a plug-in host: no device source, no notice

    struct Case
    {
        kivo::AudioDeviceStatus status;
        const char* title;
        const char* detail;
    };
    const Case cases[] = {
        { { false, 0, "" }, "No audio device", "Choose an audio device under Options, Audio/MIDI Settings." },
        { { false, 2, "ALSA" }, "No audio device", "Choose an audio device under Options, Audio/MIDI Settings." },
        { { true, 0, "ALSA" }, "No audio input", "Turn on an input channel under Options, Audio/MIDI Settings." },
        { { true, 0, "JACK" }, "No audio input", "Connect a source to the input ports in your JACK patchbay." },
        { { true, 2, "JACK" }, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        kivo::setAudioDeviceStatusSource ([status = c.status] { return status; });
        notice.refresh();
        EXPECT_EQ (notice.isVisible(), juce::String (c.title).isNotEmpty());
        EXPECT_EQ (notice.getProblem().title, c.title);
        EXPECT_EQ (notice.getProblem().detail, c.detail);
    }
    kivo::setAudioDeviceStatusSource ({});
    notice.refresh();
    EXPECT_FALSE (notice.isVisible());

    // It sits over the band display, in front of it, and lets clicks through to it.
    const auto display = editor->getBandDisplay().getBounds();
    EXPECT_TRUE (display.contains (notice.getBounds()));
    EXPECT_GT (editor->getContent().getIndexOfChildComponent (&notice),
               editor->getContent().getIndexOfChildComponent (&editor->getBandDisplay()));
    bool self = true, children = true;
    notice.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
}

// ---------------------------------------------------------------------------------------------
// The computer's keys

TEST (ComputerKeysTest, TwoRowsOfLettersWithOctaveShift)
{
    juce::MidiKeyboardState state;
    ComputerKeys keys (state);
    const auto press = [&] (int code, juce::ModifierKeys mods = {}) { return keys.keyPressed (juce::KeyPress (code, mods, 0)); };

    // A S D F G H J K L are the white keys from middle C, W E T Y U O P the black ones.
    const std::pair<char, int> layout[] = { { 'a', 60 }, { 'w', 61 }, { 's', 62 }, { 'e', 63 }, { 'd', 64 },
                                            { 'f', 65 }, { 't', 66 }, { 'g', 67 }, { 'y', 68 }, { 'h', 69 },
                                            { 'u', 70 }, { 'j', 71 }, { 'k', 72 }, { 'o', 73 }, { 'l', 74 }, { 'p', 75 } };
    for (const auto& [letter, note] : layout)
    {
        EXPECT_TRUE (press (letter)) << letter;
        EXPECT_TRUE (state.isNoteOn (1, note)) << letter;
        EXPECT_EQ (keys.letterFor (note), (juce::juce_wchar) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) letter));
    }
    EXPECT_EQ (keys.letterFor (59), 0);
    EXPECT_EQ (keys.letterFor (76), 0);
    keys.releaseAll();
    for (int note = 0; note < 128; ++note)
        EXPECT_FALSE (state.isNoteOn (1, note)) << note;

    // Keys the focused control or the host needs are left alone, and so is every key with a modifier.
    for (const int code : { (int) juce::KeyPress::tabKey, (int) juce::KeyPress::spaceKey, (int) juce::KeyPress::returnKey,
                            (int) juce::KeyPress::escapeKey, (int) juce::KeyPress::leftKey, (int) juce::KeyPress::upKey,
                            (int) juce::KeyPress::pageDownKey, (int) juce::KeyPress::homeKey, (int) juce::KeyPress::endKey,
                            (int) '1', (int) ';', (int) 'b', (int) 'q' })
        EXPECT_FALSE (press (code)) << code;
    for (const auto mods : { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier,
                             juce::ModifierKeys::commandModifier, juce::ModifierKeys::shiftModifier })
    {
        EXPECT_FALSE (press ('s', juce::ModifierKeys (mods))) << mods;
        EXPECT_FALSE (press ('z', juce::ModifierKeys (mods))) << mods;
    }
    EXPECT_FALSE (state.isNoteOn (1, 62));
    EXPECT_EQ (keys.getBase(), 60);

    // A chord; letting go of one key ends its note only. A repeat of a held key starts nothing new.
    press ('a'); press ('d'); press ('g'); press ('d');
    keys.releaseKeysUp ([] (int code) { return code != 'd'; });
    EXPECT_TRUE (state.isNoteOn (1, 60));
    EXPECT_FALSE (state.isNoteOn (1, 64));
    EXPECT_TRUE (state.isNoteOn (1, 67));

    // Z and X shift by octaves, from C2 to C6 on the A key; a note held across a shift ends as it began.
    EXPECT_TRUE (press ('z'));
    EXPECT_EQ (keys.getBase(), 48);
    EXPECT_EQ (keys.letterFor (48), 'A');
    press ('s');
    EXPECT_TRUE (state.isNoteOn (1, 50));
    keys.releaseAll();
    EXPECT_FALSE (state.isNoteOn (1, 60));
    EXPECT_FALSE (state.isNoteOn (1, 67));
    for (int i = 0; i < 5; ++i)
        press ('z');
    EXPECT_EQ (keys.getBase(), ComputerKeys::lowestBase);
    for (int i = 0; i < 8; ++i)
        press ('x');
    EXPECT_EQ (keys.getBase(), ComputerKeys::highestBase);
}

TEST_F (EditorFixture, LetterKeysPlayTheOpenKeyboardRowAndLeaveEverythingElse)
{
    auto editor = open();
    EXPECT_TRUE (editor->getWantsKeyboardFocus());

    // With the row closed the editor takes no key: they stay with the host.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 60));

    click (editor->getKeysToggle());
    for (int tick = 0; tick < 8; ++tick)
        editor->timerCallback();
    ASSERT_TRUE (editor->getKeyboard().isVisible());

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('g')));
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 60));
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 67));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0)));

    // The keys are up (no key of this display is down): their notes end.
    editor->keyStateChanged (false);
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 60));
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 67));

    // The keyboard shows the letters; closing the row ends what is held.
    EXPECT_EQ (editor->getComputerKeys().letterFor (60), 'A');
    editor->keyPressed (juce::KeyPress ('k'));
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 72));
    click (editor->getKeysToggle());
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 72));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a')));
}

// Following the voice: no hint while following, the FOLLOW switch and the settings row in the band
// display, which shows the followed note.
TEST_F (EditorFixture, FollowingHidesTheHintAndShowsItsSettingsAndNote)
{
    auto editor = open();
    auto& display = editor->getBandDisplay();
    EXPECT_FALSE (display.getKeyBox().isVisible());
    EXPECT_FALSE (display.getGlideDial().isVisible());

    click (editor->getFollowToggle());
    EXPECT_EQ (parameterValue (processor, "follow"), 1.0f);
    for (auto* c : std::initializer_list<juce::Component*> { &display.getKeyBox(), &display.getScaleBox(),
                                                            &display.getHarmonyBox(), &display.getGlideDial() })
        EXPECT_TRUE (c->isVisible());

    processor.inputLevel = 0.5f;
    for (int tick = 0; tick < 100; ++tick)
        editor->timerCallback();
    EXPECT_FALSE (editor->isMidiHintShown());

    // The menus and the parameters move together, both ways.
    setParameter (processor, "harmony", 7.0f);
    EXPECT_EQ (display.getHarmonyBox().getText(), "Triad in Key");
    display.getKeyBox().setSelectedItemIndex (9, juce::sendNotificationSync);
    EXPECT_EQ (parameterValue (processor, "key"), 9.0f);

    processor.followedNote = 64.2f;
    display.updateLevels();
    EXPECT_EQ (display.getFollowedNote(), 64.2f);
    EXPECT_EQ (BandDisplay::noteName (64.2f), "E4");
    EXPECT_EQ (BandDisplay::noteName (60.0f), "C4");
    EXPECT_EQ (BandDisplay::noteName (-1.0f), "-");

    // Switched off, the row goes and the hint comes back for a voice without notes.
    setParameter (processor, "follow", 0.0f);
    EXPECT_FALSE (display.getKeyBox().isVisible());
    editor->timerCallback();
    EXPECT_TRUE (editor->isMidiHintShown());
}

TEST_F (EditorFixture, LogoOpensTheAboutPanelInFront)
{
    auto editor = open();
    auto& about = editor->getAboutPanel();
    EXPECT_FALSE (about.isVisible());
    EXPECT_EQ (about.getBounds(), juce::Rectangle<int> (0, 0, 920, 640));
    pressAt (editor->getLogoHit(), { 10.0f, 10.0f });
    EXPECT_TRUE (about.isVisible());
    // Outside a plug-in wrapper there is no host format to name.
    EXPECT_TRUE (about.buildLine().startsWith ("built "));
    auto& content = editor->getContent();
    EXPECT_EQ (content.getIndexOfChildComponent (&about), content.getNumChildComponents() - 1);
}

// ---------------------------------------------------------------------------------------------
// Keyboard focus, typed values and screen readers

TEST_F (EditorFixture, TabGoesThroughEveryShownControlInReadingOrder)
{
    {
        auto editor = open();
        EXPECT_EQ (uitest::focusOrder (editor->getContent()),
                   (std::vector<juce::String> { "Level = 0.0 dB", "Keyboard (off)", "Preset menu", "Previous preset",
                                                "Next preset", "Bands = 32", "Follow Voice (off)", "Carrier Solo (off)",
                                                "Carrier = Saw", "Unison (off)", "Clarity = 60%", "Formant = 0.0 st",
                                                "Mix = 100%", "Width = 70%" }));
    }

    // The voice count joins with unison, the pulse width with the square wave, sustain with the keyboard row.
    setParameter (processor, "carrier", 2.0f);
    setParameter (processor, "unison", 1.0f);
    processor.apvts.state.setProperty ("uiKeys", true, nullptr);
    auto editor = open();
    EXPECT_EQ (uitest::focusOrder (editor->getContent()),
               (std::vector<juce::String> { "Level = 0.0 dB", "Keyboard (on)", "Preset menu", "Previous preset",
                                            "Next preset", "Bands = 32", "Follow Voice (off)", "Carrier Solo (off)",
                                            "Carrier = Square", "Unison (on)", "Unison Voices = 3", "PWM = 50%",
                                            "Clarity = 60%", "Formant = 0.0 st", "Mix = 100%", "Width = 70%",
                                            "Sustain (off)" }));
    EXPECT_EQ (editor->getPwmDial().getSlider().getTooltip(), "PWM: 50%");
    EXPECT_EQ (editor->getCarrierSelector().getTooltip(), "Carrier: Square");
}

TEST_F (EditorFixture, TypedValuesReachTheParametersThroughEachControl)
{
    auto editor = open();
    const uitest::TypedCase cases[] = {
        { "Mix", "mix", "60", 0.6f },          { "Mix", "mix", "45%", 0.45f },       { "Mix", "mix", "loud", 0.45f },
        { "Width", "width", "25 %", 0.25f },   { "Formant", "formant", "+3.5 st", 3.5f },
        { "Formant", "formant", "-2", -2.0f }, { "Level", "level", "-6 dB", -6.0f }, { "Level", "level", "", -6.0f },
        { "Bands", "bands", "8", 1.0f },       { "Bands", "bands", "9", 1.0f },      { "Carrier", "carrier", "super saw", 1.0f },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (uitest::typeInto (editor->getContent(), c.title, c.text)) << c.title;
        EXPECT_NEAR (parameterValue (processor, c.id), c.value, 1e-5f) << c.title << " '" << c.text << "'";
    }
}

// ---------------------------------------------------------------------------------------------
// Band display

// The preset browser sits on the band display's top row, level with the band selector, whatever
// the keyboard row does; every factory preset of both vocoders is in its menu and gives its values.
TEST (VocoderPresetBrowser, PlacedOnTheDisplayAndEveryFactoryPresetGivesItsValues)
{
    for (const auto* identity : { &kivo::kivophonIdentity, &kivo::kivophonFXIdentity })
    {
        KivophonProcessor processor (*identity);
        // Folders of its own, so that no preset of the machine's user joins the menu.
        const auto folder = juce::File::createTempFile ("presets");
        processor.presets.setFolders (folder, {});
        processor.apvts.state.setProperty ("uiKeys", true, nullptr);
        auto editor = std::make_unique<KivophonEditor> (processor);
        editor->stopTimer();
        auto& browser = editor->getPresetBrowser();
        EXPECT_EQ (browser.getBounds(), juce::Rectangle<int> (52, 76, 232, 26));
        const auto display = editor->getBandDisplay().getBounds();
        EXPECT_TRUE (display.contains (browser.getBounds()));
        EXPECT_EQ (editor->getContent().getIndexOfChildComponent (&browser),
                   editor->getContent().getIndexOfChildComponent (&editor->getBandDisplay()) + 1);
        EXPECT_EQ (browser.getShownName(), "");

        const auto& library = Params::factoryPresets();
        const auto menu = browser.buildMenu();
        juce::StringArray listed;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID >= PresetBrowser::firstPresetId)
                listed.add (it.getItem().text);
        ASSERT_EQ (listed.size(), (int) library.size());
        for (int i = 0; i < (int) library.size(); ++i)
        {
            const auto& preset = library[(size_t) i];
            EXPECT_EQ (listed[i], preset.name);
            browser.choose (PresetBrowser::firstPresetId + i);
            EXPECT_EQ (browser.getShownName(), preset.name);
            for (const auto& [id, value] : preset.values)
                EXPECT_NEAR (parameterValue (processor, id.toRawUTF8()), value, 1e-4f) << preset.name << ": " << id;
            EXPECT_FALSE (browser.isShownModified()) << preset.name;
        }
        // The carrier selector follows what a preset set.
        EXPECT_EQ (editor->getCarrierSelector().getSelected(), (int) library.back().values[0].second);
        setParameter (processor, "clarity", 0.99f);
        browser.refresh();
        EXPECT_TRUE (browser.isShownModified());
    }
}

TEST (BandDisplayGeometry, BarsFillTheScreenForEachBandCount)
{
    struct Case
    {
        int bands;
        float gap, width;
    };
    // Inner width 884 - 16 = 868; width = (868 - 52 - gap (n - 1)) / n.
    const Case cases[] = { { 4, 12.0f, 195.0f }, { 16, 6.0f, 45.375f }, { 32, 3.0f, 22.59375f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bands);
        EXPECT_EQ (BandDisplay::gapFor (c.bands), c.gap);
        EXPECT_FLOAT_EQ (BandDisplay::barWidth (868.0f, c.bands), c.width);
        EXPECT_FLOAT_EQ (BandDisplay::barX (868.0f, c.bands, 0), 34.0f);
        // The last bar ends 26 units inside the right edge of the screen (8 + 868 - 26).
        EXPECT_NEAR (BandDisplay::barX (868.0f, c.bands, c.bands - 1) + c.width, 850.0f, 1.0e-3f);
    }
    EXPECT_EQ (BandDisplay::gapFor (8), 12.0f);
    EXPECT_EQ (BandDisplay::gapFor (12), 9.0f);
    EXPECT_EQ (BandDisplay::gapFor (20), 6.0f);
}

TEST (BandDisplayGeometry, FrequencyLabels)
{
    struct Case
    {
        int index, bands;
        const char* text;
    };
    const Case cases[] = {
        { 0, 16, "120 Hz" }, { 7, 16, "900 Hz" },   { 15, 16, "9.0k Hz" }, { 1, 4, "506 Hz" },
        { 2, 4, "2.1k Hz" }, { 15, 32, "969 Hz" }, { 0, 1, "120 Hz" },     { 1, 2, "9.0k Hz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (BandDisplay::frequencyLabel (c.index, c.bands), c.text) << c.index << " of " << c.bands;
}

TEST (BandDisplayGeometry, LevelMappingAndSegmentColours)
{
    const auto dB = [] (float d) { return std::pow (10.0f, d / 20.0f); };
    EXPECT_EQ (BandDisplay::levelToTarget (dB (-22.0f)), 1.0f);
    EXPECT_EQ (BandDisplay::levelToTarget (1.0f), 1.0f);
    EXPECT_EQ (BandDisplay::levelToTarget (dB (-62.0f) * 0.99f), 0.0f);
    EXPECT_EQ (BandDisplay::levelToTarget (0.0f), 0.0f);
    EXPECT_NEAR (BandDisplay::levelToTarget (dB (-42.0f)), 0.5f, 1.0e-5f);
    EXPECT_EQ (BandDisplay::segmentsFor (1.0f), 18);
    EXPECT_EQ (BandDisplay::segmentsFor (0.5f), 9);
    EXPECT_EQ (BandDisplay::segmentsFor (0.5f / 18.0f), 1); // halves round away from zero

    EXPECT_EQ (BandDisplay::segmentColour (0).getARGB(), 0xffff9e34u);
    EXPECT_EQ (BandDisplay::segmentColour (8).getARGB(), 0xffff7a5cu); // 122.2 -> 122, 91.5 -> 92
    EXPECT_EQ (BandDisplay::segmentColour (17).getARGB(), 0xffff5288u);
}

TEST (BandDisplayLevels, RiseFallPeaksAndResetOnBandCountChange)
{
    KivophonProcessor p;
    BandDisplay display (p);
    auto& published = p.vocoder;

    // Nothing processed yet: no bars.
    display.updateLevels();
    EXPECT_EQ (display.getNumBands(), 0);

    published.numBandLevels = 8;
    for (int i = 0; i < 8; ++i)
        published.bandLevels[(size_t) i] = 0.5f; // above -22 dBFS: full
    const float rise[] = { 0.55f, 0.7975f, 0.908875f };
    for (auto expected : rise)
    {
        display.updateLevels();
        EXPECT_NEAR (display.getLevel (0), expected, 1.0e-5f);
        EXPECT_NEAR (display.getPeak (7), expected, 1.0e-5f);
    }
    EXPECT_EQ (display.getNumBands(), 8);
    for (int tick = 0; tick < 40; ++tick)
        display.updateLevels();
    EXPECT_NEAR (display.getLevel (3), 1.0f, 1.0e-6f);

    // Silence: the bar falls by 0.14 of its height per tick, the peak cap by 0.012.
    for (int i = 0; i < 8; ++i)
        published.bandLevels[(size_t) i] = 0.0f;
    const float fallLevel[] = { 0.86f, 0.7396f, 0.636056f };
    const float fallPeak[] = { 0.988f, 0.976f, 0.964f };
    for (int tick = 0; tick < 3; ++tick)
    {
        display.updateLevels();
        EXPECT_NEAR (display.getLevel (2), fallLevel[tick], 1.0e-5f);
        EXPECT_NEAR (display.getPeak (2), fallPeak[tick], 1.0e-5f);
    }

    // A new band count restarts the bars from empty; entries beyond the count are not read.
    published.bandLevels[10] = 0.5f;
    published.numBandLevels = 4;
    display.updateLevels();
    EXPECT_EQ (display.getNumBands(), 4);
    for (int i = 0; i < BandDisplay::maxBands; ++i)
    {
        EXPECT_EQ (display.getLevel (i), 0.0f) << i;
        EXPECT_EQ (display.getPeak (i), 0.0f) << i;
    }

    // A count above 32 is limited to 32.
    published.numBandLevels = 40;
    display.updateLevels();
    EXPECT_EQ (display.getNumBands(), 32);
}

TEST (BandDisplaySelector, FollowsAndSetsTheBandsParameter)
{
    KivophonProcessor p;
    BandDisplay display (p);
    display.setBounds (0, 0, 884, 370);
    auto& selector = display.getSelector();
    EXPECT_EQ (selector.getBounds(), juce::Rectangle<int> (884 - 198, 20, 176, 26));
    EXPECT_EQ (selector.getSelected(), 5); // default "32"

    setParameter (p, "bands", 3.0f);
    EXPECT_EQ (selector.getSelected(), 3);

    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
        int begins = 0, ends = 0;
    } gestures;
    auto* bands = p.apvts.getParameter ("bands");
    bands->addListener (&gestures);
    pressAt (selector, selector.segmentBounds (1).getCentre());
    bands->removeListener (&gestures);
    EXPECT_EQ (parameterValue (p, "bands"), 1.0f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
}

// ---------------------------------------------------------------------------------------------
// Drawing: keys and icons

namespace
{
juce::Image render (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

// Bounding box of the pixels painted with at least half coverage.
juce::Rectangle<int> paintedBounds (const juce::Image& image)
{
    juce::Rectangle<int> box;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() >= 128)
                box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });
    return box;
}
} // namespace

TEST (Icons, KeepTheirSizeWhateverTheArea)
{
    struct Case
    {
        const char* name;
        IconPainter paint;
        int width, height; // painted extent including the stroke
    };
    // Saw 34 x 14 and square 28 x 12 plus the 1.8 stroke where it sticks out; keyboard 18 x 14.
    const Case cases[] = {
        { "saw", Icons::saw, 36, 16 },
        { "square", Icons::square, 28, 14 },
        { "keyboard", Icons::keyboard, 18, 14 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const auto area : { juce::Rectangle<float> (48.0f, 48.0f, 4.0f, 4.0f), juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 100.0f) })
        {
            const auto box = paintedBounds (render (100, 100, [&] (juce::Graphics& g) { c.paint (g, area, juce::Colours::white); }));
            EXPECT_NEAR (box.getWidth(), c.width, 1);
            EXPECT_NEAR (box.getHeight(), c.height, 1);
            EXPECT_NEAR (box.toFloat().getCentreX(), 50.0f, 1.0f);
            EXPECT_NEAR (box.toFloat().getCentreY(), 50.0f, 1.0f);
        }
    }
}

TEST (Icons, SuperSawBackLayersAreFainter)
{
    const auto image = render (100, 100, [] (juce::Graphics& g) { Icons::superSaw (g, { 0.0f, 0.0f, 100.0f, 100.0f }, juce::Colours::white); });
    // The front layer's first vertical stroke (x = 49, 2.6 thick) is opaque; the back layer's
    // (x = 40, 1.2 thick, covering 0.6 of pixels 39 and 40, clear of the other layers at y = 42)
    // is drawn at 0.22 of the alpha.
    EXPECT_GT (image.getPixelAt (49, 53).getAlpha(), 240);
    const auto back = image.getPixelAt (39, 42).getAlpha();
    EXPECT_GT (back, 20);
    EXPECT_LT (back, 70);
}

TEST (KivoKeyboardDrawing, PressedWhiteKeyShowsThePressedLip)
{
    juce::MidiKeyboardState state;
    KivoKeyboard keyboard (state);
    keyboard.setAvailableRange (48, 83);
    keyboard.setScrollButtonsVisible (false);
    keyboard.setBounds (0, 0, 748, 72);
    keyboard.setKeyWidth (748.0f / 21.0f);
    state.noteOn (1, 60, 1.0f);

    const auto image = keyboard.createComponentSnapshot (keyboard.getLocalBounds());
    const auto lipY = 70; // inside the 3-unit lip at the bottom
    const auto xOf = [&] (int note) { return juce::roundToInt (keyboard.getRectangleForKey (note).getCentreX()); };
    EXPECT_EQ (image.getPixelAt (xOf (60), lipY).getARGB(), 0xff0a4a60u);
    // An unpressed key's lip darkens its bottom colour 0xff1b2440 with 0x66000000.
    const auto idle = image.getPixelAt (xOf (62), lipY);
    EXPECT_LT (idle.getBrightness(), juce::Colour (0xff1b2440).getBrightness());
    // Top of the pressed key is the pressed gradient's bright start.
    EXPECT_GT (image.getPixelAt (xOf (60), 1).getBrightness(), 0.8f);
}

// ---------------------------------------------------------------------------------------------
// Closing the editor while audio runs

TEST (EditorLifetime, OpenAndCloseWhileTheAudioThreadRuns)
{
    KivophonProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int n = 0;
        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.3f * std::sin (0.05f * (float) (n * 256 + i)));
            midi.clear();
            if (n % 20 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + n % 24, 0.8f), 0);
            if (n % 20 == 10)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
            processor.processBlock (buffer, midi);
            ++n;
            blocks = n;
        }
    });

    processor.apvts.state.setProperty ("uiKeys", true, nullptr);
    for (int round = 0; round < 12; ++round)
    {
        auto editor = std::make_unique<KivophonEditor> (processor);
        processor.keyboardState.noteOn (1, 60 + round, 0.7f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (40); // the timers run
        processor.keyboardState.noteOff (1, 60 + round, 0.0f);
        const auto width = 644 + round * 100;
        editor->setSize (width, juce::roundToInt (width * 640.0 / 920.0));
        (void) editor->createComponentSnapshot (editor->getLocalBounds());
        editor.reset();
    }

    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 12);
    EXPECT_GT (processor.vocoder.numBandLevels.load(), 0);
}
