#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#if defined(KIVO_LV2_FIXER)

namespace
{
// What the framework writes for one choice parameter, a port of a bus that is off by default and
// the latency port (abridged).
const char* const written = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                            "\n"
                            "plug:carrier\n"
                            "\ta lv2:Parameter ;\n"
                            "\tlv2:default 0 ;\n"
                            "\tlv2:minimum 0 ;\n"
                            "\tlv2:maximum 2\t ;\n"
                            "\tlv2:portProperty lv2:enumeration ;\n"
                            "\tlv2:scalePoint [\n"
                            "\t\trdfs:label \"Saw\" ;\n"
                            "\t\trdf:value 0 ;\n"
                            "\t], [\n"
                            "\t\trdfs:label \"Super Saw\" ;\n"
                            "\t\trdf:value 0.5 ;\n"
                            "\t], [\n"
                            "\t\trdfs:label \"Square\" ;\n"
                            "\t\trdf:value 1 ;\n"
                            "\t] .\n"
                            "\n"
                            "plug:delayDiv\n"
                            "\ta lv2:Parameter ;\n"
                            "\tlv2:minimum 0 ;\n"
                            "\tlv2:maximum 4\t ;\n"
                            "\tlv2:scalePoint [\n"
                            "\t\trdfs:label \"1/8\" ;\n"
                            "\t\trdf:value 0.25 ;\n"
                            "\t] .\n"
                            "\n"
                            "<x>\n"
                            "\tlv2:port [\n"
                            "\t\ta lv2:InputPort , lv2:AudioPort ;\n"
                            "\t\tlv2:index 0 ;\n"
                            "\t\tlv2:portProperty lv2:connectionOptional ;\n"
                            "\t] , [\n"
                            "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
                            "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
                            "\t] .\n";

juce::String runFixer (const juce::File& ttl)
{
    juce::ChildProcess fixer;
    EXPECT_TRUE (fixer.start (juce::StringArray { KIVO_LV2_FIXER, ttl.getFullPathName() }));
    fixer.waitForProcessToFinish (10000);
    EXPECT_EQ (fixer.getExitCode(), 0u);
    return ttl.loadFileAsString();
}
} // namespace

// Scale points move to the plain values (minimum + normalised * (maximum - minimum): 0, 1, 2 and
// 1 for the fifth choice's normalised 0.25 of 0..4), the audio port becomes required, the control
// port keeps its optional mark, and a second run changes nothing.
TEST (Lv2MetadataFix, ScalePointsOnPlainValuesAndAudioPortsRequired)
{
    const juce::TemporaryFile temp ("ttl");
    ASSERT_TRUE (temp.getFile().replaceWithText (written, false, false, "\n"));

    const auto fixed = runFixer (temp.getFile());
    EXPECT_TRUE (fixed.contains ("\"Saw\" ;\n\t\trdf:value 0 ;"));
    EXPECT_TRUE (fixed.contains ("\"Super Saw\" ;\n\t\trdf:value 1 ;"));
    EXPECT_TRUE (fixed.contains ("\"Square\" ;\n\t\trdf:value 2 ;"));
    EXPECT_TRUE (fixed.contains ("\"1/8\" ;\n\t\trdf:value 1 ;"));
    EXPECT_FALSE (fixed.contains ("lv2:index 0 ;\n\t\tlv2:portProperty lv2:connectionOptional"));
    EXPECT_TRUE (fixed.contains ("lv2:reportsLatency , lv2:integer , lv2:connectionOptional"));

    EXPECT_EQ (runFixer (temp.getFile()), fixed);
}

#endif
