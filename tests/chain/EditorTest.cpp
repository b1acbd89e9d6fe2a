// The chain's editor and spectrum view: window size and its memory, section logic, presets, the
// analyser's levels and drawing, and safety next to a running audio thread.
#include "chain/KivohallEditor.h"
#include "chain/KivohallProcessor.h"
#include "chain/SpectrumView.h"
#include "shared/ui/Theme.h"

#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct EditorFixture : ::testing::Test
{
    std::unique_ptr<KivohallProcessor> processor = std::make_unique<KivohallProcessor>();

    std::unique_ptr<KivohallEditor> open() { return std::make_unique<KivohallEditor> (*processor); }

    template <typename Part>
    static Part& part (KivohallEditor& editor, const char* id)
    {
        auto* found = dynamic_cast<Part*> (editor.getContent().findChildWithID (id));
        if (found == nullptr)
            throw std::runtime_error (std::string ("no part ") + id);
        return *found;
    }

    void setParam (const char* id, float value)
    {
        auto* param = processor->apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    float param (const char* id) const { return processor->apvts.getRawParameterValue (id)->load(); }

    // A user's click: posted like a real one and delivered by the message loop.
    static void click (juce::Button& button)
    {
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    static void runLoop (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
};

// Number of points of a path: the start of the curve plus each line segment.
int countPoints (const juce::Path& path)
{
    int points = 0;
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            ++points;
    return points;
}

// Fills the processor's analysis ring so that the last 2048 samples written (ending just before
// `write`) are a full-scale sine of `frequency`, and everything older a loud decoy at 5 kHz.
void fillRing (KivohallProcessor& p, double sampleRate, double frequency, int write)
{
    constexpr int size = KivohallProcessor::analysisSize;
    for (int age = 1; age <= size; ++age)
    {
        const auto position = (size_t) ((write - age + size) % size);
        const auto n = 2048 - age; // sample index within the analysed window (0 = oldest)
        const auto value = age <= 2048 ? std::sin (2.0 * pi * frequency * n / sampleRate)
                                       : std::sin (2.0 * pi * 5000.0 * n / sampleRate);
        p.analysisFifo[position].store ((float) value);
    }
    p.analysisWrite.store (write);
}

bool isBrightInArea (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.35f)
                return true;
    return false;
}
} // namespace

TEST_F (EditorFixture, OpensAtTheStoredWidthLimitedToTheRangeAndRemembersResizes)
{
    struct Case
    {
        juce::var stored;
        int width, height;
    };
    const Case cases[] = {
        { juce::var(), 960, 462 },   // absent: the design size
        { 3000, 2112, 1016 },        // limited above
        { 500, 672, 323 },           // limited below
        { "wide", 672, 323 },        // not a number: read as 0, then limited
        { 1440, 1440, 693 },
    };
    for (const auto& c : cases)
    {
        if (c.stored.isVoid())
            processor->apvts.state.removeProperty ("uiWidth", nullptr);
        else
            processor->apvts.state.setProperty ("uiWidth", c.stored, nullptr);
        auto editor = open();
        EXPECT_EQ (editor->getWidth(), c.width) << c.stored.toString();
        EXPECT_EQ (editor->getHeight(), c.height) << c.stored.toString();
        EXPECT_EQ ((int) processor->apvts.state.getProperty ("uiWidth"), c.width);
    }

    processor->apvts.state.removeProperty ("uiWidth", nullptr);
    auto editor = open();
    editor->setSize (1440, 693);
    EXPECT_EQ ((int) processor->apvts.state.getProperty ("uiWidth"), 1440);
    // Every control is scaled by 1.5: COMP at (30, 122, 100, 132) in the design.
    auto& comp = part<Dial> (*editor, "compDial");
    EXPECT_EQ (editor->getLocalArea (&comp, comp.getLocalBounds()), juce::Rectangle<int> (45, 183, 150, 198));
    auto& spectrum = part<SpectrumView> (*editor, "spectrum");
    EXPECT_EQ (editor->getLocalArea (&spectrum, spectrum.getLocalBounds()), juce::Rectangle<int> (414, 525, 387, 120));

    // The state written afterwards carries the width to the next opening.
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    editor.reset();
    auto restored = std::make_unique<KivohallProcessor>();
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    KivohallEditor reopened (*restored);
    EXPECT_EQ (reopened.getWidth(), 1440);
}

TEST_F (EditorFixture, SyncShowsTheNoteValueBoxOrTheMillisecondsBarInOnePlace)
{
    auto editor = open();
    auto& sync = part<juce::Button> (*editor, "syncToggle");
    auto& division = part<juce::ComboBox> (*editor, "divisionBox");
    auto& ms = part<HBar> (*editor, "delayMsBar");
    EXPECT_EQ (division.getBounds(), juce::Rectangle<int> (482, 290, 140, 26));
    EXPECT_EQ (ms.getBounds(), division.getBounds());

    ASSERT_TRUE (sync.getToggleState());
    EXPECT_TRUE (division.isVisible());
    EXPECT_FALSE (ms.isVisible());

    click (sync);
    EXPECT_EQ (param ("delaySync"), 0.0f);
    EXPECT_FALSE (division.isVisible());
    EXPECT_TRUE (ms.isVisible());

    click (sync);
    EXPECT_EQ (param ("delaySync"), 1.0f);
    EXPECT_TRUE (division.isVisible());
    EXPECT_FALSE (ms.isVisible());

    // Automation of the switch is picked up by the timer.
    setParam ("delaySync", 0.0f);
    runLoop (250);
    EXPECT_TRUE (ms.isVisible());
    EXPECT_FALSE (division.isVisible());
}

TEST_F (EditorFixture, AHostTempoHidesTheTempoBarAndCaptionUntilTheHostStopsGivingOne)
{
    auto editor = open();
    auto& tempoBar = part<HBar> (*editor, "tempoBar");
    EXPECT_EQ (tempoBar.getBounds(), juce::Rectangle<int> (570, 20, 108, 24));
    const juce::Rectangle<int> caption (496, 18, 66, 28);

    const auto captionShown = [&]
    {
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        return isBrightInArea (image, caption);
    };
    EXPECT_TRUE (tempoBar.isVisible());
    EXPECT_TRUE (captionShown());

    processor->hostBpm.store (120.0f);
    runLoop (150);
    EXPECT_FALSE (tempoBar.isVisible());
    EXPECT_FALSE (captionShown());

    processor->hostBpm.store (0.0f);
    runLoop (150);
    EXPECT_TRUE (tempoBar.isVisible());
    EXPECT_TRUE (captionShown());
}

TEST_F (EditorFixture, ASwitchedOffSectionIsDimmedButStaysUsable)
{
    struct Section
    {
        const char* toggle;
        std::vector<const char*> members;
    };
    const Section sections[] = {
        { "toneToggle", { "compDial", "driveDial", "airDial" } },
        { "spaceToggle", { "widthDial", "unisonToggle" } },
        { "echoToggle", { "delayDial", "syncToggle", "divisionBox", "delayMsBar" } },
        { "verbToggle", { "reverbDial", "decayDial", "shimmerDial" } },
    };
    const char* neverDimmed[] = { "lowCutDial", "highCutDial", "spectrum", "mixBar", "outputDial",
                                  "toneToggle", "spaceToggle", "echoToggle", "verbToggle", "presetBrowser" };

    auto editor = open();
    auto& content = editor->getContent();
    for (const auto& section : sections)
    {
        click (part<juce::Button> (*editor, section.toggle));
        for (const auto& other : sections)
            for (const auto* id : other.members)
                EXPECT_NEAR (content.findChildWithID (id)->getAlpha(), &other == &section ? 0.32f : 1.0f, 0.005f)
                    << section.toggle << " off, " << id;
        click (part<juce::Button> (*editor, section.toggle));
    }

    for (const auto& section : sections)
        click (part<juce::Button> (*editor, section.toggle));
    for (const auto* id : neverDimmed)
        EXPECT_EQ (content.findChildWithID (id)->getAlpha(), 1.0f) << id;

    // Dimmed controls still take the mouse: a press on COMP's centre lands on its enabled knob,
    // which still drives the parameter.
    auto& comp = part<Dial> (*editor, "compDial");
    const auto centre = comp.getBounds().getCentre();
    EXPECT_EQ (content.getComponentAt (centre), &comp.getSlider());
    EXPECT_TRUE (comp.getSlider().isEnabled());
    const auto before = param ("comp");
    comp.getSlider().setValue (0.9, juce::sendNotificationSync);
    EXPECT_NE (param ("comp"), before);
    EXPECT_NEAR (param ("comp"), 0.9f, 1e-6f);
}

TEST_F (EditorFixture, OpeningNamesTheMatchingBuiltInAndTheBrowserAppliesEveryPreset)
{
    // A state that names no preset (any saved before presets had names) shows the built-in it
    // matches; a moved dial marks it modified and keeps the name.
    processor->applyPreset (2);
    {
        auto editor = open();
        auto& browser = part<PresetBrowser> (*editor, "presetBrowser");
        EXPECT_EQ (browser.getBounds(), juce::Rectangle<int> (768, 18, 168, 28));
        EXPECT_EQ (browser.getShownName(), "Stadium");
        EXPECT_FALSE (browser.isShownModified());
        part<Dial> (*editor, "compDial").getSlider().setValue (0.1, juce::sendNotificationSync);
        browser.refresh();
        EXPECT_EQ (browser.getShownName(), "Stadium");
        EXPECT_TRUE (browser.isShownModified());
    }
    processor = std::make_unique<KivohallProcessor>();
    // Folders of its own, so that no preset of the machine's user joins the menu.
    processor->presets.setFolders (juce::File::createTempFile ("presets"), {});
    setParam ("comp", 0.1f);
    auto editor = open();
    auto& browser = part<PresetBrowser> (*editor, "presetBrowser");
    EXPECT_EQ (browser.getShownName(), "");

    // Choosing "Dark Moody" sets its ten sound values and switches its sections on; mix, sync and
    // unison stay the user's.
    setParam ("mix", 0.5f);
    setParam ("delaySync", 0.0f);
    setParam ("echoOn", 0.0f);
    setParam ("verbOn", 0.0f);
    setParam ("unison", 1.0f);
    browser.buildMenu();
    browser.choose (PresetBrowser::firstPresetId + 3);
    EXPECT_EQ (browser.getShownName(), "Dark Moody");
    const std::pair<const char*, float> expected[] = {
        { "comp", 0.50f }, { "drive", 0.45f }, { "air", 0.30f }, { "width", 0.50f }, { "delay", 0.30f },
        { "delayDiv", 3.0f }, { "reverb", 0.45f }, { "decay", 3.2f }, { "output", 0.0f }, { "shimmer", 0.15f },
        { "mix", 0.5f }, { "delaySync", 0.0f }, { "unison", 1.0f },
        { "toneOn", 1.0f }, { "spaceOn", 1.0f }, { "echoOn", 1.0f }, { "verbOn", 1.0f },
    };
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (param (id), value, 1e-4f) << id;
    EXPECT_NEAR (part<Dial> (*editor, "decayDial").getSlider().getValue(), 3.2, 1e-4);
    EXPECT_EQ (part<juce::ComboBox> (*editor, "divisionBox").getSelectedId(), 4);
    EXPECT_TRUE (part<juce::Button> (*editor, "echoToggle").getToggleState());

    // Every factory preset, the built-ins then the library, is in the menu and gives its values.
    const auto menu = browser.buildMenu();
    juce::StringArray listed;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID >= PresetBrowser::firstPresetId)
            listed.add (it.getItem().text);
    juce::StringArray factory;
    for (const auto& preset : kivohall::presets())
        factory.add (preset.name);
    for (const auto& preset : kivohall::factoryPresets())
        factory.add (preset.name);
    EXPECT_EQ (listed.joinIntoString ("|"), factory.joinIntoString ("|"));
    for (int i = 0; i < factory.size(); ++i)
    {
        browser.choose (PresetBrowser::firstPresetId + i);
        EXPECT_EQ (browser.getShownName(), factory[i]);
        const auto values = i < 4 ? kivohall::appliedValues (i) : kivohall::factoryPresets()[(size_t) i - 4].values;
        for (const auto& [id, value] : values)
            EXPECT_NEAR (param (id.toRawUTF8()), value, 1e-4f) << factory[i] << ": " << id;
        EXPECT_FALSE (browser.isShownModified()) << factory[i];
    }
}

