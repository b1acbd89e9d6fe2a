/*
 * Tracks whether a control's focus counts as keyboard focus and repaints the control when that may
 * have changed. The owner forwards its focus and key events, then asks isShown while painting and
 * draws the ring itself.
 */
#include "FocusRing.h"

#include "Theme.h"

FocusRing::FocusRing (juce::Component& c) : owner (c) {}

void FocusRing::gained (juce::Component::FocusChangeType cause)
{
    // Focus set by code counts as keyboard focus as well; just a mouse click does not.
    byKeyboard = cause != juce::Component::focusChangedByMouseClick;
    owner.repaint();
}

void FocusRing::lost()
{
    byKeyboard = false;
    owner.repaint();
}

void FocusRing::keyUsed()
{
    if (! byKeyboard)
    {
        byKeyboard = true;
        owner.repaint();
    }
}

bool FocusRing::isShown() const
{
    return byKeyboard && owner.hasKeyboardFocus (false);
}

void FocusRing::draw (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    juce::Path ring;
    ring.addRoundedRectangle (area, cornerRadius);
    Theme::strokeGlow (g, ring, Theme::cyan, 1.5f, 0.8f);
}

void FocusRing::drawCircle (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    juce::Path ring;
    ring.addEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
    Theme::strokeGlow (g, ring, Theme::cyan, 1.5f, 0.8f);
}

void FocusRing::setTabOrder (std::initializer_list<juce::Component*> components)
{
    // JUCE reads an order of 0 as unset, so numbering starts at 1.
    int order = 0;
    for (auto* c : components)
        c->setExplicitFocusOrder (++order);
}
