// kivo-render's readers of outside bytes: audio files (WAV, AIFF, FLAC) and MIDI files, fed damaged
// and hostile bytes built here.
#include "AudioWriter.h"
#include "InputAudio.h"
#include "MidiInput.h"
#include "support/WavBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

namespace
{
using kivo::render::InputAudio;
using kivo::render::RenderError;
using kivo::test::Bytes;
using kivo::test::put16;
using kivo::test::put32;
using kivo::test::putId;
using kivo::test::ramp16;
using kivo::test::wav;

struct Opened
{
    std::unique_ptr<InputAudio> audio;
    juce::String warnings, error;
};

Opened open (const Bytes& bytes)
{
    Opened o;
    try
    {
        o.audio = std::make_unique<InputAudio> (std::make_unique<juce::MemoryInputStream> (bytes.data(), bytes.size(), true),
                                                "'in.wav'", [&o] (const juce::String& w) { o.warnings << w << "\n"; });
    }
    catch (const RenderError& e)
    {
        o.error = juce::String::fromUTF8 (e.what());
    }
    return o;
}

// Everything the file gives, read in blocks of `block` frames.
juce::AudioBuffer<float> readAll (InputAudio& in, int block)
{
    juce::AudioBuffer<float> all (in.getNumChannels(), (int) in.getLengthInFrames() + block);
    juce::AudioBuffer<float> part (in.getNumChannels(), block);
    int total = 0;
    while (const int n = in.readNext (part, block))
    {
        for (int ch = 0; ch < in.getNumChannels(); ++ch)
            all.copyFrom (ch, total, part, ch, 0, n);
        total += n;
    }
    all.setSize (all.getNumChannels(), total, true);
    return all;
}

Bytes written (juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    juce::MemoryBlock block;
    {
        auto writer = kivo::render::createAudioWriter (format, std::make_unique<juce::MemoryOutputStream> (block, false), rate,
                                                       audio.getNumChannels(), bits);
        EXPECT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    const auto* data = static_cast<const juce::uint8*> (block.getData());
    return Bytes (data, data + block.getSize());
}

juce::AudioBuffer<float> noise (int channels, int frames)
{
    juce::Random random (7);
    juce::AudioBuffer<float> audio (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            audio.setSample (ch, i, random.nextFloat() - 0.5f);
    return audio;
}
} // namespace

TEST (InputAudio, DataChunkClaimingMoreThanTheFileHoldsIsClampedWithAWarning)
{
    // The size field of a damaged voice file: 0x7C048562 bytes, 1,040,335,537 frames, 13 hours.
    const auto opened = open (wav (1, 22050, 0x7C048562, ramp16 (1000)));
    ASSERT_NE (opened.audio, nullptr) << opened.error;
    EXPECT_EQ (opened.audio->getLengthInFrames(), 1000);
    EXPECT_TRUE (opened.warnings.contains ("claims 1040335537 frames but holds only 1000")) << opened.warnings;

    // Read in odd blocks, every frame is the file's and nothing follows.
    const auto audio = readAll (*opened.audio, 7);
    ASSERT_EQ (audio.getNumSamples(), 1000);
    for (int i = 0; i < 1000; i += 111)
        EXPECT_FLOAT_EQ (audio.getSample (0, i), (float) (i * 7) / 32768.0f) << i;

    // A half frame at the end is not a frame; a header that claims less than is there is believed.
    auto odd = ramp16 (1000);
    odd.push_back (1);
    EXPECT_EQ (open (wav (1, 22050, 0x7C048562, odd)).audio->getLengthInFrames(), 1000);
    const auto shorter = open (wav (1, 22050, 200, ramp16 (1000)));
    EXPECT_EQ (shorter.audio->getLengthInFrames(), 100);
    EXPECT_TRUE (shorter.warnings.isEmpty());
}

TEST (InputAudio, RefusesWhatCannotBeRendered)
{
    Bytes oversized = wav (1, 44100, 4, Bytes (4));
    const juce::int32 minusOne = -1, lowest = std::numeric_limits<juce::int32>::min();
    std::memcpy (oversized.data() + 24, &minusOne, 4); // sample rate
    std::memcpy (oversized.data() + 28, &lowest, 4);   // bytes per second
    oversized[34] = 100;                               // bits per sample

    struct Case { const char* what; Bytes bytes; const char* mentions; };
    const Case cases[] = {
        // 100 bytes declaring 11,687,598 Hz and no valid data chunk.
        { "absurd rate", wav (1, 11687598, -1, Bytes (56)), "sample rate of 11687598 Hz" },
        { "rate too low", wav (1, 4000, 200, ramp16 (100)), "8000 to 768000" },
        { "rate too high", wav (2, 1000000, 400, ramp16 (200)), "8000 to 768000" },
        { "no data chunk", wav (1, 44100, -1, Bytes (56)), "no audio data" },
        { "empty data chunk", wav (2, 48000, 0, {}), "no audio data" },
        { "three channels", wav (3, 48000, 600, ramp16 (300)), "3 channels" },
        { "12-bit samples", wav (1, 48000, 200, ramp16 (100), 12), "12 bits" },
        { "format over 64 bits", oversized, "more than 64 bits" },
        { "not audio", Bytes (100, 'x'), "not a WAV, AIFF or FLAC" },
        { "nothing", {}, "not a WAV, AIFF or FLAC" },
    };
    for (const auto& c : cases)
    {
        const auto opened = open (c.bytes);
        EXPECT_EQ (opened.audio, nullptr) << c.what;
        EXPECT_TRUE (opened.error.contains (c.mentions)) << c.what << ": " << opened.error;
        EXPECT_TRUE (opened.error.contains ("'in.wav'")) << c.what << ": " << opened.error;
    }
}

TEST (InputAudio, TruncatedAiffAndFlacGiveTheFramesTheyHold)
{
    const auto audio = noise (2, 20000);
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    for (juce::AudioFormat* format : { (juce::AudioFormat*) &aiff, (juce::AudioFormat*) &flac })
    {
        const auto whole = written (*format, audio, 44100.0, 16);

        // Intact, the file gives back what was written (to 16-bit precision) and no warning.
        auto opened = open (whole);
        ASSERT_NE (opened.audio, nullptr) << format->getFormatName() << ": " << opened.error;
        EXPECT_TRUE (opened.warnings.isEmpty()) << opened.warnings;
        EXPECT_EQ (opened.audio->getSampleRate(), 44100.0);
        const auto back = readAll (*opened.audio, 4096);
        ASSERT_EQ (back.getNumSamples(), 20000) << format->getFormatName();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 20000; i += 997)
                EXPECT_NEAR (back.getSample (ch, i), audio.getSample (ch, i), 1.0 / 32768.0);

        // Cut to 60 %, its header still claims 20000 frames (FLAC decodes whole frames of 4096 only).
        const Bytes cut (whole.begin(), whole.begin() + (std::ptrdiff_t) (whole.size() * 6 / 10));
        opened = open (cut);
        ASSERT_NE (opened.audio, nullptr) << format->getFormatName() << ": " << opened.error;
        const auto length = opened.audio->getLengthInFrames();
        EXPECT_GE (length, 8192) << format->getFormatName();
        EXPECT_LT (length, 20000 * 7 / 10) << format->getFormatName();
        EXPECT_TRUE (opened.warnings.contains ("claims 20000 frames")) << opened.warnings;
        const auto part = readAll (*opened.audio, 1000);
        ASSERT_EQ (part.getNumSamples(), length);
        EXPECT_NEAR (part.getSample (1, (int) length - 1), audio.getSample (1, (int) length - 1), 1.0 / 32768.0);
    }
}

TEST (InputAudio, NamesTheEncodingsItCannotDecode)
{
    // A WAV with another format tag and sample size in its format chunk.
    const auto wavTagged = [] (juce::uint16 tag, juce::uint16 bits)
    {
        auto b = wav (1, 48000, 200, ramp16 (100));
        std::memcpy (b.data() + 20, &tag, 2);
        std::memcpy (b.data() + 34, &bits, 2);
        return b;
    };
    // The same with an extensible format chunk whose sub-format is `tag`.
    const auto extensible = [] (juce::uint16 tag)
    {
        Bytes b;
        putId (b, "RIFF");
        put32 (b, 0);
        putId (b, "WAVE");
        putId (b, "fmt ");
        put32 (b, 40);
        for (const juce::uint32 v : { 0xfffeu, 1u })
            put16 (b, (juce::uint16) v);
        put32 (b, 48000);
        put32 (b, 48000);
        for (const juce::uint32 v : { 1u, 8u, 22u, 8u })
            put16 (b, (juce::uint16) v);
        put32 (b, 4);
        put16 (b, tag);
        b.insert (b.end(), 14, 0); // the rest of the GUID
        putId (b, "data");
        put32 (b, 100);
        b.insert (b.end(), 100, 0);
        return b;
    };
    // An AIFC file, 48 kHz mono 16-bit, with this compression type.
    const auto aifc = [] (const char* compression)
    {
        const auto be32 = [] (Bytes& b, juce::uint32 v) { for (int i = 3; i >= 0; --i) b.push_back ((juce::uint8) (v >> (8 * i))); };
        Bytes b;
        putId (b, "FORM");
        be32 (b, 0);
        putId (b, "AIFC");
        putId (b, "COMM");
        be32 (b, 24);
        b.insert (b.end(), { 0, 1, 0, 0, 0, 50, 0, 16, 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 });
        putId (b, compression);
        b.insert (b.end(), { 0, 0 });
        putId (b, "SSND");
        be32 (b, 108);
        b.insert (b.end(), 108, 0);
        Bytes size;
        be32 (size, (juce::uint32) b.size() - 8);
        std::copy (size.begin(), size.end(), b.begin() + 4);
        return b;
    };

    const std::pair<Bytes, const char*> cases[] = {
        { wavTagged (6, 8), "A-law" },
        { wavTagged (7, 8), "\xc2\xb5-law" },
        { wavTagged (2, 4), "Microsoft ADPCM" },
        { wavTagged (0x11, 4), "IMA ADPCM" },
        { wavTagged (3, 64), "64-bit float" },
        { wavTagged (0x55, 0), "MP3" },
        { wavTagged (0x1234, 16), "format tag 0x1234" },
        { extensible (7), "\xc2\xb5-law" },
        { aifc ("fl64"), "64-bit float" },
        { aifc ("ulaw"), "\xc2\xb5-law" },
        { aifc ("ima4"), "IMA ADPCM" },
        { aifc ("GSM "), "compression 'GSM '" },
    };
    for (const auto& [bytes, name] : cases)
    {
        const auto opened = open (bytes);
        EXPECT_EQ (opened.audio, nullptr) << name;
        EXPECT_TRUE (opened.error.contains ("'in.wav': unsupported encoding (" + juce::String::fromUTF8 (name) + ")"))
            << name << ": " << opened.error;
    }
    EXPECT_NE (open (aifc ("NONE")).audio, nullptr) << open (aifc ("NONE")).error;
    EXPECT_NE (open (wavTagged (1, 16)).audio, nullptr);
}

TEST (InputAudio, FlacAfterAnId3TagIsRead)
{
    const auto audio = noise (1, 5000);
    juce::FlacAudioFormat flac;
    const auto plain = written (flac, audio, 48000.0, 16);
    // An ID3v2.3 header declaring 300 bytes of tag (as a synchsafe number), then the tag's padding.
    Bytes tagged = { 'I', 'D', '3', 3, 0, 0, 0, 0, 2, 44 };
    tagged.insert (tagged.end(), 300, 0);
    tagged.insert (tagged.end(), plain.begin(), plain.end());

    const auto opened = open (tagged);
    ASSERT_NE (opened.audio, nullptr) << opened.error;
    EXPECT_EQ (opened.audio->getLengthInFrames(), 5000);
    const auto back = readAll (*opened.audio, 1024);
    ASSERT_EQ (back.getNumSamples(), 5000);
    EXPECT_NEAR (back.getSample (0, 4321), audio.getSample (0, 4321), 1.0 / 32768.0);

    // A tag before anything else is still not audio.
    Bytes tagOnly (tagged.begin(), tagged.begin() + 310);
    tagOnly.insert (tagOnly.end(), 100, 'x');
    EXPECT_TRUE (open (tagOnly).error.contains ("not a WAV, AIFF or FLAC")) << open (tagOnly).error;
}

TEST (InputAudio, Rf64DataLongerThanFourGigabytesIsWalkedByItsDs64Size)
{
    // A sparse RF64 file: 768 kHz stereo float, 2^32 + 32768 bytes of silence. Where a walk that took the
    // data chunk's 32-bit size field (0xffffffff) would land, the silence holds what looks like a LIST
    // chunk claiming more than the file holds.
    const auto file = juce::File::createTempFile (".wav");
    const juce::int64 dataBytes = (1LL << 32) + 32768;
    Bytes head;
    putId (head, "RF64");
    put32 (head, 0xffffffff);
    putId (head, "WAVE");
    putId (head, "ds64");
    put32 (head, 28);
    for (const juce::int64 v : { dataBytes + 72, dataBytes, dataBytes / 8 })
        for (int i = 0; i < 8; ++i)
            head.push_back ((juce::uint8) (v >> (8 * i)));
    put32 (head, 0);
    putId (head, "fmt ");
    put32 (head, 16);
    put16 (head, 3);
    put16 (head, 2);
    put32 (head, 768000);
    put32 (head, 768000 * 8);
    put16 (head, 8);
    put16 (head, 32);
    putId (head, "data");
    put32 (head, 0xffffffff);
    Bytes fake;
    putId (fake, "LIST");
    put32 (fake, 0x7ffffff0);
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.write (head.data(), head.size());
        out.setPosition ((juce::int64) head.size() + (1LL << 32));
        out.write (fake.data(), fake.size());
        out.setPosition ((juce::int64) head.size() + dataBytes - 1);
        out.writeByte (0);
        out.flush();
        ASSERT_FALSE (out.getStatus().failed()) << "no room for a sparse file";
    }

