// What every parameter-bound control shares: typed values, keys, wheel steps, fine drags, tooltips
// and accessibility handlers, on a small tree with one parameter of each text form.
#include "UiTestSupport.h"

#include <shared/ui/Dial.h>
#include <shared/ui/HBar.h>
#include <shared/ui/ParameterValues.h>
#include <shared/ui/PillToggle.h>
#include <shared/ui/SegmentedControl.h>
#include <shared/ui/Stepper.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The fixture gives each test a fresh parameter tree, and the tests then drive controls bound to
// it through typed text, keys, wheel, drags and accessibility actions. Input goes in by calling
// the controls' handlers directly with made-up events. Results are mostly read back from the
// parameter rather than the control, so a check covers the whole way from gesture to bound value.
// The layout mixes float ranges with and without an interval, a skewed range, an integer, a choice
// and a switch, because stepping and text reading differ between them. Where a change is posted,
// the message loop must run before the value is read.
juce::AudioProcessorValueTreeState::ParameterLayout gestureLayout()
{
    using Float = juce::AudioParameterFloat;
    using Attributes = juce::AudioParameterFloatAttributes;
    // Both functions are held by the parameter long after this lambda returns, so toText is
    // captured by copy; a reference would dangle. The int that JUCE passes along is a maximum text
    // length, which these short texts ignore.
    const auto withText = [] (std::function<juce::String (float)> toText, std::function<float (const juce::String&)> fromText)
    {
        return Attributes()
            .withStringFromValueFunction ([toText] (float v, int) { return toText (v); })
            .withValueFromStringFunction (fromText);
    };
    // getFloatValue reads the leading number and drops what follows, so "120 BPM" gives 120. Text
    // without a number gives 0, so this converter alone cannot tell "fast" from a typed zero.
    const auto number = [] (const juce::String& t) { return t.getFloatValue(); };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (juce::ParameterID ("tempo", 1), "Tempo", juce::NormalisableRange<float> (40.0f, 240.0f, 1.0f), 100.0f,
                                         withText ([] (float v) { return juce::String (juce::roundToInt (v)) + " BPM"; }, number)));
    layout.add (std::make_unique<Float> (juce::ParameterID ("level", 1), "Level", juce::NormalisableRange<float> (-24.0f, 12.0f, 0.1f), 0.0f,
                                         withText ([] (float v) { return juce::String (v, 1) + " dB"; }, number)));
    // The value is stored as 0 to 1 but shown and typed as a percentage. The reader must divide by
    // 100, or a typed 60 would land beyond the range instead of at 0.6.
    layout.add (std::make_unique<Float> (juce::ParameterID ("mix", 1), "Mix", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f,
                                         withText ([] (float v) { return juce::String (juce::roundToInt (v * 100.0f)) + " %"; },
                                                   [] (const juce::String& t) { return t.getFloatValue() / 100.0f; })));
    // The interval is 1 Hz, so both 20 and 21 read "Off" and 22 is the first value shown with a
    // unit. The skew of 0.4 gives the low end more travel: the middle of the travel is near 105
    // Hz, not 260.
    layout.add (std::make_unique<Float> (juce::ParameterID ("cut", 1), "Low Cut", juce::NormalisableRange<float> (20.0f, 500.0f, 1.0f, 0.4f), 20.0f,
                                         withText ([] (float v) { return v <= 21.0f ? juce::String ("Off") : juce::String (juce::roundToInt (v)) + " Hz"; },
                                                   number)));
    // The default of 3 lies one step above the minimum, so a test can step down once before it
    // meets the end of the range.
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID ("voices", 1), "Voices", 2, 7, 3));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID ("div", 1), "Delay Time",
                                                              juce::StringArray { "1/8", "1/8 dotted", "1/4" }, 1));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID ("sync", 1), "Delay Sync", true));
    return layout;
}

juce::MouseWheelDetails wheel (float deltaY, bool smooth = false)
{
    // MouseWheelDetails has no initial values of its own, so each field is set here; one left out
    // would hold an indeterminate value.
    juce::MouseWheelDetails w;
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = smooth;
    w.isInertial = false;
    return w;
}

