/*
 * Turns the notes text into a list in line order and looks entries up by ID. load() passes a
 * file's text to parse(), which stops at the first bad line, so a returned object has no empty
 * field and no repeated ID.
 */
#include "ControlNotes.h"

#include "DocsError.h"

namespace kivo::docs
{
ControlNotes ControlNotes::parse (const juce::String& text, const juce::String& name)
{
    ControlNotes result;
    result.sourceName = name;

    const auto lines = juce::StringArray::fromLines (text);
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        // Blank and # lines count too, so the number matches the one an editor shows.
        const auto at = name + ":" + juce::String (i + 1) + ": ";
        const auto fields = juce::StringArray::fromTokens (line, "|", "");
        // Empty tokens are kept: "a||b" passes here and fails the next check. A '|' inside the
        // sentence fails here.
        if (fields.size() != 3)
            throw DocsError (at + "expected 'id | where | what it does', got '" + line + "'");

        Note note { fields[0].trim(), fields[1].trim(), fields[2].trim() };
        if (note.id.isEmpty() || note.where.isEmpty() || note.sound.isEmpty())
            throw DocsError (at + "a field is empty");
        if (result.find (note.id) != nullptr)
            throw DocsError (at + "'" + note.id + "' is described twice");
        result.notes.push_back (std::move (note));
    }
    return result;
}

ControlNotes ControlNotes::load (const juce::File& file)
{
    if (! file.existsAsFile())
        throw DocsError (file.getFullPathName() + ": not found");
    return parse (file.loadFileAsString(), file.getFullPathName());
}

const ControlNotes::Note* ControlNotes::find (const juce::String& id) const
{
    for (const auto& note : notes)
        if (note.id == id)
            return &note;
    return nullptr;
}
} // namespace kivo::docs
