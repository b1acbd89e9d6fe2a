/*
 * Turns the processor's ring of recent output samples into a filled curve on a logarithmic
 * frequency axis, with the ranges removed by the two cut filters shaded. The constructor builds
 * the window, bit-reversal and sine tables and starts the timer. Each tick copies samples into re
 * and im, runs the transform in place and moves display towards the new levels. Painting only
 * reads display and rebuilds the curve from it, so a repaint between ticks never advances the
 * smoothing.
 */
#include "SpectrumView.h"

#include "KivohallProcessor.h"
#include "shared/ui/Theme.h"

#include <cmath>

namespace
{
// Masking replaces a modulo here, which holds only while analysisSize is a power of two.
constexpr int ringMask = KivohallProcessor::analysisSize - 1;
// Fraction of the remaining gap closed per tick: a jump from -84 to -24 dB shows -48 after one
// tick, while the way back starts with -31.2.
constexpr float riseCoef = 0.6f;
constexpr float fallCoef = 0.12f;
constexpr float tiltDbPerOctave = 4.5f;
// -84 dB sits on the plot bottom, -6 dB and above on its top.
constexpr float plotRangeDb = 78.0f;
constexpr float plotTop = 4.0f;

// Maps 20 Hz to 0 and 20 kHz to width, so each decade takes a third of it; lower frequencies give
// negative positions.
float logPosition (float width, float frequency)
{
    return width * std::log (frequency / 20.0f) / std::log (1000.0f);
}

struct PlotGeometry
{
    float width, height, bottom;
};

// Leaves 4 pixels above the plot and up to 16 below for the labels: a height of 100 gives a plot
// 80 high with its bottom at 84. Tiny views give zero, never a negative size.
PlotGeometry plotGeometry (float w, float h)
{
    const auto W = juce::jmax (w, 0.0f);
    const auto inner = juce::jmax (h - 8.0f, 0.0f);
    const auto B = inner - juce::jmin (inner, 12.0f);
    return { W, B, plotTop + B };
}
} // namespace

SpectrumView::SpectrumView (KivohallProcessor& p)
    : processor (p),
      lowCut (p.apvts.getRawParameterValue ("lowCut")),
      highCut (p.apvts.getRawParameterValue ("highCut"))
{
    const auto twoPi = juce::MathConstants<float>::twoPi;
    for (int k = 0; k < fftSize; ++k)
    {
        window[(size_t) k] = 0.5f - 0.5f * std::cos (twoPi * (float) k / (float) (fftSize - 1));

        // The 11 bits match fftSize = 2048 and must change with it; index 1 maps to 1024.
        int reversed = 0;
        for (int bit = 0, v = k; bit < 11; ++bit, v >>= 1)
            reversed = (reversed << 1) | (v & 1);
        bitReverse[(size_t) k] = reversed;
    }
    for (int k = 0; k < fftSize / 2; ++k)
    {
        const auto angle = twoPi * (float) k / (float) fftSize;
        cosTable[(size_t) k] = std::cos (angle);
        negSinTable[(size_t) k] = -std::sin (angle);
    }
    display.fill (floorDb);
    startTimer (33);
}

SpectrumView::~SpectrumView()
{
    stopTimer();
}

// Iterative radix-2 transform, in place and unscaled. It expects its input already in bit-reversed
// order and leaves the bins in natural order.
void SpectrumView::runFft() noexcept
{
    for (int size = 2; size <= fftSize; size *= 2)
    {
        const auto half = size / 2;
        // Smaller stages step through the same tables in larger strides: size 8 uses entries 0,
        // 256, 512 and 768.
        const auto stride = fftSize / size;
        for (int s = 0; s < fftSize; s += size)
        {
            for (int j = 0; j < half; ++j)
            {
                const auto c = cosTable[(size_t) (j * stride)];
                const auto d = negSinTable[(size_t) (j * stride)];
                const auto lo = (size_t) (s + j), hi = (size_t) (s + j + half);
                const auto a = re[hi], b = im[hi];
                const auto pr = a * c - b * d;
                const auto pi = a * d + b * c;
                // The upper half is written first because both results need the old lower value.
                re[hi] = re[lo] - pr;
                im[hi] = im[lo] - pi;
                re[lo] = re[lo] + pr;
                im[lo] = im[lo] + pi;
            }
        }
    }
}

void SpectrumView::timerCallback()
{
    const auto rate = processor.publishedSampleRate.load();
    // A rate that is not positive would make every bin frequency meaningless; keep the last one.
    if (rate > 0.0)
        sampleRate = rate;
    // The acquire load comes first, so the relaxed sample reads below cannot move ahead of it.
    const auto w = processor.analysisWrite.load (std::memory_order_acquire);

    for (int k = 0; k < fftSize; ++k)
    {
        // In a ring of 8192 samples, adding 6144 equals stepping back 2048, so k runs from the
        // oldest sample of the window to the one just before w. Recheck the offset if analysisSize
        // or fftSize changes.
        const auto position = (size_t) ((w + 6144 + k) & ringMask);
        const auto sample = processor.analysisFifo[position].load (std::memory_order_relaxed);
        const auto target = (size_t) bitReverse[(size_t) k];
        re[target] = sample * window[(size_t) k];
        im[target] = 0.0f;
    }

    runFft();

    const auto binHz = (float) (sampleRate / fftSize);
    for (int k = 0; k < numBins; ++k)
    {
        const auto i = (size_t) k;
        // A full-scale sine reads magnitude 1: the Hann window halves the coherent sum of N/2.
        const auto magnitude = std::sqrt (re[i] * re[i] + im[i] * im[i]) * 4.0f / (float) fftSize;
        // Both lower limits keep the logarithms finite, for silence and for bin 0, whose tilt is
        // taken at 20 Hz (about -25 dB).
        auto level = 20.0f * std::log10 (juce::jmax (magnitude, 0.000001f))
                     + tiltDbPerOctave * std::log2 (juce::jmax ((float) k * binHz, 20.0f) / 1000.0f);
        level = juce::jmax (level, floorDb);

        auto& shown = display[i];
        shown += (level - shown) * (level > shown ? riseCoef : fallCoef);
    }

    repaint();
}

