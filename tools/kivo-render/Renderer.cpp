#include "Renderer.h"

#include "InputAudio.h"
#include "MidiInput.h"
#include "PendingFile.h"
#include "AudioWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace kivo::render
{
namespace
{
// The play head of an offline render: the position in samples and, when asked for, a fixed tempo.
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    std::optional<double> bpm;
    juce::int64 samplePosition = 0;
    double sampleRate = 48000.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds ((double) samplePosition / sampleRate);
        info.setIsPlaying (true);
        if (bpm.has_value())
        {
            info.setBpm (*bpm);
            info.setTimeSignature (TimeSignature {});
            info.setPpqPosition ((double) samplePosition / sampleRate / 60.0 * *bpm);
        }
        return info;
    }
};

juce::String quoted (const juce::File& file) { return "'" + file.getFullPathName() + "'"; }

bool sameFile (const juce::File& a, const juce::File& b)
{
    return a.getLinkedTarget().getFullPathName() == b.getLinkedTarget().getFullPathName();
}

void checkWritable (const juce::File& target, const juce::String& what)
{
    const auto dir = target.getParentDirectory();
    if (target.isDirectory())
        throw RenderError ("cannot write " + what + " " + quoted (target) + ": it is a directory");
    if (! dir.isDirectory())
        throw RenderError ("cannot write " + what + " " + quoted (target) + ": no such directory");
    if (! dir.hasWriteAccess() || (target.exists() && ! target.hasWriteAccess()))
        throw RenderError ("cannot write " + what + " " + quoted (target) + ": permission denied");
}
} // namespace

juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

Renderer::Renderer (RenderOptions opts, MessageSink out, MessageSink warn)
    : options (std::move (opts)), output (std::move (out)), warning (std::move (warn))
{
}

Renderer::EditorViewFactory& Renderer::editorViewFactory()
{
    static EditorViewFactory factory;
    return factory;
}

void Renderer::applyAssignment (juce::AudioProcessor& processor, const ParamAssignment& assignment,
                                const MessageSink& warning)
{
    auto* param = findParameter (processor, assignment.id);
    if (param == nullptr)
    {
        juce::StringArray ids;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                ids.add (ranged->getParameterID());
        throw RenderError ("unknown parameter '" + assignment.id + "' (valid: " + ids.joinIntoString (", ") + ")");
    }

    const auto& text = assignment.value;
    const auto malformed = [&] (const juce::String& expected)
    { return RenderError ("malformed value '" + text + "' for parameter '" + assignment.id + "': expected " + expected); };

    double value = 0.0;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        const auto index = choice->choices.indexOf (text.trim(), true);
        if (index >= 0)
            value = index;
        else if (! parseNumber (text, value) || value != std::floor (value))
            throw malformed ("a choice index or one of: " + choice->choices.joinIntoString (", "));
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr)
    {
        const auto word = text.trim().toLowerCase();
        if (word == "on" || word == "true" || word == "1")
            value = 1.0;
        else if (word == "off" || word == "false" || word == "0")
            value = 0.0;
        else
            throw malformed ("on, off, true, false, 1 or 0");
    }
    else if (! parseNumber (text, value))
    {
        throw malformed ("a number");
    }

    const auto& range = param->getNormalisableRange();
    const auto clamped = juce::jlimit ((double) range.start, (double) range.end, value);
    if (clamped != value)
        warning ("warning: " + assignment.id + "=" + text + " is out of range, clamped to "
                 + juce::String (clamped));

    param->setValueNotifyingHost (param->convertTo0to1 ((float) clamped));
}

juce::String Renderer::parameterListing (juce::AudioProcessor& processor)
{
    juce::String listing;
    for (auto* p : processor.getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (param == nullptr)
            continue;

        const auto& range = param->getNormalisableRange();
        juce::String rangeText = juce::String (range.start) + " .. " + juce::String (range.end);
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
            rangeText = "choice: " + choice->choices.joinIntoString (" | ");
        else if (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr)
            rangeText = "switch: off | on";

        const auto defaultValue = param->convertFrom0to1 (param->getDefaultValue());
        listing << param->getParameterID() << "\t" << param->getName (64) << "\t" << rangeText
                << "\tdefault " << juce::String (defaultValue) << " (" << param->getText (param->getDefaultValue(), 64)
                << ")\tnow " << param->getCurrentValueAsText() << "\n";
    }
    return listing;
}

juce::String Renderer::presetListing (const PluginEntry& plugin)
{
    int width = 0;
    for (const auto& preset : plugin.presets)
        width = std::max (width, preset.name.length());

    juce::String listing;
    for (const auto& preset : plugin.presets)
        listing << preset.name.paddedRight (' ', width) << "  " << (preset.library == nullptr ? "[built-in] " : "")
                << preset.description << "\n";
    return listing;
}

