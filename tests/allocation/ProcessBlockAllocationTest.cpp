// Counts heap allocations made on the audio thread. The global allocation functions are replaced
// here, so this file is an executable of its own and the replacement reaches no other test.
#include "processor/QuillwarpAudioProcessor.h"
#include "tests/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <vector>

namespace
{
// Only the thread under test counts, so a JUCE helper thread allocating meanwhile is not blamed.
thread_local bool countingHere = false;
thread_local long allocationsHere = 0;

void noteAllocation() noexcept
{
    if (countingHere)
        ++allocationsHere;
}

void* allocate (std::size_t size) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
{
    noteAllocation();
    const auto align = static_cast<std::size_t> (alignment);
    return std::aligned_alloc (align, (size + align - 1) / align * align);
}

class ScopedAllocationCount
{
public:
    ScopedAllocationCount()
    {
        allocationsHere = 0;
        countingHere = true;
    }

    ~ScopedAllocationCount() { countingHere = false; }

    long count() const { return allocationsHere; }
};
} // namespace

void* operator new (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = allocateAligned (size, alignment))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

// JUCE's buffers take their memory from malloc, not operator new, so malloc is counted as well
// where the C library lets it be wrapped (not under the sanitizers, which wrap it themselves).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUILLWARP_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILLWARP_SANITIZED 1
#endif

#if defined(__GLIBC__) && ! defined(QUILLWARP_SANITIZED)
#define QUILLWARP_COUNTS_MALLOC 1
extern "C"
{
    void* __libc_malloc (std::size_t size);
    void* __libc_calloc (std::size_t count, std::size_t size);
    void* __libc_realloc (void* p, std::size_t size);

    void* malloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }
}
#endif

namespace
{
} // namespace

TEST (ProcessBlockAllocation, TheCounterSeesAllocations)
{
    ScopedAllocationCount counter;
    auto vector = std::make_unique<std::vector<float>> (64);
    EXPECT_GE (counter.count(), 2);

#if QUILLWARP_COUNTS_MALLOC
    const auto before = counter.count();
    juce::AudioBuffer<float> buffer (2, 512);
    EXPECT_GT (counter.count(), before);
#endif
}

TEST (ProcessBlockAllocation, SteadyStateBlocksDoNotAllocate)
{
    QuillwarpAudioProcessor processor;

    for (const auto* id : { "drive", "crush", "ring", "resonance", "resDecay", "glitch", "reverse", "delay", "feedback", "spectralWave", "chaos", "mix" })
        setPlain (processor, id, 100.0f);
    setPlain (processor, "division", 5.0f);
    setPlain (processor, "delayTime", 900.0f);

    constexpr int announced = 512;
    processor.prepareToPlay (48000.0, announced);

    std::mt19937 generator (7);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    juce::AudioBuffer<float> source (2, 4 * announced);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, distribution (generator));

    // Blocks of the announced size, smaller, empty, and twice the announced size, as some hosts
    // and validators send; every buffer exists before counting starts.
    std::vector<juce::AudioBuffer<float>> blocks;
    for (const auto length : { announced, 64, 0, 2 * announced, 3 * announced + 17 })
        blocks.emplace_back (2, length);

    juce::MidiBuffer midi;

    auto runBlocks = [&]
    {
        for (int round = 0; round < 40; ++round)
        {
            for (auto& block : blocks)
            {
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, source, c, 0, block.getNumSamples());

                processor.processBlock (block, midi);
            }
        }
    };

    runBlocks();

    ScopedAllocationCount counter;
    runBlocks();
    EXPECT_EQ (counter.count(), 0);
}
