/*
 * Builds one tall surface that shows the UI controls side by side, each frozen in a chosen state
 * with a caption below it. The constructor first sets the parameter values, then creates the
 * controls through place, which owns them and records their captions; section records the
 * headings. paint later draws the background, headings and captions from those records, plus the
 * logos, shadow and glow samples that are not components. Hover states are faked by small
 * subclasses or a made-up mouse event, since no real mouse is involved.
 */
#include "Gallery.h"

#include <shared/ui/SmoothImage.h>
#include <shared/ui/Theme.h>

#include <BinaryData.h>

namespace
{
// Draws a button as if the mouse were over it.
template <typename Base>
struct Hovered : Base
{
    using Base::Base;
    // Ignores the real highlight flag and passes true, while the pressed flag goes through
    // unchanged. The inherited constructors let place create a Hovered button with the same
    // arguments as the plain one.
    void paintButton (juce::Graphics& g, bool, bool down) override { Base::paintButton (g, true, down); }
};

// The brand is asked through isHovered instead of a paint flag, so it needs its own override
// rather than Hovered.
struct HoveredBrand : HalvaneBrand
{
    bool isHovered() const override { return true; }
};

// A tooltip as its window draws it.
struct TooltipSample : juce::Component
{
    // The text fills whatever size the component has, so the caller must size it with
    // getTooltipBounds from the same look-and-feel.
    explicit TooltipSample (juce::String t) : text (std::move (t)) {}
    void paint (juce::Graphics& g) override { getLookAndFeel().drawTooltip (g, text, getWidth(), getHeight()); }
    juce::String text;
};

// Goes through JUCE's image cache, so asking again for the same data can reuse the decoded
// picture.
juce::Image art (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// Draws one full period through 25 points in a box of fixed size centred in the area. The sine is
// subtracted because y grows downwards: at i = 6, t is 0.25 and the point lies 5 above the centre,
// on the top edge of the box.
void sineIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto r = area.withSizeKeepingCentre (18.0f, 10.0f);
    juce::Path p;
    for (int i = 0; i <= 24; ++i)
    {
        const auto t = (float) i / 24.0f;
        const juce::Point<float> pt (r.getX() + t * r.getWidth(), r.getCentreY() - 0.5f * r.getHeight() * std::sin (t * juce::MathConstants<float>::twoPi));
        i == 0 ? p.startNewSubPath (pt) : p.lineTo (pt);
    }
    g.setColour (colour);
    g.strokePath (p, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Two teeth: a rise from bottom left to the top at the centre, a vertical drop, and a second rise
// to the top right.
void sawIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto r = area.withSizeKeepingCentre (18.0f, 10.0f);
    juce::Path p;
    p.startNewSubPath (r.getX(), r.getBottom());
    p.lineTo (r.getCentreX(), r.getY());
    p.lineTo (r.getCentreX(), r.getBottom());
    p.lineTo (r.getRight(), r.getY());
    g.setColour (colour);
    g.strokePath (p, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void keysIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto r = area.withSizeKeepingCentre (20.0f, 12.0f);
    g.setColour (colour);
    g.drawRoundedRectangle (r, 2.0f, 1.4f);
    // Three dividers make four keys; in the box of width 20 they stand 5, 10 and 15 from its left
    // edge.
    for (int i = 1; i < 4; ++i)
        g.drawLine (r.getX() + r.getWidth() * (float) i / 4.0f, r.getY(), r.getX() + r.getWidth() * (float) i / 4.0f, r.getBottom(), 1.2f);
}

// A move without buttons, clicks or dragging, at p in the component's own coordinates. It asks the
// Desktop for the mouse source, so JUCE must be initialised.
juce::MouseEvent moveEvent (juce::Component& c, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 0, false);
}
} // namespace

// Creates a control, keeps it in controls and returns a reference that stays valid as the vector
// grows, because only the owning pointers move. Each call appends exactly one caption, which the
// code that edits or removes captions.back() relies on. The caption is 10 wider than the control
// on both sides and starts 3 below it: bounds of 30, 36, 116, 152 give 20, 191, 136, 14.
template <typename ComponentType, typename... Args>
ComponentType& Gallery::place (juce::Rectangle<int> bounds, const juce::String& caption, Args&&... args)
{
    auto owned = std::make_unique<ComponentType> (std::forward<Args> (args)...);
    auto& component = *owned;
    component.setBounds (bounds);
    addAndMakeVisible (component);
    controls.push_back (std::move (owned));
    captions.emplace_back (juce::Rectangle<int> (bounds.getX() - 10, bounds.getBottom() + 3, bounds.getWidth() + 20, 14), caption);
    return component;
}

void Gallery::section (int y, const juce::String& title)
{
    sections.emplace_back (y, title);
}

Gallery::Gallery (GalleryProcessor& p) : processor (p)
{
    // Must come before the tooltip is measured further down, since getLookAndFeel would otherwise
    // answer with another look.
    setLookAndFeel (&lookAndFeel);
    setSize (designWidth, designHeight);
    auto& state = processor.state;

    // These values decide the states shown below, so they go with the captions: "low" at 0 and
    // "voices" at 8 are the ends of their ranges, and "gainZero" at 0 is the middle of -24 to 24.
    // Controls bound to the same ID share a value, so changing "mix" alters several samples. The
    // IDs must exist in the layout of GalleryProcessor.
    processor.set ("gain", 6.0f);
    processor.set ("gainZero", 0.0f);
    processor.set ("trim", -9.0f);
    processor.set ("drive", 65.0f);
    processor.set ("mix", 35.0f);
    processor.set ("low", 0.0f);
    processor.set ("width", 70.0f);
    processor.set ("time", 42.0f);
    processor.set ("freq", 2400.0f);
    processor.set ("bands", 16.0f);
    processor.set ("voices", 8.0f);

    section (14, "DIALS");
    place<Dial> ({ 30, 36, 116, 152 }, "large", state, "drive", "DRIVE", Theme::cyan, false, Dial::Look::large);
    place<Dial> ({ 160, 36, 116, 152 }, "large bipolar", state, "gain", "GAIN", Theme::violet, true, Dial::Look::large);
    place<Dial> ({ 290, 36, 116, 152 }, "bipolar at zero", state, "gainZero", "TRIM", Theme::cyan, true, Dial::Look::large);
    place<Dial> ({ 420, 36, 116, 152 }, "disabled", state, "drive", "DRIVE", Theme::cyan, false, Dial::Look::large).setEnabled (false);
    place<Dial> ({ 556, 36, 88, 76 }, "compact", state, "mix", "MIX", Theme::violet, false, Dial::Look::compact);
    auto& noValue = place<Dial> ({ 656, 36, 88, 76 }, "compact, no value", state, "width", "WIDTH", Theme::cyan, false,
                                 Dial::Look::compact);
    // place has already laid the dial out through setBounds, so the changed flag needs another
    // resized call to reach the layout.
    noValue.showValue = false;
    noValue.resized();
    place<Dial> ({ 756, 36, 88, 76 }, "compact bipolar", state, "trim", "TRIM", Theme::amber, true, Dial::Look::compact);
    place<Dial> ({ 856, 36, 88, 76 }, "compact disabled", state, "mix", "MIX", Theme::violet, false, Dial::Look::compact)
        .setEnabled (false);
    place<InlineDial> ({ 556, 132, 170, 56 }, "inline (skewed range)", state, "freq", "FREQ", Theme::amber, false);
    place<InlineDial> ({ 756, 132, 170, 56 }, "inline disabled", state, "gain", "GAIN", Theme::violet, true).setEnabled (false);

    section (222, "STEPPERS, BARS AND COMBO BOX");
    place<Stepper> ({ 30, 244, 110, 50 }, "stepper", state, "bands", "BANDS");
    place<Stepper> ({ 150, 244, 110, 50 }, "stepper at maximum", state, "voices", "VOICES");
    place<HBar> ({ 280, 244, 200, 50 }, "regular", state, "mix", "MIX", false);
    place<HBar> ({ 500, 244, 176, 44 }, "title image", state, "mix", "MIX", false)
        .setTitleImage (art (BinaryData::title_mix_png, BinaryData::title_mix_pngSize));
    place<HBar> ({ 696, 244, 120, 50 }, "at minimum", state, "low", "LOW", false);
    place<HBar> ({ 830, 244, 110, 50 }, "disabled", state, "width", "WIDTH", false).setEnabled (false);
    place<HBar> ({ 30, 318, 140, 24 }, "compact", state, "time", "", true);
    place<HBar> ({ 190, 318, 140, 24 }, "compact at minimum", state, "low", "", true);
    auto& combo = place<juce::ComboBox> ({ 350, 316, 170, 28 }, "combo box (closed)");
    // Item IDs count up from 1 because a ComboBox reserves 0 for no selection; ID 2 below is
    // therefore "Wide Double".
    combo.addItemList ({ "Clean Vocal", "Wide Double", "Hall Throw" }, 1);
    combo.setSelectedId (2, juce::dontSendNotification);
    auto& unchosen = place<juce::ComboBox> ({ 540, 316, 170, 28 }, "combo box (nothing chosen)");
    unchosen.addItemList ({ "Clean Vocal", "Wide Double", "Hall Throw" }, 1);
    unchosen.setTextWhenNothingSelected ("Choose...");
    const juce::String tip ("Width and unison");
    // Only the size of this result is used, as withPosition replaces its origin.
    const auto tipBounds = getLookAndFeel().getTooltipBounds (tip, {}, { 0, 0, 1000, 1000 });
    place<TooltipSample> (tipBounds.withPosition (730, 316), "tooltip", tip);

    section (366, "SELECTORS AND TOGGLES");
    auto& seg = place<SegmentedControl> ({ 30, 388, 264, 38 }, "segmented, 3rd hovered",
                                         std::vector<SegmentedControl::Item> { { "4", {} }, { "8", {} }, { "16", {} } }, false);
    seg.setSelected (1);
    // Unlike the buttons, this control gets its hover from a mouse event sent straight to its
    // handler. Segments count from zero, so segmentBounds (2) is the third one, and place must
    // have set the size before its centre can be found.
    seg.mouseMove (moveEvent (seg, seg.segmentBounds (2).getCentre()));
    place<SegmentedControl> ({ 314, 392, 200, 30 }, "segmented compact",
                             std::vector<SegmentedControl::Item> { { "12", {} }, { "16", {} }, { "24", {} }, { "32", {} } }, true);
    auto& icons = place<SegmentedControl> (
        { 534, 388, 160, 38 }, "segmented icons",
        std::vector<SegmentedControl::Item> { { "Sine", sineIcon }, { "Saw", sawIcon }, { "Keys", keysIcon } }, false);
    icons.setSelected (1);

    place<PillToggle> ({ 714, 390, 110, 34 }, "pill on", "UNISON", false).setToggleState (true, juce::dontSendNotification);
    place<PillToggle> ({ 834, 390, 110, 34 }, "pill off", "UNISON", false);
    place<Hovered<PillToggle>> ({ 30, 450, 110, 34 }, "pill off, hovered", "SOLO", false);
    place<Hovered<PillToggle>> ({ 150, 450, 110, 34 }, "pill on, hovered", "SOLO", false).setToggleState (true, juce::dontSendNotification);
    place<PillToggle> ({ 270, 454, 84, 26 }, "pill compact on", "HOLD", true).setToggleState (true, juce::dontSendNotification);
    place<PillToggle> ({ 364, 454, 84, 26 }, "compact off", "HOLD", true);

    place<IconToggle> ({ 470, 450, 44, 34 }, "icon on", "Keyboard", keysIcon).setToggleState (true, juce::dontSendNotification);
    place<IconToggle> ({ 534, 450, 44, 34 }, "icon off", "Keyboard", keysIcon);
    place<Hovered<IconToggle>> ({ 598, 450, 44, 34 }, "icon hovered", "Keyboard", keysIcon);

    const auto tone = art (BinaryData::title_tone_png, BinaryData::title_tone_pngSize);
    // The best width can be asked only of an existing toggle, so the dot toggles are placed with
    // empty bounds and a blank caption, and moveTo supplies both afterwards. The three TONE
    // samples share bw because they have the same title and image.
    auto& dotOn = place<DotToggle> ({ 0, 0, 0, 0 }, "", "TONE", tone);
    dotOn.setToggleState (true, juce::dontSendNotification);
    const auto bw = dotOn.getBestWidth();
    // Overwrites the newest caption, so it must run before another place call adds one. In the
    // nested calls below this holds: place, being an argument, finishes before the body of moveTo
    // starts. The caption offsets repeat those in place and have to change with them.
    const auto moveTo = [this] (juce::Component& c, juce::Rectangle<int> b, const juce::String& text) {
        c.setBounds (b);
        captions.back() = { juce::Rectangle<int> (b.getX() - 10, b.getBottom() + 3, b.getWidth() + 20, 14), text };
    };
    moveTo (dotOn, { 668, 456, bw, 22 }, "dot, image, on");
    moveTo (place<DotToggle> ({}, "", "TONE", tone), { 766, 456, bw, 22 }, "off");
    moveTo (place<Hovered<DotToggle>> ({}, "", "TONE", tone), { 860, 456, bw, 22 }, "hovered");

    auto& syncOn = place<DotToggle> ({}, "", "SYNC", juce::Image());
    syncOn.setToggleState (true, juce::dontSendNotification);
    moveTo (syncOn, { 30, 512, syncOn.getBestWidth(), 22 }, "dot text on");
    auto& syncOff = place<DotToggle> ({}, "", "SYNC", juce::Image());
    moveTo (syncOff, { 120, 512, syncOff.getBestWidth(), 22 }, "off");
    auto& syncHover = place<Hovered<DotToggle>> ({}, "", "UNISON", juce::Image());
    moveTo (syncHover, { 200, 512, syncHover.getBestWidth(), 22 }, "hovered");
    const auto titles = { std::pair { "SPACE", art (BinaryData::title_space_png, BinaryData::title_space_pngSize) },
                          std::pair { "ECHO", art (BinaryData::title_echo_png, BinaryData::title_echo_pngSize) },
                          std::pair { "VERB", art (BinaryData::title_verb_png, BinaryData::title_verb_pngSize) } };
    int x = 310;
    // Lays the toggles out from left to right with gaps of 20: if each were 60 wide, they would
    // start at 310, 390 and 470. The captions are the titles in lower case.
    for (const auto& [name, image] : titles)
    {
        auto& t = place<DotToggle> ({}, "", name, image);
        t.setToggleState (true, juce::dontSendNotification);
        moveTo (t, { x, 512, t.getBestWidth(), 22 }, juce::String (name).toLowerCase());
        x += t.getBestWidth() + 20;
    }
    place<PillToggle> ({ 640, 506, 110, 34 }, "pill disabled", "UNISON", false).setEnabled (false);

    section (562, "BRAND, LOGOS, SHADOW AND GLOW");
    place<HalvaneBrand> ({ 30, 590, 116, 28 }, "brand");
    place<HoveredBrand> ({ 166, 590, 116, 28 }, "brand hovered");
    // Spans both logos that paint draws: the first box runs from 310 to 534 and the second from
    // 550 to 710.
    logoBox = { 310, 584, 400, 40 };
    // Loaded before the about panel is built, because the panel takes this image as an argument.
    kivophonLogo = art (BinaryData::kivophon_logo_png, BinaryData::kivophon_logo_pngSize);
    kivohallLogo = art (BinaryData::kivohall_logo_png, BinaryData::kivohall_logo_pngSize);
    // Covers the same rectangle in which paint fits the first logo, so the two must move together.
    // The blank caption is removed again because paint writes a shared one for both logos.
    auto& hit = place<LogoHit> ({ 310, 584, 224, 23 }, "");
    hit.setTooltip ("About KIVOPHON");
    captions.pop_back();
    shadowCard = { 740, 584, 90, 40 };
    glowCard = { 850, 584, 90, 40 };

    section (646, "ABOUT PANEL (OPEN)");
    aboutArea = { 20, 668, 920, 250 };
    aboutHost = std::make_unique<juce::Component>();
    aboutHost->setBounds ({ 0, 668, designWidth, 360 });
    auto panel = std::make_unique<AboutPanel> (kivophonLogo, art (BinaryData::halvane_stacked_png, BinaryData::halvane_stacked_pngSize),
                                               "AU", "halvane.example/kivophon", "https://halvane.example/kivophon");
    panel->setBounds (aboutHost->getLocalBounds());
    // Set explicitly because addChildComponent, unlike addAndMakeVisible, leaves the visibility as
    // it is.
    panel->setVisible (true);
    aboutHost->addChildComponent (*panel);
    // controls owns the panel, while aboutHost merely has it as a child; JUCE components do not
    // delete their children.
    controls.push_back (std::move (panel));
    addAndMakeVisible (*aboutHost);
    // Grows the surface to 1028, the bottom edge of aboutHost. At designHeight the panel would be
    // cut off in a snapshot of the local bounds.
    setSize (designWidth, 668 + 360);
}

Gallery::~Gallery()
{
    // The look-and-feel is a member and is destroyed before the Component base, so the component
    // has to let go of it first.
    setLookAndFeel (nullptr);
}

// Runs before the child components paint, so whatever is drawn here lies beneath the controls.
void Gallery::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (Theme::winTop, 0.0f, 0.0f, Theme::winBottom, 0.0f, (float) getHeight(), false));
    g.fillAll();

    // A heading at y = 14 takes up 14 to 28 and its rule lies at 30, running from 20 to 20 short
    // of the right edge.
    for (const auto& [y, title] : sections)
    {
        g.setColour (Theme::text);
        g.setFont (Theme::font (11.0f, true, 0.15f));
        g.drawText (title, 20, y, 600, 14, juce::Justification::centredLeft);
        g.setColour (Theme::hair);
        g.fillRect (20, y + 16, getWidth() - 40, 1);
    }

    g.setFont (Theme::font (9.0f, false, 0.0f));
    for (const auto& [area, text] : captions)
    {
        g.setColour (Theme::faint);
        g.drawText (text, area, juce::Justification::centredTop, true);
    }

    // Logos the way the editors draw them: fitted, left-aligned, on physical pixels.
    {
        // The smaller ratio keeps the whole image inside the box without distortion. An image of
        // 320 x 40 in the box of 160 x 30 gets min (0.5, 0.75) = 0.5, becomes 160 x 20 and sits 5
        // below the top of the box.
        const auto fit = [&] (const juce::Image& image, juce::Rectangle<float> box) {
            const auto s = juce::jmin (box.getWidth() / (float) image.getWidth(), box.getHeight() / (float) image.getHeight());
            drawSmoothImage (g, image,
                             { box.getX(), box.getY() + (box.getHeight() - (float) image.getHeight() * s) / 2.0f,
                               (float) image.getWidth() * s, (float) image.getHeight() * s },
                             1.0f, {});
        };
        fit (kivophonLogo, { 310.0f, 584.0f, 224.0f, 23.0f });
        fit (kivohallLogo, { 310.0f + 240.0f, 584.0f, 160.0f, 30.0f });
        g.setOpacity (1.0f);
    }

    // The shadow comes first so that the card, with the same corner radius, covers its middle.
    Theme::softShadow (g, shadowCard.toFloat(), 16.0f, 12, 6.0f, 0.58f);
    g.setGradientFill (juce::ColourGradient (Theme::cardTop, 0.0f, (float) shadowCard.getY(), Theme::cardBottom, 0.0f,
                                             (float) shadowCard.getBottom(), false));
    g.fillRoundedRectangle (shadowCard.toFloat(), 16.0f);
    g.setColour (Theme::line);
    // Pulling the outline in by half a pixel puts its width of 1 on whole pixels just inside the
    // card's edge.
    g.drawRoundedRectangle (shadowCard.toFloat().reduced (0.5f), 16.0f, 1.0f);

    g.setColour (Theme::inset);
    g.fillRoundedRectangle (glowCard.toFloat(), 8.0f);
    juce::Path wave;
    // One and a half periods, starting and ending on the centre line, with a margin of 8 at each
    // side: the card from 850 to 940 gives a wave from 858 to 932.
    for (int i = 0; i <= 40; ++i)
    {
        const auto t = (float) i / 40.0f;
        const juce::Point<float> pt ((float) glowCard.getX() + 8.0f + t * ((float) glowCard.getWidth() - 16.0f),
                                     (float) glowCard.getCentreY() - 10.0f * std::sin (t * juce::MathConstants<float>::twoPi * 1.5f));
        i == 0 ? wave.startNewSubPath (pt) : wave.lineTo (pt);
    }
    Theme::strokeGlow (g, wave, Theme::cyan, 2.0f, 1.0f);

    g.setColour (Theme::faint);
    g.setFont (Theme::font (9.0f, false, 0.0f));
    g.drawText ("logos", logoBox.withY (logoBox.getBottom() + 3).withHeight (14), juce::Justification::centredTop);
    // Placed 8 below the card instead of 3 to leave room for the shadow; the text box ends at 646,
    // where the next section starts.
    g.drawText ("soft shadow", shadowCard.expanded (10, 0).withY (shadowCard.getBottom() + 8).withHeight (14), juce::Justification::centredTop);
    g.drawText ("glow stroke", glowCard.expanded (10, 0).withY (glowCard.getBottom() + 8).withHeight (14), juce::Justification::centredTop);
}
