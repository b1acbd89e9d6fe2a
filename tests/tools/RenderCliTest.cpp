// kivo-render as users run it: options, errors, exit status and the files it leaves behind.
#include "AudioWriter.h"
#include "PendingFile.h"
#include "RenderError.h"
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// What one run of the program left to check. Both ways of starting it, runRender and launch, fill
// it in, so the tests read their results alike.
struct Run
{
    // Stays -1 when the program could not be started. launch also gives -1 when a signal killed
    // the program, so an expected status of 0, 1 or 2 proves that it ended by itself.
    int status = -1;
    juce::String output;
};

// Runs the program to its end with standard output and standard error gathered into one text, so a
// test can look for warnings and listings in the same string. A failed start returns the default
// Run, whose status of -1 matches no expectation.
Run runRender (const juce::StringArray& args)
{
    juce::StringArray command { KIVO_RENDER_EXE };
    command.addArray (args);
    command.add ("--quiet");
    juce::ChildProcess child;
    Run run;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    // Reading comes before waiting: it goes on until the child closes its output. Waiting first
    // could block for good, with the child stuck on a full pipe that nobody empties.
    run.output = child.readAllProcessOutput();
    // By now the output has ended, so the minute covers just the last steps of the process, after
    // which its exit code can be asked for.
    child.waitForProcessToFinish (60000);
    run.status = (int) child.getExitCode();
    return run;
}

// kivo-render started by hand, for what juce::ChildProcess cannot do: as an ordinary user (when the
// test runs as root), with a limit on the size of the files it writes, or its standard output in a file.
struct Launch
{
    juce::StringArray args;
    bool asOrdinaryUser = false;
    // In bytes, and set for the child alone. RLIM_INFINITY leaves it unlimited.
    rlim_t fileSizeLimit = RLIM_INFINITY;
    // A default File means that standard output goes where `output` says. With a path, the child
    // creates the file or empties it first.
    juce::File standardOutput;
    // messages sends standard output into the same pipe as standard error. readerGone gives the
    // child a pipe whose reading end is closed, so its writes fail. closed starts it with no
    // descriptor 1.
    enum class Output { messages, readerGone, closed } output = Output::messages; // without a standardOutput file
    juce::String temporaryFolder; // TMPDIR, when given
    std::string rawArgument;      // one more argument, as bytes (not always UTF-8)
};

// Forks and executes the program with the limits and descriptors asked for, collects what it
// prints, then reaps it. The changes to the environment, the limits and the signals are made in
// the child, so the test process keeps its own.
Run launch (const Launch& how)
{
    std::vector<std::string> words;
    // Only root can hand the run to another user, and needs to: root passes over the permission
    // checks that such a case is about. A test run by an ordinary user starts the program
    // directly.
    if (how.asOrdinaryUser && ::geteuid() == 0)
        words = { "/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups" };
    words.push_back (KIVO_RENDER_EXE);
    // Each word is passed on as it stands, an empty one included, which the test of an empty
    // --chord relies on.
    for (const auto& arg : how.args)
        words.push_back (arg.toStdString());
    // Comes right after `args`, so an option at the end of `args` takes it as its value.
    if (! how.rawArgument.empty())
        words.push_back (how.rawArgument);
    words.push_back ("--quiet");
    std::vector<char*> argv;
    // argv points into the strings of `words`, so `words` must not grow or change from here until
    // execv has run.
    for (auto& word : words)
        argv.push_back (word.data());
    // execv finds the end of the list by this null pointer.
    argv.push_back (nullptr);
    const auto outPath = how.standardOutput.getFullPathName().toStdString();

    int messages[2];
    Run run;
    if (::pipe (messages) != 0)
        return run;
    const auto temporaryFolder = how.temporaryFolder.toStdString();
    // -1 marks the second pipe as not made, which the parent checks before it closes the two ends.
    int gone[2] { -1, -1 };
    if (how.output == Launch::Output::readerGone && ::pipe (gone) != 0)
        return run;
    const pid_t pid = fork();
    if (pid == 0)
    {
        ::dup2 (messages[1], STDERR_FILENO);
        // With no file given, standard output shares the pipe of standard error, and the caller
        // finds both in Run::output.
        int out = how.standardOutput == juce::File() ? messages[1] : ::open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (how.output == Launch::Output::readerGone)
        {
            ::close (gone[0]); // nobody reads what goes in
            // The writing end of a pipe without a reader: a write there fails with EPIPE, or kills
            // a process that leaves SIGPIPE at its default.
            out = gone[1];
        }
        ::dup2 (out, STDOUT_FILENO);
        // Closed after the dup2 above, which would otherwise open descriptor 1 again.
        if (how.output == Launch::Output::closed)
            ::close (STDOUT_FILENO);
        ::close (messages[0]);
        if (! temporaryFolder.empty())
            ::setenv ("TMPDIR", temporaryFolder.c_str(), 1);
        // Soft and hard limit are the same, so the program cannot raise its own limit unless it is
        // privileged.
        const rlimit limit { how.fileSizeLimit, how.fileSizeLimit };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        // An ignored signal stays ignored across execv, so this still holds in the program. At its
        // default action SIGXFSZ would kill the process, and the case would see status -1 in place
        // of an error message.
        std::signal (SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG, as on a full disk
        ::execv (argv[0], argv.data());
        // Reached when execv failed. _exit leaves without running the test process's exit handlers
        // or flushing its copied buffers a second time; 127 is the status shells use for a command
        // that was not found.
        _exit (127);
    }
    ::close (messages[1]);
    // The parent gives up its own copies of the ends. While it held gone[0], the pipe would still
    // have a reader and the child's writes would succeed.
    if (gone[0] >= 0)
    {
        ::close (gone[0]);
        ::close (gone[1]);
    }
    char buffer[4096];
    juce::MemoryOutputStream text;
    // Ends when read returns 0, which needs every copy of the writing end closed. That is why the
    // parent closed messages[1] first: with it open, this loop would wait for ever.
    for (ssize_t n; (n = ::read (messages[0], buffer, sizeof (buffer))) > 0;)
        text.write (buffer, (size_t) n);
    ::close (messages[0]);
    int wstatus = 0;
    ::waitpid (pid, &wstatus, 0);
    // Exit codes count only for a process that ended by itself. One killed by a signal, SIGPIPE
    // for example, gives -1 and fails a case that expects a clean status of 1.
    run.status = WIFEXITED (wstatus) ? WEXITSTATUS (wstatus) : -1;
    run.output = text.toString();
    return run;
}

// Gives each test a new folder of its own, in which it builds its inputs and looks for what the
// runs left behind.
class RenderCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile just chooses a free name; the folder itself comes from createDirectory
        // below.
        dir = juce::File::createTempFile ("kivo-render-test");
        ASSERT_TRUE (dir.createDirectory());
    }
    void TearDown() override { dir.deleteRecursively(); }

    // Writes a 24-bit WAV with a quiet sine, its phase shifted by one radian from channel to
    // channel. The writer is destroyed on return, which completes the header, so callers get a
    // finished file. At 3 bytes a sample, 4800 mono samples make 14,400 bytes of audio.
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

    // Opens a result as WAV whatever its name, and gives null when the content is not WAV. The
    // reader owns the stream.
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
        // Takes the first place where the four letters occur. In the files of writeWav the chunk
        // names come ahead of the samples, so audio bytes that happen to match are not picked.
        const auto* found = std::search (begin, begin + bytes.getSize(), chunk, chunk + 4);
        ASSERT_NE (found, begin + bytes.getSize());
        // The 4 skips the chunk's name. "data" with offset 0 therefore hits the size field; "fmt "
        // with offset 8 lands 12 bytes past the start of the name, after the size (4), the format
        // tag (2) and the channel count (2), which is the sample rate. The value goes in with the
        // host's byte order, which has to be little-endian for a WAV.
        bytes.copyFrom (&value, (int) (found - begin) + 4 + offset, 4);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // Names of the files directly in the test's folder, hidden ones included, so a staged output
    // left by a run shows up. Subfolders and what they hold are not listed. Sorting makes the
    // joined names comparable with a fixed text, whatever order the file system gives.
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

