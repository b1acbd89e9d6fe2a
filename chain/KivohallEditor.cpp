/*
 * Builds, lays out and paints the plug-in's window. The controls are children of one component,
 * content, that keeps a fixed design size and is scaled to the window by a transform; paint()
 * applies the same transform, so cards, captions and controls share one set of coordinates. The
 * constructor binds controls to parameters and ends with setSize, which runs resized() and through
 * it layoutContent(). After that a 100 ms timer and the toggles' clicks call updateState(), which
 * shows, hides and dims controls to match the toggles and the host's tempo.
 */
#include "KivohallEditor.h"

#include "KivohallProcessor.h"
#include "shared/ui/FocusRing.h"
#include "shared/ui/KivoLinks.h"
#include "shared/ui/SmoothImage.h"
#include "shared/ui/Theme.h"

#include <BinaryData.h>

namespace
{
// Goes through JUCE's image cache, so asking again for the same data can reuse the decoded
// picture. Data that can't be decoded gives an invalid image, which is why paint() tests the logo
// before drawing it.
juce::Image embeddedImage (const void* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// The chain has its own section of the product page.
juce::String productAddress()
{
    const auto page = KivoLinks::productPage();
    // An empty address has to stay empty: with the anchor added it would become "#kivohall" and no
    // longer count as empty.
    return page.isEmpty() ? page : page + "#kivohall";
}

// In design units, not window pixels. The card spans x 24 to 936 and y 76 to 326; the numbers in
// layoutContent() and the divider lines in paint() are chosen to fit, so move them together.
const juce::Rectangle<float> topCard { 24.0f, 76.0f, 912.0f, 250.0f };
const juce::Rectangle<float> bottomCard { 24.0f, 340.0f, 912.0f, 100.0f };
// Shared by paint(), which draws the logo here, and by logoHit, which takes the clicks, so the two
// can't drift apart.
const juce::Rectangle<float> logoArea { 26.0f, 17.0f, 200.0f, 30.0f };
} // namespace

KivohallEditor::KivohallEditor (KivohallProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      toneToggle ("TONE", embeddedImage (BinaryData::title_tone_png, BinaryData::title_tone_pngSize)),
      spaceToggle ("SPACE", embeddedImage (BinaryData::title_space_png, BinaryData::title_space_pngSize)),
      echoToggle ("ECHO", embeddedImage (BinaryData::title_echo_png, BinaryData::title_echo_pngSize)),
      verbToggle ("VERB", embeddedImage (BinaryData::title_verb_png, BinaryData::title_verb_pngSize)),
      syncToggle ("SYNC", {}),
      unisonToggle ("UNISON", {}),
      compDial (p.apvts, "comp", "COMP", Theme::cyan, false, Dial::Look::large),
      driveDial (p.apvts, "drive", "DRIVE", Theme::cyan, false, Dial::Look::large),
      airDial (p.apvts, "air", "AIR", Theme::cyan, false, Dial::Look::large),
      widthDial (p.apvts, "width", "WIDTH", Theme::cyan, false, Dial::Look::large),
      delayDial (p.apvts, "delay", "LEVEL", Theme::cyan, false, Dial::Look::large),
      reverbDial (p.apvts, "reverb", "REVERB", Theme::cyan, false, Dial::Look::large),
      decayDial (p.apvts, "decay", "DECAY", Theme::cyan, false, Dial::Look::large),
      shimmerDial (p.apvts, "shimmer", "SHIMMER", Theme::violet, false, Dial::Look::large),
      lowCutDial (p.apvts, "lowCut", "LOW CUT", Theme::violet, false, Dial::Look::compact),
      highCutDial (p.apvts, "highCut", "HIGH CUT", Theme::violet, false, Dial::Look::compact),
      outputDial (p.apvts, "output", "OUTPUT", Theme::cyan, true, Dial::Look::compact),
      spectrum (p),
      mixBar (p.apvts, "mix", "MIX", false),
      delayMsBar (p.apvts, "delayMs", {}, true),
      tempoBar (p.apvts, "tempo", {}, true),
      presetBrowser (p.presets)
{
    // Children without a look of their own inherit this one through their parents. It is a member,
    // so the destructor has to detach it again.
    setLookAndFeel (&lookAndFeel);
    logo = embeddedImage (BinaryData::kivohall_logo_png, BinaryData::kivohall_logo_pngSize);
    mixBar.setTitleImage (embeddedImage (BinaryData::title_mix_png, BinaryData::title_mix_pngSize));

    addAndMakeVisible (content);
    const std::pair<juce::Component*, const char*> children[] = {
        { &brand, "brand" },
        { &toneToggle, "toneToggle" },
        { &spaceToggle, "spaceToggle" },
        { &echoToggle, "echoToggle" },
        { &verbToggle, "verbToggle" },
        { &syncToggle, "syncToggle" },
        { &unisonToggle, "unisonToggle" },
        { &compDial, "compDial" },
        { &driveDial, "driveDial" },
        { &airDial, "airDial" },
        { &widthDial, "widthDial" },
        { &delayDial, "delayDial" },
        { &reverbDial, "reverbDial" },
        { &decayDial, "decayDial" },
        { &shimmerDial, "shimmerDial" },
        { &lowCutDial, "lowCutDial" },
        { &highCutDial, "highCutDial" },
        { &outputDial, "outputDial" },
        { &spectrum, "spectrum" },
        { &mixBar, "mixBar" },
        { &delayMsBar, "delayMsBar" },
        { &tempoBar, "tempoBar" },
        { &divisionBox, "divisionBox" },
        { &presetBrowser, "presetBrowser" },
    };
    for (const auto& [child, id] : children)
    {
        child->setComponentID (id);
        content.addAndMakeVisible (child);
        // layoutContent() sets the same rectangle on every resize, so its numbers are the ones
        // that last; change both together.
        if (child == &brand)
            brand.setBounds (243, 18, 116, 28);
    }

    toneAttachment = toneToggle.attach (p.apvts, "toneOn");
    spaceAttachment = spaceToggle.attach (p.apvts, "spaceOn");
    echoAttachment = echoToggle.attach (p.apvts, "echoOn");
    verbAttachment = verbToggle.attach (p.apvts, "verbOn");
    syncAttachment = syncToggle.attach (p.apvts, "delaySync");
    unisonAttachment = unisonToggle.attach (p.apvts, "unison");
    // A click updates the display at once instead of waiting up to 100 ms for the timer.
    for (auto* toggle : { &toneToggle, &spaceToggle, &echoToggle, &verbToggle, &syncToggle, &unisonToggle })
        toggle->onClick = [this] { updateState(); };
    toneToggle.setTooltip ("Compressor, de-esser, EQ and saturation");
    spaceToggle.setTooltip ("Width and unison");
    echoToggle.setTooltip ("Ping-pong delay");
    verbToggle.setTooltip ("Reverb and shimmer");
    syncToggle.setTooltip ("Follow the tempo (note values) or use a free time in ms");
    unisonToggle.setTooltip ("Four detuned voices spread wide");

    // Item ids start at 1 because a ComboBox uses 0 for "nothing selected".
    int itemId = 1;
    for (const auto* division : { "1/8", "1/8 dotted", "1/4", "1/4 dotted", "1/2" })
        divisionBox.addItem (division, itemId++);
    // Must follow the items: the attachment selects the current value as soon as it is made, and
    // places it by the number of items. With five items a normalised 0.5 gives index 0.5 * 4 = 2,
    // "1/4", so the list has to match the parameter's choices in count and order.
    divisionAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        p.apvts, "delayDiv", divisionBox);
    // The title is what screen readers announce. getParameter returns null for an unknown id, so
    // "delayDiv" must exist in the parameter tree.
    divisionBox.setTitle (p.apvts.getParameter ("delayDiv")->getName (64));

    // A state that names no preset (any saved before presets had names) shows the built-in its
    // values match, as the editor always did.
    if (p.presets.currentName().isEmpty())
        if (const auto match = processor.matchingPreset())
            p.presets.setCurrentName (kivohall::presets()[(size_t) *match].name);
    // The browser was constructed before the name above could be set, so it is refreshed here.
    presetBrowser.refresh();

    // Over the bottom card: what keeps the standalone application from hearing anything.
    deviceNotice.setComponentID ("deviceNotice");
    // Added hidden, and after the spectrum it covers, so it lies in front once it is shown.
    content.addChildComponent (deviceNotice);

    logoHit.setComponentID ("logoHit");
    content.addAndMakeVisible (logoHit);
    logoHit.setBounds (logoArea.toNearestInt());
    logoHit.setTooltip ("About KIVOHALL");
    const auto address = productAddress();
    about = std::make_unique<AboutPanel> (
        logo, embeddedImage (BinaryData::halvane_stacked_png, BinaryData::halvane_stacked_pngSize),
        AboutPanel::formatNameOf (processor), KivoLinks::withoutScheme (address), address);
    about->setComponentID ("about");
    // Added last so that the panel covers the other controls; it stays hidden until the logo is
    // clicked.
    content.addChildComponent (*about);
    about->setBounds (0, 0, designWidth, designHeight);
    logoHit.onClick = [this] { about->show(); };

    // Tab and Shift-Tab go through the controls in reading order: the header, then each section top
    // to bottom, then the bottom card.
    content.setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    FocusRing::setTabOrder ({ &tempoBar, &presetBrowser, &toneToggle, &compDial, &driveDial, &airDial, &spaceToggle,
                              &widthDial, &unisonToggle, &echoToggle, &delayDial, &syncToggle, &divisionBox, &delayMsBar,
                              &verbToggle, &reverbDial, &decayDial, &shimmerDial, &lowCutDial, &highCutDial, &mixBar,
                              &outputDial });

    constrainer.setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    constrainer.setFixedAspectRatio ((double) designWidth / (double) designHeight);
    setConstrainer (&constrainer);
    setResizable (true, true);

    // A width that is absent opens at the design size; a damaged one (read as 0) is limited.
    const auto stored = processor.apvts.state.getProperty ("uiWidth", designWidth);
    const auto width = juce::jlimit (minWidth, maxWidth, (int) stored);
    // setSize doesn't consult the constrainer, hence the limited width and the height worked out
    // from it here. It calls resized() straight away, so everything layoutContent() touches must
    // exist by now.
    setSize (width, juce::roundToInt ((double) width * designHeight / designWidth));

    updateState();
    startTimer (100);
}

// The base class outlives this class's members, so its pointers to the constrainer and the
// look-and-feel are cleared before those members are destroyed.
KivohallEditor::~KivohallEditor()
{
    stopTimer();
    setConstrainer (nullptr);
    setLookAndFeel (nullptr);
}

void KivohallEditor::timerCallback()
{
    updateState();
}

void KivohallEditor::resized()
{
    // At one and a half times the design width the scale is 1.5: a dial at x 30, 100 wide, appears
    // at 45 and 150 wide, while its own bounds stay the same.
    const auto scale = (float) getWidth() / (float) designWidth;
    content.setBounds (0, 0, designWidth, designHeight);
    content.setTransform (juce::AffineTransform::scale (scale));
    layoutContent();
    // Kept in the parameter state for the next editor to open with. The null undo manager keeps
    // resizing out of the undo history.
    processor.apvts.state.setProperty ("uiWidth", getWidth(), nullptr);
    repaint();
}

// Works in design units throughout. Order matters where one rectangle is taken from another:
// divisionBox before delayMsBar, spectrum before deviceNotice, presetBrowser before tempoBar, and
// both of those before the captions.
void KivohallEditor::layoutContent()
{
    toneToggle.setBounds (42, 90, toneToggle.getBestWidth(), 22);
    spaceToggle.setBounds (354, 90, spaceToggle.getBestWidth(), 22);
    echoToggle.setBounds (486, 90, echoToggle.getBestWidth(), 22);
    verbToggle.setBounds (654, 90, verbToggle.getBestWidth(), 22);
    syncToggle.setBounds (486, 264, syncToggle.getBestWidth(), 22);
    unisonToggle.setBounds (354, 264, unisonToggle.getBestWidth(), 22);

    compDial.setBounds (30, 122, 100, 132);
    driveDial.setBounds (130, 122, 100, 132);
    airDial.setBounds (230, 122, 100, 132);
    widthDial.setBounds (352, 122, 100, 132);
    // Centred in its column: the dividers at 468 and 636 have their middle at 552, and so does a
    // dial from 502 to 602.
    delayDial.setBounds (502, 122, 100, 132);
    reverbDial.setBounds (636, 122, 100, 132);
    decayDial.setBounds (736, 122, 100, 132);
    shimmerDial.setBounds (836, 122, 100, 132);

    // The note-value box and the milliseconds bar share one place; only one is ever visible.
    divisionBox.setBounds (482, 290, 140, 26);
    delayMsBar.setBounds (divisionBox.getBounds());

    lowCutDial.setBounds (50, 347, 92, 86);
    highCutDial.setBounds (150, 347, 92, 86);
    spectrum.setBounds (276, 350, 258, 80);
    deviceNotice.setBounds (spectrum.getBounds().expanded (2));
    mixBar.setBounds (570, 368, 176, 44);
    outputDial.setBounds (794, 347, 92, 86);

    presetBrowser.setBounds (768, 18, 168, 28);
    tempoBar.setBounds (presetBrowser.getX() - 198, 20, 108, 24);
    brand.setBounds (243, 18, 116, 28);
    logoHit.setBounds (logoArea.toNearestInt());
    if (about != nullptr)
        about->setBounds (0, 0, designWidth, designHeight);

    // The captions are painted, not components, so their places follow the controls they label.
    // With the browser at 768 this one spans 702 to 758; the tempo bar then starts at 570 and its
    // caption spans 496 to 562.
    presetCaption = { (float) presetBrowser.getX() - 66.0f, 18.0f, 56.0f, 28.0f };
    tempoCaption = { (float) tempoBar.getX() - 74.0f, 18.0f, 66.0f, 28.0f };
}

// Safe to call repeatedly, as the timer does: layout and a full repaint happen only when the
// host's tempo appears or disappears.
void KivohallEditor::updateState()
{
    const auto sync = syncToggle.getToggleState();
    divisionBox.setVisible (sync);
    delayMsBar.setVisible (! sync);

    // Read once, so that the bar's visibility and the flag below are decided from the same value.
    const auto bpm = processor.hostBpm.load();
    tempoBar.setVisible (bpm <= 0.0f);
    // The "TEMPO" caption belongs to paint(), so hiding the bar alone would leave it standing. A
    // change from 120 to 125 bpm passes by here; one from 0 to 120 doesn't.
    if ((bpm > 0.0f) != hostTempoKnown)
    {
        hostTempoKnown = bpm > 0.0f;
        layoutContent();
        repaint();
    }

    // Switched-off sections are dimmed but stay usable; setAlpha repaints only on a change.
    const auto dim = [] (const juce::Button& toggle, std::initializer_list<juce::Component*> members)
    {
        const auto alpha = toggle.getToggleState() ? 1.0f : dimmedAlpha;
        for (auto* member : members)
            member->setAlpha (alpha);
    };
    // The section toggles are not in their own lists and keep full brightness. unisonToggle and
    // syncToggle dim with their section, whatever their own state.
    dim (toneToggle, { &compDial, &driveDial, &airDial });
    dim (spaceToggle, { &widthDial, &unisonToggle });
    dim (echoToggle, { &delayDial, &syncToggle, &divisionBox, &delayMsBar });
    dim (verbToggle, { &reverbDial, &decayDial, &shimmerDial });
}

void KivohallEditor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (Theme::winTop, 0.0f, 0.0f, Theme::winBottom, 0.0f, h, false));
    g.fillAll();
    // Both ends have the same colour and differ only in alpha, from 0x55 (a third) to 0, so the
    // glow fades out without shifting in hue.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x551a2b4a), 0.2f * w, 0.0f, juce::Colour (0x001a2b4a),
                                             0.8f * w, 0.45f * h, true));
    g.fillAll();

    // Above this line coordinates are window pixels; from here on they are design units.
    g.addTransform (content.getTransform());

    g.setColour (juce::Colour (0x1affffff));
    g.drawLine (1.0f, 0.5f, 959.0f, 0.5f, 1.0f);

    // JUCE draws images with the current fill's opacity, and the line above left it at 0x1a, about
    // a tenth.
    g.setOpacity (1.0f);
    if (logo.isValid())
    {
        const auto lw = (float) logo.getWidth(), lh = (float) logo.getHeight();
        // The smaller ratio fits the whole logo in. A 400 x 40 image gives min(0.5, 0.75) = 0.5,
        // so it is drawn 200 x 20 at y 22: left-aligned and centred vertically.
        const auto s = juce::jmin (logoArea.getWidth() / lw, logoArea.getHeight() / lh);
        const auto y = logoArea.getY() + (logoArea.getHeight() - lh * s) / 2.0f;
        drawSmoothImage (g, logo, { logoArea.getX(), y, lw * s, lh * s }, 1.0f, {});
    }

    g.setColour (Theme::muted);
    g.setFont (Theme::font (10.0f, true, 0.2f));
    if (! hostTempoKnown)
        g.drawText ("TEMPO", tempoCaption, juce::Justification::centredRight, true);
    g.drawText ("PRESET", presetCaption, juce::Justification::centredRight, true);

    // Shadows get a loop of their own, before any card is filled, so that neither can darken the
    // other card.
    for (const auto& card : { topCard, bottomCard })
        Theme::softShadow (g, card, 16.0f, 12, 6.0f, 0.58f);

    for (const auto& card : { topCard, bottomCard })
    {
        g.setGradientFill (juce::ColourGradient (Theme::cardTop, 0.0f, card.getY(), Theme::cardBottom, 0.0f,
                                                 card.getBottom(), false));
        g.fillRoundedRectangle (card, 16.0f);
        g.setColour (Theme::line);
        // A one-unit stroke is centred on its path; the half-unit inset keeps it wholly within the
        // card.
        g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f, card.getWidth() - 1.0f,
                                card.getHeight() - 1.0f, 16.0f, 1.0f);
        g.setColour (juce::Colour (0x12ffffff));
        g.drawLine (38.0f, card.getY() + 1.0f, 922.0f, card.getY() + 1.0f, 1.0f);
    }

    // The dividers stop one unit short of the card's top and bottom (77 to 325 in a card from 76
    // to 326) and so leave its outline unbroken.
    g.setColour (Theme::hair);
    for (const auto x : { 336.0f, 468.0f, 636.0f })
        g.drawLine (x, 77.0f, x, 325.0f, 1.0f);
    for (const auto x : { 260.0f, 550.0f, 764.0f })
        g.drawLine (x, 341.0f, x, 439.0f, 1.0f);
}
