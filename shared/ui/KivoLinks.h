#pragma once

#include <juce_core/juce_core.h>

// The web addresses the editors open, set when the project is configured (an empty address
// means no link).
namespace KivoLinks
{
// The maker's plug-ins page, opened by the brand mark.
juce::String makerPage();
// The product page, linked from the About panel.
juce::String productPage();
// The address as shown to people: without "https://" or "http://".
juce::String withoutScheme (const juce::String& address);
// The build date in the compiler's form, e.g. "Dec  3 2026".
juce::String buildDate();
// The version shown in the About panel, e.g. "1.0.0".
juce::String version();
} // namespace KivoLinks
