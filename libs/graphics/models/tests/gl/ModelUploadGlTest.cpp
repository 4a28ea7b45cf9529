// A decoded model's upload on the real renderer (Mesa under Xvfb): the device runs it on a worker
// thread with a context shared with the main one, and the buffers it made there draw on the main
// context. The model and billboard programs draw what a CPU rasterisation covers.
#include "graphics/lighting/PointLightGrid.h"
#include "graphics/lighting/testing/PointLightTermReference.h"
#include "graphics/models/MeshGroupGeometry.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelDevice.h"
#include "graphics/models/ModelPrograms.h"
#include "graphics/models/ModelScenePainter.h"
#include "graphics/models/ModelSubmit.h"
#include "graphics/models/PassProgramSet.h"
#include "graphics/models/StaticBatch.h"
#include "graphics/models/ModelVertexLayouts.h"
#include "graphics/shaders/BuildProgramWithLayout.h"
#include "graphics/shaders/InstalledShaderTexts.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/IrradianceSH.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/shaders/effects/SunlightShadowsEffect.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/shaders/tests/OGL/ProgramWithOutput.h"
#include "graphics/shaders/tests/OGL/StageCompileLog.h"
#include "graphics/view/MaterialList.h"
#include "graphics/view/PassType.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SunShadowPass.h"
#include "graphics/view/testing/ProbeLightReference.h"
#include "graphics/models/tests/gl/FrameReadBack.h"
#include "graphics/models/testing/BuildingProgramSource.h"
#include "graphics/models/testing/GeometryBuilder.h"
#include "graphics/models/testing/ModelRecordWriter.h"
#include "graphics/models/testing/PoseProviderDouble.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/queries/GpuQuery.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/testing/GLSurface_SDL.h"
#include "hal/render/testing/RawGLProgram.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/vertex/VertexArrayCache.h"
#include "hal/render/view/ViewTransforms.h"

#include "core/threadpool/ThreadPool.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace kor::graphics {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 128;

// One frame on context: cleared to clear (mask: the buffers cleared), drawn by draw, and read back as
// RGBA rows from the bottom.
template <class Draw>
std::vector<std::uint8_t> DrawAndReadBack(render::RenderContext& context, const render::ClearColourValue& clear,
                                          std::uint32_t mask, Draw&& draw)
{
    return testing::DrawAndReadBack(context, kWidth, kHeight, clear, mask, std::forward<Draw>(draw));
}

// The pixels a draw changed from the blue clear.
std::vector<bool> CoveredOverBlue(const std::vector<std::uint8_t>& pixels)
{
    std::vector<bool> covered(static_cast<std::size_t>(kWidth * kHeight));
    for (std::size_t i = 0; i < covered.size(); ++i)
        covered[i] = pixels[i * 4] != 0 || pixels[i * 4 + 1] != 0 || pixels[i * 4 + 2] != 255;
    return covered;
}

// The blue the drawing tests clear to.
const render::ClearColourValue kBlue{{0.0f, 0.0f, 1.0f, 1.0f}};

// One frame on context cleared to blue (mask: the buffers cleared) and drawn by draw, read back.
template <class Draw>
std::vector<std::uint8_t> DrawOverBlue(render::RenderContext& context, Draw&& draw, std::uint32_t mask = 0x4000)
{
    return DrawAndReadBack(context, kBlue, mask, std::forward<Draw>(draw));
}

// A draw state over the whole target without depth test or face culling.
void DrawEverywhere(render::DrawState& state)
{
    testing::DrawEverywhere(state, kWidth, kHeight);
}

// The cube tests' camera: from (20, 30, -90) at the origin, in perspective.
void LookAtTheCube(math::Matrix4& view, math::Matrix4& projection)
{
    math::LookAtMatrix(view, {20.0f, 30.0f, -90.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.0f);
    math::PerspectiveMatrix(projection, 0.8f, 1.0f, 1.0f, 1000.0f, true);
}

// item drawn through renderer (on its context) from a copy of state in pass, over a blue clear
// (mask: the buffers cleared): the pixels read back.
std::vector<std::uint8_t> DrawItemOverBlue(Renderer& renderer, DrawObject& item, const render::DrawState& state,
                                           const RenderList& list, std::uint32_t pass, EffectRegistry& registry,
                                           std::uint32_t mask = 0x4000)
{
    return DrawOverBlue(
        *renderer.context,
        [&] {
            render::DrawState itemState(state);
            item.Draw(renderer, itemState, list, pass, registry);
        },
        mask);
}

// A cube of half size 16 around the origin: four corners per face, two triangles per face.
constexpr std::int16_t kCubeHalf = 16;
constexpr std::int16_t kCubeCorners[6][4][3] = {
    {{-kCubeHalf, -kCubeHalf, kCubeHalf}, {kCubeHalf, -kCubeHalf, kCubeHalf}, {kCubeHalf, kCubeHalf, kCubeHalf},
     {-kCubeHalf, kCubeHalf, kCubeHalf}},
    {{-kCubeHalf, -kCubeHalf, -kCubeHalf}, {-kCubeHalf, kCubeHalf, -kCubeHalf}, {kCubeHalf, kCubeHalf, -kCubeHalf},
     {kCubeHalf, -kCubeHalf, -kCubeHalf}},
    {{-kCubeHalf, kCubeHalf, -kCubeHalf}, {-kCubeHalf, kCubeHalf, kCubeHalf}, {kCubeHalf, kCubeHalf, kCubeHalf},
     {kCubeHalf, kCubeHalf, -kCubeHalf}},
    {{-kCubeHalf, -kCubeHalf, -kCubeHalf}, {kCubeHalf, -kCubeHalf, -kCubeHalf}, {kCubeHalf, -kCubeHalf, kCubeHalf},
     {-kCubeHalf, -kCubeHalf, kCubeHalf}},
    {{kCubeHalf, -kCubeHalf, -kCubeHalf}, {kCubeHalf, kCubeHalf, -kCubeHalf}, {kCubeHalf, kCubeHalf, kCubeHalf},
     {kCubeHalf, -kCubeHalf, kCubeHalf}},
    {{-kCubeHalf, -kCubeHalf, -kCubeHalf}, {-kCubeHalf, -kCubeHalf, kCubeHalf}, {-kCubeHalf, kCubeHalf, kCubeHalf},
     {-kCubeHalf, kCubeHalf, -kCubeHalf}},
};
constexpr std::uint32_t kCubeFaceIndices[6] = {0, 1, 2, 0, 2, 3};

// The cube as a model record: 24 vertices, 36 indices.
std::vector<std::uint8_t> CubeRecord()
{
    DecodedModelRecord record;
    record.header.version = 5;
    record.blocks.emplace_back();
    RecordPrimitive primitive;
    for (std::uint32_t face = 0; face < 6; ++face) {
        for (const auto& corner : kCubeCorners[face]) {
            RecordVertex v;
            for (int axis = 0; axis < 3; ++axis)
                v.position[axis] = corner[axis];
            v.alpha = 255;
            record.blocks[0].vertices.push_back(v);
        }
        for (std::uint32_t i : kCubeFaceIndices)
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
    void RetainModel(const kor::shared_ptr<FrameKeptModel>& model) override { m_real.RetainModel(model); }
    std::future<void> RunResourceTask(Task task) override
    {
        return m_real.RunResourceTask([this, task = std::move(task)] {
            ranOn = std::this_thread::get_id();
            task();
        });
    }
    bool AddListener(render::DeviceListener* listener) override { return m_real.AddListener(listener); }
    void RemoveListener(render::DeviceListener* listener) override { m_real.RemoveListener(listener); }
    void PostToMainThread(Task task) override { m_real.PostToMainThread(std::move(task)); }

    std::thread::id ranOn;

private:
    ModelDevice& m_real;
};

class ModelUploadGlTest : public ::testing::Test {
protected:
    // A model record decoded, bounded, with its default materials, uploaded; null when it does not
    // decode.
    static std::unique_ptr<Model> Uploaded(const std::vector<std::uint8_t>& bytes)
    {
        auto model = std::make_unique<Model>();
        if (!model->Decode(bytes.data(), bytes.size()))
            return nullptr;
        model->ComputeBounds();
        model->ApplyMaterials(nullptr, nullptr);
        model->QueueUpload();
        model->WaitForUpload();
        return model;
    }
    static std::unique_ptr<Model> UploadedCube() { return Uploaded(CubeRecord()); }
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
    DrawEverywhere(state);
    const std::vector<std::uint8_t> pixels =
        DrawAndReadBack(*context, render::ClearColourValue{{0.0f, 0.0f, 0.0f, 1.0f}}, 0x4000, [&] {
            context->ApplyDrawState(state);
            context->DrawIndexed(GL_TRIANGLES, 36, 0, GL_UNSIGNED_SHORT);
        });
    program.Delete();

    const auto at = [&](int x, int y) { return &pixels[static_cast<std::size_t>((y * kWidth + x) * 4)]; };
    EXPECT_NEAR(at(kWidth / 2, kHeight / 2)[1], 204, 2);  // the cube covers the centre
    EXPECT_EQ(at(1, 1)[1], 0);                            // the corner keeps the clear colour
    model.reset();
    ModelDevice::Install(nullptr);
}

void FailOnModelBlockError(const char* block, std::uint32_t binding, std::uint32_t error)
{
    ADD_FAILURE() << "GL error " << error << " binding " << block << " at " << binding;
}

// Which pixels of the window the triangles cover, rasterised on the CPU at pixel centres: the
// vertices (model space) through the view-projection into the window.
std::vector<bool> RasteriseTriangles(const std::vector<std::array<float, 3>>& vertices,
                                     const std::vector<std::uint32_t>& indices, const math::Matrix4& viewProjection)
{
    std::vector<std::array<float, 2>> window;
    for (const auto& v : vertices) {
        float clip[4];
        for (int j = 0; j < 4; ++j)
            clip[j] = viewProjection.m[0][j] * v[0] + viewProjection.m[1][j] * v[1] + viewProjection.m[2][j] * v[2] +
                      viewProjection.m[3][j];
        window.push_back({(clip[0] / clip[3] * 0.5f + 0.5f) * kWidth, (clip[1] / clip[3] * 0.5f + 0.5f) * kHeight});
    }
    std::vector<bool> covered(static_cast<std::size_t>(kWidth * kHeight), false);
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const auto& a = window[indices[t]];
        const auto& b = window[indices[t + 1]];
        const auto& c = window[indices[t + 2]];
        const auto edge = [](const std::array<float, 2>& p, const std::array<float, 2>& q, float x, float y) {
            return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0]);
        };
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const float px = x + 0.5f;
                const float py = y + 0.5f;
                const float e0 = edge(a, b, px, py);
                const float e1 = edge(b, c, px, py);
                const float e2 = edge(c, a, px, py);
                if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0))
                    covered[static_cast<std::size_t>(y * kWidth + x)] = true;
            }
        }
    }
    return covered;
}

double IntersectionOverUnion(const std::vector<bool>& a, const std::vector<bool>& b)
{
    std::size_t both = 0;
    std::size_t either = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        both += a[i] && b[i];
        either += a[i] || b[i];
    }
    return either ? static_cast<double>(both) / static_cast<double>(either) : 1.0;
}

// The cube of CubeRecord as the record gives it: corners and 36 indices.
void CubeTriangles(std::vector<std::array<float, 3>>& vertices, std::vector<std::uint32_t>& indices)
{
    for (std::uint32_t face = 0; face < 6; ++face) {
        for (const auto& corner : kCubeCorners[face])
            vertices.push_back({static_cast<float>(corner[0]), static_cast<float>(corner[1]),
                                static_cast<float>(corner[2])});
        for (std::uint32_t i : kCubeFaceIndices)
            indices.push_back(face * 4 + i);
    }
}

// Builds program (of its type and mask, made by the caller) from the program type's stage sources
// with layout; the stages' compile logs when it fails.
::testing::AssertionResult BuildTypeProgram(ShaderProgram& program, const render::VertexLayout& layout)
{
    const ProgramTypeEntry* entry = FindProgramType(program.type);
    const SourceContext sources = SourceContext::FromDevice();
    std::string vertex, fragment;
    entry->vertex->BuildSource(vertex, program.mask, 0, sources);
    entry->fragment->BuildSource(fragment, program.mask, 0, sources);
    if (BuildProgramWithLayout(program.gl, vertex, fragment, layout, 0) && program.gl.IsReady())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "vertex stage:\n" << testing::StageCompileLog(GL_VERTEX_SHADER, vertex)
                                         << "\nfragment stage:\n"
                                         << testing::StageCompileLog(GL_FRAGMENT_SHADER, fragment);
}

// A model type's program built with the model vertex layout.
::testing::AssertionResult BuildModelTypeProgram(ShaderProgram& program)
{
    return BuildTypeProgram(program, *GetModelVertexLayout());
}

// The cube tests' camera: its transforms uploaded as the view block, bound at 0 in a draw state
// over the whole target without depth test or face culling.
struct CubeTestView {
    render::ViewTransforms transforms;
    UniformBufferHistory viewBlock{UniformBufferHistory::kPartBlock};
    render::DrawState state;

    CubeTestView()
    {
        math::Matrix4 view, projection;
        LookAtTheCube(view, projection);
        render::ViewTransforms::SetFromMatrices(transforms, view, projection);
        EXPECT_TRUE(viewBlock.PushUpload(sizeof transforms, &transforms));
        DrawEverywhere(state);
        state.GetPipelineState()->m_bindingGroups[0].uniformBuffers.Set(0, viewBlock.Newest());
    }

