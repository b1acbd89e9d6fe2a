#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace kivo::docs
{
// A fault in the pages or the notes, or a generated part that differs: one line naming the file.
struct DocsError : std::runtime_error
{
    explicit DocsError (const juce::String& message) : std::runtime_error (message.toStdString()) {}
};
} // namespace kivo::docs
