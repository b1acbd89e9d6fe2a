// kivo-render as users run it: options, errors, exit status and the files it leaves behind.
#include "AudioWriter.h"
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
struct Run
{
    int status = -1;
    juce::String output;
};

Run runRender (const juce::StringArray& args)
{
    juce::StringArray command { KIVO_RENDER_EXE };
    command.addArray (args);
    command.add ("--quiet");
    juce::ChildProcess child;
    Run run;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    run.status = (int) child.getExitCode();
    return run;
}

class RenderCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::createTempFile ("kivo-render-test");
        ASSERT_TRUE (dir.createDirectory());
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File writeWav (const juce::String& name, int channels, double rate, int samples)
    {
        auto file = dir.getChildFile (name);
        juce::AudioBuffer<float> audio (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                audio.setSample (ch, i, 0.25f * std::sin (0.05f * (float) i + (float) ch));
        juce::WavAudioFormat wav;
        auto writer = kivo::render::createAudioWriter (wav, std::make_unique<juce::FileOutputStream> (file), rate, channels, 24);
        writer->writeFromAudioSampleBuffer (audio, 0, samples);
        return file;
    }

    static std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
    }

    // Overwrites the 4 bytes after the first occurrence of `chunk` (its size field, or for "fmt " the
    // format tag and channel count; offset 4 past that is the sample rate) in a written file.
    static void patchAfter (const juce::File& file, const char* chunk, int offset, juce::uint32 value)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto* begin = static_cast<const char*> (bytes.getData());
        const auto* found = std::search (begin, begin + bytes.getSize(), chunk, chunk + 4);
        ASSERT_NE (found, begin + bytes.getSize());
        bytes.copyFrom (&value, (int) (found - begin) + 4 + offset, 4);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    juce::StringArray leftovers() const
    {
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles (juce::File::findFiles, false))
            names.add (f.getFileName());
        names.sort (true);
        return names;
    }

    juce::File dir;
};
} // namespace

TEST_F (RenderCli, ListsTheSeventeenParametersInOrder)
{
    const auto run = runRender ({ "kivophon", "--list-params" });
    ASSERT_EQ (run.status, 0) << run.output;
    auto lines = juce::StringArray::fromLines (run.output.trim());
    ASSERT_EQ (lines.size(), 17);
    const char* ids[] = { "carrier", "unison", "voices", "pwm", "bands", "clarity", "formant", "mix", "width",
                          "level", "sustain", "carrierSolo", "follow", "glide", "key", "scale", "harmony" };
    for (int i = 0; i < 17; ++i)
        EXPECT_TRUE (lines[i].startsWith (juce::String (ids[i]) + "\t")) << lines[i];
    EXPECT_TRUE (lines[4].contains ("4 | 8 | 12 | 16 | 20 | 32"));
}

TEST_F (RenderCli, ListsAndAppliesPresetsOfEveryPlugin)
{
    for (const char* plugin : { "kivophon", "kivophonfx", "kivohall" })
    {
        const auto run = runRender ({ plugin, "--list-presets" });
        ASSERT_EQ (run.status, 0) << run.output;
        const auto lines = juce::StringArray::fromLines (run.output.trim());
        EXPECT_GE (lines.size(), juce::String (plugin) == "kivohall" ? 12 : 16) << plugin;
        for (const auto& line : lines)
            EXPECT_GT (line.fromFirstOccurrenceOf ("  ", false, false).trim().length(), 20) << "no description: " << line;
    }
    EXPECT_TRUE (runRender ({ "kivohall", "--list-presets" }).output.contains ("Stadium          [built-in]"));

    // A preset first, then the --set values on top of it.
    auto run = runRender ({ "kivophon", "--preset", "talking bass", "--set", "level=-6", "--list-params" });
    ASSERT_EQ (run.status, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("now Square"));
    EXPECT_TRUE (run.output.contains ("now -5.0 st"));
    EXPECT_TRUE (run.output.contains ("now -6.0 dB"));

    run = runRender ({ "kivohall", "--preset", "Radio Voice", "--list-params" });
    ASSERT_EQ (run.status, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("now 3.0 kHz"));
    EXPECT_TRUE (run.output.contains ("now 400 Hz"));
}

TEST_F (RenderCli, OutputLengthLatencyAndFormat)
{
    const auto in = writeWav ("voice.wav", 1, 44100.0, 10000);
    const auto out = dir.getChildFile ("out.wav");
    const auto raw = dir.getChildFile ("raw.wav");

    ASSERT_EQ (runRender ({ "kivophonfx", "--in", in.getFullPathName(), "--out", out.getFullPathName(),
                            "--chord", "48,55,60", "--block", "333" }).status, 0);
    auto reader = readWav (out);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 10000 + (int) std::ceil (0.2 * 44100.0)); // input plus the tail
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->sampleRate, 44100.0);

    ASSERT_EQ (runRender ({ "kivophon", "--in", in.getFullPathName(), "--out", raw.getFullPathName(),
                            "--raw", "--bits", "16", "--rate", "48000" }).status, 0);
    reader = readWav (raw);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 10000);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
}