    // The camera 5,000 above (middle, middle) looking down, orthographic over 2 x half each way.
    void LookDownOn(float middle, float half)
    {
        math::Matrix4 view, projection;
        math::LookAtMatrix(view, {middle, 5000.0f, middle}, {middle, 0.0f, middle}, {0.0f, 0.0f, 1.0f}, 0.0f);
        math::Matrix4::Orthographic(projection, -half, half, -half, half, 1.0f, 10000.0f, true);
        render::ViewTransforms::SetFromMatrices(transforms, view, projection);
        EXPECT_TRUE(viewBlock.PushUpload(sizeof transforms, &transforms));
        state.GetPipelineState()->m_bindingGroups[0].uniformBuffers.Set(0, viewBlock.Newest());
    }
};

// The real model program (forward type, view transforms only) draws an uploaded cube: the pixels
// it covers are those of a CPU rasterisation of the cube's triangles, and a hidden material run
// takes exactly its triangles away; its draw item also hands the list's stipple fade on.
TEST_F(ModelUploadGlTest, TheModelProgramCoversTheCpuRasterisedTriangles)
{
    SetUniformBlockErrorFunction(&FailOnModelBlockError);
    // As the client does at start-up: the stored conversion text (with its guard) begins the
    // fragment stage's helpers.
    InstallStoredShaderTexts();
    std::unique_ptr<Model> model = UploadedCube();
    ASSERT_TRUE(model);
    ASSERT_EQ(model->GetLoadState(), ModelLoadState::Ready);
    const PrimitiveGeometry& geometry = *model->lodMeshes[0]->primitives[0]->data->geometry;

    FeatureMask mask;
    mask.Set(Feature::VIEW_TRANSFORMS);
    const kor::shared_ptr<ShaderProgram> programHandle =
        kor::MakeShared<ShaderProgram>(static_cast<std::uint32_t>(ProgramType::ModelGeometry), mask, 0, 0);
    ShaderProgram& program = *programHandle;
    ASSERT_TRUE(BuildModelTypeProgram(program));
    const bool uniformBuffers = m_device->deviceCaps.m_GLUniformBufferObject;
    ASSERT_TRUE(uniformBuffers) << "the drawing path under test binds blocks";
    EXPECT_EQ(ModelProgram::SetUp(program, uniformBuffers), 2u) << "ModelConsts and BatchConsts";
    ASSERT_TRUE(Effect::BindBlockToProgram(program, render::HashedName("ViewTransforms"), 0));

    CubeTestView camera;
    const render::ViewTransforms& transforms = camera.transforms;
    ModelDrawBlockUpload drawBlock;
    ASSERT_TRUE(drawBlock.Update(math::Matrix4{}, 0, {}, {}));
    render::RenderContext* context = m_device->GetContext();
    render::DrawState& state = camera.state;

    ModelProgram drawer;
    const auto drawCovered = [&](std::span<const MaterialRun> runs, const std::vector<HiddenMaterial>* hidden) {
        ModelProgram::Batch batch;
        batch.program = &program;
        batch.geometry = &geometry;
        batch.runs = runs;
        batch.hidden = hidden;
        batch.modelConsts = drawBlock.GetBuffer();
        return CoveredOverBlue(DrawOverBlue(*context, [&] {
            EXPECT_TRUE(drawer.DrawBatch(*context, state, batch, uniformBuffers));
        }));
    };

    std::vector<std::array<float, 3>> vertices;
    std::vector<std::uint32_t> indices;
    CubeTriangles(vertices, indices);
    const std::vector<bool> expected = RasteriseTriangles(vertices, indices, transforms.uViewProjMatrix);
    const std::vector<bool> drawn = drawCovered({}, nullptr);
    EXPECT_GT(IntersectionOverUnion(drawn, expected), 0.98);
    EXPECT_GT(std::count(drawn.begin(), drawn.end(), true), kWidth * kHeight / 20);

    // The front faces (the first two) under key 1, the rest under key 2; key 2 hidden. Both
    // keys' runs drawn give the whole cube again, so the difference is exactly key 2's pixels.
    const std::vector<MaterialRun> runs{{1, 0, 12}, {2, 12, 36}};
    const std::vector<HiddenMaterial> hidden{{2, 1, 0}};
    const std::vector<std::uint32_t> firstFaces(indices.begin(), indices.begin() + 12);
    const std::vector<bool> expectedVisible = RasteriseTriangles(vertices, firstFaces, transforms.uViewProjMatrix);
    EXPECT_GT(IntersectionOverUnion(drawCovered(runs, &hidden), expectedVisible), 0.98);
    EXPECT_EQ(drawer.GetBatchUploads(), 1u) << "equal batch constants go up once";

    // The primitive's draw item draws the same through the renderer's model program, with the
    // model's draw block and hidden materials recorded at submission; key 1 hidden leaves the
    // four faces of key 2.
    LodPrimitive& primitive = *model->lodMeshes[0]->primitives[0];
    primitive.materialRuns = runs;
    primitive.programSet.m_entries[PassType_ForwardLighting].program = programHandle;
    Renderer renderer;
    renderer.context = context;
    renderer.modelProgram = &drawer;
    const std::int32_t hiddenKeys[] = {1};
    ModelDrawItem* item = ModelDrawItem::Create(&primitive, 0.0f, hiddenKeys);
    ASSERT_NE(item, nullptr);
    item->drawBlock = drawBlock.GetBuffer();
    EffectRegistry registry(nullptr, false);
    RenderList list;
    const std::vector<bool> itemCovered =
        CoveredOverBlue(DrawItemOverBlue(renderer, *item, state, list, PassType_ForwardLighting, registry));
    const std::vector<std::uint32_t> otherFaces(indices.begin() + 12, indices.end());
    EXPECT_GT(IntersectionOverUnion(itemCovered, RasteriseTriangles(vertices, otherFaces, transforms.uViewProjMatrix)),
              0.98);
    // With stippled clip-plane fading the batch constants the draw binds at 19 carry the drawn
    // list's fade start and width on both sides, the widths as reciprocals.
    const auto drawnStipple = [&](bool stipple) {
        FeatureMask effective = mask;
        if (stipple)
            effective.Set(Feature::STIPPLE_CLIP_PLANE_FADE);
        primitive.programSet.m_entries[PassType_ForwardLighting].effective = effective;
        DrawItemOverBlue(renderer, *item, state, list, PassType_ForwardLighting, registry);
        GLint buffer = 0;
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 19, &buffer);
        BatchConsts consts;
        if (buffer != 0) {
            glBindBuffer(GL_UNIFORM_BUFFER, static_cast<GLuint>(buffer));
            glGetBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof consts, &consts);
            glBindBuffer(GL_UNIFORM_BUFFER, 0);
        }
        EXPECT_NE(buffer, 0);
        return std::array<float, 4>{consts.stippleClipParams[0], consts.stippleClipParams[1],
                                    consts.stippleClipParams[2], consts.stippleClipParams[3]};
    };
    const float fade[4] = {100.0f, 4.0f, 300.0f, 8.0f};
    std::copy(std::begin(fade), std::end(fade), list.m_clipPlaneFade);
    EXPECT_EQ(drawnStipple(false), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(drawnStipple(true), (std::array<float, 4>{100.0f, 0.25f, 300.0f, 0.125f}));
    item->Release();
    primitive.programSet.m_entries[PassType_ForwardLighting].program = {};

    program.gl.Release();
    SetUniformBlockErrorFunction(nullptr);
    model.reset();
}

// A bar (80 x 16 x 16) whose vertices all hang on bone key 0, as a model record.
std::vector<std::uint8_t> BonedBarRecord()
{
    DecodedModelRecord record;
    record.header.version = 5;
    record.header.geometryFlags = kRecordBones;
    record.blocks.emplace_back();
    RecordPrimitive primitive;
    primitive.flags = kRecordBones;
    for (std::uint32_t face = 0; face < 6; ++face) {
        for (const auto& corner : kCubeCorners[face]) {
            RecordVertex v;
            v.position[0] = static_cast<std::int16_t>(corner[0] * 5 / 2);
            v.position[1] = static_cast<std::int16_t>(corner[1] / 2);
            v.position[2] = static_cast<std::int16_t>(corner[2] / 2);
            v.alpha = 255;
            v.bone = 0;
            record.blocks[0].vertices.push_back(v);
        }
        for (std::uint32_t i : kCubeFaceIndices)
            primitive.indices.push_back(face * 4 + i);
    }
    record.primitives.push_back(primitive);
    return testing::ModelRecordWriter::Write(record);
}

// The forward model program built to move vertices by bones, set on a primitive, with the camera,
// draw block and renderer its item draws through.
struct SkinnedPrimitiveDraw {
    explicit SkinnedPrimitiveDraw(LodPrimitive& part) : primitive(part) {}

    // The primitive's item drawn over blue: the pixels it covers.
    std::vector<bool> DrawItem()
    {
        ModelDrawItem* item = ModelDrawItem::Create(&primitive, 0.0f, {});
        item->drawBlock = drawBlock.GetBuffer();
        const std::vector<bool> covered = CoveredOverBlue(
            DrawItemOverBlue(renderer, *item, camera.state, list, PassType_ForwardLighting, registry));
        item->Release();
        return covered;
    }

    LodPrimitive& primitive;
    kor::shared_ptr<ShaderProgram> program;
    bool uniformBuffers = false;
    // The blocks the program's set-up found.
    std::uint32_t blocks = 0;
    render::RenderContext* context = nullptr;
    CubeTestView camera;
    ModelDrawBlockUpload drawBlock;
    ModelProgram drawer;
    Renderer renderer;
    EffectRegistry registry{nullptr, false};
    RenderList list;
};

void SetUpSkinnedPrimitiveDraw(SkinnedPrimitiveDraw& d, render::RenderDevice& device)
{
    FeatureMask mask;
    mask.Set(Feature::VIEW_TRANSFORMS);
    mask.Set(Feature::ANIMATION_VERTEX);
    d.program = kor::MakeShared<ShaderProgram>(static_cast<std::uint32_t>(ProgramType::ModelGeometry), mask, 0, 0);
    ASSERT_TRUE(BuildModelTypeProgram(*d.program));
    d.uniformBuffers = device.deviceCaps.m_GLUniformBufferObject;
    ASSERT_TRUE(d.uniformBuffers) << "the drawing path under test binds blocks";
    d.blocks = ModelProgram::SetUp(*d.program, d.uniformBuffers);
    ASSERT_TRUE(Effect::BindBlockToProgram(*d.program, render::HashedName("ViewTransforms"), 0));
    ASSERT_TRUE(d.drawBlock.Update(math::Matrix4{}, 0, {}, {}));
    d.context = device.GetContext();
    d.primitive.programSet.m_entries[PassType_ForwardLighting].program = d.program;
    d.renderer.context = d.context;
    d.renderer.modelProgram = &d.drawer;
}

// The model program built to move vertices by bones draws a skinned bar where a CPU posing of its
// vertices puts it: its bone turned 90 degrees about z and moved 12 along x stands the bar up. A
// part without animation draws at rest; the item draws through the renderer's program the same.
TEST_F(ModelUploadGlTest, ASkinnedBarTurnedByItsBoneCoversTheCpuPosedSilhouette)
{
    SetUniformBlockErrorFunction(&FailOnModelBlockError);
    InstallStoredShaderTexts();
    std::unique_ptr<Model> model = Uploaded(BonedBarRecord());
    ASSERT_TRUE(model);
    ASSERT_EQ(model->GetLoadState(), ModelLoadState::Ready);
    LodPrimitive& primitive = *model->lodMeshes[0]->primitives[0];
    const PrimitiveGeometry& geometry = *primitive.data->geometry;
    ASSERT_GT(geometry.boneCounter, 1u);
    std::uint16_t slot = 0;
    for (const auto& [key, value] : geometry.boneIds)
        if (key == 0)
            slot = value;
    ASSERT_GT(slot, 0u) << "bone key 0 has a slot past the part's own (identity) bone";

    SkinnedPrimitiveDraw skinned(primitive);
    ASSERT_NO_FATAL_FAILURE(SetUpSkinnedPrimitiveDraw(skinned, *m_device));
    EXPECT_EQ(skinned.blocks, 3u) << "ModelConsts, BatchConsts and VertexTransformData";

    std::vector<std::array<float, 3>> rest;
    std::vector<std::uint32_t> indices;
    CubeTriangles(rest, indices);
    for (auto& v : rest) {
        v[0] *= 2.5f;
        v[1] *= 0.5f;
        v[2] *= 0.5f;
    }
    std::vector<std::array<float, 3>> posed;
    for (const auto& v : rest)
        posed.push_back({-v[1] + 12.0f, v[0], v[2]});
    const math::Matrix4& viewProjection = skinned.camera.transforms.uViewProjMatrix;
    const std::vector<bool> restShape = RasteriseTriangles(rest, indices, viewProjection);
    const std::vector<bool> posedShape = RasteriseTriangles(posed, indices, viewProjection);
    ASSERT_LT(IntersectionOverUnion(restShape, posedShape), 0.5) << "the turn must change the silhouette";

    // Not animated: the rest pose's identity bones.
    EXPECT_GT(IntersectionOverUnion(skinned.DrawItem(), restShape), 0.98);
    EXPECT_EQ(skinned.drawer.GetPosedDraws(), 0u);

    // Posed: columns (0, 1, 0), (-1, 0, 0), (0, 0, 1), translation (12, 0, 0).
    int animation = 0;
    primitive.skinning.ResizePose(geometry.boneCounter, 0, 0);
    primitive.skinning.animationSource = &animation;
    primitive.skinning.bufferDirty = 1;
    const float turn[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 12, 0, 0};
    std::copy(std::begin(turn), std::end(turn), primitive.skinning.pose.Bone(slot));
    EXPECT_GT(IntersectionOverUnion(skinned.DrawItem(), posedShape), 0.98);
    EXPECT_EQ(skinned.drawer.GetPosedDraws(), 1u);

    // Straight through the program, the pose bound again.
    ModelProgram::Batch batch;
    batch.program = skinned.program.Get();
    batch.geometry = &geometry;
    batch.modelConsts = skinned.drawBlock.GetBuffer();
    batch.skinning = &primitive.skinning;
    const std::vector<bool> direct = CoveredOverBlue(
        DrawOverBlue(*skinned.context, [&] {
            EXPECT_TRUE(
                skinned.drawer.DrawBatch(*skinned.context, skinned.camera.state, batch, skinned.uniformBuffers));
        }));
    EXPECT_GT(IntersectionOverUnion(direct, posedShape), 0.98);

    // Posed by the model's preparation: the frame's computation stages the animation's matrix and
    // the draw rebuilds the pose from it, scaled by the part's model scale: (2, 1, 1) doubles the
    // standing bar along x, its bone's translation included.
    auto provider = kor::MakeShared<testing::PoseProviderDouble>();
    provider->fixedBone = turn;
    model->poseProvider = provider;
    primitive.skinning.scale[0] = 2.0f;
    model->PrepareSkinning(nullptr, 1, 0);
    std::vector<std::array<float, 3>> widened = posed;
    for (auto& v : widened)
        v[0] *= 2.0f;
    const std::vector<bool> widenedShape = RasteriseTriangles(widened, indices, viewProjection);
    ASSERT_LT(IntersectionOverUnion(widenedShape, posedShape), 0.5) << "the scale must change the silhouette";
    EXPECT_GT(IntersectionOverUnion(skinned.DrawItem(), widenedShape), 0.98);
    EXPECT_EQ(provider->computations.load(), 1);

    model->ReleaseSkinning();
    model->poseProvider = {};
    primitive.skinning.animationSource = nullptr;
    primitive.programSet.m_entries[PassType_ForwardLighting].program = {};
    skinned.program->gl.Release();
    SetUniformBlockErrorFunction(nullptr);
    model.reset();
}

