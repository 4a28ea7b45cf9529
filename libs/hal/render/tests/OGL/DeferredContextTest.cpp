// The deferred context over the fake driver: frames recorded on this thread run on the
// "Deferred Render" thread in order, at most one frame behind.
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/state/StatePool.h"
#include "hal/render/testing/FakeDevice.h"

#include "core/SharedPtr.h"
#include "heap/ThreadId.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kor::render {
namespace {

// What the render thread did, in order.
struct Log {
    // Add runs on the render thread while Take runs on the test thread, so both go through this
    // lock.
    std::mutex mutex;
    std::vector<std::string> lines;

    void Add(std::string line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::move(line));
    }
    // Hands over the lines and leaves the log empty in one locked step, so a line added meanwhile
    // lands in either this result or the next one.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(lines, {});
    }
};

class DeferredContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.Create());
        RenderContextSettings settings = m_fake.Settings();
        settings.deferred = true;
        m_context = std::make_unique<RenderContext>();
        ASSERT_TRUE(m_context->Start(settings));
        ASSERT_TRUE(m_context->IsDeferred());
        // The thread recording the tests must not be the owner; if it were, the checks on order
        // and waiting would prove nothing about two threads.
        EXPECT_NE(m_context->GetOwnerThread(), hal::GetCurrentThreadId());
    }
    // The context has to go before the other members. Left to the destructor, m_log would be
    // destroyed first, being declared last, while commands still queued in the context write to
    // it.
    void TearDown() override { m_context.reset(); }

    // A command that logs text together with the frame index the render thread is on.
    void Note(const std::string& text)
    {
        // text is copied into the command because the caller's string, often a temporary, is gone
        // when the render thread runs it. The frame count is read at that moment too, so
        // "frame2@2" means two frames had completed before this command ran.
        m_context->Submit(RenderCommand::FromCallable([this, text](RenderContext& context) {
            EXPECT_TRUE(RenderContext::IsOwnerThread(context));
            m_log.Add(text + "@" + std::to_string(context.GetFramesRun()));
        }));
    }

    FakeDevice m_fake;
    std::unique_ptr<RenderContext> m_context;
    Log m_log;
};

TEST_F(DeferredContextTest, FramesRunInOrderAtMostOneFrameBehind)
{
    for (int frame = 0; frame < 6; ++frame) {
        ASSERT_TRUE(m_context->BeginFrame(false));
        Note("frame" + std::to_string(frame));
        // This call hands the frame over and may wait for the render thread. At frame 5 the check
        // below needs at least 4 frames to have run; it is only a lower bound, since the render
        // thread may already be further on.
        m_context->EndFrame();
        // Submitting frame n waited until frame n - 1 had run.
        EXPECT_GE(m_context->GetFramesRun() + 1, static_cast<std::uint64_t>(frame));
        m_context->Present();
    }
    // The last frame may still be running here, so the log is complete only after this.
    m_context->Flush();
    // The number after the @ equals the frame's own number, which shows that a frame is counted
    // only once its commands have run: frame0 still sees 0.
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"frame0@0", "frame1@1", "frame2@2", "frame3@3", "frame4@4",
                                                        "frame5@5"}));
}

TEST_F(DeferredContextTest, BeginFrameOnALostContextRecordsNothing)
{
    m_context->SetLost();
    EXPECT_FALSE(m_context->BeginFrame(false));
    EXPECT_FALSE(m_context->IsFrameOpen());
    // Recorded while no frame is open, so the context has to keep the command until a frame takes
    // it.
    Note("outside");
    // Forced frames still run; the note recorded outside a frame runs at its start.
    EXPECT_TRUE(m_context->BeginFrame(true));
    m_context->EndFrame();
    m_context->Flush();
    // Exactly one line shows that the refused BeginFrame neither dropped the note nor ran it
    // twice.
    EXPECT_EQ(m_log.Take().size(), 1u);
}

TEST_F(DeferredContextTest, FlushRunsEverythingRecordedWithoutPresenting)
{
    // Creation presented twice; a presented frame adds one.
    ASSERT_TRUE(m_context->BeginFrame(false));
    m_context->EndFrame();
    m_context->Flush();
    // Both baselines are read after a flush, when no frame is in flight that could still change
    // them.
    const int swaps = m_fake.surface->GetSwapCount();
    const int finishes = m_fake.driver->GetCounts().finishes;

    ASSERT_TRUE(m_context->BeginFrame(false));
    Note("recorded");
    // Flushing with a frame open closes that frame and runs it. The checks below expect one more
    // finish on the driver and no further swap.
    m_context->Flush();
    EXPECT_FALSE(m_context->IsFrameOpen());
    EXPECT_EQ(m_log.Take().size(), 1u);
    EXPECT_EQ(m_fake.surface->GetSwapCount(), swaps);
    EXPECT_EQ(m_fake.driver->GetCounts().finishes, finishes + 1);

    // Ordinary frames are shown again (the one running while the next flush starts may not be:
    // a flush stops the frame in flight from presenting, so submit one more behind it).
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_TRUE(m_context->BeginFrame(false));
        m_context->EndFrame();
    }
    m_context->Flush();
    // A lower bound, because the flush may stop one of the two frames from being shown.
    EXPECT_GE(m_fake.surface->GetSwapCount(), swaps + 1);
}

