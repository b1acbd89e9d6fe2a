// Shadows, image resampling and the knob drawing of the kit's foundation.
#include <shared/ui/KivoLookAndFeel.h>
#include <shared/ui/SmoothImage.h>
#include <shared/ui/Theme.h>

#include <gtest/gtest.h>

namespace
{
// Cleared to transparent, so a pixel with non-zero alpha afterwards was put there by the drawing
// under test.
juce::Image canvas (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true);
}

// Exact comparison, alpha included and without tolerance; images of different sizes are unequal
// rather than an error.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The first row sets the width, so there must be at least one row and no later row may be shorter.
// Values are cast to 8 bits and must lie in 0 to 255.
juce::Image opaqueGreys (const std::vector<std::vector<int>>& rows)
{
    juce::Image image (juce::Image::ARGB, (int) rows[0].size(), (int) rows.size(), true);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto v = (juce::uint8) rows[(size_t) y][(size_t) x];
            image.setPixelAt (x, y, juce::Colour (v, v, v));
        }
    return image;
}

// The premultiplied channels as stored: alpha, red, green, blue.
std::array<int, 4> raw (const juce::Image& image, int x, int y)
{
    // Reads memory as PixelARGB, so the image must have the ARGB format. getPixelAt would undo the
    // premultiplication and hide the stored values the shrink test is about.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
    return { p->getAlpha(), p->getRed(), p->getGreen(), p->getBlue() };
}
} // namespace

TEST (SoftShadow, SubPixelAreaDrawsNothingAndCachesNothing)
{
    auto image = canvas (80, 80);
    juce::Graphics g (image);
    // The shadow cache is shared by the whole process and may already hold entries from other
    // tests, so sizes are compared with this starting value.
    const auto before = Theme::shadowCacheSize();
    Theme::softShadow (g, { 10.0f, 10.0f, 0.4f, 50.0f }, 16.0f, 12, 6.0f, 0.58f);
    EXPECT_EQ (Theme::shadowCacheSize(), before);
    EXPECT_TRUE (samePixels (image, canvas (80, 80)));
}

TEST (SoftShadow, KeyTruncatesCornerAndOpacity)
{
    const juce::Rectangle<float> area (20.0f, 20.0f, 61.0f, 37.0f);
    auto first = canvas (160, 140), second = canvas (160, 140);
    const auto before = Theme::shadowCacheSize();
    {
        juce::Graphics g (first);
        Theme::softShadow (g, area, 16.2f, 12, 6.0f, 0.586f);
    }
    {
        juce::Graphics g (second);
        Theme::softShadow (g, area, 16.9f, 12, 6.0f, 0.581f);
    }
    // One new entry for two draws: the second reuses the first's image. This needs the 61 x 37 key
    // to be absent beforehand.
    EXPECT_EQ (Theme::shadowCacheSize(), before + 1);
    EXPECT_TRUE (Theme::shadowCacheContains (61, 37, 16, 12, 58));
    EXPECT_TRUE (samePixels (first, second));

    const auto shadow = Theme::cachedShadow (61, 37, 16, 12, 58);
    // The blur of 12 needs a margin of 2 x 12 = 24 on each side, so 48 is added to both width and
    // height.
    EXPECT_EQ (shadow.getWidth(), 61 + 48);
    EXPECT_EQ (shadow.getHeight(), 37 + 48);
    // The image is drawn 2 x blur up and left of the area, moved down by the offset.
    EXPECT_EQ (first.getPixelAt (0, 0).getAlpha(), 0);
    // The area's middle is near (50, 38) and the shadow's is 6 lower. Opacity 0.58 of 255 is about
    // 148, so a limit of 100 leaves room for softening by the blur.
    EXPECT_GT (first.getPixelAt (50, 38 + 6).getAlpha(), 100);
}

TEST (SoftShadow, LeavesOpacityAtOne)
{
    auto image = canvas (40, 40);
    juce::Graphics g (image);
    // This opacity must not show in the white fill after the shadow, which has to come out with
    // full alpha.
    g.setOpacity (0.3f);
    Theme::softShadow (g, { 5.0f, 5.0f, 20.0f, 20.0f }, 11.0f, 6, 3.0f, 0.45f);
    g.setColour (juce::Colours::white);
    g.fillRect (0, 0, 40, 40);
    EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), 255);
}