// The order is part of what is checked, not just the names: a parameter that is added, dropped or
// moved fails the test.
TEST_F (RenderCli, ListsTheSeventeenParametersInOrder)
{
    const auto run = runRender ({ "kivophon", "--list-params" });
    ASSERT_EQ (run.status, 0) << run.output;
    auto lines = juce::StringArray::fromLines (run.output.trim());
    ASSERT_EQ (lines.size(), 17);
    const char* ids[] = { "carrier", "unison", "voices", "pwm", "bands", "clarity", "formant", "mix", "width",
                          "level", "sustain", "carrierSolo", "follow", "glide", "key", "scale", "harmony" };
    // The tab after the id keeps one id from passing for a longer one that starts alike: "carrier"
    // would otherwise match a line for "carrierSolo".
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
        // Lower bounds, so further presets may be added without touching the test.
        EXPECT_GE (lines.size(), juce::String (plugin) == "kivohall" ? 12 : 16) << plugin;
        // The name ends at the first double space. What follows holds the "[built-in]" mark, 10
        // characters, so more than 20 asks for some text beyond it. A line without a double space
        // gives an empty string and fails.
        for (const auto& line : lines)
            EXPECT_GT (line.fromFirstOccurrenceOf ("  ", false, false).trim().length(), 20) << "no description: " << line;
    }
    EXPECT_TRUE (runRender ({ "kivohall", "--list-presets" }).output.contains ("Stadium          [built-in]"));

    // A preset first, then the --set values on top of it.
    auto run = runRender ({ "kivophon", "--preset", "talking bass", "--set", "level=-6", "--list-params" });
    // Square and -5.0 st are the preset's doing, -6.0 dB comes from --set. Seeing them together
    // shows that the single value did not undo the rest of the preset.
    ASSERT_EQ (run.status, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("now Square"));
    EXPECT_TRUE (run.output.contains ("now -5.0 st"));
    EXPECT_TRUE (run.output.contains ("now -6.0 dB"));

    run = runRender ({ "kivohall", "--preset", "Radio Voice", "--list-params" });
    ASSERT_EQ (run.status, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("now 3.0 kHz"));
    EXPECT_TRUE (run.output.contains ("now 400 Hz"));
}

// Checks the two shapes an output can take: by default with a tail and 32-bit float samples, and
// with --raw exactly as long as the input.
TEST_F (RenderCli, OutputLengthLatencyAndFormat)
{
    const auto in = writeWav ("voice.wav", 1, 44100.0, 10000);
    const auto out = dir.getChildFile ("out.wav");
    const auto raw = dir.getChildFile ("raw.wav");

    // Blocks of 333 do not divide the input evenly (30 blocks make 9990 frames, 10 remain), so a
    // length rounded to whole blocks would show below.
    ASSERT_EQ (runRender ({ "kivophonfx", "--in", in.getFullPathName(), "--out", out.getFullPathName(),
                            "--chord", "48,55,60", "--block", "333" }).status, 0);
    auto reader = readWav (out);
    ASSERT_NE (reader, nullptr);
    // 0.2 s at 44100 Hz are 8820 frames, so 18,820 in total. The length does not show any extra
    // delay from the effect's latency.
    EXPECT_EQ (reader->lengthInSamples, 10000 + (int) std::ceil (0.2 * 44100.0)); // input plus the tail
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->sampleRate, 44100.0);

    ASSERT_EQ (runRender ({ "kivophon", "--in", in.getFullPathName(), "--out", raw.getFullPathName(),
                            "--raw", "--bits", "16", "--rate", "48000" }).status, 0);
    reader = readWav (raw);
    ASSERT_NE (reader, nullptr);
    // Still 10000 frames though the rate went from 44100 to 48000: frames pass one for one.
    // Converting the input's rate would have given about 10,884.
    EXPECT_EQ (reader->lengthInSamples, 10000);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
}

TEST_F (RenderCli, RendersWhatADamagedFileHoldsAndRefusesAnAbsurdRate)
{
    // A data chunk whose size field claims 0x7C048562 bytes (693,557,024 frames of 24 bits, over
    // 8 hours): the render covers the 3000 frames present.
    const auto claims = writeWav ("claims.wav", 1, 22050.0, 3000);
    // The claimed size is 2,080,671,074 bytes. At 3 bytes a frame that makes 693,557,024 whole
    // frames with 2 bytes over, the number the warning must name.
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
    // Refusing an input must not leave an empty or half-made output behind.
    EXPECT_FALSE (dir.getChildFile ("x.wav").exists());
}

