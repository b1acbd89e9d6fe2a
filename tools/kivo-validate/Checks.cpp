/*
 * Puts an audio plug-in through a table of named checks and writes the findings to a Report.
 * runChecks walks that table and hands each function the same Subject, which creates fresh
 * instances, and the same Options, which give the random seed and the strictness that scales the
 * work. Inside a check, a HostDriver typically prepares an instance and feeds it blocks, and the
 * BlockStats it returns are merged and judged through Report::expect. The checks belong on the
 * message thread, because they run JUCE's dispatch loop themselves to let posted messages through.
 */
#include "Checks.h"

#include "HostDriver.h"
#include "RealtimeWatch.h"

#include <algorithm>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif
#include <atomic>
#include <cmath>
#include <iostream>
#include <map>
#include <regex>
#include <thread>
#include <vector>

namespace kivo::validate
{
namespace
{
using Input = HostDriver::Input;

// The checks occupy the message thread, so posted calls, timers and window events wait until a
// loop like this one runs.
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Closes an editor the way a host window does: hidden, off the desktop, then deleted once the
// messages its window caused are handled. JUCE 7.0.5's XEmbedComponent (which the framework's LV2
// host embeds plug-in windows with) answers a ConfigureNotify with an asynchronous call on itself,
// so deleting it while that call is queued makes the host read freed memory.
void closeEditor (std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    // checkThreads passes its editor here even when it opened none.
    if (editor == nullptr)
        return;
    editor->setVisible (false);
    pump (10);
    editor->removeFromDesktop();
    pump (10);
    // Clears the caller's own pointer, so calling again with it does nothing.
    editor.reset();
    pump (5);
}

// Turns an amount of work meant for strictness 10 into the amount for the strictness asked for,
// held to 1..10. An amount of 40 becomes 20 at strictness 5 and 4 at strictness 1. The result is
// at least 1, so a loop bounded by it runs at least once.
int scaled (const Options& o, int atHighest)
{
    return std::max (1, atHighest * juce::jlimit (1, 10, o.strictness) / 10);
}

// Creates a fresh instance that the caller owns. A missing one is recorded as a failure but not
// thrown, so each caller still has to test for null.
std::unique_ptr<juce::AudioProcessor> make (const Subject& s, Report& report, const juce::String& check)
{
    auto p = s.create();
    report.expect (p != nullptr, check, "the factory returned no processor");
    return p;
}

// Lists the inputs before the outputs, in bus order. A stereo effect with its side-chain off reads
// "in:Stereo in:off out:Stereo".
juce::String describeLayout (const juce::AudioProcessor::BusesLayout& layout)
{
    juce::StringArray parts;
    for (const auto& set : layout.inputBuses)
        parts.add ("in:" + (set.isDisabled() ? juce::String ("off") : set.getDescription()));
    for (const auto& set : layout.outputBuses)
        parts.add ("out:" + (set.isDisabled() ? juce::String ("off") : set.getDescription()));
    return parts.joinIntoString (" ");
}

// Choices, switches and integer parameters: compared by step, not by value.
bool isDiscrete (juce::AudioProcessorParameter& p)
{
    // The step count decides too, for parameters that set neither flag. JUCE's default count for a
    // continuous parameter is far above 1000, so such a parameter stays continuous here.
    return p.isDiscrete() || p.isBoolean() || p.getNumSteps() <= 1000;
}

int stepIndex (juce::AudioProcessorParameter& p, float normalised)
{
    const int steps = std::max (2, p.getNumSteps());
    return juce::roundToInt (juce::jlimit (0.0f, 1.0f, normalised) * (float) (steps - 1));
}

// The values follow the order of the array, so they can only be compared with parameters listed in
// the same order, as checkableParameters lists them for instances of one plug-in.
std::vector<float> valuesOf (const juce::Array<juce::AudioProcessorParameter*>& params)
{
    std::vector<float> v;
    for (auto* p : params)
        v.push_back (p->getValue());
    return v;
}

// Random values as a host sets them: a choice or switch to one of its steps.
void randomise (const juce::Array<juce::AudioProcessorParameter*>& params, juce::Random& r)
{
    for (auto* p : params)
    {
        // The minimum of two keeps the division by steps - 1 away from zero. With 5 steps the draw
        // is 0 to 4, which sets 0, 0.25, 0.5, 0.75 or 1.
        const int steps = std::max (2, p->getNumSteps());
        p->setValueNotifyingHost (isDiscrete (*p) ? (float) r.nextInt (steps) / (float) (steps - 1) : r.nextFloat());
    }
}

// Lets the format wrappers pass values between host and plug-in: one short block, and the messages
// the restore posted.
void settle (HostDriver& driver)
{
    // The order matters: the first block carries values into a wrapped plug-in, the loop delivers
    // what was posted in answer, and the second block runs with the result. The driver must be
    // prepared beforehand.
    driver.process (32, Input::silence, false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    driver.process (32, Input::silence, false);
}

// Compares parameter values: exactly (same step) for choices and switches, within 0.1 of the
// normalised range for the others. (A format host keeps the value it set, while the plug-in may
// round it to its own steps, e.g. an integer parameter it describes to the host as continuous.)
// Returns the mismatches.
juce::StringArray compareValues (const juce::Array<juce::AudioProcessorParameter*>& params,
                                 const std::vector<float>& expected)
{
    juce::StringArray mismatches;
    // Only positions that both lists have are compared. A difference in the set of parameters is
    // for checkIdentity to find.
    for (int i = 0; i < params.size() && i < (int) expected.size(); ++i)
    {
        auto* p = params[i];
        const float v = p->getValue(), e = expected[(size_t) i];
        // NaN is handled first, because it has no step and its distance to anything is never
        // within 0.1. Two NaNs count as equal, so a value that was already NaN is not taken for a
        // change. For the rest, 0.45 against 0.5 is the same step of a 5-step choice (1.8 and 2
        // both round to 2), while 0.3 is step 1 and a mismatch.
        const bool same = std::isnan (v) || std::isnan (e) ? std::isnan (v) && std::isnan (e)
                          : isDiscrete (*p)                ? stepIndex (*p, v) == stepIndex (*p, e)
                                                           : std::abs (v - e) <= 0.1f;
        if (! same)
            mismatches.add (parameterIdOf (*p) + " is " + juce::String (v, 6) + ", expected "
                            + juce::String (expected[(size_t) i], 6));
    }
    return mismatches;
}

juce::MemoryBlock saveState (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Runs a processor on another thread until stopped, recording what went wrong.
class AudioThread
{
public:
    // Does not prepare the driver. The caller prepares it for blocks of blockSize before start and
    // releases it after stop, so that neither call overlaps a block in progress.
    AudioThread (juce::AudioProcessor& p, juce::int64 seed, int blockSize) : driver (p, seed), size (blockSize) {}

    void start()
    {
        // Set before the thread exists, or its loop could read false at the first test and end at
        // once.
        running = true;
        thread = std::thread ([this]
        {
            while (running.load())
            {
                // Sizes run from 1 to the prepared size. The driver's random generator belongs to
                // this thread while it runs, so checkThreads draws its parameter changes from
                // another one.
                const auto stats = driver.process (1 + driver.random.nextInt (size), Input::noise, true);
                blocks.fetch_add (1);
                // Counts blocks and not samples: a block with hundreds of bad samples adds one.
                if (stats.nonFinite > 0 || stats.subnormal > 0 || stats.overCeiling())
                    badBlocks.fetch_add (1);
            }
        });
    }

    // Lets the block in progress finish and then waits for the thread. A second call finds nothing
    // to join, so the destructor can follow an explicit stop.
    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    // Destroying a std::thread that is still joinable ends the program, so every way out of the
    // owner has to pass through stop.
    ~AudioThread() { stop(); }

    // Public so that checkThreads can prepare it before start and release it after stop; nothing
    // outside touches it in between.
    HostDriver driver;
    std::atomic<long> blocks { 0 }, badBlocks { 0 };

private:
    int size;
    std::atomic<bool> running { false };
    std::thread thread;
};

} // namespace

// Xlib's default handler ends the process on a protocol error, such as a request for a window that
// is already gone. The replacement returns and lets the run go on. It holds for the whole process
// and is not undone.
void ignoreXErrors()
{
#if JUCE_LINUX
    // The library is looked up at run time, so the tool needs neither X11 headers nor a link to
    // it, and without the library this does nothing. It is left open because the handler stays
    // installed in it.
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
    {
        using Handler = int (*) (void*, void*);
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
    }
#endif
}

// Hosted parameters give their own ID. The others are named by position, such as "#3", which stays
// the same between instances only while the order does.
juce::String parameterIdOf (juce::AudioProcessorParameter& p)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&p))
        return hosted->getParameterID();
    return "#" + juce::String (p.getParameterIndex());
}

