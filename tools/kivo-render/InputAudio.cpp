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

// JUCE's WAV reader divides by the sample rate field to find the frame size when a format chunk
// declares more than 64 bits per sample, which traps for some field values. No such file is
// readable audio, so any format chunk of that kind (in every chunk the reader could visit) refuses
// the file before it is parsed.
bool declaresOversizedWavSamples (juce::InputStream& in)
{
    const auto start = in.getPosition();
    const auto id = [] (const char* name) { return (int) juce::ByteOrder::littleEndianInt (name); };
    bool found = false;
    const auto first = in.readInt();
    if (first == id ("RIFF") || first == id ("RF64"))
    {
        in.skipNextBytes (4);
        bool walk = in.readInt() == id ("WAVE");
        if (walk && first == id ("RF64"))
        {
            const auto ds64 = in.readInt() == id ("ds64");
            const auto length = (juce::uint32) in.readInt();
            walk = ds64 && length >= 28 && in.setPosition (in.getPosition() + length + (length & 1));
        }
        while (walk && ! found && ! in.isExhausted())
        {
            const auto type = in.readInt();
            const auto length = (juce::uint32) in.readInt();
            const auto chunkEnd = in.getPosition() + length + (length & 1);
            if (type == id ("fmt "))
            {
                in.skipNextBytes (14);
                found = (juce::uint16) in.readShort() > 64;
            }
            walk = in.setPosition (chunkEnd);
        }
    }
    in.setPosition (start);
    return found;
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
    if (stream == nullptr)
        throw notAudio();

    auto owned = std::make_unique<WatchedStream> (std::move (stream));
    auto& watched = *owned;
    const auto startPosition = watched.getPosition();
    const auto declaredFlacLength = watched.hideFlacLength();
    if (declaresOversizedWavSamples (watched))
        throw refuse ("unsupported sample format (more than 64 bits)");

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
        throw RenderError ("input " + name + " has " + juce::String (numChannels) + " channels; mono or stereo is needed");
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
        length = std::min (declared, framesPresentInPcm (watched));
    }
    else if (formatName == flac.getFormatName())
    {
        // With its declared length hidden, the reader has counted the frames it could decode.
        if (! declaredFlacLength.has_value())
            throw notAudio();
        if (*declaredFlacLength != 0)
            declared = *declaredFlacLength;
        length = std::min (declared, reader->lengthInSamples);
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
    if (dataStart < 0 || total < 0)
        return reader->lengthInSamples; // cannot tell: trust the header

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
