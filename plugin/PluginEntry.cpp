// The factory the plug-in wrappers call; KIVO_DELIVERABLE is set per deliverable by the build.
#include "Identities.h"

#if KIVO_DELIVERABLE == 3
 #include "chain/KivohallProcessor.h"
#else
 #include "vocoder/KivophonProcessor.h"
#endif

#if HAS_CLAP_JUCE_EXTENSIONS
 #include "clap/ClapProcessor.h"
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // A build with the CLAP module makes every format's processor CLAP-aware; only the CLAP wrapper
    // uses that.
#if KIVO_DELIVERABLE == 3
 #if HAS_CLAP_JUCE_EXTENSIONS
    return new kivo::ClapProcessor<KivohallProcessor>();
 #else
    return new KivohallProcessor();
 #endif
#else
    const auto& identity = kivo::identityOf (static_cast<kivo::Deliverable> (KIVO_DELIVERABLE));
 #if HAS_CLAP_JUCE_EXTENSIONS
    return new kivo::ClapInstrument<KivophonProcessor> (identity);
 #else
    return new KivophonProcessor (identity);
 #endif
#endif
}