TEST (SmoothImageShrink, AveragesAreasExactly)
{
    // 3 x 3 to 2 x 2: each target pixel covers 1.5 source pixels each way (weights 2/3 and 1/3).
    const auto square = SmoothImage::shrink (opaqueGreys ({ { 0, 30, 90 }, { 60, 120, 180 }, { 240, 210, 150 } }), 2, 2);
    // Top left: (0 x 1 + 30 x 0.5 + 60 x 0.5 + 120 x 0.25) / 2.25 = 33.3, so 33. Bottom right:
    // (150 + 90 + 105 + 30) / 2.25 = 166.7, so 167. The second case shows that results are
    // rounded, not cut off.
    const int expected[2][2] = { { 33, 100 }, { 180, 167 } };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ (raw (square, x, y), (std::array<int, 4> { 255, expected[y][x], expected[y][x], expected[y][x] }))
                << x << "," << y;

    // 5 to 2 across: spans of 2.5 pixels, the middle pixel split in halves.
    const auto row = SmoothImage::shrink (opaqueGreys ({ { 10, 20, 30, 40, 50 } }), 2, 1);
    // (10 + 20 + 30 / 2) / 2.5 = 18.
    EXPECT_EQ (raw (row, 0, 0)[1], 18);
    // (30 / 2 + 40 + 50) / 2.5 = 42.
    EXPECT_EQ (raw (row, 1, 0)[1], 42);

    // Transparency is averaged premultiplied: white beside clear gives half-covered white.
    juce::Image pair (juce::Image::ARGB, 2, 1, true);
    pair.setPixelAt (0, 0, juce::Colours::white);
    const auto half = SmoothImage::shrink (pair, 1, 1);
    // 255 / 2 = 127.5 is rounded up to 128 in each stored channel. Colour equal to alpha means
    // white at half coverage; averaging unpremultiplied colour would turn it grey, with colour
    // values below the alpha.
    EXPECT_EQ (raw (half, 0, 0), (std::array<int, 4> { 128, 128, 128, 128 }));
}

// The resample cache is static and outlives a test. Emptying it before and after each one lets the
// tests below check absolute cache sizes and keeps their entries away from other tests.
class DrawSmoothImage : public ::testing::Test
{
protected:
    void SetUp() override { SmoothImage::clearCache(); }
    void TearDown() override { SmoothImage::clearCache(); }

    // Draws onto a throwaway canvas; callers look only at the cache. The scale is set as a
    // transform on the context, as on a high-density display, so drawSmoothImage has to find the
    // physical size from the context itself.
    static void draw (const juce::Image& image, juce::Rectangle<float> area, float scale)
    {
        auto target = canvas (600, 120);
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        drawSmoothImage (g, image, area, 1.0f, {});
    }
};

TEST_F (DrawSmoothImage, ResamplesOncePerPixelSize)
{
    const juce::Image logo (juce::Image::ARGB, 1100, 149, true);
    // The resample count is compared with this starting value, so the test does not depend on
    // draws made by earlier tests.
    const auto resamples = SmoothImage::resampleCount();

    draw (logo, { 10.0f, 5.0f, 224.0f, 30.3f }, 2.0f);
    // The key is the size in physical pixels: 224 x 2 = 448, and 30.3 x 2 = 60.6 rounds to 61.
    EXPECT_TRUE (SmoothImage::cacheContains (logo, 448, 61));
    EXPECT_EQ (SmoothImage::resampleCount(), resamples + 1);

    draw (logo, { 10.0f, 5.0f, 224.0f, 30.3f }, 2.0f);
    // Same image and same pixel size, so the cached copy is used and the count stays put.
    EXPECT_EQ (SmoothImage::resampleCount(), resamples + 1);

    draw (logo, { 10.0f, 5.0f, 224.0f, 30.3f }, 1.0f);
    // At scale 1 the same area needs 224 x 30 pixels, since 30.3 rounds down. That is a second
    // entry beside the first, not a replacement.
    EXPECT_TRUE (SmoothImage::cacheContains (logo, 224, 30));
    EXPECT_EQ (SmoothImage::cacheSize(), 2u);
}

