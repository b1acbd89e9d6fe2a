#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>
#include <string>

// Reaching a processor's parameters (through its `apvts`) in their own units, and building saved
// state blocks by hand, for tests.
namespace kivo::test
{
template <typename Processor>
juce::RangedAudioParameter& param (Processor& p, const char* id)
{
    auto* found = p.apvts.getParameter (id);
    if (found == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *found;
}

template <typename Processor>
void setReal (Processor& p, const char* id, float value)
{
    auto& prm = param (p, id);
    prm.setValueNotifyingHost (prm.convertTo0to1 (value));
}

template <typename Processor>
float real (Processor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

template <typename Processor>
juce::String textOf (Processor& p, const char* id, float value)
{
    auto& prm = param (p, id);
    return prm.getText (prm.convertTo0to1 (value), 1024);
}

// What typed text sets the parameter to, in its own units.
template <typename Processor>
float typed (Processor& p, const char* id, const juce::String& text)
{
    auto& prm = param (p, id);
    return prm.convertFrom0to1 (prm.getValueForText (text));
}

inline juce::MemoryBlock save (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// A state block written by hand in the framework's binary XML format: magic, length, text, zero byte.
// The text's bytes as they are (well-formed UTF-8 or not), and from a string.
inline juce::MemoryBlock blockFromBytes (const std::string& utf8)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) utf8.size());
    out.write (utf8.data(), utf8.size());
    out.writeByte (0);
    out.flush();
    return block;
}

inline juce::MemoryBlock blockFromXml (const juce::String& xmlText) { return blockFromBytes (xmlText.toStdString()); }
} // namespace kivo::test
