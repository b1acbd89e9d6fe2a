// Following the voice on speech: espeak-ng phrases at several pitches, male and female voices, the
// demo voice and held vowels, made at run time in a temporary folder (or WAV files given on the
// command line). Each file is resampled to 48 kHz by sox and run through the pitch tracker and the
// voice follower as the music effect runs them (32-sample slices, default glide). Printed per file:
// - flips: consecutive voiced analysis frames whose tracked pitches differ by more than 9 semitones
//   (the first voiced frame after an unvoiced one is not compared with the pitch held before it);
// - octave errors: voiced frames 40 ms or more into a voiced run whose tracked pitch is more than
//   9 semitones from the reference pitch, and the same for the note the follower sounds;
// - within 50 cents: the share of those frames within 50 cents of the reference;
// - on held vowels, over the held part (from 40 ms after the voice starts to 40 ms before it ends),
//   the standard deviation and largest distance from the median, in cents, of the tracked pitch and
//   of its distance from the reference (a spoken vowel glides with its intonation); on one cycle of
//   each vowel repeated, whose pitch is known exactly, those of the tracked pitch and the median's
//   error.
// The reference pitch comes from an offline estimator of its own (below), not the tracker's code.
#include "vocoder/VoiceFollower.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{
constexpr double trackRate = 48000.0;
constexpr double hop = 0.005;          // the reference's frame step, seconds
constexpr double flipSemitones = 9.0;

struct Audio
{
    std::vector<float> samples;
    double rate = 0.0;
};

bool run (const juce::StringArray& args)
{
    juce::ChildProcess child;
    if (! child.start (args, juce::ChildProcess::wantStdErr))
        return false;
    const auto errors = child.readAllProcessOutput();
    if (child.getExitCode() != 0)
    {
        std::fprintf (stderr, "%s failed: %s\n", args.joinIntoString (" ").toRawUTF8(), errors.toRawUTF8());
        return false;
    }
    return true;
}

Audio readMono (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    Audio a;
    if (reader == nullptr)
        return a;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    a.rate = reader->sampleRate;
    a.samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    return a;
}

