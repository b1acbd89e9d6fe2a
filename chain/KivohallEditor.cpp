#include "KivohallEditor.h"

#include "KivohallProcessor.h"

KivohallEditor::KivohallEditor (KivohallProcessor& p)
    : juce::GenericAudioProcessorEditor (p)
{
    setSize (960, 462);
}
