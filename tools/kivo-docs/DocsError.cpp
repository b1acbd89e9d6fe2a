/*
 * Converts the JUCE message to the std::string that what() returns.
 */
#include "DocsError.h"

namespace kivo::docs
{
DocsError::DocsError (const juce::String& message) : std::runtime_error (message.toStdString()) {}
} // namespace kivo::docs
