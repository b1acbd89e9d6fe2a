#pragma once

namespace kivohall
{
// One block's snapshot of every chain parameter, one field per parameter; also the body of a preset.
// The defaults are the parameter defaults (the "Signature" preset).
struct Settings
{
    float comp = 0.55f;
    float drive = 0.30f;
    float air = 0.65f;
    float width = 0.50f;
    float delay = 0.28f;
    int delayDiv = 1; // "1/8 dotted"
    float reverb = 0.35f;
    float decay = 2.8f;
    float output = 0.0f;
    float shimmer = 0.25f;
    bool delaySync = true;
    float delayMs = 350.0f;
    float tempo = 100.0f;
    float lowCut = 20.0f;
    float highCut = 20000.0f;
    float mix = 1.0f;
    bool unison = false;
    bool toneOn = true;
    bool spaceOn = true;
    bool echoOn = true;
    bool verbOn = true;
};
} // namespace kivohall