// Interrupts a long render with each of three signals. The program has to catch the signal, remove
// its staged files and exit by itself; being killed by the signal would leave the files and fail
// the WIFEXITED check.
TEST_F (RenderCli, StoppedBySignalRemovesItsFilesAndExitsWithTheConventionalStatus)
{
    // Ten minutes at one sample per block take far longer than the signal takes to arrive.
    const auto in = writeWav ("long.wav", 1, 8000.0, 8000 * 600);
    const auto inPath = in.getFullPathName().toStdString();
    const auto outPath = dir.getChildFile ("out.wav").getFullPathName().toStdString();

    // The statuses are 128 plus the signal's number: 2 for SIGINT gives 130, 15 for SIGTERM 143, 1
    // for SIGHUP 129.
    for (const auto& [signalNumber, status] : { std::pair { SIGINT, 130 }, std::pair { SIGTERM, 143 }, std::pair { SIGHUP, 129 } })
    {
        const pid_t pid = fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            // An ignored signal stays ignored through exec, whereas a handler is reset. Without
            // this, a runner started under nohup, say, would pass an ignored SIGHUP on to the
            // program.
            for (const int s : { SIGINT, SIGTERM, SIGHUP })
                std::signal (s, SIG_DFL); // the test runner may have been started ignoring some
            execl (KIVO_RENDER_EXE, KIVO_RENDER_EXE, "kivohall", "--in", inPath.c_str(), "--out", outPath.c_str(),
                   "--block", "1", "--save-state", (outPath + ".state").c_str(), "--quiet", (char*) nullptr);
            _exit (127);
        }

        // Signalled once its temporary output exists, i.e. while it writes.
        for (int waited = 0; leftovers().size() < 2 && waited < 20000; waited += 5)
            juce::Thread::sleep (5);
        // The input counts as one file, so a second one means that the render has begun to write.
        // The loop above polls every 5 ms and gives up after 20 s, so a run that writes nothing
        // fails here and does not hang.
        EXPECT_GE (leftovers().size(), 2) << "no temporary output appeared";
        ::kill (pid, signalNumber);

        int wstatus = 0;
        // Waiting until the process is gone makes the listing below final, since nothing can
        // remove or add a file afterwards.
        ASSERT_EQ (::waitpid (pid, &wstatus, 0), pid);
        EXPECT_TRUE (WIFEXITED (wstatus)) << signalNumber;
        EXPECT_EQ (WEXITSTATUS (wstatus), status) << signalNumber;
        // Neither the audio nor the state file, finished or staged, may remain; just the input is
        // left.
        EXPECT_EQ (leftovers().joinIntoString (","), "long.wav") << signalNumber;
    }
}

