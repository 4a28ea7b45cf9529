// The benchmark workloads: the sample rules of their root, and all five run to finished through
// the runner on the real renderer with an injected frame time and frame rate (no real waiting).
#include "hal/render/bench/GpuBenchmarkTests.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/primitives/PrimitiveShaders.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/testing/OGL/GLTestDevice.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace kor::render {
namespace {

// Stands in for the engine's clock and frame-rate source. 59.9 is used so that truncation to 59
// can be told from rounding to 60, and the fixed time makes the ALU test's t the same in each
// frame.
class FakeHost final : public GpuBenchmarkHost {
public:
    double GetSmoothedFps() const override { return fps; }
    std::uint64_t GetNowMs() const override { return nowMs; }
    double fps = 59.9;
    std::uint64_t nowMs = 12345;
};

// Feeds sample sequences straight into AddSample, without a device or any drawing. Each case has
// its own test and result, so no warm-up count or total carries over.
TEST(GpuBenchmarkSampleTest, SampleRules)
{
    const struct {
        const char* name;
        std::vector<float> samples;
        std::vector<std::int32_t> states;
        float total;
        std::uint32_t warmups;
    } cases[] = {
        // The comparison is made before the sample is added: the ninth quarter second finishes.
        {"quarter seconds", std::vector<float>(9, 0.25f), {0, 0, 0, 0, 0, 0, 0, 0, 2}, 2.25f, 0},
        {"five warm-up drops", std::vector<float>(6, 0.6f), {0, 0, 0, 0, 0, 0}, 0.6f, 5},
        {"half a second is always added", std::vector<float>(3, 0.5f), {0, 0, 0}, 1.5f, 0},
        {"drops wherever they occur", {0.25f, 0.7f, 0.25f, 0.9f}, {0, 0, 0, 0}, 0.5f, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        GpuBenchmark::FillRateTest test(&host);
        // Before the first sample the state is neither 0 (running) nor 2 (finished).
        EXPECT_EQ(test.m_state, -1);
        GpuBenchmarkResult result;
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            // Gives 30.9, 31.9 and so on, so that each sample has a different rate and the final
            // check shows that the last one wins, truncated.
            host.fps = 30.0 + static_cast<double>(i) + 0.9;
            EXPECT_EQ(test.AddSample(result, c.samples[i], 0.001f, 77), c.states[i]) << i;
            EXPECT_EQ(test.m_state, c.states[i]);
        }
        EXPECT_EQ(result.owner, &test.m_id);
        EXPECT_EQ(result.state, c.states.back());
        EXPECT_FLOAT_EQ(result.total, c.total);
        EXPECT_EQ(result.warmupCount, c.warmups);
        EXPECT_FLOAT_EQ(result.elapsedSum, 0.001f * static_cast<float>(c.samples.size()));
        // The score is the latest smoothed frame rate, truncated; the run value plays no part.
        EXPECT_EQ(result.fps, 30 + static_cast<std::int32_t>(c.samples.size()) - 1);
    }
}

// Checks that the index builder and the vertex count agree: the highest index is the last vertex,
// and each vertex is used by at least one triangle. Zero slices must give an empty list.
TEST(GpuBenchmarkSampleTest, SphereIndicesCoverTheGeneratedVertices)
{
    const std::vector<std::uint32_t> indices = BuildSphereIndices(60, 60);
    ASSERT_EQ(indices.size(), 21240u);
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), SphereVertexCount(60, 60) - 1);
    std::vector<int> used(SphereVertexCount(60, 60), 0);
    for (std::uint32_t index : indices)
        ++used[index];
    EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](int n) { return n > 0; }));
    EXPECT_TRUE(BuildSphereIndices(0, 60).empty());
}

TEST(GpuBenchmarkSampleTest, TextureTestOnAnOldAmdDriverDrawsNothingAndScoresTen)
{
    FakeDevice fake;
    // Refuses contexts of version 4 and above, which brings the device up with GL major version 3.
    fake.surface->grants = [](FakeGLSurface::Version version) { return version.first < 4; };
    ASSERT_TRUE(fake.Create());
    fake.device->m_vendor = GpuVendor::AMD;
    ASSERT_EQ(fake.device->GetContext()->GetGL().GetGLMajor(), 3);
    // Discards the calls made while the device was set up, so that the later check for an empty
    // list concerns the benchmark alone.
    fake.driver->drawDriver.TakeCalls();
    FakeHost host;
    GpuBenchmark::TextureTest test(&host);
    GpuBenchmark bench([] { return std::uint64_t{0}; });
    bench.Reserve(1);
    bench.AddTest(&test);
    GpuBenchmarkResults results;
    // Nine frames of 0.25 reach the finished state even though nothing is drawn. The host reports
    // 59.9, so a score of 10 can come only from OnFinished.
    for (int frame = 0; frame < 9; ++frame)
        bench.RunTests(results, 0.25f);
    EXPECT_TRUE(fake.driver->drawDriver.TakeCalls().empty());
    ASSERT_NE(results.Find(GpuTest_Texture), nullptr);
    EXPECT_EQ(results.Find(GpuTest_Texture)->state, 2);
    EXPECT_EQ(results.Find(GpuTest_Texture)->fps, 10);
}

