/*
 * Draws the kit's combo boxes, horizontal sliders, knobs and tooltips, with colours from Theme and
 * the constants below. JUCE calls these methods while laying out and painting its widgets. Knobs
 * and bars pass extra choices through slider properties: "compact" picks the filled bar, "accent"
 * the arc colour and "zero" the point where the arc begins. Several sizes are shared between
 * methods, such as the combo box's text area and chevron, or the tooltip's font in measuring and
 * drawing, and have to be changed together.
 */
#include "KivoLookAndFeel.h"

#include "FocusRing.h"

#include "Theme.h"

#include <cmath>

namespace
{
const juce::Colour knobTrack { 0xff16203a };
const juce::Colour knobEndMark { 0xff4a5878 };
const juce::Colour knobShadow { 0xb2050810 };
const juce::Colour bodyLight { 0xff37425f }, bodyDark { 0xff0b0f1b };
const juce::Colour rimLight { 0xff5b6a90 }, rimDark { 0xff0a0e19 };
const juce::Colour capTop { 0xff202a42 }, capBottom { 0xff0d1220 };
const juce::Colour pointer { 0xffeaf8ff };
const juce::Colour comboTop { 0xff121b2e }, comboBottom { 0xff0c1322 };
const juce::Colour barTop { 0xff16465e }, barBottom { 0xff0f3144 };

juce::PathStrokeType roundStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// Angles are in radians, clockwise from the top, as JUCE's arcs take them. The final true starts a
// new sub-path, so no line is drawn in from the origin.
juce::Path centredArc (juce::Point<float> c, float radius, float from, float to)
{
    juce::Path arc;
    arc.addCentredArc (c.x, c.y, radius, radius, 0.0f, from, to, true);
    return arc;
}

// Uses the same angle convention as centredArc, so needle and end marks line up with the arcs:
// angle 0 gives the point straight above c, a quarter turn the point to its right.
juce::Point<float> onCircle (juce::Point<float> c, float radius, float angle)
{
    return { c.x + radius * std::sin (angle), c.y - radius * std::cos (angle) };
}
} // namespace

KivoLookAndFeel::KivoLookAndFeel()
{
    // The combo face and the tooltip are painted below straight from Theme and the constants
    // above, so changing their background or outline colour here alone does not alter them.
    setColour (juce::ComboBox::backgroundColourId, Theme::cardBottom);
    setColour (juce::ComboBox::textColourId, Theme::text);
    setColour (juce::PopupMenu::backgroundColourId, Theme::cardTop);
    setColour (juce::PopupMenu::textColourId, Theme::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Theme::cyanDeep);
    setColour (juce::TooltipWindow::backgroundColourId, Theme::cardTop);
    setColour (juce::TooltipWindow::textColourId, Theme::text);
    setColour (juce::TooltipWindow::outlineColourId, Theme::line);
}

bool KivoLookAndFeel::isCompact (juce::Slider& slider)
{
    return (bool) slider.getProperties().getWithDefault ("compact", false);
}

int KivoLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // JUCE's default layout insets the slider's travel by this radius at each end. With 11 the 9
    // px thumb stays inside the component at both extremes; with 0 the compact fill can use the
    // full width.
    return isCompact (slider) ? 0 : 11;
}

juce::Font KivoLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return Theme::font (11.5f, false, 0.0f);
}

void KivoLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Leaves room for the chevron: in a box 120 px wide the label ends at 100, and the chevron's
    // points run from 102 to 110.
    label.setBounds (12, 1, box.getWidth() - 32, box.getHeight() - 2);
    const auto font = getComboBoxFont (box);
    if (label.getFont() != font)
        label.setFont (font);
}

void KivoLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    // The label's own text area, in the box's coordinates, and the label's way of fitting text.
    const auto font = getComboBoxFont (box);
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getBounds());
    g.setColour (Theme::muted);
    g.setFont (font);
    // As many lines as fit, but at least one: an area 30 px high with a font height of 12 allows
    // 2.
    g.drawFittedText (box.getTextWhenNothingSelected(), area, label.getJustificationType(),
                      juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

void KivoLookAndFeel::drawComboFace (juce::Graphics& g, int width, int height, bool open)
{
    // The half-pixel inset keeps the outline sharp, and jmax stops a box of zero size from giving
    // a negative width.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1));
    g.setGradientFill (juce::ColourGradient (comboTop, 0.0f, 0.5f, comboBottom, 0.0f, 0.5f + r.getHeight(), false));
    g.fillRoundedRectangle (r, 9.0f);
    g.setColour (open ? Theme::cyanDeep : Theme::line);
    g.drawRoundedRectangle (r, 9.0f, 1.0f);
}

void KivoLookAndFeel::drawComboChevron (juce::Graphics& g, float x, float cy)
{
    juce::Path chevron;
    chevron.startNewSubPath (x - 4.0f, cy - 2.0f);
    chevron.lineTo (x, cy + 2.0f);
    chevron.lineTo (x + 4.0f, cy - 2.0f);
    g.setColour (Theme::cyan);
    g.strokePath (chevron, roundStroke (1.6f));
}

void KivoLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                    juce::ComboBox& box)
{
    drawComboFace (g, width, height, box.isPopupActive());
    drawComboChevron (g, (float) width - 14.0f, (float) height / 2.0f);

    // Passing true counts focus held by a child, such as the box's label. How the focus arrived is
    // not asked, so a mouse click can show this ring too, unlike FocusRing::isShown. An open popup
    // hides it.
    if (box.hasKeyboardFocus (true) && ! box.isPopupActive())
        FocusRing::draw (g, { 0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1) }, 9.0f);
}

void KivoLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Other linear styles draw nothing here.
    if (style != juce::Slider::LinearHorizontal)
        return;

    if (isCompact (slider))
    {
        const juce::Rectangle<float> r ((float) x + 0.5f, (float) y + 0.5f, (float) juce::jmax (0, width - 1),
                                        (float) juce::jmax (0, height - 1));
        g.setColour (Theme::inset);
        g.fillRoundedRectangle (r, 8.0f);
        {
            // The clip applies to the fill alone; leaving this block restores it before the
            // outline and text are drawn.
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (r.toNearestInt());
            // The fill is at least 8 px wide, so its rounded corners keep their shape at the
            // minimum. With x 0, a position of 0 gives 8.5 - 0.5 = 8 and a position of 100 gives
            // 99.5.
            const auto fillW = juce::jmax (0.0f, juce::jmax (sliderPos, r.getX() + 8.0f) - r.getX());
            g.setGradientFill (juce::ColourGradient (barTop, 0.0f, r.getY(), barBottom, 0.0f, r.getBottom(), false));
            g.fillRoundedRectangle ({ r.getX(), r.getY(), fillW, r.getHeight() }, 8.0f);
        }
        g.setColour (Theme::line);
        g.drawRoundedRectangle (r, 8.0f, 1.0f);
        g.setColour (Theme::value);
        g.setFont (Theme::mono (11.0f));
        // The compact bar has no header, so its value is written here, over the fill.
        g.drawText (slider.getTextFromValue (slider.getValue()), r, juce::Justification::centred, true);
        return;
    }

    const auto cy = (float) y + (float) height / 2.0f;
    const juce::Rectangle<float> track ((float) x + 3.0f, cy - 6.0f, (float) width - 6.0f, 12.0f);
    g.setColour (Theme::inset);
    g.fillRoundedRectangle (track, 6.0f);
    g.setColour (Theme::line);
    g.drawRoundedRectangle ({ (float) x + 3.5f, cy - 5.5f, (float) juce::jmax (0, width - 7), 11.0f }, 6.0f, 1.0f);

    // A disabled slider keeps its track and thumb but shows no fill.
    if (slider.isEnabled())
    {
        // Sits 2 px inside the track and is never narrower than 6 px. With x 11 the track starts
        // at 14 and the fill at 16; a position of 11 gives 22 - 16 = 6, a position of 111 gives
        // 95.
        const juce::Rectangle<float> fill (track.getX() + 2.0f, track.getY() + 2.0f,
                                           juce::jmax (0.0f, juce::jmax (sliderPos, track.getX() + 8.0f) - (track.getX() + 2.0f)),
                                           8.0f);
        g.setColour (Theme::violet.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle ({ fill.getX() - 3.0f, fill.getY() - 3.0f, juce::jmax (0.0f, fill.getWidth() + 6.0f), 14.0f },
                                7.0f);
        // The gradient spans the track, not the fill, so the colour at a given spot stays put
        // while the value moves.
        g.setGradientFill (juce::ColourGradient (Theme::violet, track.getX(), 0.0f, Theme::cyan, track.getRight(), 0.0f, false));
        g.fillRoundedRectangle (fill, 4.0f);
    }

    // The thumb follows sliderPos itself, not the widened fill. Its shadow lies 1.5 px lower and
    // is drawn first, so that just the lower edge shows.
    g.setColour (knobShadow);
    g.fillEllipse (sliderPos - 9.0f, cy - 7.5f, 18.0f, 18.0f);
    g.setGradientFill (juce::ColourGradient (bodyLight, sliderPos - 2.7f, cy - 4.5f, bodyDark, sliderPos + 5.4f, cy + 9.0f, true));
    g.fillEllipse (sliderPos - 9.0f, cy - 9.0f, 18.0f, 18.0f);
    g.setGradientFill (juce::ColourGradient (rimLight, sliderPos - 9.0f, cy - 9.0f, rimDark, sliderPos + 9.0f, cy + 9.0f, false));
    g.drawEllipse (sliderPos - 9.0f, cy - 9.0f, 18.0f, 18.0f, 1.6f);
    g.setColour (pointer);
    g.fillEllipse (sliderPos - 2.2f, cy - 2.2f, 4.4f, 4.4f);
}

void KivoLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float startAngle, float endAngle, juce::Slider& slider)
{
    const auto& props = slider.getProperties();
    const auto accent = props.contains ("accent") ? juce::Colour::fromString (props["accent"].toString()) : Theme::cyan;
    // A proportion of the sweep, like sliderPos. Without the property it is 0 and the arc grows
    // from the start of the sweep.
    const auto zero = (float) (double) props.getWithDefault ("zero", 0.0);

    // One hundredth of the shorter side, so the knob scales as a whole: 80 x 60 gives u = 0.6 and
    // a track radius of 24.6. The end marks reach 47.5 + 1.6 = 49.1 units, just inside the edge at
    // 50.
    const auto u = (float) juce::jmin (width, height) / 100.0f;
    const juce::Point<float> c ((float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f);
    const auto angle = startAngle + sliderPos * (endAngle - startAngle);
    const auto zeroAngle = startAngle + zero * (endAngle - startAngle);
    const auto enabled = slider.isEnabled();

    g.setColour (knobTrack);
    g.strokePath (centredArc (c, 41.0f * u, startAngle, endAngle), roundStroke (5.0f * u));

    g.setColour (knobEndMark);
    for (auto a : { startAngle, endAngle })
    {
        const auto p = onCircle (c, 47.5f * u, a);
        g.fillEllipse (p.x - 1.6f * u, p.y - 1.6f * u, 3.2f * u, 3.2f * u);
    }

    // The arc runs between zero and the value, whichever comes first, hence jmin and jmax. With a
    // sweep from 225 to 495 degrees and zero at 0.5, a position of 0.75 fills 360 to 427.5 and
    // 0.25 fills 292.5 to 360. A value practically at zero draws no arc.
    if (enabled && std::abs (angle - zeroAngle) > 0.01f)
        Theme::strokeGlow (g, centredArc (c, 41.0f * u, juce::jmin (zeroAngle, angle), juce::jmax (zeroAngle, angle)),
                           accent, 4.6f * u, 1.0f);

    // Body, rim, cap and needle are painted in that order, each over the last.
    const auto R = 30.0f * u;
    g.setColour (knobShadow);
    g.fillEllipse (c.x - R, c.y - R + 2.0f * u, 2.0f * R, 2.0f * R);
    g.setGradientFill (juce::ColourGradient (bodyLight, c.x - 0.3f * R, c.y - 0.5f * R, bodyDark, c.x + 0.6f * R, c.y + R, true));
    g.fillEllipse (c.x - R, c.y - R, 2.0f * R, 2.0f * R);
    g.setGradientFill (juce::ColourGradient (rimLight, c.x - R, c.y - R, rimDark, c.x + R, c.y + R, false));
    g.drawEllipse (c.x - R, c.y - R, 2.0f * R, 2.0f * R, 2.0f * u);

    const auto r = 22.0f * u;
    g.setGradientFill (juce::ColourGradient (capTop, c.x, c.y - r, capBottom, c.x, c.y + r, false));
    g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
    g.setColour (rimDark);
    g.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, 1.0f);

    juce::Path needle;
    // The needle ends 3 units beyond the cap's radius of 22, still within the body's 30.
    needle.startNewSubPath (onCircle (c, 11.0f * u, angle));
    needle.lineTo (onCircle (c, 25.0f * u, angle));
    g.setColour (enabled ? pointer : Theme::faint);
    g.strokePath (needle, roundStroke (3.0f * u));
}

juce::Rectangle<int> KivoLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                        juce::Rectangle<int> parentArea)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (Theme::font (12.0f, false, 0.0f), tipText, 0.0f, 0.0f);
    // Measured with the font drawTooltip uses, plus 8 px on each side; a long text is limited to
    // the parent's width.
    const auto w = juce::jmin (parentArea.getWidth(), juce::roundToInt (glyphs.getBoundingBox (0, -1, true).getWidth()) + 16);
    const auto h = 22;
    // The tip opens towards the roomier side. In a parent 800 px wide starting at 0, a 100 px tip
    // for x 600 starts at 488 and ends 12 px before the pointer; for x 200 it starts at 224. The
    // final constraint pushes it back inside the parent.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void KivoLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // The tooltip window is opaque: its corners are filled too, in the card colour.
    const auto r = juce::Rectangle<float> ((float) width, (float) height).reduced (0.5f);
    g.fillAll (Theme::cardTop);
    g.setColour (Theme::line);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);
    g.setColour (Theme::text);
    g.setFont (Theme::font (12.0f, false, 0.0f));
    g.drawText (text, juce::Rectangle<int> (width, height), juce::Justification::centred, true);
}
