/*
 * Runs the asset workers against a real OpenGL device, each with a context of its own, and checks
 * that contexts are made and released and that the main context can draw what a worker uploaded. A
 * counting wrapper forwards the pool's device calls to the system's implementation, so tests can
 * read the totals and refuse a context to one thread. The fixture builds window, pool, device and
 * main context in that order, and a test asks for worker contexts itself. Without a display the
 * tests are skipped.
 */
#include "content/assets/AssetGpu.h"
#include "content/assets/AssetWorkerPool.h"
#include "content/assets/ModelBuildTask.h"

#include "content/assets/testing/FunctionAssetTask.h"
#include "content/assets/testing/GatedSleeper.h"
#include "content/assets/testing/RecordingModel.h"
#include "core/Thread.h"
#include "core/testing/WaitFor.h"
#include "core/threadpool/ThreadPool.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/StandingWorkerHooks.h"
#include "hal/render/testing/GLSurface_SDL.h"
#include "hal/render/testing/RawGLProgram.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// Asset workers with contexts of their own on the real renderer (Mesa under Xvfb).
namespace kor {
namespace {

using core::testing::WaitFor;

// The process's device seam, counting the workers' context results and refusing one thread.
class CountingGpu final : public AssetGpu {
public:
    bool HasLiveContext() override { return System().HasLiveContext(); }
    bool IsAsyncLoading() override { return System().IsAsyncLoading(); }
    bool CreateThreadContext() override
    {
        // The name is tested first, so for the refused thread the system is not asked and no
        // context is left to clean up.
        const bool made = std::string(hal::GetThreadName()) != failOnThread && System().CreateThreadContext();
        (made ? created : refused).fetch_add(1);
        return made;
    }
    void ReleaseThreadContext() override
    {
        System().ReleaseThreadContext();
        released.fetch_add(1);
    }
    void BeginUpload() override
    {
        uploads.fetch_add(1);
        System().BeginUpload();
    }
    void EndUpload() override { System().EndUpload(); }
    void RunMainThreadTasks() override { System().RunMainThreadTasks(); }
    void AddWorkerHook(render::DeviceWorkerHook* hook) override { System().AddWorkerHook(hook); }
    void RemoveWorkerHook(render::DeviceWorkerHook* hook) override { System().RemoveWorkerHook(hook); }

    // Workers read this without a lock in CreateThreadContext, so set it only while no request for
    // contexts is running.
    std::string failOnThread;
    std::atomic<int> created{0};
    std::atomic<int> refused{0};
    std::atomic<int> released{0};
    std::atomic<int> uploads{0};
};

class AssetWorkerGlTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;
    static constexpr std::uint32_t kWorkers = 3;

    void SetUp() override
    {
        std::string reason;
        m_window = render::GLSurface_SDL::Create(kWidth, kHeight, &reason);
        // Skipping leaves m_window empty. TearDown still runs after a skip and uses that to see
        // that neither pool nor device was made.
        if (!m_window)
            GTEST_SKIP() << "no display for drawing tests: " << reason;
        // The pool first, as the client makes it: its hook waits for the device.
        m_pool = std::make_unique<AssetWorkerPool>(kWorkers, &m_gpu, &m_sleeper);
        m_device = render::RenderDevice::Create();
        render::AttachStandingWorkerHooks(*m_device);
        render::RenderContextSettings settings;
        settings.deferred = false;
        // The device starts without worker contexts, so a test can look at the state before and
        // after CreateWorkerContexts.
        settings.workerContexts = false;
        settings.window = m_window;
        ASSERT_TRUE(m_device->CreateContext(settings));
    }
    void TearDown() override
    {
        if (!m_window)
            return;
        // The device goes first, while the workers are still alive to release their contexts, and
        // the window last, since the main context draws to it. A test may have destroyed the
        // device already, so this can be the second call.
        render::RenderDevice::Destroy();
        m_pool.reset();
        ThreadPool::DestroyDefault();
        m_window = {};
    }