TEST_F (EditorFixture, APresetAHostLoadsIsShownByName)
{
    // The library's state of "Podcast Voice" (sections off but TONE), loaded as a host loads a preset.
    auto library = std::make_unique<KivohallProcessor>();
    library->presets.loadFactory (4);
    juce::MemoryBlock podcast;
    library->getStateInformation (podcast);

    processor->applyPreset (2);
    auto editor = open();
    auto& browser = part<PresetBrowser> (*editor, "presetBrowser");
    processor->setStateInformation (podcast.getData(), (int) podcast.getSize());
    browser.refresh();
    EXPECT_EQ (browser.getShownName(), "Podcast Voice");
    EXPECT_FALSE (browser.isShownModified());

    // Stadium after it is heard whole: its sections come back on.
    browser.buildMenu();
    browser.choose (PresetBrowser::firstPresetId + 2);
    EXPECT_EQ (browser.getShownName(), "Stadium");
    for (const auto* section : { "spaceOn", "echoOn", "verbOn" })
        EXPECT_EQ (param (section), 1.0f) << section;
}

TEST_F (EditorFixture, TabGoesThroughEveryControlInReadingOrder)
{
    auto editor = open();
    EXPECT_EQ (uitest::focusOrder (editor->getContent()),
               (std::vector<juce::String> { "Tempo (no host) = 100 BPM", "Preset menu: Signature", "Previous preset", "Next preset",
                                            "Tone On (on)", "Comp = 55 %", "Drive = 30 %", "Air = 65 %", "Space On (on)", "Width = 50 %", "Unison (off)",
                                            "Echo On (on)", "Delay = 28 %", "Delay Sync (on)", "Delay Time = 1/8 dotted",
                                            "Verb On (on)", "Reverb = 35 %", "Decay = 2.8 s", "Shimmer = 25 %", "Low Cut = Off",
                                            "High Cut = Off", "Mix = 100 %", "Output = 0.0 dB" }));

    // Free time takes the note value's place in the order.
    setParam ("delaySync", 0.0f);
    runLoop (20);
    editor->updateState();
    const auto order = uitest::focusOrder (editor->getContent());
    EXPECT_EQ (order[13], "Delay Sync (off)");
    EXPECT_EQ (order[14], "Delay Free Time = 350 ms");
    EXPECT_EQ (part<juce::ComboBox> (*editor, "divisionBox").getTooltip(), "Delay Time: 1/8 dotted");
}

