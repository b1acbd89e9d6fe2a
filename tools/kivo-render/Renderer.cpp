/*
 * Carries out one run: it hosts the chosen plug-in without an audio device, feeds it the input
 * block by block and writes the audio, the state and the editor's picture. run() sets the order,
 * and the private steps rely on it: the plug-in entry and the output files are set first, and the
 * processor is then configured, prepared and rendered. Settings are applied as state, preset,
 * --set and finally timed changes, so the later ones win. All outputs go to pending files, which
 * are put in place together only when each is complete. Failures are thrown as RenderError and end
 * the run.
 */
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
#include <vector>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo::render
{
namespace
{
// The play head of an offline render: the position in samples and, when asked for, a fixed tempo.
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    // When empty, the processor is told no tempo, time signature or beat position at all, rather
    // than a default one.
    std::optional<double> bpm;
    juce::int64 samplePosition = 0;
    // Must be set to the render's rate before the first block, as the time in seconds and the beat
    // position are derived from it.
    double sampleRate = 48000.0;

    // Called by the processor while it handles a block, so samplePosition must already be that
    // block's first sample. The beat position counts quarter notes: sample 96000 at 48000 Hz is 2
    // s, which at 120 BPM is 2 / 60 * 120 = 4.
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

// An input file opened for reading, or a RenderError that names the cause.
std::unique_ptr<juce::FileInputStream> openInput (const juce::File& file, const juce::String& what)
{
    const auto path = file.getFullPathName().toStdString();
    struct stat info {};
    // stat follows links, so the tests below judge the file a link leads to. They run before the
    // file is opened because each can name a cause, and because opening a FIFO would wait until
    // something writes to it.
    if (::stat (path.c_str(), &info) != 0)
    {
        const auto error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw RenderError (what + " " + quoted (file) + " not found");
        throw RenderError ("cannot read " + what + " " + quoted (file) + ": " + errorText (error));
    }
    if (S_ISDIR (info.st_mode))
        throw RenderError ("cannot read " + what + " " + quoted (file) + ": it is a directory");
    if (! S_ISREG (info.st_mode))
        throw RenderError ("cannot read " + what + " " + quoted (file) + ": it is not a regular file (a pipe or a device); "
                           "kivo-render reads files it can seek in");
    if (::access (path.c_str(), R_OK) != 0)
        throw RenderError ("cannot read " + what + " " + quoted (file) + ": permission denied");
    auto stream = std::make_unique<juce::FileInputStream> (file);
    // Catches what the tests above cannot, such as a file that was removed in between.
    if (! stream->openedOk())
        throw RenderError ("cannot read " + what + " " + quoted (file) + ": " + stream->getStatus().getErrorMessage());
    return stream;
}

// Every file written must differ from every file read and from the other files written, whatever
// the paths (links, /proc, relative names): one would destroy the other.
void checkDistinctFiles (const RenderOptions& options)
{
    // The option names are kept beside the files so that the message can name both sides of a
    // clash. Options that were not given are present as empty files and are skipped below.
    const std::pair<const char*, juce::File> inputs[] = { { "--in", options.in }, { "--midi", options.midi }, { "--state", options.state } };
    const std::pair<const char*, juce::File> outputs[] = { { "--out", options.out }, { "--save-state", options.saveState },
                                                            { "--snapshot", options.snapshot } };
    const auto clash = [] (const char* a, const char* b, const juce::File& file)
    {
        // Status 2, since naming one file twice is a mistake on the command line.
        return RenderError (juce::String (a) + " and " + b + " name the same file " + quoted (file)
                                + "; refusing to overwrite it (give different files)", 2);
    };
    for (size_t i = 0; i < std::size (outputs); ++i)
    {
        if (outputs[i].second == juce::File())
            continue;
        for (const auto& [option, file] : inputs)
            if (file != juce::File() && PendingFile::sameFile (outputs[i].second, file))
                throw clash (outputs[i].first, option, file);
        // Starting at i + 1 compares each pair of outputs once. The false lets two outputs share a
        // character device, so --out and --save-state may both be /dev/null; an input and an
        // output may not share one.
        for (size_t j = i + 1; j < std::size (outputs); ++j)
            if (outputs[j].second != juce::File() && PendingFile::sameFile (outputs[i].second, outputs[j].second, false))
                throw clash (outputs[i].first, outputs[j].first, outputs[j].second);
    }
}

// A value typed as a number followed by '%' (as the editor shows percentages), in the parameter's
// own units, when the parameter shows percentages.
std::optional<double> percentValue (const juce::RangedAudioParameter& param, const juce::String& text)
{
    // Scales by what the parameter shows at the top of its range: if it ends at 1.0 and shows "100
    // %" there, "60%" gives 60 * 1.0 / 100 = 0.6; if it ends at 2.0 and shows "200 %", "50%" gives
    // 0.5. This takes the shown percentage to be proportional to the value.
    const auto trimmed = text.trim();
    double percent = 0.0;
    if (! trimmed.endsWithChar ('%') || ! parseNumber (trimmed.dropLastCharacters (1), percent))
        return std::nullopt;
    const auto& range = param.getNormalisableRange();
    const auto shownAtEnd = param.getText (1.0f, 64);
    const auto endPercent = shownAtEnd.retainCharacters ("0123456789.-").getDoubleValue();
    // A parameter that shows no percentage at its top has no scale to go by, and a shown 0 would
    // be a division by zero. The caller then tries the other readings.
    if (! shownAtEnd.containsChar ('%') || endPercent == 0.0)
        return std::nullopt;
    return percent * range.end / endPercent;
}

// A number followed by a unit the parameter shows ("-6 dB", "3 st", "350ms", "8 kHz"): the number in
// that unit, in the parameter's own units. Percentages are percentValue's.
std::optional<double> valueWithUnit (const juce::RangedAudioParameter& param, const juce::String& text)
{
    const auto trimmed = text.trim();
    // Exponents are allowed in the typed number, so "1e3 Hz" works. The number ends at the first
    // other character: "8 kHz" splits into "8" and "kHz".
    const auto number = trimmed.initialSectionContainingOnly ("+-.0123456789eE");
    const auto unit = trimmed.substring (number.length()).trim();
    double value = 0.0;
    if (unit.isEmpty() || unit == "%" || ! parseNumber (number, value))
        return std::nullopt;
    // The units the parameter's value texts show across its range, and how many of its own units one
    // of them is (a parameter kept in hertz may show kilohertz).
    for (const float at : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
    {
        const auto shown = param.getText (at, 64).trim();
        const auto shownNumber = shown.initialSectionContainingOnly ("+-.0123456789");
        const auto shownUnit = shown.substring (shownNumber.length()).trim();
        double shownValue = 0.0;
        // A shown 0 says nothing about the scale and would divide by zero. A text without a
        // number, such as "Off", is passed over too.
        if (shownUnit.isEmpty() || shownUnit == "%" || ! unit.equalsIgnoreCase (shownUnit)
            || ! parseNumber (shownNumber, shownValue) || shownValue == 0.0)
            continue;
        // Rounding to a power of ten removes the rounding of the shown text: 1251 Hz shown as "1.3
        // kHz" gives 1251 / 1.3 = 962, whose logarithm 2.98 rounds to 3, so the scale is 1000 and
        // "8 kHz" becomes 8000. The absolute value leaves the sign to the typed number.
        const auto scale = std::pow (10.0, std::round (std::log10 (std::abs ((double) param.convertFrom0to1 (at) / shownValue))));
        return value * scale;
    }
    return std::nullopt;
}

// A value typed as the editor shows it ("Off", "1/8 dotted", "-6.0 dB"): accepted when the parameter
// shows exactly that text (ignoring case and spaces) for it.
std::optional<double> shownValue (juce::RangedAudioParameter& param, const juce::String& text)
{
    const auto squeeze = [] (const juce::String& t) { return t.removeCharacters (" \t").toLowerCase(); };
    const auto wanted = squeeze (text);
    if (wanted.isEmpty())
        return std::nullopt;
    // The parameter's own reading of the text is only a candidate, as a parser may turn unknown
    // words into some value. It counts only if the parameter shows the same text back for it. The
    // two ends and the default are tried as well, for words such as "Off" that its parser may not
    // understand.
    for (const float normalised : { param.getValueForText (text.trim()), 0.0f, 1.0f, param.getDefaultValue() })
        if (squeeze (param.getText (normalised, 64)) == wanted)
            return (double) param.convertFrom0to1 (normalised);
    return std::nullopt;
}
} // namespace

// The id must match exactly, including case. Returns null when no ranged parameter has it.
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

// One factory for the whole process, returned by reference so that a program that can draw editors
// can set it. It is empty until then, and run() refuses --snapshot while it is, so it has to be
// set before run() is called.
Renderer::EditorViewFactory& Renderer::editorViewFactory()
{
    static EditorViewFactory factory;
    return factory;
}

// Turns the typed text into a value in the parameter's own units, limited to its range, without
// setting it. That lets run() check the timed changes ahead of the render. A null warning keeps
// the check quiet about doubtful values, but unknown ids and malformed values still throw.
double Renderer::assignmentValue (juce::AudioProcessor& processor, const ParamAssignment& assignment,
                                  const MessageSink* warning)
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
        // The choice's text is tried before its number. With the choices 4, 8 and 16, "8" matches
        // a text and gives index 1, while "2" matches none and is taken as index 2, which is 16,
        // with a warning.
        const auto index = choice->choices.indexOf (text.trim(), true);
        if (index >= 0)
            value = index;
        else if (! parseNumber (text, value) || value != std::floor (value))
            throw malformed ("a choice index or one of: " + choice->choices.joinIntoString (", "));
        else if (warning != nullptr && choice->choices[0].containsOnly ("0123456789")
                 && juce::isPositiveAndBelow ((int) value, choice->choices.size()))
        {
            // Choices that are numbers themselves ("4", "8", ... bands): a number that is not one of
            // them is taken as an index, which may not be what was meant.
            (*warning) ("warning: " + assignment.id + "=" + text.trim() + " is not one of " + choice->choices.joinIntoString (", ")
                        + ": taken as choice number " + text.trim() + " (counting from 0), " + choice->choices[(int) value]);
        }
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
        // parseNumber() may have left the leading number in value, but each branch here overwrites
        // it or throws. Percentages come first, as valueWithUnit() leaves "%" alone, and the exact
        // shown text comes last.
        if (const auto percent = percentValue (*param, text))
            value = *percent;
        else if (const auto withUnit = valueWithUnit (*param, text))
            value = *withUnit;
        else if (const auto shown = shownValue (*param, text))
            value = *shown;
        else
            throw malformed (param->getText (1.0f, 64).containsChar ('%') ? "a number, a percentage or the text the editor shows"
                                                                         : "a number or the text the editor shows");
    }

    // Also catches a choice index past the last choice, since the range of a choice parameter runs
    // from 0 to its last index. Out-of-range values are limited with a warning rather than
    // refused.
    const auto& range = param->getNormalisableRange();
    const auto clamped = juce::jlimit ((double) range.start, (double) range.end, value);
    if (clamped != value && warning != nullptr)
    {
        // A plain number meant as a percentage (clarity=60 for 60 %) is clamped: say how to write it.
        const bool meantPercent = param->getText (1.0f, 64).containsChar ('%') && range.end <= 1.0f && value > range.end
                                  && ! text.trim().endsWithChar ('%');
        (*warning) ("warning: " + assignment.id + "=" + text + " is out of range, clamped to " + juce::String (clamped)
                    + (meantPercent ? " (for " + text.trim() + " %, write " + assignment.id + "=" + text.trim() + "%)" : juce::String()));
    }
    return clamped;
}

