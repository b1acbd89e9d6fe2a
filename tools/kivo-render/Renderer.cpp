#include "Renderer.h"

#include "InputAudio.h"
#include "MidiInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

Renderer::Input Renderer::readInput() const
{
    if (! options.in.existsAsFile())
        throw RenderError ("input file " + quoted (options.in) + " not found");

    InputAudio file (options.in.createInputStream(), quoted (options.in), warning);
    Input input;
    input.sampleRate = file.getSampleRate();
    input.audio.setSize (file.getNumChannels(), (int) file.getLengthInFrames());
    input.audio.clear();
    file.readNext (input.audio, input.audio.getNumSamples());
    return input;
}

juce::MidiBuffer Renderer::collectMidi (double sampleRate, int inputLength) const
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
        events.addEvent (juce::MidiMessage::noteOff (1, note), inputLength);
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

juce::AudioBuffer<float> Renderer::process (juce::AudioProcessor& processor, const Input& input, double sampleRate,
                                            EditorView* view)
{
    const int inputLength = input.audio.getNumSamples();
    const int latency = options.raw ? 0 : processor.getLatencySamples();
    const int tail = options.raw ? 0 : (int) std::ceil (processor.getTailLengthSeconds() * sampleRate);
    const int resultLength = inputLength + tail;
    const int total = resultLength + latency;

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

    juce::AudioBuffer<float> result (outputChannels, resultLength);
    result.clear();
    juce::AudioBuffer<float> block (bufferChannels, options.block);
    juce::MidiBuffer blockMidi;

    for (int start = 0; start < total; start += options.block)
    {
        const int n = std::min (options.block, total - start);

        while (nextChange < changes.size() && changes[nextChange].seconds * sampleRate <= (double) start)
            applyAssignment (processor, changes[nextChange++].assignment, warning);

        block.setSize (bufferChannels, n, false, false, true);
        block.clear();
        const int available = juce::jlimit (0, n, inputLength - start);
        for (int ch = 0; ch < input.audio.getNumChannels() && available > 0; ++ch)
            block.copyFrom (fileBusOffset + ch, 0, input.audio, ch, start, available);

        blockMidi.clear();
        for (const auto event : midi)
            if (event.samplePosition >= start && event.samplePosition < start + n)
                blockMidi.addEvent (event.getMessage(), event.samplePosition - start);

        playHead.samplePosition = start;
        processor.processBlock (block, blockMidi);

        // The editor watches the end of the input as if it played in real time.
        if (view != nullptr)
        {
            const int watchFrom = std::max (0, inputLength - (int) std::lround (options.uiSeconds * sampleRate));
            const int watched = std::min (start + n, inputLength) - std::max (start, watchFrom);
            if (watched > 0)
                view->advance ((double) watched / sampleRate);
        }

        for (int ch = 0; ch < outputChannels; ++ch)
        {
            const int first = std::max (start, latency);
            const int last = std::min (start + n, latency + resultLength);
            if (last > first)
                result.copyFrom (ch, first - latency, block, ch, first - start, last - first);
        }

        showProgress ((double) (start + n) / (double) total);
    }

    processor.setPlayHead (nullptr);
    return result;
}

void Renderer::writeOutput (const juce::AudioBuffer<float>& audio, double sampleRate) const
{
    // Written beside the target and moved into place, so a failed run leaves no partial file.
    juce::TemporaryFile temp (options.out);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (! stream->openedOk())
            throw RenderError ("cannot write output " + quoted (options.out) + ": " + stream->getStatus().getErrorMessage());

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), options.bits, {}, 0));
        if (writer == nullptr)
            throw RenderError ("cannot write output " + quoted (options.out) + ": unsupported format");
        stream.release(); // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            throw RenderError ("cannot write output " + quoted (options.out) + ": write failed (disk full?)");
    }

    if (! temp.overwriteTargetFileWithTemporary())
        throw RenderError ("cannot write output " + quoted (options.out));
}

void Renderer::saveState (juce::AudioProcessor& processor) const
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    if (! options.saveState.replaceWithData (state.getData(), state.getSize()))
        throw RenderError ("cannot write state " + quoted (options.saveState));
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
        const auto input = readInput();
        const double sampleRate = options.rate.value_or (input.sampleRate);

        configureBuses (*processor, input.audio.getNumChannels());
        processor->setNonRealtime (true);
        processor->setRateAndBufferSizeDetails (sampleRate, options.block);
        processor->prepareToPlay (sampleRate, options.block);

        const auto rendered = process (*processor, input, sampleRate, view.get());
        if (options.out != juce::File())
            writeOutput (rendered, sampleRate);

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
