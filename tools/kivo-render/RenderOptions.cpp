/*
 * Turns the command line into a RenderOptions and holds the help text. parseArguments() walks the
 * arguments once, with lambdas that share one index to fetch each option's values, and then checks
 * the combinations, which can be judged only when the whole line has been read. File names go
 * through fileArgument() and numbers through parseNumber(), which the renderer also uses for
 * parameter values. A malformed line is thrown through usage() with status 2, while a folder the
 * system cannot resolve gives status 1. No input is opened here, so a missing file comes to light
 * later, in the run.
 */
#include "RenderOptions.h"

#include "InputAudio.h"

#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <limits.h>

namespace kivo::render
{
namespace
{
// Returned rather than thrown, so that each caller writes the throw itself and the compiler sees
// that the path ends there.
RenderError usage (const juce::String& message) { return { message + " (see --help)", 2 }; }

// Splits at the first '=' only, so a value may hold further ones: "a=b=c" gives the id "a" and the
// value "b=c". The id must not be empty, but the value may be; whether id and value fit the
// plug-in is checked by Renderer::assignmentValue(), as no processor exists yet.
ParamAssignment parseAssignment (const juce::String& option, const juce::String& text)
{
    if (! text.containsChar ('=') || text.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
        throw usage (option + " expects id=value, got '" + text + "'");
    return { text.upToFirstOccurrenceOf ("=", false, false).trim(),
             text.fromFirstOccurrenceOf ("=", false, false).trim() };
}

// The file a path names, as the system finds it. A name starting with '~' is a file of that name
// here: the shell has already expanded what it meant. The folder part is resolved by the system
// (a ".." after a linked folder goes up from where the link leads, not back up the path as written),
// and the last name is kept as it is, so that a link there is still seen as a link.
juce::File fileArgument (const juce::String& option, const juce::String& text)
{
    if (text.isEmpty())
        throw usage (option + " needs a file name");
    // Caught before the split below, which would leave an empty last name.
    if (text.endsWithChar ('/'))
        throw usage (option + " '" + text + "' names a folder; give a file");
    // The path is joined as plain text and handed to the system before a juce::File is made of it,
    // because juce::File would resolve ".." and '~' by its own rules. In /home/x, "../a.wav"
    // becomes "/home/x/../a.wav", its folder resolves to "/home", and the result is "/home/a.wav".
    const auto path = text.startsWithChar ('/') ? text
                                                : juce::File::getCurrentWorkingDirectory().getFullPathName() + "/" + text;
    const auto name = path.fromLastOccurrenceOf ("/", false, false);
    const auto folder = path.upToLastOccurrenceOf ("/", false, false);
    if (name == "." || name == "..")
        throw usage (option + " '" + text + "' names a folder; give a file");
    // A file directly under the root, as "/a.wav", leaves an empty folder text, which stands for
    // "/". Given a null buffer, realpath allocates its result with malloc, hence the free below.
    if (char* real = ::realpath ((folder.isEmpty() ? juce::String ("/") : folder).toRawUTF8(), nullptr))
    {
        const juce::String resolved = juce::String::fromUTF8 (real);
        std::free (real);
        // The root already ends in a slash, so it is replaced by an empty text here; "/" + "/" +
        // "a.wav" would double it.
        return juce::File ((resolved == "/" ? juce::String() : resolved) + "/" + name);
    }
    // The folder is not there (or cannot be searched): the file can be neither read nor written.
    const int error = errno;
    // Status 1 rather than usage()'s 2: the line is well formed, and it is the file system that
    // refuses. The error number was copied first because building the message may change errno.
    throw RenderError (option + " '" + text + "': " + errorText (error));
}
} // namespace

// Uses strtod on the trimmed text and requires that it stops at the very end, so "60%" and "3 st"
// are refused. "nan", "inf" and a number too large for a double, such as "1e999", fail the finite
// check. The result may be written even when false is returned ("60%" leaves 60 in it), so callers
// must not rely on it then.
bool parseNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    result = std::strtod (utf8.c_str(), &end);
    return end != nullptr && *end == '\0' && std::isfinite (result);
}

// Runs in two stages: the loop fills the options and checks each value alone, then the checks
// after it compare options with each other. Except for the file options, an option given again
// replaces the earlier value, while --set, --param-change and --chord add to their lists in the
// order given.
RenderOptions parseArguments (const juce::StringArray& args)
{
    RenderOptions options;
    int i = 0;
    // Tells a typed --bits 32 from the default of 32, which the AIFF and FLAC rules below treat
    // differently.
    bool bitsGiven = false;

    // Moves the shared index onto the value, so that the loop's own ++i then goes on to the next
    // option. The value is taken whatever it looks like: "--bpm -5" reads -5 and fails on its
    // range, not as an unknown option.
    const auto next = [&] (const juce::String& option) -> juce::String
    {
        if (i + 1 >= args.size())
            throw usage (option + " needs a value");
        return args[++i];
    };
    // A file option given twice would leave one of the two files unread or unwritten without a word.
    juce::StringArray filesGiven;
    const auto once = [&] (const juce::String& option)
    {
        if (filesGiven.contains (option))
            throw usage (option + " is given twice");
        filesGiven.add (option);
    };
    // The repeat is checked before the value is fetched, so a second "--in" is reported as given
    // twice even when nothing follows it.
    const auto file = [&] (const juce::String& option)
    {
        once (option);
        return fileArgument (option, next (option));
    };
    // Gives a finite number only. The range checks below rely on that: a NaN would pass
    // comparisons such as "rate < min || rate > max".
    const auto number = [&] (const juce::String& option) -> double
    {
        const auto text = next (option);
        double value = 0.0;
        if (! parseNumber (text, value))
            throw usage (option + " expects a number, got '" + text + "'");
        return value;
    };

    for (; i < args.size(); ++i)
    {
        // Refers to the option's own text, which stays the same while next() moves the index, so
        // messages still name the option.
        const auto& arg = args[i];

        if (arg == "--help" || arg == "-h")        options.help = true;
        else if (arg == "--version")               options.version = true;
        else if (arg == "--in")                    options.in = file (arg);
        else if (arg == "--out")
        {
            // Looks ahead without consuming: "-" means standard output only when it is the whole
            // value. Any other value goes through file() as for the other file options.
            options.outToStandardOutput = i + 1 < args.size() && args[i + 1] == "-";
            if (options.outToStandardOutput)
            {
                // file() is not used on this path, so the repeat check is made here; "--out -
                // --out a.wav" is then refused as well.
                once (arg);
                ++i;
                options.out = juce::File ("/dev/stdout");
            }
            else
                options.out = file (arg);
        }
        else if (arg == "--midi")                  options.midi = file (arg);
        else if (arg == "--state")                 options.state = file (arg);
        else if (arg == "--save-state")            options.saveState = file (arg);
        else if (arg == "--snapshot")              options.snapshot = file (arg);
        else if (arg == "--list-params")           options.listParams = true;
        else if (arg == "--list-presets")          options.listPresets = true;
        else if (arg == "--raw")                   options.raw = true;
        else if (arg == "--quiet" || arg == "-q")  options.quiet = true;
        else if (arg == "--preset")                options.preset = next (arg);
        else if (arg == "--set")                   options.sets.push_back (parseAssignment (arg, next (arg)));
        else if (arg == "--param-change")
        {
            // This option takes two values, the time first: "--param-change 2.5 mix=0.6" calls
            // next() twice. The time is fetched in its own statement so that it is read and
            // checked before the assignment.
            const auto seconds = number (arg);
            if (seconds < 0.0)
                throw usage ("--param-change expects a time of 0 seconds or more");
            options.changes.push_back ({ seconds, parseAssignment (arg, next (arg)) });
        }
        else if (arg == "--chord")
        {
            // Each token must be a number by itself, so "48,,60" is refused for its empty middle
            // token. Notes add up over repeated --chord options.
            for (const auto& token : juce::StringArray::fromTokens (next (arg), ",", ""))
            {
                double note = 0.0;
                // The whole-number and range tests come before the cast to int, which would
                // otherwise silently cut 60.5 down to 60.
                if (! parseNumber (token, note) || note != std::floor (note) || note < 0 || note > 127)
                    throw usage ("--chord expects MIDI note numbers 0..127 separated by commas, got '" + token + "'");
                options.chord.push_back ((int) note);
            }
        }
        else if (arg == "--rate")
        {
            const auto rate = number (arg);
            if (rate < minSampleRate || rate > maxSampleRate)
                throw usage ("--rate must be from " + juce::String (minSampleRate) + " to " + juce::String (maxSampleRate) + " Hz");
            options.rate = rate;
        }
        else if (arg == "--bpm")
        {
            const auto bpm = number (arg);
            if (bpm < minBpm || bpm > maxBpm)
                throw usage ("--bpm must be from " + juce::String (minBpm) + " to " + juce::String (maxBpm));
            options.bpm = bpm;
        }
        else if (arg == "--block")
        {
            const auto block = number (arg);
            // Tested as a double, so 512.5 is refused rather than rounded and the cast below
            // cannot overflow. The upper limit also bounds the buffers the renderer allocates per
            // block.
            if (block < 1 || block > 65536 || block != std::floor (block))
                throw usage ("--block must be a whole number from 1 to 65536");
            options.block = (int) block;
        }
        else if (arg == "--bits")
        {
            const auto bits = number (arg);
            if (bits != 16 && bits != 24 && bits != 32)
                throw usage ("--bits must be 16, 24 or 32");
            options.bits = (int) bits;
            bitsGiven = true;
        }
        else if (arg == "--ui-width")
        {
            const auto width = number (arg);
            if (width < 100 || width > 8000 || width != std::floor (width))
                throw usage ("--ui-width must be a whole number of pixels from 100 to 8000");
            options.uiWidth = (int) width;
        }
        else if (arg == "--ui-scale")
        {
            const auto scale = number (arg);
            if (scale != 1 && scale != 2)
                throw usage ("--ui-scale must be 1 or 2");
            options.uiScale = (int) scale;
        }
        else if (arg == "--ui-seconds")
        {
            const auto seconds = number (arg);
            if (seconds < 0.1 || seconds > 60.0)
                throw usage ("--ui-seconds must be from 0.1 to 60");
            // Reached only when no known option matched. A lone "-" that is not the value of --out
            // ends up here too, as an unknown option.
            options.uiSeconds = seconds;
        }
        else if (arg.startsWith ("-"))
            throw usage ("unknown option '" + arg + "'");
        else if (options.plugin.isEmpty())
            options.plugin = arg;
        else
            throw usage ("unexpected argument '" + arg + "'");
    }

    // Help and version skip the checks below, so "kivo-render --help" works without a plug-in. The
    // loop has already read the whole line, so a malformed option elsewhere on it is still
    // reported.
    if (options.help || options.version)
        return options;
    if (options.plugin.isEmpty())
        throw usage ("no plug-in named");
    // From here on an empty juce::File means that the option was not given. The order of these
    // checks decides which message a line with several mistakes gets.
    if (options.out != juce::File() && ! options.hasInput())
        throw usage ("--out needs --in");
    // Rendering audio is pointless if nothing keeps the result: either it is written, or the
    // editor watches it for the snapshot.
    if (options.hasInput() && options.out == juce::File() && options.snapshot == juce::File())
        throw usage ("--in needs --out or --snapshot");
    // Without input there must be something else to produce. --preset and --set alone are not
    // enough, as they only change a processor that goes away at the end of the run.
    if (! options.hasInput() && ! options.listParams && ! options.listPresets && options.saveState == juce::File()
        && options.snapshot == juce::File())
        throw usage ("nothing to do: give --in and --out, --list-params, --list-presets, --save-state or --snapshot");
    // These three act at positions within the input, so there is nothing to apply them to without
    // one. --set is allowed, since it also shapes a saved state, a listing or a snapshot.
    if (! options.hasInput() && (! options.chord.empty() || options.midi != juce::File() || ! options.changes.empty()))
        throw usage ("--chord, --midi and --param-change need --in");

    // The listing text and the WAV bytes would end up mixed in one stream.
    if (options.outToStandardOutput && (options.listParams || options.listPresets))
        throw usage ("--out - writes the audio to standard output; it cannot be combined with --list-params or --list-presets");

    if (options.out != juce::File() && ! options.outToStandardOutput)
    {
        // The extension includes its dot and is compared in lower case, so "take.AIF" gives AIFF.
        // A name without extension keeps the default WAV; an unknown one is refused here, before
        // any work is done.
        const auto extension = options.out.getFileExtension().toLowerCase();
        if (extension == ".aif" || extension == ".aiff")
            options.outFormat = "AIFF";
        else if (extension == ".flac")
            options.outFormat = "FLAC";
        else if (extension.isNotEmpty() && extension != ".wav" && extension != ".wave")
            throw usage ("cannot write '" + extension + "' files: --out takes .wav (or .wave, or no extension), .aif, .aiff or .flac");
    }
    if (options.outFormat != "WAV")
    {
        // Only a 32 that was typed is an error. The default 32 is lowered to 24 just below, so
        // "--out a.flac" works without --bits.
        if (bitsGiven && options.bits == 32)
            throw usage (options.outFormat + " output holds 16 or 24-bit samples: give --bits 16 or 24, or a .wav name");
        if (! bitsGiven)
            options.bits = 24;
    }

    return options;
}

// The limits and defaults in this text are typed by hand. When a range in parseArguments() or a
// default in RenderOptions changes, the text must be changed with it.
juce::String usageText()
{
    return R"(usage: kivo-render PLUGIN --in FILE --out FILE [options]
       kivo-render PLUGIN --list-params
       kivo-render PLUGIN --list-presets

Renders an audio file through one of the plug-ins, hosted directly.
PLUGIN is kivophon (the input is the voice on the side chain), kivophonfx (the
voice on the main input) or kivohall (the voice on the main input).

  --in FILE               input audio (WAV, AIFF or FLAC), mono or stereo, at a
                          sample rate from 8000 to 768000 Hz, in a file that can be
                          read at any position (not a pipe); a file claiming more
                          audio than it holds is rendered for what it holds (with a
                          warning), one holding none is refused
  --out FILE              output: the input's length plus the plug-in's tail,
                          lined up with the input (the latency is trimmed); WAV,
                          or AIFF or FLAC for a name ending in .aif, .aiff or
                          .flac; - writes the WAV to standard output once it is
                          complete (with its lengths in the header)
  --midi FILE.mid         play a standard MIDI file (all tracks, tempo map honoured)
  --chord 48,55,60        hold these notes (velocity 100) for the whole input
  --set id=value          set a parameter (repeatable): a number in its own units
                          (mix=0.6), with a unit the editor shows (output=-6dB,
                          highCut="8 kHz"), a percentage as the editor shows it
                          (mix=60% or "mix=60 %"), or the editor's text
                          (lowCut=Off); choices take their text or their number
                          from 0, switches on/off/true/false/1/0
  --param-change SEC id=value
                          change a parameter at the first block starting at or
                          after SEC seconds, as host automation would (repeatable;
                          every value is checked before the render starts)
  --preset NAME           apply a preset of the plug-in's library (or, for kivohall,
                          one of the editor's built-ins) before any --set
  --bpm X                 the host tempo the plug-in sees, 30 to 300 (the tempos the
                          echo follows; default: none)
  --state FILE            load a saved state of this plug-in before rendering; a
                          damaged state or another plug-in's is an error
  --save-state FILE       write the state after rendering
  --list-params           print id, name, range, default and text of each parameter
  --list-presets          print the name and description of each preset
  --rate HZ               the sample rate to declare, 8000 to 768000 (default: the input's)
  --block N               block size (default 512)
  --raw                   write exactly the processor's output for the input's length
  --bits 16|24|32         output sample format (default 32-bit float for WAV; AIFF
                          and FLAC hold 16 or 24 bits, default 24)
  --snapshot FILE.png     draw the editor to a PNG; with --in, the editor follows the
                          last second of the input as if it played, and is drawn at its end
  --ui-width W            editor width for --snapshot (default: its design width)
  --ui-scale 1|2          pixel scale for --snapshot
  --ui-seconds S          how long the editor follows the input (its last S seconds)
                          or runs before --snapshot draws it (default 1)
  --quiet                 no progress bar
  --version               print the version
  --help                  this text

Files written (--out, --save-state, --snapshot) must differ from the files read
(--in, --midi, --state) and from each other, and each file option is given once.
They are put in place together when all are complete. An existing file is
replaced and keeps its permissions; through a symbolic link, the file it leads to
is replaced and the link kept; a FIFO or a character device is written to, not
replaced. Another user's file in a folder with the sticky bit (as /tmp has) cannot
be replaced, and is refused before the render. Paths are taken as the system takes
them: ".." after a linked folder goes up from where the link leads.

Exit status: 0 on success, 1 for bad input (files, plug-in, parameters) or a
failed write, 2 for a malformed command line (also for an output naming an input
or another output); 130, 143 or 129 when stopped by SIGINT, SIGTERM or SIGHUP.
A run that fails or is stopped leaves no output, snapshot or state file behind.
)";
}
} // namespace kivo::render
