/*
 * Paints a divider line and a brand image, and opens a web address on a click. The address is read
 * once at construction; when it is empty, the cursor stays normal and mouseUp does nothing.
 * Hovering changes just the image's opacity, which paint asks for each time.
 */
#include "HalvaneBrand.h"

#include "KivoLinks.h"
#include "SmoothImage.h"

#include <BinaryData.h>

HalvaneBrand::HalvaneBrand()
    : openLink ([] (const juce::URL& url) { url.launchInDefaultBrowser(); }),
      image (juce::ImageCache::getFromMemory (BinaryData::halvane_wide_png, BinaryData::halvane_wide_pngSize)),
      address (KivoLinks::makerPage())
{
    // Without a configured address the mark is a plain picture.
    if (address.isNotEmpty())
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip (KivoLinks::withoutScheme (address));
    setTitle ("Halvane Studios website");
    // Opacity depends on hover, so the mouse entering or leaving has to cause a repaint.
    setRepaintsOnMouseActivity (true);
}

void HalvaneBrand::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto d = juce::jmin (h, 24.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
    g.fillRect (juce::Rectangle<float> (0.0f, h / 2.0f - d / 2.0f, 1.0f, d));

    if (! image.isValid())
        return;

    const auto left = juce::jmin (w, 16.0f);
    const juce::Rectangle<float> area (left, 0.0f, w - left, h);
    const auto iw = (float) image.getWidth(), ih = (float) image.getHeight();
    // The smaller ratio fits the whole image into the area without distorting it.
    const auto s = juce::jmin (area.getWidth() / iw, area.getHeight() / ih);
    drawSmoothImage (g, image, juce::Rectangle<float> (iw * s, ih * s).withCentre (area.getCentre()), currentOpacity(),
                     getPosition().toFloat());
}

void HalvaneBrand::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown() || address.isEmpty())
        return;
    const auto p = e.position;
    // JUCE sends mouseUp to the component that was pressed, even for a release outside it, hence
    // the bounds test.
    if (p.x >= 0.0f && p.y >= 0.0f && p.x < (float) getWidth() && p.y < (float) getHeight() && openLink)
        openLink (juce::URL (address));
}