// A null image and an area of zero width must both be turned away before anything is cached.
TEST_F (DrawSmoothImage, EmptyAreaOrImageIsSkipped)
{
    draw (juce::Image(), { 0.0f, 0.0f, 20.0f, 20.0f }, 1.0f);
    draw (juce::Image (juce::Image::ARGB, 10, 10, true), { 0.0f, 0.0f, 0.0f, 20.0f }, 1.0f);
    EXPECT_EQ (SmoothImage::cacheSize(), 0u);
}

TEST_F (DrawSmoothImage, CacheEmptiesAfterTwoHundredEntries)
{
    const juce::Image source (juce::Image::ARGB, 300, 10, true);
    // Each width is a different pixel size and so a new entry; all are narrower than the 300 pixel
    // source, so each one is a shrink.
    for (int w = 1; w <= 201; ++w)
        draw (source, { 0.0f, 0.0f, (float) w, 5.0f }, 1.0f);
    // The limit is tested before adding: the 201st entry finds 200 in the cache and is still
    // added.
    EXPECT_EQ (SmoothImage::cacheSize(), 201u);

    // This new size finds 201 entries, so the cache is emptied completely and then holds just this
    // one.
    draw (source, { 0.0f, 0.0f, 250.0f, 5.0f }, 1.0f);
    EXPECT_EQ (SmoothImage::cacheSize(), 1u);
}

TEST_F (DrawSmoothImage, EnlargingUsesHighQualityRescale)
{
    juce::Image small (juce::Image::ARGB, 4, 3, true);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            small.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 60), (juce::uint8) (y * 100), 200));

    // Wider than the source but shorter: still the rescale, not the averaging.
    auto target = canvas (20, 10);
    {
        juce::Graphics g (target);
        drawSmoothImage (g, small, { 0.0f, 0.0f, 8.0f, 2.0f }, 1.0f, {});
    }
    // The area starts at the origin at scale 1 and the source is opaque, so the drawn pixels must
    // equal those of a direct rescale.
    const auto expected = small.rescaled (8, 2, juce::Graphics::highResamplingQuality);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ (target.getPixelAt (x, 1), expected.getPixelAt (x, 1)) << x;
}

TEST_F (DrawSmoothImage, TopLeftLandsOnAPhysicalPixel)
{
    juce::Image white (juce::Image::ARGB, 4, 4, false);
    white.clear (white.getBounds(), juce::Colours::white);

    // firstCovered is in physical pixels: 1.3 x 1 rounds to 1, 1.3 x 2 = 2.6 rounds to 3, and 1.2
    // x 2 = 2.4 rounds to 2. The last two show that rounding happens after scaling.
    for (const auto& [scale, areaX, firstCovered] : { std::tuple { 1.0f, 1.3f, 1 }, std::tuple { 2.0f, 1.3f, 3 },
                                                      std::tuple { 2.0f, 1.2f, 2 } })
    {
        auto target = canvas (20, 20);
        {
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale (scale));
            drawSmoothImage (g, white, { areaX, 1.0f, 2.0f, 2.0f }, 1.0f, {});
        }
        // A row well inside the picture, which covers y from 1 to 3 before scaling: row 1 at scale
        // 1, row 3 at scale 2.
        const auto row = (int) (1.5f * scale);
        // Clear on one side and fully opaque on the other: an image placed between pixels would
        // leave partial alpha in one of these columns.
        EXPECT_EQ (target.getPixelAt (firstCovered - 1, row).getAlpha(), 0) << scale << " " << areaX;
        EXPECT_EQ (target.getPixelAt (firstCovered, row).getAlpha(), 255) << scale << " " << areaX;
    }
}

namespace
{
// Pixels drawn close to the accent colour, i.e. the value arc's core.
int accentPixels (juce::Slider& slider, juce::Colour accent)
{
    KivoLookAndFeel lnf;
    auto image = canvas (100, 100);
    juce::Graphics g (image);
    // Angles run clockwise from the top, so 1.25 pi to 2.75 pi is a sweep of 270 degrees from
    // lower left to lower right.
    lnf.drawRotarySlider (g, 0, 0, 100, 100, (float) slider.valueToProportionOfLength (slider.getValue()),
                          juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, slider);
    int count = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Only opaque pixels within 7 of the accent in each colour channel count, which leaves
            // out blended edges and faint glows.
            if (c.getAlpha() == 255 && std::abs (c.getRed() - accent.getRed()) < 8 && std::abs (c.getGreen() - accent.getGreen()) < 8
                && std::abs (c.getBlue() - accent.getBlue()) < 8)
                ++count;
        }
    return count;
}
} // namespace

