#pragma once

// The name the framework's JACK device registers its client under: the running application's name,
// so that each standalone application shows up in a JACK patchbay as itself. Read into the framework's
// device source only (cmake/Juce.cmake).
namespace juce
{
const char* kivoJackClientName();
}