juce::MidiBuffer Renderer::collectMidi (double sampleRate, juce::int64 inputLength) const
{
    juce::MidiBuffer events;

    if (options.midi != juce::File())
    {
        if (! options.midi.existsAsFile())
            throw RenderError ("MIDI file " + quoted (options.midi) + " not found");

        juce::FileInputStream stream (options.midi);
        if (! stream.openedOk())
            throw RenderError ("cannot read MIDI file " + quoted (options.midi) + ": " + stream.getStatus().getErrorMessage());
        events = readMidiFile (stream, sampleRate, quoted (options.midi));
    }

    for (const auto note : options.chord)
    {
        events.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        events.addEvent (juce::MidiMessage::noteOff (1, note),
                         (int) std::min (inputLength, (juce::int64) std::numeric_limits<int>::max()));
    }

    return events;
}

void Renderer::configureBuses (juce::AudioProcessor& processor, int fileChannels) const
{
    auto layout = processor.getBusesLayout();
    if (entry->fileInputBus >= layout.inputBuses.size())
        throw RenderError ("plug-in '" + entry->name + "' has no input bus for the input file");

    layout.inputBuses.getReference (entry->fileInputBus) = juce::AudioChannelSet::canonicalChannelSet (fileChannels);
    if (! processor.setBusesLayout (layout))
        throw RenderError ("plug-in '" + entry->name + "' does not accept a " + juce::String (fileChannels) + "-channel input");
}

void Renderer::showProgress (double fraction)
{
    if (options.quiet)
        return;
    const int percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
    if (percent == lastProgress)
        return;
    lastProgress = percent;
    constexpr int width = 40;
    const int filled = percent * width / 100;
    warning ("\r[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (" ", width - filled)
             + "] " + juce::String (percent).paddedLeft (' ', 3) + "%" + (percent == 100 ? "\n" : ""));
}

void Renderer::render (juce::AudioProcessor& processor, InputAudio& input, double sampleRate, EditorView* view)
{
    const auto inputLength = input.getLengthInFrames();
    const int latency = options.raw ? 0 : processor.getLatencySamples();
    const auto tail = options.raw ? 0 : (juce::int64) std::ceil (processor.getTailLengthSeconds() * sampleRate);
    const auto resultLength = inputLength + tail;
    const auto total = resultLength + latency;

    const auto midi = collectMidi (sampleRate, inputLength);

    auto changes = options.changes;
    std::stable_sort (changes.begin(), changes.end(), [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });
    size_t nextChange = 0;

    RenderPlayHead playHead;
    playHead.bpm = options.bpm;
    playHead.sampleRate = sampleRate;
    processor.setPlayHead (&playHead);

    const int fileBusOffset = processor.getChannelIndexInProcessBlockBuffer (true, entry->fileInputBus, 0);
    const int outputChannels = processor.getChannelCountOfBus (false, 0);
    const int bufferChannels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());

    std::optional<PendingFile> outputFile;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    const auto writeFailed = [this] (const juce::String& why)
    { return RenderError ("cannot write output " + quoted (options.out) + ": " + why); };
    if (options.out != juce::File())
    {
        outputFile.emplace (options.out, "output");
        auto stream = std::make_unique<juce::FileOutputStream> (outputFile->getFile());
        if (! stream->openedOk())
            throw writeFailed (stream->getStatus().getErrorMessage());
        juce::WavAudioFormat wav;
        writer = createAudioWriter (wav, std::move (stream), sampleRate, outputChannels, options.bits);
        if (writer == nullptr)
            throw writeFailed ("unsupported format");
    }

    juce::AudioBuffer<float> fromFile (input.getNumChannels(), options.block);
    juce::AudioBuffer<float> block (bufferChannels, options.block);
    juce::MidiBuffer blockMidi;
    std::vector<const float*> written ((size_t) outputChannels);
    const auto watchFrom = std::max ((juce::int64) 0, inputLength - (juce::int64) std::llround (options.uiSeconds * sampleRate));

    for (juce::int64 start = 0; start < total; start += options.block)
    {
        const int n = (int) std::min ((juce::int64) options.block, total - start);

        while (nextChange < changes.size() && changes[nextChange].seconds * sampleRate <= (double) start)
            applyAssignment (processor, changes[nextChange++].assignment, warning);

        block.setSize (bufferChannels, n, false, false, true);
        block.clear();
        const int available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, inputLength - start);
        if (available > 0)
        {
            if (input.readNext (fromFile, available) != available)
                throw RenderError ("cannot read input " + quoted (options.in) + ": it ended early");
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                block.copyFrom (fileBusOffset + ch, 0, fromFile, ch, 0, available);
        }

        blockMidi.clear();
        for (auto it = midi.findNextSamplePosition ((int) std::min (start, (juce::int64) std::numeric_limits<int>::max()));
             it != midi.cend() && (*it).samplePosition < start + n; ++it)
            blockMidi.addEvent ((*it).getMessage(), (int) ((*it).samplePosition - start));

        playHead.samplePosition = start;
        processor.processBlock (block, blockMidi);

        // The editor watches the end of the input as if it played in real time.
        if (view != nullptr)
        {
            const auto watched = std::min (start + n, inputLength) - std::max (start, watchFrom);
            if (watched > 0)
                view->advance ((double) watched / sampleRate);
        }

        // The output starts after the latency and ends with the tail.
        const auto first = std::max (start, (juce::int64) latency);
        const auto last = std::min (start + n, latency + resultLength);
        if (writer != nullptr && last > first)
        {
            for (int ch = 0; ch < outputChannels; ++ch)
                written[(size_t) ch] = block.getReadPointer (ch, (int) (first - start));
            if (! writer->writeFromFloatArrays (written.data(), outputChannels, (int) (last - first)))
                throw writeFailed ("write failed (disk full?)");
        }

        showProgress ((double) (start + n) / (double) total);
    }

    processor.setPlayHead (nullptr);

    if (writer != nullptr)
    {
        writer.reset(); // completes the header and closes the file
        outputFile->commit();
    }
}

