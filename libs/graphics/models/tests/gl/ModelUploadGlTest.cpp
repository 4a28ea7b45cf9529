// A decoded model's upload on the real renderer (Mesa under Xvfb): the device runs it on a worker
// thread with a context shared with the main one, and the buffers it made there draw on the main
// context.
#include "graphics/models/Model.h"
#include "graphics/models/ModelDevice.h"
#include "graphics/models/testing/ModelRecordWriter.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/testing/GLSurface_SDL.h"
#include "hal/render/testing/RawGLProgram.h"
#include "hal/render/vertex/VertexArrayCache.h"

#include "core/threadpool/ThreadPool.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace kor::graphics {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A cube of half size 16 around the origin: four vertices per face, 36 indices.
std::vector<std::uint8_t> CubeRecord()
{
    DecodedModelRecord record;
    record.header.version = 5;
    record.blocks.emplace_back();
    RecordPrimitive primitive;
    const std::int16_t s = 16;
    const std::int16_t corners[6][4][3] = {
        {{-s, -s, s}, {s, -s, s}, {s, s, s}, {-s, s, s}},     {{-s, -s, -s}, {-s, s, -s}, {s, s, -s}, {s, -s, -s}},
        {{-s, s, -s}, {-s, s, s}, {s, s, s}, {s, s, -s}},     {{-s, -s, -s}, {s, -s, -s}, {s, -s, s}, {-s, -s, s}},
        {{s, -s, -s}, {s, s, -s}, {s, s, s}, {s, -s, s}},     {{-s, -s, -s}, {-s, -s, s}, {-s, s, s}, {-s, s, -s}},
    };
    for (std::uint32_t face = 0; face < 6; ++face) {
        for (const auto& corner : corners[face]) {
            RecordVertex v;
            for (int axis = 0; axis < 3; ++axis)
                v.position[axis] = corner[axis];
            v.alpha = 255;
            record.blocks[0].vertices.push_back(v);
        }
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
            primitive.indices.push_back(face * 4 + i);
    }
    record.primitives.push_back(primitive);
    return testing::ModelRecordWriter::Write(record);
}

// The process's model device, noting the thread each resource task runs on.
class ThreadNotingDevice final : public ModelDevice {
public:
    explicit ThreadNotingDevice(ModelDevice& real) : m_real(real) {}
    bool IsMainThread() const override { return m_real.IsMainThread(); }
    bool IsRenderThread() const override { return m_real.IsRenderThread(); }
    bool HasContext() const override { return m_real.HasContext(); }
    bool IsContextStopped() const override { return m_real.IsContextStopped(); }
    bool IsReleasingAll() const override { return m_real.IsReleasingAll(); }
    bool HasMultithreadedBufferManagement() const override { return m_real.HasMultithreadedBufferManagement(); }
    bool HasMultithreadedResourceDestruction() const override { return m_real.HasMultithreadedResourceDestruction(); }
    bool SupportsUniformBuffers() const override { return m_real.SupportsUniformBuffers(); }
    void RetainQueue(const kor::shared_ptr<render::UniformBufferQueue>& queue) override { m_real.RetainQueue(queue); }
    std::future<void> RunResourceTask(Task task) override
    {
        return m_real.RunResourceTask([this, task = std::move(task)] {
            ranOn = std::this_thread::get_id();
            task();
        });
    }
    bool AddListener(render::DeviceListener* listener) override { return m_real.AddListener(listener); }
    void RemoveListener(render::DeviceListener* listener) override { m_real.RemoveListener(listener); }

    std::thread::id ranOn;

private:
    ModelDevice& m_real;
};

class ModelUploadGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        m_window = render::GLSurface_SDL::Create(kWidth, kHeight, &reason);
        if (!m_window)
            GTEST_SKIP() << "no display for drawing tests: " << reason;
        m_device = render::RenderDevice::Create();
        // An immediate main context on this thread with shared contexts for the workers.
        render::RenderContextSettings settings;
        settings.deferred = false;
        settings.workerContexts = true;
        settings.window = m_window;
        settings.skipDefaultObjects = true;
        ASSERT_TRUE(m_device->CreateContext(settings));
        m_device->deviceCaps.m_useVertexArrayCache = true;
        render::VertexArrayCache::Create();
    }
    void TearDown() override
    {
        if (!m_window)
            return;
        m_device->ReleaseAllResources();
        render::BufferPool::DestroyPools();
        render::VertexArrayCache::Destroy();
        render::DestroyHalCaches();
        render::RenderDevice::Destroy();
        ThreadPool::DestroyDefault();
        m_window = {};
    }

    kor::shared_ptr<render::GLSurface_SDL> m_window;
    render::RenderDevice* m_device = nullptr;
};

