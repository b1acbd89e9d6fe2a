#include "JackClientName.h"

#include <juce_events/juce_events.h>

namespace juce
{
const char* kivoJackClientName()
{
    // Asked for on the message thread, when devices are scanned and opened.
    static String name;
    auto* app = JUCEApplicationBase::getInstance();
    name = app != nullptr && app->getApplicationName().isNotEmpty() ? app->getApplicationName() : String ("Kivo");
    return name.toRawUTF8();
}
} // namespace juce
