/*
 * Runs the fixer program on small LV2 bundles and compares the Turtle files it leaves behind with
 * the expected text. A Bundle writes three sample files into a temporary folder, starts the fixer
 * on that folder as a child process and returns its exit code; the tests then read the files back.
 * They cover the rewriting itself, a second run on the fixer's own output, the optional list of
 * units, and input that must be refused. The last test leaves the fixer out and gives lv2_validate
 * a preset before and after its state property is declared. The tests are built only when
 * KIVO_LV2_FIXER gives the program to start.
 */
#include "plugin/lv2/Lv2StateProperty.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#if defined(KIVO_LV2_FIXER)

namespace
{
// What the framework writes (abridged): a choice with normalised scale points (JUCE 7; JUCE 8 writes
// plain values), a switch, a port of a bus that is off by default, the latency port and the plug-in's
// maintainer; the editor's lists; the built-in program's preset.
juce::String description (bool normalisedPoints)
{
    // Picks the spelling of a scale point for the chosen variant. Only "Super Saw" and "Square"
    // need it: "Saw" is 0 on both scales, and the switch's 0 and 1 are the same on both.
    const auto point = [normalisedPoints] (const char* normalised, const char* plain) { return juce::String (normalisedPoints ? normalised : plain); };
    return "plug:carrier\n"
           "\ta lv2:Parameter ;\n"
           "\trdfs:label \"Carrier\" ;\n"
           "\trdfs:range atom:Float ;\n"
           "\tlv2:default 0 ;\n"
           "\tlv2:minimum 0 ;\n"
           "\tlv2:maximum 2\t ;\n"
           "\tlv2:portProperty lv2:enumeration ;\n"
           "\tlv2:scalePoint [\n"
           "\t\trdfs:label \"Saw\" ;\n"
           "\t\trdf:value 0 ;\n"
           "\t], [\n"
           "\t\trdfs:label \"Super Saw\" ;\n"
           "\t\trdf:value "
           + point ("0.5", "1")
           + " ;\n"
             "\t], [\n"
             "\t\trdfs:label \"Square\" ;\n"
             "\t\trdf:value "
           + point ("1", "2")
           + " ;\n"
             "\t] .\n"
             "\n"
             "plug:unison\n"
             "\ta lv2:Parameter ;\n"
             "\trdfs:range atom:Float ;\n"
             "\tlv2:minimum 0 ;\n"
             "\tlv2:maximum 1\t ;\n"
             "\tlv2:portProperty lv2:enumeration , lv2:toggled ;\n"
             "\tlv2:scalePoint [\n"
             "\t\trdfs:label \"Off\" ;\n"
             "\t\trdf:value 0 ;\n"
             "\t], [\n"
             "\t\trdfs:label \"On\" ;\n"
             "\t\trdf:value 1 ;\n"
             "\t] .\n"
             "\n"
             "plug:level\n"
             "\ta lv2:Parameter ;\n"
             "\trdfs:label \"Level\" ;\n"
             "\trdfs:range atom:Float ;\n"
             "\tlv2:default 0 ;\n"
             "\tlv2:minimum -24 ;\n"
             "\tlv2:maximum 12 .\n"
             "\n"
             "<https://maker.example/plugins/x>\n"
             "\tui:ui <https://maker.example/plugins/x:UI> ;\n"
             "\ta lv2:InstrumentPlugin ;\n"
             "\tdoap:maintainer [\n"
             "\t\ta foaf:Person ;\n"
             "\t\tfoaf:mbox <support@maker.example> ;\n"
             "\t] ;\n"
             "\tlv2:port [\n"
             "\t\ta lv2:InputPort , lv2:AudioPort ;\n"
             "\t\tlv2:index 0 ;\n"
             "\t\tlv2:symbol \"audio_in_1\" ;\n"
             "\t\tlv2:portProperty lv2:connectionOptional ;\n"
             "\t] , [\n"
             "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
             "\t\tlv2:index 8 ;\n"
             "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
             "\t] .\n";
}

// Two entries are out of place: ui:noUserResize among the extension data and opts:interface among
// the optional features. opts:interface also stands in the first list, where it must stay, so the
// fixer has to remove entries by list and not by name alone.
const char* const editor = "<https://maker.example/plugins/x:UI>\n"
                           "\tlv2:extensionData\n"
                           "\t\tui:idleInterface ,\n"
                           "\t\topts:interface ,\n"
                           "\t\tui:noUserResize ,\n"
                           "\t\tui:resize ;\n"
                           "\n"
                           "\tlv2:optionalFeature\n"
                           "\t\tui:resize ,\n"
                           "\t\topts:interface ,\n"
                           "\t\topts:options ;\n"
                           "\n"
                           "\topts:supportedOption\n"
                           "\t\tui:scaleFactor .\n";

// The preset stores its program under the plug-in's own Program property as an xsd:int, which is
// why the first test expects a declaration with that name and the type "int". The blank line at
// the end keeps appended text apart from the preset's statement.
const char* const manifest = "<https://maker.example/plugins/x>\n"
                             "\ta lv2:Plugin ;\n"
                             "\tlv2:binary <libX.so> ;\n"
                             "\trdfs:seeAlso <dsp.ttl> .\n"
                             "\n"
                             "<https://maker.example/plugins/x:preset1>\n"
                             "\ta pset:Preset ;\n"
                             "\tlv2:appliesTo <https://maker.example/plugins/x> ;\n"
                             "\trdfs:label \"Default\" ;\n"
                             "\tstate:state [ <https://maker.example/plugins/x:Program> \"0\"^^xsd:int ; ] .\n"
                             "\n";

// A bundle folder that exists as long as the object does. Each test works on its own copy, so what
// the fixer changes in one cannot affect another.
struct Bundle
{
    juce::TemporaryFile folder;

