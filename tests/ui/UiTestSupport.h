#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "shared/ui/ParameterHost.h"

namespace uitest
{
// A mouse event at a point in the component's own coordinates, as the framework would deliver it.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, bool dragged = false,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1,
                             dragged);
}

// A silent processor with a parameter tree for binding kit controls in tests.
struct ParameterHost : ::ParameterHost
{
    explicit ParameterHost (juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : ::ParameterHost ("TEST", std::move (layout)) {}
};

// Counts what a parameter reports to the host.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float v) override
    {
        ++changes;
        last = v;
    }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    int changes = 0, begins = 0, ends = 0;
    float last = -1.0f;
};
} // namespace uitest
