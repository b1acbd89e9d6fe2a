#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// The playable keyboard of the editor's keyboard row: the framework's keyboard on the processor's
// keyboard state, with keys drawn in the editor's look. Playing, note polling and velocity are the
// base class's.
class KivoKeyboard : public juce::MidiKeyboardComponent
{
public:
    explicit KivoKeyboard (juce::MidiKeyboardState& keyboardState);

    void drawWhiteNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivoKeyboard)
};