// Decides by the start of the name alone. checkableParameters leaves these parameters out, and
// checkIdentity counts them without describing them.
bool isAddedByWrapper (juce::AudioProcessorParameter& p)
{
    // The framework's VST3 wrapper offers one parameter per MIDI controller and channel to hosts
    // that cannot send controllers as events; they are not the plug-in's own.
    return p.getName (64).startsWith ("MIDI CC ");
}

// The parameters the checks may change at random and compare. Bypass is left out, since a random
// value could switch off the very processing under test. The order is that of getParameters, and
// the pointers belong to the processor, so they must not be used after it is gone.
juce::Array<juce::AudioProcessorParameter*> checkableParameters (juce::AudioProcessor& processor)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    for (auto* p : processor.getParameters())
        if (p != processor.getBypassParameter() && ! isAddedByWrapper (*p))
            result.add (p);
    return result;
}

//==============================================================================
void checkIdentity (const Subject& s, const Options& o, Report& report)
{
    // Reads the facts of one instance, its latency at three rates and its list of parameter IDs,
    // then closes it and compares the IDs of further instances with that list.
    const juce::String check = "identity";
    auto p = make (s, report, check);
    if (p == nullptr)
        return;

    report.info (check, "name \"" + p->getName() + "\", tail " + juce::String (p->getTailLengthSeconds()) + " s, MIDI in/out/effect "
                            + juce::String ((int) p->acceptsMidi()) + "/" + juce::String ((int) p->producesMidi()) + "/"
                            + juce::String ((int) p->isMidiEffect()) + ", programs " + juce::String (p->getNumPrograms()));
    report.expect (p->getName().isNotEmpty(), check, "empty name");
    report.expect (! p->producesMidi() && ! p->isMidiEffect(), check, "produces MIDI or is a MIDI effect");
    // VST3 requires a name for every program; LV2 hosts list each program's preset under its name.
    for (int i = 0; i < p->getNumPrograms(); ++i)
        report.expect (p->getProgramName (i).trim().isNotEmpty(), check, "program " + juce::String (i) + " has no name");

    for (const bool isInput : { true, false })
        for (int i = 0; i < p->getBusCount (isInput); ++i)
            if (auto* bus = p->getBus (isInput, i))
                report.info (check, juce::String (isInput ? "input" : "output") + " bus " + juce::String (i) + " \"" + bus->getName()
                                        + "\": " + bus->getDefaultLayout().getDescription()
                                        + (bus->isEnabledByDefault() ? ", on by default" : ", off by default")
                                        + (bus->isEnabled() ? ", on" : ", off"));
    // Having an output bus is not enough: at least one output channel must be enabled in the
    // default layout.
    report.expect (p->getBusCount (false) > 0 && p->getTotalNumOutputChannels() > 0, check, "no enabled output");

    {
        // The scope ends the driver before the instance it was built on is reset further down.
        HostDriver driver (*p, o.seed);
        juce::StringArray latencies;
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            // Latency may depend on the sample rate, so it is read anew after each prepare.
            driver.prepare (rate, 512);
            pump (10); // hosted instances learn of a latency change through a message
            latencies.add (juce::String (rate / 1000.0) + " kHz: " + juce::String (p->getLatencySamples()));
            report.expect (p->getLatencySamples() >= 0, check, "negative latency");
        }
        report.info (check, "latency in samples: " + latencies.joinIntoString (", "));
        driver.release();
    }

    const auto params = p->getParameters();
    juce::StringArray ids, lines;
    int addedByWrapper = 0;
    for (auto* param : params)
    {
        // Wrapper parameters are spared the tests for a name and for a repeated ID, but their IDs
        // still go into the list, because the comparison below covers all the parameters of later
        // instances, in order.
        if (isAddedByWrapper (*param))
        {
            ++addedByWrapper;
            ids.add (parameterIdOf (*param));
            continue;
        }
        const auto id = parameterIdOf (*param);
        report.expect (param->getName (1024).trim().isNotEmpty(), check, "parameter " + id + " has no name");
        // Tested before the ID is added, or each one would find itself.
        report.expect (! ids.contains (id), check, "parameter ID " + id + " appears twice");
        ids.add (id);
        lines.add (id + " \"" + param->getName (1024) + "\" = " + param->getCurrentValueAsText()
                   + (param == p->getBypassParameter() ? " (bypass)" : ""));
    }
    report.info (check, juce::String (lines.size()) + " parameters: " + lines.joinIntoString ("; ")
                            + (addedByWrapper > 0 ? "; and " + juce::String (addedByWrapper) + " MIDI controller parameters of the format wrapper"
                                                  : juce::String()));

    // Closed first, so that from here on each instance is gone before the next is created.
    p.reset();
    const int opens = scaled (o, 20);
    for (int i = 0; i < opens; ++i)
    {
        auto q = make (s, report, check);
        if (q == nullptr)
            return;
        juce::StringArray again;
        for (auto* param : q->getParameters())
            again.add (parameterIdOf (*param));
        // The comparison covers order as well as content, so two parameters that swapped places
        // fail too. The first difference ends the loop, as further instances would mostly repeat
        // it.
        if (! report.expect (again == ids, check, "parameter IDs differ between instances"))
            break;
        // Every fourth instance also processes a block: numbers 0, 4, 8, 12 and 16 out of 20. The
        // others are destroyed without ever being prepared, so both lives of an instance are
        // covered.
        if (i % 4 == 0)
        {
            HostDriver driver (*q, o.seed + i);
            driver.prepare (44100.0, 256);
            driver.process (256, Input::noise, true);
            driver.release();
        }
    }
    report.info (check, "opened and closed " + juce::String (opens + 1) + " instances; IDs stable");
}

//==============================================================================
void checkProcessing (const Subject& s, const Options& o, Report& report)
{
    const juce::String check = "processing";
    auto p = make (s, report, check);
    if (p == nullptr)
        return;

    HostDriver driver (*p, o.seed);
    // Audio time per rate and block size: 0.03 s at strictness 1, rising to 0.12 s at strictness
    // 10.
    const double seconds = 0.1 * juce::jlimit (1, 10, o.strictness) / 10.0 + 0.02;
    long blocks = 0;
    juce::StringArray problems;

    const auto run = [&] (int n, const juce::String& where)
    {
        const auto stats = driver.process (n, Input::noise, true);
        ++blocks;
        const auto text = stats.problems();
        // Keeps the first eight descriptions, so that a plug-in failing in every block does not
        // flood the report.
        if (text.isNotEmpty() && problems.size() < 8)
            problems.add (where + ": " + text);
    };

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int size : { 1, 7, 64, 512, 1024 })
        {
            // A new rate or size without releaseResources in between, as hosts do.
            driver.prepare (rate, size);
            const auto where = juce::String (rate) + " Hz, block " + juce::String (size);
            // At strictness 10, 44.1 kHz and 64 samples this is 0.12 * 44100 / 64, so 82 blocks.
            // At strictness 1 and 1024 samples it would be a single block, which the minimum
            // raises to 4.
            const int count = std::max (4, (int) (seconds * rate / size));
            for (int b = 0; b < count; ++b)
                run (size, where);
            // nextInt (size + 1) gives 0 to size, so empty blocks occur as well, which some hosts
            // send.
            for (int b = 0; b < scaled (o, 40); ++b)
                run (driver.random.nextInt (size + 1), where + ", random sizes");
            // For a prepared size of 512 this is 1027 samples. It is left out where the format
            // promises the plug-in that no block exceeds the prepared size.
            if (! s.boundedBlockLength)
                run (size * 2 + 3, where + ", block larger than prepared");
        }
    }
    driver.release();

    for (const auto& text : problems)
        report.fail (check, text);
    report.info (check, juce::String (blocks) + " blocks at 44.1/48/96 kHz, sizes 1/7/64/512/1024, random sizes 0..max"
                            + (s.boundedBlockLength ? juce::String (" (no oversized block: the format bounds block length)")
                                                    : juce::String (", one oversized block per size")));
}

