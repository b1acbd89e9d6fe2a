// kivo-artwork: draws the product logos, the brand images, the section titles and the desktop icons
// of the standalone applications, and writes them as PNG files into the folder given on the command
// line (resources/images by default; the icons go to its icons/<size>x<size>/ folders).
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
const juce::Colour textColour { 0xffe8eefb };
const juce::Colour textShade { 0xffb8c4de };
const juce::Colour cyan { 0xff4fd8ff };
const juce::Colour violet { 0xff9a8bff };
const juce::Colour muted { 0xff8793ad };
const juce::Colour tileTop { 0xff121a2c };
const juce::Colour tileBottom { 0xff0b111d };
const juce::Colour tileEdge { 0xff2d3a5a };

juce::Font letteringFont (float height, bool bold)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions ("DejaVu Sans", height, bold ? juce::Font::bold : juce::Font::plain));
#else
    return juce::Font ("DejaVu Sans", height, bold ? juce::Font::bold : juce::Font::plain);
#endif
}

// The outline of a line of text with `tracking` extra units between letters, its cap height
// scaled to `capHeight`, the baseline at y = capHeight and the left edge of the ink at x = 0.
juce::Path lettering (const juce::String& text, float capHeight, float tracking, bool bold = true)
{
    const auto font = letteringFont (100.0f, bold);
    juce::Path capProbe;
    {
        juce::GlyphArrangement probe;
        probe.addLineOfText (font, "H", 0.0f, 0.0f);
        probe.createPath (capProbe);
    }
    const auto cap = capProbe.getBounds().getHeight();

    juce::Path path;
    float x = 0.0f;
    for (auto c : text)
    {
        juce::GlyphArrangement glyph;
        glyph.addLineOfText (font, juce::String::charToString (c), x, 0.0f);
        juce::Path p;
        glyph.createPath (p);
        path.addPath (p);
        x += font.getStringWidthFloat (juce::String::charToString (c)) + tracking * cap / capHeight;
    }
    const auto s = capHeight / cap;
    path.applyTransform (juce::AffineTransform::scale (s).translated (0.0f, capHeight));
    const auto b = path.getBounds();
    path.applyTransform (juce::AffineTransform::translation (-b.getX(), 0.0f));
    return path;
}

// Lettering that fills `box`: cap height `capHeight`, letters spread to the box's width (at most
// `maxTracking` apart), scaled down evenly when even the tightest setting is too wide; left-aligned
// and vertically centred.
juce::Path fittedLettering (const juce::String& text, juce::Rectangle<float> box, float capHeight, float minTracking,
                            float maxTracking, bool bold = true)
{
    const auto natural = lettering (text, capHeight, 0.0f, bold).getBounds().getWidth();
    const auto gaps = (float) juce::jmax (1, text.length() - 1);
    const auto tracking = juce::jlimit (minTracking, maxTracking, (box.getWidth() - natural) / gaps);
    auto path = lettering (text, capHeight, tracking, bold);
    const auto width = path.getBounds().getWidth();
    if (width > box.getWidth())
        path.applyTransform (juce::AffineTransform::scale (box.getWidth() / width));
    const auto b = path.getBounds();
    path.applyTransform (juce::AffineTransform::translation (box.getX() - b.getX(), box.getCentreY() - b.getCentreY()));
    return path;
}

void fillVertical (juce::Graphics& g, const juce::Path& p, juce::Colour top, juce::Colour bottom)
{
    const auto b = p.getBounds();
    g.setGradientFill (juce::ColourGradient (top, 0.0f, b.getY(), bottom, 0.0f, b.getBottom(), false));
    g.fillPath (p);
}

void fillHorizontal (juce::Graphics& g, const juce::Path& p, juce::Colour left, juce::Colour right)
{
    const auto b = p.getBounds();
    g.setGradientFill (juce::ColourGradient (left, b.getX(), 0.0f, right, b.getRight(), 0.0f, false));
    g.fillPath (p);
}

// Vocoder mark: a row of rounded band bars shaped like a voice's spectrum.
juce::Path bandMark (float x, float y, float size)
{
    const float heights[] = { 0.34f, 0.62f, 0.92f, 0.74f, 1.0f, 0.56f, 0.40f };
    const int n = (int) std::size (heights);
    const auto pitch = size / (float) n, barW = pitch * 0.62f;
    juce::Path p;
    for (int i = 0; i < n; ++i)
    {
        const auto h = size * heights[i];
        p.addRoundedRectangle (x + (float) i * pitch + (pitch - barW) / 2.0f, y + (size - h) / 2.0f, barW, h, barW / 2.0f);
    }
    return p;
}

