/*
 * Returns build-time macros as strings and shortens addresses for display.
 */
#include "KivoLinks.h"

namespace KivoLinks
{
juce::String makerPage()
{
    return KIVO_MAKER_URL;
}

juce::String productPage()
{
    return KIVO_PRODUCT_URL;
}

juce::String withoutScheme (const juce::String& address)
{
    const auto scheme = address.indexOf ("://");
    return scheme < 0 ? address : address.substring (scheme + 3);
}

juce::String buildDate()
{
    return __DATE__;
}

juce::String version()
{
    return KIVO_VERSION;
}
} // namespace KivoLinks