//==============================================================================
void checkAutomation (const Subject& s, const Options& o, Report& report)
{
    const juce::String check = "automation";
    auto p = make (s, report, check);
    if (p == nullptr)
        return;

    const auto params = checkableParameters (*p);
    HostDriver driver (*p, o.seed);
    driver.prepare (48000.0, 512);

    // First part: audio has to stay clean while values jump between blocks. The second part,
    // further down, leaves the audio aside and tests the conversion between values and text.
    const int blocks = scaled (o, 3000);
    BlockStats all;
    // Without parameters the loop is skipped, as there would be no index to draw.
    for (int b = 0; b < blocks && ! params.isEmpty(); ++b)
    {
        const int changes = driver.random.nextInt (11);
        // Sends any value from 0 up to 1, also ones between the steps of a choice, which randomise
        // avoids. The same parameter can be hit more than once before a block.
        for (int c = 0; c < changes; ++c)
            params[driver.random.nextInt (params.size())]->setValueNotifyingHost (driver.random.nextFloat());
        all.merge (driver.process (32, Input::noise, true));
    }
    report.expect (all.problems().isEmpty(), check, "output while automating: " + all.problems());
    report.info (check, juce::String (blocks) + " blocks of 32 samples, up to 10 random parameter changes before each");
    driver.release();

    int roundTrips = 0, switchesSkipped = 0;
    for (auto* param : params)
    {
        // Text such as "On" cannot come back through a host that reads it as a number, so these
        // switches are counted and left out.
        if (s.switchTextReadsAsNumber && param->isBoolean())
        {
            ++switchesSkipped;
            continue;
        }
        // Both ends and the quarters, then five random values: ten per parameter.
        juce::Array<float> values { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
        for (int k = 0; k < 5; ++k)
            values.add (driver.random.nextFloat());
        for (const float v : values)
        {
            // Goes from value to text, back to a value and to text again, and compares the two
            // texts rather than the two values, because text rounds. If 0.5004 shows "50 %" and
            // reads back as 0.5, that is fine as long as 0.5 shows "50 %" too.
            const auto text = param->getText (v, 1024);
            const float back = param->getValueForText (text);
            const auto textAgain = param->getText (back, 1024);
            ++roundTrips;
            const auto id = parameterIdOf (*param);
            // Either failure ends the loop for this parameter, so each one adds at most one
            // failure.
            if (! report.expect (std::isfinite (back) && back >= 0.0f && back <= 1.0f, check,
                                 id + ": text \"" + text + "\" reads back as " + juce::String (back)))
                break;
            if (! report.expect (textAgain == text, check, id + ": " + juce::String (v) + " shows \"" + text + "\", which reads back as "
                                                              + juce::String (back) + " shown \"" + textAgain + "\""))
                break;
        }
    }
    report.info (check, juce::String (roundTrips) + " value-text-value round trips"
                            + (switchesSkipped > 0 ? ", none for the " + juce::String (switchesSkipped)
                                                         + " switches, whose text the host reads as a number"
                                                   : juce::String()));
}

//==============================================================================
void checkState (const Subject& s, const Options& o, Report& report)
{
    const juce::String check = "state";
    auto a = make (s, report, check);
    if (a == nullptr)
        return;

    const auto params = checkableParameters (*a);
    HostDriver driver (*a, o.seed);
    driver.prepare (48000.0, 256);
    driver.process (256, Input::noise, true);

    randomise (params, driver.random);
    // Without this the state could be saved before the wrapper has handed the random values to the
    // plug-in.
    settle (driver);
    const auto state = saveState (*a);

    // The values as the plug-in holds them: a format host keeps the value it set, which the plug-in
    // may have rounded to its own steps, and learns the plug-in's value only when a restore changes
    // it. A fresh instance restoring the state shows them.
    std::vector<float> saved;
    {
        auto reference = make (s, report, check);
        if (reference == nullptr)
            return;
        HostDriver referenceDriver (*reference, o.seed + 3);
        referenceDriver.prepare (48000.0, 256);
        reference->setStateInformation (state.getData(), (int) state.getSize());
        settle (referenceDriver);
        // These values, not the ones set on the first instance, are what every later comparison
        // uses.
        saved = valuesOf (checkableParameters (*reference));
        referenceDriver.release();
    }
    report.expect (state.getSize() > 0, check, "empty state");

    for (int round = 0; round < scaled (o, 10); ++round)
    {
        // Moves the values away from the saved ones first; otherwise a restore that did nothing
        // would pass.
        randomise (params, driver.random);
        settle (driver);
        a->setStateInformation (state.getData(), (int) state.getSize());
        settle (driver);
        const auto wrong = compareValues (params, saved);
        if (! report.expect (wrong.isEmpty(), check, "after save, randomise, restore: " + wrong.joinIntoString ("; ")))
            break;
    }

    // Compared byte for byte, so anything in the state that varies between two saves of the same
    // settings, such as a time stamp or an unstable order of entries, fails here.
    const auto again = saveState (*a);
    report.expect (again == state, check, "restoring and saving again changes the state (" + juce::String ((int) state.getSize())
                                              + " bytes before, " + juce::String ((int) again.getSize()) + " after)");

    // A second instance has never held these values. Anything the plug-in leaves out of its state
    // would still be present in the first instance, and its absence shows only here.
    auto b = make (s, report, check);
    if (b == nullptr)
        return;
    HostDriver other (*b, o.seed + 1);
    other.prepare (48000.0, 256);
    b->setStateInformation (state.getData(), (int) state.getSize());
    settle (other);
    const auto wrong = compareValues (checkableParameters (*b), saved);
    report.expect (wrong.isEmpty(), check, "a fresh instance restoring the state: " + wrong.joinIntoString ("; "));
    report.expect (saveState (*b) == state, check, "a fresh instance saves the restored state differently");

    // A state restored before prepareToPlay, as hosts do when opening a project.
    auto c = make (s, report, check);
    if (c == nullptr)
        return;
    // No driver exists yet at this point. The prepare that follows uses another rate and block
    // size, and it must not set the restored values back to their defaults.
    c->setStateInformation (state.getData(), (int) state.getSize());
    HostDriver third (*c, o.seed + 2);
    third.prepare (44100.0, 128);
    settle (third);
    const auto wrongBeforePrepare = compareValues (checkableParameters (*c), saved);
    report.expect (wrongBeforePrepare.isEmpty(), check, "restored before prepareToPlay: " + wrongBeforePrepare.joinIntoString ("; "));

    report.info (check, juce::String ((int) state.getSize()) + "-byte state: restores after randomising, saves identical bytes, "
                                                                "restores into fresh instances");
    driver.release();
    other.release();
    third.release();
}

namespace
{
// A format host wraps the plug-in's own state in its own format (the VST3 host's XML, the LV2
// host's Turtle), carrying it as base64 text. The fuzzing damages that payload and wraps it again,
// so that the damage reaches the plug-in and not the host's parser.
struct StatePayload
{
    // The plug-in's own bytes, which the fuzzing damages, and what the wrapper put behind them,
    // which goes back undamaged. The trailer stays empty if none is recognised.
    juce::MemoryBlock data, trailer;
    // Where the base64 text stands in the host's state, in bytes. While searching, length is also
    // the mark that a longer match has to beat.
    size_t start = 0, length = 0;
    // False means that data is the whole state, and that wrapPayload passes damaged blocks on as
    // they are.
    bool wrapped = false;
};

// The framework's VST3 wrapper appends its own data to the plug-in's state: a zero int64, a value
// tree, the tree's size as an int64 and "JUCEPrivateData". JUCE 7.0.5 trusts that size when reading
// (a damaged one makes it read far outside the block), so the damage is kept to the plug-in's part.
void splitWrapperTrailer (StatePayload& payload)
{
    static const juce::String identifier ("JUCEPrivateData");
    const auto size = payload.data.getSize();
    const auto idSize = (size_t) identifier.length();
    const auto* bytes = static_cast<const char*> (payload.data.getData());
    // The smallest trailer has 31 bytes: 8 for the zero, 8 for the size and 15 for the identifier,
    // around an empty tree. The size is tested first, because the comparison reads backwards from
    // the end of the block.
    if (size < idSize + 16 || juce::String (bytes + size - idSize, idSize) != identifier)
        return;
    juce::int64 privateSize = 0;
    // Copied out because the number can lie at any address, aligned or not. It is stored in
    // little-endian order, hence the swap on big-endian machines.
    std::memcpy (&privateSize, bytes + size - idSize - 8, 8);
    privateSize = (juce::int64) juce::ByteOrder::swapIfBigEndian ((juce::uint64) privateSize);
    // The stored size is checked against the real one before anything is computed from it. The
    // test for a negative value comes first, since the cast would turn it into a huge positive
    // one. On a mismatch the payload stays whole.
    if (privateSize < 0 || (size_t) privateSize + idSize + 16 > size)
        return;
    // In a 500-byte payload with a 100-byte tree, 500 - 15 - 16 - 100 = 369 bytes are the
    // plug-in's and the last 131 are the trailer.
    const auto pluginSize = size - idSize - 16 - (size_t) privateSize;
    // Must come before setSize, because bytes points into the block that is about to shrink.
    payload.trailer = juce::MemoryBlock (bytes + pluginSize, size - pluginSize);
    payload.data.setSize (pluginSize);
}

// Looks for the plug-in's state inside whatever text the host wrote around it, without parsing the
// host's format: the longest piece of JUCE base64 that decodes is taken as the payload.
StatePayload findPayload (const juce::MemoryBlock& state)
{
    StatePayload payload;
    const std::string text (static_cast<const char*> (state.getData()), state.getSize());
    // JUCE's base64 text begins with the number of bytes and a dot. Asking for 16 or more
    // characters after the dot passes over ordinary decimal numbers such as 1.5.
    static const std::regex base64 (R"([0-9]+\.[./0-9A-Za-z+]{16,})");
    for (std::sregex_iterator it (text.begin(), text.end(), base64), end; it != end; ++it)
    {
        // Only a match longer than the best so far is decoded, so short ones cost little and the
        // longest one that decodes wins.
        if ((size_t) it->length() <= payload.length)
            continue;
        juce::MemoryBlock decoded;
        // Digits and letters that merely look like base64 may fail to decode. A result of eight
        // bytes or fewer is ignored too, as it could hold no more than the header of JUCE's binary
        // XML.
        if (decoded.fromBase64Encoding (it->str()) && decoded.getSize() > 8)
        {
            payload.data = decoded;
            payload.start = (size_t) it->position();
            payload.length = (size_t) it->length();
            payload.wrapped = true;
        }
    }
    // A state without such text, as from a processor with no host format around it, is itself the
    // payload. A trailer is looked for only in a decoded one.
    if (! payload.wrapped)
        payload.data = state;
    else
        splitWrapperTrailer (payload);
    return payload;
}

// The reverse of findPayload: puts the trailer behind the damaged bytes, encodes both and sets the
// text in the place of the old one. The damaged part may have any length, as the encoding carries
// its own byte count: 100 bytes with a 131-byte trailer give text that starts with "231.".
juce::MemoryBlock wrapPayload (const juce::MemoryBlock& state, const StatePayload& payload, const juce::MemoryBlock& damaged)
{
    if (! payload.wrapped)
        return damaged;
    const std::string text (static_cast<const char*> (state.getData()), state.getSize());
    auto withTrailer = damaged;
    withTrailer.append (payload.trailer.getData(), payload.trailer.getSize());
    const auto replaced = text.substr (0, payload.start) + withTrailer.toBase64Encoding().toStdString()
                          + text.substr (payload.start + payload.length);
    return juce::MemoryBlock (replaced.data(), replaced.size());
}
} // namespace

//==============================================================================
void checkStateFuzz (const Subject& s, const Options& o, Report& report)
{
    const juce::String check = "state-fuzz";
    auto p = make (s, report, check);
    if (p == nullptr)
        return;

    const auto params = checkableParameters (*p);
    HostDriver driver (*p, o.seed);
    driver.prepare (48000.0, 256);
    randomise (params, driver.random);
    settle (driver);
    const auto hostState = saveState (*p);
    // Restores the instance's own state once, so that host and plug-in agree on the values before
    // the first comparison.
    p->setStateInformation (hostState.getData(), (int) hostState.getSize());
    settle (driver);
    const auto payload = findPayload (hostState);
    const auto& valid = payload.data;
    // Null when the plug-in's state is not JUCE's binary XML. The "damaged XML" case then passes
    // on the undamaged bytes.
    const auto validXml = juce::AudioProcessor::getXmlFromBinary (valid.getData(), (int) valid.getSize());

    // A hang shows as one call that never returns: a watchdog ends the run with a message.
    std::atomic<juce::int64> callStarted { 0 };
    std::atomic<bool> done { false };
    // callStarted is 0 while no restore is running; otherwise it holds the start time in
    // milliseconds. The watchdog looks at it ten times a second. It cannot interrupt a stuck call,
    // so it ends the whole process.
    std::thread watchdog ([&]
    {
        while (! done.load())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            const auto started = callStarted.load();
            if (started != 0 && juce::Time::getMillisecondCounter() - started > 20000)
            {
                std::cout << "  [" << check << "] FAIL: setStateInformation has not returned for 20 s (hang)" << std::endl;
                // Runs no destructors or exit handlers, which could themselves wait for the stuck
                // thread. The message is already out, since std::endl flushes it.
                std::_Exit (3);
            }
        }
    });

    // The number of blocks of each kind for the summary, and the number of faults of each sort,
    // which also tells the first fault of a sort from the later ones.
    std::map<juce::String, int> counts, faults;
    int changedByParseableBlocks = 0, parseableBlocks = 0;
    const int total = scaled (o, 4000);
    auto& r = driver.random;
    const auto* bytes = static_cast<const juce::uint8*> (valid.getData());
    const int size = (int) valid.getSize();

    for (int i = 0; i < total; ++i)
    {
        juce::MemoryBlock block;
        juce::String kind;
        // The five kinds take turns, so 4000 blocks are 800 of each.
        switch (i % 5)
        {
            case 0: // truncated: every length once for short states, then random lengths
                kind = "truncated";
                // For a 300-byte state the lengths are 0, 1, 2 and so on up to 299, and from i =
                // 1500 they are random in the same range. The full length never occurs, so each
                // block lacks at least one byte. The inner minimum keeps the modulus and the
                // random range above zero for an empty state.
                block.append (bytes, (size_t) (i / 5 < size ? (i / 5) % std::max (1, size) : r.nextInt (std::max (1, size))));
                break;
            case 1: // bit flips
            {
                kind = "bit-flipped";
                block = valid;
                auto* data = static_cast<juce::uint8*> (block.getData());
                // One to eight flips at random places. The test of size avoids drawing an index
                // into an empty block.
                for (int f = 1 + r.nextInt (8); --f >= 0 && size > 0;)
                    data[r.nextInt (size)] ^= (juce::uint8) (1 << r.nextInt (8));
                break;
            }
            case 2: // random bytes, sometimes behind the binary-XML header of the valid state
            {
                kind = "random";
                // From empty to nearly twice the valid size, so both shorter and longer blocks
                // than the real one occur.
                const int n = r.nextInt (std::max (2, size * 2));
                block.setSize ((size_t) n);
                auto* data = static_cast<juce::uint8*> (block.getData());
                for (int k = 0; k < n; ++k)
                    data[k] = (juce::uint8) r.nextInt (256);
                // With the real first eight bytes in front, the random rest gets past a test of
                // the marker and reaches the code behind it. Without them, most blocks are turned
                // away at once.
                if (r.nextBool() && n >= 8 && size >= 8)
                    std::memcpy (data, bytes, 8);
                break;
            }
            case 3: // well-formed XML with damaged content
            {
                kind = "damaged XML";
                if (validXml == nullptr)
                {
                    block.append (bytes, (size_t) size);
                    break;
                }
                // A deep copy, so that each round starts from undamaged XML.
                auto xml = std::make_unique<juce::XmlElement> (*validXml);
                juce::Array<juce::XmlElement*> elements { xml.get() };
                // Only the root and its direct children can be picked for damage.
                for (auto* child : xml->getChildIterator())
                    elements.add (child);
                // Texts that upset number parsing in different ways: not finite, beyond the range
                // of a float, too large for an integer, no number at all, invalid UTF-8, or a
                // plain number outside 0..1. The draws below use 14, the length of this list, so
                // the two have to change together.
                static const char* garbage[] = { "nan", "inf", "-inf", "1e39", "-1e39", "", "abc", "0x7fffffff", "-1",
                                                 "99999999999999999999", "\xc3\x28", "1.5", "PARAM", "0" };
                for (int m = 1 + r.nextInt (4); --m >= 0;)
                {
                    // Each of the one to four changes picks its element anew, so several can fall
                    // on the same one.
                    auto* e = elements[r.nextInt (elements.size())];
                    switch (r.nextInt (4))
                    {
                        case 0:
                            if (e->getNumAttributes() > 0)
                                e->setAttribute (e->getAttributeName (r.nextInt (e->getNumAttributes())), garbage[r.nextInt (14)]);
                            break;
                        case 1:
                            if (e != xml.get())
                            {
                                // Must leave the list before it is deleted, or a later change in
                                // this loop could pick a dangling pointer. The root is spared,
                                // because it is what gets written out.
                                elements.removeFirstMatchingValue (e);
                                xml->removeChildElement (e, true);
                            }
                            break;
                        case 2:
                        {
                            // The XML tree owns it once it is added. It is not put into the list,
                            // so later changes pass it by.
                            auto* extra = new juce::XmlElement (r.nextBool() ? "PARAM" : "JUNK");
                            extra->setAttribute ("id", garbage[r.nextInt (14)]);
                            extra->setAttribute ("value", garbage[r.nextInt (14)]);
                            xml->addChildElement (extra);
                            break;
                        }
                        default:
                            // This can rename the root too, so the plug-in also meets XML of a
                            // type it does not expect.
                            e->setTagName (r.nextBool() ? "PARAM" : "X" + juce::String (r.nextInt (100)));
                            break;
                    }
                }
                // Writes a new, matching header, so that only the content is damaged and the block
                // gets as far as the plug-in's own handling of its XML.
                juce::AudioProcessor::copyXmlToBinary (*xml, block);
                break;
            }
            default: // a valid header announcing more text than follows, or a huge length
            {
                kind = "bad length";
                block = valid;
                if (size >= 8)
                {
                    auto* data = static_cast<juce::uint8*> (block.getData());
                    // In JUCE's binary XML the length of the text follows a four-byte marker. The
                    // choices are a value that reads as -1 when taken as signed, the largest
                    // signed value, four times the size of the state, and zero.
                    const juce::uint32 lengths[] = { 0xffffffffu, 0x7fffffffu, (juce::uint32) size * 4u, 0u };
                    const auto len = lengths[r.nextInt (4)];
                    std::memcpy (data + 4, &len, 4);
                }
                break;
            }
        }
        ++counts[kind];

        // Read afresh each time, since an earlier well-formed block may have changed the values
        // rightfully.
        const auto before = valuesOf (params);
        // JUCE's own reader decides whether a block counts as usable, not the way it was damaged:
        // a truncated or bit-flipped block may still parse. It looks at the plug-in's part, before
        // the host's wrapping goes around it.
        const bool parseable = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()) != nullptr;
        const auto wrapped = wrapPayload (hostState, payload, block);
        // Set and cleared directly around the restore, so that the time limit does not cover
        // settling and comparing.
        callStarted = (juce::int64) juce::Time::getMillisecondCounter();
        p->setStateInformation (wrapped.getData(), (int) wrapped.getSize());
        callStarted = 0;

        // Settling runs the message loop for 5 ms, which would add 20 s over 4000 blocks. A
        // well-formed block always needs it, because its values are judged right below; of the
        // others, every sixteenth gets it.
        if (i % 16 == 0 || parseable)
            settle (driver);

        // Every fault is counted and the first of each sort described; the fuzzing goes on, so that
        // a sanitizer sees every block.
        const auto fault = [&] (const juce::String& sort, const juce::String& text)
        {
            if (faults[sort]++ == 0)
                report.fail (check, text);
        };

        const auto after = valuesOf (params);
        // Two different rules: an unusable block must leave the values as they were, while a
        // well-formed one may change them, but only to finite values within 0..1.
        if (! parseable)
        {
            const auto wrong = compareValues (params, before);
            if (! wrong.isEmpty())
                fault ("changed", "an unusable " + kind + " block (" + juce::String ((int) block.getSize())
                                      + " bytes) changed parameters: " + wrong.joinIntoString ("; "));
        }
        else
        {
            juce::StringArray outOfRange;
            for (int k = 0; k < params.size(); ++k)
                if (! (std::isfinite (after[(size_t) k]) && after[(size_t) k] >= 0.0f && after[(size_t) k] <= 1.0f))
                    outOfRange.add (parameterIdOf (*params[k]) + " = " + juce::String (after[(size_t) k]));
            // The quoted text starts behind the eight-byte header and is cut at 400 bytes. The
            // outer maximum gives a length of zero for a block that ends before that.
            if (! outOfRange.isEmpty())
                fault ("range", "a " + kind + " block set normalised values outside 0..1: " + outOfRange.joinIntoString (", ")
                                    + " (state text: "
                                    + juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                                              std::max (0, std::min (400, (int) block.getSize() - 8)))
                                          .replace ("\n", " ")
                                    + ")");
            changedByParseableBlocks += before != after ? 1 : 0;
            ++parseableBlocks;
        }

        // Audio is checked at blocks 0, 64, 128 and so on. The kind is i % 5, which there runs 0,
        // 4, 3, 2, 1, so every kind gets its turn.
        if (i % 64 == 0)
        {
            const auto stats = driver.process (256, Input::noise, true);
            if (stats.problems().isNotEmpty())
                fault ("output", "output after a " + kind + " block: " + stats.problems());
        }
    }

    // The watchdog uses variables of this function and must be joined before they go, so nothing
    // between its start and this line may return.
    done = true;
    watchdog.join();

    // The plug-in still takes a good state after all that.
    p->setStateInformation (hostState.getData(), (int) hostState.getSize());
    settle (driver);
    // Comparing bytes with the state from before the fuzzing also shows damage that stayed behind
    // inside the plug-in without changing any parameter.
    report.expect (saveState (*p) == hostState, check, "after the fuzzing, restoring the good state no longer saves the same bytes");

    juce::StringArray summary, faultSummary;
    for (const auto& [kind, n] : counts)
        summary.add (juce::String (n) + " " + kind);
    for (const auto& [sort, n] : faults)
        faultSummary.add (juce::String (n) + (sort == "changed" ? " unusable blocks changed parameters"
                                             : sort == "range"  ? " blocks set values outside 0..1"
                                                                : " blocks were followed by bad output"));
    // Comes on top of the single descriptions reported in the loop and says how often each sort
    // occurred.
    if (! faultSummary.isEmpty())
        report.fail (check, faultSummary.joinIntoString (", "));
    report.info (check, juce::String (total) + " damaged " + (payload.wrapped ? "plug-in states inside the host's state" : "blocks") + " (" + summary.joinIntoString (", ") + "); "
                            + juce::String (parseableBlocks) + " of them well-formed, " + juce::String (changedByParseableBlocks)
                            + " of which changed values");
    driver.release();
}