TEST_F(DeferredContextTest, WaitIdleFromManyThreadsRunsEachTaskExactlyOnce)
{
    constexpr int kThreads = 4;
    constexpr int kWaits = 40;
    // One counter for each thread, so a caller can tell its own task from those of the other
    // callers.
    std::atomic<int> ran[kThreads] = {};
    std::atomic<bool> wrongThread{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads start.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWaits; ++i) {
                // Only this thread's tasks raise ran[t], and none is pending here, so the value
                // cannot move between this read and the wait.
                int before = ran[t].load();
                m_context->WaitIdle([&, t](RenderContext& context) {
                    if (!RenderContext::IsOwnerThread(context))
                        wrongThread = true;
                    ran[t].fetch_add(1);
                });
                // Returned only after this caller's own task ran.
                EXPECT_EQ(ran[t].load(), before + 1);
            }
        });
    }
    // Frames keep coming meanwhile.
    for (int frame = 0; frame < 20; ++frame) {
        // These frames are recorded while the waits are going on, so tasks and frame commands
        // compete for the render thread.
        ASSERT_TRUE(m_context->BeginFrame(false));
        Note("f");
        m_context->EndFrame();
    }
    for (std::thread& thread : threads)
        thread.join();
    // The totals catch a task run a second time after its caller had already checked the count.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(ran[t].load(), kWaits);
    EXPECT_FALSE(wrongThread.load());
}

TEST_F(DeferredContextTest, CommandsFromOtherThreadsRunAtTheStartOfTheNextFrame)
{
    ASSERT_TRUE(m_context->BeginFrame(false));
    Note("main0");
    // Joining at once fixes the order of the calls: "pool" is submitted after "main0" and before
    // "main0b". Its place in the log therefore comes from the submitting thread and not from
    // timing.
    std::thread pool([this] { Note("pool"); });
    pool.join();
    Note("main0b");
    m_context->EndFrame();
    ASSERT_TRUE(m_context->BeginFrame(false));
    Note("main1");
    // The second frame is never ended by hand; the flush closes it.
    m_context->Flush();
    const std::vector<std::string> log = m_log.Take();
    // "pool" leaves the frame it was submitted in and comes first in the next one, ahead of
    // "main1", while the two commands of the recording thread keep their order.
    EXPECT_EQ(log, (std::vector<std::string>{"main0@0", "main0b@0", "pool@1", "main1@1"}));
}

TEST_F(DeferredContextTest, RecordedDrawStatesAreCopiesAndProgramlessDrawsAreSkipped)
{
    struct Program final : DrawProgram {
        std::uint32_t name;
        explicit Program(std::uint32_t n) : name(n) {}
        std::uint32_t GetGLName() const override { return name; }
    };
    // GL name 0 marks a program that cannot be used yet, and 3 one that can. The recorded draws
    // refer to these locals by address, so both must live until the flush returns.
    Program building(0);
    Program ready(3);
    m_context->Flush();
    // Throws away the calls made during set-up, so the counts below cover this frame alone.
    m_fake.driver->drawDriver.TakeCalls();

    ASSERT_TRUE(m_context->BeginFrame(false));
    DrawState state;
    state.GetOutputState()->m_viewports.push_back(Viewport{0, 0, 11, 11});
    state.GetPipelineState()->m_program = &building;
    // The vertex counts tell the two draws apart in the driver's log: this one would appear as
    // "DrawArrays 4 0 3", the one with the ready program as "DrawArrays 4 0 6".
    m_context->DrawArrays(state, 4, 3);
    state.GetPipelineState()->m_program = &ready;
    m_context->DrawArrays(state, 4, 6);
    // Changed after recording: the recorded draws keep their copies.
    state.GetOutputState()->m_viewports[0].width = 99;
    m_context->Flush();
    const std::vector<std::string> calls = m_fake.driver->drawDriver.TakeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrawArrays 4 0 3"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrawArrays 4 0 6"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Viewport 0 0 11 11"), 1);
    // A width of 99 would appear if the render thread read the caller's state instead of the
    // recorded copy.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Viewport 0 0 99 11"), 0);
}

