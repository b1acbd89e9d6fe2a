#include "DeviceNotice.h"

#include "Theme.h"

DeviceNotice::DeviceNotice()
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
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
    g.setColour (Theme::inset.withAlpha (0.94f));
    g.fillRoundedRectangle (area, 12.0f);
    g.setColour (Theme::amber.withAlpha (0.55f));
    g.drawRoundedRectangle (area.reduced (0.5f), 12.0f, 1.0f);

    auto text = area.reduced (16.0f, 10.0f);
    g.setColour (Theme::amber);
    g.setFont (Theme::font (16.0f, true, 0.02f));
    g.drawText (problem.title, text.removeFromTop (26.0f), juce::Justification::centred, true);
    g.setColour (Theme::text);
    g.setFont (Theme::font (12.0f, false, 0.0f));
    g.drawFittedText (problem.detail, text.toNearestInt(), juce::Justification::centredTop, 2, 1.0f);
}
