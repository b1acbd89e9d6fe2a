#pragma once

#include <juce_core/juce_core.h>

namespace kivo::validate
{
// What the checks found: facts worth printing, and failures. Each entry names its check.
class Report
{
public:
    explicit Report (bool echoToStdout = true) : echo (echoToStdout) {}

    void info (const juce::String& check, const juce::String& text);
    void fail (const juce::String& check, const juce::String& text);

    // Records a failure unless the condition holds; returns the condition.
    bool expect (bool condition, const juce::String& check, const juce::String& text);

    int numFailures() const noexcept { return failures.size(); }
    const juce::StringArray& getFailures() const noexcept { return failures; }
    bool hasFailureIn (const juce::String& check) const;

private:
    bool echo;
    juce::StringArray failures;
    juce::CriticalSection lock;
};
} // namespace kivo::validate
