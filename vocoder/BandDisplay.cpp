/*
 * Draws the band meter from values the processor publishes in atomics. Each timer tick runs
 * updateLevels, which smooths the levels into bar heights and peaks and requests a repaint; paint
 * only reads that state. The static helpers form the path from linear level to target height to
 * lit segments, and give bars and labels the same horizontal positions. Parameter attachments keep
 * the selector and the following row in step with the host. Captions are painted while controls
 * are placed in resized, so their coordinates must change together.
 */
#include "BandDisplay.h"

#include "KivophonProcessor.h"
#include "Params.h"
#include "shared/ui/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{
// Rates are fractions of the remaining distance covered per tick, so bars jump up fast and sink
// slowly. Peaks instead drop by a fixed step: from full height, 1 / 0.012 is about 83 ticks, or
// 2.75 seconds at 33 ms.
constexpr float riseRate = 0.55f;
constexpr float fallRate = 0.14f;
constexpr float peakFallPerTick = 0.012f;
constexpr float peakVisibleAbove = 0.04f;

std::vector<SegmentedControl::Item> bandItems()
{
    std::vector<SegmentedControl::Item> items;
    for (const auto& text : Params::bandChoices)
        items.push_back ({ text, {} });
    return items;
}
} // namespace

BandDisplay::BandDisplay (KivophonProcessor& p)
    : processor (p),
      bandSelector (bandItems(), true),
      bandsAttachment (*p.apvts.getParameter ("bands"),
                       [this] (float value)
                       {
                           // The parameter's value is the index of the choice. The comparison
                           // leaves the selector alone when it already shows that index, as after
                           // a click on the selector itself.
                           const auto index = juce::roundToInt (value);
                           if (index != bandSelector.getSelected())
                               bandSelector.setSelected (index);
                       },
                       nullptr),
      glideDial (p.apvts, "glide", "GLIDE", Theme::cyan, false),
      followAttachment (*p.apvts.getParameter ("follow"), [this] (float value) { showFollowRow (value > 0.5f); }, nullptr)
{
    // A complete gesture tells the host where the edit begins and ends, so a click is recorded as
    // one change.
    bandSelector.onChange = [this] (int index) { bandsAttachment.setValueAsCompleteGesture ((float) index); };
    bandSelector.setTitle (p.apvts.getParameter ("bands")->getName (64));
    addAndMakeVisible (bandSelector);

    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    const std::pair<juce::ComboBox*, const juce::StringArray*> boxes[] { { &keyBox, &Params::keyNames },
                                                                         { &scaleBox, &Params::scaleNames },
                                                                         { &harmonyBox, &Params::harmonyNames } };
    for (const auto& [box, names] : boxes)
    {
        // Item ids start at 1 because JUCE uses 0 for no selection. The boxes are added hidden;
        // showFollowRow reveals them.
        box->addItemList (*names, 1);
        addChildComponent (*box);
    }
    // Created after the lists are filled, because an attachment selects the current item as it is
    // constructed and needs the items to exist.
    keyAttachment = std::make_unique<ComboBoxAttachment> (p.apvts, "key", keyBox);
    scaleAttachment = std::make_unique<ComboBoxAttachment> (p.apvts, "scale", scaleBox);
    harmonyAttachment = std::make_unique<ComboBoxAttachment> (p.apvts, "harmony", harmonyBox);
    keyBox.setTooltip ("Key of the scale and of the triad in key");
    scaleBox.setTooltip ("Snap the followed pitch to the scale");
    harmonyBox.setTooltip ("Harmony voices added to the followed pitch");
    addChildComponent (glideDial);
    // Sent last, since these callbacks touch the selector, the boxes and the dial, which must be
    // set up by then.
    followAttachment.sendInitialUpdate();
    bandsAttachment.sendInitialUpdate();
    startTimer (33);
}

BandDisplay::~BandDisplay()
{
    stopTimer();
}