// Runs the workloads on a real GL device. The fixture owns the shared target, and the tests
// receive a raw pointer to it through Place.
class GpuBenchmarkTestsTest : public GLTestDevice {
protected:
    static constexpr std::int32_t kTargetSize = 128;

    void SetUp() override
    {
        GLTestDevice::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the device is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(PrimitiveShaders::Get(), nullptr);
        m_target = kor::MakeShared<RenderTarget_OGL>();
        TextureDesc colour;
        colour.width = kTargetSize;
        colour.height = kTargetSize;
        colour.format = TextureFormat_RGBA8;
        colour.mipLevels = 1;
        TextureDesc depth = colour;
        depth.format = TextureFormat_D16;
        ASSERT_TRUE(m_target->Initialise("AutoConfigTestRT", GL_TEXTURE_2D, &colour, 1, depth,
                                         RenderTargetFlag_Synchronous));
    }
    void TearDown() override
    {
        // Objects that own GL resources are released while the context still exists: first the
        // target, then the shared shaders, pools and caches, and last the base's device.
        if (m_window) {
            m_target = {};
            PrimitiveShaders::DestroyShared();
            BufferPool::DestroyPools();
            DestroyHalCaches();
        }
        GLTestDevice::TearDown();
    }

    // As the auto-configuration does after Create.
    void Place(GpuBenchmark::DeviceTest& test)
    {
        // Must happen before Run, as SetUpDrawState reads these three fields for the viewport and
        // target.
        test.m_width = kTargetSize;
        test.m_height = kTargetSize;
        test.m_target = m_target.Get();
    }

    // One frame: clear the target, run the active tests with a frame of sample seconds, present.
    // Returns the draw calls the tests made.
    std::uint32_t Frame(GpuBenchmark& bench, GpuBenchmarkResults& results, float sample)
    {
        EXPECT_TRUE(m_context->BeginFrame(false));
        const ClearColourValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
        m_context->Clear(m_target.Get(), &black, 1, 1.0f, 0, m_target->GetClearMask());
        // The draw counter keeps running over frames, so the count for this frame is a difference.
        // It is read after the clear, leaving only what RunTests adds.
        const std::uint32_t before = m_context->GetState().GetCounters().drawCalls;
        bench.RunTests(results, sample);
        const std::uint32_t draws = m_context->GetState().GetCounters().drawCalls - before;
        m_context->EndFrame();
        m_context->Present();
        // Reports the presented frame to the device's listeners, among them the one AluPerfTest
        // registers to age its constants cache.
        m_device->NotifyFramePresented();
        return draws;
    }

    FakeHost m_host;
    kor::shared_ptr<RenderTarget_OGL> m_target;
};