TEST (RotaryDrawing, ValueArcOnlyAwayFromZeroAndWhenEnabled)
{
    juce::Slider slider;
    slider.setRange (-24.0, 24.0);
    slider.getProperties().set ("accent", Theme::violet.toString());
    // "zero" is a proportion of the range, not a value: 0.5 of -24 to 24 is the value 0. There the
    // arc has no length, while 12 lies at 0.75 and gives an arc from the middle.
    slider.getProperties().set ("zero", 0.5);

    slider.setValue (0.0);
    EXPECT_EQ (accentPixels (slider, Theme::violet), 0);

    slider.setValue (12.0);
    EXPECT_GT (accentPixels (slider, Theme::violet), 20);

    // The value stays at 12, so only the disabled state can make the accent disappear.
    slider.setEnabled (false);
    EXPECT_EQ (accentPixels (slider, Theme::violet), 0);

    // No "accent": the arc is cyan.
    juce::Slider plain;
    plain.setRange (0.0, 1.0);
    plain.setValue (0.8);
    EXPECT_GT (accentPixels (plain, Theme::cyan), 20);
}

TEST (LinearDrawing, OnlyHorizontalSlidersAreDrawn)
{
    KivoLookAndFeel lnf;
    juce::Slider slider;
    for (auto style : { juce::Slider::LinearVertical, juce::Slider::LinearBar, juce::Slider::LinearHorizontal })
    {
        auto image = canvas (120, 30);
        juce::Graphics g (image);
        lnf.drawLinearSlider (g, 0, 0, 120, 30, 40.0f, 0.0f, 120.0f, style, slider);
        // The slider position is 40, so x = 60 tests the part of the track beyond it. The canvas
        // starts clear, so any alpha here means something was drawn.
        const auto drawn = image.getPixelAt (60, 15).getAlpha() != 0;
        EXPECT_EQ (drawn, style == juce::Slider::LinearHorizontal) << (int) style;
    }
}

TEST (KivoLookAndFeel, CompactFlagThumbAndComboText)
{
    KivoLookAndFeel lnf;
    juce::Slider slider;
    // A slider without the "compact" property counts as not compact; setting it brings the thumb
    // radius from 11 down to 0.
    EXPECT_FALSE (KivoLookAndFeel::isCompact (slider));
    EXPECT_EQ (lnf.getSliderThumbRadius (slider), 11);
    slider.getProperties().set ("compact", true);
    EXPECT_TRUE (KivoLookAndFeel::isCompact (slider));
    EXPECT_EQ (lnf.getSliderThumbRadius (slider), 0);

    juce::ComboBox box;
    box.setBounds (0, 0, 168, 28);
    juce::Label label;
    lnf.positionComboBoxText (box, label);
    // Of the 168 x 28 box, the text leaves 12 pixels at the left, 168 - 12 - 136 = 20 at the
    // right, and 1 at top and bottom.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (12, 1, 136, 26));
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::highlightedBackgroundColourId), Theme::cyanDeep);
    EXPECT_EQ (lnf.findColour (juce::ComboBox::backgroundColourId), Theme::cardBottom);
}

namespace
{
// The tolerance is inclusive and applies to each channel separately, alpha included.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// A 168 x 28 combo box drawn at 2x: with `shown` chosen, or with nothing chosen and `placeholder`.
juce::Image comboBoxImage (KivoLookAndFeel& lnf, const juce::String& placeholder, const juce::String& shown)
{
    juce::ComboBox box;
    box.setLookAndFeel (&lnf);
    box.setBounds (0, 0, 168, 28);
    box.setTextWhenNothingSelected (placeholder);
    // The item is added in every picture, chosen or not, so the pictures differ only in the text
    // shown.
    box.addItem ("Choose...", 1);
    if (shown.isNotEmpty())
        box.setSelectedId (1, juce::dontSendNotification);
    // At 2x the picture is 336 x 56 pixels, which gives the glyphs more fully covered pixels to
    // compare.
    auto image = box.createComponentSnapshot (box.getLocalBounds(), true, 2.0f);
    // The look and feel belongs to the caller, so the box lets go of it before being destroyed.
    box.setLookAndFeel (nullptr);
    return image;
}
} // namespace

