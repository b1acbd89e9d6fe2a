#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kivo::vstpreset
{
// The class ID by which a VST3 preset file names the plug-in it belongs to: the component class ID
// that JUCE's VST3 wrapper gives a plug-in with these four-character maker and plug-in codes, written
// as 32 hexadecimal digits.
juce::String componentClassId (const char* makerCode, const char* pluginCode);

// A whole .vstpreset file for a plug-in state, byte for byte as a VST3 host writes one for a plug-in
// built with JUCE's VST3 wrapper: the header, the component chunk (the state followed by the data the
// wrapper appends to it, bypass off), the wrapper's empty controller chunk and the chunk list.
juce::MemoryBlock write (const juce::String& classId, const juce::MemoryBlock& pluginState);

// What reading a file's bytes gave: the plug-in state, or why there is none.
struct ReadResult
{
    std::optional<juce::MemoryBlock> pluginState;
    juce::String problem; // set when pluginState is empty
};

// True when the bytes begin as a VST3 preset file does.
bool looksLikePresetFile (const void* data, size_t size) noexcept;

// Reads the plug-in state out of a .vstpreset file of the plug-in with `classId`. Every offset and
// size is checked against the file; a file of another plug-in, a damaged one or anything else gives
// no state and a short reason.
ReadResult read (const void* data, size_t size, const juce::String& classId);

// What a plug-in's setStateInformation restores from `data`: the bytes themselves, or, for a .vstpreset
// file of the plug-in (a standalone application hands a loaded file's bytes over as they are), the
// state inside it; nothing for a preset file that is damaged or another plug-in's.
std::optional<juce::MemoryBlock> stateToRestore (const void* data, int size, const juce::String& classId);
} // namespace kivo::vstpreset