// Every file the user has stays intact: an output never replaces an input or another output (whatever
// path leads there), a special file is written to and not replaced, an existing file keeps its mode and
// its links, and a run that fails (a full disk at the very end, an output that cannot be written after
// the render) leaves nothing. After each case, no file but those it names has changed.
TEST_F (RenderCli, NeverDestroysAUsersFile)
{
    // Several cases need root: to create device nodes, or to have a file that belongs to somebody
    // other than the user who runs the program. They are skipped otherwise.
    const bool root = ::geteuid() == 0;
    const auto voice = writeWav ("voice.wav", 1, 48000.0, 4800);
    // The size of a complete render of `voice`, measured once with a probe file that is then
    // deleted. The cases use it to tell a whole output from a partial one and to set a limit just
    // below it.
    const auto sizeOfRender = [&]
    {
        const auto probe = dir.getChildFile ("probe.wav");
        runRender ({ "kivohall", "--in", voice.getFullPathName(), "--out", probe.getFullPathName() });
        const auto size = probe.getSize();
        probe.deleteFile();
        return size;
    }();
    // Makes sure that the probe really rendered. A size of 0 would make the comparisons
    // meaningless and wrap around where 4096 is taken off for the file size limit.
    ASSERT_GT (sizeOfRender, 100000);

    // One situation: how to lay it out, how to start the program, and what must hold afterwards.
    // The loop below the table does the common checks, so an entry adds a `check` of its own just
    // for what is special to it.
    struct Case
    {
        const char* what;
        // Lays out the case's files in `base` and returns the arguments, or nothing to skip the case.
        std::function<std::optional<juce::StringArray> (const juce::File& base)> setUp;
        int status;
        // Text the output must contain. An empty one is found in every string, so the cases that
        // succeed ask for nothing here.
        const char* mentions;
        juce::StringArray changes; // paths under `base` that the run writes
        // Run is qualified because inside a test the plain name would find gtest's own Test::Run.
        std::function<void (const juce::File& base, const ::Run&)> check = {};
        bool asOrdinaryUser = false;
        rlim_t fileSizeLimit = RLIM_INFINITY;
        Launch::Output output = Launch::Output::messages;
        bool temporaryInBase = false; // TMPDIR is `base`, where its staged bytes must not stay
    };
    // The full path of a name in the case's folder, spelt as juce::File gives it.
    const auto at = [] (const juce::File& base, const char* name) { return base.getChildFile (name).getFullPathName(); };
    // `target` is stored as written, so a relative one is looked up from the folder the link lies
    // in, wherever the test was started.
    const auto link = [] (const juce::File& base, const char* target, const char* name)
    { return ::symlink (target, base.getChildFile (name).getFullPathName().toRawUTF8()) == 0; };
    const auto copyVoice = [&voice] (const juce::File& base, const char* name) { return voice.copyFileTo (base.getChildFile (name)); };
    // Makes a node for one of Linux's memory devices, major number 1: minor 3 is the null device,
    // minor 7 the one that is permanently full. False without root, which skips the case.
    const auto device = [root] (const juce::File& base, const char* name, unsigned minor)
    { return root && ::mknod (base.getChildFile (name).getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, minor)) == 0; };
    // Uses lstat, which does not follow links, so a link to a device put in the node's place would
    // not pass as the device.
    const auto isCharDevice = [] (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISCHR (info.st_mode);
    };
    // Carries what the reader of the FIFO received from the case's setUp, where the reading
    // starts, to its check, where it is compared. It lives outside both because setUp has returned
    // long before the render ends.
    std::future<juce::MemoryBlock> fromFifo;

    // The captures by reference are sound because the table and what it refers to live in the same
    // test body. Options left out of an entry take their defaults from Case.
    const Case cases[] = {
        { "--out reaches --in through a linked directory",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              b.getChildFile ("real").createDirectory();
              copyVoice (b, "real/in.wav");
              link (b, "real", "dirlink");
              return juce::StringArray { "kivohall", "--in", at (b, "real/in.wav"), "--out", at (b, "dirlink/in.wav") };
          },
          2, "--out and --in name the same file", {} },
        { "--out reaches --in through a chain of links",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              // The link l2.wav leads to l1.wav, and that to in.wav. Here the input goes by the
              // links and the output names the file itself, so the clash shows only once the
              // input's path is resolved too.
              copyVoice (b, "in.wav");
              link (b, "in.wav", "l1.wav");
              link (b, "l1.wav", "l2.wav");
              return juce::StringArray { "kivohall", "--in", at (b, "l2.wav"), "--out", at (b, "in.wav") };
          },
          2, "--out and --in name the same file", {} },
        { "--out reaches --in through /proc",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              // /proc/self/root leads to the root folder, so the output's path reaches the same
              // file with a text that has nothing in common at its start with the input's.
              copyVoice (b, "in.wav");
              return juce::StringArray { "kivohall", "--in", at (b, "in.wav"), "--out", "/proc/self/root" + at (b, "in.wav") };
          },
          2, "--out and --in name the same file", {} },
        { "--out reaches --in through '..' after a linked folder, which goes up from where the link leads",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              b.getChildFile ("a/b").createDirectory();
              copyVoice (b, "a/in.wav");
              copyVoice (b, "in.wav"); // what a reading of the path as written would overwrite
              // With bl leading to a/b, "bl/.." is the folder a, so bl/../in.wav is a/in.wav, the
              // input. Read as text it would be in.wav in the base folder, a different file.
              link (b, "a/b", "bl");
              // Spelt out: juce::File would take the ".." back up the path as written.
              return juce::StringArray { "kivohall", "--in", at (b, "a/in.wav"), "--out", b.getFullPathName() + "/bl/../in.wav" };
          },
          2, "--out and --in name the same file", {} },
        { "an output whose links go round in a loop",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              // Each link names the other. The first is made while its target does not exist yet,
              // which symlink allows.
              link (b, "loop-b.wav", "loop-a.wav");
              link (b, "loop-a.wav", "loop-b.wav");
              return juce::StringArray { "kivohall", "--in", voice.getFullPathName(), "--out", at (b, "loop-a.wav") };
          },
          1, "loop", {},
          [&] (const juce::File& b, const ::Run&) { EXPECT_TRUE (b.getChildFile ("loop-a.wav").isSymbolicLink()); } },
        { "another user's file in a sticky folder is refused before the render",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              // The file has to belong to root while the program runs as an ordinary user, which
              // an ordinary user cannot arrange.
              if (! root)
                  return std::nullopt;
              b.getChildFile ("shared").createDirectory();
              ::chmod (at (b, "shared").toRawUTF8(), 01777);
              // Everybody may write to this file, but in a sticky folder only the owner of the
              // file or of the folder, or root, may rename or delete it. An output that goes into
              // place by a rename would thus fail at the very end, after all the work.
              copyVoice (b, "shared/theirs.wav");
              ::chmod (at (b, "shared/theirs.wav").toRawUTF8(), 0666);
              return juce::StringArray { "kivohall", "--in", voice.getFullPathName(), "--out", at (b, "shared/theirs.wav") };
          },
          1, "only a file's owner may replace it", {}, {}, true },
        { "standard output whose reader went away",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          { return juce::StringArray { "kivohall", "--in", voice.getFullPathName(), "--out", "-", "--save-state", at (b, "s.state") }; },
          1, "broken pipe", {}, {}, false, RLIM_INFINITY, Launch::Output::readerGone, true },
        { "--out - with standard output closed",
          [&] (const juce::File&) -> std::optional<juce::StringArray>
          { return juce::StringArray { "kivohall", "--in", voice.getFullPathName(), "--out", "-" }; },
          2, "standard output, which is closed", {}, {}, false, RLIM_INFINITY, Launch::Output::closed },
        { "--save-state and --snapshot onto --in",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              copyVoice (b, "take.wav");
              // The snapshot has a harmless path of its own, yet x.png must not appear either,
              // since `changes` is empty: the clash is found before anything is written.
              return juce::StringArray { "kivohall", "--in", at (b, "take.wav"), "--snapshot", at (b, "x.png"), "--save-state", at (b, "take.wav") };
          },
          2, "--save-state and --in name the same file", {} },
        { "--snapshot onto --in",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              copyVoice (b, "take.wav");
              return juce::StringArray { "kivohall", "--in", at (b, "take.wav"), "--snapshot", at (b, "take.wav") };
          },
          2, "--snapshot and --in name the same file", {} },
        { "--out onto --midi",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              // A complete small MIDI file, so the refusal can come from the clash of names alone:
              // a 14-byte header (format 0, one track, octal 140 or 96 ticks a quarter) and a
              // 12-byte track holding just its end mark. The length of 26 is given because the
              // text contains zero bytes.
              b.getChildFile ("song").replaceWithData ("MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\4\0\377\57\0", 26);
              return juce::StringArray { "kivophonfx", "--in", voice.getFullPathName(), "--midi", at (b, "song"), "--out", at (b, "song") };
          },
          2, "--out and --midi name the same file", {} },
        { "--out onto --state",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              // A state the program has saved itself, so that its content gives no other reason to
              // refuse.
              runRender ({ "kivohall", "--save-state", at (b, "settings") });
              return juce::StringArray { "kivohall", "--in", voice.getFullPathName(), "--state", at (b, "settings"), "--out", at (b, "settings") };
          },
          2, "--out and --state name the same file", {} },
        { "--save-state onto --out",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          { return juce::StringArray { "kivohall", "--in", voice.getFullPathName(), "--out", at (b, "wet.wav"), "--save-state", at (b, "wet.wav") }; },
          2, "--out and --save-state name the same file", {} },
        { "a FIFO is written to, not replaced",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              const auto fifo = at (b, "pipe.wav");
              if (::mkfifo (fifo.toRawUTF8(), 0666) != 0)
                  return std::nullopt;
              // Read without blocking, so that a run that never writes to the FIFO cannot hang the test:
              // until a writer has come and gone, or for a minute at most.
              fromFifo = std::async (std::launch::async, [fifo]
              {
                  // Runs on a thread of its own, alongside the render. The path is captured by
                  // value because setUp's local is gone by then.
                  juce::MemoryBlock got;
                  // With O_NONBLOCK the open succeeds at once even though no writer has come yet.
                  const int fd = ::open (fifo.toRawUTF8(), O_RDONLY | O_NONBLOCK);
                  char buffer[65536];
                  // Each fruitless turn adds 5 ms, so 12,000 of them reach the 60 s limit; turns
                  // that bring data do not count.
                  for (int waited = 0; fd >= 0 && waited < 60000;)
                  {
                      // Three outcomes matter: data is kept, 0 after some data means that the
                      // writer has closed its end, and 0 before any data or -1 (nothing to read at
                      // the moment) means trying again a little later.
                      const auto n = ::read (fd, buffer, sizeof (buffer));
                      if (n > 0)
                          got.append (buffer, (size_t) n);
                      else if (n == 0 && got.getSize() > 0)
                          break;
                      else
                          juce::Thread::sleep (5), waited += 5;
                  }
                  ::close (fd);
                  return got;
              });
              return juce::StringArray { "kivohall", "--in", voice.getFullPathName(), "--out", fifo };
          },
          0, "", {},
          [&] (const juce::File& b, const ::Run&)
          {
              struct stat info {};
              EXPECT_TRUE (::lstat (at (b, "pipe.wav").toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode));
              // get() waits for the reading thread. The FIFO must deliver as many bytes as a
              // render to a file, so nothing was lost or cut.
              EXPECT_EQ ((juce::int64) fromFifo.get().getSize(), sizeOfRender);
          } },
        { "a character device is written to, not replaced",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              if (! device (b, "null", 3))
                  return std::nullopt;
              return juce::StringArray { "kivohall", "--in", voice.getFullPathName(), "--out", at (b, "null") };
          },
          0, "", {}, [&] (const juce::File& b, const ::Run&) { EXPECT_TRUE (isCharDevice (b.getChildFile ("null"))); } },
        { "a full device fails the run",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              if (! device (b, "full", 7))
                  return std::nullopt;
              return juce::StringArray { "kivohall", "--in", voice.getFullPathName(), "--out", at (b, "full") };
          },
          1, "no space left", {}, [&] (const juce::File& b, const ::Run&) { EXPECT_TRUE (isCharDevice (b.getChildFile ("full"))); } },
        { "a state that cannot be written after the render takes the render with it",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              // Writes to this device fail for lack of space. The state fails when the audio has
              // been rendered, and wet.wav must not appear although nothing was wrong with it.
              if (! device (b, "full", 7))
                  return std::nullopt;
              return juce::StringArray { "kivohall", "--in", voice.getFullPathName(), "--out", at (b, "wet.wav"), "--save-state", at (b, "full") };
          },
          1, "cannot write state", {} },
        { "an output 4 KiB over the file size limit leaves nothing",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          { return juce::StringArray { "kivohall", "--in", voice.getFullPathName(), "--out", at (b, "wet.wav") }; },
          1, "cannot write output", {}, {}, false, (rlim_t) sizeOfRender - 4096 },
        { "an existing output keeps its mode",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              copyVoice (b, "private.wav");
              ::chmod (at (b, "private.wav").toRawUTF8(), 0600);
              // The run may replace the content, but a file its owner had closed to others must
              // not come out readable to them.
              return juce::StringArray { "kivohall", "--in", voice.getFullPathName(), "--out", at (b, "private.wav") };
          },
          0, "", { "private.wav" },
          [&] (const juce::File& b, const ::Run&)
          {
              struct stat info {};
              ASSERT_EQ (::stat (at (b, "private.wav").toRawUTF8(), &info), 0);
              // The mask drops the file type and keeps the permission bits with set-user,
              // set-group and sticky.
              EXPECT_EQ (info.st_mode & 07777, 0600u);
          } },
        { "a linked output updates the link's target",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              b.getChildFile ("renders").createDirectory();
              copyVoice (b, "renders/v3.wav");
              // The target lies in another folder than the link, so staging or renaming beside the
              // link would be the wrong place.
              link (b, "renders/v3.wav", "latest.wav");
              return juce::StringArray { "kivohall", "--in", voice.getFullPathName(), "--out", at (b, "latest.wav") };
          },
          0, "", { "renders/v3.wav" },
          [&] (const juce::File& b, const ::Run&)
          {
              // Both halves matter: the link is still a link, and the file it leads to holds the
              // whole new render. Replacing the link with a file would pass a look at latest.wav's
              // content alone.
              EXPECT_TRUE (b.getChildFile ("latest.wav").isSymbolicLink());
              EXPECT_EQ (b.getChildFile ("renders/v3.wav").getSize(), sizeOfRender);
          } },
        { "an output the user may not write",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              copyVoice (b, "locked.wav");
              ::chmod (at (b, "locked.wav").toRawUTF8(), 0444);
              // The folder is open to everybody, so a rename over the read-only file would
              // succeed. The refusal has to come from the file's own mode.
              return juce::StringArray { "kivohall", "--in", voice.getFullPathName(), "--out", at (b, "locked.wav") };
          },
          1, "permission denied", {}, {}, true },
        { "an input the user may not read",
          [&] (const juce::File& b) -> std::optional<juce::StringArray>
          {
              copyVoice (b, "secret.wav");
              ::chmod (at (b, "secret.wav").toRawUTF8(), 0);
              // Root could read the file in spite of its mode, hence the ordinary user.
              return juce::StringArray { "kivohall", "--in", at (b, "secret.wav"), "--out", at (b, "wet.wav") };
          },
          1, "permission denied", {}, {}, true },
    };

    // The regular files under `base` with their contents (links and special files aside).
    const auto contents = [] (const juce::File& base)
    {
        std::map<juce::String, juce::MemoryBlock> files;
        // Links are not followed, so a file reached through a linked folder is not listed twice
        // and a loop cannot trap the walk. Hidden files are left out; staged ones are looked for
        // separately after the run.
        for (const auto& entry : juce::RangedDirectoryIterator (base, true, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, juce::File::FollowSymlinks::no))
        {
            struct stat info {};
            const auto file = entry.getFile();
            // The check of the type comes before the reading: opening a FIFO here could block. The
            // map gets its entry even when the file cannot be read, so its presence is still
            // compared.
            if (::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
                file.loadFileAsData (files[file.getRelativePathFrom (base)]);
        }
        return files;
    };

    int n = 0;
    for (const auto& c : cases)
    {
        // A folder for each case, so one cannot disturb the next and the comparison sees just its
        // own files.
        const auto base = dir.getChildFile ("case" + juce::String (n++));
        ASSERT_TRUE (base.createDirectory());
        ::chmod (base.getFullPathName().toRawUTF8(), 0777); // for the ordinary user
        const auto args = c.setUp (base);
        // A case without arguments could not be laid out on this machine. It is reported and
        // passed over, and the remaining ones still run.
        if (! args.has_value())
        {
            std::cout << "[ SKIPPED  ] " << c.what << " (needs root)\n";
            continue;
        }
        // Taken after setUp and before the start, so the case's own files count as the user's and
        // differences are the run's doing.
        const auto before = contents (base);
        // The values fill Launch's fields in order; the empty braces are standardOutput, and an
        // empty text leaves TMPDIR as it is.
        const auto run = launch ({ *args, c.asOrdinaryUser, c.fileSizeLimit, {}, c.output,
                                   c.temporaryInBase ? base.getFullPathName() : juce::String() });
        const auto context = juce::String (c.what) + "\n" + run.output;
        EXPECT_EQ (run.status, c.status) << context;
        EXPECT_TRUE (run.output.contains (c.mentions)) << context;
        if (c.check)
            c.check (base, run);

        auto after = contents (base);
        for (const auto& [name, data] : before)
        {
            if (! c.changes.contains (name))
            {
                // The count is tested first because operator[] would add a missing name to `after`
                // and so hide from the next loop that the file is gone.
                EXPECT_TRUE (after.count (name) == 1 && after[name] == data) << name << " changed: " << context;
            }
        }
        for (const auto& [name, data] : after)
            EXPECT_TRUE (before.count (name) == 1 || c.changes.contains (name)) << name << " appeared: " << context;
        // After a success the named file must exist. After a failure it exists only if it did
        // before, so a new output may not be left behind.
        for (const auto& name : c.changes)
            EXPECT_EQ (after.count (name), c.status == 0 ? 1u : before.count (name)) << name << ": " << context;
        // `contents` skips hidden names, so staged files that a run forgot are searched for here,
        // in subfolders too.
        EXPECT_TRUE (base.findChildFiles (juce::File::findFiles, true, ".kivo-*").isEmpty()) << context;
        ::chmod (base.getFullPathName().toRawUTF8(), 0700);
    }
}

