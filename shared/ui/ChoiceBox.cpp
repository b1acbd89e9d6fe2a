/*
 * Gives a combo box its own accessibility handler, which reads title, help and value from the box
 * on each request, so it holds no copy that could go stale. Its help text comes from the
 * overridden getTooltip, and so follows the entry shown.
 */
#include "ChoiceBox.h"

namespace
{
class ChoiceBoxAccessibility : public juce::AccessibilityHandler
{
public:
    explicit ChoiceBoxAccessibility (ChoiceBox& b)
        : juce::AccessibilityHandler (b, juce::AccessibilityRole::comboBox,
                                      juce::AccessibilityActions()
                                          .addAction (juce::AccessibilityActionType::press, [&b] { b.showPopup(); })
                                          .addAction (juce::AccessibilityActionType::showMenu, [&b] { b.showPopup(); }),
                                      Interfaces { std::make_unique<Value> (b) }),
          box (b)
    {
    }

    // Without a title the entry shown serves as the name, so the box is not left nameless.
    juce::String getTitle() const override { return box.getTitle().isNotEmpty() ? box.getTitle() : box.getText(); }
    juce::String getHelp() const override { return box.getTooltip(); }

private:
    struct Value : juce::AccessibilityTextValueInterface
    {
        explicit Value (ChoiceBox& b) : box (b) {}
        bool isReadOnly() const override { return false; }
        juce::String getCurrentValueAsString() const override { return box.getText(); }
        void setValueAsString (const juce::String& text) override
        {
            // Case and outer spaces are ignored, so " sine " selects "Sine". Text matching no
            // entry changes nothing; among equal entries the last one wins.
            for (int i = 0; i < box.getNumItems(); ++i)
                if (box.getItemText (i).equalsIgnoreCase (text.trim()))
                    box.setSelectedItemIndex (i);
        }
        ChoiceBox& box;
    };

    ChoiceBox& box;
};
} // namespace

juce::String ChoiceBox::getTooltip()
{
    const auto own = juce::ComboBox::getTooltip();
    // A tooltip set on the box itself takes precedence over the composed one.
    if (own.isNotEmpty() || getTitle().isEmpty())
        return own;
    return getTitle() + ": " + getText();
}

std::unique_ptr<juce::AccessibilityHandler> ChoiceBox::createAccessibilityHandler()
{
    return std::make_unique<ChoiceBoxAccessibility> (*this);
}
