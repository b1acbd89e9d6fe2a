/*
 * Holds one replaceable callback that reports on the audio device, and turns such a report into a
 * title and advice. While the callback is empty there is no status, and it is not called.
 */
#include "AudioDeviceStatus.h"

namespace kivo
{
namespace
{
AudioDeviceStatusSource& source()
{
    static AudioDeviceStatusSource s;
    return s;
}

// Where the standalone window keeps the device settings.
const char* const settingsPlace = "Options, Audio/MIDI Settings";
} // namespace

void setAudioDeviceStatusSource (AudioDeviceStatusSource s)
{
    source() = std::move (s);
}

std::optional<AudioDeviceStatus> currentAudioDeviceStatus()
{
    if (source() == nullptr)
        return std::nullopt;
    return source()();
}

DeviceProblem deviceProblemOf (const AudioDeviceStatus& status)
{
    // Tested before the inputs: a stopped device with 0 inputs should be reported as a missing
    // device.
    if (! status.running)
        return { "No audio device", juce::String ("Choose an audio device under ") + settingsPlace + "." };

    if (status.activeInputs <= 0)
    {
        if (status.deviceType == "JACK")
            return { "No audio input", "Connect a source to the input ports in your JACK patchbay." };
        return { "No audio input", juce::String ("Turn on an input channel under ") + settingsPlace + "." };
    }

    return {};
}
} // namespace kivo