// A disk that fills a few KiB before the end of the render (a small memory file system, where this
// test may mount one) fails the run and leaves nothing.
TEST_F (RenderCli, FullDiskLeavesNothing)
{
    const auto voice = writeWav ("voice.wav", 1, 48000.0, 4800);
    const auto probe = dir.getChildFile ("probe.wav");
    ASSERT_EQ (runRender ({ "kivohall", "--in", voice.getFullPathName(), "--out", probe.getFullPathName() }).status, 0);
    const auto small = dir.getChildFile ("small");
    ASSERT_TRUE (small.createDirectory());
    // Rounded down to whole 4096-byte pages, less one. A probe of 115,000 bytes, for example,
    // gives 27 pages or 110,592 bytes, so the render lacks between 4096 and 8191 bytes and fails
    // near its end, not at its start.
    const auto size = "size=" + juce::String ((probe.getSize() / 4096 - 1) * 4096);
    // The mount is tried only as root, and a refusal, common in containers, skips the test.
    if (::geteuid() != 0 || std::system (("mount -t tmpfs -o " + size + " tmpfs '" + small.getFullPathName() + "' 2>/dev/null").toRawUTF8()) != 0)
        GTEST_SKIP() << "cannot mount a file system here";

    const auto run = runRender ({ "kivohall", "--in", voice.getFullPathName(), "--out", small.getChildFile ("wet.wav").getFullPathName() });
    EXPECT_EQ (run.status, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("no space left on the device")) << run.output;
    // Hidden files count here as well, so the staged output must be gone, not just the final name.
    EXPECT_EQ (small.getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
    // Comes before TearDown, which deletes the folder. The checks since the mount do not end the
    // test when they fail, so this line is reached and no mount is left behind.
    EXPECT_EQ (std::system (("umount '" + small.getFullPathName() + "'").toRawUTF8()), 0);
}

// What the output's name asks for: WAV, AIFF or FLAC, standard output for "-", and the longest name
// the system allows.
TEST_F (RenderCli, WritesWhatTheOutputNameAsksFor)
{
    const auto voice = writeWav ("voice.wav", 1, 44100.0, 6000);
    // Chooses the format by what the file contains, so a WAV that merely bears the name x.flac
    // would be found out.
    const auto expectAudio = [] (const juce::File& file, const juce::String& format, unsigned bits, juce::int64 frames)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.createInputStream())); // by content
        ASSERT_NE (reader, nullptr) << file.getFileName();
        EXPECT_EQ (reader->getFormatName(), format) << file.getFileName();
        EXPECT_EQ (reader->bitsPerSample, bits) << file.getFileName();
        EXPECT_EQ (reader->lengthInSamples, frames) << file.getFileName();
    };
    struct Case { const char* name; juce::StringArray extra; const char* format; unsigned bits; };
    // Without --bits, FLAC and AIFF get 24 bits and WAV 32. A name with no extension is taken as
    // WAV.
    const Case cases[] = {
        { "x.flac", {}, "FLAC file", 24 },
        { "x.aiff", { "--bits", "16" }, "AIFF file", 16 },
        { "x.aif", {}, "AIFF file", 24 },
        { "x", {}, "WAV file", 32 },
    };
    for (const auto& c : cases)
    {
        auto args = juce::StringArray { "kivophonfx", "--in", voice.getFullPathName(), "--raw", "--chord", "48", "--out",
                                        dir.getChildFile (c.name).getFullPathName() };
        args.addArray (c.extra);
        const auto run = runRender (args);
        ASSERT_EQ (run.status, 0) << c.name << ": " << run.output;
        // --raw adds no tail, so the 6000 frames of the input are exactly what must come out.
        expectAudio (dir.getChildFile (c.name), c.format, c.bits, 6000);
    }

    // Standard output, here a file: the complete WAV, its lengths in the header.
    const auto piped = dir.getChildFile ("piped.wav");
    ASSERT_EQ (launch ({ { "kivophonfx", "--in", voice.getFullPathName(), "--raw", "--chord", "48", "--out", "-" }, false, RLIM_INFINITY, piped }).status, 0);
    expectAudio (piped, "WAV file", 32, 6000);

    // A name of 255 bytes, the most a file name may have.
    const auto longest = dir.getChildFile (juce::String::repeatedString ("n", 251) + ".wav");
    // A staged name made by adding something to this one would be longer than the system takes, so
    // the run must find a temporary name by another way.
    const auto run = runRender ({ "kivohall", "--in", voice.getFullPathName(), "--out", longest.getFullPathName() });
    EXPECT_EQ (run.status, 0) << run.output;
    EXPECT_TRUE (longest.existsAsFile());
}

