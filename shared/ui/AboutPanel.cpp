/*
 * Draws a fixed-size card by hand over a dimming sheet, with the link and the Close button as
 * child components on top. The constructor takes all images and texts once; show and the ways of
 * closing only switch visibility, so one panel can be opened repeatedly. resized places the card,
 * which paint divides into rows and mouseDown tests presses against, so both depend on it having
 * run. The rows in paint and the child bounds in resized are separate sets of numbers and have to
 * be changed together.
 */
#include "AboutPanel.h"

#include "KivoLinks.h"
#include "SmoothImage.h"
#include "Theme.h"

#if HAS_CLAP_JUCE_EXTENSIONS
 #include <clap-juce-extensions/clap-juce-extensions.h>
#endif

namespace
{
// Draws the image fitted into the box with its aspect ratio, centred.
void drawFitted (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> box, float opacity,
                 juce::Point<float> origin)
{
    // An image without pixels would make the divisions below divide by zero.
    if (! image.isValid())
        return;
    const auto iw = (float) image.getWidth(), ih = (float) image.getHeight();
    // The smaller ratio lets both sides fit: 540 x 100 in a 270 x 38 box gives 0.5 and 0.38, so it
    // is drawn at 0.38, about 205 x 38.
    const auto s = juce::jmin ((float) box.getWidth() / iw, (float) box.getHeight() / ih);
    drawSmoothImage (g, image, juce::Rectangle<float> (iw * s, ih * s).withCentre (box.toFloat().getCentre()), opacity, origin);
}
} // namespace

juce::String AboutPanel::formatNameOf (const juce::AudioProcessor& processor)
{
    const auto type = processor.wrapperType;
    if (type == juce::AudioProcessor::wrapperType_Undefined)
    {
        // The framework knows no CLAP wrapper; a processor made by it says so itself.
#if HAS_CLAP_JUCE_EXTENSIONS
        if (const auto* clap = dynamic_cast<const clap_juce_extensions::clap_properties*> (&processor); clap != nullptr && clap->is_clap)
            return "CLAP";
#endif
        // An empty name makes buildLine leave out the separator too.
        return {};
    }
    return juce::AudioProcessor::getWrapperTypeDescription (type);
}

void AboutPanel::show()
{
    // Visibility comes first because a component that is not showing cannot take the keyboard
    // focus.
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
}

AboutPanel::AboutPanel (juce::Image logoImage, juce::Image brand, juce::String format, const juce::String& linkText,
                        const juce::String& linkAddress)
    : logo (std::move (logoImage)), brandImage (std::move (brand)), formatName (std::move (format))
{
    link.setButtonText (linkText);
    link.setURL (juce::URL (linkAddress));
    link.setTooltip (linkAddress);
    // The false after the font keeps its size at 15 instead of scaling it to the button's height.
    link.setFont (Theme::font (15.0f, false, 0.0f), false, juce::Justification::centred);
    link.setColour (juce::HyperlinkButton::textColourId, Theme::cyan);
    // This call also makes the link visible, so the address test has to follow it.
    addAndMakeVisible (link);
    // An empty address means this build has no product page to link to.
    link.setVisible (linkAddress.isNotEmpty());

    closeButton.setButtonText ("Close");
    closeButton.setColour (juce::TextButton::buttonColourId, Theme::line);
    closeButton.setColour (juce::TextButton::textColourOffId, Theme::text);
    // The framework draws a text button's outline in the combo-box outline colour.
    closeButton.setColour (juce::ComboBox::outlineColourId, Theme::line);
    closeButton.onClick = [this] { setVisible (false); };
    addAndMakeVisible (closeButton);

    // Lets the panel itself hold the focus that show asks for, so that keyPressed receives Escape.
    setWantsKeyboardFocus (true);
    setVisible (false);
}

juce::String AboutPanel::buildLine() const
{
    const auto built = "built " + KivoLinks::buildDate();
    // The separator is given as UTF-8 bytes through CharPointer_UTF8, since juce::String expects
    // plain char literals to be ASCII.
    return formatName.isEmpty() ? built : formatName + "  " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + "  " + built;
}

void AboutPanel::resized()
{
    const auto cx = getWidth() / 2, cy = getHeight() / 2;
    // In an 800 x 600 panel the card spans 210 to 590 across and 140 to 460 down, the link 366 to
    // 394 and the button 402 to 432.
    card = { cx - 190, cy - 160, 380, 320 };
    link.setBounds (cx - 166, cy + 66, 332, 28);
    closeButton.setBounds (cx - 55, cy + 102, 110, 30);
}

void AboutPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xa6));

    const auto cardF = card.toFloat();
    g.setGradientFill (juce::ColourGradient (Theme::cardTop, 0.0f, cardF.getY(), Theme::cardBottom, 0.0f, cardF.getBottom(), false));
    g.fillRoundedRectangle (cardF, 14.0f);
    g.setColour (Theme::bezel);
    // The half-pixel inset keeps the one-pixel outline wholly inside the card's edge.
    g.drawRoundedRectangle (cardF.getX() + 0.5f, cardF.getY() + 0.5f, cardF.getWidth() - 1.0f, cardF.getHeight() - 1.0f, 14.0f, 1.0f);

    // Each removeFromTop moves the top of what is left: 46 + 14 + 30 + 72 + 22 uses 184 of the 280
    // pixels, ending 22 above the link.
    auto content = card.reduced (24, 20);
    content.setSize (juce::jmax (0, content.getWidth()), juce::jmax (0, content.getHeight()));
    const auto origin = getPosition().toFloat();

    const auto logoRow = content.removeFromTop (46);
    drawFitted (g, logo, { content.getX() + (content.getWidth() - 270) / 2, logoRow.getY() + (46 - 38) / 2, 270, 38 }, 1.0f, origin);

    content.removeFromTop (14);

    const auto versionRow = content.removeFromTop (30);
    g.setOpacity (1.0f);
    g.setColour (Theme::text);
    g.setFont (Theme::font (22.0f, true, 0.0f));
    g.drawText ("Version " + KivoLinks::version(), versionRow, juce::Justification::centred, true);

    const auto brandRow = content.removeFromTop (72);
    drawFitted (g, brandImage, { content.getX() + (content.getWidth() - 90) / 2, brandRow.getY() + (72 - 58) / 2, 90, 58 }, 0.85f,
                origin);

    const auto buildRow = content.removeFromTop (22);
    g.setOpacity (1.0f);
    g.setColour (Theme::muted);
    g.setFont (Theme::font (12.0f, false, 0.0f));
    g.drawText (buildLine(), buildRow, juce::Justification::centred, true);
}

void AboutPanel::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the link or the button go to those children and do not arrive here.
    if (! card.contains (e.getPosition()))
        setVisible (false);
}

bool AboutPanel::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isAnyModifierKeyDown())
    {
        setVisible (false);
        return true;
    }
    // Returning false passes the key on to the parent components.
    return false;
}