//==============================================================================
void checkBuses (const Subject& s, const Options& o, Report& report)
{
    const juce::String check = "buses";
    auto p = make (s, report, check);
    if (p == nullptr)
        return;

    // Each bus is switched alone, tried out and switched back, so the layout must equal this one
    // again at the end.
    const auto defaultLayout = p->getBusesLayout();
    report.info (check, "default layout: " + describeLayout (defaultLayout));
    HostDriver driver (*p, o.seed);
    juce::StringArray toggled;

    for (const bool isInput : { true, false })
    {
        for (int i = 0; i < p->getBusCount (isInput); ++i)
        {
            auto* bus = p->getBus (isInput, i);
            // Every bus but the main ones; a main input that starts off is switched on as well.
            if (bus == nullptr || (i == 0 && ! (isInput && ! bus->isEnabledByDefault())))
                continue;

            const bool wasOn = bus->isEnabled();
            // Buses may only be changed while the plug-in is not prepared, so a release comes
            // before each call of enable.
            driver.release();
            const bool changed = bus->enable (! wasOn);
            const auto name = juce::String (isInput ? "input \"" : "output \"") + bus->getName() + "\" " + (wasOn ? "off" : "on");
            // The result of enable and the actual state are both tested, in case they disagree. A
            // plug-in may refuse a layout, so this is noted and not failed.
            if (! changed || bus->isEnabled() == wasOn)
            {
                toggled.add (name + ": refused");
                continue;
            }
            driver.prepare (48000.0, 512);
            BlockStats stats;
            // 40 blocks of 512 samples are about 0.43 s at 48 kHz.
            for (int b = 0; b < 40; ++b)
                stats.merge (driver.process (512, Input::noise, true));
            report.expect (stats.problems().isEmpty(), check, name + ": " + stats.problems());
            toggled.add (name);

            driver.release();
            // If this failed, the buses after it would be tried on a layout that is not the
            // default.
            report.expect (bus->enable (wasOn) && bus->isEnabled() == wasOn, check, name + ": cannot switch back");
        }
    }

    // Tested as a whole, because a plug-in may alter other buses along with the one being
    // switched, which the test of a single bus does not see.
    report.expect (p->getBusesLayout() == defaultLayout, check, "layout after switching back is " + describeLayout (p->getBusesLayout()));
    driver.prepare (48000.0, 512);
    const auto stats = driver.process (512, Input::noise, true);
    report.expect (stats.problems().isEmpty(), check, "default layout again: " + stats.problems());
    driver.release();
    report.info (check, toggled.isEmpty() ? juce::String ("no optional buses") : "switched: " + toggled.joinIntoString ("; "));
}

