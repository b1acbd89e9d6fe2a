/*
 * Splits a Markdown page into hand-written and generated pieces, then rebuilds the page or
 * compares it with what a maker function gives for each part name. parse does the splitting and
 * the syntax checks, and the other methods read the pieces it leaves. The marker lines themselves
 * are stored in the hand-written pieces, so joining the pieces in order reproduces the page, and
 * regenerating replaces just the text between markers.
 */
#include "MarkedPage.h"

#include "DocsError.h"

#include <regex>

namespace kivo::docs
{
namespace
{
const juce::String beginMarker ("<!-- BEGIN GENERATED "), endMarker ("<!-- END GENERATED ");

// The part named by a marker line of the given kind, or an empty string when the line is no such marker.
juce::String markerName (const juce::String& line, const juce::String& marker)
{
    // The name ends at the first space or colon, so "<!-- BEGIN GENERATED x-buses: written by
    // scripts/docs.sh -->" gives "x-buses".
    const auto trimmed = line.trim();
    if (! trimmed.startsWith (marker) || ! trimmed.endsWith ("-->"))
        return {};
    return trimmed.substring (marker.length()).upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (":", false, false);
}

// The lines of a text, each with its line ending.
juce::StringArray linesOf (const juce::String& text)
{
    juce::StringArray lines;
    int start = 0;
    while (start < text.length())
    {
        const auto end = text.indexOfChar (start, '\n');
        const auto next = end < 0 ? text.length() : end + 1;
        lines.add (text.substring (start, next));
        start = next;
    }
    return lines;
}

// The end marker needs a line of its own: generated text without a final newline would run into
// it, and the next parse would not recognise the marker. Empty text becomes one blank line.
juce::String endingWithNewline (const juce::String& text) { return text.endsWithChar ('\n') ? text : text + "\n"; }
} // namespace

MarkedPage MarkedPage::parse (const juce::String& text, const juce::String& sourceName)
{
    MarkedPage page;
    page.source = sourceName;

    const auto lines = linesOf (text);
    Piece current { {}, {}, 1 };
    int openedAt = 0;
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        const auto at = sourceName + ":" + juce::String (i + 1) + ": ";
        const auto begins = markerName (line, beginMarker);
        const auto ends = markerName (line, endMarker);

        if (begins.isNotEmpty())
        {
            if (current.part.isNotEmpty())
                throw DocsError (at + "part '" + begins + "' begins inside part '" + current.part + "'");
            current.text << line;
            page.pieces.push_back (current);
            current = { {}, begins, i + 2 };
            openedAt = i + 1;
        }
        else if (ends.isNotEmpty())
        {
            // This also catches an end marker outside a part, where current.part is empty.
            if (ends != current.part)
                throw DocsError (at + "end of part '" + ends + "' without its begin marker");
            page.pieces.push_back (current);
            current = { line, {}, i + 1 };
        }
        else
        {
            current.text << line;
        }
    }
    if (current.part.isNotEmpty())
        throw DocsError (sourceName + ":" + juce::String (openedAt) + ": part '" + current.part + "' is never closed");
    page.pieces.push_back (current);
    return page;
}

juce::StringArray MarkedPage::partNames() const
{
    juce::StringArray names;
    for (const auto& piece : pieces)
        if (piece.part.isNotEmpty())
            names.add (piece.part);
    return names;
}

juce::String MarkedPage::regenerated (const Maker& make) const
{
    juce::String text;
    for (const auto& piece : pieces)
        text << (piece.part.isEmpty() ? piece.text : endingWithNewline (make (piece.part)));
    return text;
}

juce::StringArray MarkedPage::differences (const Maker& make) const
{
    juce::StringArray found;
    for (const auto& piece : pieces)
    {
        if (piece.part.isEmpty())
            continue;
        const auto committed = linesOf (piece.text);
        const auto now = linesOf (endingWithNewline (make (piece.part)));
        // StringArray gives an empty string for an index past its end, while a real line holds at
        // least one character, so a missing or surplus line counts as a difference.
        for (int i = 0; i < std::max (committed.size(), now.size()); ++i)
            if (committed[i] != now[i])
            {
                found.add (source + ":" + juce::String (piece.firstLine + i) + ": generated part '" + piece.part
                           + "' differs from the code (the page has '" + committed[i].trimEnd() + "', the code gives '"
                           + now[i].trimEnd() + "'); run scripts/docs.sh");
                break;
            }
    }
    return found;
}

// Group 1 of the pattern is a Markdown target and group 2 an attribute value. The backslash before
// the last quote keeps the raw string literal from ending there. Targets that are bare anchors are
// skipped, and "guide.md#mix" becomes "guide.md", listed once.
juce::StringArray MarkedPage::localLinks() const
{
    // Markdown links and images, and HTML src and href attributes.
    static const std::regex link (R"(\]\(([^)\s]+)(?:\s+"[^"]*")?\)|(?:src|href)="([^"]+)\")");

    juce::StringArray paths;
    for (const auto& piece : pieces)
    {
        const auto text = piece.text.toStdString();
        for (std::sregex_iterator it (text.begin(), text.end(), link), end; it != end; ++it)
        {
            const juce::String target ((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
            if (target.startsWithChar ('#') || target.contains ("://") || target.startsWith ("mailto:"))
                continue;
            paths.addIfNotAlreadyThere (target.upToFirstOccurrenceOf ("#", false, false));
        }
    }
    return paths;
}
} // namespace kivo::docs
