/*
 * Gives on/off buttons one path for mouse, keyboard and screen reader: each ends in a JUCE button
 * click, which flips the state. Focus events and key use go to the ring, which subclasses paint
 * through drawFocusRing. The title set in attach also feeds the tooltip and the accessible name.
 */
#include "KitToggle.h"

namespace
{
class ToggleAccessibility : public juce::AccessibilityHandler
{
public:
    // triggerClick posts a message, so the state has not flipped yet when the action returns.
    explicit ToggleAccessibility (KitToggle& t)
        : juce::AccessibilityHandler (t, juce::AccessibilityRole::toggleButton,
                                      juce::AccessibilityActions()
                                          .addAction (juce::AccessibilityActionType::press, [&t] { t.triggerClick(); })
                                          .addAction (juce::AccessibilityActionType::toggle, [&t] { t.triggerClick(); })),
          toggle (t)
    {
    }

    juce::String getTitle() const override { return toggle.getTitle().isNotEmpty() ? toggle.getTitle() : toggle.getButtonText(); }
    juce::String getHelp() const override { return toggle.getTooltip(); }
    juce::AccessibleState getCurrentState() const override
    {
        // Checkable is reported in both states, so that off reads as unchecked and not as a plain
        // button.
        auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
        return toggle.getToggleState() ? state.withChecked() : state;
    }

private:
    KitToggle& toggle;
};
} // namespace

KitToggle::KitToggle (const juce::String& name) : juce::Button (name)
{
    // A JUCE button does not change its toggle state on a click unless told to.
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> KitToggle::attach (
    juce::AudioProcessorValueTreeState& state, const char* paramID)
{
    // An unknown ID leaves the title as it was. The name is cut to 64 characters.
    if (auto* parameter = state.getParameter (paramID))
        setTitle (parameter->getName (64));
    return std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, paramID, *this);
}

juce::String KitToggle::getTooltip()
{
    const auto own = juce::Button::getTooltip();
    if (own.isNotEmpty() || getTitle().isEmpty())
        return own;
    return getTitle() + (getToggleState() ? ": On" : ": Off");
}

bool KitToggle::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets the key travel on to parent components. Shift is not tested, so
    // Shift+Space toggles too.
    const auto mods = key.getModifiers();
    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown() || ! isEnabled())
        return false;
    if (key.getKeyCode() == juce::KeyPress::spaceKey || key.getKeyCode() == juce::KeyPress::returnKey)
    {
        // Makes the ring appear when a control focused by mouse is now used by key.
        ring.keyUsed();
        triggerClick();
        return true;
    }
    return false;
}

void KitToggle::focusGained (FocusChangeType cause)
{
    ring.gained (cause);
}

void KitToggle::focusLost (FocusChangeType)
{
    ring.lost();
}

void KitToggle::drawFocusRing (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    if (ring.isShown())
        FocusRing::draw (g, area, cornerRadius);
}

std::unique_ptr<juce::AccessibilityHandler> KitToggle::createAccessibilityHandler()
{
    return std::make_unique<ToggleAccessibility> (*this);
}
