#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KivohallProcessor;

// Stand-in editor: the framework's generic parameter editor on the processor.
class KivohallEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit KivohallEditor (KivohallProcessor&);
};