// The bar of BonedBarRecord with skin lists: its x < 0 end hangs on skin bone key 1 alone, its
// x > 0 end on keys 1 (weight 100) and 2 (the rest, 155) and on bone key 3 of its own.
std::vector<std::uint8_t> SkinnedBarRecord()
{
    DecodedModelRecord record;
    record.header.version = 5;
    record.header.geometryFlags = kRecordBones | kRecordSkin;
    record.blocks.emplace_back();
    RecordPrimitive primitive;
    primitive.flags = kRecordBones | kRecordSkin;
    for (std::uint32_t face = 0; face < 6; ++face) {
        for (const auto& corner : kCubeCorners[face]) {
            RecordVertex v;
            v.position[0] = static_cast<std::int16_t>(corner[0] * 5 / 2);
            v.position[1] = static_cast<std::int16_t>(corner[1] / 2);
            v.position[2] = static_cast<std::int16_t>(corner[2] / 2);
            v.alpha = 255;
            v.skinBones[0] = 1;
            if (corner[0] < 0) {
                v.skinWeights[0] = 255;
            } else {
                v.bone = 3;
                v.skinBones[1] = 2;
                v.skinWeights[0] = 100;
            }
            record.blocks[0].vertices.push_back(v);
        }
        for (std::uint32_t i : kCubeFaceIndices)
            primitive.indices.push_back(face * 4 + i);
    }
    record.primitives.push_back(primitive);
    return testing::ModelRecordWriter::Write(record);
}

// Bone key 1 moved by (0, 10, 0), key 2 turned a quarter about z, key 3 moved by (0, 0, 5); other
// keys at rest.
class SkinTestPose final : public game::PoseProvider {
public:
    bool GetMatrices4x3(std::span<float> out, std::span<const game::BoneMapEntry> map) const override
    {
        static constexpr float kBones[4][12] = {
            {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
            {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 10, 0},
            {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0},
            {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 5},
        };
        for (const game::BoneMapEntry& entry : map)
            if ((entry.target + 1u) * 12u <= out.size())
                std::copy_n(kBones[entry.source < 4 ? entry.source : 0], 12, out.data() + entry.target * 12);
        return true;
    }
    bool GetMatrices(std::span<math::Matrix4>, std::span<const game::BoneMapEntry>) const override { return false; }
    bool TransformPoint(float[3], std::span<const game::BoneMapEntry>) const override { return false; }
    bool GetChannels(std::span<float>, std::span<const game::BoneMapEntry>, std::int32_t) const override { return false; }
    void Update(std::uint64_t, std::uint64_t) override {}
    bool IsEvaluated() const override { return true; }
    const game::PoseSource* GetOutput() const override { return nullptr; }
};

// The skinned bar's triangles at rest and posed by SkinTestPose on the CPU: the x < 0 end moved
// by key 1, the x > 0 end by key 3 after the blend of keys 1 and 2.
void SkinnedBarShapes(std::vector<std::array<float, 3>>& rest, std::vector<std::array<float, 3>>& posed,
                      std::vector<std::uint32_t>& indices)
{
    CubeTriangles(rest, indices);
    for (auto& v : rest) {
        v = {v[0] * 2.5f, v[1] * 0.5f, v[2] * 0.5f};
        if (v[0] < 0.0f) {
            posed.push_back({v[0], v[1] + 10.0f, v[2]});
            continue;
        }
        const float a = 100.0f / 255.0f;
        const float b = 155.0f / 255.0f;
        posed.push_back({a * v[0] - b * v[1], a * (v[1] + 10.0f) + b * v[0], v[2] + 5.0f});
    }
}

// The model program built to move vertices by bones draws a smoothly skinned bar where a CPU
// blend of its posed vertices puts it: each vertex through its own bone times the weighted sum of
// its skin bones (the weights from the skin stream, the bones from the model's pose). Without
// animation the bar stands at rest.
TEST_F(ModelUploadGlTest, ASmoothlySkinnedBarBlendsItsSkinBonesByTheirWeights)
{
    SetUniformBlockErrorFunction(&FailOnModelBlockError);
    InstallStoredShaderTexts();
    std::unique_ptr<Model> model = Uploaded(SkinnedBarRecord());
    ASSERT_TRUE(model);
    ASSERT_EQ(model->GetLoadState(), ModelLoadState::Ready);
    LodPrimitive& primitive = *model->lodMeshes[0]->primitives[0];
    const PrimitiveGeometry& geometry = *primitive.data->geometry;
    ASSERT_EQ(geometry.skinBoneCount, 2u);

    SkinnedPrimitiveDraw skinned(primitive);
    ASSERT_NO_FATAL_FAILURE(SetUpSkinnedPrimitiveDraw(skinned, *m_device));

    std::vector<std::array<float, 3>> rest, posed;
    std::vector<std::uint32_t> indices;
    SkinnedBarShapes(rest, posed, indices);
    const math::Matrix4& viewProjection = skinned.camera.transforms.uViewProjMatrix;
    const std::vector<bool> restShape = RasteriseTriangles(rest, indices, viewProjection);
    const std::vector<bool> posedShape = RasteriseTriangles(posed, indices, viewProjection);
    ASSERT_LT(IntersectionOverUnion(restShape, posedShape), 0.6) << "the blend must change the silhouette";

    EXPECT_GT(IntersectionOverUnion(skinned.DrawItem(), restShape), 0.98);

    model->SetAnimationController(kor::MakeShared<SkinTestPose>());
    model->PrepareSkinning(nullptr, 1, 0);
    ASSERT_NE(primitive.skinning.animationSource, nullptr);
    EXPECT_GT(IntersectionOverUnion(skinned.DrawItem(), posedShape), 0.98);
    EXPECT_EQ(skinned.drawer.GetPosedDraws(), 1u);

    primitive.skinning.WaitForPose();
    model->SetAnimationController({});
    primitive.programSet.m_entries[PassType_ForwardLighting].program = {};
    skinned.program->gl.Release();
    SetUniformBlockErrorFunction(nullptr);
    model.reset();
}

// Every model stage that moves vertices by bones builds with the skin inputs, the atlas and the
// depth clamp either way: the highlight, geometry-pass and both shadow types as well as the
// forward one the pixel tests draw.
TEST_F(ModelUploadGlTest, EveryModelTypeThatReadsBonesBuilds)
{
    InstallStoredShaderTexts();
    for (const ProgramType type : {ProgramType::ModelGeometry, ProgramType::ModelHighlight, ProgramType::ModelNormal,
                                   ProgramType::ModelShadow, ProgramType::ModelPointShadow}) {
        for (const bool atlas : {false, true}) {
            SCOPED_TRACE(static_cast<int>(type) * 2 + atlas);
            FeatureMask mask;
            mask.Set(Feature::VIEW_TRANSFORMS);
            mask.Set(Feature::ANIMATION_VERTEX);
            if (atlas)
                mask.Set(Feature::TEXTURE_ATLAS);
            ShaderProgram program(static_cast<std::uint32_t>(type), mask, 0, 0);
            EXPECT_TRUE(BuildModelTypeProgram(program));
            program.gl.Release();
        }
    }
}

// The highlight pass's program draws its item's tint: the outline item (tint and width) grows the
// cube's rasterisation by a ring of about the width in pixels (a view without its size set counts a
// unit as a pixel of a 720-row view: here 720 / 128 units a pixel), the plain item (no tint, no
// width) covers the cube's own pixels with nothing but its zero tint.
TEST_F(ModelUploadGlTest, TheHighlightProgramDrawsTheItemsTintGrownByItsWidth)
{
    SetUniformBlockErrorFunction(&FailOnModelBlockError);
    InstallStoredShaderTexts();
    std::unique_ptr<Model> model = UploadedCube();
    ASSERT_TRUE(model);
    ASSERT_EQ(model->GetLoadState(), ModelLoadState::Ready);

    FeatureMask mask;
    mask.Set(Feature::VIEW_TRANSFORMS);
    mask.Set(Feature::TINT);
    const kor::shared_ptr<ShaderProgram> programHandle =
        kor::MakeShared<ShaderProgram>(static_cast<std::uint32_t>(ProgramType::ModelHighlight), mask, 0, 0);
    ASSERT_TRUE(BuildModelTypeProgram(*programHandle));
    const bool uniformBuffers = m_device->deviceCaps.m_GLUniformBufferObject;
    ASSERT_TRUE(uniformBuffers) << "the drawing path under test binds blocks";
    ASSERT_TRUE(Effect::BindBlockToProgram(*programHandle, render::HashedName("ViewTransforms"), 0));

    CubeTestView camera;
    ModelDrawBlockUpload drawBlock;
    ASSERT_TRUE(drawBlock.Update(math::Matrix4{}, 0, {}, {}));
    render::RenderContext* context = m_device->GetContext();
    ModelProgram drawer;
    LodPrimitive& primitive = *model->lodMeshes[0]->primitives[0];
    primitive.programSet.m_entries[PassType_ObjectHighlight].program = programHandle;
    Renderer renderer;
    renderer.context = context;
    renderer.modelProgram = &drawer;
    EffectRegistry registry(nullptr, false);
    RenderList list;
    const auto drawItem = [&](const float (&tint)[4], float scale) {
        ModelDrawItem* item = ModelDrawItem::Create(&primitive, 0.0f, {});
        item->drawBlock = drawBlock.GetBuffer();
        std::copy(std::begin(tint), std::end(tint), item->highlightTint);
        item->highlightScale = scale;
        std::vector<std::uint8_t> pixels =
            DrawItemOverBlue(renderer, *item, camera.state, list, PassType_ObjectHighlight, registry);
        item->Release();
        return pixels;
    };
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::uint32_t> indices;
    CubeTriangles(vertices, indices);
    const std::vector<bool> cube = RasteriseTriangles(vertices, indices, camera.transforms.uViewProjMatrix);
    const auto count = [](const std::vector<bool>& covered) { return std::count(covered.begin(), covered.end(), true); };

    // No width: the cube's pixels in the tint.
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    const std::vector<std::uint8_t> plain = drawItem(orange, 0.0f);
    EXPECT_GT(IntersectionOverUnion(CoveredOverBlue(plain), cube), 0.98);
    for (std::size_t i = 0; i < cube.size(); ++i)
        if (cube[i]) {
            EXPECT_EQ(plain[i * 4], 255);
            EXPECT_NEAR(plain[i * 4 + 1], 128, 1);
            EXPECT_EQ(plain[i * 4 + 2], 0);
            break;
        }
    // A width grows the shape: every cube pixel stays covered and a ring of about the width (in
    // 720-row pixels, 128 / 720 of a pixel here per unit) lies around it.
    const float width = 4.0f * 720.0f / kHeight;
    const std::vector<bool> grown = CoveredOverBlue(drawItem(orange, width));
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cube.size(); ++i)
        kept += cube[i] && grown[i];
    EXPECT_EQ(kept, static_cast<std::size_t>(count(cube)));
    EXPECT_GT(count(grown), count(cube) + 4 * static_cast<std::ptrdiff_t>(std::sqrt(count(cube))) * 2);
    // The plain layer: a zero tint writes zeros.
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const std::vector<std::uint8_t> cleared = drawItem(none, 0.0f);
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < cube.size(); ++i)
        zeros += cube[i] && cleared[i * 4] == 0 && cleared[i * 4 + 1] == 0 && cleared[i * 4 + 2] == 0;
    EXPECT_GT(zeros, static_cast<std::size_t>(count(cube) * 98 / 100));

    // Two layers: the cube's first three faces are material 1 in layer 1, the others material 2 in
    // layer 2. With a second highlight colour the first take the first tint and the others the
    // second; without one both are drawn as the third layer, in the first tint.
    const std::size_t half = indices.size() / 2;
    const std::vector<MaterialRun> runs = primitive.materialRuns;
    primitive.materialRuns = {{1, 0, static_cast<std::uint32_t>(half)},
                              {2, static_cast<std::uint32_t>(half), static_cast<std::uint32_t>(indices.size())}};
    const HiddenMaterial layers[2] = {{1, 0, 1}, {2, 0, 2}};
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const auto drawLayers = [&](bool second) {
        ModelDrawItem* item = ModelDrawItem::Create(&primitive, 0.0f, {});
        item->drawBlock = drawBlock.GetBuffer();
        item->materialLayers = layers;
        std::copy(std::begin(orange), std::end(orange), item->highlightTint);
        item->secondHighlight = second;
        std::copy(std::begin(green), std::end(green), item->secondHighlightTint);
        std::vector<std::uint8_t> pixels =
            DrawItemOverBlue(renderer, *item, camera.state, list, PassType_ObjectHighlight, registry);
        item->Release();
        return pixels;
    };
    const std::vector<bool> first = RasteriseTriangles(
        vertices, std::vector<std::uint32_t>(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(half)),
        camera.transforms.uViewProjMatrix);
    const std::vector<bool> second = RasteriseTriangles(
        vertices, std::vector<std::uint32_t>(indices.begin() + static_cast<std::ptrdiff_t>(half), indices.end()),
        camera.transforms.uViewProjMatrix);
    // Pixels only one half covers, and how many of them show the given tint.
    const auto tinted = [&](const std::vector<std::uint8_t>& pixels, const std::vector<bool>& mine,
                            const std::vector<bool>& other, const float (&tint)[4]) {
        std::size_t own = 0;
        std::size_t shown = 0;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            if (!mine[i] || other[i])
                continue;
            ++own;
            shown += std::abs(pixels[i * 4] - static_cast<int>(tint[0] * 255.0f)) <= 2 &&
                     std::abs(pixels[i * 4 + 1] - static_cast<int>(tint[1] * 255.0f)) <= 2 && pixels[i * 4 + 2] == 0;
        }
        return std::make_pair(own, shown);
    };
    const std::vector<std::uint8_t> twoLayers = drawLayers(true);
    const auto [firstOwn, firstOrange] = tinted(twoLayers, first, second, orange);
    const auto [secondOwn, secondGreen] = tinted(twoLayers, second, first, green);
    ASSERT_GT(firstOwn, 20u);
    ASSERT_GT(secondOwn, 20u);
    EXPECT_GT(firstOrange, firstOwn * 95 / 100);
    EXPECT_GT(secondGreen, secondOwn * 95 / 100);
    const std::vector<std::uint8_t> thirdLayer = drawLayers(false);
    EXPECT_GT(tinted(thirdLayer, first, second, orange).second, firstOwn * 95 / 100);
    EXPECT_GT(tinted(thirdLayer, second, first, orange).second, secondOwn * 95 / 100);
    primitive.materialRuns = runs;

    primitive.programSet.m_entries[PassType_ObjectHighlight].program = {};
    programHandle->gl.Release();
    SetUniformBlockErrorFunction(nullptr);
    model.reset();
}