// Values as the editor shows them, and what a run tells about itself.
TEST_F (RenderCli, TakesTheEditorsTextsAndSaysWhatItDid)
{
    auto run = runRender ({ "kivohall", "--set", "lowCut=Off", "--set", "highCut=Off", "--set", "mix=60%", "--set", "output=-3.0 dB",
                            "--set", "delayDiv=1/8 dotted", "--list-params" });
    ASSERT_EQ (run.status, 0) << run.output;
    // Looks at each parameter's own line, from its id to the line's end: "now Off" anywhere in the
    // listing could belong to another parameter.
    for (const char* id : { "lowCut", "highCut" })
        EXPECT_TRUE (run.output.fromFirstOccurrenceOf (juce::String ("\n") + id + "\t", false, false).upToFirstOccurrenceOf ("\n", false, false).endsWith ("now Off")) << id << run.output;
    EXPECT_TRUE (run.output.contains ("now 60 %")) << run.output;
    EXPECT_TRUE (run.output.contains ("now -3.0 dB")) << run.output;
    EXPECT_TRUE (run.output.contains ("now 1/8 dotted")) << run.output;

    // A number with a unit the editor shows, in that unit.
    run = runRender ({ "kivohall", "--set", "output=-6dB", "--set", "highCut=8 kHz", "--set", "lowCut=150 Hz", "--set", "delayMs=240ms",
                       "--set", "decay=2 s", "--list-params" });
    ASSERT_EQ (run.status, 0) << run.output;
    for (const char* shown : { "now -6.0 dB", "now 8.0 kHz", "now 150 Hz", "now 240 ms", "now 2.0 s" })
        EXPECT_TRUE (run.output.contains (shown)) << shown << "\n" << run.output;
    // An unknown unit is refused. Taking the 8 and dropping the rest would set a frequency nobody
    // asked for.
    EXPECT_EQ (runRender ({ "kivohall", "--set", "highCut=8 kilohertz", "--list-params" }).status, 1);

    run = runRender ({ "kivophon", "--set", "clarity=60 %", "--list-params" });
    EXPECT_EQ (run.status, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("now 60%")) << run.output;
    // Choices that are numbers: a number that is none of them is a choice number, and said to be.
    run = runRender ({ "kivophon", "--set", "bands=5", "--list-params" });
    // The value 5 is not a number of bands on offer, so it counts as a position in the list; the
    // warning tells the user, who may have meant the value.
    EXPECT_TRUE (run.output.contains ("bands=5 is not one of 4, 8, 12, 16, 20, 32: taken as choice number 5")) << run.output;
    // 8 is one of the choices, so it is taken as the value itself and needs no remark.
    EXPECT_FALSE (runRender ({ "kivophon", "--set", "bands=8", "--list-params" }).output.contains ("warning")) << run.output;
    // This parameter's top value is 1, shown as a percentage. A bare 60 is clamped to 1, and the
    // message adds how to write the percentage that was probably meant.
    run = runRender ({ "kivophon", "--set", "clarity=60", "--list-params" });
    EXPECT_TRUE (run.output.contains ("clamped to 1 (for 60 %, write clarity=60%)")) << run.output;

    const auto voice = writeWav ("voice.wav", 1, 48000.0, 4800);
    const auto out = dir.getChildFile ("out.wav").getFullPathName();
    for (const auto& extra : { juce::StringArray {}, juce::StringArray { "--chord", "" } })
    {
        auto args = juce::StringArray { "kivophonfx", "--in", voice.getFullPathName(), "--out", out };
        args.addArray (extra);
        // An empty chord must behave like none at all: the render goes through with a warning that
        // there is nothing to play.
        run = launch ({ args, false, RLIM_INFINITY, {} }); // keeps the empty argument
        EXPECT_EQ (run.status, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("no note plays during the input")) << run.output;
    }
    run = runRender ({ "kivohall", "--in", voice.getFullPathName(), "--out", out, "--chord", "48" });
    // Notes for a plug-in that does not use them are worth a warning, not a failure.
    EXPECT_EQ (run.status, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("kivohall plays no notes")) << run.output;

    // Following the voice needs no notes, so nothing is said.
    run = runRender ({ "kivophonfx", "--in", voice.getFullPathName(), "--out", out, "--set", "follow=on" });
    EXPECT_EQ (run.status, 0) << run.output;
    EXPECT_FALSE (run.output.contains ("no note plays")) << run.output;

    run = runRender ({ "--version" });
    EXPECT_EQ (run.status, 0);
    EXPECT_TRUE (run.output.startsWith ("kivo-render 1.")) << run.output;
}

