// GPU buffers on a deferred device: operations of the recording thread and what the render
// thread makes of them.
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"

#include "core/threadpool/ThreadPool.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/tests/OGL/BufferEnums.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/tests/OGL/RecordedCalls.h"
#include "hal/render/vertex/VertexArrayCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kor::render {
namespace {

// The device's main context deferred: this thread records, the render thread runs GL.
class DeferredBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.Create([](RenderContextSettings& s) {
            s.deferred = true;
            s.workerContexts = true;
        }));
        ASSERT_TRUE(m_fake.device->GetContext()->IsDeferred());
        ASSERT_TRUE(RenderDevice::IsDeferredCaller());
        DeviceCaps& caps = m_fake.device->deviceCaps;
        caps.m_GLMapBufferRange = true;
        caps.m_GLBufferStorage = true;
        caps.m_persistentWriteMapping = true;
        m_fake.device->m_vendor = GpuVendor::NVIDIA;
    }
    void TearDown() override
    {
        for (Gate& gate : m_gates)
            gate.Open();
        RenderDevice::Destroy();
        ThreadPool::DestroyDefault();
    }
    // Holds the render thread in a command until this thread opens it (TearDown opens every gate).
    struct Gate {
        void Open()
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
            opened.notify_all();
        }
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    void HoldRenderThreadAt(Gate& gate)
    {
        Context().Submit(RenderCommand::FromCallable([&gate](RenderContext&) {
            std::unique_lock<std::mutex> lock(gate.mutex);
            gate.opened.wait(lock, [&gate] { return gate.open; });
        }));
    }

    FakeDevice m_fake;
    Gate m_gates[2];
    RecordingGLDrawDriver& Gl() { return m_fake.driver->drawDriver; }
    RenderContext& Context() { return *m_fake.device->GetContext(); }
    // Records a frame around body and waits until the render thread ran it.
    template <class Body>
    void RunFrame(Body body)
    {
        ASSERT_TRUE(Context().BeginFrame(false));
        body();
        Context().EndFrame();
        Context().Flush();
    }
    // Whole-buffer writes of one repeated byte, and what the driver's copy of a buffer holds.
    static constexpr std::uint32_t kFillBytes = 32;
    static std::vector<std::uint8_t> Filled(std::uint8_t value) { return std::vector<std::uint8_t>(kFillBytes, value); }
    static void Fill(BufferInterface_OGL& buffer, std::uint8_t value)
    {
        buffer.Update("test", kArray, kDynamicDraw, 0, kFillBytes, Filled(value).data());
    }
    std::vector<std::uint8_t> Contents(const BufferInterface_OGL& buffer)
    {
        return Gl().BufferContents(buffer.GetGLName());
    }
};

TEST_F(DeferredBufferTest, ReleaseOnTheMainThreadDeletesOnlyWhenTheRenderThreadRuns)
{
    BufferInterface_OGL buffer;
    ASSERT_TRUE(buffer.Create("test", kArray, kStaticDraw, kDynamicDraw, 64, 0x01, nullptr));
    const std::string deletion = "DeleteBuffer " + std::to_string(buffer.GetGLName());
    Gl().TakeCalls();
    buffer.Release(kArray);
    EXPECT_FALSE(Contains(Gl().TakeCalls(), deletion));
    RunFrame([] {});
    EXPECT_TRUE(Contains(Gl().TakeCalls(), deletion));
}

TEST_F(DeferredBufferTest, RecordedUpdatesRunUnlessTheBufferMovedAway)
{
    BufferInterface_OGL kept;
    BufferInterface_OGL moved;
    ASSERT_TRUE(kept.Create("kept", kUniform, kStaticDraw, kDynamicDraw, 16, 0x01, nullptr));
    ASSERT_TRUE(moved.Create("moved", kUniform, kStaticDraw, kDynamicDraw, 16, 0x01, nullptr));
    const std::vector<std::uint8_t> bytes(16, 0x5A);
    BufferInterface_OGL target;
    RunFrame([&] {
        kept.Update("kept", kUniform, kDynamicDraw, 0, 16, bytes.data());
        moved.Update("moved", kUniform, kDynamicDraw, 0, 16, bytes.data());
        // Nothing was written yet: the updates wait for the render thread.
        EXPECT_NE(Gl().BufferContents(kept.GetGLName()), bytes);
        target = std::move(moved);
    });
    EXPECT_EQ(Gl().BufferContents(kept.GetGLName()), bytes);
    EXPECT_NE(Gl().BufferContents(target.GetGLName()), bytes);
    target.Release(kUniform);
    kept.Release(kUniform);
    RunFrame([] {});
}