TEST (KivoLookAndFeel, TextWhenNothingIsChosenSitsWhereTheNamesDoInTheDimTextColour)
{
    // The same words as placeholder and as a chosen name must cover the same pixels.
    KivoLookAndFeel lnf;
    // Serves as the background: a pixel that differs from it in another picture belongs to that
    // picture's text.
    const auto empty = comboBoxImage (lnf, {}, {});
    const auto placeholder = comboBoxImage (lnf, "Choose...", {});
    const auto chosen = comboBoxImage (lnf, {}, "Choose...");

    int glyphPixels = 0, mismatched = 0;
    juce::Colour strongest = empty.getPixelAt (0, 0);
    // Starts below zero so that the first placeholder pixel is taken even if it differs from the
    // background in red alone.
    int strongestDistance = -1;
    for (int y = 0; y < empty.getHeight(); ++y)
        for (int x = 0; x < empty.getWidth(); ++x)
        {
            const auto background = empty.getPixelAt (x, y);
            const auto dim = placeholder.getPixelAt (x, y);
            const bool inPlaceholder = dim != background;
            const bool inName = chosen.getPixelAt (x, y) != background;
            glyphPixels += inName ? 1 : 0;
            // Counts pixels touched by one text but not the other. Colours are left out of this,
            // since the placeholder is meant to be dimmer.
            mismatched += inPlaceholder != inName ? 1 : 0;
            const int distance = std::abs (dim.getGreen() - background.getGreen()) + std::abs (dim.getBlue() - background.getBlue());
            if (inPlaceholder && distance > strongestDistance)
            {
                strongest = dim;
                strongestDistance = distance;
            }
        }
    // Without this, two pictures lacking text would agree everywhere and pass the next check.
    EXPECT_GT (glyphPixels, 200);
    EXPECT_EQ (mismatched, 0);
    // Where a glyph covers a pixel fully, it shows the colour itself.
    EXPECT_TRUE (near (strongest, Theme::muted, 6)) << strongest.toString();
}

TEST (KivoLookAndFeel, TooltipsAreDrawnInThePalette)
{
    KivoLookAndFeel lnf;
    const juce::String tip ("Width and unison");
    // The canvas takes the size the look and feel asks for, so the pixel positions below are
    // relative to the tooltip's own edges.
    const auto bounds = lnf.getTooltipBounds (tip, {}, { 0, 0, 1000, 1000 });
    auto image = canvas (bounds.getWidth(), bounds.getHeight());
    {
        juce::Graphics g (image);
        lnf.drawTooltip (g, tip, image.getWidth(), image.getHeight());
    }
    // Halfway down, column 0 shows the straight left border, away from the corners, and column 2
    // the card just inside it.
    const int midY = image.getHeight() / 2;
    EXPECT_TRUE (near (image.getPixelAt (0, midY), Theme::line, 2)) << image.getPixelAt (0, midY).toString();
    EXPECT_TRUE (near (image.getPixelAt (2, midY), Theme::cardTop, 2)) << image.getPixelAt (2, midY).toString();
    // Glyphs are antialiased differently by each framework version: count the pixels nearer the text
    // colour than the card's, and check that the brightest is the text colour itself.
    const auto distance = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    };
    int textPixels = 0;
    // Starting from the card colour means that a tooltip without text fails the last check.
    juce::Colour brightest = Theme::cardTop;
    // The margin of 2 keeps the border out of the count.
    for (int y = 2; y < image.getHeight() - 2; ++y)
        for (int x = 2; x < image.getWidth() - 2; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            textPixels += distance (c, Theme::text) < distance (c, Theme::cardTop) ? 1 : 0;
            if (c.getPerceivedBrightness() > brightest.getPerceivedBrightness())
                brightest = c;
        }
    EXPECT_GT (textPixels, 10);
    // The wide tolerance allows for thin strokes that may not cover any pixel completely.
    EXPECT_TRUE (near (brightest, Theme::text, 40)) << brightest.toString();
}
