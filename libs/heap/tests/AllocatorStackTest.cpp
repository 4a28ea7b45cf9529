/*
 * Drives a local AllocatorStack over a recording base allocator, then the process-wide stack
 * behind kor::memory::Allocate and the global new and delete. A request takes its allocator, flags
 * and category from the tops of three separate stacks, or from the defaults where nothing is
 * pushed. The process stack outlives each test, so a test that pushes onto it pops again before
 * its allocator goes out of scope, or pushes in the child process of a death test. The
 * stack-capture hook is process-wide too and is reset after use.
 */
#include "heap/AllocatorStack.h"
#include "heap/Memory.h"
#include "heap/SystemAllocator.h"
#include "heap/tests/RecordingAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
using kor::memory::AllocatorStack;
using kor::memory::IAllocator;
using kor::memory::testing::FailingAllocator;
using kor::memory::testing::RecordingAllocator;

// Tells at exit whether the teardown asked about open blocks and finished it.
class LeakyAllocator : public RecordingAllocator {
public:
    // Answers true so that the teardown goes on to ask for the report; the exit test relies on
    // that message coming first.
    bool HasOpenAllocations() override { return true; }
    void ReportOpenAllocations() override { std::fputs("open blocks reported\n", stderr); }
    void Finish() override { std::fputs("allocator finished\n", stderr); }
    ~LeakyAllocator() override { std::fputs("allocator deleted\n", stderr); }
};

TEST(AllocatorStackTest, EmptyStacksServeWithDefaultsAndPushedEntriesTakeOver)
{
    RecordingAllocator base;
    AllocatorStack stack(&base);
    void* p = stack.Allocate(100, 32);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(base.lastSize, 100u);
    EXPECT_EQ(base.lastAlignment, 32u);
    // With nothing pushed, flags fall back to 1 and the category to 0.
    EXPECT_EQ(base.lastFlags, 1u);
    EXPECT_EQ(base.lastCategory, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 32, 0u);
    stack.Free(p);
    EXPECT_EQ(base.alignedFrees, 1);
    EXPECT_EQ(base.lastCategory, 0u);
    // A null free stops in the stack and never reaches the allocator, so the count stays at 1.
    stack.Free(nullptr);
    EXPECT_EQ(base.alignedFrees, 1);

    RecordingAllocator pushed;
    ASSERT_TRUE(stack.PushAllocator(&pushed));
    ASSERT_TRUE(stack.PushFlags(7));
    ASSERT_TRUE(stack.PushCategory(3));
    // The block is freed while the same allocator is on top, so pushed both serves it and takes it
    // back.
    stack.Free(stack.Allocate(8, 16));
    EXPECT_EQ(pushed.alignedAllocations, 1);
    EXPECT_EQ(pushed.lastFlags, 7u);
    EXPECT_EQ(pushed.lastCategory, 3u);
    EXPECT_EQ(base.alignedAllocations, 1);

    EXPECT_TRUE(stack.PopAllocator());
    EXPECT_TRUE(stack.PopFlags());
    EXPECT_TRUE(stack.PopCategory());
    // The base allocator is no stack entry: a pop on an empty stack fails and leaves the base in
    // place.
    EXPECT_FALSE(stack.PopAllocator());
    EXPECT_EQ(stack.TopAllocator(), &base);
    EXPECT_EQ(stack.TopFlags(), 1u);
    EXPECT_EQ(stack.TopCategory(), 0u);
}

TEST(AllocatorStackTest, StacksHoldSixteenEntries)
{
    RecordingAllocator base;
    AllocatorStack stack(&base);
    // Pushes the values 10 to 25, so the refused 99 must leave 25 on top.
    for (std::uint32_t i = 0; i < AllocatorStack::kCapacity; ++i)
        ASSERT_TRUE(stack.PushFlags(i + 10));
    EXPECT_FALSE(stack.PushFlags(99));
    EXPECT_EQ(stack.TopFlags(), 25u);
}

TEST(AllocatorStackTest, ProcessStackIsServedByTheSystemAllocator)
{
    AllocatorStack* stack = kor::memory::GetAllocatorStack();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->TopAllocator(), kor::memory::GetSystemAllocator());
    EXPECT_EQ(stack->TopFlags(), 1u);
    EXPECT_EQ(stack->TopCategory(), 0u);

    // Size 0 is a valid request, which the system allocator turns into one byte. The 4096
    // alignment exceeds that of any fundamental type and so takes its posix_memalign path.
    const std::size_t sizes[] = {0, 1, 24, 4096, 100000};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        void* p = kor::memory::Allocate(size);
        void* q = kor::memory::AllocateAligned(size, 64);
        void* r = kor::memory::AllocateAligned(size, 4096);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % 64, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r) % 4096, 0u);
        EXPECT_GE(kor::memory::GetAllocationSize(p), size);
        kor::memory::Deallocate(p);
        kor::memory::Deallocate(q);
        kor::memory::Deallocate(r);
    }
    kor::memory::Deallocate(nullptr);
}

