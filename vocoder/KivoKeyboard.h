#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

class ComputerKeys;

// The playable keyboard of the editor's keyboard row: the framework's keyboard on the processor's
// keyboard state, with keys drawn in the editor's look. Playing, note polling and velocity are the
// base class's. Given the computer keys that play it, each key shows the letter that plays it.
class KivoKeyboard : public juce::MidiKeyboardComponent
{
public:
    explicit KivoKeyboard (juce::MidiKeyboardState& keyboardState);

    void showLettersOf (const ComputerKeys* keys) { letters = keys; repaint(); }

    void drawWhiteNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

private:
    const ComputerKeys* letters = nullptr;
    void drawLetter (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> keyArea, juce::Colour);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivoKeyboard)
};
