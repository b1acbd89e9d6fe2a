#include "InputAudio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace kivo::render
{
namespace
{
constexpr juce::int64 flacLengthOffset = 21; // the 36-bit total sample count: the low 4 bits of byte 21, then 22..25
constexpr std::array<juce::uint8, 5> flacLengthKeep { 0xf0, 0, 0, 0, 0 };

juce::String rateText (double rate)
{
    return std::abs (rate) < 1.0e15 ? juce::String (std::llround (rate)) : juce::String (rate);
}

// What a walk through the chunks of a WAV (RIFF or RF64) or AIFF (AIFF or AIFC) file finds, before
// the format readers parse it. It visits at least every chunk a reader could.
struct ChunkWalk
{
    // JUCE's WAV reader divides by the sample rate field to find the frame size when a format
    // chunk declares more than 64 bits per sample, which traps for some field values. No such file
    // is readable audio.
    bool oversizedWavSamples = false;
    // The channel count a WAV format chunk declares: JUCE's WAV reader gives every channel beyond
    // the speaker mask a number of its own, out of its enumeration's range beyond a few hundred.
    int wavChannels = 0;
    // A chunk the readers parse, other than the audio data, that claims more bytes than the file
    // holds: they allocate what such chunks claim (gigabytes, from a damaged length field). Other
    // chunks, and bytes after the audio that do not form chunks, are skipped by the readers too.
    bool chunkPastEnd = false;
    bool aiff = false;
    // The encoding a WAV format chunk (its format tag, or the sub-format of an extensible one) or an
    // AIFC common chunk (its compression type) names, when it is one the readers cannot decode.
    juce::String unsupportedEncoding;
    // AIFF only (JUCE's AIFF reader leaves the data position undefined without a sound chunk): the
    // most whole bytes of sound any sound chunk holds, from the position its offset field gives.
    std::optional<juce::int64> aiffSoundBytes;
};

// The name of a WAV encoding the readers cannot decode, or nothing for one they can.
juce::String wavEncodingName (int tag, int bits)
{
    switch (tag)
    {
        case 0x0001: return {};
        case 0x0003: return bits == 32 ? juce::String() : juce::String (bits) + "-bit float";
        case 0x0002: return "Microsoft ADPCM";
        case 0x0006: return "A-law";
        case 0x0007: return juce::CharPointer_UTF8 ("\xc2\xb5-law");
        case 0x0011: return "IMA ADPCM";
        case 0x0031: return "GSM 6.10";
        case 0x0050: return "MPEG";
        case 0x0055: return "MP3";
        default:     return "format tag 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4);
    }
}

// The same for an AIFC compression type.
juce::String aifcEncodingName (int type)
{
    const auto id = [] (const char* name) { return (int) juce::ByteOrder::littleEndianInt (name); };
    if (type == id ("NONE") || type == id ("twos") || type == id ("sowt") || type == id ("fl32") || type == id ("FL32"))
        return {};
    if (type == id ("fl64") || type == id ("FL64"))
        return "64-bit float";
    if (type == id ("ulaw") || type == id ("ULAW"))
        return juce::CharPointer_UTF8 ("\xc2\xb5-law");
    if (type == id ("alaw") || type == id ("ALAW"))
        return "A-law";
    if (type == id ("ima4"))
        return "IMA ADPCM";
    const auto bytes = juce::ByteOrder::swapIfBigEndian ((juce::uint32) type);
    juce::String name;
    for (int i = 0; i < 4; ++i)
    {
        const auto c = (char) ((bytes >> (8 * i)) & 0xff);
        name << (c >= 0x20 && c < 0x7f ? juce::String::charToString (c) : juce::String ("?"));
    }
    return "compression '" + name + "'";
}

ChunkWalk walkChunks (juce::InputStream& in)
{
    ChunkWalk walk;
    const auto start = in.getPosition(), total = in.getTotalLength();
    const auto id = [] (const char* name) { return (int) juce::ByteOrder::littleEndianInt (name); };
    const auto parsed = [&id] (int type, std::initializer_list<const char*> names)
    { return std::any_of (names.begin(), names.end(), [&] (const char* name) { return type == id (name); }); };
    const auto pastEnd = [total] (juce::int64 chunkEnd) { return total >= 0 && chunkEnd > total; };

    const auto first = in.readInt();
    if (first == id ("RIFF") || first == id ("RF64"))
    {
        in.skipNextBytes (4);
        bool more = in.readInt() == id ("WAVE");
        // RF64: the data chunk's size is in the ds64 chunk (its own field says 0xffffffff).
        juce::int64 rf64DataSize = -1;
        if (more && first == id ("RF64"))
        {
            const auto ds64 = in.readInt() == id ("ds64");
            const auto length = (juce::uint32) in.readInt();
            const auto ds64End = in.getPosition() + length + (length & 1);
            in.skipNextBytes (8);
            rf64DataSize = in.readInt64();
            more = ds64 && length >= 28 && in.setPosition (ds64End);
        }
        while (more && ! in.isExhausted())
        {
            const auto type = in.readInt();
            const auto length = (juce::uint32) in.readInt();
            const auto bodyStart = in.getPosition();
            auto chunkEnd = bodyStart + length + (length & 1);
            if (type == id ("data") && rf64DataSize >= 0 && length == 0xffffffff)
                chunkEnd = bodyStart + rf64DataSize + (rf64DataSize & 1);
            if (type == id ("fmt "))
            {
                auto tag = (int) (juce::uint16) in.readShort();
                walk.wavChannels = std::max (walk.wavChannels, (int) (juce::uint16) in.readShort());
                in.skipNextBytes (10);
                const auto bits = (int) (juce::uint16) in.readShort();
                walk.oversizedWavSamples |= bits > 64;
                if (tag == 0xfffe && length >= 40)
                {
                    in.skipNextBytes (8);
                    tag = (int) (juce::uint16) in.readShort();
                }
                walk.unsupportedEncoding = wavEncodingName (tag, bits);
            }
            if (parsed (type, { "fmt ", "bext", "smpl", "inst", "INST", "cue ", "LIST", "acid", "Trkn", "axml", "iXML" })
                && pastEnd (bodyStart + (juce::int64) length))
                walk.chunkPastEnd = true;
            more = in.setPosition (chunkEnd);
        }
    }
    else if (first == id ("FORM"))
    {
        in.skipNextBytes (4);
        const auto kind = in.readInt();
        walk.aiff = kind == id ("AIFF") || kind == id ("AIFC");
        while (walk.aiff && ! in.isExhausted())
        {
            const auto type = in.readInt();
            const auto length = (juce::uint32) in.readIntBigEndian();
            const auto bodyStart = in.getPosition();
            const auto chunkEnd = bodyStart + (juce::int64) length;
            if (type == id ("SSND"))
            {
                // The reader's data position: after the offset and block size fields, plus the offset
                // (which it reads as signed). Sound before the chunk's own body is no sound.
                const auto offset = in.readIntBigEndian();
                const auto dataStart = bodyStart + 8 + (juce::int64) offset;
                const auto dataEnd = total >= 0 ? std::min (chunkEnd, total) : chunkEnd;
                const auto bytes = offset < 0 ? 0 : std::max ((juce::int64) 0, dataEnd - dataStart);
                walk.aiffSoundBytes = std::min (walk.aiffSoundBytes.value_or (bytes), bytes);
            }
            else if (parsed (type, { "COMM", "COMT", "FVER", "INST", "MARK", "basc", "cate" }) && pastEnd (chunkEnd))
            {
                walk.chunkPastEnd = true;
            }
            else if (type == id ("COMM") && kind == id ("AIFC") && length > 18)
            {
                in.skipNextBytes (18); // channels, frames, sample size, rate
                const auto compression = in.readInt();
                walk.unsupportedEncoding = aifcEncodingName (compression);
            }
            if (! in.setPosition (chunkEnd + (chunkEnd & 1)))
                break;
        }
    }
    in.setPosition (start);
    return walk;
}
// A FLAC stream may follow an ID3v2 tag (some taggers put one there): the readers start after it.
std::unique_ptr<juce::InputStream> skipId3Tag (std::unique_ptr<juce::InputStream> stream)
{
    const auto start = stream->getPosition();
    std::array<juce::uint8, 10> head {};
    if (stream->read (head.data(), (int) head.size()) != (int) head.size() || std::memcmp (head.data(), "ID3", 3) != 0
        || ((head[6] | head[7] | head[8] | head[9]) & 0x80) != 0)
    {
        stream->setPosition (start);
        return stream;
    }
    const juce::int64 size = (juce::int64) head[6] << 21 | head[7] << 14 | head[8] << 7 | head[9];
    const auto tagEnd = start + 10 + size + ((head[5] & 0x10) != 0 ? 10 : 0);
    std::array<char, 4> magic {};
    const bool flac = stream->setPosition (tagEnd) && stream->read (magic.data(), 4) == 4 && std::memcmp (magic.data(), "fLaC", 4) == 0;
    stream->setPosition (flac ? tagEnd : start);
    if (! flac)
        return stream;
    const auto total = stream->getTotalLength();
    return std::make_unique<juce::SubregionStream> (stream.release(), tagEnd, total < 0 ? -1 : total - tagEnd, true);
}
} // namespace

// Passes the file's bytes to the format readers and watches what they do with them: where the last
// seek went (the PCM readers seek to a frame's bytes before reading it). For FLAC it can hide the
// total length the stream info declares, so that the reader counts the frames the file really holds.
class InputAudio::WatchedStream : public juce::InputStream
{
public:
    explicit WatchedStream (std::unique_ptr<juce::InputStream> s) : source (std::move (s)) {}

    // When the bytes start as a FLAC stream with its stream info first, reads the total length that
    // block declares and hides it from then on (0 means "unknown" to a FLAC reader).
    std::optional<juce::int64> hideFlacLength()
    {
        std::array<juce::uint8, 26> head {};
        const auto start = source->getPosition();
        const bool whole = source->read (head.data(), (int) head.size()) == (int) head.size();
        source->setPosition (start);
        if (! whole || std::memcmp (head.data(), "fLaC", 4) != 0 || (head[4] & 0x7f) != 0
            || head[5] != 0 || head[6] != 0 || head[7] != 34)
            return std::nullopt;

        juce::int64 declared = head[21] & 0x0f;
        for (size_t i = 22; i < 26; ++i)
            declared = (declared << 8) | head[i];
        hidingFlacLength = true;
        return declared;
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }

    bool setPosition (juce::int64 newPosition) override
    {
        lastSeek = newPosition;
        return source->setPosition (newPosition);
    }

    int read (void* dest, int maxBytes) override
    {
        const auto start = source->getPosition();
        const int got = source->read (dest, maxBytes);
        if (hidingFlacLength && got > 0)
        {
            auto* bytes = static_cast<juce::uint8*> (dest);
            for (size_t i = 0; i < flacLengthKeep.size(); ++i)
            {
                const auto at = flacLengthOffset + (juce::int64) i - start;
                if (at >= 0 && at < got)
                    bytes[at] &= flacLengthKeep[i];
            }
        }
        return got;
    }

    juce::int64 lastSeek = -1;

private:
    std::unique_ptr<juce::InputStream> source;
    bool hidingFlacLength = false;
};

InputAudio::InputAudio (std::unique_ptr<juce::InputStream> stream, const juce::String& displayName,
                        const MessageSink& warning)
    : name (displayName)
{
    const auto refuse = [this] (const juce::String& why) { return RenderError ("cannot read input " + name + ": " + why); };
    const auto notAudio = [&] { return refuse ("not a WAV, AIFF or FLAC file, or damaged"); };
    const auto tooManyChannels = [this] (int channels)
    { return RenderError ("input " + name + " has " + juce::String (channels) + " channels; mono or stereo is needed"); };
    if (stream == nullptr)
        throw notAudio();

    auto owned = std::make_unique<WatchedStream> (skipId3Tag (std::move (stream)));
    auto& watched = *owned;
    const auto startPosition = watched.getPosition();
    const auto declaredFlacLength = watched.hideFlacLength();
    const auto chunks = walkChunks (watched);
    if (chunks.oversizedWavSamples)
        throw refuse ("unsupported sample format (more than 64 bits)");
    if (chunks.wavChannels > 2)
        throw tooManyChannels (chunks.wavChannels);
    if (chunks.unsupportedEncoding.isNotEmpty())
        throw refuse ("unsupported encoding (" + chunks.unsupportedEncoding + "); kivo-render reads integer PCM of 8 to 32 "
                      "bits and 32-bit float");
    if (chunks.chunkPastEnd)
        throw refuse ("damaged (a chunk runs past the end of the file)");
    if (chunks.aiff && ! chunks.aiffSoundBytes.has_value())
        throw RenderError ("input " + name + " holds no audio data");

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    for (juce::AudioFormat* format : { (juce::AudioFormat*) &wav, (juce::AudioFormat*) &aiff, (juce::AudioFormat*) &flac })
    {
        watched.setPosition (startPosition);
        reader.reset (format->createReaderFor (&watched, false));
        if (reader != nullptr)
        {
            owned.release(); // the reader owns it now
            break;
        }
    }
    if (reader == nullptr)
        throw notAudio();

    numChannels = (int) reader->numChannels;
    sampleRate = reader->sampleRate;
    if (numChannels < 1 || numChannels > 2)
        throw tooManyChannels (numChannels);
    if (! (sampleRate >= minSampleRate && sampleRate <= maxSampleRate))
        throw RenderError ("input " + name + " has a sample rate of " + rateText (sampleRate) + " Hz; kivo-render accepts "
                           + juce::String (minSampleRate) + " to " + juce::String (maxSampleRate) + " Hz");

    const auto formatName = reader->getFormatName();
    juce::int64 declared = reader->lengthInSamples;
    if (formatName == wav.getFormatName() || formatName == aiff.getFormatName())
    {
        const auto bits = (int) reader->bitsPerSample;
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            throw refuse ("unsupported sample format (" + juce::String (bits) + " bits)");
        const auto frameBytes = (juce::int64) numChannels * (juce::int64) bits / 8;
        length = std::min (declared, chunks.aiffSoundBytes.has_value() ? *chunks.aiffSoundBytes / frameBytes
                                                                       : framesPresentInPcm (watched));
    }
    else if (formatName == flac.getFormatName())
    {
        // With its declared length hidden, the reader has counted the frames it could decode.
        if (! declaredFlacLength.has_value())
            throw notAudio();
        if (*declaredFlacLength != 0)
            declared = *declaredFlacLength;
        length = std::min (declared, reader->lengthInSamples);
        // The decoder counts a damaged frame as the block it claims; no frame packs more than 65536
        // frames into 12 bytes (a constant block, as silence is packed).
        if (const auto bytes = watched.getTotalLength(); bytes >= 0)
            length = std::min (length, (bytes / 12 + 1) * 65536);
    }
    else
    {
        throw notAudio();
    }

    if (length <= 0)
        throw RenderError ("input " + name + " holds no audio data");
    if (length < declared)
        warning ("warning: input " + name + " claims " + juce::String (declared) + " frames but holds only "
                 + juce::String (length) + "; rendering those");
}

InputAudio::~InputAudio() = default;

juce::int64 InputAudio::framesPresentInPcm (WatchedStream& stream) const
{
    if (reader->lengthInSamples <= 0)
        return 0;

    // Reading the first frame makes the reader seek to the start of the audio data.
    std::array<int, 2> first {};
    int* channels[] = { &first[0], &first[1] };
    stream.lastSeek = -1;
    reader->read (channels, numChannels, 0, 1, false);
    const auto dataStart = stream.lastSeek, total = stream.getTotalLength();
    if (total < 0)
        return reader->lengthInSamples; // cannot tell: trust the header
    if (dataStart < 0)
        return 0;

    const auto frameBytes = (juce::int64) numChannels * (juce::int64) reader->bitsPerSample / 8;
    return std::max ((juce::int64) 0, total - dataStart) / frameBytes;
}

int InputAudio::readNext (juce::AudioBuffer<float>& dest, int numFrames)
{
    const int n = (int) std::min ((juce::int64) numFrames, length - position);
    if (n <= 0)
        return 0;
    jassert (dest.getNumChannels() >= numChannels && dest.getNumSamples() >= n);

    if (! reader->read (dest.getArrayOfWritePointers(), numChannels, position, n))
        throw RenderError ("cannot read input " + name + ": the audio data is damaged");
    position += n;
    return n;
}
} // namespace kivo::render