// Level for one curve point covering the fractional bins b0 to b1. Points closer than a bin
// interpolate, which avoids steps at low frequencies; wider spans take the maximum, so a narrow
// peak between points is not lost.
float SpectrumView::curveValue (float b0, float b1) const noexcept
{
    if (b1 - b0 < 1.0f)
    {
        const auto k = juce::jlimit (0, numBins - 2, (int) b0);
        // Past the last bin the fraction would extrapolate; hold the end value instead.
        const auto frac = juce::jlimit (0.0f, 1.0f, b0 - (float) k);
        return display[(size_t) k] + frac * (display[(size_t) k + 1] - display[(size_t) k]);
    }

    // A span wholly past the last bin skips the loop and stays at the floor.
    auto value = floorDb;
    for (int k = juce::jmax (0, (int) b0), last = juce::jmin ((int) b1, numBins - 1); k <= last; ++k)
        value = juce::jmax (value, display[(size_t) k]);
    return value;
}

juce::Path SpectrumView::makeCurve (float w, float h) const
{
    const auto plot = plotGeometry (w, h);
    const auto binHz = (float) (sampleRate / fftSize);
    // A width of 300 gives 150 segments; below 6 pixels the curve falls back to two.
    const auto half = (int) (0.5f * plot.width);
    const auto N = half >= 3 ? half : 2;

    juce::Path curve;
    curve.preallocateSpace (3 * (N + 1) + 8);
    for (int i = 0; i <= N; ++i)
    {
        const auto f0 = 20.0f * std::pow (1000.0f, (float) i / (float) N);
        const auto f1 = 20.0f * std::pow (1000.0f, (float) (i + 1) / (float) N);
        const auto b0 = f0 / binHz;
        const auto b1 = juce::jmax (f1 / binHz, b0);
        const auto t = juce::jlimit (0.0f, 1.0f, (curveValue (b0, b1) - floorDb) / plotRangeDb);
        const juce::Point<float> point ((float) i * plot.width / (float) N, plot.bottom - plot.height * t);
        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }
    return curve;
}

void SpectrumView::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto plot = plotGeometry (w, h);
    const auto W = plot.width, B = plot.height, yB = plot.bottom;

    juce::Path frame;
    frame.addRoundedRectangle (0.0f, 0.0f, w, h, 10.0f);
    g.setColour (Theme::inset);
    g.fillPath (frame);
    // Everything drawn from here on is cut off at the rounded corners.
    g.reduceClipRegion (frame);

    g.setFont (Theme::mono (8.5f));
    static constexpr struct
    {
        float frequency;
        const char* text;
    } gridLines[] = { { 100.0f, "100" }, { 1000.0f, "1k" }, { 10000.0f, "10k" } };
    for (const auto& line : gridLines)
    {
        const auto x = logPosition (W, line.frequency);
        if (B > 0.0f)
        {
            g.setColour (Theme::hair);
            g.fillRect ((float) juce::roundToInt (x), plotTop, 1.0f, B);
        }
        g.setColour (Theme::faint);
        g.drawText (line.text, juce::Rectangle<float> (x - 14.0f, yB + 1.0f, 28.0f, 11.0f), juce::Justification::centred,
                    true);
    }

    const auto curve = makeCurve (w, h);

    if (! g.isClipEmpty() && ! curve.isEmpty())
    {
        // The fill closes a copy down to the plot bottom; the curve itself stays open for the
        // stroke below.
        auto fill = curve;
        fill.lineTo (W, yB);
        fill.lineTo (0.0f, yB);
        fill.closeSubPath();
        g.setGradientFill (juce::ColourGradient (Theme::cyan.withAlpha ((juce::uint8) 0x61), 0.0f, plotTop,
                                                 Theme::cyan.withAlpha ((juce::uint8) 0x05), 0.0f, yB, false));
        g.fillPath (fill);
    }

    Theme::strokeGlow (g, curve, Theme::cyan, 1.4f, 0.8f);

    // The cut filters are read on every paint, so the shading follows a dial between ticks too.
    const auto lowCutHz = lowCut->load();
    const auto highCutHz = highCut->load();
    const auto shade = Theme::violet.withAlpha ((juce::uint8) 0x29);
    // The margin leaves the default of 20 Hz unshaded, as 19500 does for 20 kHz below.
    if (lowCutHz > 21.0f)
    {
        const auto x = logPosition (W, lowCutHz);
        g.setColour (shade);
        g.fillRect (juce::Rectangle<float> (0.0f, plotTop, x, B));
        g.setColour (Theme::violet);
        g.drawLine (x, plotTop, x, yB, 1.4f);
    }
    if (highCutHz < 19500.0f)
    {
        const auto x = logPosition (W, highCutHz);
        g.setColour (shade);
        g.fillRect (juce::Rectangle<float> (x, plotTop, juce::jmax (W - x, 0.0f), B));
        g.setColour (Theme::violet);
        g.drawLine (x, plotTop, x, yB, 1.4f);
    }

    // Drawn last to lie over the shading, and inset by half a pixel so the one-pixel stroke stays
    // inside the view.
    g.setColour (Theme::line);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 10.0f, 1.0f);
}
