#pragma once

// What tells the three deliverables apart inside the processors. The build-side identity (plug-in
// codes, Audio Unit kinds and entry points, formats) is in plugin/CMakeLists.txt.
namespace kivo
{
enum class Deliverable
{
    kivophon = 1,   // vocoder instrument: voice on the side chain, MIDI plays the carrier
    kivophonFX = 2, // the same vocoder as a music effect: voice on the main input
    kivohall = 3    // vocal effect chain
};

struct Identity
{
    Deliverable deliverable;
    const char* productName; // what getName() returns
    bool acceptsMidi;
    bool hasSidechain;         // an extra "Sidechain" input bus after the main input
    bool mainInputOnByDefault; // whether the "Input" bus starts enabled
    double tailSeconds;
};

inline constexpr Identity kivophonIdentity { Deliverable::kivophon, "KIVOPHON", true, true, false, 0.2 };
inline constexpr Identity kivophonFXIdentity { Deliverable::kivophonFX, "KivophonFX", true, false, true, 0.2 };
inline constexpr Identity kivohallIdentity { Deliverable::kivohall, "Kivohall", false, false, true, 6.0 };

// The name of each plug-in's one program. VST3 requires every program to be named, and LV2 hosts
// list the program's preset under it.
inline constexpr const char* programName = "Default";

// The maker's name and the four-character codes the build gives it and each plug-in
// (cmake/Plugins.cmake, plugin/CMakeLists.txt). VST3 names a plug-in's presets by a class ID made of
// the two codes, and keeps them in a folder <maker>/<product name>.
inline constexpr const char* makerName = "Halvane";
inline constexpr const char* makerCode = "Hlvn";

inline constexpr const char* pluginCodeOf (Deliverable d)
{
    return d == Deliverable::kivophon ? "Kvph" : d == Deliverable::kivophonFX ? "Kvpx" : "Kvhl";
}

inline constexpr const Identity& identityOf (Deliverable d)
{
    return d == Deliverable::kivophon     ? kivophonIdentity
           : d == Deliverable::kivophonFX ? kivophonFXIdentity
                                          : kivohallIdentity;
}
} // namespace kivo
