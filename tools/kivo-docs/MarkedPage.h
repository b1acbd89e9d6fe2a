#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace kivo::docs
{
// A Markdown page whose generated parts sit between two marker lines:
//     <!-- BEGIN GENERATED name: written by scripts/docs.sh -->
//     ...
//     <!-- END GENERATED name -->
// Everything outside the parts is written by hand and kept byte for byte.
class MarkedPage
{
public:
    using Maker = std::function<juce::String (const juce::String& name)>;

    // Throws DocsError naming the source and line for a part left open, an end marker without its
    // begin marker, or a part inside another.
    static MarkedPage parse (const juce::String& text, const juce::String& sourceName);

    juce::StringArray partNames() const;

    // The page with every part made anew.
    juce::String regenerated (const Maker&) const;

    // One line for each part whose text differs from what the maker gives now, naming the page,
    // the part and the first line that differs. Empty when the page is up to date.
    juce::StringArray differences (const Maker&) const;

    // The relative paths the page links to or shows (anchors cut off); web and mail links are left out.
    juce::StringArray localLinks() const;

private:
    struct Piece
    {
        juce::String text;
        juce::String part; // empty for hand-written text
        int firstLine = 0; // 1-based line of the piece in the page
    };

    std::vector<Piece> pieces;
    juce::String source;
};
} // namespace kivo::docs
