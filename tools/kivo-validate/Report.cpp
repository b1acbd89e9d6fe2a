/*
 * Stores failures as "check: text" under a lock and echoes entries to stdout if enabled; info
 * entries are printed but not kept.
 */
#include "Report.h"

#include <iostream>

namespace kivo::validate
{
void Report::info (const juce::String& check, const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    if (echo)
        std::cout << "  [" << check << "] " << text << std::endl;
}

void Report::fail (const juce::String& check, const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    failures.add (check + ": " + text);
    if (echo)
        std::cout << "  [" << check << "] FAIL: " << text << std::endl;
}

bool Report::expect (bool condition, const juce::String& check, const juce::String& text)
{
    if (! condition)
        fail (check, text);
    return condition;
}

bool Report::hasFailureIn (const juce::String& check) const
{
    const juce::ScopedLock sl (lock);
    // The colon belongs to the match: without it, asking for "lv2" would also find "lv2-hosts:
    // ...".
    for (const auto& f : failures)
        if (f.startsWith (check + ":"))
            return true;
    return false;
}
} // namespace kivo::validate