TEST_F(DeferredContextTest, RetainedObjectsOutliveTheirOwnersUntilTheirFrameRan)
{
    struct Resource {
        // The count is atomic because the last reference may be dropped on the render thread while
        // the test reads it here.
        explicit Resource(std::atomic<int>* count) : alive(count) { alive->fetch_add(1); }
        ~Resource() { alive->fetch_sub(1); }
        std::atomic<int>* alive;
        int value = 42;
    };
    std::atomic<int> alive{0};
    std::atomic<int> seen{0};
    ASSERT_TRUE(m_context->BeginFrame(false));
    {
        kor::shared_ptr<Resource> resource = kor::MakeShared<Resource>(&alive);
        // Called while a frame is open, so the reference belongs to that frame.
        m_context->RetainResource(resource);
        // The command gets only the raw pointer. Once the scope closes, the retained reference is
        // all that keeps the object alive for it.
        Resource* raw = resource.Get();
        m_context->Submit(RenderCommand::FromCallable([raw, &seen](RenderContext&) { seen = raw->value; }));
    }
    // Released by its owner; the frame still holds it.
    EXPECT_EQ(alive.load(), 1);
    m_context->EndFrame();
    m_context->Flush();
    EXPECT_EQ(seen.load(), 42);
    // The flush has run the frame and dropped its reference, so the object is gone without any
    // further call.
    EXPECT_EQ(alive.load(), 0);
}

TEST_F(DeferredContextTest, MultiDrawArraysTravelInFrameDataAndOwnedStatesMoveIntoTheCommand)
{
    m_context->Flush();
    m_fake.driver->drawDriver.TakeCalls();
    ASSERT_TRUE(m_context->BeginFrame(false));
    std::int32_t firsts[3] = {0, 3, 6};
    std::int32_t counts[3] = {3, 3, 3};
    DrawState state;
    // Kept to show below that the state object itself moved into the command, rather than a copy
    // of it.
    OutputState* owned = state.GetOutputState();
    owned->m_viewports.push_back(Viewport{0, 0, 7, 7});
    m_context->ApplyAndRecordDrawState(state);
    // The command took the owned output state; the caller still sees it, without owning it.
    EXPECT_EQ(state.m_outputState, owned);
    EXPECT_FALSE(state.m_ownsOutputState);
    // No mode is passed here; the expected texts carry 4, followed by first:count pairs.
    m_context->MultiDrawArrays(3, firsts, counts);
    // The caller's arrays are not read later.
    firsts[1] = counts[1] = 99;
    // The arrays and the state of this thread end with the lambda, before the next frame that runs
    // its commands, so the context must have taken over what it needs.
    std::thread other([this] {
        const std::int32_t f[2] = {1, 2};
        const std::int32_t c[2] = {3, 6};
        DrawState fromPool;
        fromPool.GetOutputState()->m_viewports.push_back(Viewport{0, 0, 5, 5});
        m_context->ApplyAndRecordDrawState(fromPool);
        m_context->MultiDrawArrays(2, f, c);
    });
    other.join();
    m_context->EndFrame();
    // Commands from another thread wait for the next frame, so a second one is opened for the
    // flush to run.
    ASSERT_TRUE(m_context->BeginFrame(false));
    m_context->Flush();
    const std::vector<std::string> calls = m_fake.driver->drawDriver.TakeCalls();
    const bool multi = m_fake.device->deviceCaps.m_GLMultiDraw;
    if (multi) {
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "MultiDrawArrays 4 0:3 3:3 6:3"), 1);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "MultiDrawArrays 4 1:3 2:6"), 1);
    } else {
        // Without multi-draw, each pair becomes a draw of its own. One pair of each call is looked
        // up: 3:3 from the first and 2:6 from the second.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrawArrays 4 3 3"), 1);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrawArrays 4 2 6"), 1);
    }
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Viewport 0 0 7 7"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Viewport 0 0 5 5"), 1);
}