// The reference: a normalised cross-correlation of a 30 ms window with the window one lag later, at
// the file's own rate and full band, every 5 ms. Frames whose best correlation is at least 0.6 and
// whose level is within 40 dB of the loudest frame are voiced. Each voiced run's path through the
// frames' correlation peaks (those within 80 % of the frame's best) is the one of least cost, by
// dynamic programming over the whole run: a peak costs its distance from a perfect correlation plus
// 0.15 for each octave its lag lies above the shortest (a periodic signal correlates as well at
// twice its period), and each step between frames costs twice its interval in octaves, so a
// lone frame an octave off is never taken. The peak is refined by a parabola.
std::vector<double> referencePitch (const Audio& a)
{
    const int window = (int) (0.03 * a.rate), minLag = (int) (a.rate / 600.0), maxLag = (int) (a.rate / 50.0) + 1;
    const int step = (int) std::lround (hop * a.rate);
    const int frames = (int) a.samples.size() / step;
    std::vector<double> pitch ((size_t) frames, 0.0);

    struct Candidate
    {
        double hz, cost;
    };
    std::vector<std::vector<Candidate>> candidates ((size_t) frames);
    std::vector<double> level ((size_t) frames, 0.0);
    std::vector<double> r ((size_t) maxLag + 2);
    double loudest = 0.0;

    for (int f = 0; f < frames; ++f)
    {
        const int start = f * step - (window + maxLag) / 2;
        if (start < 0 || start + window + maxLag + 1 >= (int) a.samples.size())
            continue;
        const float* x = a.samples.data() + start;
        double e0 = 0.0;
        for (int j = 0; j < window; ++j)
            e0 += (double) x[j] * x[j];
        level[(size_t) f] = e0 / window;
        loudest = std::max (loudest, level[(size_t) f]);
        if (e0 <= 0.0)
            continue;
        double eLag = 0.0;
        for (int j = minLag - 1; j < minLag - 1 + window; ++j)
            eLag += (double) x[j] * x[j];
        double best = 0.0;
        for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
        {
            double cross = 0.0;
            for (int j = 0; j < window; ++j)
                cross += (double) x[j] * x[j + lag];
            r[(size_t) lag] = cross / std::sqrt (e0 * eLag + 1.0e-30);
            if (lag >= minLag && lag <= maxLag)
                best = std::max (best, r[(size_t) lag]);
            eLag += (double) x[lag + window] * x[lag + window] - (double) x[lag] * x[lag];
        }
        if (best < 0.6)
            continue;
        for (int lag = minLag; lag <= maxLag; ++lag)
        {
            const double p = r[(size_t) lag - 1], q = r[(size_t) lag], s = r[(size_t) lag + 1];
            if (q < 0.8 * best || q < p || q < s)
                continue;
            const double curvature = p - 2.0 * q + s;
            const double offset = curvature < 0.0 ? 0.5 * (p - s) / curvature : 0.0;
            candidates[(size_t) f].push_back ({ a.rate / (lag + offset), (1.0 - q) + 0.15 * std::log2 ((double) lag / minLag) });
        }
    }

    const auto voicedFrame = [&] (int f) { return ! candidates[(size_t) f].empty() && level[(size_t) f] > loudest * 1.0e-4; };
    for (int f = 0; f < frames;)
    {
        if (! voicedFrame (f))
        {
            ++f;
            continue;
        }
        int end = f;
        while (end < frames && voicedFrame (end))
            ++end;

        std::vector<std::vector<double>> total ((size_t) (end - f));
        std::vector<std::vector<int>> from ((size_t) (end - f));
        for (int k = f; k < end; ++k)
        {
            const auto& here = candidates[(size_t) k];
            auto& t = total[(size_t) (k - f)];
            auto& b = from[(size_t) (k - f)];
            t.assign (here.size(), 0.0);
            b.assign (here.size(), -1);
            for (size_t i = 0; i < here.size(); ++i)
            {
                t[i] = here[i].cost;
                if (k == f)
                    continue;
                const auto& before = candidates[(size_t) k - 1];
                double cheapest = std::numeric_limits<double>::max();
                for (size_t j = 0; j < before.size(); ++j)
                {
                    const double c = total[(size_t) (k - f - 1)][j] + 2.0 * std::abs (std::log2 (here[i].hz / before[j].hz));
                    if (c < cheapest)
                    {
                        cheapest = c;
                        b[i] = (int) j;
                    }
                }
                t[i] += cheapest;
            }
        }
        const auto& last = total.back();
        int i = (int) (std::min_element (last.begin(), last.end()) - last.begin());
        for (int k = end - 1; k >= f; --k)
        {
            pitch[(size_t) k] = candidates[(size_t) k][(size_t) i].hz;
            i = from[(size_t) (k - f)][(size_t) i];
        }
        f = end;
    }
    return pitch;
}

double semitones (double hz) { return 69.0 + 12.0 * std::log2 (hz / 440.0); }

struct Result
{
    int frames = 0, flips = 0, octaveErrors = 0, heardOctaveErrors = 0, within = 0;
    // Held vowels: the tracked pitch's spread, that of its distance from the reference, the
    // reference's own spread (cents), and the tracked median (Hz).
    int heldFrames = 0;
    double spreadSd = 0.0, spreadMax = 0.0, deviationSd = 0.0, deviationMax = 0.0, referenceSd = 0.0, medianHz = 0.0;
};

struct Spread
{
    double sd = 0.0, far = 0.0, median = 0.0;
};

// Standard deviation and largest distance from the median.
Spread spreadOf (std::vector<double> values)
{
    Spread s;
    if (values.empty())
        return s;
    std::sort (values.begin(), values.end());
    s.median = values[values.size() / 2];
    double mean = 0.0;
    for (double v : values)
    {
        mean += v / (double) values.size();
        s.far = std::max (s.far, std::abs (v - s.median));
    }
    for (double v : values)
        s.sd += (v - mean) * (v - mean) / (double) values.size();
    s.sd = std::sqrt (s.sd);
    return s;
}