void Renderer::applyAssignment (juce::AudioProcessor& processor, const ParamAssignment& assignment,
                                const MessageSink& warning)
{
    const auto value = assignmentValue (processor, assignment, &warning);
    auto* param = findParameter (processor, assignment.id);
    // The pointer cannot be null here: assignmentValue() has already thrown for an unknown id.
    // setValueNotifyingHost takes the normalised 0 to 1 value, hence the conversion, and informs
    // the parameter's listeners as a change from the editor would.
    param->setValueNotifyingHost (param->convertTo0to1 ((float) value));
}

// Gives one line per parameter with its fields separated by tabs, so that scripts can split it.
// The "now" field shows the processor as it stands, which in run() is after the state, the preset
// and the --set values.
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

        // getDefaultValue() is normalised, so it is converted to the parameter's own units for the
        // number, while getText() takes it as it is.
        const auto defaultValue = param->convertFrom0to1 (param->getDefaultValue());
        listing << param->getParameterID() << "\t" << param->getName (64) << "\t" << rangeText
                << "\tdefault " << juce::String (defaultValue) << " (" << param->getText (param->getDefaultValue(), 64)
                << ")\tnow " << param->getCurrentValueAsText() << "\n";
    }
    return listing;
}

juce::String Renderer::presetListing (const PluginEntry& plugin)
{
    // The longest name is found first, so that the descriptions line up in a column.
    int width = 0;
    for (const auto& preset : plugin.presets)
        width = std::max (width, preset.name.length());

    juce::String listing;
    for (const auto& preset : plugin.presets)
        listing << preset.name.paddedRight (' ', width) << "  " << (preset.library == nullptr ? "[built-in] " : "")
                << preset.description << "\n";
    return listing;
}