// Runs each workload alone until it reports finished, checking its draw count in each frame, and
// then compares the five results left behind.
TEST_F(GpuBenchmarkTestsTest, TheFiveTestsRunToFinishedEachLeavingOneResult)
{
    std::vector<std::unique_ptr<GpuBenchmark::DeviceTest>> tests;
    tests.push_back(std::make_unique<GpuBenchmark::FillRateTest>(&m_host));
    tests.push_back(std::make_unique<GpuBenchmark::AluPerfTest>(&m_host));
    tests.push_back(std::make_unique<GpuBenchmark::DriverPerfTest>(&m_host));
    tests.push_back(std::make_unique<GpuBenchmark::TextureUploadTest>(&m_host));
    tests.push_back(std::make_unique<GpuBenchmark::TextureTest>(&m_host));
    for (auto& test : tests) {
        SCOPED_TRACE(test->m_id);
        ASSERT_TRUE(test->Create());
        Place(*test);
    }
    // A fake clock for the runner's own timing: each Run takes 1 ms.
    std::uint64_t clock = 0;
    // The clock moves on by 1 ms at each reading, so two successive readings around a Run differ
    // by 0.001 s. Nine frames then sum to 0.009.
    GpuBenchmark bench([&clock] { return clock += 1; });
    bench.Reserve(1);
    GpuBenchmarkResults results;
    // In the order in which the tests were pushed above, not in ascending id order; drawsPerFrame
    // follows the same order.
    const std::int32_t order[] = {256, 260, 259, 258, 261};
    // Draws per frame: five quads, one quad, 100 spheres, an upload, 50 spheres.
    const std::uint32_t drawsPerFrame[] = {5, 1, 100, 0, 50};
    for (std::size_t i = 0; i < tests.size(); ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(tests[i]->m_id, order[i]);
        // Leaves a single active test in the runner, so the draws counted in a frame belong to it.
        // The results are held separately and keep growing.
        bench.Clear();
        bench.AddTest(tests[i].get());
        int frames = 0;
        // The limit of 20 frames ends the loop if a test never finishes; the check for nine frames
        // then fails instead of hanging.
        while (tests[i]->m_state != 2 && frames < 20) {
            EXPECT_EQ(Frame(bench, results, 0.25f), drawsPerFrame[i]) << "frame " << frames;
            ++frames;
        }
        EXPECT_EQ(frames, 9);
        EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    ASSERT_EQ(results.GetRecords().size(), 5u);
    for (const auto& record : results.GetRecords()) {
        SCOPED_TRACE(record.id);
        EXPECT_EQ(record.data.state, 2);
        EXPECT_EQ(record.data.fps, 59);
        EXPECT_FLOAT_EQ(record.data.total, 2.25f);
        EXPECT_FLOAT_EQ(record.data.elapsedSum, 9 * 0.001f);
    }
    // Releases the GL objects explicitly while the context is still alive, before TearDown.
    for (auto& test : tests)
        test->Release();
}

// Calls Run directly, without the runner, to count its draws and then read back the five small
// targets.
TEST_F(GpuBenchmarkTestsTest, DriverTestMakesOneHundredDrawsAndDrawsNoPixel)
{
    GpuBenchmark::DriverPerfTest test(&m_host);
    ASSERT_TRUE(test.Create());
    Place(test);
    // One entry for each library index listed in Create.
    ASSERT_EQ(test.m_blendStates.size(), 11u);
    ASSERT_TRUE(m_context->BeginFrame(false));
    const std::uint32_t before = m_context->GetState().GetCounters().drawCalls;
    std::int32_t runValue = 0;
    test.Run(runValue);
    EXPECT_EQ(m_context->GetState().GetCounters().drawCalls - before, 100u);
    m_context->EndFrame();
    // The spheres lie behind the camera: the small targets keep their cleared (zero) texels.
    for (const auto& target : test.m_targets) {
        const Texture_OGL* texture = target->GetColourTextures()[0];
        const std::int32_t size = texture->GetDesc().width;
        // Four bytes per texel, so 16 for the 2 x 2 target and 4096 for the 32 x 32 one. The fill
        // value 0xAA differs from the 0xFF counted below.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4, 0xAA);
        glGetTextureImage(texture->GetGLName(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()),
                          pixels.data());
        // The spheres are opaque red, which written unblended is FF 00 00 FF, so the search is for
        // 0xFF bytes.
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF), 0) << size;
    }
    // A second Create without Release appends the state entries again.
    ASSERT_TRUE(test.Create());
    // Two passes over the eleven indices. A single Release then empties the list whatever its
    // length.
    EXPECT_EQ(test.m_blendStates.size(), 22u);
    test.Release();
    EXPECT_TRUE(test.m_blendStates.empty());
}

TEST_F(GpuBenchmarkTestsTest, TextureUploadSendsZeroedBytes)
{
    GpuBenchmark::TextureUploadTest test(&m_host);
    ASSERT_TRUE(test.Create());
    ASSERT_EQ(test.m_pixels.size(), 1024u * 1024u * 4u);
    const std::vector<std::uint8_t> marker(1024u * 1024u * 4u, 0x5C);
    // Writes a non-zero pattern first, so that zeros read back afterwards can only come from Run
    // and not from what the new storage happened to hold.
    test.m_texture.UploadSubImage(0, 0, 0, 0, 1024, 1024, 1, TextureFormat_RGBA8, marker.data());
    std::int32_t runValue = 0;
    test.Run(runValue);
    // Filled with 0xAA, so a readback that wrote nothing would fail the check for zeros.
    std::vector<std::uint8_t> pixels(marker.size(), 0xAA);
    glGetTextureImage(test.m_texture.GetGLName(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()),
                      pixels.data());
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace kor::render