TEST_F(ModelUploadGlTest, UploadOnAWorkerContextDrawsOnTheMainContext)
{
    ASSERT_TRUE(m_device->deviceCaps.m_multithreadedBufferManagement);
    ThreadNotingDevice noting(ModelDevice::Get());
    ModelDevice::Install(&noting);
    const std::vector<std::uint8_t> bytes = CubeRecord();
    auto model = std::make_unique<Model>();
    ASSERT_TRUE(model->Decode(bytes.data(), bytes.size()));
    model->ComputeBounds();
    model->ApplyMaterials(nullptr, nullptr);
    ASSERT_EQ(model->GetLoadState(), ModelLoadState::MaterialsApplied);
    model->QueueUpload();
    EXPECT_GE(model->loadState.load(), Model::kUploadQueued);
    model->WaitForUpload();
    ASSERT_EQ(model->GetLoadState(), ModelLoadState::Ready);
    EXPECT_NE(noting.ranOn, std::thread::id());
    EXPECT_NE(noting.ranOn, std::this_thread::get_id());

    const PrimitiveGeometry& geometry = *model->lodMeshes[0]->primitives[0]->data->geometry;
    ASSERT_TRUE(geometry.IsUploaded());
    const PrimitiveGpu& gpu = *geometry.gpu;
    EXPECT_EQ(gpu.indexCount, 36u);
    ASSERT_NE(gpu.streams[0].GetGLName(), 0u);
    EXPECT_TRUE(glIsBuffer(gpu.streams[0].GetGLName()));

    render::testing::RawGLProgram program;
    program.Build("#version 330 core\n"
                  "layout(location = 0) in vec4 aVertexPosition_BoneLabel;\n"
                  "void main() {\n"
                  "  vec3 p = aVertexPosition_BoneLabel.xyz / 32.0;\n"
                  "  gl_Position = vec4(p.x * 0.8 + p.z * 0.3, p.y * 0.8 + p.z * 0.2, p.z * 0.1, 1.0);\n"
                  "}\n",
                  "#version 330 core\n"
                  "out vec4 result;\n"
                  "void main() { result = vec4(0.2, 0.8, 0.4, 1.0); }\n");
    render::RenderContext* context = m_device->GetContext();
    render::DrawState state;
    *state.GetVertexInputState() = gpu.input;
    render::PipelineState* pipeline = state.GetPipelineState();
    pipeline->m_program = &program;
    render::DepthStencilState noDepth;
    noDepth.depthTest = 0;
    pipeline->SetDepthStencilOverride(noDepth);
    render::RasterState noCulling;
    noCulling.cullFace = 0;
    pipeline->SetRasterOverride(noCulling);
    state.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, kWidth, kHeight});

    ASSERT_TRUE(context->BeginFrame(false));
    context->Clear(render::ClearColourValue{{0.0f, 0.0f, 0.0f, 1.0f}}, 1.0f, 0, 0x4000);
    context->ApplyDrawState(state);
    context->DrawIndexed(GL_TRIANGLES, 36, 0, GL_UNSIGNED_SHORT);
    context->Flush();
    std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
    context->WaitIdle([&](render::RenderContext&) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    });
    context->EndFrame();
    context->Present();
    program.Delete();

    const auto at = [&](int x, int y) { return &pixels[static_cast<std::size_t>((y * kWidth + x) * 4)]; };
    EXPECT_NEAR(at(kWidth / 2, kHeight / 2)[1], 204, 2);  // the cube covers the centre
    EXPECT_EQ(at(1, 1)[1], 0);                            // the corner keeps the clear colour
    model.reset();
    ModelDevice::Install(nullptr);
}

}  // namespace
}  // namespace kor::graphics
