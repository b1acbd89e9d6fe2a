#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

class KivohallProcessor;

// Live spectrum of the chain's mono output: every 33 ms the newest 2048 samples of the processor's
// analysis ring are windowed, transformed, tilted by 4.5 dB per octave around 1 kHz (a pink
// spectrum reads flat) and smoothed with a fast rise and a slow fall. Message thread only.
class SpectrumView : public juce::Component, public juce::Timer
{
public:
    static constexpr int fftSize = 2048;
    static constexpr int numBins = fftSize / 2 + 1;
    static constexpr float floorDb = -84.0f;

    explicit SpectrumView (KivohallProcessor&);
    ~SpectrumView() override;

    // One analysis step and a repaint.
    void timerCallback() override;
    void paint (juce::Graphics&) override;

    // The smoothed, tilted level of FFT bin 0..1024 in dB.
    float displayLevel (int bin) const noexcept { return display[(size_t) bin]; }

    // The curve for a view of the given size, one point per two pixels of width (at least 3 points).
    juce::Path makeCurve (float width, float height) const;

private:
    KivohallProcessor& processor;
    double sampleRate = 48000.0;

    std::array<float, fftSize> window {};
    std::array<float, fftSize> re {};
    std::array<float, fftSize> im {};
    std::array<int, fftSize> bitReverse {};
    std::array<float, fftSize / 2> cosTable {};
    std::array<float, fftSize / 2> negSinTable {};
    std::array<float, numBins> display {};
    // The cut frequencies, read on every paint.
    const std::atomic<float>* lowCut;
    const std::atomic<float>* highCut;

    void runFft() noexcept;
    float curveValue (float b0, float b1) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumView)
};