    juce::String error;
    try
    {
        InputAudio input (file.createInputStream(), "'big.wav'", [] (const juce::String&) {});
        EXPECT_EQ (input.getLengthInFrames(), dataBytes / 8);
        juce::AudioBuffer<float> block (2, 512);
        EXPECT_EQ (input.readNext (block, 512), 512);
    }
    catch (const RenderError& e)
    {
        error = e.what();
    }
    file.deleteFile();
    EXPECT_TRUE (error.isEmpty()) << error;
}

// Inputs that once broke the audio reader, each as the bytes that showed it.
TEST (InputAudio, DamagedFilesFoundByFuzzing)
{
    // An AIFF whose common chunk claims 96 stereo frames and that has no sound chunk: the reader
    // would read from an undefined position.
    const Bytes aiffWithoutSound { 0x46, 0x4f, 0x52, 0x4d, 0x00, 0x00, 0x00, 0xee, 0x41, 0x49, 0x46, 0x46, 0x43,
                                   0x4f, 0x4d, 0x4d, 0x00, 0x00, 0x00, 0x12, 0x00, 0x02, 0x00, 0x00, 0x00, 0x60,
                                   0x00, 0x08, 0x40, 0x0e, 0xac, 0x44, 0x00, 0x00, 0x00, 0x00, 0x46, 0x4f, 0x52,
                                   0x4d, 0x00, 0x00, 0x00, 0xee, 0x41, 0x49, 0x46, 0x46, 0x00, 0x43 };

    // Metadata chunks claiming 2 GB, which the readers would allocate.
    auto wavWithHugeSampler = wav (1, 48000, 200, ramp16 (100));
    putId (wavWithHugeSampler, "smpl");
    put32 (wavWithHugeSampler, 0x7ffffff0);
    wavWithHugeSampler.resize (wavWithHugeSampler.size() + 60);
    juce::AiffAudioFormat aiffFormat;
    auto aiffWithHugeMarkers = written (aiffFormat, noise (1, 100), 48000.0, 16);
    putId (aiffWithHugeMarkers, "MARK");
    for (const int byte : { 0x7f, 0xff, 0xff, 0xf0, 0, 1 })
        aiffWithHugeMarkers.push_back ((juce::uint8) byte);

    // An extensible format chunk declaring 315 channels, which the WAV reader numbers beyond the
    // range of its own channel type.
    Bytes manyChannels;
    putId (manyChannels, "RIFF");
    put32 (manyChannels, 4 + 48 + 8 + 200);
    putId (manyChannels, "WAVE");
    putId (manyChannels, "fmt ");
    put32 (manyChannels, 40);
    for (const int field : { 0xfffe, 315 })
        put16 (manyChannels, (juce::uint16) field);
    for (const juce::uint32 field : { 48000u, 48000u * 630u })
        put32 (manyChannels, field);
    for (const int field : { 630, 16, 22, 16 })
        put16 (manyChannels, (juce::uint16) field);
    put32 (manyChannels, 3); // front left and right
    for (const int byte : { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 }) // PCM
        manyChannels.push_back ((juce::uint8) byte);
    putId (manyChannels, "data");
    put32 (manyChannels, 200);
    manyChannels.resize (manyChannels.size() + 200);

    for (const auto& [what, bytes, mentions] : { std::tuple { "AIFF without sound", aiffWithoutSound, "no audio data" },
                                                 std::tuple { "315 channels", manyChannels, "315 channels" },
                                                 std::tuple { "WAV sampler chunk", wavWithHugeSampler, "past the end" },
                                                 std::tuple { "AIFF marker chunk", aiffWithHugeMarkers, "past the end" } })
    {
        const auto opened = open (bytes);
        EXPECT_EQ (opened.audio, nullptr) << what;
        EXPECT_TRUE (opened.error.contains (mentions)) << what << ": " << opened.error;
    }

    // A damaged 139-byte FLAC stream, which the decoder counted as 16,777,216 frames. No FLAC frame
    // packs more than 65536 frames into 12 bytes, and every frame reported is read.
    const Bytes flac { 0x66, 0x4c, 0x61, 0x43, 0x00, 0x00, 0x00, 0x22, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0b, 0x00,
                       0x00, 0x0b, 0x0b, 0xb8, 0x00, 0x40, 0x05, 0x00, 0xf0, 0x80, 0xbb, 0x7d, 0xf0, 0x4e, 0x1b, 0x72,
                       0x0a, 0x25, 0x70, 0x65, 0x75, 0x27, 0xa7, 0x30, 0x32, 0x32, 0x00, 0x00, 0x00, 0x00, 0xff, 0xf8,
                       0xca, 0x00, 0xf0, 0x00, 0x00, 0x40, 0x00, 0xbb, 0x7d, 0xf0, 0x4e, 0x00, 0x00, 0x00, 0x00, 0x00,
                       0x00, 0x00, 0x66, 0x6d, 0x74, 0x20, 0x28, 0x00, 0x00, 0x00, 0xfe, 0xff, 0x04, 0x00, 0x80, 0xbb,
                       0x00, 0x00, 0x00, 0x24, 0x05, 0x00, 0x08, 0x00, 0x10, 0x00, 0x16, 0x00, 0x10, 0x00, 0x31, 0x00,
                       0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                       0x00, 0xfb, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x3a, 0x00, 0x00, 0x00, 0x00, 0x00,
                       0x00, 0x00, 0x01, 0x17, 0x01, 0xaa, 0xdb, 0x00, 0x2b, 0x0d, 0x01 };
    auto opened = open (flac);
    if (opened.audio != nullptr)
    {
        EXPECT_LE (opened.audio->getLengthInFrames(), (139 / 12 + 1) * 65536);
        EXPECT_EQ (readAll (*opened.audio, 65536).getNumSamples(), opened.audio->getLengthInFrames());
    }
}

