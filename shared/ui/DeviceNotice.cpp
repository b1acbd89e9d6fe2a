/*
 * Shows or hides a warning panel according to the audio device status, which a timer polls on the
 * message thread. Each poll turns the status into a title and detail, and the stored pair decides
 * both visibility and what paint draws.
 */
#include "DeviceNotice.h"

#include "Theme.h"

DeviceNotice::DeviceNotice()
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
    // Checks once straight away, so an existing problem needn't wait for the first tick.
    refresh();
    startTimer (250);
}

DeviceNotice::~DeviceNotice()
{
    stopTimer();
}

void DeviceNotice::refresh()
{
    const auto status = kivo::currentAudioDeviceStatus();
    auto now = status.has_value() ? kivo::deviceProblemOf (*status) : kivo::DeviceProblem {};
    // An unchanged problem ends here, so the steady polling causes no repaints.
    if (now.title == problem.title && now.detail == problem.detail)
        return;

    problem = std::move (now);
    setVisible (problem.title.isNotEmpty());
    repaint();
}

void DeviceNotice::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    Theme::softShadow (g, area, 12.0f, 10, 4.0f, 0.5f);
    g.setColour (Theme::inset);
    g.fillRoundedRectangle (area, 12.0f);
    g.setColour (Theme::amber.withAlpha (0.55f));
    g.drawRoundedRectangle (area.reduced (0.5f), 12.0f, 1.0f);

    // The title and one or two lines of detail, centred together.
    constexpr float titleHeight = 24.0f, lineHeight = 16.0f;
    const auto detailFont = Theme::font (12.0f, false, 0.0f);
    auto text = area.reduced (16.0f, 8.0f);
    // In a component 280 wide the text has 280 - 2 - 32 = 246, so a detail 300 wide takes two
    // lines and the block is 24 + 32 = 56 high.
    const auto lines = detailFont.getStringWidthFloat (problem.detail) <= text.getWidth() ? 1 : 2;
    text = text.withSizeKeepingCentre (text.getWidth(), titleHeight + lineHeight * (float) lines);

    g.setColour (Theme::amber);
    g.setFont (Theme::font (16.0f, true, 0.02f));
    g.drawText (problem.title, text.removeFromTop (titleHeight), juce::Justification::centred, true);
    g.setColour (Theme::text);
    g.setFont (detailFont);
    g.drawFittedText (problem.detail, text.toNearestInt(), juce::Justification::centred, lines, 1.0f);
}