// GoogleTest builds a new fixture for each test, so each one starts from the layout's defaults:
// tempo 100, level 0, mix 0.5, cut 20, voices 3, div 1 and sync on. The expected numbers in the
// tests count from these.
class Gestures : public ::testing::Test
{
protected:
    // Members are initialised in the order they are declared, so the host has to stay above the
    // reference that binds to its state.
    uitest::ParameterHost host { gestureLayout() };
    juce::AudioProcessorValueTreeState& state = host.state;

    // Gives the value in the parameter's own units, such as 120 for tempo, not the 0 to 1 form
    // that hosts use. The id must be one from gestureLayout, because getParameter returns null for
    // an unknown id and the result is dereferenced unchecked.
    float value (const char* id) { return ParameterValues::currentValue (*state.getParameter (id)); }
};
} // namespace

TEST_F (Gestures, TypedTextReadsEveryFormAndIgnoresWhatNamesNoValue)
{
    struct Case
    {
        const char* id;
        const char* text;
        std::optional<float> value; // nothing: the value stays as it was
    };
    // Numbers outside the range are pulled to its nearest end: 999 becomes 240 for tempo and 9
    // becomes 7 for voices. "Off" counts only where the parameter itself shows that word, so cut
    // reads it as 20 while tempo refuses it. Choices match without regard to case but need the
    // whole name: "1/8 DOTTED" gives index 1, "dotted" gives nothing.
    const Case cases[] = {
        { "tempo", "120", 120.0f }, { "tempo", "120 BPM", 120.0f }, { "tempo", "  87 ", 87.0f }, { "tempo", "999", 240.0f },
        { "level", "-6", -6.0f }, { "level", "-6 dB", -6.0f }, { "level", "+3.5 dB", 3.5f },
        { "mix", "60 %", 0.6f }, { "mix", "60%", 0.6f }, { "mix", "60", 0.6f },
        { "cut", "Off", 20.0f }, { "cut", "off", 20.0f }, { "cut", "120 Hz", 120.0f },
        { "voices", "5", 5.0f }, { "voices", "9", 7.0f },
        { "div", "1/8 dotted", 1.0f }, { "div", "1/4", 2.0f }, { "div", "1/8 DOTTED", 1.0f },
        { "sync", "Off", 0.0f }, { "sync", "on", 1.0f },
        // Nothing a value could be read from.
        { "tempo", "", std::nullopt }, { "tempo", "fast", std::nullopt }, { "tempo", "Off", std::nullopt },
        { "level", "loud", std::nullopt }, { "mix", "%", std::nullopt }, { "div", "1/3", std::nullopt },
        { "div", "dotted", std::nullopt }, { "sync", "maybe", std::nullopt }, { "voices", "many", std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto parsed = ParameterValues::parse (*state.getParameter (c.id), c.text);
        // This has to be an ASSERT, as the comparison below dereferences parsed. It also ends the
        // test at the first row that disagrees, so later rows are not run then.
        ASSERT_EQ (parsed.has_value(), c.value.has_value()) << c.id << " '" << c.text << "'";
        if (c.value)
        {
            EXPECT_NEAR (*parsed, *c.value, 1e-5f) << c.id << " '" << c.text << "'";
        }
    }
}

TEST_F (Gestures, TypedValueAppliesAsOneGestureAndEscapeLeavesIt)
{
    juce::Component parent;
    parent.setBounds (0, 0, 300, 200);
    // Declared after parent and before the dial, so on the way out the dial goes first, then this
    // object, and the parent it refers to last.
    const uitest::OnDesktop onDesktop (parent);
    parent.setVisible (true);
    Dial dial (state, "tempo", "TEMPO", juce::Colours::cyan, false, Dial::Look::large);
    parent.addAndMakeVisible (dial);
    dial.setBounds (10, 10, 116, 152);
    auto& control = dial.getSlider().getControl();
    uitest::GestureLog log;
    // The parameter belongs to the fixture and outlives the local log, so the listener has to be
    // removed again before the test ends.
    state.getParameter ("tempo")->addListener (&log);

    // Cmd/Ctrl-click opens the box over the value line, holding what the control shows.
    dial.getSlider().mouseDown (uitest::mouseAt (dial.getSlider(), { 40.0f, 40.0f }, false,
                                                 juce::ModifierKeys::commandModifier | juce::ModifierKeys::leftButtonModifier));
    ASSERT_TRUE (control.entry.isOpen());
    EXPECT_EQ (control.entry.getParentComponent(), &dial);
    EXPECT_EQ (control.entry.getText(), "100 BPM");
    // The bounds are in the dial's own coordinates. A bottom of 152 equals the dial's height, so
    // the box ends flush with its lower edge.
    EXPECT_EQ (control.entry.getBounds().getBottom(), 152);
    // Opening the box must not touch the parameter; a change sent here would reach a host before
    // the user has typed anything.
    EXPECT_EQ (log.changes, 0);

    // Replaces the box's text, sends the closing key and lets the message loop run for 20 ms.
    // Without that wait the checks would look at a box that has not yet handled the key.
    const auto type = [&control] (const char* text, int key)
    {
        control.entry.setText (text);
        control.entry.keyPressed (juce::KeyPress (key));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // the box posts its keys
    };
    type ("120 BPM", juce::KeyPress::returnKey);
    EXPECT_FALSE (control.entry.isOpen());
    EXPECT_FALSE (control.entry.isVisible());
    EXPECT_FLOAT_EQ (value ("tempo"), 120.0f);
    // One begin and one end mean the typed value arrives as a single gesture, which a host can
    // record or undo as one edit.
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);

    // Escape leaves the value; text that names no value leaves it too.
    control.openEntry();
    type ("90", juce::KeyPress::escapeKey);
    control.openEntry();
    type ("fast", juce::KeyPress::returnKey);
    EXPECT_FALSE (control.entry.isOpen());
    EXPECT_FLOAT_EQ (value ("tempo"), 120.0f);
    // The count is still the one from "120 BPM": neither Escape nor the refused text has opened a
    // gesture, not even an empty one.
    EXPECT_EQ (log.begins, 1);

    state.getParameter ("tempo")->removeListener (&log);
}

