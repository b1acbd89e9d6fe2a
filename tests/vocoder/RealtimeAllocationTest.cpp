// The block path must not touch the heap. This program replaces the global allocation functions with
// counting versions that count only while the flag of the calling thread is set around processBlock.
#include "vocoder/KivophonProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#if defined(__GNUC__) && ! defined(__clang__)
 // The replacements below pair malloc with free on purpose.
 #pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace
{
// One flag per thread keeps allocations made by other threads at the same moment out of the count.
// It is initialised with a constant, so allocations made during program start-up can already read
// it.
thread_local bool countingHere = false;
// The count only grows and is never reset, so tests take the difference of two readings.
std::atomic<long> heapCalls { 0 };

// Nothing in here may allocate: it runs inside the allocation functions and would call itself
// without end.
void note() noexcept
{
    if (countingHere)
        heapCalls.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

// A request for zero bytes becomes one byte, since malloc may answer zero with null and that would
// be taken for exhausted memory. With glibc the malloc call reaches the replacement below, so a
// single new counts twice there.
void* operator new (std::size_t size)
{
    note();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// The array forms forward to the single-object forms and do not call note themselves, which would
// count the same request once more.
void* operator new[] (std::size_t size) { return operator new (size); }
// This form reports failure by returning null instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
// Releasing memory counts as well, because free can take the allocator's lock just as malloc can.
void operator delete (void* p) noexcept
{
    note();
    std::free (p);
}
void operator delete[] (void* p) noexcept { operator delete (p); }
void operator delete (void* p, std::size_t) noexcept { operator delete (p); }
void operator delete[] (void* p, std::size_t) noexcept { operator delete (p); }

#if defined(__GLIBC__)
// The C allocator too, for anything that reaches it without going through operator new.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
// The allocation goes to glibc's own entry point. Calling malloc here would lead straight back
// into this function.
extern "C" void* malloc (std::size_t size)
{
    note();
    return __libc_malloc (size);
}
extern "C" void* calloc (std::size_t n, std::size_t size)
{
    note();
    return __libc_calloc (n, size);
}
// A resize counts as one call, even when the block can grow where it is.
extern "C" void* realloc (void* p, std::size_t size)
{
    note();
    return __libc_realloc (p, size);
}
#endif

namespace
{
// The value is given in the parameter's own units and converted to the 0 to 1 range that
// setValueNotifyingHost expects. The id must exist, as the pointer is used without a check.
void setParam (KivophonProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// The destructor clears the flag however the scope is left. Scopes must not be nested on one
// thread: the inner one would end the counting of the outer.
struct Counted
{
    Counted() { countingHere = true; }
    ~Counted() { countingHere = false; }
};
} // namespace

// This guards the next test, whose expected count of zero would prove nothing if the replacements
// were not linked in or the flag had no effect.
TEST (VocoderRealtime, CountingSeesAnAllocation)
{
    long before = heapCalls.load();
    {
        Counted counted;
        std::vector<int> v (100);
        v[3] = 1;
    }
    EXPECT_GE (heapCalls.load() - before, 2); // operator new and delete (and malloc beneath them)

#if defined(__GLIBC__)
    before = heapCalls.load();
    // The volatile pointer keeps the compiler from recognising malloc and removing a block that is
    // never used.
    void* (*volatile plainMalloc) (std::size_t) = &malloc;
    void* block = nullptr;
    {
        Counted counted;
        block = plainMalloc (64);
    }
    // The block is released after the counting scope has closed, so exactly one call remains to be
    // seen.
    std::free (block);
    EXPECT_EQ (heapCalls.load() - before, 1);
#endif
}

TEST (VocoderRealtime, ProcessBlockDoesNotAllocate)
{
    for (const auto* identity : { &kivo::kivophonIdentity, &kivo::kivophonFXIdentity })
    {
        KivophonProcessor p (*identity);
        const int maxBlock = 512;
        p.prepareToPlay (48000.0, maxBlock);

        juce::AudioBuffer<float> buffer (2, maxBlock);
        juce::MidiBuffer midi;
        // Room is reserved in advance, so events added to this buffer during processBlock would
        // not force it to grow.
        midi.ensureSize (8192);
        juce::Random random (42);

        // Every parameter moves between blocks, through all its choices and some extremes.
        struct Change
        {
            const char* id;
            float values[4];
        };
        // Values are in each parameter's own units, and all parameters step through their four
        // entries together.
        const Change changes[] { { "carrier", { 1, 2, 0, 1 } },       { "unison", { 1, 0, 1, 1 } },
                                 { "voices", { 7, 2, 5, 3 } },        { "pwm", { 0.05f, 0.95f, 0.3f, 0.5f } },
                                 { "bands", { 0, 3, 5, 1 } },         { "clarity", { 0, 1, 0.3f, 0.6f } },
                                 { "formant", { 12, -12, 3.5f, 0 } }, { "mix", { 0, 0.5f, 1, 0.2f } },
                                 { "width", { 0, 1, 0.3f, 0.7f } },   { "level", { -24, 12, 0, -6 } },
                                 { "sustain", { 1, 0, 1, 0 } },       { "carrierSolo", { 0, 1, 0, 0 } },
                                 { "follow", { 1, 0, 1, 1 } },        { "glide", { 0, 250, 30, 5 } },
                                 { "key", { 0, 11, 4, 9 } },          { "scale", { 0, 1, 2, 3 } },
                                 { "harmony", { 7, 0, 5, 2 } } };
        // The sizes include an empty block, a single sample, odd lengths and the full prepared
        // size, but nothing above maxBlock.
        const int sizes[] { 512, 1, 100, 511, 0, 256, 512, 37 };

        long total = 0;
        // The four value sets change every 3 blocks and the sizes repeat every 8, so their pairing
        // recurs only after 24 blocks. The tone advances 0.0288 radians per sample, about 220 Hz
        // at 48 kHz.
        for (int block = 0; block < 400; ++block)
        {
            const int n = sizes[block % 8];
            for (const auto& c : changes)
                setParam (p, c.id, c.values[(block / 3) % 4]);

            // The last argument keeps the storage allocated for 512 samples while the length
            // changes from block to block.
            buffer.setSize (2, n, false, false, true);
            // Noise, and every other stretch of blocks a tone the follower finds voiced.
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < n; ++s)
                    buffer.setSample (ch, s, (block / 10) % 2 == 0 ? random.nextFloat() * 2.0f - 1.0f
                                                                 : 0.5f * (float) std::sin (0.0288 * (block * 512 + s)));

            midi.clear();
            // For an empty block this gives 0 instead of -1, so the events sit at position 0 and
            // nextInt below still gets an argument of at least 1.
            const int last = std::max (0, n - 1);
            for (int k = 0; k < 3; ++k)
                midi.addEvent (juce::MidiMessage::noteOn (1 + k, 36 + random.nextInt (60), (juce::uint8) 100), random.nextInt (last + 1));
            // The pitch is random, so many of these match no sounding note and that path is
            // exercised too.
            midi.addEvent (juce::MidiMessage::noteOff (1, 36 + random.nextInt (60)), last);
            midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), 0);
            // Controller 64 is the sustain pedal, pressed in even blocks and released in odd ones.
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, block % 2 == 0 ? 127 : 0), last);
            if (block % 50 == 49)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), last);
            if (block % 7 == 0)
                p.keyboardState.noteOn (1, 60 + block % 12, 0.8f);
            // This releases the key pressed three blocks earlier: block 7 presses 67, and block 10
            // releases 60 + (10 - 3) % 12, which is 67 again.
            if (block % 7 == 3)
                p.keyboardState.noteOff (1, 60 + (block - 3) % 12, 0.0f);

            const long before = heapCalls.load();
            {
                // The scope holds processBlock alone, so the parameter changes and event building
                // above may allocate freely.
                Counted counted;
                p.processBlock (buffer, midi);
            }
            total += heapCalls.load() - before;
        }
        EXPECT_EQ (total, 0) << identity->productName;
    }
}
