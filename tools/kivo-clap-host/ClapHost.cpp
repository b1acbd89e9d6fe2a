/*
 * Loads a CLAP module with dlopen, creates its plug-in and runs renders, state transfers, preset
 * loads and an editor session against it. The thread that constructs the host counts as the main
 * thread; process() starts a second one for audio and keeps serving the first until the render is
 * done. serveMainThread() is where callback requests, timers and file descriptors get their turn,
 * so operations that may leave such work behind call it before they return. activate() must come
 * before process(), because it supplies the sample rate from which song positions are computed.
 */
#include "ClapHost.h"

#include <clap/helpers/event-list.hh>
#include <clap/helpers/host.hxx>
#include <clap/helpers/plugin-proxy.hxx>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <iostream>
#include <poll.h>
#include <stdexcept>

// The helpers keep their member definitions in the .hxx files, so these instantiations emit the
// code for the handler and checking level chosen in ClapHost.h.
template class clap::helpers::Host<kivo::claphost::handler, kivo::claphost::checking>;
template class clap::helpers::PluginProxy<kivo::claphost::handler, kivo::claphost::checking>;

namespace kivo::claphost
{
namespace
{
using Clock = std::chrono::steady_clock;

std::runtime_error failure (const std::string& what) { return std::runtime_error (what); }

// The size must be that of the whole event struct, since readers of an event list rely on it, and
// the time is a frame offset within the current block, not an absolute position.
clap_event_header header (uint16_t type, uint32_t size, uint32_t time)
{
    return { size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
}

// Xlib's default handler ends the process on the first error, and a bare virtual display has no
// window manager's atoms for the editor to set: errors are ignored, as a desktop's would be.
int ignoreXError (Display*, XErrorEvent*) { return 0; }
} // namespace

ClapHost::ClapHost (const std::string& modulePath)
    : HostBase ("kivo-clap-host", "Halvane", "https://halvane.example", "1.0.0")
{
    // RTLD_NOW resolves the module's function symbols here, so a missing one fails with
    // dlerror()'s text instead of ending a later call.
    module = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        throw failure ("cannot load " + modulePath + ": " + dlerror());
    entry = static_cast<const clap_plugin_entry*> (dlsym (module, "clap_entry"));
    if (entry == nullptr)
        throw failure (modulePath + " has no clap_entry");
    if (! clap_version_is_compatible (entry->clap_version))
        throw failure (modulePath + " was built for an incompatible CLAP version");
    if (! entry->init (modulePath.c_str()))
        throw failure (modulePath + ": its entry failed to start");

    const auto* factory = static_cast<const clap_plugin_factory*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    // A module with several plug-ins is refused as well as an empty one: the class holds one
    // descriptor and one proxy, and index 0 below is then the whole offer.
    if (factory == nullptr || factory->get_plugin_count (factory) != 1)
        throw failure (modulePath + " does not offer exactly one plug-in");
    desc = factory->get_plugin_descriptor (factory, 0);
    plugin = factory->create_plugin (factory, clapHost(), desc->id);
    if (plugin == nullptr)
        throw failure (modulePath + ": the plug-in could not be created");
    proxy = std::make_unique<PluginProxy> (*plugin, *this);
    if (! proxy->init())
        throw failure (modulePath + ": the plug-in failed to initialise");
}

ClapHost::~ClapHost()
{
    if (proxy != nullptr)
    {
        // CLAP requires a plug-in to be deactivated before it is destroyed, and destroyed before
        // the entry's deinit(). This order keeps both rules even when the caller left the plug-in
        // active.
        if (active)
            deactivate();
        proxy->destroy();
    }
    if (entry != nullptr)
        entry->deinit();
    // The module stays loaded: the framework inside it may have left threads and handlers behind,
    // and the process ends soon after.
}

void ClapHost::logLog (clap_log_severity severity, const char* message) const noexcept
{
    static const char* const names[] = { "debug", "info", "warning", "error", "fatal", "host misbehaving",
                                         "plug-in misbehaving" };
    // Severities rise from debug (0) to plug-in misbehaving (6), so this counts errors, fatal
    // messages and both kinds of misbehaviour. A warning (2) is printed below but leaves the count
    // unchanged.
    if (severity >= CLAP_LOG_ERROR)
        ++reportedProblems;
    if (severity >= CLAP_LOG_WARNING)
        std::cerr << "plug-in log (" << names[std::clamp<int> (severity, 0, 6)] << "): " << message << "\n";
}

std::vector<PortInfo> ClapHost::audioPorts (bool input) const
{
    std::vector<PortInfo> ports;
    if (! proxy->canUseAudioPorts())
        return ports;
    for (uint32_t i = 0; i < proxy->audioPortsCount (input); ++i)
    {
        clap_audio_port_info info {};
        if (! proxy->audioPortsGet (i, input, &info))
            throw failure ("audio port " + std::to_string (i) + " has no description");
        ports.push_back ({ info.name, info.channel_count, (info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0 });
    }
    return ports;
}

std::vector<std::string> ClapHost::notePorts() const
{
    std::vector<std::string> ports;
    if (! proxy->canUseNotePorts())
        return ports;
    for (uint32_t i = 0; i < proxy->notePortsCount (true); ++i)
    {
        clap_note_port_info info {};
        if (! proxy->notePortsGet (i, true, &info))
            throw failure ("note port " + std::to_string (i) + " has no description");
        // A port named Notes that takes both dialects is listed as "Notes clap midi"; other
        // dialects leave no mark in the text.
        std::string text = info.name;
        text += (info.supported_dialects & CLAP_NOTE_DIALECT_CLAP) ? " clap" : "";
        text += (info.supported_dialects & CLAP_NOTE_DIALECT_MIDI) ? " midi" : "";
        ports.push_back (text);
    }
    return ports;
}

std::vector<ParamInfo> ClapHost::params() const
{
    std::vector<ParamInfo> list;
    for (uint32_t i = 0; i < proxy->paramsCount(); ++i)
    {
        clap_param_info info {};
        if (! proxy->paramsGetInfo (i, &info))
            throw failure ("parameter " + std::to_string (i) + " has no description");
        list.push_back ({ info.id, info.name, info.module, info.min_value, info.max_value, info.default_value, info.flags });
    }
    return list;
}

std::optional<double> ClapHost::paramValue (uint32_t id) const
{
    double value = 0;
    // An empty result means the plug-in rejected the ID, which keeps that case apart from a
    // genuine value of 0.
    if (! proxy->paramsGetValue (id, &value))
        return std::nullopt;
    return value;
}

std::string ClapHost::valueText (uint32_t id, double value) const
{
    char text[256] = {};
    if (! proxy->paramsValueToText (id, value, text, sizeof (text)))
        return {};
    return text;
}

std::vector<uint8_t> ClapHost::saveState() const
{
    std::vector<uint8_t> bytes;
    // The vector travels through ctx because a CLAP callback is a plain function pointer, so the
    // lambda can capture nothing. Each write is taken whole and answered with its full size.
    clap_ostream stream { &bytes, [] (const clap_ostream* s, const void* buffer, uint64_t size) -> int64_t
                          {
                              auto& out = *static_cast<std::vector<uint8_t>*> (s->ctx);
                              const auto* data = static_cast<const uint8_t*> (buffer);
                              out.insert (out.end(), data, data + size);
                              return (int64_t) size;
                          } };
    if (! proxy->canUseState() || ! proxy->stateSave (&stream))
        throw failure ("the plug-in did not save its state");
    return bytes;
}

bool ClapHost::loadState (const std::vector<uint8_t>& bytes)
{
    struct Reader
    {
        const std::vector<uint8_t>& bytes;
        size_t position = 0;
    } reader { bytes };
    // Handed out in small pieces, as a host reading a file may: the plug-in must gather them.
    clap_istream stream { &reader, [] (const clap_istream* s, void* buffer, uint64_t size) -> int64_t
                          {
                              auto& r = *static_cast<Reader*> (s->ctx);
                              // With 2500 bytes stored and large requests, successive reads return
                              // 1000, 1000, 500 and then 0, which is how a CLAP stream signals its
                              // end. The subtraction cannot wrap, as n never exceeds what is left.
                              const auto n = std::min<uint64_t> ({ size, 1000, r.bytes.size() - r.position });
                              std::memcpy (buffer, r.bytes.data() + r.position, n);
                              r.position += n;
                              return (int64_t) n;
                          } };
    return proxy->canUseState() && proxy->stateLoad (&stream);
}

// The host's side of preset loading: the plug-in reports each load's outcome here, on the main thread.
const clap_host_preset_load ClapHost::hostPresetLoad {
    [] (const clap_host* h, uint32_t kind, const char* location, const char* key, int32_t osError, const char* message)
    {
        auto& self = static_cast<ClapHost&> (from (h));
        if (! self.threadCheckIsMainThread())
            self.pluginMisbehaving ("preset_load.on_error called off the main thread");
        // The fields are separated by tabs. A null location or key becomes "-", so its column
        // stays filled, while a null message leaves the last column empty.
        self.lastPresetReport = "error\t" + std::to_string (kind) + "\t" + (location != nullptr ? location : "-") + "\t"
                                + (key != nullptr ? key : "-") + "\t" + std::to_string (osError) + "\t"
                                + (message != nullptr ? message : "");
        ++self.presetReports;
        self.presetLoaded = false;
    },
    [] (const clap_host* h, uint32_t kind, const char* location, const char* key)
    {
        auto& self = static_cast<ClapHost&> (from (h));
        if (! self.threadCheckIsMainThread())
            self.pluginMisbehaving ("preset_load.loaded called off the main thread");
        self.lastPresetReport = "loaded\t" + std::to_string (kind) + "\t" + (location != nullptr ? location : "-") + "\t"
                                + (key != nullptr ? key : "-");
        ++self.presetReports;
        self.presetLoaded = true;
    }
};

const void* ClapHost::getExtension (const char* extensionId) const noexcept
{
    if (std::strcmp (extensionId, CLAP_EXT_PRESET_LOAD) == 0 || std::strcmp (extensionId, CLAP_EXT_PRESET_LOAD_COMPAT) == 0)
        return &hostPresetLoad;
    return nullptr;
}

bool ClapHost::loadPreset (uint32_t locationKind, const char* location, const char* loadKey)
{
    if (! proxy->canUsePresetLoad())
        throw failure ("the plug-in offers no preset loading");
    // presetLoaded may still hold the outcome of an earlier load. It is not consulted without a
    // fresh report, since the count test below fails first.
    presetReports = 0;
    lastPresetReport.clear();
    const bool loaded = proxy->presetLoadFromLocation (locationKind, location, loadKey);
    // One pass, so that a report the plug-in defers to its main-thread callback is counted too. A
    // load that reports success and then an error from that callback has two reports and throws.
    serveMainThread (std::chrono::milliseconds (0));
    // One report for each load, and the one the result says.
    if (presetReports != 1 || presetLoaded != loaded)
        throw failure ("the plug-in's preset load returned " + std::string (loaded ? "true" : "false") + " but reported "
                       + (presetReports == 0 ? "nothing" : lastPresetReport) + " (" + std::to_string (presetReports)
                       + " reports)");
    return loaded;
}

void ClapHost::activate (double rate, uint32_t maxBlock)
{
    // The minimum is 1 frame because the last block of a render can be short: 1000 frames in
    // blocks of 512 end with one of 488. maxBlock must be at least the block size later given to
    // process().
    if (! proxy->activate (rate, 1, maxBlock))
        throw failure ("the plug-in refused to activate");
    sampleRate = rate;
    active = true;
    serveMainThread (std::chrono::milliseconds (0));
}

void ClapHost::deactivate()
{
    proxy->deactivate();
    active = false;
}

uint32_t ClapHost::latency() const { return proxy->canUseLatency() ? proxy->latencyGet() : 0; }

uint32_t ClapHost::tail() const { return proxy->canUseTail() ? proxy->tailGet() : 0; }

void ClapHost::process (const std::vector<std::vector<std::vector<float>>>& input, std::vector<std::vector<float>>& output,
                        int64_t numFrames, uint32_t block, const std::vector<TimedEvent>& events, std::optional<double> bpm)
{
    const auto outPorts = audioPorts (false);
    if (outPorts.empty())
        throw failure ("the plug-in has no output");
    // Sized for the whole render and zeroed before the audio thread starts, so that thread can
    // write without resizing. After a processing error, the frames from the failed block onward
    // stay silent.
    output.assign (outPorts[0].channels, std::vector<float> ((size_t) numFrames));

    // done is the signal between the threads. error needs no lock: the audio thread writes it, and
    // the main thread reads it after join(), which orders the two accesses.
    std::atomic<bool> done { false };
    std::string error;
    std::thread audio ([&]
    {
        // Set before startProcessing(), because threadCheckIsAudioThread() compares against it and
        // CLAP assigns that call to the audio thread. Both ways out clear it again, so a later
        // thread that reuses the ID is not mistaken for this one.
        audioThread = std::this_thread::get_id();
        if (! proxy->startProcessing())
        {
            error = "the plug-in refused to start processing";
            audioThread = std::thread::id {};
            done = true;
            return;
        }

        std::vector<std::vector<float>> inBlocks, outBlocks (outPorts[0].channels, std::vector<float> (block));
        std::vector<std::vector<float*>> inPointers (input.size());
        std::vector<clap_audio_buffer> inBuffers (input.size());
        for (size_t p = 0; p < input.size(); ++p)
            for (size_t c = 0; c < input[p].size(); ++c)
                inBlocks.emplace_back (block);
        std::vector<float*> outPointers;
        for (auto& channel : outBlocks)
            outPointers.push_back (channel.data());
        clap_audio_buffer outBuffer { outPointers.data(), nullptr, (uint32_t) outPointers.size(), 0, 0 };

        clap::helpers::EventList in, out;
        size_t nextEvent = 0;
        for (int64_t start = 0; start < numFrames; start += block)
        {
            const auto n = (uint32_t) std::min<int64_t> (block, numFrames - start);
            // Walks the flattened buffers in the same port and channel order that created them:
            // with two stereo ports, the second port starts at buffer 2. inBlocks no longer grows
            // here, so the pointers taken from it stay valid.
            size_t blockIndex = 0;
            for (size_t p = 0; p < input.size(); ++p)
            {
                inPointers[p].clear();
                for (const auto& channel : input[p])
                {
                    auto& dest = inBlocks[blockIndex++];
                    std::copy_n (channel.begin() + start, n, dest.begin());
                    inPointers[p].push_back (dest.data());
                }
                inBuffers[p] = { inPointers[p].data(), nullptr, (uint32_t) inPointers[p].size(), 0, 0 };
            }

            in.clear();
            out.clear();
            // nextEvent carries over between blocks, so the events must be sorted by time. With
            // blocks of 512, an event at 1300 waits for the block starting at 1024 and gets offset
            // 276. One at or past numFrames is not sent, and a negative time becomes offset 0 in
            // the first block.
            for (; nextEvent < events.size() && events[nextEvent].time < start + n; ++nextEvent)
            {
                const auto& e = events[nextEvent];
                const auto time = (uint32_t) std::max<int64_t> (0, e.time - start);
                if (e.kind == TimedEvent::Kind::param)
                {
                    // The four -1 values (note ID, port, channel, key) make the change apply to
                    // the parameter as a whole and not to one voice. With no cookie given, the
                    // plug-in has to find the parameter by its ID.
                    clap_event_param_value v { header (CLAP_EVENT_PARAM_VALUE, sizeof (v), time), e.paramId, nullptr, -1, -1, -1, -1, e.value };
                    in.push (&v.header);
                }
                else
                {
                    const uint16_t type = e.kind == TimedEvent::Kind::noteOn    ? CLAP_EVENT_NOTE_ON
                                          : e.kind == TimedEvent::Kind::noteOff ? CLAP_EVENT_NOTE_OFF
                                                                                : CLAP_EVENT_NOTE_CHOKE;
                    // A key, channel or port left at TimedEvent's default of -1 is a wildcard in
                    // CLAP. The note ID is always -1, so notes are matched by port, channel and
                    // key.
                    clap_event_note note { header (type, sizeof (note), time), -1, (int16_t) e.port, (int16_t) e.channel, (int16_t) e.key, e.value };
                    in.push (&note.header);
                }
            }

            clap_event_transport transport {};
            if (bpm.has_value())
            {
                transport.header = header (CLAP_EVENT_TRANSPORT, sizeof (transport), 0);
                transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE
                                  | CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING;
                transport.tempo = *bpm;
                // Derived from start and not summed block by block, so rounding errors do not
                // build up. At 48000 Hz and 120 bpm, frame 96000 gives 2 seconds and 4 beats,
                // which are then scaled to CLAP's fixed-point units.
                const double seconds = (double) start / sampleRate;
                transport.song_pos_seconds = (clap_sectime) std::llround (seconds * CLAP_SECTIME_FACTOR);
                transport.song_pos_beats = (clap_beattime) std::llround (seconds / 60.0 * *bpm * CLAP_BEATTIME_FACTOR);
                transport.tsig_num = 4;
                transport.tsig_denom = 4;
            }

            clap_process process {};
            process.steady_time = start;
            process.frames_count = n;
            // A null transport tells the plug-in that the host is free-running, which differs from
            // a transport that is stopped.
            process.transport = bpm.has_value() ? &transport : nullptr;
            process.audio_inputs = inBuffers.data();
            process.audio_inputs_count = (uint32_t) inBuffers.size();
            process.audio_outputs = &outBuffer;
            process.audio_outputs_count = 1;
            process.in_events = in.clapInputEvents();
            process.out_events = out.clapOutputEvents();
            // Other statuses, such as sleep, do not shorten the render. An error leaves by break
            // and not by return, so that stopProcessing() below still runs.
            if (proxy->process (&process) == CLAP_PROCESS_ERROR)
            {
                error = "the plug-in reported a processing error";
                break;
            }

            for (size_t c = 0; c < outBlocks.size(); ++c)
                std::copy_n (outBlocks[c].begin(), n, output[c].begin() + start);
        }

        proxy->stopProcessing();
        audioThread = std::thread::id {};
        done = true;
    });

    // The main thread must stay responsive while audio runs: a plug-in may request callbacks or
    // rely on its timers during a render. Serving in slices of 5 ms also bounds how long a
    // finished render goes unnoticed, apart from the time the plug-in's own callbacks take.
    while (! done)
        serveMainThread (std::chrono::milliseconds (5));
    audio.join();
    if (! error.empty())
        throw failure (error);
}

std::pair<uint32_t, uint32_t> ClapHost::openEditor (std::chrono::milliseconds time)
{
    if (! proxy->canUseGui() || ! proxy->guiIsApiSupported (CLAP_WINDOW_API_X11, false))
        throw failure ("the plug-in offers no embeddable X11 editor");

    // Xlib keeps one error handler for the whole process, so this also covers connections the
    // plug-in opens through the same Xlib, and it stays installed after this call.
    XSetErrorHandler (ignoreXError);
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        throw failure ("no X display to open the editor on");

    if (! proxy->guiCreate (CLAP_WINDOW_API_X11, false))
        throw failure ("the editor could not be created");
    proxy->guiSetScale (1.0);
    uint32_t width = 0, height = 0;
    if (! proxy->guiGetSize (&width, &height) || width == 0 || height == 0)
        throw failure ("the editor has no size");

    const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, width, height, 0, 0, 0);
    XMapWindow (display, parent);
    // The plug-in may embed over an X connection of its own, so the parent must exist on the
    // server before its ID is handed over. XSync waits until the server has handled the requests
    // above.
    XSync (display, False);

    clap_window window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    if (! proxy->guiSetParent (&window) || ! proxy->guiShow())
        throw failure ("the editor could not be embedded");
    serveMainThread (time);

    // The children are counted while the editor is still open, since closing it takes its window
    // away. The count is judged at the very end, so a failed embedding is thrown after the editor,
    // window and connection are closed.
    Window root = 0, parentOfParent = 0, *children = nullptr;
    unsigned int childCount = 0;
    XQueryTree (display, parent, &root, &parentOfParent, &children, &childCount);
    if (children != nullptr)
        XFree (children);

    proxy->guiHide();
    proxy->guiDestroy();
    // Lets callbacks and timers that the closing editor left pending run while the parent window
    // still exists.
    serveMainThread (std::chrono::milliseconds (50));
    XDestroyWindow (display, parent);
    XCloseDisplay (display);

    if (childCount == 0)
        throw failure ("the editor did not embed its window");
    return { width, height };
}

void ClapHost::serveMainThread (std::chrono::milliseconds time)
{
    const auto end = Clock::now() + time;
    do
    {
        if (callbackRequested.exchange (false))
            proxy->onMainThread();

        // A timer may be unregistered by another's call.
        const auto now = Clock::now();
        std::vector<clap_id> due;
        for (auto& [id, timer] : timers)
            if (timer.next <= now)
            {
                // Counted from now and not from the missed time: a 10 ms timer reached 35 ms late
                // fires once and is next due 10 ms later, without a burst of catch-up calls.
                timer.next = now + timer.period;
                due.push_back (id);
            }
        for (const auto id : due)
            if (timers.count (id) != 0)
                proxy->timerSupportOnTimer (id);

        std::vector<pollfd> polled;
        for (const auto& [fd, flags] : fds)
            polled.push_back ({ fd, (short) (((flags & CLAP_POSIX_FD_READ) ? POLLIN : 0) | ((flags & CLAP_POSIX_FD_WRITE) ? POLLOUT : 0)), 0 });
        // At most 5 ms, because a callback requested from another thread does not wake the wait.
        // With a time of 0 the wait is 0 too, and poll() just checks what is ready.
        const auto wait = std::clamp<int64_t> (std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now()).count(), 0, 5);
        if (! polled.empty() && poll (polled.data(), polled.size(), (int) wait) > 0)
        {
            // polled is a snapshot, and a handler may unregister a descriptor whose event comes
            // later in this loop, hence the second look in fds.
            for (const auto& p : polled)
                if (p.revents != 0 && fds.count (p.fd) != 0)
                    proxy->posixFdSupportOnFd (p.fd, ((p.revents & POLLIN) ? CLAP_POSIX_FD_READ : 0)
                                                         | ((p.revents & POLLOUT) ? CLAP_POSIX_FD_WRITE : 0)
                                                         | ((p.revents & POLLERR) ? CLAP_POSIX_FD_ERROR : 0));
        }
        else if (polled.empty() && wait > 0)
        {
            // Without descriptors there is no poll() to spend the wait in, and the loop would
            // spin.
            std::this_thread::sleep_for (std::chrono::milliseconds (wait));
        }
    } while (Clock::now() < end);
}

bool ClapHost::timerSupportRegisterTimer (uint32_t periodMs, clap_id* timerId) noexcept
{
    // A period of 0 is raised to 1 ms, since such a timer would otherwise be due on every pass.
    const auto period = std::chrono::milliseconds (std::max<uint32_t> (periodMs, 1));
    *timerId = nextTimer++;
    timers[*timerId] = { period, Clock::now() + period };
    return true;
}

bool ClapHost::timerSupportUnregisterTimer (clap_id id) noexcept { return timers.erase (id) == 1; }

bool ClapHost::posixFdSupportRegisterFd (int fd, clap_posix_fd_flags_t flags) noexcept
{
    // emplace() does not overwrite: registering a descriptor twice returns false and keeps the
    // first flags. Changing them takes posixFdSupportModifyFd().
    return fds.emplace (fd, flags).second;
}

bool ClapHost::posixFdSupportModifyFd (int fd, clap_posix_fd_flags_t flags) noexcept
{
    auto it = fds.find (fd);
    if (it == fds.end())
        return false;
    it->second = flags;
    return true;
}

bool ClapHost::posixFdSupportUnregisterFd (int fd) noexcept { return fds.erase (fd) == 1; }
} // namespace kivo::claphost
