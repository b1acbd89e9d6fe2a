// Real-time factor of the vocal chain at 48 kHz in 512-sample blocks, with the defaults and with
// everything switched on, and the share of its main parts.
#include "chain/Chain.h"

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int seconds = 10;
constexpr int repeats = 5; // the machine is shared: the best of several runs is the figure

// CPU time of this thread: the machine is shared, and waiting for a core is not the chain's cost.
double threadSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

// A voice-like test signal: a buzzy 140 Hz tone with a slow swell, plus a little noise.
void makeInput (std::vector<float>& left, std::vector<float>& right)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-0.02f, 0.02f);
    for (size_t i = 0; i < left.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        const double swell = 0.5 + 0.5 * std::sin (2.0 * 3.141592653589793 * 0.5 * t);
        double x = 0.0;
        for (int h = 1; h <= 8; ++h)
            x += std::sin (2.0 * 3.141592653589793 * 140.0 * h * t) / h;
        left[i] = (float) (0.25 * swell * x) + noise (rng);
        right[i] = left[i];
    }
}

double secondsOf (const std::function<void()>& work)
{
    double best = 1.0e30;
    for (int r = 0; r < repeats; ++r)
    {
        const double start = threadSeconds();
        work();
        best = std::min (best, threadSeconds() - start);
    }
    return best;
}

struct Run
{
    double nsPerSample;
    std::vector<float> left, right;
};

Run chainFactor (const char* label, const std::function<void (kivohall::Settings&)>& edit, double bpm,
                 bool libraryMath = false)
{
    const size_t n = (size_t) (seconds * sampleRate);
    std::vector<float> left (n), right (n);
    makeInput (left, right);

    // Each run starts from a freshly prepared chain; only the processing is timed.
    std::vector<float> outL, outR;
    double elapsed = 1.0e30;
    for (int r = 0; r < repeats; ++r)
    {
        kivohall::Chain chain;
        edit (chain.settings);
        chain.useLibraryMath (libraryMath);
        chain.prepare (sampleRate);
        outL = left;
        outR = right;
        const double start = threadSeconds();
        for (size_t pos = 0; pos < n; pos += blockSize)
            chain.process (outL.data() + pos, outR.data() + pos, (int) std::min<size_t> (blockSize, n - pos), bpm);
        elapsed = std::min (elapsed, threadSeconds() - start);
    }
    left = outL;
    right = outR;

    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += std::abs (left[i]) + std::abs (right[i]);
    std::printf ("%-34s %8.1f x real time  (%6.1f ns/sample, checksum %.6f)\n", label, seconds / elapsed,
                 elapsed / (double) n * 1e9, sum / (double) n);
    return { elapsed / (double) n * 1e9, left, right };
}
} // namespace

int main (int argc, char** argv)
{
#if defined(__SSE__)
    // The processor runs every block with denormals flushed to zero; so does the benchmark.
    _mm_setcsr (_mm_getcsr() | 0x8040);
#endif
    // "--profile [seconds]": two seconds (or the number given) with everything on, processed once,
    // for a profiler.
    if (argc > 1 && std::string (argv[1]) == "--profile")
    {
        const size_t n = (size_t) ((argc > 2 ? std::max (1, std::atoi (argv[2])) : 2) * sampleRate);
        std::vector<float> left (n), right (n);
        makeInput (left, right);
        kivohall::Chain chain;
        chain.settings.unison = true;
        chain.settings.shimmer = 1.0f;
        chain.settings.lowCut = 120.0f;
        chain.settings.highCut = 12000.0f;
        chain.prepare (sampleRate);
        for (size_t pos = 0; pos < n; pos += blockSize)
            chain.process (left.data() + pos, right.data() + pos, (int) std::min<size_t> (blockSize, n - pos), 128.0);
        // A hash of every output bit, to see at once whether a change kept the numbers.
        std::uint64_t hash = 14695981039346656037ull;
        for (size_t i = 0; i < n; ++i)
            for (const float v : { left[i], right[i] })
            {
                std::uint32_t bits;
                std::memcpy (&bits, &v, sizeof (bits));
                hash = (hash ^ bits) * 1099511628211ull;
            }
        std::printf ("output hash %016llx\n", (unsigned long long) hash);
        return 0;
    }

    std::printf ("Vocal chain, %.0f Hz, %d-sample blocks, %d s of audio per run\n\n", sampleRate, blockSize, seconds);

    const auto everythingOn = [] (kivohall::Settings& s)
    {
        s.unison = true;
        s.shimmer = 1.0f;
        s.delaySync = true;
        s.lowCut = 120.0f;
        s.highCut = 12000.0f;
    };
    chainFactor ("defaults", [] (kivohall::Settings&) {}, 100.0);
    const auto fast = chainFactor ("everything on", everythingOn, 128.0);
    const auto reference = chainFactor ("everything on, C library sines", everythingOn, 128.0, true);
    const double all = fast.nsPerSample;

    double deviation = 0.0;
    for (size_t i = 0; i < fast.left.size(); ++i)
        deviation = std::max ({ deviation, (double) std::abs (fast.left[i] - reference.left[i]),
                                (double) std::abs (fast.right[i] - reference.right[i]) });
    std::printf ("largest difference between the two: %.3g\n", deviation);

    // The parts on their own, per sample.
    const size_t n = (size_t) (seconds * sampleRate);
    std::vector<float> input (n), spare (n);
    makeInput (input, spare);

    OutputLimiter limiter;
    limiter.prepare (sampleRate);
    float sink = 0.0f;
    const double limiterNs = secondsOf ([&]
    {
        float l = 0.0f, r = 0.0f;
        for (size_t i = 0; i < n; ++i)
        {
            limiter.process (input[i], input[i], l, r);
            sink += l;
        }
    }) / (double) n * 1e9;

    kivohall::Reverb reverb;
    reverb.prepare (sampleRate);
    std::vector<float> wetL (blockSize), wetR (blockSize);
    const double reverbNs = secondsOf ([&]
    {
        for (size_t pos = 0; pos < n; pos += blockSize)
        {
            const int count = (int) std::min<size_t> (blockSize, n - pos);
            reverb.process (input.data() + pos, wetL.data(), wetR.data(), count);
            sink += wetL[0];
        }
    }) / (double) n * 1e9;

    std::printf ("\nParts (everything on: %.1f ns/sample):\n", all);
    std::printf ("  output limiter (49-entry scans) %6.1f ns/sample  %4.0f %%\n", limiterNs, 100.0 * limiterNs / all);
    std::printf ("  reverb (FDN, 8 sines)           %6.1f ns/sample  %4.0f %%\n", reverbNs, 100.0 * reverbNs / all);
    std::printf ("  tone, space, echo, shimmer, mix %6.1f ns/sample  %4.0f %%\n", all - limiterNs - reverbNs,
                 100.0 * (all - limiterNs - reverbNs) / all);
    std::printf ("(sink %g)\n", (double) sink);
    return 0;
}