TEST_F (EditorFixture, TypedValuesReachTheParametersThroughEachControl)
{
    auto editor = open();
    const uitest::TypedCase cases[] = {
        { "Tempo (no host)", "tempo", "120", 120.0f }, { "Tempo (no host)", "tempo", "96 BPM", 96.0f },
        { "Tempo (no host)", "tempo", "fast", 96.0f }, { "Comp", "comp", "60 %", 0.6f }, { "Comp", "comp", "70", 0.7f },
        { "Output", "output", "-6", -6.0f },           { "Output", "output", "-4.5 dB", -4.5f },
        { "High Cut", "highCut", "2.5k", 2500.0f },    { "High Cut", "highCut", "Off", 20000.0f },
        { "Low Cut", "lowCut", "120 Hz", 120.0f },     { "Low Cut", "lowCut", "off", 20.0f },
        { "Decay", "decay", "3.5 s", 3.5f },           { "Mix", "mix", "60%", 0.6f },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (uitest::typeInto (editor->getContent(), c.title, c.text)) << c.title;
        EXPECT_NEAR (param (c.id), c.value, 1e-4f) << c.title << " '" << c.text << "'";
    }
}

TEST (SpectrumViewTest, ASteadySineSettlesAtItsWindowedTiltedLevel)
{
    // Expected levels from an independent DFT of the Hann-windowed sine (magnitude x 4 / 2048,
    // plus 4.5 dB per octave above 1 kHz). At 64 kHz both tones fall exactly on a bin.
    struct Case
    {
        double sampleRate, frequency;
        int bin;
        float expectedDb;
    };
    const Case cases[] = {
        { 64000.0, 1000.0, 32, -0.0042f },
        { 64000.0, 8000.0, 256, 13.4958f },
        { 48000.0, 1000.0, 43, -0.5800f },
        { 48000.0, 8000.0, 341, 12.8631f },
    };
    for (const auto& c : cases)
    {
        KivohallProcessor processor;
        processor.prepareToPlay (c.sampleRate, 512);
        SpectrumView view (processor);
        view.stopTimer();
        fillRing (processor, c.sampleRate, c.frequency, 1000); // the window wraps around the ring's end
        for (int tick = 0; tick < 40; ++tick)
            view.timerCallback();

        EXPECT_NEAR (view.displayLevel (c.bin), c.expectedDb, 0.01f) << c.frequency << " Hz at " << c.sampleRate;
        // The older decoy at 5 kHz is outside the analysed window.
        const auto decoyBin = (int) std::lround (5000.0 / (c.sampleRate / 2048.0));
        EXPECT_LT (view.displayLevel (decoyBin), -60.0f);
    }
}

