// The brand mark's click rules, the logo hit area and the About panel's layout and closing.
#include "UiTestSupport.h"

#include <shared/ui/AboutPanel.h>
#include <shared/ui/KivoLookAndFeel.h>
#include <shared/ui/Theme.h>
#include <shared/ui/HalvaneBrand.h>
#include <shared/ui/KivoLinks.h>
#include <shared/ui/LogoHit.h>

#include <gtest/gtest.h>

namespace
{
// Builds a hidden panel at 920 x 640, the size the pixel positions in these tests are worked out
// from. The two images are blank, so only their sizes can affect the layout.
std::unique_ptr<AboutPanel> makePanel (const juce::String& format = "AU")
{
    auto panel = std::make_unique<AboutPanel> (juce::Image (juce::Image::ARGB, 1200, 125, true),
                                               juce::Image (juce::Image::ARGB, 400, 258, true), format,
                                               "halvane.example/kivophon", "https://halvane.example/kivophon");
    panel->setBounds (0, 0, 920, 640);
    return panel;
}
} // namespace

TEST (AboutPanel, CardAndButtonsAreCentred)
{
    auto panel = makePanel();
    EXPECT_FALSE (panel->isVisible());
    EXPECT_TRUE (panel->getWantsKeyboardFocus());
    // The card is 380 x 320 in the middle: (920 - 380) / 2 = 270 and (640 - 320) / 2 = 160. The
    // link is inset 24 from both card sides (270 + 24 = 294, 380 - 48 = 332), and the 110-wide
    // button sits at 270 + (380 - 110) / 2 = 405, 8 below the link.
    EXPECT_EQ (panel->getCardBounds(), juce::Rectangle<int> (270, 160, 380, 320));
    EXPECT_EQ (panel->getLink().getBounds(), juce::Rectangle<int> (294, 386, 332, 28));
    EXPECT_EQ (panel->getCloseButton().getBounds(), juce::Rectangle<int> (405, 422, 110, 30));
    EXPECT_EQ (panel->getCloseButton().getButtonText(), "Close");

    // Odd sizes halve toward zero.
    panel->setBounds (0, 0, 961, 463);
    // 961 - 380 = 581 halves to 290, and 463 - 320 = 143 halves to 71.
    EXPECT_EQ (panel->getCardBounds(), juce::Rectangle<int> (290, 71, 380, 320));
}

TEST (AboutPanel, CloseButtonIsOutlinedInThePalette)
{
    // Declared before the panel so that it is destroyed after it; setLookAndFeel takes no
    // ownership.
    KivoLookAndFeel lnf;
    auto panel = makePanel();
    panel->setLookAndFeel (&lnf);
    panel->setVisible (true);
    // The snapshot starts at the panel's origin at scale 1, so image pixels and panel coordinates
    // are the same and the button's bounds can be used to pick a pixel.
    const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    panel->setLookAndFeel (nullptr);

    // The button (405, 422, 110, 30): its outline is a 1-unit line just inside its left edge.
    const auto outline = image.getPixelAt (405, 437);
    // Sums the differences of the three channels, leaving a little room for blending: 2 off in
    // each gives 6 and passes, 3 off in each gives 9 and fails.
    EXPECT_LE (std::abs (outline.getRed() - Theme::line.getRed()) + std::abs (outline.getGreen() - Theme::line.getGreen())
                   + std::abs (outline.getBlue() - Theme::line.getBlue()),
               6)
        << outline.toString();
}

TEST (AboutPanel, BuildLine)
{
    const auto date = KivoLinks::buildDate();
    EXPECT_EQ (date.length(), 11);
    // The separator is a middle dot in UTF-8, two bytes that need CharPointer_UTF8 because a plain
    // char literal given to juce::String is expected to be ASCII.
    EXPECT_EQ (makePanel ("AU")->buildLine(), juce::String (juce::CharPointer_UTF8 ("AU  \xc2\xb7  built ")) + date);
    // With no format name the separator goes too, so the line starts at "built".
    EXPECT_EQ (makePanel ("")->buildLine(), "built " + date);
}