TEST_F(DeferredContextTest, DispatchesWithoutAUsableProgramAreSkippedAndPooledStatesGoBack)
{
    struct Program final : DrawProgram {
        std::uint32_t name;
        explicit Program(std::uint32_t n) : name(n) {}
        std::uint32_t GetGLName() const override { return name; }
    };
    Program building(0);
    Program ready(12);
    m_context->Flush();
    m_fake.driver->drawDriver.TakeCalls();
    ASSERT_TRUE(m_context->BeginFrame(false));
    ComputeState* pooled = GetComputeStatePool().Allocate();
    pooled->m_program = &building;
    // The pointer is passed by reference and comes back null, because a pooled state no longer
    // belongs to the caller after the call, even when the dispatch is later skipped.
    m_context->DispatchCompute(pooled, 4, 2);
    EXPECT_EQ(pooled, nullptr);
    // This state lives on the stack and not in the pool, so the caller's pointer to it is left as
    // it was.
    ComputeState own;
    own.m_program = &ready;
    ComputeState* mine = &own;
    m_context->DispatchCompute(mine, 8, 8);
    EXPECT_EQ(mine, &own);
    m_context->MemoryBarrier(0x2000);
    m_context->Flush();
    const std::vector<std::string> calls = m_fake.driver->drawDriver.TakeCalls();
    EXPECT_TRUE(std::count(calls.begin(), calls.end(), "UseProgram 12") == 1);
    EXPECT_TRUE(std::count(calls.begin(), calls.end(), "MemoryBarrier 0x2000") == 1);
    const bool compute = m_fake.device->deviceCaps.m_GLComputeShader;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DispatchCompute 4 2 1"), 0);
    // The third group count is not passed and appears as 1. Where the device lacks compute
    // shaders, no dispatch may reach the driver at all.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DispatchCompute 8 8 1"), compute ? 1 : 0);
    // Only one of the two dispatches is counted; the one whose program has name 0 is not.
    EXPECT_EQ(m_context->GetState().GetDispatchCount(), 1u);
}

TEST_F(DeferredContextTest, ReleasedObjectsAreUnusableWhileFramesMayStillReferToThem)
{
    // Only the addresses of these integers matter; they serve as the identities of three objects.
    int released = 0;
    int held = 0;
    int recreated = 0;
    std::vector<std::string> seen;
    // The digits stand for released, held and recreated, in that order. The render thread fills
    // seen without a lock, so it may be read only after the flush.
    const auto check = [&] {
        m_context->Submit(RenderCommand::FromCallable([&](RenderContext& context) {
            seen.push_back(std::string(context.IsResourceUsable(&released) ? "1" : "0") +
                           (context.IsResourceUsable(&held) ? "1" : "0") +
                           (context.IsResourceUsable(&recreated) ? "1" : "0"));
        }));
    };
    ASSERT_TRUE(m_context->BeginFrame(false));
    // This check is recorded before the releases below, yet "released" already reads 0 in it: a
    // release holds for the whole frame in which it is noted.
    check();
    m_context->TrackObject(&held);
    m_context->NoteObjectReleased(&released);
    m_context->NoteObjectReleased(&held);
    m_context->NoteObjectReleased(&recreated);
    // The order matters: recreating takes back the release noted just before it.
    m_context->NoteObjectRecreated(&recreated);
    m_context->EndFrame();
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(m_context->BeginFrame(false));
        check();
        m_context->EndFrame();
    }
    m_context->Flush();
    // Aged at the start of every executed frame (3, 2, 1, gone): usable again from the third. The
    // held object is usable in the frame that tracks it; a recreated one at once.
    EXPECT_EQ(seen, (std::vector<std::string>{"011", "001", "111", "111"}));
}

TEST_F(DeferredContextTest, ObjectsKeptOutsideAFrameAreCarriedIntoTheNextAndKeptUntilAFlush)
{
    std::atomic<int> alive{0};
    struct Resource {
        explicit Resource(std::atomic<int>* count) : alive(count) { alive->fetch_add(1); }
        ~Resource() { alive->fetch_sub(1); }
        std::atomic<int>* alive;
    };
    {
        kor::shared_ptr<Resource> carried = kor::MakeShared<Resource>(&alive);
        // No frame is open yet, so the context itself has to hold the reference until one begins.
        m_context->RetainResource(carried);
        kor::shared_ptr<Resource> untilFlush = kor::MakeShared<Resource>(&alive);
        ASSERT_TRUE(m_context->BeginFrame(false));
        m_context->RetainResource(untilFlush, 1);
    }
    // Both local pointers are gone, so the two objects live only through the references held by
    // the context.
    EXPECT_EQ(alive.load(), 2);
    m_context->EndFrame();
    ASSERT_TRUE(m_context->BeginFrame(false));
    m_context->EndFrame();
    // Waits for the render thread with an empty task. A flush here would also let go of the second
    // object and hide the difference between the two.
    m_context->WaitIdle([](RenderContext&) {});
    // Let go once its frame ran; the one kept with flags 1 waits for the flush.
    EXPECT_EQ(alive.load(), 1);
    m_context->Flush();
    EXPECT_EQ(alive.load(), 0);
}

}  // namespace
}  // namespace kor::render