// Saves settings, loads them in a second process and saves them again, so nothing held in memory
// can help the values across.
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
    // bands=2 is not one of the offered numbers, so it is a position, counted from 0 in 4, 8, 12,
    // 16, 20, 32: the third, 12.
    EXPECT_TRUE (run.output.contains ("now 12"));

    juce::MemoryBlock a, b;
    state.loadFileAsData (a);
    again.loadFileAsData (b);
    // Byte for byte equal, which is stricter than the shown texts: a value that drifted by less
    // than the display's rounding would be caught.
    EXPECT_EQ (a, b);
}

// A number out of range is moved to the nearest limit (9 voices to 7, a level of 40 to +12 dB) and
// the run succeeds. Text that is no number at all is an error, checked in the next test.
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

    // Fixtures that stay beside the files the runs may leave, in a folder of their own.
    const auto fixtures = dir.getChildFile ("fixtures");
    ASSERT_TRUE (fixtures.createDirectory());
    const auto fixture = [&] (const char* name) { return fixtures.getChildFile (name).getFullPathName(); };
    ASSERT_EQ (runRender ({ "kivophon", "--save-state", fixture ("vocoder.state") }).status, 0);
    ASSERT_EQ (runRender ({ "kivohall", "--save-state", fixture ("chain.state") }).status, 0);
    juce::MemoryBlock chainState;
    juce::File (fixture ("chain.state")).loadFileAsData (chainState);
    // Half of a state that is known to be good, so the beginning looks right and the end is
    // missing.
    juce::File (fixture ("truncated.state")).replaceWithData (chainState.getData(), chainState.getSize() / 2);
    juce::File (fixture ("empty.state")).create();
    // A fixed seed gives the same 500 bytes in every run, so a failure can be repeated.
    juce::Random random (22);
    juce::MemoryBlock noise (500);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    juce::File (fixture ("random.state")).replaceWithData (noise.getData(), noise.getSize());
    // A state whose frame and XML are sound but one value is no number.
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (chainState.getData(), (int) chainState.getSize());
        ASSERT_NE (xml, nullptr);
        auto* comp = xml->getChildByAttribute ("id", "comp");
        ASSERT_NE (comp, nullptr);
        // Only the text of one value changes; writing it back with copyXmlToBinary keeps the frame
        // valid, so the refusal must come from checking the value itself.
        comp->setAttribute ("value", "abc");
        juce::MemoryBlock damaged;
        juce::AudioProcessor::copyXmlToBinary (*xml, damaged);
        juce::File (fixture ("abc.state")).replaceWithData (damaged.getData(), damaged.getSize());
    }
    // Nobody writes to this FIFO, so a program that simply opened it for reading would hang. It
    // has to look at the file's type first.
    ASSERT_EQ (::mkfifo (fixture ("fifo.wav").toRawUTF8(), 0666), 0);
    // Counted after the last fixture is made, so that the loop can tell when a run adds or removes
    // one.
    const auto fixtureCount = fixtures.getNumberOfChildFiles (juce::File::findFiles);

    struct Case { juce::StringArray args; int status; const char* mentions; };
    // In this table 2 goes with a command line that is wrong in itself: a missing, repeated or
    // out-of-range option, or two options naming one file. 1 goes with a plug-in, parameter,
    // preset or file that turns out wrong. Several texts looked for are the names on offer, such
    // as "Super Saw" for an unknown carrier. The change at 590 s lies far past the input's 0.04 s,
    // and its value is still checked.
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
        { { "kivophon", "--in", voice.getFullPathName(), "--out", voice.getFullPathName() }, 2, "--out and --in name the same file" },
        { { "kivophon", "--state", dir.getChildFile ("none.state").getFullPathName(), "--list-params" }, 1, "none.state" },
        { { "kivophon", "--in", voice.getFullPathName(), "--out", out, "--midi", corrupt.getFullPathName() }, 1, "MIDI" },
        { { "kivophon", "--in", voice.getFullPathName(), "--out", out, "--param-change", "0.5", "nothing=1" }, 1, "nothing" },
        { { "kivophon", "--preset", "Robot", "--list-params" }, 1, "Classic Robot" },
        { { "kivohall", "--state", fixture ("vocoder.state"), "--list-params" }, 1, "not a saved state of kivohall" },
        { { "kivohall", "--state", fixture ("truncated.state"), "--list-params" }, 1, "not a saved state of kivohall" },
        { { "kivohall", "--state", fixture ("empty.state"), "--list-params" }, 1, "not a saved state of kivohall" },
        { { "kivohall", "--state", fixture ("random.state"), "--list-params" }, 1, "not a saved state of kivohall" },
        { { "kivohall", "--state", voice.getFullPathName(), "--list-params" }, 1, "not a saved state of kivohall" },
        { { "kivohall", "--state", fixture ("abc.state"), "--list-params" }, 1, "not a saved state of kivohall" },
        { { "kivohall", "--in", voice.getFullPathName(), "--out", out, "--out", out + "2" }, 2, "--out is given twice" },
        { { "kivohall", "--in", voice.getFullPathName(), "--out", dir.getChildFile ("no/../out.wav").getFullPathName() + "/" }, 2, "names a folder" },
        { { "kivohall", "--in", fixtures.getFullPathName(), "--out", out }, 1, "it is a directory" },
        { { "kivohall", "--in", fixture ("fifo.wav"), "--out", out }, 1, "not a regular file (a pipe or a device)" },
        { { "kivohall", "--in", voice.getFullPathName(), "--out", out, "--param-change", "590", "output=abc" }, 1, "'abc'" },
        { { "kivohall", "--in", voice.getFullPathName(), "--out", out, "--bpm", "29" }, 2, "--bpm must be from 30 to 300" },
        { { "kivohall", "--in", voice.getFullPathName(), "--out", out, "--bpm", "301" }, 2, "--bpm must be from 30 to 300" },
        { { "kivohall", "--in", voice.getFullPathName(), "--out", dir.getChildFile ("x.mp3").getFullPathName() }, 2, "'.mp3'" },
        { { "kivohall", "--in", voice.getFullPathName(), "--out", dir.getChildFile ("x.flac").getFullPathName(), "--bits", "32" }, 2, "16 or 24" },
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
        // The error must be a single line, with no usage text or second message after it. trim()
        // removes the final newline, which would otherwise count as a further line.
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << context;
        // Checked after each case, so a stray file is reported with the command that left it.
        EXPECT_EQ (leftovers().joinIntoString (","), "corrupt.wav,quad.wav,voice.wav") << context;
        EXPECT_EQ (fixtures.getNumberOfChildFiles (juce::File::findFiles), fixtureCount) << context;
    }
}

