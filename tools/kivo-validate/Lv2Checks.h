#pragma once

#include "Checks.h"

// Checks that only make sense for LV2 bundles: what a host that reads the description and connects
// only the required ports sees, and how hosts offer choices and switches.
namespace kivo::validate
{
// Child-process entry points (they may crash; the parent reports that): load the bundle without the
// framework (dlopen, lv2_descriptor, required ports only), or with the framework's LV2 host in its
// default layout, and process a few seconds. Print a final "OK" line and return 0 on success.
int runBareLv2Host (const juce::File& bundle);
int runFrameworkLv2Host (const juce::File& bundle);

// Runs both hosts above in child processes.
void checkLv2Hosts (const juce::File& bundle, Report&);

// Choice and switch parameters: their scale points in the description, and how the framework's host
// offers them.
void checkLv2Labels (const juce::File& bundle, const Subject&, Report&);
} // namespace kivo::validate
