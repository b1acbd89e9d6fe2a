#pragma once

#include "Checks.h"

namespace kivo::validate
{
enum class BundleFormat
{
    unknown,
    vst3,
    lv2
};

BundleFormat formatOfBundle (const juce::File& bundle);

// The URI of the plug-in an LV2 bundle describes (read from its manifest.ttl), or empty.
juce::String lv2UriOfBundle (const juce::File& bundle);

// JUCE's LV2 host reads the system's LV2 folders when it starts, and the first bundle seen for a URI
// wins: a copy of the plug-in installed in /usr/local/lib/lv2 or /usr/lib/lv2 would be run instead
// of the bundle under test. Returns that copy (another bundle with the same URI), or no file.
juce::File installedLv2Copy (const juce::File& bundle);

// A subject whose factory loads the bundle through the framework's own hosting classes, as a DAW
// does. Sets `error` and returns a subject without a factory when the bundle cannot be loaded, or
// when an installed copy of an LV2 plug-in would be loaded in its place.
Subject loadBundle (const juce::File& bundle, juce::String& error);
} // namespace kivo::validate
