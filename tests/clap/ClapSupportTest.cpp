/*
 * Checks how CLAP note events become MIDI and which instances report CLAP as their format. The
 * note tests queue starts and ends in a ClapNoteEvents, let apply write them into a MidiBuffer,
 * and compare that buffer as text. Held notes carry over from one apply to the next, so an end can
 * match a note begun in an earlier block.
 */
#include "plugin/clap/ClapNoteEvents.h"
#include "plugin/clap/ClapProcessor.h"

#include "chain/KivohallProcessor.h"
#include "shared/ui/AboutPanel.h"
#include "vocoder/KivophonProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The buffer as text: "time:on/off:channel:key" per event, in order.
std::string describe (const juce::MidiBuffer& midi)
{
    std::string text;
    for (const auto event : midi)
    {
        const auto m = event.getMessage();
        // JUCE counts channels from 1, the text from 0 as CLAP does. For other messages the last
        // number is the first data byte: controller 7 on channel 1 reads "other:0:7".
        text += std::to_string (event.samplePosition) + (m.isNoteOn() ? ":on:" : m.isNoteOff() ? ":off:" : ":other:")
                + std::to_string (m.getChannel() - 1) + ":" + std::to_string (m.getNoteNumber()) + " ";
    }
    return text;
}

struct NoteEnd
{
    // -1 matches anything; the fields that are set must all fit the same note.
    int channel, key, noteId;
    const char* expected; // the note-offs it makes, after notes 60 (ch 0, ID 1), 64 (ch 0, ID 2), 67 (ch 1, ID 3)
};

class ClapNoteEventsTest : public ::testing::TestWithParam<NoteEnd>
{
};
} // namespace

TEST_P (ClapNoteEventsTest, EndsTheHeldNotesItMatches)
{
    kivo::ClapNoteEvents notes;
    juce::MidiBuffer midi;
    notes.noteOn (0, 0, 0, 60, 1, 1.0);
    notes.noteOn (0, 0, 0, 64, 2, 1.0);
    notes.noteOn (0, -1, 1, 67, 3, 1.0);
    notes.apply (midi, 64);
    EXPECT_EQ (describe (midi), "0:on:0:60 0:on:0:64 0:on:1:67 ");

    // apply adds to what the buffer holds, so the note-ons have to go first.
    midi.clear();
    const auto end = GetParam();
    notes.noteEnd (10, -1, end.channel, end.key, end.noteId);
    notes.apply (midi, 64);
    EXPECT_EQ (describe (midi), end.expected);

    // An ended note is not ended twice.
    midi.clear();
    notes.noteEnd (0, -1, end.channel, end.key, end.noteId);
    notes.apply (midi, 64);
    EXPECT_EQ (describe (midi), "");
}

// In the last row key 60 is held under ID 1 and ID 2 belongs to key 64, so no note fits both.
INSTANTIATE_TEST_SUITE_P (Wildcards, ClapNoteEventsTest,
                          ::testing::Values (NoteEnd { -1, -1, -1, "10:off:0:60 10:off:0:64 10:off:1:67 " },
                                             NoteEnd { 0, -1, -1, "10:off:0:60 10:off:0:64 " },
                                             NoteEnd { -1, 67, -1, "10:off:1:67 " },
                                             NoteEnd { -1, -1, 2, "10:off:0:64 " },
                                             NoteEnd { 0, 60, -1, "10:off:0:60 " },
                                             NoteEnd { 1, 60, -1, "" },
                                             NoteEnd { 0, 60, 2, "" }));

TEST (ClapNoteEvents, MergesWithTheHostsMidiInTimeOrderAndFollowsItsNotes)
{
    kivo::ClapNoteEvents notes;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (3, 50, (juce::uint8) 90), 5); // MIDI dialect, channel 2
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 20);
    notes.noteOn (12, 0, 0, 62, -1, 0.5);
    notes.noteOn (8, 1, 0, 63, -1, 0.5); // a port the plug-in does not have
    // The wildcard also ends note 50, which came in through the MIDI buffer; 90 is clamped to 31
    // in a block of 32.
    notes.noteEnd (90, -1, -1, -1, -1);  // beyond the block: at its last sample
    notes.apply (midi, 32);
    EXPECT_EQ (describe (midi), "5:on:2:50 12:on:0:62 20:other:0:7 31:off:0:62 31:off:2:50 ");
    EXPECT_FALSE (notes.isHeld (2, 50));
}

TEST (ClapProcessor, AboutPanelNamesTheFormatOnlyForTheClapInstance)
{
    // The flag counts at construction: it is false again before the checks, yet the first two
    // still answer "CLAP".
    clap_juce_extensions::clap_properties::building_clap = true;
    kivo::ClapProcessor<KivohallProcessor> asClap;
    kivo::ClapInstrument<KivophonProcessor> instrumentAsClap (kivo::kivophonIdentity);
    clap_juce_extensions::clap_properties::building_clap = false;
    kivo::ClapProcessor<KivohallProcessor> other;

    EXPECT_EQ (AboutPanel::formatNameOf (asClap), "CLAP");
    EXPECT_EQ (AboutPanel::formatNameOf (instrumentAsClap), "CLAP");
    EXPECT_EQ (AboutPanel::formatNameOf (other), "");
}
