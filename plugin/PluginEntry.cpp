// The factory the plug-in wrappers call; KIVO_DELIVERABLE is set per deliverable by the build.
#include "Identities.h"

#if KIVO_DELIVERABLE == 3
 #include "chain/KivohallProcessor.h"
#else
 #include "vocoder/KivophonProcessor.h"
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
#if KIVO_DELIVERABLE == 3
    return new KivohallProcessor();
#else
    return new KivophonProcessor (kivo::identityOf (static_cast<kivo::Deliverable> (KIVO_DELIVERABLE)));
#endif
}
