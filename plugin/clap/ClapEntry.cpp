// What a CLAP module offers beside its plug-in: the preset-discovery factory of its deliverable
// (KIVO_DELIVERABLE), with the CLAP ID the build gives the module (CLAP_ID).
#include "ClapPresetDiscovery.h"
#include "plugin/Identities.h"

#if KIVO_DELIVERABLE == 3
 #include "chain/KivohallProcessor.h"
#else
 #include "vocoder/KivophonProcessor.h"
#endif

extern const void* JUCE_CALLTYPE clapJuceExtensionCustomFactory (const char* factoryId);

const void* JUCE_CALLTYPE clapJuceExtensionCustomFactory (const char* factoryId)
{
    const auto& identity = kivo::identityOf (static_cast<kivo::Deliverable> (KIVO_DELIVERABLE));
#if KIVO_DELIVERABLE == 3
    static const kivo::ClapPresetDiscovery discovery ({ CLAP_ID, identity.productName, [] { return KivohallProcessor::presetSetup(); },
                                                        KivohallProcessor::stateTag });
#else
    static const kivo::ClapPresetDiscovery discovery ({ CLAP_ID, identity.productName,
                                                        [&identity] { return KivophonProcessor::presetSetup (identity); },
                                                        KivophonProcessor::stateTag });
#endif
    return discovery.factory (factoryId);
}