    explicit Bundle (bool normalisedPoints)
    {
        // TemporaryFile only chooses an unused path, so the folder has to be made here. EXPECT is
        // used because a constructor cannot contain the returning ASSERT macros.
        EXPECT_TRUE (folder.getFile().createDirectory());
        // The library writes "\r\n" unless told otherwise, and the tests compare whole passages
        // that have "\n" between their lines.
        file ("dsp.ttl").replaceWithText (description (normalisedPoints), false, false, "\n");
        file ("ui.ttl").replaceWithText (editor, false, false, "\n");
        file ("manifest.ttl").replaceWithText (manifest, false, false, "\n");
    }
    // TemporaryFile deletes a folder only when it is empty, so the contents must go first; this
    // body runs before the member's own destructor.
    ~Bundle() { folder.getFile().deleteRecursively(); }

    juce::File file (const char* name) const { return folder.getFile().getChildFile (name); }
    juce::String text (const char* name) const { return file (name).loadFileAsString(); }
    // Joins the three files in a fixed order, so that one comparison shows a change in any of
    // them.
    juce::String all() const { return text ("dsp.ttl") + text ("ui.ttl") + text ("manifest.ttl"); }

    void fix() const { EXPECT_EQ (run(), 0u); }

    // The fixer's exit code, with a units file holding the given lines when there are any.
    juce::uint32 run (const juce::String& unitLines = {}) const
    {
        // Passed as separate arguments, so a folder path with spaces still arrives as one.
        juce::StringArray command { KIVO_LV2_FIXER, folder.getFile().getFullPathName() };
        // Placed beside the folder, not in it, so the bundle holds nothing but its own files. The
        // destructor therefore does not remove it, and run deletes it after the fixer has
        // finished.
        const auto units = folder.getFile().getSiblingFile (folder.getFile().getFileName() + "-units.txt");
        if (unitLines.isNotEmpty())
        {
            units.replaceWithText (unitLines, false, false, "\n");
            command.add (units.getFullPathName());
        }
        juce::ChildProcess fixer;
        // 255 is neither the 0 nor the 1 that the tests expect, so a fixer that could not be
        // started counts as neither success nor a refused bundle.
        if (! fixer.start (command))
            return 255;
        // The fixer must be done before its exit code is read and before the units file it may
        // still be reading is deleted.
        fixer.waitForProcessToFinish (10000);
        units.deleteFile();
        return fixer.getExitCode();
    }
};

// lv2_validate's messages on a Turtle file (the lines that say error or warning).
juce::StringArray lv2ValidateMessages (const juce::File& file)
{
    juce::ChildProcess tool;
    // A failed start is returned as a message of its own, so the list is not empty and cannot be
    // taken for a file without complaints.
    if (! tool.start (juce::StringArray { "lv2_validate", file.getFullPathName() }))
        return { "cannot run lv2_validate" };
    juce::StringArray messages;
    // Reading all the output waits until the tool closes it, so no separate wait is needed. Other
    // lines the tool prints are dropped.
    for (const auto& line : juce::StringArray::fromLines (tool.readAllProcessOutput()))
        if (line.startsWith ("error") || line.startsWith ("warning"))
            messages.add (line);
    return messages;
}
} // namespace