// The geometry pass's model program (the normal type) covers the pixels of a CPU rasterisation
// of the cube, drawn through a primitive's draw item whose program comes as the shader manager
// hands it out (its effect blocks bound, the model's own not yet): the item binds the model's
// blocks before its first draw and uploads the model's draw block from its matrix.
TEST_F(ModelUploadGlTest, TheGeometryPassProgramDrawsThroughTheItem)
{
    SetUniformBlockErrorFunction(&FailOnModelBlockError);
    InstallStoredShaderTexts();
    std::unique_ptr<Model> model = UploadedCube();
    ASSERT_TRUE(model);
    ASSERT_EQ(model->GetLoadState(), ModelLoadState::Ready);

    FeatureMask mask;
    mask.Set(Feature::VIEW_TRANSFORMS);
    const auto type = static_cast<std::uint32_t>(ProgramType::ModelNormal);
    const kor::shared_ptr<ShaderProgram> programHandle = kor::MakeShared<ShaderProgram>(type, mask, 0, 0);
    ShaderProgram& program = *programHandle;
    ASSERT_TRUE(BuildModelTypeProgram(program));
    ASSERT_TRUE(m_device->deviceCaps.m_GLUniformBufferObject) << "the drawing path under test binds blocks";
    // What the registry's view-transforms effect binds when the program is polled.
    ASSERT_TRUE(Effect::BindBlockToProgram(program, render::HashedName("ViewTransforms"), 0));
    ASSERT_FALSE(program.setupDone);
    CubeTestView camera;
    const render::ViewTransforms& transforms = camera.transforms;
    render::RenderContext* context = m_device->GetContext();
    render::DrawState& state = camera.state;

    // The cube moved 10 along x by the model's matrix.
    LodPrimitive& primitive = *model->lodMeshes[0]->primitives[0];
    primitive.programSet.m_entries[PassType_Geometry].program = programHandle;
    ModelProgram drawer;
    Renderer renderer;
    renderer.context = context;
    renderer.modelProgram = &drawer;
    ModelDrawBlockUpload drawBlock;
    ModelDrawItem* item = ModelDrawItem::Create(&primitive, 0.0f, {});
    ASSERT_NE(item, nullptr);
    item->modelMatrix.m[3][0] = 10.0f;
    item->drawBlockUpload = &drawBlock;
    // The material's viewport map (its second texture) goes to the viewport-map effect.
    constexpr auto kMapFeature = static_cast<std::uint32_t>(Feature::VIEWPORTMAP);
    EffectHost host;
    EffectRegistry registry(
        [&host](std::uint32_t feature) -> std::unique_ptr<Effect> {
            if (feature == kMapFeature)
                return std::make_unique<ViewportMapEffect>(host);
            return nullptr;
        },
        false);
    primitive.programSet.m_entries[PassType_Geometry].effective.Set(Feature::VIEWPORTMAP);
    primitive.programSet.m_secondTextureId = 9;
    RenderList list;
    const std::vector<bool> covered =
        CoveredOverBlue(DrawItemOverBlue(renderer, *item, state, list, PassType_Geometry, registry));
    EXPECT_TRUE(program.setupDone);
    EXPECT_EQ(static_cast<ViewportMapEffect*>(registry.GetEffect(kMapFeature))->m_textureId, 9);
    EXPECT_NE(drawBlock.GetBuffer(), nullptr) << "the item uploaded the model's draw block";

    std::vector<std::array<float, 3>> vertices;
    std::vector<std::uint32_t> indices;
    CubeTriangles(vertices, indices);
    for (std::array<float, 3>& v : vertices)
        v[0] += 10.0f;
    const std::vector<bool> expected = RasteriseTriangles(vertices, indices, transforms.uViewProjMatrix);
    EXPECT_GT(IntersectionOverUnion(covered, expected), 0.98);
    EXPECT_GT(std::count(covered.begin(), covered.end(), true), kWidth * kHeight / 20);

    item->Release();
    primitive.programSet.m_entries[PassType_Geometry].program = {};
    program.gl.Release();
    SetUniformBlockErrorFunction(nullptr);
    model.reset();
}

using testing::BuildingProgramSource;

// Two levels over the record's one vertex block: the cube of half size 16, then one of half size 6.
std::vector<std::uint8_t> TwoLevelCubeRecord()
{
    DecodedModelRecord record;
    record.header.version = 5;
    record.blocks.emplace_back();
    for (std::uint8_t level = 0; level < 2; ++level) {
        const float scale = level == 0 ? 1.0f : 6.0f / 16.0f;
        RecordPrimitive primitive;
        primitive.level = level;
        const auto base = static_cast<std::uint32_t>(record.blocks[0].vertices.size());
        for (std::uint32_t face = 0; face < 6; ++face) {
            for (const auto& corner : kCubeCorners[face]) {
                RecordVertex v;
                for (int axis = 0; axis < 3; ++axis)
                    v.position[axis] = static_cast<std::int16_t>(corner[axis] * scale);
                v.alpha = 255;
                record.blocks[0].vertices.push_back(v);
            }
            for (std::uint32_t i : kCubeFaceIndices)
                primitive.indices.push_back(base + face * 4 + i);
        }
        record.primitives.push_back(primitive);
    }
    return testing::ModelRecordWriter::Write(record);
}

// The painter draws a ready model with the level its view chooses, and nothing until its program
// is there.
TEST_F(ModelUploadGlTest, ThePainterDrawsTheLevelTheViewChooses)
{
    SetUniformBlockErrorFunction(&FailOnModelBlockError);
    InstallStoredShaderTexts();
    const std::vector<std::uint8_t> bytes = TwoLevelCubeRecord();
    auto model = std::make_unique<Model>();
    ASSERT_TRUE(model->Decode(bytes.data(), bytes.size()));
    ASSERT_EQ(model->lodMeshes.size(), 2u);
    model->ComputeBounds();
    model->ApplyMaterials(nullptr, nullptr);
    model->QueueUpload();
    model->WaitForUpload();
    ASSERT_EQ(model->GetLoadState(), ModelLoadState::Ready);

    BuildingProgramSource programs;
    programs.answerNull = true;
    ASSERT_TRUE(m_device->deviceCaps.m_GLUniformBufferObject);
    ModelScenePainter painter(programs, nullptr, true);

    ModelScenePainter::View view;
    LookAtTheCube(view.view, view.projection);
    view.features.Set(Feature::MODEL_LOD);
    render::ViewTransforms transforms;
    render::ViewTransforms::SetFromMatrices(transforms, view.view, view.projection);
    const ModelScenePainter::Item items[] = {{model.get(), math::Matrix4{}}};

    render::RenderContext* context = m_device->GetContext();
    render::DrawState state;
    DrawEverywhere(state);
    std::uint32_t drawnModels = 0;
    const auto paint = [&] {
        const std::vector<std::uint8_t> pixels =
            DrawOverBlue(*context, [&] { drawnModels = painter.Draw(*context, state, view, items); });
        painter.OnFrameEnd();
        return CoveredOverBlue(pixels);
    };

    // No program yet: nothing drawn, no record made; asked again next frame.
    std::vector<bool> drawn = paint();
    EXPECT_EQ(drawnModels, 0u);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), true), 0);
    EXPECT_EQ(model->drawRecord, nullptr);
    programs.answerNull = false;

    std::vector<std::array<float, 3>> big, small;
    std::vector<std::uint32_t> indices, smallIndices;
    CubeTriangles(big, indices);
    for (const auto& v : big)
        small.push_back({std::trunc(v[0] * 6.0f / 16.0f), std::trunc(v[1] * 6.0f / 16.0f), std::trunc(v[2] * 6.0f / 16.0f)});

    drawn = paint();
    EXPECT_EQ(drawnModels, 1u);
    ASSERT_NE(model->drawRecord, nullptr);
    EXPECT_EQ(model->drawRecord->levels.main, 0u);
    EXPECT_GT(IntersectionOverUnion(drawn, RasteriseTriangles(big, indices, transforms.uViewProjMatrix)), 0.98);
    EXPECT_EQ(programs.asked, 2);

    // Forced low: the coarsest level the model has, the small cube.
    view.features.Set(Feature::FORCE_LOW_MODEL_LOD);
    drawn = paint();
    EXPECT_EQ(model->drawRecord->levels.main, 4u);
    EXPECT_GT(IntersectionOverUnion(drawn, RasteriseTriangles(small, indices, transforms.uViewProjMatrix)), 0.98);
    EXPECT_EQ(painter.GetCounts().drawBlockUploads, 1u) << "the model did not move";

    // Far away the main table picks level 2 or more: the coarsest again.
    view.features.Clear(Feature::FORCE_LOW_MODEL_LOD);
    math::LookAtMatrix(view.view, {0.0f, 0.0f, -15000.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.0f);
    paint();
    EXPECT_GE(model->drawRecord->levels.main, 1u);
    EXPECT_EQ(painter.GetCounts().batches, 3u);

    programs.built.clear();
    SetUniformBlockErrorFunction(nullptr);
    model.reset();
}

// The painter of interface model pictures draws a model an animation poses with the program that
// moves vertices by bones: the skinned bar blended by its pose, where it stood at rest before the
// model had a controller (asked for the plain program only).
TEST_F(ModelUploadGlTest, ThePainterDrawsAnAnimatedModelPosed)
{
    SetUniformBlockErrorFunction(&FailOnModelBlockError);
    InstallStoredShaderTexts();
    std::unique_ptr<Model> model = Uploaded(SkinnedBarRecord());
    ASSERT_TRUE(model);
    ASSERT_EQ(model->GetLoadState(), ModelLoadState::Ready);
    BuildingProgramSource programs;
    ASSERT_TRUE(m_device->deviceCaps.m_GLUniformBufferObject);
    ModelScenePainter painter(programs, nullptr, true, true);

    ModelScenePainter::View view;
    LookAtTheCube(view.view, view.projection);
    render::ViewTransforms transforms;
    render::ViewTransforms::SetFromMatrices(transforms, view.view, view.projection);
    const ModelScenePainter::Item items[] = {{model.get(), math::Matrix4{}}};
    render::RenderContext* context = m_device->GetContext();
    render::DrawState state;
    DrawEverywhere(state);
    const auto paint = [&] {
        const std::vector<std::uint8_t> pixels =
            DrawOverBlue(*context, [&] { EXPECT_EQ(painter.Draw(*context, state, view, items), 1u); });
        painter.OnFrameEnd();
        return CoveredOverBlue(pixels);
    };

    std::vector<std::array<float, 3>> rest, posed;
    std::vector<std::uint32_t> indices;
    SkinnedBarShapes(rest, posed, indices);
    const std::vector<bool> restShape = RasteriseTriangles(rest, indices, transforms.uViewProjMatrix);
    const std::vector<bool> posedShape = RasteriseTriangles(posed, indices, transforms.uViewProjMatrix);

    EXPECT_GT(IntersectionOverUnion(paint(), restShape), 0.98);
    EXPECT_EQ(programs.asked, 1);

    model->SetAnimationController(kor::MakeShared<SkinTestPose>());
    model->PrepareSkinning(nullptr, 1, 0);
    EXPECT_GT(IntersectionOverUnion(paint(), posedShape), 0.98);
    EXPECT_EQ(programs.asked, 2);
    EXPECT_EQ(painter.GetPosedDraws(), 1u);

    model->SetAnimationController({});
    programs.built.clear();
    SetUniformBlockErrorFunction(nullptr);
    model.reset();
}


