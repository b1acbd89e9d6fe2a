#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kivo::docs
{
// The written half of a control table: for each parameter ID, where the control sits in the editor
// and a sentence on what it does to the sound. One line per parameter, "id | where | sound";
// blank lines and lines starting with # are skipped.
class ControlNotes
{
public:
    struct Note
    {
        juce::String id, where, sound;
    };

    // Throws DocsError naming the source and line for a malformed or repeated line.
    static ControlNotes parse (const juce::String& text, const juce::String& sourceName);
    static ControlNotes load (const juce::File&);

    const Note* find (const juce::String& id) const;
    const std::vector<Note>& all() const { return notes; }
    const juce::String& source() const { return sourceName; }

private:
    std::vector<Note> notes;
    juce::String sourceName;
};
} // namespace kivo::docs
