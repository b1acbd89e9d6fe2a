#pragma once

#include "shared/ui/ParameterHost.h"

// The parameters the gallery's controls bind to.
class GalleryProcessor : public ParameterHost
{
public:
    GalleryProcessor();
};
