// The audio thread must not allocate: global operator new is counted while a block is processed, on
// the processing thread only (the framework's own threads may allocate meanwhile).
#include "chain/KivohallProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
std::atomic<int> allocations { 0 };

void* allocate (std::size_t size)
{
    if (counting)
        allocations.fetch_add (1);
    // A zero-byte malloc may return null, which would look like a failure here, so one byte is
    // requested instead.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

// The replaced forms belong together: memory from malloc must go back through free, so the array
// and sized variants are covered as well.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
class TempoPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (128.0);
        info.setIsPlaying (true);
        return info;
    }
};
} // namespace

TEST (ChainRealtime, ProcessBlockDoesNotAllocate)
{
    KivohallProcessor p;
    TempoPlayHead head;
    p.setPlayHead (&head);
    // Switches on unison, shimmer and both cuts, so that their code runs inside the counted blocks
    // too.
    for (const char* id : { "unison", "lowCut", "highCut", "shimmer" })
    {
        auto* prm = p.apvts.getParameter (id);
        prm->setValueNotifyingHost (juce::String (id) == "highCut" ? prm->convertTo0to1 (8000.0f)
                                    : juce::String (id) == "lowCut" ? prm->convertTo0to1 (100.0f)
                                                                     : 1.0f);
    }
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 512; ++i)
        buffer.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f));

    // Setup has finished allocating by now. The flag is lowered again before the EXPECT, because
    // the test framework may allocate on this same thread.
    allocations = 0;
    counting = true;
    for (int block = 0; block < 50; ++block)
        p.processBlock (buffer, midi);
    counting = false;
    EXPECT_EQ (allocations.load(), 0);

    // The counter does see allocations (the test is live).
    counting = true;
    // Makes two allocations, one for the vector object and one for its ten ints.
    auto* probe = new std::vector<int> (10);
    counting = false;
    delete probe;
    EXPECT_GT (allocations.load(), 0);
    // head is declared after p and so is destroyed first; detaching it keeps p from holding a
    // dangling pointer.
    p.setPlayHead (nullptr);
}