void Renderer::saveState (juce::AudioProcessor& processor) const
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    PendingFile file (options.saveState, "state");
    {
        juce::FileOutputStream stream (file.getFile());
        if (! stream.openedOk() || ! stream.write (state.getData(), state.getSize())
            || (stream.flush(), stream.getStatus().failed()))
            throw RenderError ("cannot write state " + quoted (options.saveState));
    }
    file.commit();
}

void Renderer::run()
{
    entry = findPlugin (options.plugin);
    if (entry == nullptr)
        throw RenderError ("unknown plug-in '" + options.plugin + "' (valid: " + pluginNames().joinIntoString (", ") + ")");

    if (options.hasInput() && options.out != juce::File() && sameFile (options.in, options.out))
        throw RenderError ("refusing to overwrite the input file " + quoted (options.in));
    if (options.out != juce::File())
        checkWritable (options.out, "output");
    if (options.saveState != juce::File())
        checkWritable (options.saveState, "state");
    if (options.snapshot != juce::File())
        checkWritable (options.snapshot, "snapshot");

    auto processor = entry->create();

    if (options.state != juce::File())
    {
        juce::MemoryBlock state;
        if (! options.state.existsAsFile())
            throw RenderError ("state file " + quoted (options.state) + " not found");
        if (! options.state.loadFileAsData (state))
            throw RenderError ("cannot read state file " + quoted (options.state));
        processor->setStateInformation (state.getData(), (int) state.getSize());
    }

    if (options.preset.isNotEmpty())
    {
        const auto* preset = entry->findPreset (options.preset);
        if (preset == nullptr)
            throw RenderError ("unknown preset '" + options.preset + "' for plug-in '" + entry->name + "' (valid: "
                               + entry->presetNames().joinIntoString (", ") + ")");
        preset->apply (*processor);
    }

    for (const auto& assignment : options.sets)
        applyAssignment (*processor, assignment, warning);

    // Check the automation up front, so that a typo fails before a long render.
    for (const auto& change : options.changes)
        if (findParameter (*processor, change.assignment.id) == nullptr)
            applyAssignment (*processor, change.assignment, warning);

    if (options.listParams)
        output (parameterListing (*processor));
    if (options.listPresets)
        output (presetListing (*entry));

    std::unique_ptr<EditorView> view;
    if (options.snapshot != juce::File())
    {
        if (! editorViewFactory())
            throw RenderError ("this build of kivo-render cannot take editor snapshots");
        view = editorViewFactory() (*processor, options);
    }

    if (options.hasInput())
    {
        if (! options.in.existsAsFile())
            throw RenderError ("input file " + quoted (options.in) + " not found");
        InputAudio input (options.in.createInputStream(), quoted (options.in), warning);
        const double sampleRate = options.rate.value_or (input.getSampleRate());

        configureBuses (*processor, input.getNumChannels());
        processor->setNonRealtime (true);
        processor->setRateAndBufferSizeDetails (sampleRate, options.block);
        processor->prepareToPlay (sampleRate, options.block);

        render (*processor, input, sampleRate, view.get());
        processor->releaseResources();
    }

    if (view != nullptr)
    {
        if (! options.hasInput())
            view->advance (options.uiSeconds);
        view->capture();
        view.reset();
    }

    if (options.saveState != juce::File())
        saveState (*processor);
}
} // namespace kivo::render
