/*
 * Paints the keys with gradients and puts the matching computer letter on each one, while layout,
 * hit testing and playing stay with the base class. The base class calls the two draw methods with
 * each key's area and pressed state, and both hand over to drawLetter last so the letter lies on
 * top of the finished key. The colours the base class passes in are ignored.
 */
#include "KivoKeyboard.h"

#include "ComputerKeys.h"
#include "shared/ui/Theme.h"

KivoKeyboard::KivoKeyboard (juce::MidiKeyboardState& keyboardState)
    : juce::MidiKeyboardComponent (keyboardState, juce::KeyboardComponentBase::horizontalKeyboard)
{
}

// The computer key's letter near the bottom of the key, clear of the lip.
void KivoKeyboard::drawLetter (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> keyArea, juce::Colour colour)
{
    // With no ComputerKeys attached the letter is 0 as well, so both cases leave the key blank.
    const auto letter = letters != nullptr ? letters->letterFor (midiNoteNumber) : 0;
    if (letter == 0)
        return;

    g.setColour (colour);
    g.setFont (Theme::font (11.0f, true, 0.0f));
    // On a key 72 high the letter's box runs from 53 to 67, and the lip starts at 69.
    g.drawText (juce::String::charToString (letter), keyArea.withTrimmedBottom (5.0f).removeFromBottom (14.0f),
                juce::Justification::centred, false);
}

void KivoKeyboard::drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                  juce::Colour, juce::Colour)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // The key's fill starts above the key so only its lower corners are rounded; the tint shows
    // in those two corners of a pressed key.
    if (isDown)
    {
        // The clip applies to the tint only; restoring it lets the fill below start above the key.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (area.getSmallestIntegerContainer());
        g.setColour (Theme::cyan.withAlpha ((juce::uint8) 0x47));
        g.fillRect (area);
    }

    // Pressed takes precedence over hover.
    const auto top = isDown ? juce::Colour (0xff44cdf3) : isOver ? juce::Colour (0xff36426a) : juce::Colour (0xff2d3856);
    const auto bottom = isDown ? juce::Colour (0xff1b86a8) : juce::Colour (0xff1b2440);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, y, bottom, 0.0f, y + h, false));
    // With y at 0 and a height of 72 the shape spans -6 to 72; the upper corners, of radius 5, end
    // at -1, outside the key.
    g.fillRoundedRectangle (x, y - 6.0f, w, h + 6.0f, 5.0f);

    // A key lower than 3 units gets a lip of its own height, not one that begins above it.
    const auto lip = juce::jmin (h, 3.0f);
    g.setColour (isDown ? juce::Colour (0xff0a4a60) : juce::Colour (0x66000000));
    g.fillRect (juce::Rectangle<float> (x, y + h - lip, w, lip));

    g.setColour (juce::Colour (0xff0a0f1a));
    g.fillRect (juce::Rectangle<float> (x + w - 1.0f, y, 1.0f, h));

    drawLetter (midiNoteNumber, g, area, isDown ? juce::Colour (0xff0a4a60) : Theme::text.withAlpha (0.8f));
}

void KivoKeyboard::drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool,
                                  juce::Colour)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto top = isDown ? juce::Colour (0xff22a6d0) : juce::Colour (0xff080b14);
    const auto bottom = isDown ? juce::Colour (0xff0f5f7a) : juce::Colour (0xff151c2e);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, y, bottom, 0.0f, y + h, false));
    g.fillRoundedRectangle (x, y - 6.0f, w, h + 6.0f, 4.0f);

    g.setColour (juce::Colour (0xff04060b));
    // The half-unit inset keeps the one-unit stroke inside the fill, and the lower limit of 0
    // stops a tiny key from giving a negative size.
    g.drawRoundedRectangle (x + 0.5f, y - 5.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h + 5.0f), 4.0f, 1.0f);

    drawLetter (midiNoteNumber, g, area, isDown ? juce::Colour (0xff0a4a60) : Theme::muted);
}