Result measure (const Audio& original, const Audio& voice, bool held, bool printFrames)
{
    const auto reference = referencePitch (original);
    const auto referenceAt = [&] (double t)
    {
        const int f = (int) std::lround (t / hop);
        return f >= 0 && f < (int) reference.size() ? reference[(size_t) f] : 0.0;
    };

    VoiceFollower follower;
    follower.prepare (voice.rate);
    CarrierSynth synth;
    synth.prepare (voice.rate);

    struct Frame
    {
        double t;
        bool voiced;
        double tracked, heard;
    };
    std::vector<Frame> frames;
    constexpr int slice = 32;
    std::uint32_t lastCount = 0;
    float sink = 0.0f;
    for (int i = 0; i + slice <= (int) voice.samples.size(); i += slice)
    {
        follower.process (voice.samples.data() + i, slice, synth);
        for (int s = 0; s < slice; ++s)
            sink += synth.renderSample().left; // the synthesizer's voices move on as in the plug-in
        const auto& tracker = follower.getTracker();
        if (tracker.getFrameCount() == lastCount)
            continue;
        lastCount = tracker.getFrameCount();
        frames.push_back ({ (i + slice) / voice.rate - tracker.analysisDelaySeconds(), tracker.isVoiced(), semitones (tracker.getPitchHz()),
                            follower.soundingNote() });
    }
    if (printFrames)
        std::printf ("  seconds voiced tracked reference sounding (semitones, 69 = 440 Hz; sink %g)\n", (double) sink);

    // A held vowel's file holds the vowel alone: the held part runs from the reference's first voiced
    // frame to its last, less 40 ms at each end.
    double heldFrom = 0.0, heldTo = 0.0;
    if (held)
    {
        const auto first = std::find_if (reference.begin(), reference.end(), [] (double hz) { return hz > 0.0; });
        const auto last = std::find_if (reference.rbegin(), reference.rend(), [] (double hz) { return hz > 0.0; });
        heldFrom = (double) (first - reference.begin()) * hop + 0.04;
        heldTo = (double) (reference.rend() - last - 1) * hop - 0.04;
    }

    Result r;
    double runStart = -1.0;
    std::vector<double> heldTracked, heldDeviation, heldReference;
    for (size_t k = 0; k < frames.size(); ++k)
    {
        const auto& fr = frames[k];
        const double ref = referenceAt (fr.t);
        if (printFrames)
            std::printf ("  %7.3f %d %6.2f %6.2f %6.2f\n", fr.t, fr.voiced ? 1 : 0, fr.tracked, ref > 0.0 ? semitones (ref) : 0.0,
                         fr.heard);
        if (! fr.voiced)
        {
            runStart = -1.0;
            continue;
        }
        if (runStart < 0.0)
            runStart = fr.t;
        else if (std::abs (fr.tracked - frames[k - 1].tracked) > flipSemitones)
            ++r.flips;

        if (ref > 0.0 && fr.t - runStart >= 0.04)
        {
            ++r.frames;
            const double error = fr.tracked - semitones (ref);
            r.octaveErrors += std::abs (error) > flipSemitones ? 1 : 0;
            r.within += std::abs (error) <= 0.5 ? 1 : 0;
            r.heardOctaveErrors += fr.heard < 0.0 || std::abs (fr.heard - semitones (ref)) > flipSemitones ? 1 : 0;
        }
        if (held && fr.t >= heldFrom && fr.t <= heldTo)
        {
            heldTracked.push_back (100.0 * fr.tracked);
            if (ref > 0.0)
            {
                heldReference.push_back (100.0 * semitones (ref));
                heldDeviation.push_back (100.0 * (fr.tracked - semitones (ref)));
            }
        }
    }
    if (held)
    {
        const auto tracked = spreadOf (heldTracked), deviation = spreadOf (heldDeviation);
        r.heldFrames = (int) heldTracked.size();
        r.spreadSd = tracked.sd;
        r.spreadMax = tracked.far;
        r.medianHz = 440.0 * std::exp2 ((tracked.median / 100.0 - 69.0) / 12.0);
        r.deviationSd = deviation.sd;
        r.deviationMax = deviation.far;
        r.referenceSd = spreadOf (heldReference).sd;
    }
    return r;
}

struct Material
{
    juce::String name;
    juce::File original, resampled;
    bool held = false;
    double trueHz = 0.0; // known exactly for a looped period
};

bool resample (Material& m)
{
    m.resampled = m.original.getSiblingFile (m.original.getFileNameWithoutExtension() + "-48k.wav");
    return run ({ "sox", m.original.getFullPathName(), "-r", "48000", "-b", "32", "-e", "floating-point",
                  m.resampled.getFullPathName() });
}