//==============================================================================
void checkSignalPath (const Subject& s, const Options& o, Report& report)
{
    const juce::String check = "signal-path";
    // Plays 1.5 s through a fresh instance with a chord held and gathers statistics of the later
    // part. Gives false if there is no instance or no enabled bus for the voice, and then leaves
    // the statistics untouched.
    const auto measure = [&] (bool withVoice, BlockStats& settled) -> bool
    {
        auto p = make (s, report, check);
        if (p == nullptr)
            return false;
        HostDriver driver (*p, o.seed);
        driver.prepare (48000.0, 512);
        auto* bus = p->getBus (true, driver.voiceBus);
        if (bus == nullptr || ! bus->isEnabled())
            return false;
        driver.holdChord (true);
        // 140 blocks. The first 46, about 0.49 s, do not count, which leaves time for latency,
        // attacks and smoothing to pass.
        const int blocks = (int) (1.5 * 48000.0 / 512.0);
        for (int b = 0; b < blocks; ++b)
        {
            const auto stats = driver.process (512, withVoice ? Input::voice : Input::silence, false);
            if (b >= blocks / 3)
                settled.merge (stats);
        }
        driver.release();
        return true;
    };

    BlockStats voiced, silent;
    auto probe = make (s, report, check);
    if (probe == nullptr)
        return;
    // This instance only supplies the names for the messages; each measurement creates its own, so
    // the voice of one run cannot ring on in the silent one.
    const int bus = sideChainOrMainInput (*probe);
    const auto busName = probe->getBus (true, bus) != nullptr ? probe->getBus (true, bus)->getName() : juce::String ("(none)");
    const bool instrument = probe->acceptsMidi();
    probe.reset();

    // No input for the voice is a property of the plug-in and not an error, so the check ends with
    // a note.
    if (! measure (true, voiced) || ! measure (false, silent))
    {
        report.info (check, "no enabled input bus to carry a voice: skipped");
        return;
    }

    // The floor makes an output of exact zero read as -200 dB instead of minus infinity.
    const auto dB = [] (double x) { return juce::String (juce::Decibels::gainToDecibels (x, -200.0), 1) + " dB"; };
    report.info (check, "voice on \"" + busName + "\"" + (instrument ? " with a held chord" : "") + ": output RMS " + dB (voiced.rms())
                            + "; silence on it: output peak " + dB (silent.peak));
    // The limit of 0.001 is -60 dB.
    report.expect (voiced.rms() > 1.0e-3, check, "a voice on \"" + busName + "\"" + (instrument ? " with a held chord" : "")
                                                     + " gives no output (RMS " + dB (voiced.rms()) + ")");
    // Judged by peak, because a single click would hardly show in the RMS. An instrument has the
    // chord held in this run too, so the notes alone must not make a sound.
    report.expect (silent.peak < 1.0e-3, check, "silence on \"" + busName + "\" gives output (peak " + dB (silent.peak) + ")");
    report.expect (voiced.problems().isEmpty() && silent.problems().isEmpty(), check,
                   "output: " + voiced.problems() + " " + silent.problems());
}

