#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

// What the standalone application tells its editor about the audio device. A plug-in host has its
// own device and no such source: the editors show no device notice there. Message thread only.
namespace kivo
{
struct AudioDeviceStatus
{
    bool running = false;    // a device is open and calling the plug-in
    int activeInputs = 0;    // its input channels in use (under JACK: the connected input ports)
    juce::String deviceType; // "ALSA", "JACK", ...
};

using AudioDeviceStatusSource = std::function<AudioDeviceStatus()>;

// Installed by the standalone application once its device manager exists; an empty function removes it.
void setAudioDeviceStatusSource (AudioDeviceStatusSource);
std::optional<AudioDeviceStatus> currentAudioDeviceStatus();

// What is wrong with a device for a plug-in that processes an audio input, and where to fix it;
// an empty title when nothing is.
struct DeviceProblem
{
    juce::String title, detail;
};
DeviceProblem deviceProblemOf (const AudioDeviceStatus&);
} // namespace kivo
