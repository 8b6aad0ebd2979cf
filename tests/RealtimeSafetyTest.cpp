// The audio thread must never touch the heap: an allocation there can block on the allocator's
// lock for longer than a whole buffer and drop out live. This test counts every heap call the
// processing thread makes (C++ new and the C allocator, which the framework's containers use)
// while the whole chain runs through every sound, block size and stage.
#include "helpers/ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingHeapCalls = false;
std::atomic<int> heapCalls{0};

void noteHeapCall() noexcept
{
    if (countingHeapCalls)
        heapCalls.fetch_add(1, std::memory_order_relaxed);
}

struct HeapCallCounter
{
    HeapCallCounter()
    {
        heapCalls = 0;
        countingHeapCalls = true;
    }
    ~HeapCallCounter() { countingHeapCalls = false; }
    int count() const { return heapCalls.load(); }
};
} // namespace

#if defined(__SANITIZE_ADDRESS__)
#define QUILLMARK_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMARK_SANITIZER_ALLOCATOR 1
#endif
#endif

#if QUILLMARK_SANITIZER_ALLOCATOR
// Under AddressSanitizer the allocator is the sanitizer's own and may not be replaced (its start-up
// check refuses a program that does); it reports every allocation, C and C++ alike, to a hook.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*,
                                                                              std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace
{
void onAllocation(const volatile void*, std::size_t)
{
    noteHeapCall();
}
void onFree(const volatile void*) {}
const int allocationHooksInstalled = __sanitizer_install_malloc_and_free_hooks(onAllocation, onFree);
} // namespace
#else
namespace
{
void* allocateOrThrow(std::size_t size)
{
    noteHeapCall();
    if (auto* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment)
{
    noteHeapCall();
    const auto align = static_cast<std::size_t>(alignment);
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (auto* p = std::aligned_alloc(align, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

// glibc lets the program interpose the C allocator; these count and hand over to glibc's own.
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);

    void* malloc(std::size_t size)
    {
        noteHeapCall();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        noteHeapCall();
        return __libc_calloc(count, size);
    }

    void* realloc(void* pointer, std::size_t size)
    {
        noteHeapCall();
        return __libc_realloc(pointer, size);
    }
}

void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
#endif // QUILLMARK_SANITIZER_ALLOCATOR

using namespace TestHelpers;

TEST(RealtimeSafety, TheCounterSeesHeapCalls)
{
#if QUILLMARK_SANITIZER_ALLOCATOR
    ASSERT_NE(allocationHooksInstalled, 0) << "the sanitizer took no allocation hook";
#endif
    HeapCallCounter counter;
    // Kept where the optimiser cannot see it go unused, which would let it drop the malloc and free.
    static char* volatile block = nullptr;
    block = static_cast<char*>(std::malloc(64));
    auto vector = std::make_unique<std::vector<int>>(100);
    std::free(block);
    vector.reset();
    EXPECT_GE(counter.count(), 3);
}

TEST(RealtimeSafety, ProcessingNeverAllocates)
{
    constexpr double rate = 48000.0;
    constexpr int preparedSize = 512;

    for (const int numChannels : {2, 1})
    {
        QuillmarkProcessor processor;
        processor.setPlayConfigDetails(numChannels, numChannels, rate, preparedSize);
        processor.prepareToPlay(rate, preparedSize);
        processor.editorOpen = true; // the band meters run too

        setParameter(processor, "Amp", 1.0f);
        setParameter(processor, "Up", 60.0f);
        setParameter(processor, "Down", 60.0f);
        setParameter(processor, "Fat", 70.0f);
        setParameter(processor, "Body", -10.0f);
        setParameter(processor, "Gate", 30.0f);

        // Block sizes below, at and above the prepared size (the last run in chunks), buffers
        // made before counting starts, as a host makes them.
        const int blockSizes[] = {512, 1, 37, 2048, 8192};
        std::vector<juce::AudioBuffer<float>> buffers;
        for (const int size : blockSizes)
            buffers.push_back(sineBuffer(numChannels, size, rate, 196.0, 0.4f));
        juce::MidiBuffer midi;

        for (int sound = 0; sound <= 5; ++sound)
        {
            // Every sound, with the drive, wah, tone and on/off moving, so that the smoothers,
            // the model-switch fade and the on/off crossfade all run.
            setParameter(processor, "Sound", (float)sound);
            setParameter(processor, "Drive", sound % 2 == 0 ? 45.0f : -5.0f);
            setParameter(processor, "Wah", 20.0f * (float)sound);
            setParameter(processor, "Tone", 100.0f - 15.0f * (float)sound);
            setParameter(processor, "OnOff", sound == 3 ? 0.0f : 1.0f);

            for (auto& buffer : buffers)
            {
                auto block = buffer;
                HeapCallCounter counter;
                processor.processBlock(block, midi);
                EXPECT_EQ(counter.count(), 0) << "sound " << sound << ", " << numChannels
                                              << " channel(s), block of " << block.getNumSamples();
            }
        }
    }
}

// The stack of a host's audio thread is small and not ours to size: stack use must not grow with
// the block. A block of 2^18 samples, prepared as such, with the output gain moving (the step that
// used to reserve stack per sample), runs in place on a thread with a 512 KiB stack.
TEST(RealtimeSafety, AHugeBlockRunsOnASmallStack)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 1 << 18;

    for (int sound : {0, 3})
    {
        QuillmarkProcessor processor;
        setParameter(processor, "Sound", (float)sound);
        setParameter(processor, "Body", -10.0f);
        setParameter(processor, "Up", 40.0f);
        processor.prepareToPlay(rate, blockSize);
        setParameter(processor, "Out", -6.0f);
        setParameter(processor, "Drive", 30.0f);
        auto buffer = sineBuffer(2, blockSize, rate, 196.0, 0.4f);

        struct SmallStackThread : juce::Thread
        {
            SmallStackThread(QuillmarkProcessor& p, juce::AudioBuffer<float>& b)
                : juce::Thread("small stack", 512 * 1024)
                , processor(p)
                , block(b)
            {
            }
            void run() override
            {
                TestHelpers::process(processor, block);
                finished = true;
            }
            QuillmarkProcessor& processor;
            juce::AudioBuffer<float>& block;
            std::atomic<bool> finished{false};
        } thread(processor, buffer);

        ASSERT_TRUE(thread.startThread());
        ASSERT_TRUE(thread.waitForThreadToExit(60000));
        EXPECT_TRUE(thread.finished.load()) << "sound " << sound;

        float peak = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
            peak = std::max(peak, buffer.getMagnitude(channel, blockSize - 4800, 4800));
        EXPECT_GT(peak, 0.01f) << "sound " << sound; // it sounded, at the end of the block too
        EXPECT_TRUE(std::isfinite(peak));
    }
}