    // Worker contexts that are current on their workers and are not the main one.
    int CountWorkerContexts()
    {
        std::atomic<int> withContext{0};
        std::atomic<int> asked{0};
        // Read here on the main thread, so that each worker has the main context to compare its
        // own with.
        render::RenderContext* main = m_device->GetContext();
        m_pool->RunOnEachWorker([&] {
            render::RenderContext* context = m_device->GetCurrentContext();
            if (context && context != main)
                withContext.fetch_add(1);
            // Raised after withContext, so once asked reaches the number of workers, withContext
            // is complete as well.
            asked.fetch_add(1);
        });
        EXPECT_TRUE(WaitFor([&] { return asked.load() == static_cast<int>(kWorkers); }));
        m_pool->StepJobs();
        return withContext.load();
    }

    kor::shared_ptr<render::GLSurface_SDL> m_window;
    CountingGpu m_gpu;
    GatedSleeper m_sleeper;
    std::unique_ptr<AssetWorkerPool> m_pool;
    render::RenderDevice* m_device = nullptr;
};

TEST_F(AssetWorkerGlTest, WorkerContextsAreMadeBeforeTheHookAnswersAndReleasedAtShutdown)
{
    EXPECT_EQ(CountWorkerContexts(), 0);
    EXPECT_TRUE(m_device->CreateWorkerContexts());
    // Every worker had made its context when the device's call returned.
    EXPECT_EQ(m_gpu.created.load(), static_cast<int>(kWorkers));
    EXPECT_EQ(CountWorkerContexts(), static_cast<int>(kWorkers));

    // One refusal among three workers must be enough to make the device's call answer false.
    m_gpu.failOnThread = "AssetWorker-1";
    EXPECT_FALSE(m_device->CreateWorkerContexts());
    EXPECT_EQ(m_gpu.refused.load(), 1);

    render::RenderDevice::Destroy();
    // Contexts were asked for twice, yet the releases add up to one per worker.
    EXPECT_EQ(m_gpu.released.load(), static_cast<int>(kWorkers));
}

// Texture and buffer names a worker made.
struct UploadedObjects final : AssetObject {
    // Plain GL names without a destructor: whoever uses the objects last has to delete them with a
    // context current, as the drawing test does.
    GLuint texture = 0;
    GLuint buffer = 0;
};

// Uploads a 1 x 1 texture of one colour and a vertex buffer of three copies of another from the
// worker's own context.
shared_ptr<FunctionAssetTask> MakeUploadTask(std::array<std::uint8_t, 4> texel, std::array<float, 4> vertexColour)
{
    // The colours are captured by value because the function runs on a worker after MakeUploadTask
    // has returned.
    return MakeShared<FunctionAssetTask>(1, [texel, vertexColour](AssetTask& task, std::uint32_t) {
        auto objects = MakeShared<UploadedObjects>();
        // The scope lasts until the function returns, so it spans each GL call below.
        AssetUploadScope upload(task.GetGpu());
        glGenTextures(1, &objects->texture);
        glBindTexture(GL_TEXTURE_2D, objects->texture);
        // The default minifying filter expects mipmaps. This texture has a single level and would
        // count as incomplete without this setting.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        float vertices[12];
        // Three vertices of four floats: i % 4 repeats the same colour for each, so interpolation
        // leaves it constant across the triangle.
        for (std::size_t i = 0; i < 12; ++i)
            vertices[i] = vertexColour[i % 4];
        glGenBuffers(1, &objects->buffer);
        glBindBuffer(GL_ARRAY_BUFFER, objects->buffer);
        // GL copies the data during the call, so the local array may go out of scope afterwards.
        glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return shared_ptr<AssetObject>(objects);
    });
}

TEST_F(AssetWorkerGlTest, MainContextDrawsWhatAWorkerUploadedRightAfterFinish)
{
    ASSERT_TRUE(m_device->CreateWorkerContexts());
    render::testing::RawGLProgram program;
    // Positions come from the vertex number: 0, 1 and 2 give (-1,-1), (3,-1) and (-1,3), one
    // triangle that covers the whole viewport. The output adds texture and vertex colour, so one
    // pixel shows both uploads.
    program.Build("#version 330 core\n"
                  "layout(location = 0) in vec4 aColour;\n"
                  "out vec4 vColour;\n"
                  "void main() {\n"
                  "  vec2 p = vec2((gl_VertexID & 1) * 4 - 1, (gl_VertexID >> 1) * 4 - 1);\n"
                  "  vColour = aColour;\n"
                  "  gl_Position = vec4(p, 0.0, 1.0);\n"
                  "}\n",
                  "#version 330 core\n"
                  "uniform sampler2D uTexture;\n"
                  "in vec4 vColour;\n"
                  "out vec4 result;\n"
                  "void main() { result = texture(uTexture, vec2(0.5)) + vColour; }\n");
    // Vertex array objects are not shared between contexts, so this one is made in the main
    // context; only the texture and the buffer come from the worker.
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);

    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // Colours change each round, red from 20 to 220 and green from 0.2 to 0.7, so data left
        // from an earlier round would be noticed.
        const std::uint8_t red = static_cast<std::uint8_t>(40 * round + 20);
        const float green = 0.1f * static_cast<float>(round) + 0.2f;
        // Red comes from the texture alone, green and blue from the buffer alone, so a wrong
        // channel tells which upload did not arrive.
        auto task = MakeUploadTask({red, 0, 0, 255}, {0.0f, green, 0.5f, 0.0f});
        ASSERT_TRUE(RunToFinish(*m_pool, task));
        auto* objects = static_cast<UploadedObjects*>(task->m_result.Get());
        ASSERT_NE(objects, nullptr);

        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program.GetGLName());
        glUniform1i(glGetUniformLocation(program.GetGLName(), "uTexture"), 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, objects->texture);
        glBindVertexArray(vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, objects->buffer);
        glEnableVertexAttribArray(0);
        // The call ties the attribute to the buffer bound at that moment and stores it in the
        // bound vertex array, so both must be bound first.
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        glDrawArrays(GL_TRIANGLES, 0, 3);

        std::uint8_t pixel[4] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_NEAR(pixel[0], red, 1);
        EXPECT_NEAR(pixel[1], green * 255.0f, 1.5f);
        // 0.5 x 255 is 127.5, which may be stored as 127 or 128; the tolerance accepts both.
        EXPECT_NEAR(pixel[2], 0.5f * 255.0f, 1.5f);

        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteBuffers(1, &objects->buffer);
        glDeleteTextures(1, &objects->texture);
        // GL keeps errors per context, so this covers the main context's calls and not the
        // worker's.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    glDeleteVertexArrays(1, &vertexArray);
    program.Delete();
}