// Returns all events with absolute sample positions in ascending order, which render() needs
// because it walks the list once with a single index.
MidiEvents Renderer::collectMidi (double sampleRate, juce::int64 inputLength) const
{
    MidiEvents events;
    if (options.midi != juce::File())
        events = readMidiFile (*openInput (options.midi, "MIDI file"), sampleRate, quoted (options.midi));

    // The notes end with the input and not with the render, so their release falls into the tail.
    for (const auto note : options.chord)
    {
        events.push_back ({ 0, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) });
        events.push_back ({ inputLength, juce::MidiMessage::noteOff (1, note) });
    }
    // Stable, so events at one position keep their order: a note-off that precedes a note-on of
    // the same note in the file must stay before it, or the new note would be cut off at once.
    std::stable_sort (events.begin(), events.end(), [] (const auto& x, const auto& y) { return x.position < y.position; });
    return events;
}

// Gives the bus that takes the file as many channels as the file has and leaves the other buses as
// they are. Must run before prepareToPlay, since a processor's layout must not change while it is
// prepared.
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
    // Blocks are far more frequent than percent steps, so the bar is redrawn only when the number
    // changes.
    if (percent == lastProgress)
        return;
    lastProgress = percent;
    constexpr int width = 40;
    // Whole-number division rounds down: 42 % fills 42 * 40 / 100 = 16 of the 40 places.
    const int filled = percent * width / 100;
    // The carriage return draws each bar over the last one, and the line is ended only at 100 %.
    warning ("\r[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (" ", width - filled)
             + "] " + juce::String (percent).paddedLeft (' ', 3) + "%" + (percent == 100 ? "\n" : ""));
}

