#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The About overlay: dims the editor and shows a card with the product logo, version, brand,
// host format and build date, a link to the product page and a Close button. Hidden by Close,
// a press outside the card or Escape.
class AboutPanel : public juce::Component
{
public:
    AboutPanel (juce::Image logo, juce::Image brandImage, juce::String formatName, const juce::String& linkText,
                const juce::String& linkAddress);

    // The host format the processor runs under, as the panel names it; empty outside a plug-in
    // wrapper (e.g. in offline tools).
    static juce::String formatNameOf (const juce::AudioProcessor&);

    // Opens the panel over the editor and takes the keyboard focus, so Escape closes it.
    void show();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    juce::Rectangle<int> getCardBounds() const noexcept { return card; }
    juce::HyperlinkButton& getLink() noexcept { return link; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    // The line under the brand: host format (if any) and build date.
    juce::String buildLine() const;

private:
    juce::Image logo;
    juce::Image brandImage;
    juce::String formatName;
    juce::Rectangle<int> card;
    juce::HyperlinkButton link;
    juce::TextButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPanel)
};
