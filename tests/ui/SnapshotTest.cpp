// kivo-render --snapshot as users run it: the PNG's pixel size follows width and scale.
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
// Gives the tool's exit code, or -1 when the process cannot be started, so a comparison with 0
// covers both kinds of failure.
int runRender (const juce::StringArray& args)
{
    juce::StringArray command { KIVO_RENDER_EXE };
    command.addArray (args);
    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;
    // The output is drained before the wait: a child that fills its pipe would block on writing
    // and never exit.
    child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    return (int) child.getExitCode();
}
} // namespace

TEST (Snapshot, WritesThePictureAtTheRequestedSize)
{
    // createTempFile only picks an unused name; the directory itself is made on the next line.
    const auto dir = juce::File::createTempFile ("kivo-snapshot-test");
    ASSERT_TRUE (dir.createDirectory());

    struct Case
    {
        juce::StringArray extra;
        int width, height;
    };
    // Scale 2 doubles both sides of the plain 920 x 640. Width 460 is half of 920, and the height
    // follows it to 320.
    const Case cases[] = {
        { {}, 920, 640 },
        { { "--ui-scale", "2" }, 1840, 1280 },
        { { "--ui-width", "460" }, 460, 320 },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const auto target = dir.getChildFile ("x" + juce::String (n++) + ".png");
        juce::StringArray args { "kivophon", "--snapshot", target.getFullPathName() };
        args.addArray (c.extra);
        EXPECT_EQ (runRender (args), 0) << args.joinIntoString (" ");

        const auto image = juce::ImageFileFormat::loadFrom (target);
        ASSERT_TRUE (image.isValid()) << args.joinIntoString (" ");
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
    }
    // Nothing but the pictures is left beside them.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 3);
    // The count above skips hidden files, so names starting with a dot are looked for separately.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);
    dir.deleteRecursively();
}