// Expects a processor that is configured and prepared at this rate. With a view, the editor
// follows the last part of the input; without an output file the audio is processed but not
// written, as a snapshot alone needs.
void Renderer::render (juce::AudioProcessor& processor, InputAudio& input, double sampleRate, EditorView* view)
{
    const auto inputLength = input.getLengthInFrames();
    // Read after prepareToPlay, as a processor may set its latency there. For 48000 frames of
    // input, a latency of 512 and a tail of 0.5 s at 48000 Hz, the result has 72000 frames and
    // 72512 are processed, the first 512 being dropped. With --raw both are 0 and exactly 48000
    // are processed and written.
    const int latency = options.raw ? 0 : processor.getLatencySamples();
    const auto tail = options.raw ? 0 : (juce::int64) std::ceil (processor.getTailLengthSeconds() * sampleRate);
    const auto resultLength = inputLength + tail;
    const auto total = resultLength + latency;

    const auto midi = collectMidi (sampleRate, inputLength);
    // A vocoder that follows the voice (from the start or from a change) plays without notes.
    auto* follow = findParameter (processor, "follow");
    // A plug-in without this parameter does not follow. A timed change to it counts whatever its
    // value, which can only hold back the warning about silence below.
    const bool follows = follow != nullptr
                         && (follow->getValue() >= 0.5f
                             || std::any_of (options.changes.begin(), options.changes.end(),
                                             [] (const auto& change) { return change.assignment.id == "follow"; }));
    if (! processor.acceptsMidi() && (! options.chord.empty() || options.midi != juce::File()))
        warning ("warning: " + entry->name + " plays no notes: --chord and --midi change nothing");
    if (processor.acceptsMidi() && ! follows
        && std::none_of (midi.begin(), midi.end(), [total] (const auto& e) { return e.message.isNoteOn() && e.position < total; }))
        warning ("warning: no note plays during the input (give --chord, or --midi with notes in time): the vocoder "
                 "renders silence");

    auto changes = options.changes;
    // Sorted for the single pass below, as options may come in any order. Changes at the same time
    // keep the order of the command line, so the last one given wins.
    std::stable_sort (changes.begin(), changes.end(), [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });
    size_t nextChange = 0, nextEvent = 0;
    for (const auto& change : changes)
        if (change.seconds * sampleRate >= (double) total)
            warning ("warning: --param-change at " + juce::String (change.seconds) + " s comes after the end of the render ("
                     + juce::String ((double) total / sampleRate, 2) + " s) and is not applied");

    RenderPlayHead playHead;
    playHead.bpm = options.bpm;
    playHead.sampleRate = sampleRate;
    // The processor keeps a pointer to this local object, which is why it is taken away again
    // after the loop.
    processor.setPlayHead (&playHead);

    // The channels of all input buses lie one after another in the block. The file's bus starts
    // behind those before it: with a stereo bus ahead, a side chain begins at channel 2.
    const int fileBusOffset = processor.getChannelIndexInProcessBlockBuffer (true, entry->fileInputBus, 0);
    const int outputChannels = processor.getChannelCountOfBus (false, 0);
    // processBlock reads its input from and writes its output to the same buffer, so the buffer
    // needs the larger of the two channel counts.
    const int bufferChannels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());

    std::unique_ptr<juce::AudioFormatWriter> writer;
    const auto writeFailed = [this] (const juce::String& why)
    { return RenderError ("cannot write output " + quoted (options.out) + ": " + why); };
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    if (outputFile.has_value())
    {
        juce::AudioFormat& format = options.outFormat == "AIFF" ? (juce::AudioFormat&) aiff
                                  : options.outFormat == "FLAC" ? (juce::AudioFormat&) flac : (juce::AudioFormat&) wav;
        writer = createAudioWriter (format, outputFile->createStream(), sampleRate, outputChannels, options.bits);
        if (writer == nullptr)
            throw writeFailed (options.outFormat + " cannot hold " + juce::String (options.bits) + "-bit samples at "
                               + juce::String (sampleRate) + " Hz");
    }

    juce::AudioBuffer<float> fromFile (input.getNumChannels(), options.block);
    juce::AudioBuffer<float> block (bufferChannels, options.block);
    juce::MidiBuffer blockMidi;
    std::vector<const float*> written ((size_t) outputChannels);
    // The first frame the editor sees. For a 10 s input at 48000 Hz and --ui-seconds 1 it is
    // 480000 - 48000 = 432000; for an input shorter than the watched time it is 0.
    const auto watchFrom = std::max ((juce::int64) 0, inputLength - (juce::int64) std::llround (options.uiSeconds * sampleRate));

    for (juce::int64 start = 0; start < total; start += options.block)
    {
        // The last block may be shorter: 72512 frames in blocks of 512 end with one of 320.
        const int n = (int) std::min ((juce::int64) options.block, total - start);

        // Changes take effect at block starts only. At 48000 Hz with blocks of 512, a change at
        // 0.5 s is due at sample 24000 and is applied before the block that starts at 24064.
        while (nextChange < changes.size() && changes[nextChange].seconds * sampleRate <= (double) start)
            applyAssignment (processor, changes[nextChange++].assignment, warning);

        block.setSize (bufferChannels, n, false, false, true);
        // The buffer still holds the previous block's output, which would otherwise be fed back in
        // as input. It also gives silence to the buses that get no file, and to the frames after
        // the input's end.
        block.clear();
        // Falls to 0 once the input is used up. The processor then gets silence, which brings out
        // the delayed audio and the tail.
        const int available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, inputLength - start);
        if (available > 0)
        {
            if (input.readNext (fromFile, available) != available)
                throw RenderError ("cannot read input " + quoted (options.in) + ": it ended early");
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                block.copyFrom (fileBusOffset + ch, 0, fromFile, ch, 0, available);
        }

        blockMidi.clear();
        // Event positions become offsets within the block: with blocks of 512, an event at 1000
        // lands in the second block at 488. The index moves on for good, so each event is sent
        // once.
        for (; nextEvent < midi.size() && midi[nextEvent].position < start + n; ++nextEvent)
            blockMidi.addEvent (midi[nextEvent].message, (int) std::max ((juce::int64) 0, midi[nextEvent].position - start));

        // Set before processBlock, which may ask for the position.
        playHead.samplePosition = start;
        processor.processBlock (block, blockMidi);

        // The editor watches the end of the input as if it played in real time.
        if (view != nullptr)
        {
            // The overlap of this block with the watched stretch, zero or negative outside it. If
            // that starts at 432000, the block from 431616 to 432128 counts for 128 frames, so the
            // steps add up to the watched time exactly.
            const auto watched = std::min (start + n, inputLength) - std::max (start, watchFrom);
            if (watched > 0)
                view->advance ((double) watched / sampleRate);
        }

        // The output starts after the latency and ends with the tail.
        const auto first = std::max (start, (juce::int64) latency);
        const auto last = std::min (start + n, latency + resultLength);
        // With a latency of 700, the first block of 512 gives nothing, as first is 700 and last is
        // 512. The second gives frames 700 to 1024, read from offset 188 in the block.
        if (writer != nullptr && last > first)
        {
            for (int ch = 0; ch < outputChannels; ++ch)
                written[(size_t) ch] = block.getReadPointer (ch, (int) (first - start));
            if (! writer->writeFromFloatArrays (written.data(), outputChannels, (int) (last - first)))
                outputFile->finish(); // throws with the cause
        }

        showProgress ((double) (start + n) / (double) total);
    }

    // The play head ends with this function, but the processor lives on: its resources are
    // released and its state may be saved afterwards.
    processor.setPlayHead (nullptr);

    if (writer != nullptr)
    {
        // Destroying the writer also closes its stream, which must be gone before finish() is
        // called. Errors from these last writes are remembered by the stream and thrown by
        // finish().
        writer.reset(); // completes the header
        outputFile->finish();
    }
}

