/*
 * Draws a row of equal segments and keeps one of them selected. Clicks, keys and screen reader
 * actions all go through choose(), which ignores invalid or unchanged indices and reports a new
 * one through onChange, while setSelected() changes the selection silently. Painting and hit
 * testing share segmentBounds(), so what is drawn and what is clicked stay aligned.
 */
#include "SegmentedControl.h"

#include "Theme.h"

namespace
{
// A chooser for screen readers: the chosen item is its value, press moves to the next item, and
// setting the value by an item's name chooses that item.
class SegmentedAccessibility : public juce::AccessibilityHandler
{
public:
    // Press wraps around: with 3 items and the last chosen, (2 + 1) % 3 is 0. The jmax() avoids a
    // remainder by zero when there are no items, and choose() then rejects the index.
    explicit SegmentedAccessibility (SegmentedControl& c)
        : juce::AccessibilityHandler (c, juce::AccessibilityRole::comboBox,
                                      juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                              [&c] { c.choose ((c.getSelected() + 1) % juce::jmax (1, c.getNumItems())); }),
                                      Interfaces { std::make_unique<Value> (c) })
    {
    }

private:
    struct Value : juce::AccessibilityTextValueInterface
    {
        explicit Value (SegmentedControl& c) : control (c) {}
        bool isReadOnly() const override { return false; }
        juce::String getCurrentValueAsString() const override { return control.getItemLabel (control.getSelected()); }
        // Text that matches no label leaves the selection alone; case and outer spaces don't
        // matter.
        void setValueAsString (const juce::String& text) override
        {
            for (int i = 0; i < control.getNumItems(); ++i)
                if (control.getItemLabel (i).equalsIgnoreCase (text.trim()))
                    control.choose (i);
        }
        SegmentedControl& control;
    };
};
} // namespace

SegmentedControl::SegmentedControl (std::vector<Item> itemsToUse, bool isCompact)
    : items (std::move (itemsToUse)), compact (isCompact)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (true);
}

// An index out of range gives an empty string, so callers need no check of their own.
juce::String SegmentedControl::getItemLabel (int index) const
{
    return juce::isPositiveAndBelow (index, (int) items.size()) ? items[(size_t) index].label : juce::String();
}

void SegmentedControl::choose (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) items.size()) || index == selected)
        return;
    // Stored before onChange runs, so a callback that reads getSelected() sees the new index, and
    // one that calls setSelected() with it returns at once.
    selected = index;
    repaint();
    if (onChange)
        onChange (index);
}

// Arrows stop at the ends while Space and Return wrap: with 3 items and the last chosen, Right
// stays at 2 and Space goes to 0. A handled key returns true even if the selection stays put, so
// it isn't passed on to a parent.
bool SegmentedControl::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (items.empty() || mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    const auto code = key.getKeyCode();
    const auto last = (int) items.size() - 1;
    if (code == juce::KeyPress::rightKey || code == juce::KeyPress::downKey)
        choose (juce::jmin (last, selected + 1));
    else if (code == juce::KeyPress::leftKey || code == juce::KeyPress::upKey)
        choose (juce::jmax (0, selected - 1));
    else if (code == juce::KeyPress::homeKey)
        choose (0);
    else if (code == juce::KeyPress::endKey)
        choose (last);
    else if (code == juce::KeyPress::spaceKey || code == juce::KeyPress::returnKey)
        choose (selected >= last ? 0 : selected + 1);
    else
        return false;
    ring.keyUsed();
    return true;
}

void SegmentedControl::focusGained (FocusChangeType cause)
{
    ring.gained (cause);
}

void SegmentedControl::focusLost (FocusChangeType)
{
    ring.lost();
}

juce::String SegmentedControl::getTooltip()
{
    const auto item = getItemLabel (hover >= 0 ? hover : selected);
    return getTitle().isNotEmpty() ? getTitle() + ": " + item : item;
}

std::unique_ptr<juce::AccessibilityHandler> SegmentedControl::createAccessibilityHandler()
{
    return std::make_unique<SegmentedAccessibility> (*this);
}

