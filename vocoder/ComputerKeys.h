#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// Plays a keyboard state from the computer's letter keys, in the usual two rows: A S D F G H J K L
// are the white keys from C, W E T Y U O P the black keys between them; Z and X shift the octave
// down and up. Several keys sound together. Only letter keys with no modifier are taken, so Tab,
// arrows, Page, Home, End, Space, Enter, Escape and every key with Ctrl, Alt, Cmd or Shift stay
// with the focused control or the host. Message thread only.
class ComputerKeys
{
public:
    static constexpr int defaultBase = 60; // the A key plays middle C
    static constexpr int lowestBase = 36;
    static constexpr int highestBase = 84;
    static constexpr int midiChannel = 1;
    static constexpr float velocity = 100.0f / 127.0f;

    explicit ComputerKeys (juce::MidiKeyboardState&);
    ~ComputerKeys();

    // A key went down (or repeats): true when it is one of this keyboard's keys, which starts its
    // note or shifts the octave; false for any other key, which is left to others.
    bool keyPressed (const juce::KeyPress&);
    // Ends the notes of the keys no longer held; isDown answers for a lower-case letter's key code.
    void releaseKeysUp (const std::function<bool (int keyCode)>& isDown);
    // Ends every note the keys started (focus lost, keyboard row closed, editor closing).
    void releaseAll();

    int getBase() const noexcept { return base; }
    // The letter whose key plays this note at the current octave, or 0.
    juce::juce_wchar letterFor (int midiNote) const noexcept;
    bool isHolding() const noexcept;

    std::function<void()> onOctaveChange;

private:
    juce::MidiKeyboardState& state;
    int base = defaultBase;
    std::array<int, 26> heldNote; // per letter: the note its key started, or -1

    static int semitoneOf (juce::juce_wchar letter) noexcept;
};