TEST_F (RenderCli, RendersWhatADamagedFileHoldsAndRefusesAnAbsurdRate)
{
    // A data chunk whose size field claims 0x7C048562 bytes (693,557,024 frames of 24 bits, over
    // 8 hours): the render covers the 3000 frames present.
    const auto claims = writeWav ("claims.wav", 1, 22050.0, 3000);
    patchAfter (claims, "data", 0, 0x7C048562);
    const auto out = dir.getChildFile ("out.wav");
    auto run = runRender ({ "kivophonfx", "--in", claims.getFullPathName(), "--out", out.getFullPathName(), "--raw" });
    ASSERT_EQ (run.status, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("claims 693557024 frames but holds only 3000")) << run.output;
    EXPECT_EQ (readWav (out)->lengthInSamples, 3000);

    const auto absurd = writeWav ("absurd.wav", 1, 22050.0, 3000);
    patchAfter (absurd, "fmt ", 8, 11687598);
    run = runRender ({ "kivohall", "--in", absurd.getFullPathName(), "--out", dir.getChildFile ("x.wav").getFullPathName() });
    EXPECT_EQ (run.status, 1);
    EXPECT_TRUE (run.output.contains ("sample rate of 11687598 Hz")) << run.output;
    EXPECT_FALSE (dir.getChildFile ("x.wav").exists());
}

TEST_F (RenderCli, StoppedBySignalRemovesItsFilesAndExitsWithTheConventionalStatus)
{
    // Ten minutes at one sample per block take far longer than the signal takes to arrive.
    const auto in = writeWav ("long.wav", 1, 8000.0, 8000 * 600);
    const auto inPath = in.getFullPathName().toStdString();
    const auto outPath = dir.getChildFile ("out.wav").getFullPathName().toStdString();

    for (const auto& [signalNumber, status] : { std::pair { SIGINT, 130 }, std::pair { SIGTERM, 143 }, std::pair { SIGHUP, 129 } })
    {
        const pid_t pid = fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            for (const int s : { SIGINT, SIGTERM, SIGHUP })
                std::signal (s, SIG_DFL); // the test runner may have been started ignoring some
            execl (KIVO_RENDER_EXE, KIVO_RENDER_EXE, "kivohall", "--in", inPath.c_str(), "--out", outPath.c_str(),
                   "--block", "1", "--save-state", (outPath + ".state").c_str(), "--quiet", (char*) nullptr);
            _exit (127);
        }

        // Signalled once its temporary output exists, i.e. while it writes.
        for (int waited = 0; leftovers().size() < 2 && waited < 20000; waited += 5)
            juce::Thread::sleep (5);
        EXPECT_EQ (leftovers().size(), 2) << "no temporary output appeared";
        ::kill (pid, signalNumber);

        int wstatus = 0;
        ASSERT_EQ (::waitpid (pid, &wstatus, 0), pid);
        EXPECT_TRUE (WIFEXITED (wstatus)) << signalNumber;
        EXPECT_EQ (WEXITSTATUS (wstatus), status) << signalNumber;
        EXPECT_EQ (leftovers().joinIntoString (","), "long.wav") << signalNumber;
    }
}

TEST_F (RenderCli, StateRoundTripThroughFiles)
{
    const auto state = dir.getChildFile ("a.state");
    const auto again = dir.getChildFile ("b.state");
    ASSERT_EQ (runRender ({ "kivophon", "--set", "level=-6", "--set", "carrier=Square", "--set", "unison=on",
                            "--set", "bands=2", "--save-state", state.getFullPathName() }).status, 0);
    const auto run = runRender ({ "kivophon", "--state", state.getFullPathName(), "--list-params",
                                  "--save-state", again.getFullPathName() });
    ASSERT_EQ (run.status, 0);
    EXPECT_TRUE (run.output.contains ("now -6.0 dB"));
    EXPECT_TRUE (run.output.contains ("now Square"));
    EXPECT_TRUE (run.output.contains ("now 12"));

    juce::MemoryBlock a, b;
    state.loadFileAsData (a);
    again.loadFileAsData (b);
    EXPECT_EQ (a, b);
}

TEST_F (RenderCli, ClampsOutOfRangeValuesWithAWarning)
{
    const auto run = runRender ({ "kivophon", "--set", "voices=9", "--set", "level=40", "--list-params" });
    EXPECT_EQ (run.status, 0);
    EXPECT_TRUE (run.output.contains ("warning: voices=9"));
    EXPECT_TRUE (run.output.contains ("warning: level=40"));
    EXPECT_TRUE (run.output.contains ("now 7"));
    EXPECT_TRUE (run.output.contains ("now +12.0 dB"));
}

