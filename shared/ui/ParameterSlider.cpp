/*
 * Routes mouse, wheel and key events to the shared ParameterControl first and lets juce::Slider
 * handle what that does not take. Values chosen by the control come back through the function
 * given in the constructor, which sets the slider; the attachment made by attach carries them on
 * to the parameter. attach must run before the shared gestures and the drag tip work, since it
 * gives the control its parameter. A drag runs from mouseDown to mouseUp under the dragging flag,
 * with a position of its own and a tip that exists only for that time.
 */
#include "ParameterSlider.h"

#include "Theme.h"

// A tooltip-styled label that follows the value while the slider is dragged; it takes no clicks.
class ParameterSlider::DragTip : public juce::Component
{
public:
    DragTip() { setInterceptsMouseClicks (false, false); }

    // Sizes the tip to its text and places it 4 pixels above the target, or below when there is no
    // room. The tip must already have its parent, whose bounds are the limits. A target starting
    // at y = 100 puts the 22 pixel high tip at 74 to 96; one starting at y = 10 would put it at
    // -16, so it goes under the target.
    void setText (const juce::String& newText, juce::Rectangle<int> target)
    {
        text = newText;
        const auto font = Theme::font (12.0f, false, 0.0f);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        const auto w = juce::roundToInt (glyphs.getBoundingBox (0, -1, true).getWidth()) + 16, h = 22;
        auto* parent = getParentComponent();
        const auto limits = parent != nullptr ? parent->getLocalBounds() : target;
        auto area = juce::Rectangle<int> (w, h).withCentre ({ target.getCentreX(), target.getY() - h / 2 - 4 });
        if (area.getY() < limits.getY())
            area.setY (target.getBottom() + 4);
        setBounds (area.constrainedWithin (limits));
        repaint();
    }

    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override
    {
        const auto r = getLocalBounds().toFloat().reduced (0.5f);
        g.setColour (Theme::cardTop);
        g.fillRoundedRectangle (r, 5.0f);
        g.setColour (Theme::line);
        g.drawRoundedRectangle (r, 5.0f, 1.0f);
        g.setColour (Theme::text);
        g.setFont (Theme::font (12.0f, false, 0.0f));
        g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
    }

private:
    juce::String text;
};

ParameterSlider::ParameterSlider()
    : control (*this, [this] (float v)
               {
                   // The notification is synchronous so that listeners hear of the value while the
                   // gesture is still open; an asynchronous one would arrive after the gesture had
                   // ended.
                   ScopedDragNotification gesture (*this);
                   setValue (v, juce::sendNotificationSync);
               })
{
    // Sliders do not take keyboard focus by default, and without it keyPressed would not be
    // reached.
    setWantsKeyboardFocus (true);
    // Cmd/Ctrl and Alt clicks have their own meanings (type a value, reset); no drag-mode swap.
    setVelocityModeParameters (1.0, 1, 0.0, false);
}

// Defined here because the unique_ptr to DragTip needs the complete class to delete it.
ParameterSlider::~ParameterSlider() = default;

juce::Component* ParameterSlider::getDragTip() const noexcept
{
    return dragTip.get();
}

// The attachment listens to both the slider and the parameter, so the caller must destroy it
// before this slider.
std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> ParameterSlider::attach (
    juce::AudioProcessorValueTreeState& state, const char* paramID)
{
    auto attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, paramID, *this);
    control.setParameter (state.getParameter (paramID));
    return attachment;
}

juce::String ParameterSlider::getTooltip()
{
    // A tooltip set on the slider itself wins over the generated name and value.
    const auto own = juce::Slider::getTooltip();
    return own.isNotEmpty() ? own : control.tooltip();
}

void ParameterSlider::mouseDown (const juce::MouseEvent& e)
{
    // When the control takes the click, dragging stays false and the rest of the press is ignored.
    // The framework thus never gets a drag or release without the press that belongs to it.
    if (! isEnabled() || control.mouseDown (e))
        return;
    dragging = true;
    lastMouse = dragPosition = e.position;
    juce::Slider::mouseDown (e);
    showDragTip();
}

void ParameterSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    // The framework's drag follows a virtual mouse that moves a tenth as far while Shift is held,
    // so pressing or releasing Shift mid-drag never makes the value jump.
    dragPosition += (e.position - lastMouse) * (e.mods.isShiftDown() ? 0.1f : 1.0f);
    // Updated on each event so that only the newest movement is scaled. A move of 20 pixels
    // followed by 50 with Shift held leaves dragPosition 20 + 5 = 25 pixels from the start.
    lastMouse = e.position;
    juce::Slider::mouseDrag (e.withNewPosition (dragPosition));
}

void ParameterSlider::mouseUp (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    dragging = false;
    // The release uses the virtual position too; the real one could lie far from where a
    // Shift-drag left the value.
    juce::Slider::mouseUp (e.withNewPosition (dragPosition));
    // Removing the tip also stops valueChanged from showing it after the drag.
    dragTip.reset();
}

void ParameterSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (isEnabled() && isScrollWheelEnabled() && control.mouseWheelMove (wheel))
        return;
    juce::Slider::mouseWheelMove (e, wheel);
}

bool ParameterSlider::keyPressed (const juce::KeyPress& key)
{
    return isEnabled() && control.keyPressed (key);
}

void ParameterSlider::focusGained (FocusChangeType cause)
{
    control.ring.gained (cause);
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void ParameterSlider::focusLost (FocusChangeType)
{
    control.ring.lost();
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void ParameterSlider::valueChanged()
{
    // Only refreshes a tip that is already there, so automation or keys do not bring one up
    // outside a drag.
    if (dragTip != nullptr)
        showDragTip();
}

void ParameterSlider::showDragTip()
{
    auto* owner = getParentComponent();
    if (owner == nullptr || control.getParameter() == nullptr)
        return;
    // A component's children are clipped to its bounds, so the tip goes into the grandparent where
    // there is one and can extend past the parent. With the parent as host neither place outside
    // the target fits, and the tip is pushed back inside its lower edge.
    auto* host = owner->getParentComponent() != nullptr ? owner->getParentComponent() : owner;
    if (dragTip == nullptr)
    {
        dragTip = std::make_unique<DragTip>();
        host->addAndMakeVisible (*dragTip);
    }
    // False keeps the keyboard focus where it is.
    dragTip->toFront (false);
    // The slider's own text: the parameter hears of the new value only after this slider has.
    const auto text = control.getParameter()->getName (64) + ": " + getTextFromValue (getValue());
    dragTip->setText (text, host->getLocalArea (owner, owner->getLocalBounds()));
}

std::unique_ptr<juce::AccessibilityHandler> ParameterSlider::createAccessibilityHandler()
{
    return control.createAccessibilityHandler();
}