//==============================================================================
void checkThreads (const Subject& s, const Options& o, Report& report)
{
    const juce::String check = "threads";
    auto p = make (s, report, check);
    if (p == nullptr)
        return;
    const auto params = checkableParameters (*p);

    // States to restore from a background thread.
    std::vector<juce::MemoryBlock> states;
    {
        // The states are made before the audio thread starts. Having four different ones means
        // that successive restores really change values.
        juce::Random r (o.seed);
        for (int k = 0; k < 4; ++k)
        {
            randomise (params, r);
            states.push_back (saveState (*p));
        }
    }

    // Declared after the processor, so on any return its destructor stops the thread before the
    // processor is destroyed.
    AudioThread audio (*p, o.seed, 512);
    audio.driver.prepare (48000.0, 512);
    audio.start();

    // Starts from the option and the plug-in. On Linux the subject or a missing display can still
    // rule the editor out, and the report then says why.
    bool editors = o.withEditor && p->hasEditor();
#if JUCE_LINUX
    if (editors && s.editorUnsafeInHost.isNotEmpty())
    {
        report.info (check, "the editor is not opened: " + s.editorUnsafeInHost);
        editors = false;
    }
    if (editors && juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        report.info (check, "no display: the editor is not opened (run under xvfb-run to include it)");
        editors = false;
    }
#endif
    if (editors)
        ignoreXErrors();
    int opened = 0;
    if (editors)
    {
        for (int i = 0; i < scaled (o, 40); ++i)
        {
            // createEditorIfNeeded hands back an editor that is still open, so each one has to be
            // closed before the next round to get a new one.
            std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
            if (! report.expect (editor != nullptr, check, "hasEditor() but no editor"))
                break;
            editor->addToDesktop (0);
            editor->setVisible (true);
            // Every fifth editor stays for 60 ms, so that timers and painting get going; the
            // others are closed after 10 ms, possibly with work still queued.
            pump (i % 5 == 0 ? 60 : 10);
            closeEditor (editor);
            ++opened;
        }
    }

    // Restores from a background thread, with the editor open.
    std::unique_ptr<juce::AudioProcessorEditor> editor (editors ? p->createEditorIfNeeded() : nullptr);
    if (editor != nullptr)
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
    }
    std::atomic<bool> restoring { true };
    const int restores = scaled (o, 200);
    // Cycles through the four states. Its last step clears the flag that the loop below waits on.
    std::thread restorer ([&]
    {
        for (int k = 0; k < restores; ++k)
            p->setStateInformation (states[(size_t) k % states.size()].getData(), (int) states[(size_t) k % states.size()].getSize());
        restoring = false;
    });
    // The message thread keeps dispatching during the restores. Code under test may post to it or
    // wait for it, so joining straight away could leave both threads waiting.
    while (restoring.load())
        pump (5);
    restorer.join();
    // Gives the messages posted by the last restores time to arrive before the next part begins.
    pump (50);

    // Parameters set on the message thread while the audio thread runs.
    juce::Random r (o.seed + 7);
    const int changes = scaled (o, 5000);
    for (int k = 0; k < changes && ! params.isEmpty(); ++k)
    {
        params[r.nextInt (params.size())]->setValueNotifyingHost (r.nextFloat());
        // Lets the messages from these changes through once per hundred, which makes 50 short
        // pauses for 5000 changes.
        if (k % 100 == 0)
            pump (1);
    }
    pump (50);
    // The editor closes while audio is still running, as it does in a host; only then is the
    // thread stopped.
    closeEditor (editor);

    audio.stop();
    audio.driver.release();
    report.expect (audio.badBlocks.load() == 0, check, juce::String (audio.badBlocks.load()) + " blocks with bad output");
    // Backs up the line above: with no blocks at all, zero bad ones would prove nothing.
    report.expect (audio.blocks.load() > 0, check, "the audio thread processed nothing");
    report.info (check, "audio thread processed " + juce::String (audio.blocks.load()) + " blocks while: editor opened and closed "
                            + juce::String (opened) + " times, " + juce::String (restores) + " restores on a background thread"
                            + (editor != nullptr || editors ? " with the editor open" : "") + ", " + juce::String (changes)
                            + " parameter changes on the message thread");
}