TEST_F(DeferredBufferTest, PersistentFlushCoversTheRangeCapturedAtUnmap)
{
    BufferInterface_OGL buffer;
    ASSERT_TRUE(buffer.Create("test", kArray, kStaticDraw, kDynamicDraw, 64, 0x05, nullptr));
    Gl().TakeCalls();
    RunFrame([&] {
        ASSERT_NE(buffer.Map("test", kArray, kStaticDraw, kDynamicDraw, 8, 0, 16), nullptr);
        buffer.Unmap("test", kArray);
        // A later Map moves the buffer's own record before the flush runs.
        ASSERT_NE(buffer.Map("test", kArray, kStaticDraw, kDynamicDraw, 8, 32, 8), nullptr);
    });
    const std::vector<std::string> calls = Gl().TakeCalls();
    EXPECT_TRUE(Contains(calls, "FlushMappedBufferRange 0x8892 0 16"));
    EXPECT_FALSE(Contains(calls, "FlushMappedBufferRange 0x8892 32 8"));
    buffer.Unmap("test", kArray);
    buffer.Release(kArray);
    RunFrame([] {});
}

TEST_F(DeferredBufferTest, PersistentlyMappedBuffersAreWrittenDirectlyFromTheRecordingThread)
{
    BufferInterface_OGL buffer;
    ASSERT_TRUE(buffer.Create("test", kArray, kStaticDraw, kDynamicDraw, 32, 0x05, nullptr));
    ASSERT_NE(buffer.Map("test", kArray, kStaticDraw, kDynamicDraw, 8, 0, 0), nullptr);
    buffer.Unmap("test", kArray);
    const std::vector<std::uint8_t> bytes(32, 0x11);
    RunFrame([&] {
        buffer.Update("test", kArray, kDynamicDraw, 0, 32, bytes.data());
        // Written at once into the mapping; only the flush is recorded.
        EXPECT_EQ(Gl().BufferContents(buffer.GetGLName()), bytes);
    });
    buffer.Release(kArray);
    RunFrame([] {});
}

TEST_F(DeferredBufferTest, AMappingTheRenderThreadMadeIsWrittenDirectlyOnceItsUpdateRan)
{
    BufferInterface_OGL buffer;
    ASSERT_TRUE(buffer.Create("test", kArray, kStaticDraw, kDynamicDraw, kFillBytes, 0x05, nullptr));
    std::atomic<bool> ran{false};
    ASSERT_TRUE(Context().BeginFrame(false));
    // No mapping yet: recorded, and the render thread maps when it runs it.
    Fill(buffer, 0x11);
    Context().Submit(
        RenderCommand::FromCallable([&ran](RenderContext&) { ran.store(true, std::memory_order_relaxed); }));
    Context().EndFrame();
    // A relaxed flag orders nothing: only the buffer itself may tell this thread of the mapping.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ran.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(ran.load(std::memory_order_relaxed));
    Fill(buffer, 0x22);
    EXPECT_EQ(Contents(buffer), Filled(0x22));
    buffer.Release(kArray);
    RunFrame([] {});
}

TEST_F(DeferredBufferTest, ADirectWriteWaitsBehindAnUpdateStillQueuedForTheBuffer)
{
    BufferInterface_OGL buffer;
    ASSERT_TRUE(buffer.Create("test", kArray, kStaticDraw, kDynamicDraw, kFillBytes, 0x05, nullptr));
    // Frame 1 is held before the update that makes the mapping; frame 2 records the second bytes
    // meanwhile, so they are queued as well.
    ASSERT_TRUE(Context().BeginFrame(false));
    HoldRenderThreadAt(m_gates[0]);
    Fill(buffer, 0x11);
    Context().EndFrame();
    ASSERT_TRUE(Context().BeginFrame(false));
    HoldRenderThreadAt(m_gates[1]);
    Fill(buffer, 0x22);
    m_gates[0].Open();
    Context().EndFrame();
    // Frame 1 ran (the mapping exists); frame 2 still holds the second bytes.
    EXPECT_NE(buffer.GetPersistentMapping(), nullptr);
    EXPECT_TRUE(Context().BeginFrame(false));
    Fill(buffer, 0x33);
    EXPECT_EQ(Contents(buffer), Filled(0x11));
    m_gates[1].Open();
    Context().EndFrame();
    Context().Flush();
    EXPECT_EQ(Contents(buffer), Filled(0x33));
    buffer.Release(kArray);
    RunFrame([] {});
}