TEST (SpectrumViewTest, AfterTheSignalStopsEveryBinFalls12PercentOfTheWayToTheFloorPerTick)
{
    KivohallProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    SpectrumView view (processor);
    view.stopTimer();
    fillRing (processor, 48000.0, 1000.0, 0);
    for (int tick = 0; tick < 40; ++tick)
        view.timerCallback();

    for (auto& entry : processor.analysisFifo)
        entry.store (0.0f);
    const int bins[] = { 0, 5, 43, 300, 1024 };
    for (int tick = 0; tick < 3; ++tick)
    {
        float before[std::size (bins)];
        for (size_t i = 0; i < std::size (bins); ++i)
            before[i] = view.displayLevel (bins[i]);
        view.timerCallback();
        for (size_t i = 0; i < std::size (bins); ++i)
            EXPECT_NEAR (view.displayLevel (bins[i]) + 84.0f, 0.88f * (before[i] + 84.0f), 1e-3f) << "bin " << bins[i];
    }
    EXPECT_GT (view.displayLevel (43), -40.0f); // still falling, far from the floor
}

TEST (SpectrumViewTest, TheCurveHasAPointPerTwoPixelsAndSpansThePlot)
{
    KivohallProcessor processor;
    SpectrumView view (processor);
    view.stopTimer();

    struct Case
    {
        float width;
        int points;
    };
    const Case cases[] = { { 0.0f, 3 }, { 2.0f, 3 }, { 5.0f, 3 }, { 6.0f, 4 }, { 7.0f, 4 }, { 258.0f, 130 } };
    for (const auto& c : cases)
        EXPECT_EQ (countPoints (view.makeCurve (c.width, 80.0f)), c.points) << c.width;

    // At the floor the curve lies on the plot bottom (4 + 80 - 20); below 20 pixels of height the
    // plot collapses onto y = 4.
    EXPECT_EQ (view.makeCurve (258.0f, 80.0f).getBounds(), juce::Rectangle<float> (0.0f, 64.0f, 258.0f, 0.0f));
    EXPECT_EQ (view.makeCurve (258.0f, 15.0f).getBounds(), juce::Rectangle<float> (0.0f, 4.0f, 258.0f, 0.0f));

    // A full-scale 1 kHz sine reads about 0 dB, above the plot's -6 dB top: the curve touches y = 4
    // where 1 kHz lies (258 * ln 50 / ln 1000 = 146 pixels).
    processor.prepareToPlay (48000.0, 512);
    fillRing (processor, 48000.0, 1000.0, 0);
    for (int tick = 0; tick < 40; ++tick)
        view.timerCallback();
    const auto curve = view.makeCurve (258.0f, 80.0f);
    float yAt1k = -1.0f, yAt20 = -1.0f;
    for (juce::Path::Iterator it (curve); it.next();)
    {
        if (std::abs (it.x1 - 146.0f) < 1.0f)
            yAt1k = it.y1;
        if (it.x1 == 0.0f)
            yAt20 = it.y1;
    }
    EXPECT_EQ (yAt1k, 4.0f);
    EXPECT_EQ (yAt20, 64.0f);
}