// A square of 100 placed cubes drawn as one static batch gives exactly the pixels of the same cubes
// drawn one by one (each with its own matrix), in one draw instead of a hundred. Far from the
// origin the batch leaves the 16-bit range: re-centred and drawn at its centre it still matches.
TEST_F(ModelUploadGlTest, AStaticBatchOfPlacedCubesDrawsLikeTheCubesOneByOne)
{
    for (const float far : {0.0f, 40000.0f}) {
        SCOPED_TRACE(far);
        SetUniformBlockErrorFunction(&FailOnModelBlockError);
        InstallStoredShaderTexts();
        const std::vector<std::uint8_t> bytes = CubeRecord();
        Model base;
        ASSERT_TRUE(base.Decode(bytes.data(), bytes.size()));
        base.ComputeBounds();
        base.ApplyMaterials(nullptr, nullptr);

        // Ten by ten cubes 48 units apart, centred on the origin.
        std::vector<math::Vector3> offsets;
        for (int row = 0; row < 10; ++row)
            for (int column = 0; column < 10; ++column)
                offsets.push_back(
                    {far + static_cast<float>(column * 48 - 216), 0.0f, static_cast<float>(row * 48 - 216)});

        std::vector<std::unique_ptr<Model>> single;
        std::vector<std::unique_ptr<Model>> placed;
        Model merged;
        StaticBatchBuilder builder;
        builder.Begin(&merged);
        for (const math::Vector3& offset : offsets) {
            single.push_back(std::make_unique<Model>(base, ModelCopyMode::DeepCopy));
            placed.push_back(std::make_unique<Model>(base, ModelCopyMode::DeepCopy));
            placed.back()->Translate(offset);
            placed.back()->ComputeBounds();
            builder.Add(*placed.back(), nullptr);
        }
        builder.Finish();
        merged.ComputeBounds();
        math::Matrix4 batchWorld;
        if (merged.boundsMax[0] > 32767.0f) {
            const float centre = (merged.boundsMin[0] + merged.boundsMax[0]) * 0.5f;
            ASSERT_EQ(centre, far);
            merged.Translate({-centre, 0.0f, 0.0f});
            merged.ComputeBounds();
            batchWorld.m[3][0] = centre;
        }
        ASSERT_EQ(merged.lodMeshes[0]->primitives.size(), 1u);
        for (const auto& model : single)
            model->QueueUpload();
        merged.QueueUpload();
        for (const auto& model : single)
            model->WaitForUpload();
        merged.WaitForUpload();

        BuildingProgramSource programs;
        ModelScenePainter painter(programs, nullptr, true);
        ModelScenePainter::View view;
        math::LookAtMatrix(view.view, {far + 60.0f, 500.0f, -420.0f}, {far, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.0f);
        math::PerspectiveMatrix(view.projection, 1.0f, 1.0f, 1.0f, 2000.0f, true);
        std::vector<ModelScenePainter::Item> oneByOne;
        for (std::size_t i = 0; i < single.size(); ++i) {
            math::Matrix4 world;
            world.m[3][0] = offsets[i].x;
            world.m[3][1] = offsets[i].y;
            world.m[3][2] = offsets[i].z;
            oneByOne.push_back({single[i].get(), world});
        }
        const std::vector<ModelScenePainter::Item> batched = {{&merged, batchWorld}};

        render::RenderContext* context = m_device->GetContext();
        render::DrawState state;
        DrawEverywhere(state);
        const auto paint = [&](const std::vector<ModelScenePainter::Item>& items, std::uint64_t& draws) {
            std::vector<std::uint8_t> pixels;
            // The programs build on the first frames; the last frame is the one compared.
            for (int frame = 0; frame < 3; ++frame) {
                const std::uint64_t before = painter.GetCounts().batches;
                pixels = DrawOverBlue(*context, [&] { painter.Draw(*context, state, view, items); });
                painter.OnFrameEnd();
                draws = painter.GetCounts().batches - before;
            }
            return pixels;
        };
        std::uint64_t singleDraws = 0;
        std::uint64_t batchedDraws = 0;
        const std::vector<std::uint8_t> expected = paint(oneByOne, singleDraws);
        const std::vector<std::uint8_t> actual = paint(batched, batchedDraws);
        const std::vector<bool> covered = CoveredOverBlue(expected);
        EXPECT_GT(std::count(covered.begin(), covered.end(), true), kWidth * kHeight / 8);
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(singleDraws, 100u);
        EXPECT_EQ(batchedDraws, 1u);

        programs.built.clear();
    }
    SetUniformBlockErrorFunction(nullptr);
}

// Two camera-facing quads as a mesh group's geometry holds them: a red one at (-10, 0, 0) of half
// size 8 x 6 and a green one at (12, 4, 5) of half size 5 x 9, x shifted by offsetX.
struct BillboardQuadSpec {
    float centre[3];
    float half[2];
    std::uint8_t colour[4];
};
constexpr BillboardQuadSpec kBillboardQuads[] = {
    {{-10.0f, 0.0f, 0.0f}, {8.0f, 6.0f}, {255, 0, 0, 255}},
    {{12.0f, 4.0f, 5.0f}, {5.0f, 9.0f}, {0, 255, 0, 255}},
};
constexpr float kBillboardCornerSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

void FillBillboardQuads(MeshGroupGeometry& geometry, float offsetX)
{
    for (const BillboardQuadSpec& quad : kBillboardQuads) {
        const auto first = static_cast<std::uint16_t>(geometry.vertices.size());
        for (const auto& sign : kBillboardCornerSigns) {
            BillboardVertex v;
            v.position[0] = quad.centre[0] + offsetX;
            v.position[1] = quad.centre[1];
            v.position[2] = quad.centre[2];
            std::copy(std::begin(quad.colour), std::end(quad.colour), v.colour);
            v.corner[0] = sign[0] * quad.half[0];
            v.corner[1] = sign[1] * quad.half[1];
            geometry.vertices.push_back(v);
            geometry.bounds.Grow({v.position[0], v.position[1], v.position[2]});
        }
        for (std::uint16_t i : {0, 2, 1, 0, 3, 2})
            geometry.indices.push_back(static_cast<std::uint16_t>(first + i));
        geometry.colours.push_back(0);
        geometry.alphas.push_back(255);
    }
}

// The billboard program draws a group's quads facing the camera: the 28-byte form (positions that
// fit 16 bits) and the 36-byte form (the same quads 40,000 units away, moved back by the model
// matrix) give the same pixels, both those of a CPU rasterisation of the camera-facing corners; a
// hidden material takes exactly its quad away.
TEST_F(ModelUploadGlTest, TheCompressedBillboardGroupDrawsLikeTheFullForm)
{
    SetUniformBlockErrorFunction(&FailOnModelBlockError);
    InstallStoredShaderTexts();
    constexpr float kFarShift = 40000.0f;
    MeshGroupGeometry packed;
    FillBillboardQuads(packed, 0.0f);
    MeshGroupGeometry full;
    FillBillboardQuads(full, kFarShift);
    ASSERT_TRUE(packed.Upload());
    ASSERT_TRUE(full.Upload());
    ASSERT_TRUE(packed.IsCompressed());
    ASSERT_FALSE(full.IsCompressed());

    FeatureMask mask;
    mask.Set(Feature::VIEW_TRANSFORMS);
    const kor::shared_ptr<ShaderProgram> programHandle =
        kor::MakeShared<ShaderProgram>(static_cast<std::uint32_t>(ProgramType::ModelBillboard), mask, 0, 0);
    ShaderProgram& program = *programHandle;
    const ProgramTypeEntry* entry = FindProgramType(static_cast<std::uint32_t>(ProgramType::ModelBillboard));
    const SourceContext sources = SourceContext::FromDevice();
    std::string vertex, fragment;
    entry->vertex->BuildSource(vertex, mask, 0, sources);
    entry->fragment->BuildSource(fragment, mask, 0, sources);
    ASSERT_TRUE(BuildProgramWithLayout(program.gl, vertex, fragment, *GetBillboardVertexLayout(false), 0))
        << "vertex stage:\n" << testing::StageCompileLog(GL_VERTEX_SHADER, vertex) << "\nfragment stage:\n"
        << testing::StageCompileLog(GL_FRAGMENT_SHADER, fragment);
    const bool uniformBuffers = m_device->deviceCaps.m_GLUniformBufferObject;
    ASSERT_TRUE(uniformBuffers) << "the drawing path under test binds blocks";
    EXPECT_EQ(BillboardProgram::SetUp(program, uniformBuffers), 1u) << "BilloardConsts";
    ASSERT_TRUE(Effect::BindBlockToProgram(program, render::HashedName("ViewTransforms"), 0));

    math::Matrix4 view, projection;
    LookAtTheCube(view, projection);
    render::ViewTransforms transforms;
    render::ViewTransforms::SetFromMatrices(transforms, view, projection);
    UniformBufferHistory viewBlock(UniformBufferHistory::kPartBlock);
    ASSERT_TRUE(viewBlock.PushUpload(sizeof transforms, &transforms));

    render::RenderContext* context = m_device->GetContext();
    render::DrawState state;
    render::PipelineState* pipeline = state.GetPipelineState();
    render::RasterState noCulling;
    noCulling.cullFace = 0;
    pipeline->SetRasterOverride(noCulling);
    pipeline->m_bindingGroups[0].uniformBuffers.Set(0, viewBlock.Newest());
    state.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, kWidth, kHeight});

    BillboardProgram drawer;
    const auto drawPixels = [&](BillboardProgram::Batch& batch) {
        return DrawAndReadBack(*context, kBlue, 0x4000 | 0x0100, [&] {
            EXPECT_TRUE(drawer.DrawBatch(*context, state, batch, uniformBuffers));
        });
    };

    BillboardProgram::Batch packedBatch;
    packedBatch.program = &program;
    packedBatch.geometry = &packed;
    BillboardProgram::Batch fullBatch = packedBatch;
    fullBatch.geometry = &full;
    fullBatch.consts.modelMatrix[12] = -kFarShift;
    const std::vector<std::uint8_t> packedPixels = drawPixels(packedBatch);
    const std::vector<std::uint8_t> fullPixels = drawPixels(fullBatch);
    EXPECT_EQ(drawer.GetConstUploads(), 2u);

    // The corners on the CPU: each centre plus the corner offset along the camera's right and up.
    const math::Matrix4& cameraAxes = transforms.uInvViewMatrix;
    std::vector<std::array<float, 3>> corners;
    for (const BillboardQuadSpec& quad : kBillboardQuads)
        for (const auto& sign : kBillboardCornerSigns) {
            std::array<float, 3> p{};
            for (int axis = 0; axis < 3; ++axis)
                p[axis] = quad.centre[axis] + sign[0] * quad.half[0] * cameraAxes.m[0][axis] +
                          sign[1] * quad.half[1] * cameraAxes.m[1][axis];
            corners.push_back(p);
        }
    const std::vector<std::uint32_t> allIndices(packed.indices.begin(), packed.indices.end());
    const std::vector<bool> expected = RasteriseTriangles(corners, allIndices, transforms.uViewProjMatrix);
    const std::vector<bool> packedCovered = CoveredOverBlue(packedPixels);
    EXPECT_GT(IntersectionOverUnion(packedCovered, expected), 0.98);
    EXPECT_GT(std::count(packedCovered.begin(), packedCovered.end(), true), kWidth * kHeight / 50);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < packedPixels.size(); i += 4)
        differing += !std::equal(&packedPixels[i], &packedPixels[i] + 4, &fullPixels[i]);
    EXPECT_LE(differing, 4u) << "the 28-byte and 36-byte forms draw the same pixels";

    // The red quad under key 1, the green one under key 2; key 2 hidden leaves the red quad.
    std::vector<DrawRange> ranges(2);
    ranges[0].ownerKey = 1;
    ranges[0].indexEnd = 6;
    ranges[1].ownerKey = 2;
    ranges[1].indexStart = 6;
    ranges[1].indexEnd = 12;
    const std::vector<HiddenMaterial> hidden{{2, 1, 0}};
    packedBatch.ranges = ranges;
    packedBatch.hidden = &hidden;
    const std::vector<std::uint32_t> redIndices(allIndices.begin(), allIndices.begin() + 6);
    EXPECT_GT(IntersectionOverUnion(CoveredOverBlue(drawPixels(packedBatch)),
                                    RasteriseTriangles(corners, redIndices, transforms.uViewProjMatrix)),
              0.98);
    EXPECT_EQ(drawer.GetConstUploads(), 3u);
    drawPixels(packedBatch);
    EXPECT_EQ(drawer.GetConstUploads(), 3u) << "equal constants go up once";

    // The group's draw item draws the same through the renderer's billboard program: the model's
    // matrix moves the far quads back and its hidden material takes the green quad away.
    MeshGroupHandle group = MeshGroup::Make(nullptr);
    FillBillboardQuads(*group->geometry, kFarShift);
    ASSERT_TRUE(group->geometry->Upload());
    group->drawRanges = ranges;
    group->programSet.m_entries[PassType_ForwardLighting].program = programHandle;
    Renderer renderer;
    renderer.context = context;
    renderer.billboardProgram = &drawer;
    const std::int32_t hiddenKeys[] = {2};
    BillboardDrawItem* item = BillboardDrawItem::Create(group.get(), 0.0f, hiddenKeys);
    ASSERT_NE(item, nullptr);
    item->modelMatrix.m[3][0] = -kFarShift;
    EffectRegistry registry(nullptr, false);
    RenderList list;
    const std::vector<std::uint8_t> itemPixels =
        DrawItemOverBlue(renderer, *item, state, list, PassType_ForwardLighting, registry, 0x4000 | 0x0100);
    EXPECT_GT(IntersectionOverUnion(CoveredOverBlue(itemPixels),
                                    RasteriseTriangles(corners, redIndices, transforms.uViewProjMatrix)),
              0.98);
    item->Release();
    group.reset();

    BillboardProgram::Batch missing = packedBatch;
    missing.program = nullptr;
    EXPECT_FALSE(drawer.DrawBatch(*context, state, missing, uniformBuffers));

    // With the group's atlas bound each quad takes its material's texture: an atlas of one red
    // cell for slot 0 keeps the red quad and blackens the green one.
    const auto makeTexture = [](std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& texels) {
        render::TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = render::TextureFormat_RGBA8;
        desc.mipLevels = 1;
        auto texture = kor::MakeShared<render::Texture_OGL>(0x0DE1u);
        EXPECT_TRUE(texture->Create(desc, texels.data(), texels.size()));
        render::SamplerState nearest;
        nearest.filter = 0;
        texture->SetSamplerState(nearest, true);
        return texture;
    };
    std::vector<std::uint8_t> cell;
    for (int i = 0; i < 16; ++i)
        cell.insert(cell.end(), {255, 0, 0, 255});
    // The settings block of slot 0: corner cell (0, 0), one cell wide, no ninth bits.
    std::vector<std::uint8_t> settings(3 * 4 * 4, 0);
    settings[2 * 4] = 1;
    const auto atlasTexture = makeTexture(4, 4, cell);
    const auto settingsTexture = makeTexture(3, 4, settings);
    render::DrawState atlasState(state);
    atlasState.GetPipelineState()->SetTexture(0, atlasTexture.Get(),
                                              program.gl.GetUniformLocation(render::HashedName("uTextureAtlas")));
    atlasState.GetPipelineState()->SetTexture(
        1, settingsTexture.Get(), program.gl.GetUniformLocation(render::HashedName("uTextureAtlasSettings")));
    BillboardProgram::Batch atlasBatch = packedBatch;
    atlasBatch.ranges = {};
    atlasBatch.hidden = nullptr;
    const float meta[4] = {1.0f, 4.0f, 0.25f, 0.0f};
    std::copy(std::begin(meta), std::end(meta), atlasBatch.consts.atlasMeta);
    const std::vector<std::uint8_t> atlasPixels =
        DrawAndReadBack(*context, kBlue, 0x4000 | 0x0100,
                        [&] { EXPECT_TRUE(drawer.DrawBatch(*context, atlasState, atlasBatch, uniformBuffers)); });
    const auto countPixels = [](const std::vector<std::uint8_t>& pixels, bool green) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            const bool red = pixels[i] > 200 && pixels[i + 1] < 50 && pixels[i + 2] < 50;
            const bool greenPixel = pixels[i] < 50 && pixels[i + 1] > 200 && pixels[i + 2] < 50;
            count += green ? greenPixel : red;
        }
        return count;
    };
    const std::vector<bool> atlasCovered = CoveredOverBlue(atlasPixels);
    EXPECT_GT(IntersectionOverUnion(atlasCovered, expected), 0.98) << "both quads still drawn";
    EXPECT_GT(countPixels(packedPixels, true), 100u);
    EXPECT_EQ(countPixels(atlasPixels, true), 0u) << "the green quad took the red texture";
    EXPECT_GT(countPixels(atlasPixels, false), 100u);
    atlasTexture->ReleaseGLObjects();
    settingsTexture->ReleaseGLObjects();

    program.gl.Release();
    SetUniformBlockErrorFunction(nullptr);
}

