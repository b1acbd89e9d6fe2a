#pragma once

#include "shared/ui/InlineDial.h"
#include "shared/ui/SegmentedControl.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class KivophonProcessor;

// The band meter of the vocoder editor: one segmented bar per active band of the filter bank, with
// falling peak caps, frequency labels and the band-count selector. Polls the published band
// levels every 33 ms and repaints itself. While the carrier follows the voice, its top left shows the
// note being followed and the following settings (key, scale, harmony, glide).
class BandDisplay : public juce::Component, private juce::Timer
{
public:
    static constexpr int maxBands = 32;
    static constexpr int segments = 18;

    explicit BandDisplay (KivophonProcessor&);
    ~BandDisplay() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // One poll of the processor's published levels (what the timer does every tick).
    void updateLevels();

    int getNumBands() const noexcept { return numBands; }
    float getLevel (int band) const noexcept { return levels[(size_t) band]; }
    float getPeak (int band) const noexcept { return peaks[(size_t) band]; }
    SegmentedControl& getSelector() noexcept { return bandSelector; }
    juce::ComboBox& getKeyBox() noexcept { return keyBox; }
    juce::ComboBox& getScaleBox() noexcept { return scaleBox; }
    juce::ComboBox& getHarmonyBox() noexcept { return harmonyBox; }
    InlineDial& getGlideDial() noexcept { return glideDial; }
    bool isFollowing() const noexcept { return following; }
    float getFollowedNote() const noexcept { return followedNote; }
    // "A3", "C#4" for a pitch in semitones (69 is A 440 Hz), rounded to the nearest note; "-" below 0.
    static juce::String noteName (float semitones);

    // Bar layout on a screen of inner width iw (the display width less 16).
    static float gapFor (int numBars) noexcept;
    static float barWidth (float innerWidth, int numBars) noexcept;
    static float barX (float innerWidth, int numBars, int index) noexcept;
    // Bar height target 0..1 for a linear band level: empty at -62 dBFS, full at -22 dBFS.
    static float levelToTarget (float level) noexcept;
    // Number of lit segments (or peak-cap position) for a normalised height.
    static int segmentsFor (float normalised) noexcept;
    // The label under bar `index` of `numBars`: "120 Hz", "506 Hz", "9.0k Hz".
    static juce::String frequencyLabel (int index, int numBars);
    // Colour of segment s (0 at the bottom, orange, to 17 at the top, pink).
    static juce::Colour segmentColour (int s) noexcept;

private:
    static constexpr int followRowY = 56;
    void timerCallback() override { updateLevels(); }

    KivophonProcessor& processor;
    SegmentedControl bandSelector;
    juce::ParameterAttachment bandsAttachment;
    void showFollowRow (bool shown);

    juce::ComboBox keyBox, scaleBox, harmonyBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> keyAttachment, scaleAttachment, harmonyAttachment;
    InlineDial glideDial;
    juce::ParameterAttachment followAttachment;
    bool following = false;
    float followedNote = -1.0f;
    int numBands = 16;
    std::array<float, maxBands> levels {};
    std::array<float, maxBands> peaks {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandDisplay)
};
