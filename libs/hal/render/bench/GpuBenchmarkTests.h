#pragma once

#include "core/SharedPtr.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/RenderStates.h"
#include "hal/render/bench/GpuBenchmark.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The five fixed GPU workloads the graphics auto-configuration rates the device with. Each Run
// records one frame's share of drawing through the device's render context; AddSample folds the
// frame's duration in until two seconds of frame time have passed, and the score left in the
// result is the application's frame rate at that moment. Used on the client's frame-update thread.
namespace kor::render {

class RenderTarget_OGL;

// What the tests read of the application: its smoothed frame rate (1e9 / mean duration of the
// last 15 frames) and its frame clock. The client adapts its application to it; tests inject one.
class GpuBenchmarkHost {
public:
    virtual ~GpuBenchmarkHost() = default;
    virtual double GetSmoothedFps() const = 0;
    virtual std::uint64_t GetNowMs() const = 0;
};

enum GpuBenchmarkTestId : std::int32_t {
    GpuTest_FillRate = 256,
    GpuTest_TextureUpload = 258,
    GpuTest_DriverPerf = 259,
    GpuTest_AluPerf = 260,
    GpuTest_Texture = 261,
};

// The root of the workloads: registered with the device as a resource (kind 1).
class GpuBenchmark::DeviceTest : public GpuBenchmark::Test, public DeviceResource {
public:
    // host may be null (score 0, clock 0).
    DeviceTest(std::int32_t id, GpuBenchmarkHost* host);
    ~DeviceTest() override;

    // The sample rules: finished (2) once the total before this sample reached the threshold;
    // the first five samples above half a second are dropped as warm-up; the score is the host's
    // smoothed frame rate. The run value is ignored.
    std::int32_t AddSample(GpuBenchmarkResult& result, float sample, float elapsedSeconds,
                           std::int32_t runValue) override;
    void OnFinished(GpuBenchmarkResult&) override {}
    void OnStateOne(GpuBenchmarkResult&) override {}
    // Thread with a GL context. False when an object the test checks could not be made.
    virtual bool Create() { return CreateResources(); }
    virtual void Release() { ReleaseResources(); }
    virtual bool CreateResources() { return true; }
    virtual void ReleaseResources() {}

    GpuBenchmarkHost* m_host = nullptr;
    std::int32_t m_sampleThreshold = 2;
    std::int32_t m_width = -1;
    std::int32_t m_height = -1;
    RenderTarget_OGL* m_target = nullptr;  // not owned

protected:
    // The common drawing set-up: one vertex buffer with layout (and an index buffer), the library's
    // alpha blend, no depth test, raster entry 0, program, one full viewport onto m_target.
    void SetUpDrawState(DrawState& state, const kor::shared_ptr<VertexLayout>& layout, BufferInterface_OGL* vertices,
                        IndexBuffer* indices, const DrawProgram* program);
};

// Five alpha-blended quads over the whole target.
class GpuBenchmark::FillRateTest : public GpuBenchmark::DeviceTest {
public:
    explicit FillRateTest(GpuBenchmarkHost* host, std::int32_t id = GpuTest_FillRate) : DeviceTest(id, host) {}
    ~FillRateTest() override;
    void Run(std::int32_t& runValue) override;
    bool CreateResources() override;
    void ReleaseResources() override;

    VertexBuffer m_vertexBuffer;
};

// One quad over the whole target with an arithmetic-heavy fragment program ("ALUPerf").
class GpuBenchmark::AluPerfTest : public GpuBenchmark::DeviceTest {
public:
    static constexpr std::uint32_t kConstantsSize = 272;

    explicit AluPerfTest(GpuBenchmarkHost* host, std::int32_t id = GpuTest_AluPerf);
    ~AluPerfTest() override;
    void Run(std::int32_t& runValue) override;
    bool CreateResources() override;
    void ReleaseResources() override;

    VertexBuffer m_vertexBuffer;
    IndexBuffer m_indexBuffer;
    ShaderProgram_OGL m_program;
    kor::ContentHashCache m_constants;
    std::uint32_t m_constantsSize = 0;

private:
    // Ages the constant buffers once per presented frame.
    struct FrameListener final : DeviceListener {
        AluPerfTest* owner = nullptr;
        void OnFramePresented() override;
    };
    FrameListener m_listener;
    std::uint32_t m_indexBufferName = 0;
};

// One 1024 x 1024 RGBA8 image written into a texture per frame.
class GpuBenchmark::TextureUploadTest : public GpuBenchmark::DeviceTest {
public:
    static constexpr std::int32_t kSize = 1024;

    explicit TextureUploadTest(GpuBenchmarkHost* host, std::int32_t id = GpuTest_TextureUpload);
    ~TextureUploadTest() override;
    void Run(std::int32_t& runValue) override;
    bool CreateResources() override;
    void ReleaseResources() override;

    // Zeroed: the upload sends defined bytes.
    std::vector<std::uint8_t> m_pixels;
    Texture_OGL m_texture;
};

// 50 alpha-blended spheres at random places, each sampling four 1024 x 1024 textures.
class GpuBenchmark::TextureTest : public GpuBenchmark::DeviceTest {
public:
    explicit TextureTest(GpuBenchmarkHost* host, std::int32_t id = GpuTest_Texture);
    ~TextureTest() override;
    void Run(std::int32_t& runValue) override;
    // An old AMD driver draws nothing and scores a fixed 10.
    void OnFinished(GpuBenchmarkResult& result) override;
    bool CreateResources() override;
    void ReleaseResources() override;

    IndexedMesh m_mesh;
    std::array<std::unique_ptr<Texture_OGL>, 4> m_textures;

protected:
    // The device is an AMD one with a GL major version below 4.
    static bool IsOldAmdDriver();
};

// 100 indexed sphere draws behind the camera, changing target, viewport and states every ten.
class GpuBenchmark::DriverPerfTest : public GpuBenchmark::TextureTest {
public:
    explicit DriverPerfTest(GpuBenchmarkHost* host, std::int32_t id = GpuTest_DriverPerf) : TextureTest(host, id) {}
    ~DriverPerfTest() override;
    void Run(std::int32_t& runValue) override;
    void OnFinished(GpuBenchmarkResult&) override {}
    // Fills the state lists first (again on every call), then creates the resources.
    bool Create() override;
    void Release() override;
    bool CreateResources() override;
    void ReleaseResources() override;

    std::vector<const DepthStencilState*> m_depthStencilStates;
    std::vector<const BlendState*> m_blendStates;
    std::vector<const RasterState*> m_rasterStates;
    std::array<kor::shared_ptr<RenderTarget_OGL>, 5> m_targets;
    std::array<Viewport, 5> m_viewports;
};

// The text of the benchmark's shader fragment "ALUPerf.vs" or "ALUPerf.fs" (empty for any other
// name): from the installed source, else the built-in stand-in. Any thread.
std::string GetBenchmarkFragment(std::string_view name);
// Where the benchmark's fragments come from: returns the text of a name (empty when unknown). Null
// restores the built-in texts. Set once at start-up, before the benchmark builds its program.
using BenchmarkFragmentSource = std::string (*)(std::string_view name);
void SetBenchmarkFragmentSource(BenchmarkFragmentSource source);
// The scene renderer's sphere indices, until that subsystem supplies its own.
// Triangles of the GenerateSphereVertices sphere: 6 x slices x (stacks - 1) indices.
std::vector<std::uint32_t> BuildSphereIndices(std::int32_t slices, std::int32_t stacks);

}  // namespace kor::render
