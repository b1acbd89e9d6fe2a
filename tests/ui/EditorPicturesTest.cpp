// Both editors as a keyboard user sees them: a control with its focus ring, a value being typed, a
// tooltip, each drawn at pixel scale 1 and 2. Checks that the ring stays round its control, the text
// entry sits on its control with the value selected, and the tooltip lies whole inside the editor.
// With KIVO_PICTURES_DIR set, the pictures are written there as <plugin>-<state>@<scale>x.png.
#include "UiTestSupport.h"

#include "chain/KivohallEditor.h"
#include "chain/KivohallProcessor.h"
#include "vocoder/KivophonEditor.h"
#include "vocoder/KivophonProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
struct Editor
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioProcessor>()> createProcessor;
    const char* focused; // accessibility titles of the controls shown in each state
    const char* typed;
    const char* tipped;  // one at the editor's edge, where a tooltip could be cut off
};

const Editor editors[] = {
    { "kivophon", [] { return std::make_unique<KivophonProcessor>(); }, "Clarity", "Level", "Width" },
    { "kivohall", [] { return std::make_unique<KivohallProcessor>(); }, "Comp", "Tempo (no host)", "Output" },
};

juce::Component& content (juce::AudioProcessorEditor& editor)
{
    if (auto* vocoder = dynamic_cast<KivophonEditor*> (&editor))
        return vocoder->getContent();
    return dynamic_cast<KivohallEditor&> (editor).getContent();
}

void save (const juce::Image& image, const juce::String& name)
{
    const auto* dir = std::getenv ("KIVO_PICTURES_DIR");
    if (dir == nullptr || *dir == 0)
        return;
    const auto file = juce::File (juce::String (dir)).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// The smallest rectangle holding every pixel that differs between two pictures of the same size.
juce::Rectangle<int> changedArea (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return area;
}

class EditorPictures : public ::testing::TestWithParam<Editor>
{
protected:
    void SetUp() override
    {
        processor = GetParam().createProcessor();
        editor.reset (processor->createEditor());
        editor->setVisible (true);
        window = std::make_unique<uitest::OnDesktop> (*editor);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    void TearDown() override
    {
        window.reset();
        editor.reset();
    }

    juce::Component& control (const char* title)
    {
        auto* c = uitest::focusableTitled (content (*editor), title);
        EXPECT_NE (c, nullptr) << title;
        return c != nullptr ? *c : *editor;
    }
    juce::Rectangle<int> inEditor (juce::Component& c) { return editor->getLocalArea (&c, c.getLocalBounds()); }

    // The editor at each pixel scale, saved under the state's name.
    std::vector<juce::Image> pictures (const juce::String& state)
    {
        std::vector<juce::Image> images;
        for (const int scale : { 1, 2 })
        {
            images.push_back (editor->createComponentSnapshot (editor->getLocalBounds(), true, (float) scale));
            save (images.back(), juce::String (GetParam().name) + "-" + state + "@" + juce::String (scale) + "x");
        }
        return images;
    }

    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<uitest::OnDesktop> window;
};
} // namespace

// Tab from the control before: the ring shows round the control and nowhere else.
TEST_P (EditorPictures, FocusRingSurroundsTheFocusedControlOnly)
{
    auto& target = control (GetParam().focused);
    juce::KeyboardFocusTraverser traverser;
    const auto order = traverser.getAllComponents (&content (*editor));
    const auto at = std::find (order.begin(), order.end(), &target);
    ASSERT_TRUE (at != order.end() && at != order.begin());
    const auto before = pictures ("unfocused");

    (*(at - 1))->grabKeyboardFocus();
    (*(at - 1))->moveKeyboardFocusToSibling (true);
    ASSERT_TRUE (target.hasKeyboardFocus (false)) << "the display gave no keyboard focus";
    const auto after = pictures ("focus-ring");

    // The ring and its glow keep within a few pixels of the control.
    const auto changed = changedArea (before[0], after[0]);
    EXPECT_FALSE (changed.isEmpty());
    EXPECT_TRUE (inEditor (target).expanded (6).contains (changed)) << changed.toString() << " outside " << inEditor (target).toString();
}

// Opened as the right-click menu's "Type a value" does: the value's text, all selected, over the control
// or over the value it shows beside itself.
TEST_P (EditorPictures, TextEntryOpensOverItsControlWithTheValueSelected)
{
    auto& target = control (GetParam().typed);
    auto* handler = target.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));

    auto* entry = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
    ASSERT_NE (entry, nullptr) << "no text entry has keyboard focus";
    EXPECT_EQ (entry->getText(), handler->getValueInterface()->getCurrentValueAsString());
    EXPECT_EQ (entry->getHighlightedText(), entry->getText());
    const auto box = inEditor (*entry), over = inEditor (target);
    EXPECT_TRUE (editor->getLocalBounds().contains (box)) << box.toString();
    // On the control, or on its value text beside it: in the same row, within the control's width.
    EXPECT_TRUE (box.getCentreY() >= over.getY() && box.getCentreY() <= over.getBottom()
                 && box.getX() < over.getRight() + over.getWidth() && box.getRight() > over.getX() - over.getWidth())
        << box.toString() << " not by " << over.toString();
    pictures ("text-entry");
}

// The tooltip of a control at the editor's edge, where the pointer would rest on it.
TEST_P (EditorPictures, TooltipLiesWholeInsideTheEditor)
{
    auto& target = control (GetParam().tipped);
    juce::TooltipWindow* tipWindow = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* t = dynamic_cast<juce::TooltipWindow*> (child))
            tipWindow = t;
    ASSERT_NE (tipWindow, nullptr) << "the editor has no tooltip window of its own";

    auto* client = dynamic_cast<juce::TooltipClient*> (&target);
    ASSERT_NE (client, nullptr);
    const auto tip = client->getTooltip();
    EXPECT_TRUE (tip.startsWith (juce::String (GetParam().tipped) + ": ")) << tip;
    tipWindow->displayTip (target.localPointToGlobal (target.getLocalBounds().getCentre()), tip);
    ASSERT_TRUE (tipWindow->isVisible());
    EXPECT_TRUE (editor->getLocalBounds().contains (tipWindow->getBounds())) << tipWindow->getBounds().toString();
    EXPECT_FALSE (tipWindow->getBounds().intersects (inEditor (target).withSizeKeepingCentre (2, 2))) << "the tip covers the pointer";
    pictures ("tooltip");
}

INSTANTIATE_TEST_SUITE_P (Editors, EditorPictures, ::testing::ValuesIn (editors),
                          [] (const auto& testParam) { return std::string (testParam.param.name); });
