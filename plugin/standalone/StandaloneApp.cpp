// The standalone applications: the framework's standalone window and player, plus what a musician
// needs around them: notes from a JACK MIDI port when the audio runs through JACK, the audio
// device's state for the editor's notice, and the computer's keys playing the editor at once.
#include "shared/ui/AudioDeviceStatus.h"

#if JUCE_LINUX || JUCE_BSD
 #include "JackMidiInput.h"
 #define KIVO_JACK_MIDI 1
#endif

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
class StandaloneApp : public juce::JUCEApplication, private juce::ChangeListener
{
public:
    StandaloneApp()
    {
        // Where the framework's own standalone application keeps its settings:
        // ~/.config/<product name>.settings on Linux.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #endif
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            properties.getUserSettings(), false);
        window->setVisible (true);

        auto& devices = window->getDeviceManager();
        devices.addChangeListener (this);
        kivo::setAudioDeviceStatusSource ([&devices] { return statusOf (devices); });
        followDevice();

        // The editor takes the keyboard focus, so the letter keys play its keyboard row without a
        // click first.
        if (auto* processor = window->getAudioProcessor())
            if (auto* editor = processor->getActiveEditor())
                editor->grabKeyboardFocus();
    }

    void shutdown() override
    {
        kivo::setAudioDeviceStatusSource ({});
       #if KIVO_JACK_MIDI
        jackMidi.reset();
       #endif
        if (window != nullptr)
            window->getDeviceManager().removeChangeListener (this);
        window.reset();
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    static kivo::AudioDeviceStatus statusOf (juce::AudioDeviceManager& devices)
    {
        kivo::AudioDeviceStatus status;
        status.deviceType = devices.getCurrentAudioDeviceType();
        if (auto* device = devices.getCurrentAudioDevice())
        {
            status.running = device->isOpen() && device->isPlaying();
            status.activeInputs = device->getActiveInputChannels().countNumberOfSetBits();
        }
        return status;
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { followDevice(); }

    // A JACK MIDI port while the audio runs through JACK (for a plug-in that takes notes), none otherwise.
    void followDevice()
    {
       #if KIVO_JACK_MIDI
        auto& devices = window->getDeviceManager();
        auto* device = devices.getCurrentAudioDevice();
        const auto* processor = window->getAudioProcessor();
        const auto wanted = processor != nullptr && processor->acceptsMidi() && device != nullptr && device->isOpen()
                            && devices.getCurrentAudioDeviceType() == "JACK";

        if (! wanted)
            jackMidi.reset();
        else if (jackMidi == nullptr || ! jackMidi->isRunning())
        {
            jackMidi.reset();
            jackMidi = std::make_unique<JackMidiInput> (getApplicationName() + " MIDI",
                                                        window->pluginHolder->player.getMidiMessageCollector());
        }
       #endif
    }

    juce::ApplicationProperties properties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
   #if KIVO_JACK_MIDI
    std::unique_ptr<JackMidiInput> jackMidi;
   #endif
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApp();
}