// Hall mark: a voice dot inside three opening arcs, like a sound spreading in a room.
void hallMark (juce::Graphics& g, float x, float y, float size)
{
    const juce::Point<float> c (x + size * 0.12f, y + size / 2.0f);
    const auto stroke = size * 0.075f;
    juce::Path arcs;
    for (int i = 0; i < 3; ++i)
    {
        const auto r = size * (0.2f + 0.15f * (float) i);
        juce::Path arc;
        arc.addCentredArc (c.x, c.y, r, r, 0.0f, juce::MathConstants<float>::pi * 0.22f,
                           juce::MathConstants<float>::pi * 0.78f, true);
        arcs.addPath (arc);
    }
    juce::Path stroked;
    juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stroked, arcs);
    juce::Path dot;
    dot.addEllipse (c.x - size * 0.09f, c.y - size * 0.09f, size * 0.18f, size * 0.18f);
    stroked.addPath (dot);
    fillHorizontal (g, stroked, cyan, violet);
}

// Maker mark: a disc split down the middle, one half filled and one half drawn as a ring.
void halvaneMark (juce::Graphics& g, juce::Point<float> c, float radius)
{
    const auto ring = radius * 0.16f;
    juce::Path filled;
    filled.addPieSegment (c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius, juce::MathConstants<float>::pi,
                          juce::MathConstants<float>::twoPi, 0.0f);
    fillVertical (g, filled, cyan, violet);

    juce::Path outline;
    outline.addCentredArc (c.x, c.y, radius - ring / 2.0f, radius - ring / 2.0f, 0.0f, 0.0f, juce::MathConstants<float>::pi, true);
    g.setColour (textColour);
    g.strokePath (outline, juce::PathStrokeType (ring, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

}

juce::Image blank (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true);
}

juce::Image productLogo (int w, int h, const juce::String& name, bool hall)
{
    auto image = blank (w, h);
    juce::Graphics g (image);
    const auto pad = 4.0f;
    const auto markSize = (float) h - 2.0f * pad;
    if (hall)
        hallMark (g, pad, pad, markSize);
    else
        fillHorizontal (g, bandMark (pad, pad, markSize), cyan, violet);

    const auto textX = pad + markSize * (hall ? 0.78f : 1.16f);
    const auto cap = (float) h * 0.72f;
    const auto text = fittedLettering (name, { textX, 0.0f, (float) w - textX - pad, (float) h }, cap, cap * 0.06f, cap * 0.3f);
    fillVertical (g, text, textColour, textShade);
    return image;
}

juce::Image brandWide (int w, int h)
{
    auto image = blank (w, h);
    juce::Graphics g (image);
    const auto radius = (float) h * 0.42f;
    halvaneMark (g, { 4.0f + radius, (float) h / 2.0f }, radius);

    const auto x = 4.0f + 2.0f * radius + (float) h * 0.28f;
    const auto cap = (float) h * 0.5f;
    const auto text = fittedLettering ("HALVANE", { x, 0.0f, (float) w - x - 4.0f, (float) h }, cap, cap * 0.2f, cap * 0.42f);
    fillVertical (g, text, textColour, textShade);
    return image;
}

juce::Image brandStacked (int w, int h)
{
    auto image = blank (w, h);
    juce::Graphics g (image);
    const auto radius = (float) h * 0.25f;
    halvaneMark (g, { (float) w / 2.0f, 4.0f + radius }, radius);

    const auto cap = (float) h * 0.16f;
    auto name = fittedLettering ("HALVANE", { 0.0f, (float) h * 0.58f, (float) w - 40.0f, cap * 1.2f }, cap, cap * 0.2f, cap * 0.4f);
    name.applyTransform (juce::AffineTransform::translation (((float) w - name.getBounds().getWidth()) / 2.0f
                                                                 - name.getBounds().getX(), 0.0f));
    fillVertical (g, name, textColour, textShade);

    auto studios = lettering ("STUDIOS", (float) h * 0.075f, (float) h * 0.06f, false);
    const auto sb = studios.getBounds();
    studios.applyTransform (juce::AffineTransform::translation (((float) w - sb.getWidth()) / 2.0f,
                                                                (float) h - 4.0f - sb.getHeight()));
    g.setColour (muted);
    g.fillPath (studios);
    return image;
}

// A section title: the word fills the height, letters spread to use the width.
juce::Image title (int w, int h, const juce::String& word)
{
    auto image = blank (w, h);
    juce::Graphics g (image);
    const auto pad = 2.0f, cap = (float) h - 2.0f * pad;
    auto text = lettering (word, cap, 0.0f);
    const auto natural = text.getBounds().getWidth();
    const auto gaps = (float) juce::jmax (1, word.length() - 1);
    const auto tracking = juce::jlimit (0.0f, cap * 0.45f, ((float) w - 2.0f * pad - natural) / gaps);
    text = lettering (word, cap, tracking);
    if (text.getBounds().getWidth() > (float) w - 2.0f * pad)
    {
        const auto s = ((float) w - 2.0f * pad) / text.getBounds().getWidth();
        text.applyTransform (juce::AffineTransform::scale (s, 1.0f));
    }
    text.applyTransform (juce::AffineTransform::translation (pad, pad));
    fillVertical (g, text, textColour, textShade);
    return image;
}

enum class IconMark { bands, bandsFx, hall };

// A desktop icon: the product's mark on a rounded tile in the editors' window colours. The effect
// version of the vocoder reverses the mark's gradient and, where there is room, carries an "FX" tag.
juce::Image appIcon (int size, IconMark mark)
{
    auto image = blank (size, size);
    juce::Graphics g (image);
    const auto s = (float) size;
    const auto inset = juce::jmax (0.5f, s / 32.0f);
    const auto tile = juce::Rectangle<float> (s, s).reduced (inset);
    const auto corner = s * 0.22f;
    g.setGradientFill (juce::ColourGradient (tileTop, 0.0f, tile.getY(), tileBottom, 0.0f, tile.getBottom(), false));
    g.fillRoundedRectangle (tile, corner);
    if (size >= 32)
    {
        g.setColour (tileEdge);
        g.drawRoundedRectangle (tile.reduced (0.5f), corner, juce::jmax (1.0f, s / 128.0f));
    }

    const auto markSize = s * (size >= 32 ? 0.62f : 0.72f);
    const auto x = (s - markSize) / 2.0f, y = (s - markSize) / 2.0f;
    if (mark == IconMark::hall)
    {
        // The hall mark's ink spans 0.03 to 0.66 of its size across and 0.83 of it down, around its
        // vertical centre: it is drawn a little larger and centred on its ink.
        const auto hallSize = markSize * 1.3f;
        hallMark (g, s / 2.0f - 0.344f * hallSize, (s - hallSize) / 2.0f, hallSize);
        return image;
    }

    const auto withTag = mark == IconMark::bandsFx && size >= 48;
    const auto bandsY = withTag ? y - s * 0.07f : y;
    auto bands = bandMark (x, bandsY, markSize);
    if (withTag)
    {
        // The tag sits over the lower right bars, cut out of them with a gap of the tile's colour.
        const auto cap = s * 0.17f;
        auto tag = lettering ("FX", cap, cap * 0.08f);
        const auto b = tag.getBounds();
        tag.applyTransform (juce::AffineTransform::translation (tile.getRight() - s * 0.12f - b.getRight(),
                                                                tile.getBottom() - s * 0.1f - b.getBottom()));
        fillHorizontal (g, bands, violet, cyan);
        g.setColour (tileBottom);
        g.strokePath (tag, juce::PathStrokeType (s * 0.05f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.fillPath (tag);
        g.setColour (textColour);
        g.fillPath (tag);
        return image;
    }
    if (mark == IconMark::bandsFx)
        fillHorizontal (g, bands, violet, cyan);
    else
        fillHorizontal (g, bands, cyan, violet);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                 : juce::File (KIVO_ARTWORK_DIR);
    if (! folder.createDirectory())
    {
        std::cerr << "kivo-artwork: cannot create " << folder.getFullPathName() << std::endl;
        return 1;
    }

    const std::pair<const char*, juce::Image> images[] = {
        { "kivophon_logo.png", productLogo (1200, 125, "KIVOPHON", false) },
        { "kivohall_logo.png", productLogo (1100, 149, "KIVOHALL", true) },
        { "halvane_wide.png", brandWide (720, 110) },
        { "halvane_stacked.png", brandStacked (400, 258) },
        { "title_tone.png", title (420, 75, "TONE") },
        { "title_space.png", title (420, 70, "SPACE") },
        { "title_echo.png", title (420, 79, "ECHO") },
        { "title_verb.png", title (420, 77, "VERB") },
        { "title_mix.png", title (420, 122, "MIX") },
    };

    for (const auto& [name, image] : images)
    {
        if (! writePng (image, folder.getChildFile (name)))
        {
            std::cerr << "kivo-artwork: cannot write " << name << std::endl;
            return 1;
        }
    }

    // The standalone applications' icons, at the hicolor theme's usual bitmap sizes.
    const std::pair<const char*, IconMark> icons[] = {
        { "kivophon.png", IconMark::bands }, { "kivophonfx.png", IconMark::bandsFx }, { "kivohall.png", IconMark::hall }
    };
    const int iconSizes[] = { 16, 24, 32, 48, 64, 128, 256 };
    for (const auto size : iconSizes)
    {
        const auto sizeFolder = folder.getChildFile ("icons").getChildFile (juce::String (size) + "x" + juce::String (size));
        for (const auto& [name, mark] : icons)
        {
            if (! sizeFolder.createDirectory() || ! writePng (appIcon (size, mark), sizeFolder.getChildFile (name)))
            {
                std::cerr << "kivo-artwork: cannot write " << sizeFolder.getFullPathName() << "/" << name << std::endl;
                return 1;
            }
        }
    }
    std::cout << "wrote " << std::size (images) << " images and " << std::size (icons) * std::size (iconSizes)
              << " icons to " << folder.getFullPathName() << std::endl;
    return 0;
}
