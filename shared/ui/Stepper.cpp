/*
 * Draws a labelled whole number between a minus and a plus button and edits the parameter behind
 * it. Button clicks and values from the shared control are limited to the parameter's range and
 * handed to the attachment. The attachment's callback then stores the number and repaints, so
 * clicks and host automation reach the screen by the same path. Resizing sets the button
 * rectangles that painting and hit testing share.
 */
#include "Stepper.h"

#include "Theme.h"

#include <cmath>

namespace
{
juce::RangedAudioParameter& lookUp (juce::AudioProcessorValueTreeState& state, const char* paramID)
{
    auto* parameter = state.getParameter (paramID);
    jassert (parameter != nullptr); // the editors only pass identifiers of their own tree
    return *parameter;
}

// Left and top edges count, right and bottom do not: with x from 12 to 36, 12 hits and 36 misses.
bool inArea (juce::Rectangle<float> r, juce::Point<float> p)
{
    return p.x >= r.getX() && p.y >= r.getY() && p.x < r.getRight() && p.y < r.getBottom();
}
} // namespace

Stepper::Stepper (juce::AudioProcessorValueTreeState& state, const char* paramID, const juce::String& labelText)
    : label (labelText),
      parameter (lookUp (state, paramID)),
      attachment (parameter, [this] (float v) {
          // Rounds, as a plain cast would turn 2.9999 into 2.
          value = (int) std::lround (v);
          repaint();
      }, nullptr),
      control (*this, [this] (float v)
               {
                   const auto& range = parameter.getNormalisableRange();
                   attachment.setValueAsCompleteGesture ((float) juce::jlimit ((int) range.start, (int) range.end, (int) std::lround (v)));
               })
{
    // Replaces the initial 3 with the parameter's current value. This waits for the constructor
    // body because value is declared after the attachment whose callback writes it.
    attachment.sendInitialUpdate();
    control.setParameter (&parameter);
    // In the parent's coordinates: for bounds of 100 x 60 at (10, 20) the entry box is 56 x 24 at
    // (32, 56), over the number.
    control.entryArea = [this] { return getBounds().withTrimmedTop (juce::jmax (0, getHeight() - 24)).withSizeKeepingCentre (56, 24); };
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void Stepper::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A wheel move the control does not take goes to the base class, which passes it to the
    // parent, so a surrounding scroll view still works.
    if (! control.mouseWheelMove (wheel))
        juce::Component::mouseWheelMove (e, wheel);
}

bool Stepper::keyPressed (const juce::KeyPress& key)
{
    return control.keyPressed (key);
}

void Stepper::focusGained (FocusChangeType cause)
{
    control.ring.gained (cause);
}

void Stepper::focusLost (FocusChangeType)
{
    control.ring.lost();
}

std::unique_ptr<juce::AccessibilityHandler> Stepper::createAccessibilityHandler()
{
    return control.createAccessibilityHandler();
}

void Stepper::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // At a width of 100 the minus button spans 12 to 36 and the plus button 64 to 88, leaving the
    // 28 pixels between them that paint gives the number.
    minusArea = { w / 2.0f - 38.0f, h - 24.0f, 24.0f, 24.0f };
    plusArea = { w / 2.0f + 14.0f, h - 24.0f, 24.0f, 24.0f };
}

void Stepper::mouseDown (const juce::MouseEvent& e)
{
    if (control.mouseDown (e))
        return;
    const auto p = e.position;
    const int step = inArea (minusArea, p) ? -1 : inArea (plusArea, p) ? 1 : 0;
    if (step == 0)
        return;

    const auto& range = parameter.getNormalisableRange();
    // With a range of 1 to 8, a plus click at 8 gives 9, held at 8. The member value is left alone
    // here; the attachment's callback updates it.
    const auto next = juce::jlimit ((int) range.start, (int) range.end, value + step);
    attachment.setValueAsCompleteGesture ((float) next);
}

void Stepper::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.setColour (Theme::muted);
    g.setFont (Theme::font (9.5f, true, 0.2f));
    g.drawText (label, 0, 0, w, juce::jmin (h, 14), juce::Justification::centred, true);

    for (int i = 0; i < 2; ++i)
    {
        const auto area = i == 0 ? minusArea : plusArea;
        g.setColour (juce::Colour (0xff0d1424));
        g.fillRoundedRectangle (area, 7.0f);
        g.setColour (Theme::line);
        g.drawRoundedRectangle ({ area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (0.0f, area.getWidth() - 1.0f),
                                  juce::jmax (0.0f, area.getHeight() - 1.0f) },
                                7.0f, 1.0f);

        const auto c = area.getCentre();
        g.setColour (Theme::text);
        g.drawLine (c.x - 4.0f, c.y, c.x + 4.0f, c.y, 1.6f);
        if (i == 1)
            g.drawLine (c.x, c.y - 4.0f, c.x, c.y + 4.0f, 1.6f);
    }

    g.setColour (Theme::value);
    g.setFont (Theme::mono (14.0f));
    g.drawText (juce::String (value), juce::Rectangle<float> ((float) w / 2.0f - 14.0f, minusArea.getCentreY() - 12.0f, 28.0f, 24.0f),
                juce::Justification::centred, true);

    if (control.ring.isShown())
        FocusRing::draw (g, getLocalBounds().toFloat().reduced (1.0f), 9.0f);
}
