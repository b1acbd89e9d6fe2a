#pragma once

#include "AudioDeviceStatus.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A notice over an editor's display saying what is wrong with the standalone application's audio
// device and where to fix it. It asks the application every quarter second and shows itself only
// while there is a problem; inside a plug-in host it never shows. Clicks pass through it.
class DeviceNotice : public juce::Component, private juce::Timer
{
public:
    DeviceNotice();
    ~DeviceNotice() override;

    // Asks for the device status now (the timer does so every 250 ms).
    void refresh();
    const kivo::DeviceProblem& getProblem() const noexcept { return problem; }

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { refresh(); }

    kivo::DeviceProblem problem;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceNotice)
};
