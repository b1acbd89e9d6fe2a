/*
 * Maps letter keys to notes of a juce::MidiKeyboardState and remembers, per letter, the note it
 * started. Key-downs arrive through keyPressed; releases are found by polling in releaseKeysUp,
 * which releaseAll reuses by reporting each key as up. The state has to outlive this object,
 * because the destructor still ends notes on it.
 */
#include "ComputerKeys.h"

namespace
{
// The layout, from the A key's C upwards: white keys on the middle row, black keys above them.
constexpr const char* layout = "awsedftgyhujkolp";
} // namespace

ComputerKeys::ComputerKeys (juce::MidiKeyboardState& s) : state (s)
{
    heldNote.fill (-1);
}

ComputerKeys::~ComputerKeys()
{
    releaseAll();
}

// The position in the layout is the semitone: a is 0, k is 12 and p is 15.
int ComputerKeys::semitoneOf (juce::juce_wchar letter) noexcept
{
    for (int i = 0; layout[i] != 0; ++i)
        if (layout[i] == letter)
            return i;
    return -1;
}

bool ComputerKeys::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown() || mods.isShiftDown())
        return false;

    const auto code = key.getKeyCode();
    if (code < 'A' || (code > 'Z' && code < 'a') || code > 'z')
        return false;
    const auto letter = (juce::juce_wchar) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);

    if (letter == 'z' || letter == 'x')
    {
        // At either limit the base stays put and no callback fires, but the key still counts as
        // handled.
        const auto shifted = juce::jlimit (lowestBase, highestBase, base + (letter == 'z' ? -12 : 12));
        if (shifted != base)
        {
            base = shifted;
            if (onOctaveChange != nullptr)
                onOctaveChange();
        }
        return true;
    }

    const auto semitone = semitoneOf (letter);
    if (semitone < 0)
        return false;

    // A held key repeats: its note is already sounding.
    auto& held = heldNote[(size_t) (letter - 'a')];
    if (held < 0)
    {
        // Storing the note rather than the semitone lets the right note end even if the octave
        // shifts while the key is held.
        held = base + semitone;
        state.noteOn (midiChannel, held, velocity);
    }
    return true;
}

void ComputerKeys::releaseKeysUp (const std::function<bool (int)>& isDown)
{
    for (size_t i = 0; i < heldNote.size(); ++i)
    {
        if (heldNote[i] >= 0 && ! isDown ((int) ('a' + i)))
        {
            state.noteOff (midiChannel, heldNote[i], 0.0f);
            heldNote[i] = -1;
        }
    }
}

void ComputerKeys::releaseAll()
{
    releaseKeysUp ([] (int) { return false; });
}

bool ComputerKeys::isHolding() const noexcept
{
    for (auto note : heldNote)
        if (note >= 0)
            return true;
    return false;
}

juce::juce_wchar ComputerKeys::letterFor (int midiNote) const noexcept
{
    const auto semitone = midiNote - base;
    // At base 60, note 60 gives A, 75 gives P and 76 gives 0.
    if (semitone < 0 || semitone >= (int) std::char_traits<char>::length (layout))
        return 0;
    return (juce::juce_wchar) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) layout[semitone]);
}