TEST_F (Gestures, KeysStepEachControlKind)
{
    Dial tempo (state, "tempo", "TEMPO", juce::Colours::cyan, false, Dial::Look::large);
    Dial level (state, "level", "LEVEL", juce::Colours::cyan, true, Dial::Look::large);
    Dial mix (state, "mix", "MIX", juce::Colours::cyan, false, Dial::Look::compact);
    HBar cut (state, "cut", "", true);
    Stepper voices (state, "voices", "VOICES");
    for (auto* c : std::initializer_list<juce::Component*> { &tempo, &level, &mix, &cut, &voices })
        c->setBounds (0, 0, 116, 152);

    using K = juce::KeyPress;
    // Returns what keyPressed returns, which tells JUCE whether the key was used up; a key that is
    // not used travels on to the parent component.
    const auto press = [] (juce::Component& c, int key, juce::ModifierKeys mods = {}) { return c.keyPressed (K (key, mods, 0)); };
    struct Case
    {
        juce::Component* control;
        const char* id;
        int key;
        float expected; // after the key, from the value the row before left
    };
    // The rows depend on their order, since each starts from the value its predecessor left. Tempo
    // runs 100, 101, 102, 101, 111, 40, 40, 240, so a page key is worth ten steps. Level moves by
    // 1 dB although its interval is 0.1, and mix, which has no interval, by 0.01. For voices a
    // page key moves one step only: 7 goes to 6.
    const Case cases[] = {
        { &tempo.getSlider(), "tempo", K::upKey, 101.0f },      { &tempo.getSlider(), "tempo", K::rightKey, 102.0f },
        { &tempo.getSlider(), "tempo", K::downKey, 101.0f },    { &tempo.getSlider(), "tempo", K::pageUpKey, 111.0f },
        { &tempo.getSlider(), "tempo", K::homeKey, 40.0f },     { &tempo.getSlider(), "tempo", K::leftKey, 40.0f },
        { &tempo.getSlider(), "tempo", K::endKey, 240.0f },
        { &level.getSlider(), "level", K::upKey, 1.0f },        { &level.getSlider(), "level", K::pageDownKey, -9.0f },
        { &mix.getSlider(), "mix", K::upKey, 0.51f },           { &mix.getSlider(), "mix", K::pageDownKey, 0.41f },
        { &voices, "voices", K::upKey, 4.0f },                  { &voices, "voices", K::endKey, 7.0f },
        { &voices, "voices", K::upKey, 7.0f },                  { &voices, "voices", K::pageDownKey, 6.0f },
        { &voices, "voices", K::homeKey, 2.0f },
        { &cut.getSlider(), "cut", K::endKey, 500.0f },         { &cut.getSlider(), "cut", K::homeKey, 20.0f },
    };
    for (const auto& c : cases)
    {
        // The key must count as used even when the value cannot move, as with Left at 40 or Up at
        // 7 voices. Otherwise it would pass on to the parent at the ends of the range.
        EXPECT_TRUE (press (*c.control, c.key)) << c.id;
        EXPECT_NEAR (value (c.id), c.expected, 1e-4f) << c.id << " key " << c.key;
    }

    // A skewed range steps by a percent of its travel, never less than its interval.
    EXPECT_TRUE (press (cut.getSlider(), K::upKey));
    // One percent of the travel from the bottom is 480 x 0.01^2.5, about 0.005 Hz. That would be
    // lost in rounding to whole hertz, so the step is raised to the interval and 20 becomes 21.
    EXPECT_FLOAT_EQ (value ("cut"), 21.0f);
    EXPECT_TRUE (press (cut.getSlider(), K::pageUpKey));
    // 21 Hz sits at about 0.085 of the travel. Ten percent further is 0.185, which is about 27 Hz,
    // well inside the two bounds checked here.
    EXPECT_GT (value ("cut"), 22.0f);
    EXPECT_LT (value ("cut"), 40.0f);

    // Keys with Ctrl, Alt or Cmd belong to the host; letters to whoever wants them.
    EXPECT_FALSE (press (tempo.getSlider(), K::upKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (press (tempo.getSlider(), K::upKey, juce::ModifierKeys::altModifier));
    EXPECT_FALSE (press (tempo.getSlider(), 'a'));
    EXPECT_FALSE (press (voices, ' '));
}

TEST_F (Gestures, SelectorsAndSwitchesFollowTheKeys)
{
    SegmentedControl selector ({ { "Saw", {} }, { "Super Saw", {} }, { "Square", {} } }, false);
    std::vector<int> changes;
    selector.onChange = [&] (int index) { changes.push_back (index); };
    using K = juce::KeyPress;
    // Starting at index 0, the keys lead to 1, 2, 2, 0, 2, 0, 1, 0. Eight keys give seven changes,
    // because the third Right meets the end and onChange stays silent, though the key still counts
    // as used. Arrows stop at the ends while Space wraps from the last segment to the first.
    for (const auto key : { (int) K::rightKey, (int) K::rightKey, (int) K::rightKey, (int) K::homeKey, (int) K::endKey,
                            (int) K::spaceKey, (int) K::returnKey, (int) K::leftKey })
        EXPECT_TRUE (selector.keyPressed (K (key)));
    EXPECT_EQ (changes, (std::vector<int> { 1, 2, 0, 2, 0, 1, 0 })); // the ends hold; Space and Return move on
    EXPECT_FALSE (selector.keyPressed (K (K::rightKey, juce::ModifierKeys::commandModifier, 0)));

    PillToggle toggle ("SYNC", true);
    // Declared after the toggle, so it is destroyed before it and does not outlast the control it
    // was made for.
    auto attachment = toggle.attach (state, "sync");
    EXPECT_TRUE (toggle.keyPressed (K (K::spaceKey)));
    // Lets posted messages be delivered before the parameter is read; a change still waiting in
    // the queue would leave the old value there.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FLOAT_EQ (value ("sync"), 0.0f);
    EXPECT_TRUE (toggle.keyPressed (K (K::returnKey)));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FLOAT_EQ (value ("sync"), 1.0f);
}

TEST_F (Gestures, WheelMovesSteppedParametersOneStepPerNotch)
{
    Dial tempo (state, "tempo", "TEMPO", juce::Colours::cyan, false, Dial::Look::large);
    Stepper voices (state, "voices", "VOICES");
    Dial mix (state, "mix", "MIX", juce::Colours::cyan, false, Dial::Look::large);
    for (auto* c : std::initializer_list<juce::Component*> { &tempo, &voices, &mix })
        c->setBounds (0, 0, 116, 152);
    auto& knob = tempo.getSlider();

    // For a wheel that is not smooth only the sign of the delta counts: 0.2 moves one step up and
    // -1.0 one step down. Tempo goes from 100 to 101, then through 100 to 99.
    knob.mouseWheelMove (uitest::mouseAt (knob, { 5.0f, 5.0f }, false, {}), wheel (0.2f));
    EXPECT_FLOAT_EQ (value ("tempo"), 101.0f);
    knob.mouseWheelMove (uitest::mouseAt (knob, { 5.0f, 5.0f }, false, {}), wheel (-1.0f));
    knob.mouseWheelMove (uitest::mouseAt (knob, { 5.0f, 5.0f }, false, {}), wheel (-1.0f));
    EXPECT_FLOAT_EQ (value ("tempo"), 99.0f);

    // A trackpad's small deltas add up to notches.
    for (int i = 0; i < 4; ++i)
        knob.mouseWheelMove (uitest::mouseAt (knob, { 5.0f, 5.0f }, false, {}), wheel (0.1f, true));
    // Four deltas of 0.1 make 0.4, and 0.2 is worth one notch, so tempo gains two steps from 99.
    // Stepping on each small delta would have given four.
    EXPECT_FLOAT_EQ (value ("tempo"), 101.0f);

    voices.mouseWheelMove (uitest::mouseAt (voices, { 5.0f, 5.0f }, false, {}), wheel (0.2f));
    EXPECT_FLOAT_EQ (value ("voices"), 4.0f);

    // A continuous parameter keeps the framework's proportional wheel.
    mix.getSlider().mouseWheelMove (uitest::mouseAt (mix.getSlider(), { 5.0f, 5.0f }, false, {}), wheel (0.2f));
    // JUCE's slider moves by 0.15 of its travel per unit of delta, so 0.2 adds 0.03 to the initial
    // 0.5.
    EXPECT_NEAR (value ("mix"), 0.53f, 0.001f);
}

TEST_F (Gestures, ShiftDragIsTenTimesFinerAndABarClickKeepsItsValue)
{
    Dial mix (state, "mix", "MIX", juce::Colours::cyan, false, Dial::Look::large);
    mix.setBounds (0, 0, 116, 152);
    auto& knob = mix.getSlider();
    // Plays one complete drag from press to release. Screen y grows downwards, so a positive dy
    // moves the pointer up and raises the value. The left button is added to the given modifiers
    // for all three events, and the release is at the last drag position so that it adds no
    // movement.
    const auto drag = [&knob] (float dy, juce::ModifierKeys mods)
    {
        const auto held = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        knob.mouseDown (uitest::mouseAt (knob, { 40.0f, 60.0f }, false, held));
        knob.mouseDrag (uitest::mouseAt (knob, { 40.0f, 60.0f - dy }, true, held));
        knob.mouseUp (uitest::mouseAt (knob, { 40.0f, 60.0f - dy }, true, held));
    };
    drag (19.0f, {}); // 190 pixels for the whole range
    EXPECT_NEAR (value ("mix"), 0.6f, 1e-4f);
    // The same 19 pixels now count as a hundredth of the range instead of a tenth. This drag
    // begins with its own press, so it starts from the 0.6 that the first one left.
    drag (19.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (value ("mix"), 0.61f, 1e-4f);

    HBar bar (state, "tempo", "", true);
    bar.setBounds (0, 0, 108, 24);
    auto& slider = bar.getSlider();
    slider.mouseDown (uitest::mouseAt (slider, { 100.0f, 12.0f }));
    slider.mouseUp (uitest::mouseAt (slider, { 100.0f, 12.0f }));
    // The press was near the right end of a bar 108 pixels wide. A bar that jumped to the pointer
    // would now stand far above 100, so the unchanged value shows that a click alone sets nothing.
    EXPECT_FLOAT_EQ (value ("tempo"), 100.0f);
    // A drag across the bar's width moves it across the whole range, from where it was.
    slider.mouseDown (uitest::mouseAt (slider, { 10.0f, 12.0f }));
    slider.mouseDrag (uitest::mouseAt (slider, { 37.0f, 12.0f }, true));
    slider.mouseUp (uitest::mouseAt (slider, { 37.0f, 12.0f }, true));
    // The drag covers 27 of 108 pixels, a quarter of the width. A quarter of the 200 BPM range is
    // 50, added to the 100 where the drag began.
    EXPECT_FLOAT_EQ (value ("tempo"), 150.0f);
}

TEST_F (Gestures, TooltipsShowNameAndValueLiveWhileDragging)
{
    juce::Component surface;
    surface.setBounds (0, 0, 400, 300);
    Dial tempo (state, "tempo", "TEMPO", juce::Colours::cyan, false, Dial::Look::large);
    Dial pwm (state, "mix", "MIX", juce::Colours::cyan, false, Dial::Look::compact);
    // The tooltip must still give the value when the dial itself does not show it.
    pwm.showValue = false;
    Stepper voices (state, "voices", "VOICES");
    SegmentedControl selector ({ { "1/8", {} }, { "1/8 dotted", {} } }, false);
    // The selector is not attached to a parameter here, so the name in its tooltip comes from this
    // title.
    selector.setTitle ("Delay Time");
    PillToggle sync ("SYNC", true);
    auto attachment = sync.attach (state, "sync");
    surface.addAndMakeVisible (tempo);
    tempo.setBounds (100, 100, 116, 152);

    EXPECT_EQ (tempo.getSlider().getTooltip(), "Tempo: 100 BPM");
    EXPECT_EQ (pwm.getSlider().getTooltip(), "Mix: 50 %");
    EXPECT_EQ (voices.getTooltip(), "Voices: 3");
    EXPECT_EQ (selector.getTooltip(), "Delay Time: 1/8");
    EXPECT_EQ (sync.getTooltip(), "Delay Sync: On");
    sync.setTooltip ("Follow the tempo");
    EXPECT_EQ (sync.getTooltip(), "Follow the tempo"); // a tooltip of its own stands

    auto& knob = tempo.getSlider();
    knob.mouseDown (uitest::mouseAt (knob, { 40.0f, 60.0f }));
    ASSERT_NE (knob.getDragTip(), nullptr);
    // The tip is a child of the surface rather than of the dial, so it can stand outside the
    // dial's bounds without being clipped.
    EXPECT_EQ (knob.getDragTip()->getParentComponent(), &surface);
    knob.mouseDrag (uitest::mouseAt (knob, { 40.0f, 41.0f }, true));
    const auto now = "Tempo: " + state.getParameter ("tempo")->getCurrentValueAsText();
    // Makes sure the drag has really moved the value. Without this, a tooltip that kept its old
    // text would pass the comparison with now further down.
    EXPECT_NE (now, "Tempo: 100 BPM");
    auto* tip = knob.getDragTip();
    juce::Image image (juce::Image::ARGB, tip->getWidth(), tip->getHeight(), true);
    juce::Graphics g (image);
    tip->paintEntireComponent (g, false); // draws without a look-and-feel of its own
    EXPECT_EQ (knob.getTooltip(), now);
    // Both positions are in the surface's coordinates, where the dial's top is at 100, so the tip
    // has to end above the dial.
    EXPECT_LT (tip->getBottom(), tempo.getY());
    knob.mouseUp (uitest::mouseAt (knob, { 40.0f, 41.0f }, true));
    // The tip exists only during the drag, so the pointer taken above must not be used from here
    // on.
    EXPECT_EQ (knob.getDragTip(), nullptr);
}

TEST_F (Gestures, AccessibilityHandlersNameStepAndSetEveryControl)
{
    Dial tempo (state, "tempo", "TEMPO", juce::Colours::cyan, false, Dial::Look::large);
    Stepper voices (state, "voices", "VOICES");
    SegmentedControl selector ({ { "1/8", {} }, { "1/8 dotted", {} }, { "1/4", {} } }, false);
    selector.setTitle ("Delay Time");
    PillToggle sync ("SYNC", true);
    auto attachment = sync.attach (state, "sync");
    juce::Component window;
    window.setBounds (0, 0, 400, 300);
    for (auto* c : std::initializer_list<juce::Component*> { &tempo, &voices, &selector, &sync })
        window.addAndMakeVisible (c);
    // JUCE gives a component no accessibility handler until it belongs to a window on the desktop,
    // so this has to come before the first getAccessibilityHandler call.
    const uitest::OnDesktop onDesktop (window);

    for (auto* c : std::initializer_list<juce::Component*> { &tempo.getSlider(), &voices })
    {
        auto* handler = c->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
        EXPECT_TRUE (handler->getActions().contains (juce::AccessibilityActionType::press));
        EXPECT_TRUE (handler->getActions().contains (juce::AccessibilityActionType::showMenu));
        auto* v = handler->getValueInterface();
        ASSERT_NE (v, nullptr);
        EXPECT_FALSE (v->isReadOnly());
    }

    auto* knob = tempo.getSlider().getAccessibilityHandler();
    // The spoken title is the parameter's name, "Tempo", not the "TEMPO" label handed to the dial.
    EXPECT_EQ (knob->getTitle(), "Tempo");
    EXPECT_EQ (knob->getHelp(), "Tempo: 100 BPM");
    auto* v = knob->getValueInterface();
    EXPECT_EQ (v->getCurrentValueAsString(), "100 BPM");
    // A screen reader's increment sets the current value plus the range's interval: one step.
    EXPECT_DOUBLE_EQ (v->getRange().getInterval(), 1.0);
    v->setValue (v->getCurrentValue() + v->getRange().getInterval());
    EXPECT_FLOAT_EQ (value ("tempo"), 101.0f);
    v->setValueAsString ("132 BPM");
    EXPECT_FLOAT_EQ (value ("tempo"), 132.0f);
    // Text from a screen reader follows the same rule as typed text: what names no value leaves
    // the parameter alone, here at 132.
    v->setValueAsString ("fast");
    EXPECT_FLOAT_EQ (value ("tempo"), 132.0f);

    auto* stepper = voices.getAccessibilityHandler();
    EXPECT_EQ (stepper->getTitle(), "Voices");
    stepper->getValueInterface()->setValue (stepper->getValueInterface()->getCurrentValue() - 1.0);
    EXPECT_FLOAT_EQ (value ("voices"), 2.0f);

    auto* chooser = selector.getAccessibilityHandler();
    EXPECT_EQ (chooser->getRole(), juce::AccessibilityRole::comboBox);
    EXPECT_EQ (chooser->getTitle(), "Delay Time");
    EXPECT_EQ (chooser->getValueInterface()->getCurrentValueAsString(), "1/8");
    chooser->getValueInterface()->setValueAsString ("1/4");
    EXPECT_EQ (selector.getSelected(), 2);
    // Press moves on to the next segment as Space does, and from the last one, index 2, it wraps
    // to 0.
    chooser->getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_EQ (selector.getSelected(), 0);

    auto* toggle = sync.getAccessibilityHandler();
    EXPECT_EQ (toggle->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_EQ (toggle->getTitle(), "Delay Sync");
    EXPECT_TRUE (toggle->getCurrentState().isChecked());
    toggle->getActions().invoke (juce::AccessibilityActionType::toggle);
    // The toggle action also needs the message loop to run before the parameter and the checked
    // state are compared.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FLOAT_EQ (value ("sync"), 0.0f);
    EXPECT_FALSE (toggle->getCurrentState().isChecked());
}
