#include "PitchTracker.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double targetRate = 8000.0;     // the analysis runs at the first integer fraction of the rate above this
constexpr double antiAliasHz = 1800.0;    // also keeps the upper formants from pulling the estimate
constexpr double windowSeconds = 0.01;      // at least; a low voice's window spans 1.1 periods,
constexpr double maxWindowSeconds = 0.02;   // up to this
constexpr double hopSeconds = 0.005;
constexpr float dipThreshold = 0.2f;      // first dip of the normalised difference below this is the period
constexpr float levelGate = 1.0e-5f;      // mean square of the analysis window (-50 dBFS RMS)
constexpr float leapSemitones = 9.0f;     // a leap wider than this needs three frames agreeing,
constexpr float leapAgreement = 1.5f;     // within this many semitones
constexpr float octaveRatio = 0.35f;      // a dip at a multiple of the lag this much deeper may be the true period
constexpr float subharmonicsNeeded = 0.3f; // when its harmonics below the lag's frequency carry this share of the difference

float semitonesOf (double hz) noexcept { return (float) (69.0 + 12.0 * std::log2 (hz / 440.0)); }
} // namespace

void PitchTracker::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    factor = std::max (1, (int) (rate / targetRate));
    decimatedRate = rate / factor;

    maxLag = std::min (maxLagCapacity - 2, (int) std::ceil (decimatedRate / minHz));
    minLag = std::max (2, (int) std::floor (decimatedRate / maxHz));
    baseWindow = window = std::max (8, (int) std::lround (decimatedRate * windowSeconds / 8.0) * 8);
    maxWindow = std::max (baseWindow, (int) std::lround (decimatedRate * maxWindowSeconds / 8.0) * 8);
    hop = std::max (1, (int) std::lround (decimatedRate * hopSeconds));
    length = std::min (maxHistory, maxWindow + maxLag + 2);
    maxWindow = length - maxLag - 2;

    // Fourth-order Butterworth low-pass as two biquads (bilinear transform).
    const double fc = std::min (antiAliasHz, 0.4 * decimatedRate);
    const double k = std::tan (pi * fc / rate);
    const double qs[2] { 0.54119610, 1.30656296 };
    for (int i = 0; i < 2; ++i)
    {
        const double norm = 1.0 / (1.0 + k / qs[i] + k * k);
        auto& f = antiAlias[(size_t) i];
        f.b0 = k * k * norm;
        f.b1 = 2.0 * f.b0;
        f.b2 = f.b0;
        f.a1 = 2.0 * (k * k - 1.0) * norm;
        f.a2 = (1.0 - k / qs[i] + k * k) * norm;
    }
    reset();
}

void PitchTracker::reset() noexcept
{
    for (auto& f : antiAlias)
        f.clear();
    history.fill (0.0f);
    writePos = filled = phase = sinceFrame = 0;
    window = baseWindow;
    recent = {};
    voiced = false;
    pitchHz = 0.0f;
    frameCount = 0;
}

double PitchTracker::analysisDelaySeconds() const noexcept
{
    return 0.5 * window / decimatedRate;
}

void PitchTracker::process (const float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        processSample (samples[i]);
}

void PitchTracker::processSample (float x) noexcept
{
    double y = x;
    for (auto& f : antiAlias)
        y = f.process (y);

    if (++phase < factor)
        return;
    phase = 0;

    history[(size_t) writePos] = (float) y;
    history[(size_t) (writePos + length)] = (float) y;
    writePos = writePos + 1 == length ? 0 : writePos + 1;
    filled = std::min (filled + 1, length);

    if (++sinceFrame >= hop && filled >= window + maxLag + 2)
    {
        sinceFrame = 0;
        analyseFrame();
    }
}

// The share of the difference between the history and itself `lag` samples later that lies at the
// harmonics of `period` (`multiple` lags) below the lag's own frequency: near 1 when the longer
// period's low harmonics are what the lag misses, near 0 when it misses only upper harmonics.
float PitchTracker::subharmonicShare (int lag, int period, int multiple) const noexcept
{
    const float* x = history.data() + writePos;
    const int span = length - lag;
    std::array<double, 2> c {}, s {};
    double energy = 0.0;
    for (int j = 0; j < span; ++j)
    {
        const double r = (double) x[lag + j] - x[j];
        for (int k = 1; k < multiple; ++k)
        {
            const double w = 2.0 * pi * k * j / period;
            c[(size_t) k - 1] += r * std::cos (w);
            s[(size_t) k - 1] += r * std::sin (w);
        }
        energy += r * r;
    }
    double power = 0.0;
    for (int k = 1; k < multiple; ++k)
        power += c[(size_t) k - 1] * c[(size_t) k - 1] + s[(size_t) k - 1] * s[(size_t) k - 1];
    return energy > 0.0 ? (float) (power / (0.5 * span * energy)) : 0.0f;
}