//==============================================================================
void checkRealtime (const Subject& s, const Options& o, Report& report)
{
    const juce::String check = "realtime";
    if (! realtimeWatchAvailable())
    {
        report.info (check, "allocation and lock counting is not built into this executable (sanitizer build): skipped");
        return;
    }
    auto p = make (s, report, check);
    if (p == nullptr)
        return;

    const auto params = checkableParameters (*p);
    HostDriver driver (*p, o.seed);
    // This setting outlasts the driver and this function, so it is set again after the loops.
    countOnlyCallsFrom (s.codeModule.toRawUTF8());
    RealtimeCounts blockCounts;
    // The second hook overwrites blockCounts each time, so the numbers have to be read after one
    // block and before the next.
    driver.beforeBlock = [&] { startRealtimeWatch(); };
    driver.afterBlock = [&] { blockCounts = stopRealtimeWatch(); };

    // The locks the wrapper is known to take, and one more if the plug-in accepts MIDI: a wrapper
    // with 2 gives a budget of 3.
    const int lockBudget = s.wrapperLocksPerBlock + (p->acceptsMidi() ? 1 : 0);
    const bool hosted = s.codeModule.isNotEmpty();
    long allocations = 0, maxLocks = 0, blocks = 0, blocksOverBudget = 0, allocationsOverAllowance = 0;
    for (const double rate : { 44100.0, 96000.0 })
    {
        driver.prepare (rate, 512);
        driver.process (512, Input::noise, true); // the first block after preparing is not counted
        for (int b = 0; b < scaled (o, 600); ++b)
        {
            // A format host hands parameter changes to the plug-in inside the block, where the
            // framework's parameter takes its listener lock: only built-in processors get them here.
            if (b % 4 == 0 && ! params.isEmpty() && ! hosted)
                params[driver.random.nextInt (params.size())]->setValueNotifyingHost (driver.random.nextFloat());
            // Where the wrapper allocates for a growing block, each block has the size of the
            // uncounted first one, so none grows. Otherwise sizes run from 1 to 512.
            const int size = s.wrapperAllocatesWhenBlocksGrow ? 512 : 1 + driver.random.nextInt (512);
            // 25 blocks of noise alternate with 25 of silence, since a plug-in may take other
            // paths when its input falls silent.
            driver.process (size, b % 50 < 25 ? Input::noise : Input::silence, true);
            ++blocks;
            allocations += blockCounts.allocations;
            // Taken per block and not from the sum, so quiet blocks cannot make up for busy ones.
            // With 2 allowed, blocks of 5 and 0 give 3 too many, while the sum would give 5 - 4 =
            // 1.
            allocationsOverAllowance += std::max (0L, blockCounts.allocations - s.wrapperAllocationsPerBlock);
            maxLocks = std::max (maxLocks, blockCounts.locks);
            blocksOverBudget += blockCounts.locks > lockBudget ? 1 : 0;
        }
    }
    // The driver is declared before blockCounts and so outlives it. Clearing the hooks leaves none
    // that refers to it.
    driver.beforeBlock = nullptr;
    driver.afterBlock = nullptr;
    driver.release();
    countOnlyCallsFrom ("");

    report.info (check, juce::String (blocks) + (s.wrapperAllocatesWhenBlocksGrow ? " blocks of 512 samples" : " blocks of 1 to 512 samples") + (s.codeModule.isNotEmpty() ? juce::String (" (counting calls from the plug-in's code)") : juce::String())
                            + ": " + juce::String (allocations) + " heap allocations, at most "
                            + juce::String (maxLocks) + " locks per block (allowed " + juce::String (lockBudget) + ": "
                            + juce::String (s.wrapperLocksPerBlock) + " by the format wrapper"
                            + (p->acceptsMidi() ? ", 1 for the keyboard state" : "") + ")");
    if (s.wrapperAllocationsPerBlock > 0)
        report.info (check, "allowed: " + juce::String (s.wrapperAllocationsPerBlock) + " allocations per block by the format wrapper");
    report.expect (allocationsOverAllowance == 0, check, juce::String (allocationsOverAllowance) + " heap allocations during processing"
                                                            + (s.wrapperAllocationsPerBlock > 0 ? " beyond the format wrapper's" : ""));
    report.expect (blocksOverBudget == 0, check, juce::String (blocksOverBudget) + " blocks took more than " + juce::String (lockBudget)
                                                     + " locks (at most " + juce::String (maxLocks) + ")");
}

//==============================================================================
void checkSilence (const Subject& s, const Options& o, Report& report)
{
    const juce::String check = "silence";
    auto p = make (s, report, check);
    if (p == nullptr)
        return;

    HostDriver driver (*p, o.seed);
    driver.prepare (48000.0, 512);
    // The tail is at least 0.5 s, even if the plug-in reports less, and 6 s where the format does
    // not tell. With 0.5 s the silent part below lasts 2.5 s, or 234 blocks.
    const auto tail = std::max (0.5, s.tailUnknown ? 6.0 : p->getTailLengthSeconds());

    std::vector<double> signalTimes, silenceTimes;
    // Processes one block and, if given a list, adds the time it took in clock ticks. A null list
    // still runs the block and returns its statistics.
    const auto timed = [&] (Input input, bool notes, std::vector<double>* times)
    {
        const auto start = juce::Time::getHighResolutionTicks();
        const auto stats = driver.process (512, input, notes);
        if (times != nullptr)
            times->push_back ((double) (juce::Time::getHighResolutionTicks() - start));
        return stats;
    };

    driver.holdChord (true);
    BlockStats during;
    const int signalBlocks = (int) (1.0 * 48000.0 / 512.0) + scaled (o, 300);
    // The first 20 blocks are processed but not timed, as they include one-time costs such as cold
    // caches. At strictness 10 there are 93 + 300 = 393 blocks in all.
    for (int b = 0; b < signalBlocks; ++b)
        during.merge (timed (b % 2 == 0 ? Input::noise : Input::voice, false, b >= 20 ? &signalTimes : nullptr));
    // The chord must end here, or an instrument could go on sounding through the silence.
    driver.allNotesOff();

    // Silent input for the tail and two seconds more.
    const int silentBlocks = (int) ((tail + 2.0) * 48000.0 / 512.0);
    BlockStats after;
    // Number of the last block that was not exactly zero, or -1 if all were. Block 9 gives (9 + 1)
    // * 512 / 48 = 106.7 ms in the report.
    int lastNonZero = -1;
    for (int b = 0; b < silentBlocks; ++b)
    {
        const auto stats = timed (Input::silence, false, nullptr);
        after.merge (stats);
        if (! stats.allZero())
            lastNonZero = b;
    }
    // Silence is timed only now, after the tail. What is left in filters and delays has then
    // decayed furthest, which is where denormal numbers would slow the code.
    BlockStats settled;
    for (int b = 0; b < scaled (o, 300); ++b)
        settled.merge (timed (Input::silence, false, &silenceTimes));
    driver.release();

    report.expect (during.problems().isEmpty(), check, "with signal: " + during.problems());
    report.expect (after.problems().isEmpty() && settled.problems().isEmpty(), check,
                   "on silence: " + after.problems() + " " + settled.problems());

    // On a shared machine a block is now and then preempted, which lengthens it by whole time slices;
    // the low end of each distribution is what the code itself costs.
    const auto lowPercentile = [] (std::vector<double> v)
    {
        // Takes its list by value, since sorting must not disturb the caller's. Of 300 times it
        // picks number 30 in rising order.
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 10];
    };
    // 20 us on silence against 10 us on signal gives 2.0, which is above the limit of 1.5. The
    // minimum of one tick prevents a division by zero.
    const double ratio = lowPercentile (silenceTimes) / std::max (1.0, lowPercentile (signalTimes));
    const auto toMicroseconds = [] (double ticks) { return 1.0e6 * ticks / (double) juce::Time::getHighResolutionTicksPerSecond(); };
    report.info (check, juce::String ("decays to exact zero: ") + (lastNonZero + 1 < silentBlocks || settled.allZero() ? "yes" : "no")
                            + (lastNonZero >= 0 ? ", after " + juce::String ((lastNonZero + 1) * 512.0 / 48.0, 0) + " ms" : juce::String())
                            + "; peak after the tail " + juce::String (settled.peak) + "; block time (10th percentile) on signal "
                            + juce::String (toMicroseconds (lowPercentile (signalTimes)), 1) + " us, on silence "
                            + juce::String (toMicroseconds (lowPercentile (silenceTimes)), 1) + " us, ratio silence/signal "
                            + juce::String (ratio, 2));
    // Only a clear slowdown (as denormals cause) fails.
    if (o.timingFails)
        report.expect (ratio <= 1.5, check, "blocks of silence take " + juce::String (ratio, 2) + " times as long as blocks of signal");
}

