// Objects retired by other threads while the render thread runs the commands that use them: a
// command that checked an object keeps retirement waiting until it is done, and a recorded draw
// whose applied objects were retired since the apply is left out. No GL call ever uses a deleted
// name.
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"

#include "core/testing/OtherThreadsBlocked.h"
#include "core/testing/WaitFor.h"
#include "core/threadpool/ThreadPool.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/tests/OGL/BufferEnums.h"
#include "hal/render/tests/OGL/RecordedCalls.h"
#include "heap/ThreadId.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kor::render {
namespace {

using core::testing::ThreadSchedulingState;
using core::testing::WaitFor;

constexpr std::uint32_t kUnsignedShort = 0x1403;

// A thread of its own that retires objects one at a time when asked.
class Retirer {
public:
    Retirer()
        : m_thread([this] {
              m_tid = hal::GetCurrentThreadId();
              std::unique_lock<std::mutex> lock(m_mutex);
              for (;;) {
                  m_changed.wait(lock, [this] { return m_stop || m_job; });
                  if (m_stop)
                      return;
                  std::function<void()> job = std::move(m_job);
                  m_job = nullptr;
                  lock.unlock();
                  m_entered.fetch_add(1);
                  job();
                  m_returned.fetch_add(1);
                  lock.lock();
              }
          })
    {
    }
    ~Retirer()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    // Hands job to the thread without waiting for it.
    void Start(std::function<void()> job)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = std::move(job);
        m_changed.notify_all();
    }
    int Entered() const { return m_entered.load(); }
    int Returned() const { return m_returned.load(); }
    // The job handed over last has started and the thread sleeps (blocked in it) or has finished it.
    bool BlockedOrDone(int jobs) const
    {
        return Returned() >= jobs || (Entered() >= jobs && ThreadSchedulingState(static_cast<long>(m_tid.load())) == 'S');
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_stop = false;
    std::atomic<int> m_entered{0};
    std::atomic<int> m_returned{0};
    std::atomic<std::uint64_t> m_tid{0};
    std::thread m_thread;
};

// A linked program as the draw sees it; retired like a real one through its key.
struct FakeProgram final : DrawProgram {
    FakeProgram() { m_retireKey = this; }
    std::uint32_t GetGLName() const override { return 7; }
};

// Draws that ran while the uniform buffer bound at slot 0 was deleted (or none was bound), read
// from the driver's calls in the order they were made.
int DrawsWithDeletedBuffers(const std::vector<std::string>& calls)
{
    std::set<std::uint32_t> deleted;
    std::uint32_t bound = 0;
    int bad = 0;
    for (const std::string& call : calls) {
        std::istringstream words(call);
        std::string verb;
        words >> verb;
        if (verb == "DeleteBuffer") {
            std::uint32_t name = 0;
            words >> name;
            deleted.insert(name);
        } else if (call.rfind("BindBufferBase 0x8A11 0 ", 0) == 0) {
            std::string target;
            std::uint32_t slot = 0;
            words >> target >> slot >> bound;
        } else if (verb == "DrawElements" || verb == "DrawArrays" || verb == "MultiDrawArrays") {
            if (bound == 0 || deleted.count(bound) != 0)
                ++bad;
        }
    }
    return bad;
}

// The device's main context deferred: this thread records, the render thread runs the commands and
// a thread of the test retires objects; retiring threads delete buffers at once.
class RetireDuringDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.Create([](RenderContextSettings& s) {
            s.deferred = true;
            s.workerContexts = true;
        }));
        ASSERT_TRUE(RenderDevice::IsDeferredCaller());
        DeviceCaps& caps = m_fake.device->deviceCaps;
        caps.m_multithreadedResourceDestruction = true;
        caps.m_cacheUniformBufferBindings = false;
        caps.m_GLMultiDraw = true;
    }
    void TearDown() override
    {
        RenderDevice::Destroy();
        ThreadPool::DestroyDefault();
    }
    RecordingGLDrawDriver& Gl() { return m_fake.driver->drawDriver; }
    RenderContext& Context() { return *m_fake.device->GetContext(); }
    std::unique_ptr<BufferInterface_OGL> MakeUniformBuffer()
    {
        auto buffer = std::make_unique<BufferInterface_OGL>();
        EXPECT_TRUE(buffer->Create("uniforms", kUniform, kStaticDraw, kDynamicDraw, 16, 0, nullptr));
        return buffer;
    }
    DrawState StateWith(DrawProgram* program, const BufferInterface_OGL* buffer)
    {
        DrawState state;
        state.GetPipelineState()->m_program = program;
        state.GetPipelineState()->m_bindingGroups[0].uniformBuffers.Set(0, buffer);
        state.GetOutputState()->m_viewports.push_back(Viewport{0, 0, 8, 8});
        return state;
    }

    FakeDevice m_fake;
};