void BandDisplay::resized()
{
    const auto iw = juce::jmax (getWidth() - 16, 0);
    // The selector keeps to the right: at width 656, iw is 640, so it spans 458 to 634, 14 pixels
    // short of the screen's edge at 648.
    bandSelector.setBounds ((iw + 8) - 190, 20, 176, 26);
    // The following row sits under the top row, which the editor's preset browser shares with BANDS.
    keyBox.setBounds (60, followRowY, 56, 26);
    scaleBox.setBounds (180, followRowY, 92, 26);
    harmonyBox.setBounds (358, followRowY, 116, 26);
    // Raised by 13 so that the 52-pixel dial and the 26-pixel boxes share a centre line at y 69.
    glideDial.setBounds (488, followRowY - 13, 110, 52);
}

void BandDisplay::showFollowRow (bool shown)
{
    following = shown;
    for (auto* c : std::initializer_list<juce::Component*> { &keyBox, &scaleBox, &harmonyBox, &glideDial })
        c->setVisible (shown);
    // The row's captions and note are painted, not components, so hiding the controls alone would
    // leave them on screen.
    repaint();
}

juce::String BandDisplay::noteName (float semitones)
{
    if (semitones < 0.0f)
        return "-";
    const int note = juce::roundToInt (semitones);
    // For 69 the index is 69 % 12 = 9 and the octave is 69 / 12 - 1 = 4.
    return Params::keyNames[note % 12] + juce::String (note / 12 - 1);
}

float BandDisplay::gapFor (int numBars) noexcept
{
    return numBars <= 8 ? 12.0f : numBars <= 12 ? 9.0f : numBars <= 20 ? 6.0f : 3.0f;
}

float BandDisplay::barWidth (float innerWidth, int numBars) noexcept
{
    if (numBars <= 0)
        return 0.0f;
    // The 52 is a margin of 26 on each side. With an inner width of 640 and 16 bars, the gap is 6
    // and each bar is (640 - 52 - 90) / 16 = 31.125 wide.
    return (innerWidth - 52.0f - gapFor (numBars) * (float) (numBars - 1)) / (float) numBars;
}

float BandDisplay::barX (float innerWidth, int numBars, int index) noexcept
{
    // In component coordinates: 34 is the screen's left edge at 8 plus the margin of 26.
    return 34.0f + (float) index * (barWidth (innerWidth, numBars) + gapFor (numBars));
}

float BandDisplay::levelToTarget (float level) noexcept
{
    // The small offset keeps the logarithm finite at silence, which gives -180 dB and so an empty
    // bar. A level of 0.01 is -40 dB, giving 22 / 40 = 0.55; 0.1 gives 1.05 and is capped at 1.
    const auto target = (20.0f * std::log10 (level + 1.0e-9f) + 62.0f) / 40.0f;
    // A NaN level (never published, but cheap to rule out) shows as empty.
    if (! (target > 0.0f))
        return 0.0f;
    return std::min (target, 1.0f);
}

int BandDisplay::segmentsFor (float normalised) noexcept
{
    return (int) std::lround (normalised * (float) segments);
}

juce::String BandDisplay::frequencyLabel (int index, int numBars)
{
    // Labels are spaced evenly in pitch from 120 to 9000 Hz, a ratio of 75. Bar 7 of 16 gives 120
    // * 75^(7/15), about 900 Hz. Fewer than two bars would divide by zero.
    const auto f = numBars < 2 ? 120.0 : 120.0 * std::pow (75.0, (double) index / (double) (numBars - 1));
    if (f < 1000.0)
        return juce::String (std::lround (f)) + " Hz";
    if (f < 10000.0)
        return juce::String (f / 1000.0, 1) + "k Hz";
    return juce::String (f / 1000.0) + "k Hz";
}

juce::Colour BandDisplay::segmentColour (int s) noexcept
{
    const auto t = (float) s / (float) (segments - 1);
    const auto channel = [] (float v) { return (juce::uint8) juce::jlimit (0L, 255L, std::lround (v)); };
    return juce::Colour (255, channel (158.0f - 76.0f * t), channel (52.0f + 84.0f * t), (juce::uint8) 255);
}