//==============================================================================
void checkNonFiniteInput (const Subject& s, const Options& o, Report& report)
{
    const juce::String check = "non-finite-input";
    auto probe = make (s, report, check);
    if (probe == nullptr)
        return;

    const auto defaultLayout = probe->getBusesLayout();
    // A second layout with each input that is off by default switched on in stereo, so that
    // side-chains get bad samples too.
    auto allOn = defaultLayout;
    for (auto& set : allOn.inputBuses)
        if (set.isDisabled())
            set = juce::AudioChannelSet::stereo();
    // Used only if it differs from the default and the plug-in accepts it.
    const bool tryAllOn = allOn != defaultLayout && probe->checkBusesLayoutSupported (allOn);
    probe.reset();

    // Absurd finite samples too: a host can deliver them, and they overflow the filters as surely.
    const float poisons[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max(), 2.0e38f };
    // Matched to the values above by position, so both lists need the same order and length.
    const char* poisonNames[] = { "NaN", "+inf", "-inf", "+3.4e38", "-3.4e38", "2e38" };
    int cases = 0, exact = 0;

    for (const bool everyBusOn : { false, true })
    {
        if (everyBusOn && ! tryAllOn)
            continue;
        // Created just to count the input channels, which depend on the layout.
        auto layoutProbe = make (s, report, check);
        if (layoutProbe == nullptr)
            return;
        if (everyBusOn)
            layoutProbe->setBusesLayout (allOn);
        const int numIn = layoutProbe->getTotalNumInputChannels();
        layoutProbe.reset();

        for (int channel = 0; channel < numIn; ++channel)
        {
            // Each channel and value gets a new pair of instances, so nothing left over from one
            // case reaches the next. Two input channels make 2 * 6 = 12 cases per layout.
            for (size_t k = 0; k < std::size (poisons); ++k)
            {
                auto p = make (s, report, check);
                auto twin = make (s, report, check);
                if (p == nullptr || twin == nullptr)
                    return;
                if (everyBusOn)
                {
                    p->setBusesLayout (allOn);
                    twin->setBusesLayout (allOn);
                }
                // Both drivers get the same seed and so the same noise and notes. The two
                // instances then differ only in the bad samples.
                HostDriver a (*p, o.seed), b (*twin, o.seed);
                a.prepare (48000.0, 512);
                b.prepare (48000.0, 512);
                a.holdChord (true);
                b.holdChord (true);
                // About 213 ms of signal, so that filters and delay lines are filled when the bad
                // value arrives.
                for (int w = 0; w < 20; ++w)
                {
                    a.process (512, Input::noise, true);
                    b.process (512, Input::noise, true);
                }
                a.poisonNextBlock (channel, poisons[k], 3);
                // The twin gets zeros where the other gets the bad value. A plug-in that replaces
                // bad samples with zeros can then match it exactly.
                b.zeroNextBlock (channel, 3);
                // From here, too, each block on one instance needs a matching one on the other. A
                // missing call would set the random sequences apart and make the comparison
                // worthless.
                BlockStats poisoned = a.process (512, Input::noise, true);
                b.process (512, Input::noise, true);
                // One clean block to recover in, then the output must match the twin's level.
                poisoned.merge (a.process (512, Input::noise, true));
                b.process (512, Input::noise, true);
                BlockStats later, reference;
                bool identical = true;
                for (int c = 0; c < 20; ++c)
                {
                    later.merge (a.process (512, Input::noise, true));
                    reference.merge (b.process (512, Input::noise, true));
                    // An exact match is only counted for the report and not required. After the
                    // first difference, memcmp is no longer called.
                    for (int ch = 0; ch < p->getTotalNumOutputChannels(); ++ch)
                        identical = identical
                                    && std::memcmp (a.buffer.getReadPointer (ch), b.buffer.getReadPointer (ch), 512 * sizeof (float)) == 0;
                }
                a.release();
                b.release();
                ++cases;
                exact += identical ? 1 : 0;

                const auto where = juce::String (poisonNames[k]) + " on input channel " + juce::String (channel)
                                   + (everyBusOn ? " (every input bus on)" : "");
                // With non-finite output the level means nothing, so the comparison below is
                // skipped for this case.
                if (! report.expect (poisoned.nonFinite == 0 && later.nonFinite == 0, check,
                                     where + ": non-finite output (" + juce::String (poisoned.nonFinite + later.nonFinite) + " samples)"))
                    continue;
                const double level = later.rms(), expected = reference.rms();
                // If the twin is as good as silent, a ratio would divide by almost nothing, so a
                // fixed limit applies. Otherwise the levels must lie within 3 dB: against 0.10, a
                // level of 0.13 is 2.3 dB up and passes, while 0.15 is 3.5 dB up and fails.
                const bool normal = expected < 1.0e-5 ? level < 1.0e-4
                                                      : std::abs (juce::Decibels::gainToDecibels (level / expected, -200.0)) < 3.0;
                report.expect (normal, check, where + ": output level " + juce::String (level, 6) + " after recovery, "
                                                  + juce::String (expected, 6) + " without the bad samples");
            }
        }
    }
    report.info (check, juce::String (cases) + " cases (NaN, +inf, -inf, +-3.4e38, 2e38 on each input channel" + (tryAllOn ? ", default and all-on layouts" : "")
                            + "); output identical to a clean twin after recovery in " + juce::String (exact) + " of them");
}

//==============================================================================
namespace
{
// Ties the name used to select a check to its function; all of them share this signature.
struct NamedCheck
{
    const char* name;
    void (*fn) (const Subject&, const Options&, Report&);
};

// The single list of names and their order. A row added here is enough for allCheckNames and
// runChecks to take it up. The names are for selecting and can differ from those in the report, as
// "statefuzz" does from "state-fuzz".
const NamedCheck namedChecks[] = {
    { "identity", checkIdentity },       { "processing", checkProcessing }, { "automation", checkAutomation },
    { "state", checkState },             { "statefuzz", checkStateFuzz },   { "buses", checkBuses },
    { "signalpath", checkSignalPath },   { "threads", checkThreads },       { "realtime", checkRealtime },
    { "silence", checkSilence },         { "nonfinite", checkNonFiniteInput },
};
} // namespace

juce::StringArray allCheckNames()
{
    juce::StringArray names;
    for (const auto& c : namedChecks)
        names.add (c.name);
    return names;
}

// Runs the chosen checks in the order of the table, whatever the order of names. A name given
// twice runs once, and one that is not in the table is passed over without a message.
void runChecks (const juce::StringArray& names, const Subject& s, const Options& o, Report& report)
{
    for (const auto& c : namedChecks)
    {
        if (! names.contains (c.name))
            continue;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Printed and flushed before the check starts, so that after a crash or a watchdog exit
        // the output still shows which check was running.
        std::cout << "- " << c.name << std::endl;
        // A standard exception fails only the check that threw it, and the remaining ones still
        // run.
        try
        {
            c.fn (s, o, report);
        }
        catch (const std::exception& e)
        {
            report.fail (c.name, juce::String ("exception: ") + e.what());
        }
        std::cout << "  (" << juce::String ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, 1) << " s)" << std::endl;
    }
}

void runAllChecks (const Subject& s, const Options& o, Report& report)
{
    runChecks (allCheckNames(), s, o, report);
}
} // namespace kivo::validate