TEST_F (RenderCli, BadInputFailsWithOneLineAndLeavesNoFile)
{
    const auto voice = writeWav ("voice.wav", 2, 48000.0, 2000);
    const auto quad = writeWav ("quad.wav", 4, 48000.0, 100);
    const auto corrupt = dir.getChildFile ("corrupt.wav");
    corrupt.replaceWithText ("RIFF this is no audio");
    const auto out = dir.getChildFile ("out.wav").getFullPathName();

    struct Case { juce::StringArray args; int status; const char* mentions; };
    const Case cases[] = {
        { { "kivophon", "--in", dir.getChildFile ("missing.wav").getFullPathName(), "--out", out }, 1, "missing.wav" },
        { { "kivophon", "--in", corrupt.getFullPathName(), "--out", out }, 1, "corrupt.wav" },
        { { "kivophon", "--in", quad.getFullPathName(), "--out", out }, 1, "4 channels" },
        { { "vocodermatic", "--list-params" }, 1, "kivophonfx" },
        { { "kivophon", "--set", "loudness=3", "--list-params" }, 1, "carrierSolo" },
        { { "kivophon", "--set", "level=loud", "--list-params" }, 1, "'loud'" },
        { { "kivophon", "--set", "carrier=Triangle", "--list-params" }, 1, "Super Saw" },
        { { "kivophon", "--set", "unison=maybe", "--list-params" }, 1, "unison" },
        { { "kivophon", "--in", voice.getFullPathName(), "--out", dir.getChildFile ("no/such/dir/out.wav").getFullPathName() }, 1, "no such directory" },
        { { "kivophon", "--in", voice.getFullPathName(), "--out", voice.getFullPathName() }, 1, "overwrite the input" },
        { { "kivophon", "--state", dir.getChildFile ("none.state").getFullPathName(), "--list-params" }, 1, "none.state" },
        { { "kivophon", "--in", voice.getFullPathName(), "--out", out, "--midi", corrupt.getFullPathName() }, 1, "MIDI" },
        { { "kivophon", "--in", voice.getFullPathName(), "--out", out, "--param-change", "0.5", "nothing=1" }, 1, "nothing" },
        { { "kivophon", "--preset", "Robot", "--list-params" }, 1, "Classic Robot" },
        { { "kivophon", "--bogus" }, 2, "--bogus" },
        { { "kivophon", "--in" }, 2, "--in" },
        { { "kivophon", "--in", voice.getFullPathName(), "--out", out, "--block", "0" }, 2, "--block" },
        { { "kivophon", "--in", voice.getFullPathName(), "--out", out, "--rate", "7999" }, 2, "8000 to 768000" },
        { { "kivophon", "--in", voice.getFullPathName(), "--out", out, "--bits", "20" }, 2, "--bits" },
        { { "kivophon", "--in", voice.getFullPathName(), "--out", out, "--chord", "48,x" }, 2, "--chord" },
        { { "kivophon", "--snapshot", dir.getChildFile ("x.png").getFullPathName(), "--ui-seconds", "0" }, 2, "--ui-seconds" },
        { { "kivophon" }, 2, "nothing to do" },
        { {}, 2, "no plug-in" },
    };

    for (const auto& c : cases)
    {
        const auto run = runRender (c.args);
        const auto context = c.args.joinIntoString (" ") + "\n" + run.output;
        EXPECT_EQ (run.status, c.status) << context;
        EXPECT_TRUE (run.output.contains (c.mentions)) << context;
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << context;
        EXPECT_EQ (leftovers().joinIntoString (","), "corrupt.wav,quad.wav,voice.wav") << context;
    }
}

TEST (RenderOptionsParsing, ReadsEveryOption)
{
    using namespace kivo::render;
    const auto options = parseArguments ({ "kivohall", "--in", "/tmp/a.wav", "--out", "/tmp/b.wav", "--chord", "48,55,60",
                                           "--set", "mix = 0.5", "--param-change", "1.5", "level=-3", "--rate", "44100",
                                           "--block", "64", "--bits", "24", "--raw", "--bpm", "128", "--preset", "Stadium",
                                           "--ui-seconds", "2.5" });
    EXPECT_EQ (options.plugin, "kivohall");
    EXPECT_EQ (options.chord, (std::vector<int> { 48, 55, 60 }));
    ASSERT_EQ (options.sets.size(), 1u);
    EXPECT_EQ (options.sets[0].id, "mix");
    EXPECT_EQ (options.sets[0].value, "0.5");
    ASSERT_EQ (options.changes.size(), 1u);
    EXPECT_DOUBLE_EQ (options.changes[0].seconds, 1.5);
    EXPECT_EQ (*options.rate, 44100.0);
    EXPECT_EQ (options.block, 64);
    EXPECT_EQ (options.bits, 24);
    EXPECT_TRUE (options.raw);
    EXPECT_EQ (*options.bpm, 128.0);
    EXPECT_EQ (options.preset, "Stadium");
    EXPECT_DOUBLE_EQ (options.uiSeconds, 2.5);
}