bool speak (const juce::File& folder, std::vector<Material>& list, const juce::String& voice, int pitch, const juce::String& text,
            bool held, int wordsPerMinute)
{
    const auto name = juce::String (held ? "held " : "") + voice + " -p" + juce::String (pitch) + (held ? " " + text : juce::String());
    const auto file = folder.getChildFile (name.replaceCharacters (" []:+", "_____") + ".wav");
    if (! run ({ "espeak-ng", "-v", voice, "-p", juce::String (pitch), "-s", juce::String (wordsPerMinute), "-w",
                 file.getFullPathName(), text }))
        return false;
    list.push_back ({ name, file, {}, held });
    return true;
}

// A vowel held perfectly steady: one period of a spoken held vowel, from the middle of its voiced
// part (the reference's period there, rounded to whole samples), repeated for a second with 10 ms
// fades. Its pitch is the file's rate over the period, exactly.
bool loopPeriod (const Material& vowel, std::vector<Material>& list)
{
    const auto a = readMono (vowel.original);
    const auto reference = referencePitch (a);
    const auto first = std::find_if (reference.begin(), reference.end(), [] (double hz) { return hz > 0.0; });
    const auto last = std::find_if (reference.rbegin(), reference.rend(), [] (double hz) { return hz > 0.0; });
    size_t middle = (size_t) ((first - reference.begin()) + (reference.rend() - last - 1)) / 2;
    while (middle + 1 < reference.size() && reference[middle] <= 0.0)
        ++middle;
    if (reference.empty() || reference[middle] <= 0.0)
    {
        std::fprintf (stderr, "%s: no pitch found\n", vowel.name.toRawUTF8());
        return false;
    }
    const int period = (int) std::lround (a.rate / reference[middle]);
    const int start = (int) (middle * hop * a.rate);
    const int n = (int) a.rate, fade = (int) (0.01 * a.rate);
    juce::AudioBuffer<float> out (1, n);
    for (int i = 0; i < n; ++i)
        out.setSample (0, i, a.samples[(size_t) (start + i % period)] * (float) std::min ({ 1.0, (double) i / fade, (double) (n - 1 - i) / fade }));

    Material m { "looped " + vowel.name.fromFirstOccurrenceOf ("held ", false, false), vowel.original.getSiblingFile (
                     "looped-" + vowel.original.getFileName()), {}, true, a.rate / period };
    juce::WavAudioFormat wav;
    m.original.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (m.original.createOutputStream().release(), a.rate, 1, 32, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (out, 0, n))
    {
        std::fprintf (stderr, "%s: could not write\n", m.original.getFullPathName().toRawUTF8());
        return false;
    }
    list.push_back (m);
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // The material goes to a temporary folder, removed at the end, or with --keep DIR to DIR.
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kivo-follow-speech", "");
    bool printFrames = false, keep = false;
    juce::StringArray given;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--frames")
            printFrames = true;
        else if (arg == "--keep" && i + 1 < argc)
        {
            folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
            keep = true;
        }
        else
            given.add (arg);
    }
    folder.createDirectory();
    struct Cleanup
    {
        juce::File f;
        bool keep;
        ~Cleanup()
        {
            if (! keep)
                f.deleteRecursively();
        }
    } cleanup { folder, keep };

    std::vector<Material> material;
    bool ok = true;
    for (int i = 0; i < given.size(); ++i)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (given[i]);
        const auto copy = folder.getChildFile (juce::String (i + 1) + "-" + file.getFileName());
        ok = ok && file.copyFileTo (copy);
        material.push_back ({ file.getFileName(), copy, {}, false });
    }
    if (material.empty())
    {
        const juce::String phrase = "How are you today? I think the weather will change soon, so bring a coat. "
                                    "Seven hundred people came to the music festival on Sunday!";
        for (const char* voice : { "en", "en+f3" })
            for (int pitch : { 0, 30, 50, 80, 99 })
                ok = ok && speak (folder, material, voice, pitch, phrase, false, 150);

        // The demo's own voice, made by its script.
        const auto demo = folder.getChildFile ("demo");
        ok = ok && run ({ "bash", juce::String (KIVO_SOURCE_DIR) + "/scripts/demo-material.sh", demo.getFullPathName() });
        material.push_back ({ "demo voice", demo.getChildFile ("voice.wav"), {}, false });

        for (const char* voice : { "en", "en+f3" })
            for (int pitch : { 10, 50, 90 })
                for (const char* vowel : { "[[a::::::::::::::::]]", "[[i::::::::::::]]", "[[u::::::::::::]]" })
                    ok = ok && speak (folder, material, voice, pitch, vowel, true, 80);
        for (size_t i = 0, spoken = material.size(); ok && i < spoken; ++i)
            if (material[i].held)
                ok = loopPeriod (Material (material[i]), material);
    }
    for (auto& m : material)
        ok = ok && resample (m);
    if (! ok)
    {
        std::fprintf (stderr, "could not make the material (espeak-ng and sox are installed by scripts/setup.sh)\n");
        return 1;
    }

    const auto measureFile = [printFrames] (const Material& m)
    {
        if (printFrames)
            std::printf ("%s\n", m.name.toRawUTF8());
        return measure (readMono (m.original), readMono (m.resampled), m.held, printFrames);
    };

    std::printf ("%-34s %6s %6s %9s %7s %9s\n", "speech", "frames", "flips", "oct.err", "heard", "<50 cents");
    Result all;
    for (const auto& m : material)
        if (! m.held)
        {
            const auto r = measureFile (m);
            std::printf ("%-34s %6d %6d %9d %7d %8.1f%%\n", m.name.toRawUTF8(), r.frames, r.flips, r.octaveErrors,
                         r.heardOctaveErrors, 100.0 * r.within / std::max (1, r.frames));
            all.flips += r.flips;
            all.octaveErrors += r.octaveErrors;
            all.heardOctaveErrors += r.heardOctaveErrors;
            all.frames += r.frames;
            all.within += r.within;
        }
    std::printf ("%-34s %6d %6d %9d %7d %8.1f%%\n", "all speech", all.frames, all.flips, all.octaveErrors, all.heardOctaveErrors,
                 100.0 * all.within / std::max (1, all.frames));

    // Spoken held vowels glide with the voice's intonation: their steadiness is the tracked pitch's
    // distance from the reference. Looped periods stand still: the tracked pitch itself.
    double worstDeviation = 0.0, worstDeviationMax = 0.0, worstLoopSd = 0.0, worstLoopMax = 0.0, worstLoopError = 0.0;
    int heldFlips = 0;
    for (const bool looped : { false, true })
    {
        if (looped)
            std::printf ("\n%-38s %6s %5s %8s %8s %8s\n", "looped period (cents)", "frames", "flips", "sd", "max", "median");
        else
            std::printf ("\n%-38s %6s %5s %8s %8s %8s %8s %8s\n", "held vowel (cents)", "frames", "flips", "sd", "max",
                         "-ref sd", "-ref max", "ref sd");
        for (const auto& m : material)
            if (m.held && (m.trueHz > 0.0) == looped)
            {
                const auto r = measureFile (m);
                heldFlips += r.flips;
                if (looped)
                {
                    const double error = 1200.0 * std::log2 (r.medianHz / m.trueHz);
                    std::printf ("%-38s %6d %5d %8.1f %8.1f %+8.1f\n", m.name.toRawUTF8(), r.heldFrames, r.flips, r.spreadSd,
                                 r.spreadMax, error);
                    worstLoopSd = std::max (worstLoopSd, r.spreadSd);
                    worstLoopMax = std::max (worstLoopMax, r.spreadMax);
                    worstLoopError = std::max (worstLoopError, std::abs (error));
                }
                else
                {
                    std::printf ("%-38s %6d %5d %8.1f %8.1f %8.1f %8.1f %8.1f\n", m.name.toRawUTF8(), r.heldFrames, r.flips,
                                 r.spreadSd, r.spreadMax, r.deviationSd, r.deviationMax, r.referenceSd);
                    worstDeviation = std::max (worstDeviation, r.deviationSd);
                    worstDeviationMax = std::max (worstDeviationMax, r.deviationMax);
                }
            }
    }
    std::printf ("held vowels: %d flips; spoken: worst sd %.1f, max %.1f cents from the reference; looped: worst sd %.1f, "
                 "max %.1f cents, median within %.1f cents of the true pitch\n",
                 heldFlips, worstDeviation, worstDeviationMax, worstLoopSd, worstLoopMax, worstLoopError);
    return 0;
}