// Called after the render, so the state includes the timed changes that were applied.
void Renderer::saveState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // The stream is a temporary that is destroyed at the end of this statement, before finish().
    // The result of write() can be ignored because the stream remembers a failure for finish().
    stateFile->createStream()->write (state.getData(), state.getSize());
    stateFile->finish();
}

// May throw at any step. Until the commits at the end only temporary files have been written, so a
// failure before them leaves the existing targets untouched.
void Renderer::run()
{
    entry = findPlugin (options.plugin);
    if (entry == nullptr)
        throw RenderError ("unknown plug-in '" + options.plugin + "' (valid: " + pluginNames().joinIntoString (", ") + ")");

    // Done before any pending file is made, while the paths still lead to what the user named.
    checkDistinctFiles (options);
    // The targets are claimed before the processor is created, so one that cannot be written fails
    // at once and not after a long render.
    if (options.out != juce::File())
        outputFile.emplace (options.out, "output", options.outToStandardOutput);
    if (options.saveState != juce::File())
        stateFile.emplace (options.saveState, "state");
    if (options.snapshot != juce::File())
        snapshotFile.emplace (options.snapshot, "snapshot");

    auto processor = entry->create();

    if (options.state != juce::File())
    {
        auto stream = openInput (options.state, "state file");
        constexpr juce::int64 largestState = 64 << 20; // far more than any saved state holds
        // 64 << 20 is 67108864 bytes, or 64 MiB. Checking the length first avoids loading a huge
        // file given by mistake, and keeps the size within the int that setStateInformation takes.
        if (stream->getTotalLength() > largestState)
            throw RenderError ("state file " + quoted (options.state) + " is too large to be a saved state");
        juce::MemoryBlock state;
        stream->readIntoMemoryBlock (state);
        // Has to be asked first, because setStateInformation reports nothing: a state the plug-in
        // ignores would lead to a render with default settings.
        if (! stateIsUsable (*processor, state))
            throw RenderError ("state file " + quoted (options.state) + " is not a saved state of " + entry->name
                               + " (damaged, empty or of another plug-in); nothing was rendered");
        processor->setStateInformation (state.getData(), (int) state.getSize());
    }

    // Comes after the state and before --set, so a preset replaces what the state loaded and
    // single values can still be adjusted on top of it.
    if (options.preset.isNotEmpty())
    {
        const auto* preset = entry->findPreset (options.preset);
        if (preset == nullptr)
            throw RenderError ("unknown preset '" + options.preset + "' for plug-in '" + entry->name + "' (valid: "
                               + entry->presetNames().joinIntoString (", ") + ")");
        preset->apply (*processor);
    }

    // Applied in the order given, so of two values for one parameter the last one holds.
    for (const auto& assignment : options.sets)
        applyAssignment (*processor, assignment, warning);

    // Check the automation up front, so that a typo fails before a long render.
    for (const auto& change : options.changes)
        assignmentValue (*processor, change.assignment, nullptr);

    if (options.listParams)
        output (parameterListing (*processor));
    if (options.listPresets)
        output (presetListing (*entry));

    // Declared after the processor, so that if something throws the view is destroyed first, while
    // the processor it shows still exists.
    std::unique_ptr<EditorView> view;
    if (options.snapshot != juce::File())
    {
        if (! editorViewFactory())
            throw RenderError ("this build of kivo-render cannot take editor snapshots");
        // Created before the render, as the editor has to watch the processor while it runs.
        view = editorViewFactory() (*processor, options);
    }

    if (options.hasInput())
    {
        InputAudio input (openInput (options.in, "input"), quoted (options.in), warning);
        // --rate only declares a rate: the input's frames are passed on one for one, without
        // resampling. A 44100 Hz file with --rate 48000 therefore plays faster and higher.
        const double sampleRate = options.rate.value_or (input.getSampleRate());

        // The bus layout, the offline mode and the block size are all set before prepareToPlay,
        // where a processor may size its buffers by them.
        configureBuses (*processor, input.getNumChannels());
        processor->setNonRealtime (true);
        processor->setRateAndBufferSizeDetails (sampleRate, options.block);
        processor->prepareToPlay (sampleRate, options.block);

        render (*processor, input, sampleRate, view.get());
        processor->releaseResources();
    }

    if (view != nullptr)
    {
        // Without input nothing has moved the editor's time on, so it is run here for the whole
        // --ui-seconds in one call.
        if (! options.hasInput())
            view->advance (options.uiSeconds);
        {
            // The inner scope closes the stream before finish(), which needs it gone.
            auto stream = snapshotFile->createStream();
            view->capture (*stream);
        }
        snapshotFile->finish();
        // The editor goes before the state is saved and well before the processor does.
        view.reset();
    }

    if (stateFile.has_value())
        saveState (*processor);

    // Every file is complete: put them in place together, those written in place (devices, FIFOs,
    // standard output) first, as they are the likelier to fail and cannot be taken back. If one fails,
    // the files already renamed into place are taken back.
    std::vector<PendingFile*> placed;
    try
    {
        // Two passes over the same three files: the first commits those written in place, the
        // second those that are renamed. Files that were not asked for are empty and skipped.
        for (const bool inPlace : { true, false })
            for (auto* file : { &outputFile, &stateFile, &snapshotFile })
                if (file->has_value() && (*file)->writesInPlace() == inPlace)
                {
                    (*file)->commit();
                    // Added only after commit() has returned, so the file whose commit failed is
                    // not rolled back with the others.
                    placed.push_back (&**file);
                }
    }
    catch (...)
    {
        // Undone in reverse order, the latest first. For a file written in place the bytes are
        // already out and stay out.
        for (auto it = placed.rbegin(); it != placed.rend(); ++it)
            (*it)->rollBack();
        // Passes on the original error, so the user sees why the file could not be put in place.
        throw;
    }
    // Only now, with every file in place, are the replaced files given up; after this nothing can
    // be taken back.
    for (auto* file : placed)
        file->keepCommitted();
}
} // namespace kivo::render
