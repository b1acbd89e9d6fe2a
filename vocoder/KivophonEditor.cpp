#include "KivophonEditor.h"

#include "KivophonProcessor.h"

KivophonEditor::KivophonEditor (KivophonProcessor& p)
    : juce::GenericAudioProcessorEditor (p)
{
    setSize (920, 640);
}
