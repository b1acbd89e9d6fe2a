#pragma once

#include "shared/presets/FactoryPreset.h"

#include <vector>

namespace Params
{
// The vocoders' preset library, shared by the instrument and the effect: each preset sets all twelve
// parameters. Hosts list these as preset files; the plug-ins' single program is untouched.
const std::vector<kivo::FactoryPreset>& factoryPresets();
} // namespace Params
