#pragma once

#include "shared/presets/FactoryPreset.h"

#include <vector>

namespace Params
{
// The vocoders' preset library, shared by the instrument and the effect: each preset sets every
// parameter. Hosts list these as preset files; the plug-ins' single program is untouched.
const std::vector<kivo::FactoryPreset>& factoryPresets();
} // namespace Params
