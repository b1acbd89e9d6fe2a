/*
 * Turns mouse, wheel, keyboard, typed and screen-reader input on one component into values for its
 * parameter. Steps and range ends are worked out by ParameterValues::stepFrom, typed text by
 * ParameterValues::parse, and the results leave through the setter given to the constructor. The
 * parameter is attached later with setParameter; until then the input methods do nothing, and
 * those that report back return false.
 */
#include "ParameterControl.h"

#include "ParameterValues.h"

#include <cmath>

namespace
{
class ParameterAccessibility : public juce::AccessibilityHandler
{
public:
    // The handler and its value interface keep plain references to the control, so the control
    // must outlive them.
    ParameterAccessibility (juce::Component& c, ParameterControl& pc)
        : juce::AccessibilityHandler (c, juce::AccessibilityRole::slider,
                                      juce::AccessibilityActions()
                                          .addAction (juce::AccessibilityActionType::press, [&pc] { pc.openEntry(); })
                                          .addAction (juce::AccessibilityActionType::showMenu, [&pc] { pc.showMenu(); }),
                                      Interfaces { std::make_unique<Value> (pc) }),
          control (pc)
    {
    }

    juce::String getHelp() const override { return control.tooltip(); }

private:
    // Increment and decrement arrive as setValue (current ± the range's interval), so the interval is
    // the step the arrow keys take from the current value.
    struct Value : juce::AccessibilityValueInterface
    {
        explicit Value (ParameterControl& pc) : control (pc) {}

        bool isReadOnly() const override { return control.getParameter() == nullptr; }
        double getCurrentValue() const override
        {
            auto* p = control.getParameter();
            return p != nullptr ? ParameterValues::currentValue (*p) : 0.0;
        }
        void setValue (double v) override
        {
            control.setTo ((float) v);
        }
        juce::String getCurrentValueAsString() const override
        {
            auto* p = control.getParameter();
            return p != nullptr ? p->getCurrentValueAsText() : juce::String();
        }
        void setValueAsString (const juce::String& text) override { control.applyText (text); }
        AccessibleValueRange getRange() const override
        {
            auto* p = control.getParameter();
            if (p == nullptr)
                return {};
            const auto& range = p->getNormalisableRange();
            const auto now = ParameterValues::currentValue (*p);
            // Steps can differ in size on either side of the value, or one side may have no room.
            // If a step up from 10 stays at 10 and a step down gives 9, the distances 0 and 1
            // yield a step of 1, not 0.
            const auto step = juce::jmax (std::abs (ParameterValues::stepFrom (*p, now, 1, false) - now),
                                          std::abs (now - ParameterValues::stepFrom (*p, now, -1, false)));
            return { { range.start, range.end }, (double) step };
        }

        ParameterControl& control;
    };

    ParameterControl& control;
};
} // namespace

ParameterControl::ParameterControl (juce::Component& c, std::function<void (float)> setter)
    : ring (c), owner (c), setValue (std::move (setter))
{
}

void ParameterControl::setParameter (juce::RangedAudioParameter* p)
{
    // Passing null detaches the parameter but leaves the owner's last title in place.
    parameter = p;
    if (parameter != nullptr)
        owner.setTitle (parameter->getName (64));
}

bool ParameterControl::mouseDown (const juce::MouseEvent& e)
{
    if (parameter == nullptr)
        return false;
    // Tested before the command key, so a menu click with that key held still opens the menu. True
    // means the press was used up here; false leaves it to the caller, for instance to start a
    // drag.
    if (e.mods.isPopupMenu())
    {
        showMenu();
        return true;
    }
    if (e.mods.isCommandDown())
    {
        openEntry();
        return true;
    }
    return false;
}

bool ParameterControl::mouseWheelMove (const juce::MouseWheelDetails& wheel)
{
    if (parameter == nullptr || ! ParameterValues::isStepped (*parameter))
        return false;

    // The axis that moved further wins, with horizontal travel negated: deltaX 0.3 against deltaY
    // 0.1 gives -0.3, or 0.3 when the wheel is reversed.
    const auto delta = (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY)
                       * (wheel.isReversed ? -1.0f : 1.0f);
    // A wheel with notches sends one event per notch; a smooth one sends small deltas that add up.
    constexpr float notch = 50.0f / 256.0f;
    int count = 0;
    if (! wheel.isSmooth)
    {
        count = delta > 0.0f ? 1 : delta < 0.0f ? -1 : 0;
    }
    else
    {
        wheelTravel += delta;
        // The cast drops the fraction, and the remainder stays in wheelTravel for the next event.
        // With a notch of about 0.195, a first delta of 0.1 gives no step; a second makes 0.2,
        // which gives one step and leaves about 0.005. Negative travel works the same way.
        count = (int) (wheelTravel / notch);
        wheelTravel -= (float) count * notch;
    }
    if (count != 0)
        step (count, false);
    // True even when no whole notch has built up, so the caller doesn't also act on the small
    // delta.
    return true;
}