void BandDisplay::updateLevels()
{
    // Relaxed loads set no order between these values, so one poll may mix levels from different
    // updates.
    followedNote = processor.followedNote.load (std::memory_order_relaxed);
    const auto published = processor.vocoder.numBandLevels.load (std::memory_order_relaxed);
    // Clamped because the count indexes fixed arrays of maxBands elements, here and in paint.
    const auto n = juce::jlimit (0, maxBands, published);

    std::array<float, maxBands> current {};
    for (int i = 0; i < n; ++i)
        current[(size_t) i] = processor.vocoder.bandLevels[(size_t) i].load (std::memory_order_relaxed);

    // A new band count restarts every bar from empty.
    if (n != numBands)
    {
        numBands = n;
        levels.fill (0.0f);
        peaks.fill (0.0f);
    }

    for (size_t i = 0; i < (size_t) n; ++i)
    {
        const auto target = levelToTarget (current[i]);
        // From 0 towards a target of 1 a bar reaches 0.55, then 0.7975; from 1 towards 0 it falls
        // to 0.86 first.
        levels[i] += (target - levels[i]) * (target > levels[i] ? riseRate : fallRate);
        // A peak rises with its bar at once, sinks by the fixed step and is never below the bar.
        peaks[i] = std::max (peaks[i] - peakFallPerTick, levels[i]);
    }

    repaint();
}