// Silent, so a parameter's change isn't sent back to it as a user's choice. The index is stored
// unchecked; -1 leaves no segment lit.
void SegmentedControl::setSelected (int index)
{
    if (index == selected)
        return;
    selected = index;
    repaint();
}

// Leaves a 2 px margin on each side. At 200 by 30 with 4 items a segment is 49 by 26, and segment
// 1 starts at x = 51. The limits keep an empty or tiny control from dividing by zero or giving
// negative sizes.
juce::Rectangle<float> SegmentedControl::segmentBounds (int index) const
{
    const auto n = (float) juce::jmax<size_t> (1, items.size());
    const auto sw = (float) juce::jmax (0, getWidth() - 4) / n;
    const auto sh = (float) juce::jmax (0, getHeight() - 4);
    return { 2.0f + (float) index * sw, 2.0f, sw, sh };
}

// The right and bottom edges are exclusive, so a point on a shared edge belongs to one segment: x
// = 51 in the example above is segment 1. The margin gives -1.
int SegmentedControl::segmentAt (juce::Point<float> p) const
{
    for (int i = 0; i < (int) items.size(); ++i)
    {
        const auto s = segmentBounds (i);
        if (p.x >= s.getX() && p.y >= 2.0f && p.x < s.getX() + s.getWidth() && p.y < 2.0f + s.getHeight())
            return i;
    }
    return -1;
}

void SegmentedControl::mouseMove (const juce::MouseEvent& e)
{
    const auto hit = segmentAt (e.position);
    // Repaints when the pointer enters another segment, not on each move.
    if (hit != hover)
    {
        hover = hit;
        repaint();
    }
}

void SegmentedControl::mouseExit (const juce::MouseEvent&)
{
    if (hover != -1)
    {
        hover = -1;
        repaint();
    }
}

void SegmentedControl::mouseDown (const juce::MouseEvent& e)
{
    // A click in the margin passes -1, which choose() ignores.
    choose (segmentAt (e.position));
}

void SegmentedControl::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto R = compact ? 9.0f : 11.0f;
    const juce::Rectangle<float> frame (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));

    g.setColour (Theme::inset);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, R);
    g.setColour (Theme::line);
    g.drawRoundedRectangle (frame, R, 1.0f);

    // The radius shrinks by the 2 px inset, so the segment's corners run parallel to the frame's.
    const auto r = R - 2.0f;
    for (int i = 0; i < (int) items.size(); ++i)
    {
        const auto s = segmentBounds (i);
        juce::Colour content;
        if (i == selected)
        {
            // A translucent halo 2 px beyond the segment, which has to be drawn before the fill
            // that covers its middle.
            g.setColour (Theme::cyan.withAlpha ((juce::uint8) 0x24));
            g.fillRoundedRectangle ({ s.getX() - 2.0f, s.getY() - 2.0f, juce::jmax (0.0f, s.getWidth() + 4.0f),
                                      juce::jmax (0.0f, s.getHeight() + 4.0f) },
                                    r);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff16465e), 0.0f, 2.0f, juce::Colour (0xff0f3144), 0.0f,
                                                     2.0f + s.getHeight(), false));
            g.fillRoundedRectangle (s, r);
            g.setColour (juce::Colour (0xff2a7c9b));
            g.drawRoundedRectangle ({ s.getX() + 0.5f, s.getY() + 0.5f, juce::jmax (0.0f, s.getWidth() - 1.0f),
                                      juce::jmax (0.0f, s.getHeight() - 1.0f) },
                                    r, 1.0f);
            content = juce::Colours::white;
        }
        else
        {
            content = i == hover ? Theme::text : Theme::muted;
        }

        const auto& item = items[(size_t) i];
        if (item.icon)
        {
            item.icon (g, s, content);
        }
        else
        {
            g.setColour (content);
            g.setFont (Theme::font (compact ? 11.5f : 12.0f, false, 0.0f));
            g.drawText (item.label, s, juce::Justification::centred, true);
        }
    }

    // Last, so that the segments can't cover the ring.
    if (ring.isShown())
        FocusRing::draw (g, frame, R);
}