#ifndef KOR_MEMORY_PASSTHROUGH
TEST(AllocatorStackTest, GlobalNewAndDeleteGoThroughTheStack)
{
    // Lives on this test's frame while the process stack points at it, so the pop must come before
    // any check that could leave the test early.
    RecordingAllocator recording;
    AllocatorStack* stack = kor::memory::GetAllocatorStack();
    ASSERT_TRUE(stack->PushAllocator(&recording));
    auto* value = new int(5);
    auto* aligned = new (std::align_val_t{128}) double[3];
    auto* quiet = new (std::nothrow) char[40];
    // Keeps the compiler from eliding the new/delete pairs.
    asm volatile("" : : "r"(value), "r"(aligned), "r"(quiet) : "memory");
    // The counters are copied while the recorder is on top and checked after the pop, so
    // allocations made by the checks themselves can't disturb them.
    int allocations = recording.alignedAllocations;
    std::uint64_t lastAlignment = recording.lastAlignment;
    auto address = reinterpret_cast<std::uintptr_t>(aligned);
    delete value;
    ::operator delete[](aligned, std::align_val_t{128});
    delete[] quiet;
    int frees = recording.alignedFrees;
    stack->PopAllocator();

    EXPECT_EQ(allocations, 3);
    // The last of the three requests is the char array, which asks for the default 16; the 128 of
    // the double array shows in its address instead.
    EXPECT_EQ(lastAlignment, 16u);
    EXPECT_EQ(address % 128, 0u);
    EXPECT_EQ(frees, 3);
}
#endif

TEST(SystemAllocatorTest, CaptureFillsZerosUnlessAHookWalksTheStack)
{
    kor::memory::SystemAllocator allocator;
    // A null frame array is ignored; without that early return the clearing would write through
    // it.
    allocator.CaptureAllocationStack(nullptr, 0);

    void* frames[kor::memory::SystemAllocator::kStackDepth];
    // Filled with non-null values so that the clearing can be seen.
    for (void*& frame : frames)
        frame = reinterpret_cast<void*>(1);
    allocator.CaptureAllocationStack(frames, 2);
    for (void* frame : frames)
        EXPECT_EQ(frame, nullptr);

    // Static, so that the lambda can write it without a capture and still convert to a plain
    // function pointer.
    static int s_lastSkip = -1;
    kor::memory::SystemAllocator::SetStackCaptureHook([](void** out, int count, int skip) {
        s_lastSkip = skip;
        for (int i = 0; i < count; ++i)
            out[i] = reinterpret_cast<void*>(static_cast<std::uintptr_t>(i + 1));
    });
    allocator.CaptureAllocationStack(frames, 2);
    EXPECT_EQ(s_lastSkip, 2);
    // Frame i receives i + 1, so 24 in the last slot shows that the hook was given the full depth.
    EXPECT_EQ(frames[23], reinterpret_cast<void*>(24));

    // With capturing off the hook is skipped but the frames are still cleared, so the 24 left from
    // the last call must vanish.
    allocator.SetCapturing(false);
    allocator.CaptureAllocationStack(frames, 0);
    EXPECT_EQ(frames[23], nullptr);
    kor::memory::SystemAllocator::SetStackCaptureHook(nullptr);
}

TEST(AllocatorStackDeathTest, FailedAllocationReportsSizeAlignmentAndLocation)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(kor::memory::AllocateAligned(std::size_t{1} << 60, 16),
                 "\\*\\* FATAL ERROR \\*\\*Failed to allocate 1152921504606846976 bytes with alignment 16\n"
                 "libs/heap/NewCustom\\(105\\): pMem");
    // The push happens in the child process and leaves this process's stack alone. The allocator
    // is static because the stack keeps a pointer to it.
    EXPECT_DEATH(
        {
            static FailingAllocator failing;
            kor::memory::GetAllocatorStack()->PushAllocator(&failing);
            kor::memory::Allocate(123);
        },
        "Failed to allocate 123 bytes with alignment 16\nlibs/heap/NewCustom\\(105\\): pMem");
}

TEST(AllocatorStackDeathTest, ExitTearsDownAPushedAllocatorLast)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The teardown deletes the pushed allocator itself, hence the plain new without a matching
    // delete.
    EXPECT_EXIT(
        {
            kor::memory::GetAllocatorStack()->PushAllocator(new LeakyAllocator());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "open blocks reported\nallocator finished\nallocator deleted\n");
}

// A pool thread that nobody stopped can be inside a free, holding the stack it read, while the exit
// handlers run: the stack must still be usable after the teardown.
TEST(AllocatorStackDeathTest, StackStaysUsableForFreesAfterTheExitTeardown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Covers both uses after the teardown: a free through a stack pointer read earlier, and a new
    // request that looks the stack up again.
    EXPECT_EXIT(
        {
            AllocatorStack* stack = kor::memory::GetAllocatorStack();
            void* early = kor::memory::Allocate(48);
            kor::memory::RemoveAllocatorStack();
            stack->Free(early);
            void* late = kor::memory::Allocate(64);
            kor::memory::Deallocate(late);
            std::fputs("freed after teardown\n", stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "freed after teardown\n");
}

}  // namespace