TEST_F (EditorFixture, CutFiltersShadeTheSpectrumOnlyWhenTheyAreOn)
{
    SpectrumView view (*processor);
    view.stopTimer();
    // Wide enough that a cut near either end leaves whole pixels of shading (x(22 Hz) = 35.5,
    // x(19490 Hz) = 2570.3) away from the cut lines and the border.
    view.setBounds (0, 0, 2580, 80);

    // Inset 0xff070b14 under violet 0x9a8bff at alpha 0x29 (41 / 255).
    const auto shaded = juce::Colour::fromFloatRGBA ((7 + (154 - 7) * 41 / 255.0f) / 255.0f,
                                                     (11 + (139 - 11) * 41 / 255.0f) / 255.0f,
                                                     (20 + (255 - 20) * 41 / 255.0f) / 255.0f, 1.0f);
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
               && std::abs (a.getBlue() - b.getBlue()) <= 2;
    };

    struct Case
    {
        float lowCut, highCut;
        bool leftShaded, rightShaded;
    };
    const Case cases[] = {
        { 20.0f, 20000.0f, false, false }, // both "Off"
        { 21.0f, 19500.0f, false, false }, // still "Off" at the edges of the ranges
        { 22.0f, 20000.0f, true, false },
        { 20.0f, 19490.0f, false, true },
    };
    for (const auto& c : cases)
    {
        setParam ("lowCut", c.lowCut);
        setParam ("highCut", c.highCut);
        const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
        const auto left = image.getPixelAt (10, 30), right = image.getPixelAt (2575, 30);
        EXPECT_TRUE (near (left, c.leftShaded ? shaded : Theme::inset)) << c.lowCut << " " << left.toString();
        EXPECT_TRUE (near (right, c.rightShaded ? shaded : Theme::inset)) << c.highCut << " " << right.toString();
    }
}