// A billboard program (of the billboard type) built with the full billboard layout.
::testing::AssertionResult BuildBillboardProgram(ShaderProgram& program)
{
    return BuildTypeProgram(program, *GetBillboardVertexLayout(false));
}

// Three quads of an animated model's group (half size 6): one on no bone, one on bone key 40 and
// one on joint key 24 alone; the pose double moves bone key k by (k, 0, 0). The first quad also
// names billboard label key 3.
struct BonedQuad {
    math::Vector3 centre;
    std::uint16_t bone;
    std::uint16_t joint;
    float shift;
};
constexpr float kBonedQuadHalf = 6.0f;
const BonedQuad kBonedQuads[] = {
    {{-30.0f, 0.0f, 0.0f}, 0xFFFF, 0xFFFF, 0.0f},
    {{-10.0f, -20.0f, 0.0f}, 40, 0xFFFF, 40.0f},
    {{-20.0f, 20.0f, 0.0f}, 0xFFFF, 24, 24.0f},
};

// The billboard program built to move quads by bones draws an animated model's group where a CPU
// placement of its posed quads puts them: each quad's centre moved by its bone (a joint-only quad
// by its joint), the corners along the camera's axes; the first quad's billboard label scales,
// turns and shifts its corner in view space. Without animation the quads stand at rest.
TEST_F(ModelUploadGlTest, AnAnimatedGroupsQuadsFollowTheirBones)
{
    SetUniformBlockErrorFunction(&FailOnModelBlockError);
    InstallStoredShaderTexts();
    testing::GeometryBuilder builder;
    for (const BonedQuad& quad : kBonedQuads) {
        testing::BuilderQuad q;
        q.position = quad.centre;
        q.halfWidth = kBonedQuadHalf;
        q.halfHeight = kBonedQuadHalf;
        q.boneKey = quad.bone;
        q.jointKey = quad.joint;
        q.billboardLabelKey = &quad == &kBonedQuads[0] ? 3 : 0xFFFF;
        builder.AddQuad(q);
    }
    Model model;
    MeshGroupHandle group = MeshGroup::Make(&model);
    MeshGroupGeometry& geometry = *group->geometry;
    ASSERT_TRUE(geometry.DecodeQuads(builder.GroupBlock()));
    ASSERT_EQ(geometry.jointCount, 1u);
    ASSERT_TRUE(geometry.Upload());
    MeshGroup& part = *group;
    model.meshGroups.push_back(std::move(group));

    FeatureMask mask;
    mask.Set(Feature::VIEW_TRANSFORMS);
    mask.Set(Feature::ANIMATION_VERTEX);
    const kor::shared_ptr<ShaderProgram> programHandle =
        kor::MakeShared<ShaderProgram>(static_cast<std::uint32_t>(ProgramType::ModelBillboard), mask, 0, 0);
    ASSERT_TRUE(BuildBillboardProgram(*programHandle));
    const bool uniformBuffers = m_device->deviceCaps.m_GLUniformBufferObject;
    ASSERT_TRUE(uniformBuffers) << "the drawing path under test binds blocks";
    EXPECT_EQ(BillboardProgram::SetUp(*programHandle, uniformBuffers), 2u) << "VertexTransformData and BilloardConsts";
    ASSERT_TRUE(Effect::BindBlockToProgram(*programHandle, render::HashedName("ViewTransforms"), 0));
    part.programSet.m_entries[PassType_ForwardLighting].program = programHandle;

    CubeTestView camera;
    render::RenderContext* context = m_device->GetContext();
    BillboardProgram drawer;
    Renderer renderer;
    renderer.context = context;
    renderer.billboardProgram = &drawer;
    EffectRegistry registry(nullptr, false);
    RenderList list;
    const auto drawItem = [&] {
        BillboardDrawItem* item = BillboardDrawItem::Create(&part, 0.0f, {});
        const std::vector<bool> covered = CoveredOverBlue(
            DrawItemOverBlue(renderer, *item, camera.state, list, PassType_ForwardLighting, registry, 0x4000 | 0x0100));
        item->Release();
        return covered;
    };

    // The corners on the CPU: each (moved) centre plus the corner, taken through the label's
    // scale, turn and shift, along the camera's right and up axes.
    const math::Matrix4& axes = camera.transforms.uInvViewMatrix;
    const auto place = [&](bool posed, const float label[5]) {
        std::vector<std::array<float, 3>> corners;
        for (const BonedQuad& quad : kBonedQuads)
            for (const auto& sign : kBillboardCornerSigns) {
                float cx = sign[0] * kBonedQuadHalf;
                float cy = sign[1] * kBonedQuadHalf;
                if (label && &quad == &kBonedQuads[0]) {
                    const float sx = cx * label[2];
                    const float sy = cy * label[3];
                    cx = std::cos(label[4]) * sx - std::sin(label[4]) * sy + label[0];
                    cy = std::sin(label[4]) * sx + std::cos(label[4]) * sy + label[1];
                }
                const float centre[3] = {quad.centre.x + (posed ? quad.shift : 0.0f), quad.centre.y, quad.centre.z};
                std::array<float, 3> p{};
                for (int axis = 0; axis < 3; ++axis)
                    p[axis] = centre[axis] + cx * axes.m[0][axis] + cy * axes.m[1][axis];
                corners.push_back(p);
            }
        const std::vector<std::uint32_t> indices(geometry.indices.begin(), geometry.indices.end());
        return RasteriseTriangles(corners, indices, camera.transforms.uViewProjMatrix);
    };
    const std::vector<bool> rest = place(false, nullptr);
    const std::vector<bool> posed = place(true, nullptr);
    ASSERT_LT(IntersectionOverUnion(rest, posed), 0.5) << "the bones must move the quads";

    // Not animated: the rest pose's identity bones.
    EXPECT_GT(IntersectionOverUnion(drawItem(), rest), 0.98);
    EXPECT_EQ(drawer.GetPosedDraws(), 0u);

    // Posed by the model's controller, as a frame's skinning preparation does.
    auto provider = kor::MakeShared<testing::PoseProviderDouble>();
    model.poseProvider = provider;
    model.PrepareSkinning(nullptr, 1, 0);
    ASSERT_EQ(part.skinning.animationSource, provider.Get());
    EXPECT_GT(IntersectionOverUnion(drawItem(), posed), 0.98);
    EXPECT_EQ(drawer.GetPosedDraws(), 1u);

    // Billboard label 3: shift (4, -2), scale (2, 1), a quarter turn, as the animation's channel
    // that the next frame's pose computation takes.
    const float label[5] = {4.0f, -2.0f, 2.0f, 1.0f, 1.5707964f};
    const float channel[8] = {label[0], label[1], label[2], label[3], label[4], 0.0f, 0.0f, 0.0f};
    provider->fixedChannel8 = channel;
    model.PrepareSkinning(nullptr, 2, 0);
    const std::vector<bool> labelled = place(true, label);
    ASSERT_LT(IntersectionOverUnion(labelled, posed), 0.95);
    EXPECT_GT(IntersectionOverUnion(drawItem(), labelled), 0.98);

    part.skinning.WaitForPose();
    part.skinning.animationSource = nullptr;
    part.programSet.m_entries[PassType_ForwardLighting].program = {};
    programHandle->gl.Release();
    SetUniformBlockErrorFunction(nullptr);
}

// A flat model quad (half size 16 at height 16, facing up, one vertex colour) as a model record.
std::vector<std::uint8_t> UpFacingQuadRecord(std::uint16_t colour)
{
    DecodedModelRecord record;
    record.header.version = 5;
    record.blocks.emplace_back();
    record.blocks[0].flags = kRecordColours;
    RecordPrimitive primitive;
    for (const auto& corner : kCubeCorners[2]) {
        RecordVertex v;
        for (int axis = 0; axis < 3; ++axis)
            v.position[axis] = corner[axis];
        v.normal[1] = 127;
        v.colour = colour;
        v.alpha = 255;
        record.blocks[0].vertices.push_back(v);
    }
    for (std::uint32_t i : kCubeFaceIndices)
        primitive.indices.push_back(i);
    record.primitives.push_back(primitive);
    return testing::ModelRecordWriter::Write(record);
}

// The up-facing quad's draw matrix: scaled by scale, standing at (middle, 0, middle).
void ScaleAndStandAt(math::Matrix4& matrix, float scale, float middle)
{
    matrix.m[0][0] = scale;
    matrix.m[1][1] = scale;
    matrix.m[2][2] = scale;
    matrix.m[3][0] = middle;
    matrix.m[3][2] = middle;
}