bool ParameterControl::keyPressed (const juce::KeyPress& key)
{
    // Combinations with these modifiers are left unhandled for shortcuts elsewhere; Shift is not
    // excluded.
    if (parameter == nullptr || key.getModifiers().isCommandDown() || key.getModifiers().isAltDown()
        || key.getModifiers().isCtrlDown())
        return false;

    const auto code = key.getKeyCode();
    bool used = true;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        step (1, false);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        step (-1, false);
    else if (code == juce::KeyPress::pageUpKey)
        step (1, true);
    else if (code == juce::KeyPress::pageDownKey)
        step (-1, true);
    else if (code == juce::KeyPress::homeKey)
        setTo (parameter->getNormalisableRange().start);
    else if (code == juce::KeyPress::endKey)
        setTo (parameter->getNormalisableRange().end);
    else if (code == juce::KeyPress::returnKey)
        openEntry();
    else
        used = false;

    if (used)
        ring.keyUsed();
    return used;
}

void ParameterControl::openEntry()
{
    if (parameter == nullptr)
        return;
    // The entry opens in the parent because both getBounds and entryArea give parent coordinates.
    // Without a parent, the owner hosts it and the area must switch to local coordinates.
    auto* host = owner.getParentComponent();
    auto area = entryArea ? entryArea() : owner.getBounds();
    if (host == nullptr)
    {
        host = &owner;
        area = owner.getLocalBounds();
    }
    // Tall enough for a line of text however small the control is drawn.
    area = area.withSizeKeepingCentre (juce::jmax (area.getWidth(), 64), juce::jmax (area.getHeight(), 20))
               .constrainedWithin (host->getLocalBounds());
    entry.open (*host, area, parameter->getCurrentValueAsText(), [this] (const juce::String& text) { applyText (text); }, &owner);
}

bool ParameterControl::applyText (const juce::String& text)
{
    if (parameter == nullptr)
        return false;
    const auto value = ParameterValues::parse (*parameter, text);
    // Text that can't be parsed leaves the parameter untouched.
    if (! value)
        return false;
    setValue (*value);
    return true;
}

void ParameterControl::step (int count, bool coarse)
{
    if (parameter != nullptr)
        setValue (ParameterValues::stepFrom (*parameter, ParameterValues::currentValue (*parameter), count, coarse));
}

void ParameterControl::setTo (float value)
{
    // A count of 0 sends the value through stepFrom without moving it by a step, unlike typed text
    // and the default, which go to the setter directly.
    if (parameter != nullptr)
        setValue (ParameterValues::stepFrom (*parameter, value, 0, false));
}

void ParameterControl::resetToDefault()
{
    // The default is stored as a proportion while the setter takes real units: on a linear range
    // of 0 to 200, 0.25 becomes 50.
    if (parameter != nullptr)
        setValue (parameter->convertFrom0to1 (parameter->getDefaultValue()));
}

void ParameterControl::showMenu()
{
    if (parameter == nullptr)
        return;
    juce::PopupMenu menu;
    menu.addSectionHeader (tooltip());
    // The menu returns at once and an item may be picked after the editor has closed. Each action
    // therefore checks the owner before touching this, which relies on the control living as long
    // as its owner.
    const juce::Component::SafePointer<juce::Component> alive (&owner);
    menu.addItem ("Type a value...", [this, alive] { if (alive != nullptr) openEntry(); });
    menu.addItem ("Reset to default (" + parameter->getText (parameter->getDefaultValue(), 64) + ")",
                  [this, alive] { if (alive != nullptr) resetToDefault(); });
    menu.setLookAndFeel (&owner.getLookAndFeel()); // a window of its own: the editor's look only when told
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&owner));
}

juce::String ParameterControl::tooltip() const
{
    // Also serves as the menu's header and the screen reader's help text.
    return parameter != nullptr ? ParameterValues::describe (*parameter) : juce::String();
}

std::unique_ptr<juce::AccessibilityHandler> ParameterControl::createAccessibilityHandler()
{
    return std::make_unique<ParameterAccessibility> (owner, *this);
}