// Both framework versions' descriptions come out the same: scale points on the plain values
// (minimum + normalised * (maximum - minimum): 0, 1, 2), each choice an atom:Int and each switch an
// atom:Bool with no port properties, the plug-in a doap:Project with a mailto: address, the audio
// port required while the control port stays optional, each editor list without the entry that does
// not belong, the program property declared. A second run changes nothing.
TEST (Lv2MetadataFix, DescriptionsOfBothFrameworkVersionsComeOutTheSame)
{
    // Holds the result of the first pass, to which the second pass is compared.
    juce::String first;
    for (const bool normalisedPoints : { true, false })
    {
        SCOPED_TRACE (normalisedPoints ? "normalised scale points" : "plain scale points");
        const Bundle bundle (normalisedPoints);
        bundle.fix();
        const auto dsp = bundle.text ("dsp.ttl");
        EXPECT_TRUE (dsp.contains ("\"Super Saw\" ;\n\t\trdf:value 1 ;"));
        EXPECT_TRUE (dsp.contains ("\"Square\" ;\n\t\trdf:value 2 ;"));
        // The range changes to atom:Int while the label before it and the default after it stay as
        // they were.
        EXPECT_TRUE (dsp.contains ("plug:carrier\n\ta lv2:Parameter ;\n\trdfs:label \"Carrier\" ;\n\trdfs:range atom:Int ;\n\tlv2:default 0 ;"));
        // The switch has no label or default in the sample, and none is added. Its scale points
        // now follow the maximum directly, because the port property line between them is gone.
        EXPECT_TRUE (dsp.contains ("plug:unison\n\ta lv2:Parameter ;\n\trdfs:range atom:Bool ;\n\tlv2:minimum 0 ;\n\tlv2:maximum 1\t ;\n\tlv2:scalePoint"));
        // Searched for in the whole file: only the choice and the switch carried these properties,
        // so none may be left.
        EXPECT_EQ (dsp.indexOf ("lv2:enumeration"), -1);
        EXPECT_EQ (dsp.indexOf ("lv2:toggled"), -1);
        EXPECT_TRUE (dsp.contains ("\ta lv2:InstrumentPlugin , doap:Project ;\n"));
        EXPECT_TRUE (dsp.contains ("foaf:mbox <mailto:support@maker.example> ;"));
        // The closing bracket right after the symbol shows that the whole portProperty line was
        // removed, not just its value.
        EXPECT_TRUE (dsp.contains ("lv2:symbol \"audio_in_1\" ;\n\t] , ["));
        EXPECT_TRUE (dsp.contains ("lv2:reportsLatency , lv2:integer , lv2:connectionOptional"));

        EXPECT_TRUE (bundle.text ("ui.ttl").contains ("\tlv2:extensionData\n\t\tui:idleInterface ,\n\t\topts:interface ,\n\t\tui:resize ;\n"));
        EXPECT_TRUE (bundle.text ("ui.ttl").contains ("\tlv2:optionalFeature\n\t\tui:resize ,\n\t\topts:options ;\n"));
        // The declaration has to be the last thing in the manifest, after the preset that uses the
        // property.
        EXPECT_TRUE (bundle.text ("manifest.ttl")
                         .endsWith (juce::String (kivo::lv2::describeStateProperty ("https://maker.example/plugins/x", "Program", "Program", "int",
                                                                                    "The plug-in program that the preset selects."))));

        // Taken after the first run, so the second run starts from fixed files. A declaration
        // appended twice or a scale point converted again would show up as a difference.
        const auto fixed = bundle.all();
        bundle.fix();
        EXPECT_EQ (bundle.all(), fixed);
        if (first.isEmpty())
            first = fixed;
        else
            EXPECT_EQ (fixed, first);
    }
}