TEST_F(DeferredBufferTest, EachFrameCarriesAFenceOfTheRecordingThreadAndIsTimed)
{
    Gl().TakeCalls();
    ASSERT_TRUE(Context().BeginFrame(false));
    Context().EndFrame();
    // Placed on this thread's shared context when the frame was handed over.
    const std::vector<std::string> calls = Gl().TakeCalls();
    const auto fence = std::find(calls.begin(), calls.end(), "FenceSync");
    ASSERT_NE(fence, calls.end());
    EXPECT_NE(std::find(fence, calls.end(), "Flush"), calls.end());
    for (int i = 0; i < 2; ++i)
        RunFrame([] {});
    const RenderContext::FrameTimes times = Context().GetFrameTimes();
    EXPECT_GE(times.frames, 3u);
    EXPECT_GE(times.endNs, times.startNs);
    EXPECT_GT(times.sinceStartNs, 0u);
}

TEST_F(DeferredBufferTest, TheFrameTimesListenerHearsEveryFrameOnTheRenderThreadUntilCleared)
{
    const std::thread::id recorder = std::this_thread::get_id();
    std::atomic<std::uint64_t> heard{0};
    std::atomic<std::uint64_t> lastFrames{0};
    std::atomic<bool> wrongThread{false};
    Context().SetFrameTimesListener([&](const RenderContext::FrameTimes& times) {
        wrongThread = wrongThread || std::this_thread::get_id() == recorder || times.endNs < times.startNs;
        lastFrames = times.frames;
        ++heard;
    });
    const std::uint64_t before = Context().GetFrameTimes().frames;
    for (int i = 0; i < 3; ++i)
        RunFrame([] {});
    // Each frame the thread ran, the flushes' too, in order.
    const std::uint64_t frames = heard.load();
    EXPECT_GE(frames, 3u);
    EXPECT_EQ(lastFrames.load(), before + frames);
    EXPECT_FALSE(wrongThread.load());
    // Once cleared, the old listener is never run again.
    Context().SetFrameTimesListener({});
    RunFrame([] {});
    EXPECT_EQ(heard.load(), frames);
}

TEST_F(DeferredBufferTest, AFrameRecordedUnderAContextThatDoesNotShareCarriesNoFence)
{
    // Sync objects exist only within a share group: a fence placed in a context of its own would
    // mean nothing to the render thread's context.
    RenderContext* own = m_fake.device->GetCurrentContext();
    ASSERT_NE(own, nullptr);
    RenderContext unshared;
    ASSERT_TRUE(unshared.GetGL().CreateForWindow(m_fake.Settings()));
    ASSERT_FALSE(unshared.GetGL().GetSettings().sharedContext);
    m_fake.device->SetCurrentContext(&unshared);
    Gl().TakeCalls();
    ASSERT_TRUE(Context().BeginFrame(false));
    Context().EndFrame();
    const std::vector<std::string> calls = Gl().TakeCalls();
    m_fake.device->SetCurrentContext(own);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "FenceSync"), 0);
    RunFrame([] {});
}

TEST_F(DeferredBufferTest, AStoppedRenderThreadRunsLateCommandsOnlyWhenTeardownIsAllowed)
{
    RunFrame([] {});
    Context().StopRenderThread();
    std::atomic<bool> ran{false};
    Context().Submit(RenderCommand::FromCallable([&ran](RenderContext& context) {
        EXPECT_TRUE(RenderContext::IsOwnerThread(context));
        ran = true;
    }));
    EXPECT_FALSE(ran.load());
    Context().AllowTeardown();
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(Context().IsLost());
}

TEST_F(DeferredBufferTest, VertexArraysAreMadeAndDeletedOnTheRenderThreadOnly)
{
    m_fake.device->deviceCaps.m_useVertexArrayCache = true;
    VertexArrayCache* cache = VertexArrayCache::Create();
    const graphics::VertexAttribute attributes[] = {{"aPosition", 0, 1}};
    const auto layout = kor::MakeShared<VertexLayout>(attributes, 1);
    VertexBuffer vertices;
    ASSERT_TRUE(vertices.Create("test", kArray, kStaticDraw, kDynamicDraw, 64, 0x01, nullptr));
    DrawState state;
    BufferInterface_OGL* streams[] = {&vertices};
    state.GetVertexInputState()->SetVertexBuffers(layout, 1, streams);
    Gl().TakeCalls();
    for (int frame = 0; frame < 2; ++frame)
        RunFrame([&] { Context().DrawArrays(state, 4, 3); });
    std::vector<std::string> calls = Gl().TakeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GenVertexArray"), 1);
    EXPECT_EQ(cache->GetEntryCount(), 1u);
    // The recording thread found the array the render thread made.
    EXPECT_TRUE(state.GetVertexInputState()->m_vertexArray);

    // Gone from this thread: nothing is deleted here, in a context that does not hold the array.
    state.Release();
    VertexArrayCache::Destroy();
    calls = Gl().TakeCalls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("DeleteVertexArray", 0) == 0; }),
              0);
    vertices.Destroy();
    RunFrame([] {});
}

}  // namespace
}  // namespace kor::render
