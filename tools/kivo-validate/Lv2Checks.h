#pragma once

#include "Checks.h"

// Checks that only make sense for LV2 bundles: what a host that reads the description and connects
// only the required ports sees, the choice labels hosts show, and Debian's lv2_validate.
namespace kivo::validate
{
// Child-process entry points (they may crash; the parent reports that): load the bundle without the
// framework (dlopen, lv2_descriptor, required ports only), or with the framework's LV2 host in its
// default layout, and process a few seconds. Print a final "OK" line and return 0 on success.
int runBareLv2Host (const juce::File& bundle);
int runFrameworkLv2Host (const juce::File& bundle);

// Runs both hosts above in child processes.
void checkLv2Hosts (const juce::File& bundle, Report&);

// The labels of choice and switch parameters: in the description and as the framework's host shows them.
void checkLv2Labels (const juce::File& bundle, const Subject&, Report&);

// Runs lv2_validate on the bundle; every message must match an entry of the known list.
void checkLv2Validate (const juce::File& bundle, const juce::File& knownMessages, Report&);
} // namespace kivo::validate