// The units file gives a parameter its unit right after its range, once; a list naming a parameter the
// bundle lacks, or a line of another form, is an error that leaves the description as it was.
TEST (Lv2MetadataFix, UnitsFromTheListGoAfterTheRangeOnce)
{
    // "level" is the parameter used here because it is a plain float with a label and a default,
    // so the unit's place between range and default can be seen.
    const Bundle bundle (false);
    EXPECT_EQ (bundle.run ("level units:db\n"), 0u);
    const auto dsp = bundle.text ("dsp.ttl");
    EXPECT_TRUE (dsp.contains ("plug:level\n\ta lv2:Parameter ;\n\trdfs:label \"Level\" ;\n\trdfs:range atom:Float ;\n"
                               "\tunits:unit units:db ;\n\tlv2:default 0 ;"))
        << dsp;
    // The first and last occurrence being the same means there is exactly one, since the check
    // above has already found it.
    EXPECT_EQ (dsp.indexOf ("units:unit"), dsp.lastIndexOf ("units:unit")) << "the carrier gets none";
    // Running again with the same list must recognise the unit already present instead of adding a
    // second one.
    EXPECT_EQ (bundle.run ("level units:db\n"), 0u);
    EXPECT_EQ (bundle.text ("dsp.ttl"), dsp);

    // In order: a parameter that the sample does not describe, a unit without its "units:" prefix,
    // and a line with a third word.
    for (const auto* wrong : { "width units:pc\n", "level db\n", "level units:db extra\n" })
    {
        // A new bundle for each line, not yet fixed. An unchanged description therefore also shows
        // that the usual corrections were not written before the list was refused.
        const Bundle fresh (false);
        const auto before = fresh.text ("dsp.ttl");
        EXPECT_EQ (fresh.run (wrong), 1u) << wrong;
        EXPECT_EQ (fresh.text ("dsp.ttl"), before) << wrong;
    }
}

// A bundle without its description is an error, and nothing is written.
TEST (Lv2MetadataFix, MissingDescriptionFailsWithoutWriting)
{
    const Bundle bundle (true);
    bundle.file ("dsp.ttl").deleteFile();
    juce::ChildProcess fixer;
    ASSERT_TRUE (fixer.start (juce::StringArray { KIVO_LV2_FIXER, bundle.folder.getFile().getFullPathName() }));
    fixer.waitForProcessToFinish (10000);
    // Exactly 1, the code that a refused units list gives too.
    EXPECT_EQ (fixer.getExitCode(), 1u);
    EXPECT_FALSE (bundle.file ("dsp.ttl").exists());
    // A successful run would have appended the program property's declaration, so an untouched
    // manifest shows that the fixer stopped before writing it.
    EXPECT_EQ (bundle.text ("manifest.ttl"), manifest);
}

// The rule for state properties of the plug-in's namespace: lv2_validate reports an undeclared one in
// a preset, and accepts it once describeStateProperty declares it.
TEST (Lv2MetadataFix, DeclaredStatePropertyPassesLv2Validate)
{
    // The test needs the real tool, so on a machine without it the test counts as skipped, not as
    // failed.
    if (! juce::File ("/usr/bin/lv2_validate").existsAsFile())
        GTEST_SKIP() << "lv2_validate is not installed";

    const juce::String uri = "https://maker.example/plugins/x";
    // A plug-in with a name and one preset whose state uses the property StateString in the
    // plug-in's namespace. The doubled backslashes leave \" and \n in the file, which are Turtle's
    // own escapes inside a string.
    const juce::String preset = "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                                "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                "\n<"
                                + uri + ">\n\ta lv2:Plugin ;\n\tdoap:name \"X\" .\n\n<" + uri
                                + ":preset2>\n"
                                  "\ta pset:Preset ;\n"
                                  "\tlv2:appliesTo <"
                                + uri
                                + "> ;\n"
                                  "\trdfs:label \"Robot\" ;\n"
                                  "\tstate:state [ <"
                                + uri + ":StateString> \"<?xml version=\\\"1.0\\\"?>\\n<PARAMETERS/>\" ] .\n\n";
    const juce::TemporaryFile file ("ttl");
    ASSERT_TRUE (file.getFile().replaceWithText (preset, false, false, "\n"));
    const auto undeclared = lv2ValidateMessages (file.getFile());
    // An exact count, so a further complaint about the sample itself would fail here and not be
    // mistaken for the missing declaration.
    EXPECT_EQ (undeclared.size(), 2) << undeclared.joinIntoString ("\n");

    // Appended to the same file, so the declaration is the only difference between the two runs
    // and must account for both messages disappearing.
    ASSERT_TRUE (file.getFile().appendText (kivo::lv2::describeStateProperty (uri.toStdString(), "StateString", "State", "string",
                                                                               "The plug-in's saved state."),
                                            false, false, "\n"));
    const auto declared = lv2ValidateMessages (file.getFile());
    EXPECT_TRUE (declared.isEmpty()) << declared.joinIntoString ("\n");
}

#endif
