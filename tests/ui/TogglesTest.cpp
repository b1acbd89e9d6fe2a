// Hit areas and selection of SegmentedControl, and the toggles' widths and clicks.
#include "UiTestSupport.h"

#include <shared/ui/DotToggle.h>
#include <shared/ui/IconToggle.h>
#include <shared/ui/PillToggle.h>
#include <shared/ui/SegmentedControl.h>
#include <shared/ui/Theme.h>

#include <gtest/gtest.h>

namespace
{
std::vector<SegmentedControl::Item> threeItems()
{
    return { { "4", {} }, { "8", {} }, { "16", {} } };
}
} // namespace

TEST (SegmentedControl, SegmentsAndHits)
{
    SegmentedControl control (threeItems(), false);
    control.setBounds (0, 0, 264, 38);
    // A border of 2 on each side leaves 264 - 4 = 260 for three segments of about 86.67 each; they
    // are not rounded to whole pixels.
    const auto sw = 260.0f / 3.0f;
    for (int i = 0; i < 3; ++i)
    {
        const auto s = control.segmentBounds (i);
        EXPECT_FLOAT_EQ (s.getX(), 2.0f + (float) i * sw);
        EXPECT_FLOAT_EQ (s.getY(), 2.0f);
        EXPECT_FLOAT_EQ (s.getWidth(), sw);
        EXPECT_FLOAT_EQ (s.getHeight(), 34.0f);
    }

    // Left and top edges belong to a segment, right and bottom edges do not: (2, 2) hits segment
    // 0, while x = 262 and y = 36 are already border and give -1. The points 0.01 either side of
    // 88.67 pin the boundary between segments 0 and 1.
    const std::pair<juce::Point<float>, int> hits[] = {
        { { 1.0f, 20.0f }, -1 },          { { 2.0f, 2.0f }, 0 },        { { 2.0f + sw + 0.01f, 20.0f }, 1 },
        { { 2.0f + sw - 0.01f, 20.0f }, 0 }, { { 261.9f, 35.9f }, 2 },  { { 262.0f, 20.0f }, -1 },
        { { 100.0f, 36.0f }, -1 },        { { 100.0f, 1.9f }, -1 },
    };
    for (const auto& [p, index] : hits)
        EXPECT_EQ (control.segmentAt (p), index) << p.x << "," << p.y;
}

TEST (SegmentedControl, ClicksChangeSelectionAndReport)
{
    SegmentedControl control (threeItems(), true);
    control.setBounds (0, 0, 264, 38);
    std::vector<int> reported;
    control.onChange = [&] (int i) { reported.push_back (i); };

    // x is about 88.68, just inside segment 1. The click at 100 falls in the same segment, so of
    // the three clicks only this one may report.
    control.mouseDown (uitest::mouseAt (control, { 2.0f + 260.0f / 3.0f + 0.01f, 20.0f }));
    control.mouseDown (uitest::mouseAt (control, { 100.0f, 20.0f })); // already selected
    control.mouseDown (uitest::mouseAt (control, { 1.0f, 20.0f }));   // in the border
    EXPECT_EQ (control.getSelected(), 1);
    EXPECT_EQ (reported, std::vector<int> { 1 });

    // setSelected does not report.
    control.setSelected (2);
    EXPECT_EQ (control.getSelected(), 2);
    EXPECT_EQ (reported.size(), 1u);
}

TEST (SegmentedControl, HoverFollowsTheMouseIntoTheBorder)
{
    SegmentedControl control (threeItems(), false);
    control.setBounds (0, 0, 264, 38);
    // 150 lies in segment 1, which runs from about 88.67 to 175.33. At y = 37 the mouse is still
    // over the control but below the segments, which end at 36.
    control.mouseMove (uitest::mouseAt (control, { 150.0f, 20.0f }));
    EXPECT_EQ (control.getHover(), 1);
    control.mouseMove (uitest::mouseAt (control, { 150.0f, 37.0f }));
    EXPECT_EQ (control.getHover(), -1);
    control.mouseMove (uitest::mouseAt (control, { 20.0f, 20.0f }));
    // The position is still inside segment 0, so the hover must be cleared by the exit itself, not
    // by a hit test.
    control.mouseExit (uitest::mouseAt (control, { 20.0f, 20.0f }));
    EXPECT_EQ (control.getHover(), -1);
}

TEST (SegmentedControl, WithoutItemsIgnoresClicks)
{
    SegmentedControl control ({}, false);
    control.setBounds (0, 0, 100, 30);
    bool called = false;
    control.onChange = [&] (int) { called = true; };
    control.mouseDown (uitest::mouseAt (control, { 50.0f, 15.0f }));
    EXPECT_FALSE (called);
    juce::Image image (juce::Image::ARGB, 100, 30, true);
    juce::Graphics g (image);
    // No expectation follows: painting with no segments just has to complete.
    control.paintEntireComponent (g, false);
}

TEST (DotToggle, BestWidth)
{
    // With equal image widths, the taller image gives the narrower toggle: the width follows the
    // picture's proportions, not its pixel width.
    EXPECT_EQ (DotToggle ("TONE", juce::Image (juce::Image::ARGB, 420, 75, true)).getBestWidth(), 84);
    EXPECT_EQ (DotToggle ("MIX", juce::Image (juce::Image::ARGB, 420, 122, true)).getBestWidth(), 60);

    // Text captions: the glyphs' width plus 18 for the light and 6 to spare, rounded once.
    for (auto text : { "SYNC", "UNISON" })
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (Theme::font (10.0f, true, 0.12f), text, 0.0f, 0.0f);
        // A count of -1 takes in all glyphs, and true includes whitespace.
        const auto textWidth = glyphs.getBoundingBox (0, -1, true).getWidth();
        ASSERT_GT (textWidth, 10.0f);
        // Rounding comes before the last 6 is added: a text width of 30.4 gives 48.4, then 48,
        // then 54.
        EXPECT_EQ (DotToggle (text, {}).getBestWidth(), juce::roundToInt (textWidth + 18.0f) + 6) << text;
    }
}

TEST (Toggles, ClickFlipsStateAndNameBecomesTooltip)
{
    PillToggle pill ("UNISON", true);
    DotToggle dot ("SYNC", {});
    IconToggle icon ("Keyboard", [] (juce::Graphics&, juce::Rectangle<float>, juce::Colour) {});
    for (juce::Button* b : std::initializer_list<juce::Button*> { &pill, &dot, &icon })
    {
        EXPECT_FALSE (b->getToggleState());
        b->triggerClick();
        // triggerClick only posts a message, so the state changes once the message loop has run.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_TRUE (b->getToggleState()) << b->getButtonText();
        EXPECT_EQ (b->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    }
    // The name given to the constructor comes back as the tooltip.
    EXPECT_EQ (icon.getTooltip(), "Keyboard");
}
