#pragma once

#include <clap/helpers/host.hh>
#include <clap/helpers/plugin-proxy.hh>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kivo::claphost
{
// The strictest checking the helpers offer: every call made on the wrong thread or in the wrong
// state, by the plug-in or by this host, ends the process with a message.
constexpr auto handler = clap::helpers::MisbehaviourHandler::Terminate;
constexpr auto checking = clap::helpers::CheckingLevel::Maximal;
using HostBase = clap::helpers::Host<handler, checking>;
using PluginProxy = clap::helpers::PluginProxy<handler, checking>;

struct PortInfo
{
    std::string name;
    uint32_t channels = 0;
    bool main = false;
};

struct ParamInfo
{
    uint32_t id = 0;
    std::string name, module;
    double min = 0, max = 0, defaultValue = 0;
    uint32_t flags = 0;
};

// One event of a render, at an absolute sample position.
struct TimedEvent
{
    enum class Kind
    {
        noteOn,
        noteOff,
        noteChoke,
        param
    };
    int64_t time = 0;
    Kind kind = Kind::noteOn;
    int key = -1, channel = -1, port = -1;
    double value = 0; // velocity (0..1) or parameter value
    uint32_t paramId = 0;
};

// A headless CLAP host for one module: it loads the module, creates its one plug-in and drives it
// through the CLAP helpers' proxy, on a main thread (the caller's) and an audio thread of its own.
// The plug-in's requests (callbacks, timers, file descriptors) are served while the host waits.
class ClapHost final : public HostBase
{
public:
    explicit ClapHost (const std::string& modulePath); // throws std::runtime_error
    ~ClapHost() override;

    const clap_plugin_descriptor& descriptor() const { return *desc; }
    const clap_plugin_entry& moduleEntry() const { return *entry; }
    std::vector<PortInfo> audioPorts (bool input) const;
    std::vector<std::string> notePorts() const; // names with their dialects
    std::vector<ParamInfo> params() const;
    std::optional<double> paramValue (uint32_t id) const;
    std::string valueText (uint32_t id, double value) const;

    std::vector<uint8_t> saveState() const;
    bool loadState (const std::vector<uint8_t>&);

    // Loads a preset through the plug-in's preset-load extension, as a host's browser does with what
    // the module's preset discovery listed. Returns the plug-in's result; what it reported to the
    // host (loaded, or the error and its message) is in lastPresetReport. A result that disagrees
    // with the report throws.
    bool loadPreset (uint32_t locationKind, const char* location, const char* loadKey);
    std::string lastPresetReport;

    void activate (double rate, uint32_t maxBlock);
    void deactivate();
    uint32_t latency() const;
    uint32_t tail() const; // while active

    // Processes numFrames frames in blocks of `block`: `input` holds each input port's channels
    // (frames long), `output` receives the first output port's channels. Runs on the audio thread.
    void process (const std::vector<std::vector<std::vector<float>>>& input, std::vector<std::vector<float>>& output,
                  int64_t numFrames, uint32_t block, const std::vector<TimedEvent>& events, std::optional<double> bpm);

    // Opens the editor embedded in a window of a new X display connection, lets it run for the given
    // time and closes it; returns its size.
    std::pair<uint32_t, uint32_t> openEditor (std::chrono::milliseconds);

    int misbehaviours() const { return reportedProblems; }

    const void* getExtension (const char* extensionId) const noexcept override;

    bool threadCheckIsMainThread() const noexcept override { return std::this_thread::get_id() == mainThread; }
    bool threadCheckIsAudioThread() const noexcept override { return std::this_thread::get_id() == audioThread.load(); }

protected:
    void requestRestart() noexcept override {}
    void requestProcess() noexcept override {}
    void requestCallback() noexcept override { callbackRequested = true; }

    bool implementsLog() const noexcept override { return true; }
    void logLog (clap_log_severity, const char* message) const noexcept override;

    bool implementsParams() const noexcept override { return true; }
    void paramsRescan (clap_param_rescan_flags) noexcept override {}
    void paramsClear (clap_id, clap_param_clear_flags) noexcept override {}
    void paramsRequestFlush() noexcept override {}

    bool implementsState() const noexcept override { return true; }
    void stateMarkDirty() noexcept override {}

    bool implementsLatency() const noexcept override { return true; }
    void latencyChanged() noexcept override {}

    bool implementsTail() const noexcept override { return true; }
    void tailChanged() noexcept override {}

    bool implementsAudioPorts() const noexcept override { return true; }
    bool audioPortsIsRescanFlagSupported (uint32_t) noexcept override { return false; }
    void audioPortsRescan (uint32_t) noexcept override {}

    bool implementsGui() const noexcept override { return true; }
    bool guiRequestResize (uint32_t, uint32_t) noexcept override { return true; }
    bool guiRequestShow() noexcept override { return true; }
    bool guiRequestHide() noexcept override { return true; }

    bool implementsTimerSupport() const noexcept override { return true; }
    bool timerSupportRegisterTimer (uint32_t periodMs, clap_id* timerId) noexcept override;
    bool timerSupportUnregisterTimer (clap_id) noexcept override;

    bool implementsPosixFdSupport() const noexcept override { return true; }
    bool posixFdSupportRegisterFd (int fd, clap_posix_fd_flags_t) noexcept override;
    bool posixFdSupportModifyFd (int fd, clap_posix_fd_flags_t) noexcept override;
    bool posixFdSupportUnregisterFd (int fd) noexcept override;

private:
    // Serves the plug-in's main-thread requests for the given time (at least once).
    void serveMainThread (std::chrono::milliseconds);

    struct Timer
    {
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point next;
    };

    void* module = nullptr;
    const clap_plugin_entry* entry = nullptr;
    const clap_plugin_descriptor* desc = nullptr;
    const clap_plugin* plugin = nullptr;
    std::unique_ptr<PluginProxy> proxy;

    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<std::thread::id> audioThread {};
    std::atomic<bool> callbackRequested { false };
    std::map<clap_id, Timer> timers;
    clap_id nextTimer = 1;
    std::map<int, clap_posix_fd_flags_t> fds;
    mutable int reportedProblems = 0;
    bool active = false;
    double sampleRate = 48000.0;
    int presetReports = 0;
    bool presetLoaded = false;

    static const clap_host_preset_load hostPresetLoad;
};
} // namespace kivo::claphost