// With asynchronous loading off the workers make no GL call: the model reaches its level in Finish.
TEST_F(AssetWorkerGlTest, AsynchronousLoadingDecidesWhereAModelIsUploaded)
{
    ASSERT_TRUE(m_device->CreateWorkerContexts());
    // Kept because the loop overwrites the capability to switch asynchronous loading; it is put
    // back after the loop.
    const bool multithreaded = m_device->deviceCaps.m_multithreadedBufferManagement;
    for (bool async : {false, true}) {
        // Without the device's own support the asynchronous round is left out, not forced.
        if (async && !multithreaded)
            continue;
        SCOPED_TRACE(async ? "asynchronous loading on" : "asynchronous loading off");
        m_device->deviceCaps.m_multithreadedBufferManagement = async;
        // The counter belongs to the fixture and would otherwise carry over from the round before.
        m_gpu.uploads = 0;
        auto log = std::make_shared<testing::CallLog>();
        testing::RecordingModelRenderer renderer(log);
        auto model = MakeShared<testing::RecordingModel>("target", log);
        std::vector<graphics::ModelRecord> records(1);
        auto task = MakeShared<graphics::ModelBuildTask>(16384, 4, 0, &renderer, records, model);
        ASSERT_TRUE(RunToFinish(*m_pool, task));
        // Level 4 is reached both ways; the count tells where. One upload scope means the worker
        // did it, none means Finish did.
        EXPECT_EQ(m_gpu.uploads.load(), async ? 1 : 0);
        EXPECT_EQ(model->GetLevel(), 4);
    }
    m_device->deviceCaps.m_multithreadedBufferManagement = multithreaded;
}

}  // namespace
}  // namespace kor