TEST_F(RetireDuringDrawTest, DrawsWhoseObjectsWereRetiredAfterTheirStateWasAppliedAreLeftOut)
{
    enum class Retired { Buffer, Program };
    enum class Call { Indexed, MultiArrays };
    struct Case {
        Retired retired;
        Call call;
    };
    const Case cases[] = {{Retired::Buffer, Call::Indexed}, {Retired::Program, Call::Indexed},
                          {Retired::Buffer, Call::MultiArrays}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.retired == Retired::Buffer ? "buffer" : "program") +
                     (c.call == Call::Indexed ? ", indexed" : ", multi-draw"));
        constexpr int kDraws = 6;
        std::vector<std::unique_ptr<BufferInterface_OGL>> buffers;
        std::vector<std::unique_ptr<FakeProgram>> programs;
        for (int i = 0; i < kDraws; ++i) {
            buffers.push_back(MakeUniformBuffer());
            programs.push_back(std::make_unique<FakeProgram>());
        }
        Retirer retirer;
        Context().Flush();
        Gl().TakeCalls();
        ASSERT_TRUE(Context().BeginFrame(false));
        int retirements = 0;
        for (int i = 0; i < kDraws; ++i) {
            DrawState state = StateWith(programs[i].get(), buffers[i].get());
            Context().ApplyDrawState(state);
            if (i % 2 == 1) {
                // Between the apply and the draw, on the render thread: another thread retires
                // an object of the applied state and returns.
                const int jobs = ++retirements;
                BufferInterface_OGL* buffer = buffers[i].get();
                const void* key = programs[i]->GetRetireKey();
                RenderContext* context = &Context();
                const Retired retired = c.retired;
                Context().Submit(RenderCommand::FromCallable([&retirer, jobs, buffer, key, context,
                                                              retired](RenderContext&) {
                    retirer.Start([=] {
                        if (retired == Retired::Buffer)
                            buffer->Release(kUniform);
                        else
                            context->NoteObjectReleased(key);
                    });
                    EXPECT_TRUE(WaitFor([&] { return retirer.Returned() >= jobs; }));
                }));
            }
            const std::int32_t count = 3 + i;
            if (c.call == Call::Indexed) {
                Context().DrawIndexed(4, count, 0, kUnsignedShort);
            } else {
                const std::int32_t firsts[1] = {0};
                Context().MultiDrawArrays(1, firsts, &count);
            }
        }
        Context().EndFrame();
        Context().Flush();
        const std::vector<std::string> calls = Gl().TakeCalls();
        for (int i = 0; i < kDraws; ++i) {
            const std::string draw = c.call == Call::Indexed ? "DrawElements 4 " + std::to_string(3 + i) + " "
                                                             : "MultiDrawArrays 4 0:" + std::to_string(3 + i);
            EXPECT_EQ(CountPrefix(calls, draw), i % 2 == 0 ? 1 : 0) << draw;
        }
        EXPECT_EQ(DrawsWithDeletedBuffers(calls), 0);
        for (auto& buffer : buffers)
            buffer->Release(kUniform);
    }
    Context().Flush();
}

TEST_F(RetireDuringDrawTest, RetirementWaitsUntilTheCommandThatCheckedTheObjectIsDone)
{
    std::unique_ptr<BufferInterface_OGL> buffer = MakeUniformBuffer();
    const std::uint32_t name = buffer->GetGLName();
    Retirer retirer;
    bool usable = false;
    bool returnedWhileInUse = true;
    std::uint32_t nameWhileInUse = 0;
    ASSERT_TRUE(Context().BeginFrame(false));
    Context().Submit(RenderCommand::FromCallable([&](RenderContext& context) {
        usable = context.IsResourceUsable(buffer.get());
        retirer.Start([&] { buffer->Release(kUniform); });
        // The retiring thread either blocks (it waits for this command) or gets through.
        EXPECT_TRUE(WaitFor([&] { return retirer.BlockedOrDone(1); }));
        returnedWhileInUse = retirer.Returned() != 0;
        nameWhileInUse = buffer->GetGLName();
    }));
    Context().EndFrame();
    Context().Flush();
    EXPECT_TRUE(WaitFor([&] { return retirer.Returned() == 1; }));
    EXPECT_TRUE(usable);
    EXPECT_FALSE(returnedWhileInUse);
    EXPECT_EQ(nameWhileInUse, name);
    EXPECT_EQ(buffer->GetGLName(), 0u);
    EXPECT_TRUE(Contains(Gl().TakeCalls(), "DeleteBuffer " + std::to_string(name)));
}

}  // namespace
}  // namespace kor::render