// A model standing in the middle of square (50, 50), scaled to a 3,200-wide up-facing quad and seen
// straight from above, drawn through its forward draw item with the real model program. Without
// point lighting each pixel is the vertex colour under the key light; with the square's point-light
// index effect on the item (one light of reach 2,000 at height 200 above the quad's middle, footprint
// 5 x 5 tiles) each pixel adds the vertex colour times the light's colour x (1 - d / r) x the cosine
// to the light inside the footprint, as a CPU reference says; outside it nothing changes. Drawn as a
// model whose vertices carry their map tile (all the light's middle tile), every pixel takes that
// tile's light, also outside the footprint.
TEST_F(ModelUploadGlTest, TheForwardItemLightsTheModelWithItsSquaresPointLights)
{
    SetUniformBlockErrorFunction(&FailOnModelBlockError);
    InstallStoredShaderTexts();
    ASSERT_TRUE(m_device->deviceCaps.m_GLUniformBufferObject) << "the drawing path under test binds blocks";
    const std::vector<std::uint8_t> bytes = UpFacingQuadRecord(48);
    auto model = std::make_unique<Model>();
    ASSERT_TRUE(model->Decode(bytes.data(), bytes.size()));
    model->ComputeBounds();
    MaterialList materials;  // no materials: the vertex colours as they are
    model->ApplyMaterials(&materials, nullptr);
    LodPrimitive& primitive = *model->lodMeshes[0]->primitives[0];
    // The lit vertex colour, read before the upload lets the vertices go.
    const PrimitiveGeometry& geometry = *primitive.GetGeometry();
    ASSERT_FALSE(geometry.vertices.empty());
    float albedo[3];
    for (int c = 0; c < 3; ++c)
        albedo[c] = geometry.vertices[0].litColour[c] / 255.0f;
    ASSERT_GT(albedo[0] + albedo[1] + albedo[2], 0.3f) << "a colour the light can brighten";
    constexpr int kMiddleTile = (testing::kReferenceFirstTile + testing::kReferenceLastTile) / 2;
    model->SetTilePositions(0, kMiddleTile, kMiddleTile, kMiddleTile, kMiddleTile, 1, 1);
    model->QueueUpload();
    model->WaitForUpload();
    ASSERT_EQ(model->GetLoadState(), ModelLoadState::Ready);

    constexpr float kOrigin = testing::kReferenceSquareOrigin;
    constexpr float kMiddle = testing::kReferenceSquareMiddle;
    constexpr float kScale = 100.0f;
    constexpr float kTop = 16.0f * kScale;
    constexpr float kHalf = 1500.0f;  // the view's half width, inside the quad's 1,600
    constexpr float kRadius = 2000.0f;
    constexpr float kLightHeight = 200.0f;
    const float lightColour[3] = {1.0f, 0.6f, 0.2f};

    PointLightGrid grid;
    ASSERT_TRUE(testing::RebuildWithOneMiddleLight(grid, kTop + kLightHeight, kRadius, lightColour));
    PointLightIndicesEffect squareLights(nullptr);
    squareLights.m_unit = PointLightIndicesEffect::kUnitKey;
    squareLights.m_texture = grid.texture;
    ASSERT_TRUE(squareLights.Setup());
    const float intensity[1] = {1.0f};
    squareLights.SetLightValues(intensity);

    // The camera 5,000 above the middle looking down, orthographic over 3,000 x 3,000.
    CubeTestView camera;
    camera.LookDownOn(kMiddle, kHalf);

    ModelProgram drawer;
    Renderer renderer;
    renderer.context = m_device->GetContext();
    renderer.modelProgram = &drawer;
    EffectRegistry registry(nullptr, false);
    RenderList list;
    ModelDrawBlockUpload drawBlock;
    const auto drawWith = [&](bool pointLighting, Effect* effect, bool tilePositions) {
        FeatureMask mask;
        mask.Set(Feature::VIEW_TRANSFORMS);
        if (pointLighting)
            mask.Set(Feature::POINT_LIGHTING);
        const kor::shared_ptr<ShaderProgram> handle = kor::MakeShared<ShaderProgram>(
            static_cast<std::uint32_t>(ProgramType::ModelGeometry), mask, 0, 0);
        EXPECT_TRUE(BuildModelTypeProgram(*handle));
        EXPECT_TRUE(Effect::BindBlockToProgram(*handle, render::HashedName("ViewTransforms"), 0));
        PassProgramEntry& entry = primitive.programSet.m_entries[PassType_ForwardLighting];
        entry.program = handle;
        entry.effective = mask;
        ModelDrawItem* item = ModelDrawItem::Create(&primitive, 0.0f, {});
        ScaleAndStandAt(item->modelMatrix, kScale, kMiddle);
        item->drawBlockUpload = &drawBlock;
        item->tilePositions = tilePositions;
        item->pointLights = effect;
        const std::vector<std::uint8_t> pixels =
            DrawItemOverBlue(renderer, *item, camera.state, list, PassType_ForwardLighting, registry);
        item->Release();
        entry.program = {};
        handle->gl.Release();
        return pixels;
    };
    const std::vector<std::uint8_t> unlit = drawWith(false, nullptr, false);
    const std::vector<std::uint8_t> lit = drawWith(true, &squareLights, false);
    const std::vector<std::uint8_t> byTile = drawWith(true, &squareLights, true);

    // The key light of the fragment main on an up-facing surface: 0.6 + 0.4 x 0.85. Pixels within
    // one pixel of a tile edge are left out.
    constexpr float kBase = 0.6f + 0.4f * 0.85f;
    constexpr float kPixel = 2.0f * kHalf / kWidth;
    int brightened = 0;
    int unchanged = 0;
    int brightenedByTile = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The light and its footprint are symmetric about the middle, so the picture's
            // orientation does not matter.
            const float wx = kMiddle - kHalf + (static_cast<float>(x) + 0.5f) * kPixel;
            const float wz = kMiddle - kHalf + (static_cast<float>(y) + 0.5f) * kPixel;
            float amount = 0.0f;
            if (!testing::PointLightTermOnSurface(wx, wz, kOrigin, kOrigin, kMiddle, kMiddle, kLightHeight, kRadius,
                                                  testing::kReferenceFirstTile, testing::kReferenceLastTile, kPixel,
                                                  amount))
                continue;
            const std::size_t at = static_cast<std::size_t>((y * kWidth + x) * 4);
            for (int c = 0; c < 3; ++c) {
                const int base = static_cast<int>(std::lround(albedo[c] * kBase * 255.0f));
                const int expected = static_cast<int>(
                    std::lround(std::min(albedo[c] * (kBase + lightColour[c] * amount), 1.0f) * 255.0f));
                EXPECT_LE(std::abs(static_cast<int>(unlit[at + c]) - base), 2) << "unlit " << x << "," << y;
                EXPECT_LE(std::abs(static_cast<int>(lit[at + c]) - expected), 3)
                    << "lit " << x << "," << y << " channel " << c;
            }
            (amount > 0.05f ? brightened : unchanged) += 1;
            float tileAmount = 0.0f;
            testing::PointLightTermOnSurface(wx, wz, kOrigin, kOrigin, kMiddle, kMiddle, kLightHeight, kRadius, 0, 63,
                                             kPixel, tileAmount);
            for (int c = 0; c < 3; ++c) {
                const int expected = static_cast<int>(
                    std::lround(std::min(albedo[c] * (kBase + lightColour[c] * tileAmount), 1.0f) * 255.0f));
                EXPECT_LE(std::abs(static_cast<int>(byTile[at + c]) - expected), 3)
                    << "by tile " << x << "," << y << " channel " << c;
            }
            brightenedByTile += amount <= 0.05f && tileAmount > 0.05f ? 1 : 0;
        }
    }
    EXPECT_GT(brightened, 500);
    EXPECT_GT(unchanged, 500);
    EXPECT_GT(brightenedByTile, 500) << "lit outside the light's footprint by the vertices' tile";

    squareLights.ReleaseBuffers();
    grid.ReleaseTexture(50, 50);
    SetUniformBlockErrorFunction(nullptr);
    model.reset();
}

// The same up-facing quad drawn through its forward item with the sun's shadows on: the atlas of a
// real sun shadow pass holds depth 0 (a caster right at the sun) over its left half and 1 (nothing)
// over its right, and the cascade's texture matrix spreads the view's width over the atlas. Where
// the quad lies over the left half its key light is gone (the ambient floor alone), over the right
// half it keeps the lit colour; away from the middle column by two pixels.
TEST_F(ModelUploadGlTest, TheForwardItemTakesTheSunsShadowFromTheAtlas)
{
    SetUniformBlockErrorFunction(&FailOnModelBlockError);
    InstallStoredShaderTexts();
    ASSERT_TRUE(m_device->deviceCaps.m_GLUniformBufferObject) << "the drawing path under test binds blocks";
    const std::vector<std::uint8_t> bytes = UpFacingQuadRecord(48);
    auto model = std::make_unique<Model>();
    ASSERT_TRUE(model->Decode(bytes.data(), bytes.size()));
    model->ComputeBounds();
    MaterialList materials;
    model->ApplyMaterials(&materials, nullptr);
    LodPrimitive& primitive = *model->lodMeshes[0]->primitives[0];
    float albedo[3];
    for (int c = 0; c < 3; ++c)
        albedo[c] = primitive.GetGeometry()->vertices[0].litColour[c] / 255.0f;
    model->QueueUpload();
    model->WaitForUpload();
    ASSERT_EQ(model->GetLoadState(), ModelLoadState::Ready);

    // The atlas: two 128-texel cascades wide, its depth cleared per half.
    render::RenderTargetPool targets("SunShadowModelTest", 4, -1, false);
    SunShadowPass pass(&targets, &m_device->deviceCaps);
    SunShadowSettings settings;
    settings.cascadeSize = 256;
    ASSERT_TRUE(pass.Configure(settings));
    const std::int32_t atlasSize = pass.GetAtlasSize();
    ASSERT_GT(atlasSize, 0);
    render::RenderContext& context = *m_device->GetContext();
    const render::ClearColourValue white{{1.0f, 1.0f, 1.0f, 1.0f}};
    ASSERT_TRUE(context.BeginFrame(false));
    context.SetScissor(true, 0, 0, atlasSize / 2, atlasSize);
    context.Clear(pass.GetAtlas().Get(), &white, 1, 0.0f, 0, 0x100);
    context.SetScissor(true, atlasSize / 2, 0, atlasSize / 2, atlasSize);
    context.Clear(pass.GetAtlas().Get(), &white, 1, 1.0f, 0, 0x100);
    context.SetScissor(false, 0, 0, atlasSize, atlasSize);
    context.EndFrame();

    constexpr float kMiddle = testing::kReferenceSquareMiddle;
    constexpr float kScale = 100.0f;
    constexpr float kHalf = 1500.0f;
    BindingSlotTable units;
    EffectHost host;
    host.textureUnits = &units;
    EffectRegistry registry(
        [&host](std::uint32_t feature) -> std::unique_ptr<Effect> {
            if (feature == static_cast<std::uint32_t>(Feature::SUNLIGHT_SHADOWS))
                return std::make_unique<SunlightShadowsEffect>(&host);
            return std::make_unique<PlaceholderEffect>();
        },
        false);
    registry.SetFeature(static_cast<std::uint32_t>(Feature::SUNLIGHT_SHADOWS), true);
    auto& sun = *static_cast<SunlightShadowsEffect*>(
        registry.GetEffect(static_cast<std::uint32_t>(Feature::SUNLIGHT_SHADOWS)));
    sun.SetShadowMaps(&pass);
    // Cascade 0 everywhere, no fading, full strength; u runs with x and v with z across the view,
    // the reference depth 0.5.
    SunlightShadowsBlock& block = sun.m_block;
    block.uCascadeFrustumViewDepths = {1.0e9f, 1.0e9f, 1.0e9f, 1.0e9f};
    block.uSunlightFadeAttenParams = {1.0e9f, 2.0e9f, 0.0f, 0.0f};
    block.uCascadeSplitSelectionFlags = {1.0f, 1.0f, 1.0f, 1.0f};
    block.uMappingParams = {1.0f / static_cast<float>(atlasSize), 0.0f, 1.0f, 1.0f};
    block.uCascadeMinAtlasExtents[0] = {0.0f, 0.0f, 1.0f, 1.0f};
    math::Matrix4 toAtlas;
    toAtlas.m[0][0] = 1.0f / (2.0f * kHalf);
    toAtlas.m[3][0] = -(kMiddle - kHalf) / (2.0f * kHalf);
    toAtlas.m[1][1] = 0.0f;
    toAtlas.m[2][1] = 1.0f / (2.0f * kHalf);
    toAtlas.m[3][1] = -(kMiddle - kHalf) / (2.0f * kHalf);
    toAtlas.m[2][2] = 0.0f;
    block.uSunlightViewProjTexMatrix[0] = toAtlas;
    sun.UploadBlock();

    CubeTestView camera;
    camera.LookDownOn(kMiddle, kHalf);

    ModelProgram drawer;
    Renderer renderer;
    renderer.context = &context;
    renderer.modelProgram = &drawer;
    RenderList list;
    ModelDrawBlockUpload drawBlock;
    FeatureMask mask;
    mask.Set(Feature::VIEW_TRANSFORMS);
    mask.Set(Feature::SUNLIGHT_SHADOWS);
    const kor::shared_ptr<ShaderProgram> handle =
        kor::MakeShared<ShaderProgram>(static_cast<std::uint32_t>(ProgramType::ModelGeometry), mask, 0, 0);
    ASSERT_TRUE(BuildModelTypeProgram(*handle));
    EXPECT_TRUE(Effect::BindBlockToProgram(*handle, render::HashedName("ViewTransforms"), 0));
    sun.BindUniformBlock(*handle);
    PassProgramEntry& entry = primitive.programSet.m_entries[PassType_ForwardLighting];
    entry.program = handle;
    entry.effective = mask;
    ModelDrawItem* item = ModelDrawItem::Create(&primitive, 0.0f, {});
    ScaleAndStandAt(item->modelMatrix, kScale, kMiddle);
    item->drawBlockUpload = &drawBlock;
    const std::vector<std::uint8_t> pixels =
        DrawItemOverBlue(renderer, *item, camera.state, list, PassType_ForwardLighting, registry);
    item->Release();
    entry.program = {};
    handle->gl.Release();

    // Which screen side the atlas's left half lands on depends on the camera's turn: the shadowed
    // side is the one whose pixels carry the ambient floor alone.
    constexpr float kLit = 0.6f + 0.4f * 0.85f;
    constexpr float kShadowed = 0.6f;
    const auto pixelAt = [&](int x, int y, int c) {
        return static_cast<int>(pixels[static_cast<std::size_t>((y * kWidth + x) * 4 + c)]);
    };
    const auto expected = [&](float light, int c) { return static_cast<int>(std::lround(albedo[c] * light * 255.0f)); };
    const bool leftShadowed = std::abs(pixelAt(4, kHeight / 2, 0) - expected(kShadowed, 0)) <= 2;
    int shadowed = 0;
    int lit = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (std::abs(2 * x + 1 - kWidth) <= 4)
                continue;
            const bool inShadow = (x < kWidth / 2) == leftShadowed;
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(std::abs(pixelAt(x, y, c) - expected(inShadow ? kShadowed : kLit, c)), 2)
                    << x << "," << y << " channel " << c << (inShadow ? " in shadow" : " lit");
            (inShadow ? shadowed : lit) += 1;
        }
    }
    EXPECT_GT(shadowed, 4000);
    EXPECT_GT(lit, 4000);

    sun.SetShadowMaps(nullptr);
    pass.ReleaseAtlas();
    sun.ReleaseBuffers();
    SetUniformBlockErrorFunction(nullptr);
    model.reset();
}

