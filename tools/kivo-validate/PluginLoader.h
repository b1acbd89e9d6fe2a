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

// A subject whose factory loads the bundle through the framework's own hosting classes, as a DAW
// does. Sets `error` and returns a subject without a factory when the bundle cannot be loaded.
Subject loadBundle (const juce::File& bundle, juce::String& error);
} // namespace kivo::validate