TEST (AboutPanel, ClosesByPressOutsideTheCardOnly)
{
    auto panel = makePanel();
    panel->setVisible (true);
    panel->mouseDown (uitest::mouseAt (*panel, { 300.0f, 200.0f }));
    EXPECT_TRUE (panel->isVisible());
    // The card spans x 270 to 650 and y 160 to 480 with the far edges excluded, so (649, 479) is
    // its last pixel and x = 650 in the next press is already outside.
    panel->mouseDown (uitest::mouseAt (*panel, { 649.0f, 479.0f }));
    EXPECT_TRUE (panel->isVisible());
    panel->mouseDown (uitest::mouseAt (*panel, { 650.0f, 300.0f }));
    EXPECT_FALSE (panel->isVisible());

    panel->setVisible (true);
    panel->getCloseButton().triggerClick();
    // triggerClick posts a message instead of calling the handler at once, so the panel is still
    // open until the message loop has run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (panel->isVisible());
}

TEST (AboutPanel, EscapeWithoutModifiersCloses)
{
    auto panel = makePanel();
    // On Windows and Linux JUCE treats command and ctrl as the same modifier; on macOS they are
    // separate, so both are listed.
    const std::pair<juce::ModifierKeys, bool> cases[] = {
        { juce::ModifierKeys::shiftModifier, false }, { juce::ModifierKeys::ctrlModifier, false },
        { juce::ModifierKeys::altModifier, false },   { juce::ModifierKeys::commandModifier, false },
        { {}, true },
    };
    for (const auto& [mods, closes] : cases)
    {
        // Shown again for each case, so that a case which closes the panel can't affect the next
        // one.
        panel->setVisible (true);
        // The return value says whether the key was used. A refused Escape returns false, which
        // lets JUCE offer it to the parent components.
        EXPECT_EQ (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, mods, 0)), closes) << mods.getRawFlags();
        EXPECT_EQ (panel->isVisible(), ! closes) << mods.getRawFlags();
    }
    panel->setVisible (true);
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (panel->isVisible());
}

TEST (HalvaneBrand, OpensThePageOnAPlainClickInside)
{
    HalvaneBrand brand;
    brand.setBounds (243, 18, 116, 28);
    std::vector<juce::String> opened;
    // Records the address in place of opening it, so the test starts no browser.
    brand.openLink = [&] (const juce::URL& url) { opened.push_back (url.toString (false)); };

    // No mouseDown comes first: the release alone decides, from its position and whether the mouse
    // was dragged. Positions are relative to the 116 x 28 mark, not to its place at (243, 18).
    brand.mouseUp (uitest::mouseAt (brand, { 50.0f, 14.0f }, true));  // dragged
    brand.mouseUp (uitest::mouseAt (brand, { 116.0f, 14.0f }));       // released just outside
    brand.mouseUp (uitest::mouseAt (brand, { 50.0f, -1.0f }));
    EXPECT_TRUE (opened.empty());

    brand.mouseUp (uitest::mouseAt (brand, { 115.5f, 27.5f }));
    // ASSERT rather than EXPECT, since reading opened[0] from an empty vector would be undefined
    // behaviour.
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0], KivoLinks::makerPage());
    EXPECT_EQ (brand.getTooltip(), KivoLinks::withoutScheme (KivoLinks::makerPage()));
    EXPECT_FLOAT_EQ (brand.currentOpacity(), 0.65f);
}

TEST (LogoHit, CallsBackOnPress)
{
    LogoHit hit;
    int clicks = 0;
    hit.mouseDown (uitest::mouseAt (hit, { 1.0f, 1.0f })); // no callback yet: nothing happens
    hit.onClick = [&] { ++clicks; };
    // The press alone counts, with no release, and the component was never given a size, so the
    // callback doesn't depend on the press lying within its bounds.
    hit.mouseDown (uitest::mouseAt (hit, { 1.0f, 1.0f }));
    EXPECT_EQ (clicks, 1);
}

TEST (KivoLinks, SchemeIsStripped)
{
    EXPECT_EQ (KivoLinks::withoutScheme ("https://halvane.example/plugins"), "halvane.example/plugins");
    EXPECT_EQ (KivoLinks::withoutScheme ("http://a.b"), "a.b");
    // Text without a scheme comes back unchanged, including any path.
    EXPECT_EQ (KivoLinks::withoutScheme ("a.b/c"), "a.b/c");
    EXPECT_EQ (KivoLinks::withoutScheme (""), "");
}
