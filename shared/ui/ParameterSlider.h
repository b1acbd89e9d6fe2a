#pragma once

#include "ParameterControl.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The slider inside the kit's knobs and bars. Besides the framework's drag and double-click reset it
// takes the shared parameter gestures (ParameterControl): typed values, keys, wheel steps, menu,
// tooltip, focus ring and accessibility. Shift-drag moves ten times finer; while a drag lasts a tip
// above the control shows the parameter's name and value.
class ParameterSlider : public juce::Slider
{
public:
    ParameterSlider();
    ~ParameterSlider() override;

    // Binds the slider to a parameter of the tree; the owner keeps the attachment.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attach (juce::AudioProcessorValueTreeState&,
                                                                                  const char* paramID);

    ParameterControl& getControl() noexcept { return control; }
    // The tip shown while dragging, or nullptr.
    juce::Component* getDragTip() const noexcept;

    juce::String getTooltip() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void valueChanged() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    class DragTip;

    ParameterControl control;
    juce::Point<float> lastMouse, dragPosition;
    bool dragging = false;
    std::unique_ptr<DragTip> dragTip;

    void showDragTip();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSlider)
};