void BandDisplay::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    // Clamped so that a component smaller than the bezel does not produce negative sizes.
    const auto iw = juce::jmax (W - 16.0f, 0.0f), ih = juce::jmax (H - 16.0f, 0.0f);
    const auto nonNeg = [] (float v) { return juce::jmax (0.0f, v); };

    // Bezel: three outlines and the frame's fill.
    g.setColour (juce::Colour (0xff0a0f1a));
    // Half-pixel offsets centre each one-pixel outline on whole pixels, which keeps it sharp.
    g.drawRoundedRectangle (2.5f, 2.5f, nonNeg (W - 5.0f), nonNeg (H - 5.0f), 22.0f, 1.0f);
    g.setColour (Theme::bezel);
    g.drawRoundedRectangle (3.5f, 3.5f, nonNeg (W - 7.0f), nonNeg (H - 7.0f), 21.0f, 1.0f);
    g.setColour (juce::Colour (0xff111a2c));
    g.drawRoundedRectangle (4.5f, 4.5f, nonNeg (W - 9.0f), nonNeg (H - 9.0f), 20.0f, 1.0f);
    g.fillRoundedRectangle (4.0f, 4.0f, nonNeg (W - 8.0f), nonNeg (H - 8.0f), 20.0f);

    const juce::Rectangle<float> screen (8.0f, 8.0f, iw, ih);
    g.setColour (Theme::inset);
    g.fillRoundedRectangle (screen, 16.0f);

    // The bars' baseline, with 32 pixels left below it for the labels. The 66 in the next line is
    // those 32 plus 34 above, so at full height the bars start at y 42.
    const auto yb = 8.0f + ih - 32.0f;
    const auto cell = (ih - 66.0f) / (float) segments;

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x00ff6e46), 0.0f, yb - 60.0f, juce::Colour (0x12ff6e46), 0.0f, yb, false));
    g.fillRect (juce::Rectangle<float> (8.0f, yb - 60.0f, iw, 60.0f));

    const auto n = numBands;
    const auto bw = barWidth (iw, n);
    for (int i = 0; i < n; ++i)
    {
        const auto x = barX (iw, n, i);
        const auto lit = segmentsFor (levels[(size_t) i]);
        if (lit > 0)
        {
            g.setColour (juce::Colour (0x1aff6e46));
            // The glow is drawn before the segments and is larger than the lit part, so it shows
            // as a rim around it.
            g.fillRoundedRectangle (x - 3.0f, yb - (float) lit * cell - 2.0f, bw + 6.0f, (float) lit * cell + 4.0f, 4.0f);
        }

        for (int s = 0; s < segments; ++s)
        {
            g.setColour (s < lit ? segmentColour (s) : juce::Colour (0xff121a2c));
            // Segment s occupies one cell counted up from the baseline; insets of 1.5 at top and
            // bottom leave 3 pixels between neighbours.
            g.fillRoundedRectangle (x, yb - (float) (s + 1) * cell + 1.5f, bw, cell - 3.0f, 2.0f);
        }

        if (peaks[(size_t) i] > peakVisibleAbove)
        {
            // Snaps the cap to the segment grid: position p covers segment p - 1, so a peak of
            // 0.55 rounds to 10 and lies on segment 9.
            const auto p = juce::jlimit (1, segments, segmentsFor (peaks[(size_t) i]));
            const auto py = yb - (float) p * cell + 1.5f;
            g.setColour (juce::Colour (0x40c4f3ff));
            g.fillRoundedRectangle (x - 1.5f, py - 1.5f, bw + 3.0f, cell, 3.0f);
            g.setColour (juce::Colour (0xffc4f3ff));
            g.fillRoundedRectangle (x, py, bw, cell - 3.0f, 2.0f);
        }
    }

    // Labels the first, middle and last bars, which are 0, 7 and 15 of 16. Two bars get only the
    // last label, and a single bar none.
    if (n >= 2)
    {
        g.setColour (juce::Colour (0xff5d6a87));
        g.setFont (Theme::mono (10.0f));
        const auto label = [&] (int i)
        {
            const juce::Rectangle<float> box (barX (iw, n, i) + bw / 2.0f - 35.0f, 8.0f + ih - 22.0f, 70.0f, 14.0f);
            g.drawText (frequencyLabel (i, n), box, juce::Justification::centred, true);
        };
        if (n >= 3)
        {
            label (0);
            label ((n - 1) / 2);
        }
        label (n - 1);
    }

    if (following)
    {
        g.setColour (Theme::muted);
        g.setFont (Theme::font (10.0f, true, 0.2f));
        // Each number is the caption's right edge, 8 pixels left of its control in resized: 52 for
        // the key box at 60, 172 for 180 and 350 for 358.
        for (const auto& [text, right] : { std::pair { "KEY", 52.0f }, { "SCALE", 172.0f }, { "HARMONY", 350.0f } })
            g.drawText (text, juce::Rectangle<float> (right - 70.0f, (float) followRowY, 70.0f, 26.0f),
                        juce::Justification::centredRight, true);
        // The followed note, under the band selector.
        const auto noteX = (float) bandSelector.getX();
        g.drawText ("VOICE", juce::Rectangle<float> (noteX - 68.0f, (float) followRowY, 60.0f, 26.0f),
                    juce::Justification::centredRight, true);
        g.setColour (followedNote >= 0.0f ? Theme::cyan : Theme::muted);
        g.setFont (Theme::mono (26.0f));
        g.drawText (noteName (followedNote), juce::Rectangle<float> (noteX + 4.0f, (float) followRowY - 3.0f, 120.0f, 32.0f),
                    juce::Justification::centredLeft, true);
    }

    const auto sel = bandSelector.getBounds().toFloat();
    g.setColour (Theme::muted);
    g.setFont (Theme::font (10.0f, true, 0.2f));
    g.drawText ("BANDS", juce::Rectangle<float> (sel.getX() - 68.0f, sel.getY(), 60.0f, 26.0f),
                juce::Justification::centredRight, true);

    // The gloss comes last so that it tints everything painted above, fading out 42% of the way
    // down the screen. Child components are painted afterwards and stay clear of it.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x0effffff), 0.0f, 8.0f, juce::Colour (0x00ffffff), 0.0f,
                                             8.0f + 0.42f * ih, false));
    g.fillRoundedRectangle (screen, 16.0f);
}