// Without an audio device the standalone application hears nothing: the editor says so, and where to
// choose one, rather than leaving the muted input to take the blame.
TEST_F (EditorFixture, WithoutAnAudioDeviceTheNoticeSaysWhereToChooseOne)
{
    auto editor = open();
    auto& notice = editor->getDeviceNotice();
    EXPECT_FALSE (notice.isVisible());

    kivo::setAudioDeviceStatusSource ([] { return kivo::AudioDeviceStatus {}; });
    notice.refresh();
    EXPECT_TRUE (notice.isVisible());
    EXPECT_EQ (notice.getProblem().title, "No audio device");
    EXPECT_EQ (notice.getProblem().detail, "Choose an audio device under Options, Audio/MIDI Settings.");
    // Over the spectrum, in front of the bottom card's controls, letting clicks through.
    EXPECT_TRUE (notice.getBounds().intersects (part<SpectrumView> (*editor, "spectrum").getBounds()));
    EXPECT_EQ (editor->getContent().getIndexOfChildComponent (&notice),
               editor->getContent().getIndexOfChildComponent (&part<LogoHit> (*editor, "logoHit")) - 1);
    EXPECT_EQ (notice.getComponentAt (notice.getLocalBounds().getCentre()), nullptr);

    kivo::setAudioDeviceStatusSource ([] { return kivo::AudioDeviceStatus { true, 2, "ALSA" }; });
    notice.refresh();
    EXPECT_FALSE (notice.isVisible());
    kivo::setAudioDeviceStatusSource ({});
}

TEST_F (EditorFixture, OpeningAndClosingWhileTheAudioThreadRunsIsSafe)
{
    processor->prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);
        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
            processor->processBlock (buffer, midi);
        }
    });

    for (int round = 0; round < 4; ++round)
    {
        auto editor = open();
        editor->setSize (720 + 240 * round, juce::roundToInt ((720 + 240 * round) * 462.0 / 960.0));
        runLoop (120); // spectrum ticks and tempo polls against the running audio thread
        (void) editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }
    running.store (false);
    audio.join();
    EXPECT_EQ ((int) processor->apvts.state.getProperty ("uiWidth"), 1440);
}