// A name in other bytes than UTF-8 would name another file than the one meant: it is refused.
TEST_F (RenderCli, RefusesArgumentsThatAreNotUtf8)
{
    const auto voice = writeWav ("voice.wav", 1, 48000.0, 2000);
    // The raw argument becomes the value of --out. It ends in byte 0xE9, which opens a three-byte
    // sequence in UTF-8, followed by a plain ".", so it cannot be decoded. It goes as std::string,
    // since juce::String holds text and not loose bytes.
    const auto run = launch ({ { "kivohall", "--in", voice.getFullPathName(), "--out" }, false, RLIM_INFINITY, {}, Launch::Output::messages, {},
                               dir.getFullPathName().toStdString() + "/o\xe9.wav" });
    EXPECT_EQ (run.status, 2) << run.output;
    EXPECT_TRUE (run.output.contains ("not UTF-8")) << run.output;
    EXPECT_EQ (leftovers().joinIntoString (","), "voice.wav");
}

// The files of a run go into place one after another; when a later one cannot (its target turned
// into a folder while the run went on), the earlier ones are taken back: the file each replaced
// returns with its permissions, and a new one goes.
TEST (PendingFiles, OneThatCannotBePutInPlaceTakesBackThoseBefore)
{
    using kivo::render::PendingFile;
    const auto dir = juce::File::createTempFile ("pending");
    ASSERT_TRUE (dir.createDirectory());
    // The inner block destroys the stream first, so its text is written out before finish() is
    // called on the file.
    const auto write = [] (PendingFile& file, const char* text)
    {
        {
            auto stream = file.createStream();
            stream->writeText (text, false, false, nullptr);
        }
        file.finish();
    };

    // Once with a file to bring back and once with none, since undoing means something different
    // in each: restoring the old file, or deleting the new one.
    for (const bool existed : { true, false })
    {
        const auto earlier = dir.getChildFile ("take.wav"), later = dir.getChildFile ("take.state");
        if (existed)
        {
            ASSERT_TRUE (earlier.replaceWithText ("old"));
            ::chmod (earlier.getFullPathName().toRawUTF8(), 0640);
        }
        {
            PendingFile first (earlier, "output"), second (later, "state");
            write (first, "new");
            write (second, "state");
            // Both files are complete before the first goes into place, so a failure while writing
            // would not have touched the user's files yet.
            first.commit();
            EXPECT_EQ (earlier.loadFileAsString(), "new");
            // Creates the folder take.state with a file in it, at the very path where the second
            // file should go. A file cannot be renamed over a folder, so the commit below must
            // throw.
            ASSERT_TRUE (later.getChildFile ("inside").create().wasOk());
            EXPECT_THROW (second.commit(), kivo::render::RenderError);
            // The failed commit of the second file does not undo the first; the caller does, here
            // by hand.
            first.rollBack();
        }
        struct stat info {};
        if (existed)
        {
            EXPECT_EQ (earlier.loadFileAsString(), "old");
            ASSERT_EQ (::stat (earlier.getFullPathName().toRawUTF8(), &info), 0);
            // 0640 was set on the old file, so the one that returns has kept its permissions as
            // well as its text.
            EXPECT_EQ (info.st_mode & 07777, 0640u);
        }
        else
        {
            EXPECT_FALSE (earlier.exists());
        }
        // Both objects are destroyed by now, and neither the second file's staged bytes nor the
        // first one's saved original may remain.
        EXPECT_TRUE (dir.findChildFiles (juce::File::findFiles, false, ".kivo-*").isEmpty());
        earlier.deleteFile();
        later.deleteRecursively();
    }

    // Kept: the replaced file's second name goes with the run.
    ASSERT_TRUE (dir.getChildFile ("take.wav").replaceWithText ("old"));
    {
        PendingFile file (dir.getChildFile ("take.wav"), "output");
        write (file, "new");
        file.commit();
        // Gives up the way back: after this the old content is no longer needed, and the new file
        // stays when `file` is destroyed.
        file.keepCommitted();
    }
    EXPECT_EQ (dir.getChildFile ("take.wav").loadFileAsString(), "new");
    EXPECT_TRUE (dir.findChildFiles (juce::File::findFiles, false, ".kivo-*").isEmpty());
    dir.deleteRecursively();
}

TEST (RenderOptionsParsing, ReadsEveryOption)
{
    using namespace kivo::render;
    // Calls the parser directly, without starting a process, so that values the program does not
    // print can be compared. The spaces in "mix = 0.5" are there to show that they are dropped
    // from both the id and the value.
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

    // A name starting with '~' is a file here (the shell expands what it means by '~').
    EXPECT_EQ (parseArguments ({ "kivohall", "--in", "a.wav", "--out", "~draft.wav" }).out,
               juce::File::getCurrentWorkingDirectory().getChildFile ("./~draft.wav"));
    // The comparison above builds its expectation with juce::File as well. The plain name is
    // checked too, so a "~" altered alike on both sides would not go unnoticed.
    EXPECT_EQ (parseArguments ({ "kivohall", "--in", "a.wav", "--out", "~draft.wav" }).out.getFileName(), "~draft.wav");
}
