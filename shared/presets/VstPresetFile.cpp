/*
 * Builds and takes apart the VST3 preset container around a plug-in's saved state. write() puts
 * the state and a wrapper trailer into the component chunk and ends the file with the chunk list.
 * read() checks the header and class ID, follows the list to the first component entry and cuts
 * the trailer off again. Offsets and sizes found in the file are compared with its length before
 * they are followed. stateToRestore() takes either such a file or a bare state.
 */
#include "VstPresetFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstring>

namespace kivo::vstpreset
{
namespace
{
// The file: "VST3", format version 1, the class ID as 32 ASCII characters and the offset of the chunk
// list (64 bits); the chunks; the list: "List", the number of entries, and per entry its ID, offset
// and size. All numbers little-endian.
constexpr size_t classIdSize = 32;
// This makes 48 bytes, so the list offset stands at byte 40 and the first chunk begins at 48. A
// list entry takes 20.
constexpr size_t headerSize = 4 + 4 + classIdSize + 8;
constexpr size_t listOffsetPosition = headerSize - 8;
constexpr size_t entrySize = 4 + 8 + 8;
constexpr int maxEntries = 128; // as many as VST3's own reader keeps

// JUCE's VST3 wrapper ends the component state it saves with its own data, then the data's size and
// this tag; it strips them again before the plug-in sees the state.
constexpr const char* wrapperDataTag = "JUCEPrivateData";

// The first character becomes the highest byte, so "Abcd" gives "41626364". The code must have at
// least four characters; the cast stops a negative char from spreading its sign bits.
juce::String hexCode (const char* code)
{
    juce::uint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | (juce::uint8) code[i];
    return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 8).toUpperCase();
}

juce::int64 readInt64 (const juce::uint8* p) noexcept
{
    juce::int64 v;
    // Copied bytewise because numbers in the file need not be aligned.
    std::memcpy (&v, p, sizeof (v));
    return (juce::int64) juce::ByteOrder::swapIfBigEndian ((juce::uint64) v);
}

juce::int32 readInt32 (const juce::uint8* p) noexcept
{
    juce::int32 v;
    std::memcpy (&v, p, sizeof (v));
    return (juce::int32) juce::ByteOrder::swapIfBigEndian ((juce::uint32) v);
}

ReadResult refused (const char* why) { return { std::nullopt, why }; }

// The plug-in's own state inside the component chunk, as the wrapper finds it.
juce::MemoryBlock withoutWrapperData (const juce::uint8* data, size_t size)
{
    const auto tagSize = std::strlen (wrapperDataTag);
    // The tail is an 8-byte zero, the private data, its 8-byte size and the tag; the 16 covers the
    // two numbers. A 1000-byte state with 40 bytes of data and the 15-byte tag makes 1071, and 71
    // are cut. A size that does not fit leaves the block whole.
    if (size >= tagSize + 16 && std::memcmp (data + size - tagSize, wrapperDataTag, tagSize) == 0)
    {
        const auto privateSize = (juce::uint64) readInt64 (data + size - tagSize - 8);
        if (privateSize <= size - tagSize - 16)
            size -= (size_t) privateSize + tagSize + 16;
    }
    return { data, size };
}
} // namespace

juce::String componentClassId (const char* makerCode, const char* pluginCode)
{
    return "ABCDEF019182FAEB" + hexCode (makerCode) + hexCode (pluginCode);
}

bool looksLikePresetFile (const void* data, size_t size) noexcept
{
    return data != nullptr && size >= 4 && std::memcmp (data, "VST3", 4) == 0;
}

juce::MemoryBlock write (const juce::String& classId, const juce::MemoryBlock& pluginState)
{
    jassert (classId.length() == (int) classIdSize);

    juce::MemoryOutputStream component;
    component.write (pluginState.getData(), pluginState.getSize());
    {
        juce::MemoryOutputStream extra;
        extra.writeInt64 (0);
        juce::ValueTree wrapperData (wrapperDataTag);
        wrapperData.setProperty ("Bypass", false, nullptr);
        wrapperData.writeToStream (extra);
        // Counts the wrapper data alone, without the leading zero, as withoutWrapperData expects.
        extra.writeInt64 ((juce::int64) (extra.getDataSize() - sizeof (juce::int64)));
        extra << wrapperDataTag;
        component.write (extra.getData(), extra.getDataSize());
    }

    juce::MemoryOutputStream file;
    file.write ("VST3", 4);
    file.writeInt (1);
    file.write (classId.toRawUTF8(), classIdSize);
    const auto componentOffset = (juce::int64) headerSize;
    // A component of 1071 bytes ends at 48 + 1071 = 1119, which serves as both the controller's
    // offset and the list's.
    const auto controllerOffset = componentOffset + (juce::int64) component.getDataSize();
    file.writeInt64 (controllerOffset); // the list follows the empty controller chunk
    file.write (component.getData(), component.getDataSize());

    file.write ("List", 4);
    file.writeInt (2);
    file.write ("Comp", 4);
    file.writeInt64 (componentOffset);
    file.writeInt64 ((juce::int64) component.getDataSize());
    file.write ("Cont", 4);
    file.writeInt64 (controllerOffset);
    file.writeInt64 (0);
    return file.getMemoryBlock();
}

ReadResult read (const void* data, size_t size, const juce::String& classId)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (! looksLikePresetFile (data, size) || size < headerSize)
        return refused ("not a VST3 preset file");

    const auto fileClass = juce::String::createStringFromData (bytes + 8, (int) classIdSize);
    if (! fileClass.equalsIgnoreCase (classId))
        return refused ("a preset of another plug-in");

    const auto listOffset = readInt64 (bytes + listOffsetPosition);
    // The signed test comes first, so a negative offset is refused before the cast. The size is at
    // least 48 here, so taking 8 away cannot wrap.
    if (listOffset < (juce::int64) headerSize || (juce::uint64) listOffset > size - 8
        || std::memcmp (bytes + listOffset, "List", 4) != 0)
        return refused ("damaged (no chunk list)");

    const auto count = readInt32 (bytes + listOffset + 4);
    const auto entriesAt = (size_t) listOffset + 8;
    // Dividing the space left avoids a product that could overflow: 45 bytes hold two entries, so
    // a count of 3 is refused.
    if (count < 0 || count > maxEntries || (size_t) count > (size - entriesAt) / entrySize)
        return refused ("damaged (chunk list)");

    for (int i = 0; i < count; ++i)
    {
        const auto* entry = bytes + entriesAt + (size_t) i * entrySize;
        if (std::memcmp (entry, "Comp", 4) != 0)
            continue;
        const auto offset = readInt64 (entry + 4), length = readInt64 (entry + 12);
        // Subtracting the offset, already known to be within the size, avoids a sum that could
        // wrap.
        if (offset < (juce::int64) headerSize || length <= 0 || (juce::uint64) offset > size
            || (juce::uint64) length > size - (size_t) offset)
            return refused ("damaged (state outside the file)");
        return { withoutWrapperData (bytes + offset, (size_t) length), {} };
    }
    return refused ("damaged (no plug-in state)");
}
// Three outcomes: no data gives an empty block, data without the preset mark is copied as it is,
// and a preset file that read() refuses gives nothing.
std::optional<juce::MemoryBlock> stateToRestore (const void* data, int size, const juce::String& classId)
{
    if (data == nullptr || size <= 0)
        return juce::MemoryBlock();
    if (! looksLikePresetFile (data, (size_t) size))
        return juce::MemoryBlock (data, (size_t) size);
    return read (data, (size_t) size, classId).pluginState;
}
} // namespace kivo::vstpreset
