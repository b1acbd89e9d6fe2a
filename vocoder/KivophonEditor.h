#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KivophonProcessor;

// Stand-in editor: the framework's generic parameter editor on the processor.
class KivophonEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit KivophonEditor (KivophonProcessor&);
};
