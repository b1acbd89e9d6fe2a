#pragma once

#include "Report.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// The checks a strict host applies to a plug-in. Each works on processors made by the subject's
// factory, so the same functions validate a bundle loaded through a plug-in format and a processor
// built into the test program.
namespace kivo::validate
{
// The largest output magnitude the engines' look-ahead limiter lets through (-0.3 dBFS).
inline constexpr float limiterCeiling = 0.96605086f;

struct Subject
{
    juce::String name;
    std::function<std::unique_ptr<juce::AudioProcessor>()> create;
    // Locks the plug-in format's wrapper takes around every block (its callback lock), and heap
    // allocations it makes in every block (the framework's VST3 wrapper remaps channels that way).
    int wrapperLocksPerBlock = 0;
    int wrapperAllocationsPerBlock = 0;
    // The format wrapper reallocates when a block is longer than the one before (the framework's
    // LV2 wrapper resizes its buffer keeping the content): the real-time check then uses blocks of
    // one size, as most hosts of the format do.
    bool wrapperAllocatesWhenBlocksGrow = false;
    // The format forbids blocks longer than the prepared maximum (LV2's bounded block length).
    bool boundedBlockLength = false;
    // The format reports no tail (the framework's LV2 host).
    bool tailUnknown = false;
    // The host shows a switch as "On" or "Off" but reads such text back as a number, i.e. off (the
    // framework's LV2 host, for an atom:Bool parameter): the automation check does not read a
    // switch's text back.
    bool switchTextReadsAsNumber = false;
    // Why the host cannot open the plug-in's editor safely while it runs; empty when it can.
    juce::String editorUnsafeInHost;
    // Where the plug-in's code is loaded from (part of its path), so that the real-time check counts
    // the plug-in's calls and not the hosting code's. Empty: the processor is built in.
    juce::String codeModule;
};

struct Options
{
    int strictness = 5; // 1..10: scales repetitions and durations
    juce::int64 seed = 1;
    bool withEditor = true; // whether the thread checks open the editor
    // Whether a timing figure (the silence check's block times) can fail the run. Test suites turn it
    // off: on a loaded or instrumented machine the figures are reported but prove nothing.
    bool timingFails = true;
};

// Which checks exist, in the order `runAllChecks` runs them.
void checkIdentity (const Subject&, const Options&, Report&);
void checkProcessing (const Subject&, const Options&, Report&);
void checkAutomation (const Subject&, const Options&, Report&);
void checkState (const Subject&, const Options&, Report&);
void checkStateFuzz (const Subject&, const Options&, Report&);
void checkBuses (const Subject&, const Options&, Report&);
void checkSignalPath (const Subject&, const Options&, Report&);
void checkThreads (const Subject&, const Options&, Report&);
void checkRealtime (const Subject&, const Options&, Report&);
void checkSilence (const Subject&, const Options&, Report&);
void checkNonFiniteInput (const Subject&, const Options&, Report&);

void runAllChecks (const Subject&, const Options&, Report&);

// Runs the named checks only (names as in the list above without "check", lower case, e.g. "state").
void runChecks (const juce::StringArray& names, const Subject&, const Options&, Report&);
juce::StringArray allCheckNames();

// Outside a framework application nobody installs an X error handler, and Xlib's default one ends
// the process on the first error, e.g. when a window asks for window-manager properties on a bare
// virtual display. Editors opened by the checks must not end the run that way.
void ignoreXErrors();

// Helpers shared with the format-specific checks.
juce::String parameterIdOf (juce::AudioProcessorParameter&);
// The plug-in's own parameters: neither the host's bypass nor those a format wrapper adds.
juce::Array<juce::AudioProcessorParameter*> checkableParameters (juce::AudioProcessor&);
bool isAddedByWrapper (juce::AudioProcessorParameter&);
} // namespace kivo::validate
