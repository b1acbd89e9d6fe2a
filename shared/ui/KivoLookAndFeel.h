#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The kit's look-and-feel: rotary knobs, horizontal bars, combo boxes and tooltips. Sliders steer it
// through their properties "accent" (arc colour string), "zero" (proportion where the value arc
// starts) and "compact" (draw a horizontal slider as a filled bar).
class KivoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KivoLookAndFeel();

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    // The text shown while nothing is chosen: where and how the items' names are drawn, dimmed.
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

    // Tooltips in the kit's colours and font, with rounded corners like the tip a drag shows.
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    static bool isCompact (juce::Slider&);

    // The combo box's face (gradient, rounded outline, cyan-deep while its menu is open) and its
    // chevron centred at (x, cy); the preset browser is drawn with them too.
    static void drawComboFace (juce::Graphics&, int width, int height, bool open);
    static void drawComboChevron (juce::Graphics&, float x, float cy);
};
