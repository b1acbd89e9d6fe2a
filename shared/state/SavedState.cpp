#include "SavedState.h"

#include "Utf8.h"

#include <cmath>
#include <set>

namespace kivo
{
namespace
{
// The framework's XML parser, and the element and value trees made from what it reads, go one call
// deeper for each level of nesting: a few hundred kilobytes of nested elements overflow the stack.
// And a processing instruction inside an element, followed by text, makes it loop forever. A saved
// state holds a declaration, then elements two levels deep with their text, so anything else is
// refused before it is parsed: nesting deeper than this, comments, CDATA, a document type, a
// processing instruction after the root's start, and a '<' inside a tag (a state's values never hold
// one, and the parser, stopping at a malformed attribute, reads the rest of the tag as text).
constexpr int deepestNesting = 32;

bool isShallowPlainXml (const juce::uint8* text, size_t size)
{
    const auto at = [&] (size_t i) -> juce::uint8 { return i < size ? text[i] : 0; };
    int depth = 0;
    bool rootStarted = false;
    for (size_t i = 0; at (i) != 0;)
    {
        if (at (i) != '<')
        {
            ++i;
            continue;
        }
        const auto kind = at (i + 1);
        if (kind == '!' || (kind == '?' && rootStarted))
            return false;

        size_t end = i + 1;
        if (kind == '?')
        {
            // The declaration ends at the first "?>", quoted or not, as the parser ends it.
            while (at (end) != 0 && ! (at (end) == '?' && at (end + 1) == '>'))
                ++end;
            if (at (end) == 0)
                return true; // unfinished: the parser refuses it
            i = end + 2;
            continue;
        }

        // A tag ends at the first '>' outside quotes.
        rootStarted = true;
        for (juce::uint8 quote = 0; at (end) != 0 && (quote != 0 || at (end) != '>'); ++end)
        {
            if (at (end) == '<')
                return false;
            if (quote != 0 ? at (end) == quote : (at (end) == '"' || at (end) == '\''))
                quote = quote != 0 ? 0 : at (end);
        }
        if (at (end) == 0)
            return true; // unfinished: the parser refuses it, no deeper than counted

        if (kind == '/')
            --depth;
        else if (at (end - 1) != '/' && ++depth > deepestNesting)
            return false;
        i = end + 1;
    }
    return true;
}

// The framework's binary XML block (AudioProcessor::copyXmlToBinary): a magic number, the text's
// length, the text. As AudioProcessor::getXmlFromBinary reads it, but refusing text that is not UTF-8
// or holds more than a state holds (above).
std::unique_ptr<juce::XmlElement> xmlFromBinary (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;
    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (storedLength <= 0)
        return nullptr;
    const auto* text = static_cast<const juce::uint8*> (data) + 8;
    const auto length = std::min (sizeInBytes - 8, storedLength);
    if (! isWellFormedUtf8 (text, (size_t) length) || ! isShallowPlainXml (text, (size_t) length))
        return nullptr;
    return juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (text), length));
}

// The framework's XML reader keeps an attribute written twice, and the value tree made from it keeps
// both: a parameter's element then answers to one id and is saved under the other. Each name keeps
// its last value, as the XML writer would keep it.
void keepOneOfEachAttribute (juce::XmlElement& element)
{
    juce::StringArray names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.add (element.getAttributeName (i));
    names.removeDuplicates (false);
    if (names.size() == element.getNumAttributes())
        return;

    juce::StringPairArray attributes (false);
    for (int i = 0; i < element.getNumAttributes(); ++i)
        attributes.set (element.getAttributeName (i), element.getAttributeValue (i));
    element.removeAllAttributes();
    for (const auto& name : names)
        element.setAttribute (name, attributes[name]);
}

// Two elements with one parameter's id: the framework binds the parameter to the last and saves the
// other beside it, so that a restore of that save binds another value. The last one is kept.
void keepOneElementPerId (juce::ValueTree& tree)
{
    std::set<juce::String> seen;
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild (i);
        if (child.hasProperty ("id") && ! seen.insert (child.getProperty ("id").toString()).second)
            tree.removeChild (i, nullptr);
    }
}

// The framework's readers of whole numbers and of exponents overflow an int on a run of ten digits
// or more ("2147483648" too), so such a run is refused before they read it.
bool startsWithTenDigitsOrMore (const juce::String& text)
{
    return text.initialSectionContainingOnly ("0123456789").length() > 9;
}

// An exponent of ten digits or more (found by the state fuzzing): no parameter's value has one, so
// such a value counts as not a finite number.
bool hasOverlongExponent (const juce::var& value)
{
    const auto text = value.toString();
    const auto e = text.indexOfAnyOf ("eE");
    return e >= 0 && startsWithTenDigitsOrMore (text.substring (e + 1).trimCharactersAtStart ("+-").trimCharactersAtStart ("0"));
}

// Whether a stored value is one finite number and nothing else: text such as "abc" or "0.5x" would
// otherwise be read as 0 or 0.5.
bool isFiniteNumber (const juce::var& value)
{
    if (! value.isString())
        return std::isfinite ((double) value);
    const auto text = value.toString().trim();
    if (text.isEmpty() || hasOverlongExponent (value))
        return false;
    // The framework's own reader, as the tree reads the value (the C library's would follow the
    // host's locale and its decimal comma).
    auto rest = text.getCharPointer();
    const double number = juce::CharacterFunctions::readDoubleValue (rest);
    return rest.isEmpty() && std::isfinite (number);
}

// A root property holding a whole number of ten digits or more (a state version, an editor width)
// is dropped, as if never saved.
void dropOverlongWholeNumbers (juce::ValueTree& root)
{
    for (int i = root.getNumProperties(); --i >= 0;)
    {
        const auto name = root.getPropertyName (i);
        if (startsWithTenDigitsOrMore (root.getProperty (name).toString().trim().trimCharactersAtStart ("+-")))
            root.removeProperty (name, nullptr);
    }
}
} // namespace

std::optional<juce::ValueTree> readSavedState (const void* data, int sizeInBytes,
                                               const juce::AudioProcessorValueTreeState& tree, bool* everyValueUsable)
{
    if (everyValueUsable != nullptr)
        *everyValueUsable = true;
    const auto xml = xmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (tree.state.getType().toString()))
        return std::nullopt;

    keepOneOfEachAttribute (*xml);
    for (auto* element : xml->getChildIterator())
        keepOneOfEachAttribute (*element);

    juce::ValueTree restored (tree.state.getType());
    restored.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);
    keepOneElementPerId (restored);
    dropOverlongWholeNumbers (restored);

    for (auto child : restored)
    {
        if (! child.hasProperty ("value") || isFiniteNumber (child.getProperty ("value")))
            continue;
        if (everyValueUsable != nullptr)
            *everyValueUsable = false;
        if (auto* current = tree.getRawParameterValue (child.getProperty ("id").toString()))
            child.setProperty ("value", current->load(), nullptr);
        else
            child.removeProperty ("value", nullptr);
    }
    return restored;
}

void storeExactDefaults (juce::AudioProcessorValueTreeState& tree)
{
    // The tree takes the first notification from a parameter as it is, rounding aside; the value
    // it reads back is the parameter's own, snapped.
    for (auto* param : tree.processor.getParameters())
        param->sendValueChangedMessageToListeners (param->getValue());

    // The saved form was already written from the unsnapped values, and JUCE 8 would not rewrite
    // it for a change within rounding.
    for (auto child : tree.state)
        if (auto* value = tree.getRawParameterValue (child.getProperty ("id").toString()))
            child.setProperty ("value", value->load(), nullptr);
}
} // namespace kivo