// An item drawn in the query pass with a samples-passed query brackets its draw with it: once the
// query's ring of four is full, the answer read behind the draws is the cube's fragments (its front
// and back faces over every pixel it covers, depth writes off); behind a nearer depth everywhere
// none pass.
TEST_F(ModelUploadGlTest, AQueryItemCountsTheSamplesItsDrawPasses)
{
    SetUniformBlockErrorFunction(&FailOnModelBlockError);
    InstallStoredShaderTexts();
    std::unique_ptr<Model> model = UploadedCube();
    ASSERT_TRUE(model);
    ASSERT_TRUE(m_device->deviceCaps.m_GLOcclusionQuery);
    FeatureMask mask;
    mask.Set(Feature::VIEW_TRANSFORMS);
    const kor::shared_ptr<ShaderProgram> handle =
        kor::MakeShared<ShaderProgram>(static_cast<std::uint32_t>(ProgramType::ModelGeometry), mask, 0, 0);
    ASSERT_TRUE(BuildModelTypeProgram(*handle));
    ASSERT_TRUE(Effect::BindBlockToProgram(*handle, render::HashedName("ViewTransforms"), 0));
    LodPrimitive& primitive = *model->lodMeshes[0]->primitives[0];
    PassProgramEntry& entry = primitive.programSet.m_entries[PassType_Query];
    entry.program = handle;
    entry.effective = mask;

    CubeTestView camera;
    render::DepthStencilState tested;
    tested.depthWrite = 0;
    camera.state.GetPipelineState()->SetDepthStencilOverride(tested);
    ModelDrawBlockUpload drawBlock;
    ModelProgram drawer;
    Renderer renderer;
    renderer.context = m_device->GetContext();
    renderer.modelProgram = &drawer;
    EffectRegistry registry(nullptr, false);
    RenderList list;
    render::GpuQuerySet queries;
    queries.Initialise(render::GpuQuery::SamplesPassed, 1);
    render::GpuQuery& query = *queries.Get(0);
    ModelDrawItem* item = ModelDrawItem::Create(&primitive, 0.0f, {});
    ASSERT_NE(item, nullptr);
    item->drawBlockUpload = &drawBlock;
    item->query = &query;
    // Four frames fill the ring: the last read answers for a frame drawn like these.
    const auto framesBehind = [&](float depth) {
        for (int frame = 0; frame < 4; ++frame)
            DrawAndReadBack(*renderer.context, kBlue, 0x4100, [&] {
                renderer.context->Clear(render::ClearColourValue{}, depth, 0, 0x100);
                render::DrawState itemState(camera.state);
                item->Draw(renderer, itemState, list, PassType_Query, registry);
            });
        std::uint64_t samples = 0;
        EXPECT_TRUE(query.PeekResult(samples));
        return samples;
    };
    std::uint64_t unread = 0;
    EXPECT_FALSE(query.PeekResult(unread)) << "nothing read before the ring is full";

    std::vector<std::array<float, 3>> vertices;
    std::vector<std::uint32_t> indices;
    CubeTriangles(vertices, indices);
    const std::vector<bool> covered = RasteriseTriangles(vertices, indices, camera.transforms.uViewProjMatrix);
    const auto pixels = static_cast<double>(std::count(covered.begin(), covered.end(), true));
    ASSERT_GT(pixels, kWidth * kHeight / 20);
    EXPECT_NEAR(static_cast<double>(framesBehind(1.0f)), 2.0 * pixels, 0.05 * pixels);
    EXPECT_EQ(framesBehind(0.0f), 0u) << "hidden behind the nearer depth";

    item->Release();
    entry.program = {};
    handle->gl.Release();
    SetUniformBlockErrorFunction(nullptr);
    model.reset();
}

// A forward item of a model given its own ambient light (the light of the square an entity
// stands in) draws with that light in the irradiance block; the item of a model without it reads
// the frame's. The program puts the block's last row out as its colour.
TEST_F(ModelUploadGlTest, AForwardItemDrawsWithItsModelsOwnLight)
{
    SetUniformBlockErrorFunction(&FailOnModelBlockError);
    InstallStoredShaderTexts();
    ASSERT_TRUE(m_device->deviceCaps.m_GLUniformBufferObject) << "the drawing path under test binds blocks";
    std::unique_ptr<Model> model = UploadedCube();
    ASSERT_TRUE(model);
    FeatureMask mask;
    mask.Set(Feature::VIEW_TRANSFORMS);
    mask.Set(Feature::IRRADIANCE_LIGHTING);
    const kor::shared_ptr<ShaderProgram> handle =
        kor::MakeShared<ShaderProgram>(static_cast<std::uint32_t>(ProgramType::ModelGeometry), mask, 0, 0);
    // The main's output: the colour it lights.
    std::string fragment;
    ASSERT_TRUE(testing::BuildProgramWithOutput(*handle, *GetModelVertexLayout(),
                                                "gl_FragColor = vec4(uIrradianceSHCoefs[6].xyz, 1.0)", fragment))
        << testing::StageCompileLog(GL_FRAGMENT_SHADER, fragment);
    ASSERT_TRUE(Effect::BindBlockToProgram(*handle, render::HashedName("ViewTransforms"), 0));
    const auto irradianceBit = static_cast<std::uint32_t>(Feature::IRRADIANCE_LIGHTING);
    EffectRegistry registry(
        [irradianceBit](std::uint32_t feature) -> std::unique_ptr<Effect> {
            if (feature == irradianceBit)
                return std::make_unique<IrradianceSHEffect>();
            return nullptr;
        },
        true);
    registry.SetFeature(irradianceBit, true);
    auto* irradiance = FindEffect<IrradianceSHEffect>(registry, irradianceBit);
    ASSERT_NE(irradiance, nullptr);
    IrradianceSH frame = IrradianceSH::Neutral();
    frame.coefficients[6] = {0.25f, 0.5f, 0.75f, 0.0f};
    irradiance->SetCoefficients(frame);
    registry.UpdateAll();
    registry.BindEffectBlocks(*handle, mask);
    LodPrimitive& primitive = *model->lodMeshes[0]->primitives[0];
    PassProgramEntry& entry = primitive.programSet.m_entries[PassType_ForwardLighting];
    entry.program = handle;
    entry.effective = mask;
    model->lighting.rows[6] = {0.75f, 0.25f, 0.5f, 0.0f};
    model->lighting.set = true;

    CubeTestView camera;
    ModelDrawBlockUpload drawBlock;
    ModelProgram drawer;
    Renderer renderer;
    renderer.context = m_device->GetContext();
    renderer.modelProgram = &drawer;
    RenderList list;
    const auto centreOf = [&](const ModelLighting* lighting) {
        ModelDrawItem* item = ModelDrawItem::Create(&primitive, 0.0f, {});
        item->drawBlockUpload = &drawBlock;
        item->lighting = lighting;
        const std::vector<std::uint8_t> pixels =
            DrawItemOverBlue(renderer, *item, camera.state, list, PassType_ForwardLighting, registry);
        item->Release();
        const std::size_t centre = static_cast<std::size_t>((kHeight / 2 * kWidth + kWidth / 2) * 4);
        return std::array<int, 3>{pixels[centre], pixels[centre + 1], pixels[centre + 2]};
    };
    const std::array<int, 3> own = centreOf(&model->lighting);
    const std::array<int, 3> framed = centreOf(nullptr);
    const float ownRow[3] = {0.75f, 0.25f, 0.5f};
    const float frameRow[3] = {0.25f, 0.5f, 0.75f};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(own[c], ownRow[c] * 255.0f, 1.5) << c;
        EXPECT_NEAR(framed[c], frameRow[c] * 255.0f, 1.5) << c;
    }

    entry.program = {};
    handle->gl.Release();
    irradiance->ReleaseBuffers();
    SetUniformBlockErrorFunction(nullptr);
    model.reset();
}

// The real model program lights an up-facing quad with the irradiance its draw is handed: the
// frame's block for an item of a model without light of its own, the model's own lighting (its
// square's) otherwise. Every pixel is the vertex colour under 0.6 of the CPU's diffuse light of
// that probe for the up normal plus the fixed key light (0.4 x 0.85).
TEST_F(ModelUploadGlTest, TheForwardItemIsLitByTheIrradianceItIsHanded)
{
    SetUniformBlockErrorFunction(&FailOnModelBlockError);
    InstallStoredShaderTexts();
    ASSERT_TRUE(m_device->deviceCaps.m_GLUniformBufferObject) << "the drawing path under test binds blocks";
    const std::vector<std::uint8_t> bytes = UpFacingQuadRecord(48);
    auto model = std::make_unique<Model>();
    ASSERT_TRUE(model->Decode(bytes.data(), bytes.size()));
    model->ComputeBounds();
    MaterialList materials;  // no materials: the vertex colours as they are
    model->ApplyMaterials(&materials, nullptr);
    LodPrimitive& primitive = *model->lodMeshes[0]->primitives[0];
    const PrimitiveGeometry& geometry = *primitive.GetGeometry();
    ASSERT_FALSE(geometry.vertices.empty());
    float albedo[3];
    for (int c = 0; c < 3; ++c)
        albedo[c] = geometry.vertices[0].litColour[c] / 255.0f;
    ASSERT_GT(albedo[0] + albedo[1] + albedo[2], 0.3f);
    model->QueueUpload();
    model->WaitForUpload();
    ASSERT_EQ(model->GetLoadState(), ModelLoadState::Ready);

    FeatureMask mask;
    mask.Set(Feature::VIEW_TRANSFORMS);
    mask.Set(Feature::IRRADIANCE_LIGHTING);
    const kor::shared_ptr<ShaderProgram> handle =
        kor::MakeShared<ShaderProgram>(static_cast<std::uint32_t>(ProgramType::ModelGeometry), mask, 0, 0);
    ASSERT_TRUE(BuildModelTypeProgram(*handle));
    ASSERT_TRUE(Effect::BindBlockToProgram(*handle, render::HashedName("ViewTransforms"), 0));
    const auto irradianceBit = static_cast<std::uint32_t>(Feature::IRRADIANCE_LIGHTING);
    EffectRegistry registry(
        [irradianceBit](std::uint32_t feature) -> std::unique_ptr<Effect> {
            if (feature == irradianceBit)
                return std::make_unique<IrradianceSHEffect>();
            return nullptr;
        },
        true);
    registry.SetFeature(irradianceBit, true);
    auto* irradiance = FindEffect<IrradianceSHEffect>(registry, irradianceBit);
    ASSERT_NE(irradiance, nullptr);
    const testing::ProbeChannels probes[2] = {testing::WarmProbe(), testing::CoolProbe()};
    IrradianceSH frame, own;
    IrradianceSH::PackCoefficients(frame, probes[0].red, probes[0].green, probes[0].blue, 1.0f, 1.0f, 1.0f);
    IrradianceSH::PackCoefficients(own, probes[1].red, probes[1].green, probes[1].blue, 1.0f, 1.0f, 1.0f);
    irradiance->SetCoefficients(frame);
    registry.UpdateAll();
    registry.BindEffectBlocks(*handle, mask);
    PassProgramEntry& entry = primitive.programSet.m_entries[PassType_ForwardLighting];
    entry.program = handle;
    entry.effective = mask;
    model->lighting.rows = own.coefficients;
    model->lighting.set = true;

    constexpr float kMiddle = testing::kReferenceSquareMiddle;
    constexpr float kScale = 100.0f;
    CubeTestView camera;
    camera.LookDownOn(kMiddle, 1500.0f);
    ModelDrawBlockUpload drawBlock;
    ModelProgram drawer;
    Renderer renderer;
    renderer.context = m_device->GetContext();
    renderer.modelProgram = &drawer;
    RenderList list;
    const auto drawWith = [&](const ModelLighting* lighting) {
        ModelDrawItem* item = ModelDrawItem::Create(&primitive, 0.0f, {});
        ScaleAndStandAt(item->modelMatrix, kScale, kMiddle);
        item->drawBlockUpload = &drawBlock;
        item->lighting = lighting;
        const std::vector<std::uint8_t> pixels =
            DrawItemOverBlue(renderer, *item, camera.state, list, PassType_ForwardLighting, registry);
        item->Release();
        return pixels;
    };
    const std::vector<std::uint8_t> drawn[2] = {drawWith(nullptr), drawWith(&model->lighting)};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "the frame's block" : "the model's own lighting");
        const std::array<float, 3> light = testing::DiffuseProbeLight(probes[i], 0.0f, 1.0f, 0.0f);
        int expected[3];
        for (int c = 0; c < 3; ++c)
            expected[c] = static_cast<int>(std::lround(albedo[c] * (0.6f * light[c] + 0.4f * 0.85f) * 255.0f));
        for (std::size_t at = 0; at < drawn[i].size(); at += 4)
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(std::abs(static_cast<int>(drawn[i][at + c]) - expected[c]), 2)
                    << "pixel " << at / 4 % kWidth << ", " << at / 4 / kWidth << " channel " << c;
    }

    entry.program = {};
    handle->gl.Release();
    irradiance->ReleaseBuffers();
    SetUniformBlockErrorFunction(nullptr);
    model.reset();
}

}  // namespace
}  // namespace kor::graphics