TEST (MidiInput, TempoMapAndDamage)
{
    // Format 0, 96 ticks per quarter: 120 BPM, a note on at tick 96 (0.5 s), 60 BPM from tick 192
    // (1 s), the note off at tick 288 (2 s).
    using Track = std::vector<juce::uint8>;
    const Track tempoMap = { 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20,  // tempo 500000 us
                             0x60, 0x90, 0x3c, 0x64,                    // note on
                             0x60, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40,  // tempo 1000000 us
                             0x60, 0x80, 0x3c, 0x00,                    // note off
                             0x00, 0xff, 0x2f, 0x00 };
    const auto smf = [] (juce::uint8 divisionHigh, juce::uint8 divisionLow, const Track& track)
    {
        Bytes b = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, divisionHigh, divisionLow, 'M', 'T', 'r', 'k', 0, 0, 0,
                    (juce::uint8) track.size() };
        b.insert (b.end(), track.begin(), track.end());
        return b;
    };
    const auto read = [] (const Bytes& bytes, double rate = 48000.0)
    {
        juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
        return kivo::render::readMidiFile (stream, rate, "'song.mid'");
    };

    std::vector<std::pair<juce::int64, bool>> seen;
    for (const auto& event : read (smf (0, 96, tempoMap)))
        seen.emplace_back (event.position, event.message.isNoteOn());
    EXPECT_EQ (seen, (std::vector<std::pair<juce::int64, bool>> { { 24000, true }, { 96000, false } }));

    // A note at 50:00 of a 768 kHz render lies beyond 2^31 frames: 3000 s at 192 ticks a second
    // (576000 ticks, a three-byte delay) is frame 2,304,000,000.
    const auto late = read (smf (0, 96, { 0xa3, 0x94, 0x00, 0x90, 0x3c, 0x64, 0x00, 0xff, 0x2f, 0x00 }), 768000.0);
    ASSERT_EQ (late.size(), 1u);
    EXPECT_EQ (late[0].position, 2304000000LL);

    const Track notes = { 0x00, 0x90, 0x3c, 0x64, 0x60, 0x80, 0x3c, 0x00, 0x00, 0xff, 0x2f, 0x00 };
    Track tempoZero = { 0x00, 0xff, 0x51, 0x03, 0x00, 0x00, 0x00 }, noStatus = { 0x00, 0x3c, 0x64 };
    tempoZero.insert (tempoZero.end(), notes.begin(), notes.end());
    noStatus.insert (noStatus.end(), notes.begin(), notes.end());
    auto damaged = smf (0, 96, tempoMap);
    damaged[0] = 'X';
    const std::pair<Bytes, const char*> refused[] = {
        { damaged, "not a standard MIDI file" },
        { Bytes {}, "not a standard MIDI file" },
        { Bytes (10, 0), "not a standard MIDI file" },
        { smf (0, 0, notes), "damaged timing (a time division of 0 ticks)" },
        { smf (0xe7, 0, notes), "damaged timing (a time division of 0 ticks)" }, // 25 frames of 0 ticks
        { smf (0, 96, tempoZero), "damaged timing (a tempo of 0 microseconds" },
        { smf (0, 96, noStatus), "damaged timing (data bytes with no status byte in track 1)" },
    };
    for (const auto& [bytes, mentions] : refused)
    {
        try
        {
            read (bytes);
            ADD_FAILURE() << "accepted; expected: " << mentions;
        }
        catch (const RenderError& e)
        {
            EXPECT_TRUE (juce::String (e.what()).contains ("'song.mid': " + juce::String (mentions))) << e.what();
        }
    }
}