PitchTracker::Estimate PitchTracker::analyse() noexcept
{
    // The newest `length` samples, oldest first.
    const float* x = history.data() + writePos;
    const float* newest = x + length - window;

    float energy = 0.0f;
    for (int j = 0; j < window; ++j)
        energy += newest[j] * newest[j];
    if (energy < levelGate * (float) window)
        return {};

    // Difference of the newest window against the window tau samples earlier; eight partial sums
    // keep the loop vectorisable.
    const int lastLag = maxLag + 1;
    for (int tau = 1; tau <= lastLag; ++tau)
    {
        const float* earlier = newest - tau;
        float acc[8] {};
        for (int j = 0; j < window; j += 8)
            for (int k = 0; k < 8; ++k)
            {
                const float d = newest[j + k] - earlier[j + k];
                acc[k] += d * d;
            }
        diff[(size_t) tau] = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    }

    cmnd[0] = 1.0f;
    float running = 0.0f;
    for (int tau = 1; tau <= lastLag; ++tau)
    {
        running += diff[(size_t) tau];
        cmnd[(size_t) tau] = running > 0.0f ? diff[(size_t) tau] * (float) tau / running : 1.0f;
    }

    // The first dip below the threshold, followed down to its local minimum.
    const auto descend = [this, lastLag] (int tau)
    {
        while (tau + 1 < lastLag && cmnd[(size_t) (tau + 1)] < cmnd[(size_t) tau])
            ++tau;
        return tau;
    };
    int best = -1;
    for (int tau = minLag; tau < lastLag; ++tau)
        if (cmnd[(size_t) tau] < dipThreshold)
        {
            best = descend (tau);
            break;
        }
    if (best < 0)
        return {};

    // A voice with a strong second or third harmonic also dips at a half or a third of its period;
    // the true period then dips clearly deeper at that multiple of the lag, and what differs between
    // one lag and the next lies largely in the true period's harmonics below the lag's frequency. A voice whose periods alternate slightly
    // (jitter) also dips deeper at twice its period, but there the difference lies in the upper
    // harmonics, and the shorter period is the pitch heard.
    if (cmnd[(size_t) best] > 0.06f)
    {
        int chosen = best, chosenMultiple = 1;
        for (int multiple = 2; multiple <= 3; ++multiple)
        {
            const int around = multiple * best;
            const int from = std::max (best + 1, (int) (around * 0.97)), to = std::min (lastLag - 1, (int) (around * 1.03) + 1);
            for (int tau = from; tau <= to; ++tau)
                if (cmnd[(size_t) tau] < octaveRatio * cmnd[(size_t) best] && cmnd[(size_t) tau] < cmnd[(size_t) chosen])
                {
                    chosen = tau;
                    chosenMultiple = multiple;
                }
        }
        if (chosen != best && subharmonicShare (best, chosen, chosenMultiple) >= subharmonicsNeeded)
            best = chosen;
    }

    float period = (float) best;
    const float a = diff[(size_t) best - 1], b = diff[(size_t) best], c = diff[(size_t) best + 1];
    const float curvature = a - 2.0f * b + c;
    if (curvature > 0.0f)
        period += std::clamp (0.5f * (a - c) / curvature, -0.5f, 0.5f);

    return { period, cmnd[(size_t) best] };
}

void PitchTracker::analyseFrame() noexcept
{
    ++frameCount;
    const auto estimate = analyse();

    std::rotate (recent.begin(), recent.begin() + 1, recent.end());
    auto& newest = recent.back();
    newest = { estimate.period > 0.0f, estimate.period > 0.0f ? semitonesOf (decimatedRate / estimate.period) : 0.0f };

    voiced = newest.voiced && (recent[2].voiced || recent[3].voiced);
    if (! voiced)
        return;

    // The voiced estimates among the last five, sorted by insertion.
    std::array<float, 5> sorted {};
    int count = 0;
    for (const auto& d : recent)
        if (d.voiced)
        {
            int k = count++;
            for (; k > 0 && sorted[(size_t) k - 1] > d.semitones; --k)
                sorted[(size_t) k] = sorted[(size_t) k - 1];
            sorted[(size_t) k] = d.semitones;
        }
    const float median = sorted[(size_t) (count - 1) / 2];
    float chosen = std::abs (newest.semitones - median) < 1.0f ? newest.semitones : median;

    // A leap of more than a major sixth from the pitch reported so far is taken only once the three
    // newest frames agree on it; until then the frame counts as unvoiced and the pitch holds, so an
    // octave slip of a frame or two never reaches the carrier.
    if (pitchHz > 0.0f && std::abs (chosen - semitonesOf (pitchHz)) > leapSemitones)
    {
        const auto [low, high] = std::minmax ({ recent[2].semitones, recent[3].semitones, newest.semitones });
        if (! (recent[2].voiced && recent[3].voiced && high - low < leapAgreement))
        {
            voiced = false;
            return;
        }
    }

    // The estimate describes the window, whose centre lies (window + period) / 2 behind the newest
    // sample. While the pitch moves steadily (a glide, a vibrato) it is carried forward along the
    // trend of the last three frames, at most half a semitone, to make up for that delay.
    if (chosen == newest.semitones && recent[2].voiced && recent[3].voiced)
    {
        const float step = 0.5f * (newest.semitones - recent[2].semitones);
        const float lastStep = newest.semitones - recent[3].semitones;
        if (std::abs (step) < 0.5f && std::abs (lastStep - step) < 0.25f)
        {
            const double delay = 0.5 * (window + estimate.period) / hop;
            chosen += std::clamp ((float) (step * delay), -0.5f, 0.5f);
        }
    }
    pitchHz = (float) (440.0 * std::exp2 ((chosen - 69.0) / 12.0));

    // The difference function needs a whole period inside its window: below 110 Hz the window grows
    // to 1.1 periods of the pitch reported (else a frame that holds no glottal pulse misleads it).
    const int periodSamples = (int) std::ceil (1.1 * decimatedRate / pitchHz);
    window = std::clamp ((periodSamples + 7) / 8 * 8, baseWindow, maxWindow);
}
