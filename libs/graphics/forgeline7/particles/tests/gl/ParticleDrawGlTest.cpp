// The particle renderer on the real renderer (Mesa under Xvfb): the quad index buffer as the GPU
// holds it, a system of 1,000 camera-facing quads drawn by the particle program and counted against
// the analytic projection of their squares, with persistently mapped and unsynchronised stream
// buffers alike, the back-to-front order of two overlapping particles, and each particle's colour
// taken from its material's block of the material atlas.
#include "graphics/forgeline7/particles/ParticleGLBackend.h"
#include "graphics/forgeline7/particles/ParticleSystem.h"
#include "graphics/forgeline7/particles/ParticleSystemRenderer.h"
#include "graphics/shaders/InstalledShaderTexts.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/shaders/effects/WaterViewEffects.h"
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/testing/GLSurface_SDL.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/vertex/VertexArrayCache.h"
#include "hal/render/view/ViewTransforms.h"

#include "core/threadpool/ThreadPool.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 256;
constexpr float kDepth = 100.0f;
// fovY 90 degrees, aspect 1: one unit at depth 100 covers 128 / 100 pixels.
constexpr float kPixelsPerUnit = (kHeight / 2.0f) / kDepth;

class ParticleDrawGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        m_window = render::GLSurface_SDL::Create(kWidth, kHeight, &reason);
        if (!m_window)
            GTEST_SKIP() << "no display for drawing tests: " << reason;
        m_device = render::RenderDevice::Create();
        render::RenderContextSettings settings;
        settings.deferred = false;
        settings.window = m_window;
        settings.skipDefaultObjects = true;
        ASSERT_TRUE(m_device->CreateContext(settings));
        m_device->deviceCaps.m_useVertexArrayCache = true;
        render::VertexArrayCache::Create();
        InstallStoredShaderTexts();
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

// A system of one forward-pass emitter holding the particles given as (x, y, z, size, colour).
struct PlacedParticle {
    float x, y, z, size;
    std::uint32_t colour;
};

kor::shared_ptr<ParticleSystem> MakeParticleSystem(std::vector<kor::shared_ptr<ParticleSystemDefinition>>& keep,
                                                   const std::vector<PlacedParticle>& particles)
{
    auto definition = kor::MakeShared<ParticleSystemDefinition>();
    definition->m_emitters.resize(1);
    definition->m_emitters[0].m_system = definition.Get();
    keep.push_back(definition);
    auto system = kor::MakeShared<ParticleSystem>(definition, ParticleAttachmentState());
    ParticleArrays& arrays = system->m_emitters[0].m_particles;
    for (const PlacedParticle& p : particles)
        arrays.AddParticle(0.5f, 0.0f, 1.0f, {p.x, p.y, p.z}, {}, {0.0f, 1.0f, 0.0f}, p.size, p.size, p.colour, 1,
                           0.0f, 0, 0.0f);
    system->InvalidateSortCache();
    return system;
}

// An RGBA8 texture of one level from texels given row by row.
kor::shared_ptr<render::Texture_OGL> MakeParticleTestTexture(std::int32_t width, std::int32_t height,
                                                             const std::vector<std::uint32_t>& texels)
{
    auto texture = kor::MakeShared<render::Texture_OGL>(GL_TEXTURE_2D);
    render::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = render::TextureFormat_RGBA8;
    EXPECT_TRUE(texture->Create(desc, texels.data(), texels.size() * 4));
    return texture;
}

// The material atlas the frame's batches draw from: by default one white texel, and a settings
// texture of zeros (every slot's texture at cell 0 with no size: the particles keep their colour).
struct ParticleTestAtlas {
    ParticleTestAtlas()
        : atlas(MakeParticleTestTexture(1, 1, {0xFFFFFFFFu})),
          settings(MakeParticleTestTexture(128, 128, std::vector<std::uint32_t>(128 * 128, 0u)))
    {
    }
    kor::shared_ptr<render::Texture_OGL> atlas;
    kor::shared_ptr<render::Texture_OGL> settings;
    std::array<float, 4> meta{};
};

// One frame: the renderer draws the items into the back buffer, read back as RGBA.
struct ParticleFrame {
    ParticleFrame(render::RenderDevice& device, std::int32_t mapType, bool withIndexBuffer = true)
        : renderer(nullptr), backend(MakeShared<render::VertexLayout>(*renderer.GetVertexLayout())),
          programs(shaders, nullptr, true, 0)
    {
        backend.SetMapType(mapType);
        if (withIndexBuffer) {
            EXPECT_TRUE(backend.CreateResources());
        }
        backend.m_atlasUnits[0] = 0;
        backend.m_atlasUnits[1] = 1;
        renderer.SetBackend(&backend);
        renderer.Materials().m_programs = &programs;
        for (std::uint32_t t = 0; t < 6; ++t)
            renderer.Materials().m_materials[t].SetType(t);
        context = device.GetContext();
        math::Matrix4 projection;
        math::PerspectiveMatrix(projection, 3.14159265f / 2.0f, 1.0f, 1.0f, 1000.0f, true);
        render::ViewTransforms transforms;
        render::ViewTransforms::SetFromMatrices(transforms, math::Matrix4(), projection);
        EXPECT_TRUE(viewBlock.Upload(sizeof transforms, &transforms));
        render::PipelineState* pipeline = drawState.GetPipelineState();
        pipeline->m_bindingGroups[0].uniformBuffers.Set(0, viewBlock.GetCurrent());
        drawState.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, kWidth, kHeight});
        pass.context = context;
        pass.drawState = &drawState;
        pass.passKind = kParticlePassKindForward;
        pass.features.Set(Feature::VIEW_TRANSFORMS);
        // Programs built now (synchronously), with the view block at binding 0.
        renderer.Materials().SelectPassPrograms(pass.passKind, pass.features, renderer.GetVertexLayout());
        ShaderProgram* program = renderer.Materials().m_materials[0].m_passPrograms[5].program.Get();
        EXPECT_NE(program, nullptr);
        if (program != nullptr) {
            EXPECT_TRUE(program->gl.IsReady());
            Effect::BindBlockToProgram(*program, render::HashedName("ViewTransforms"), 0);
        }
    }
    ~ParticleFrame()
    {
        renderer.SetBackend(nullptr);
        backend.ReleaseResources(context);
        shaders.Shutdown();
    }

    std::vector<std::uint8_t> Draw(const std::vector<kor::shared_ptr<ParticleSystem>>& systems, float atlasCells = 0.0f,
                                   std::int32_t viewportMap = -1)
    {
        EXPECT_TRUE(context->BeginFrame(false));
        context->Clear(render::ClearColourValue{{0.0f, 0.0f, 0.0f, 1.0f}}, 1.0f, 0, 0x4100);
        auto textures = MakeShared<ParticleTextureSet>();
        textures->atlas = atlas.atlas.Get();
        textures->atlasTexture = atlas.atlas.Get();
        textures->settingsTexture = atlas.settings.Get();
        textures->atlasMeta = atlas.meta;
        if (atlasCells != 0.0f)
            textures->atlasMeta[0] = atlasCells;
        for (const auto& system : systems) {
            ParticleItem item;
            item.system = system;
            item.textures = textures;
            item.viewportMapTexture = viewportMap;
            item.isDistortion = distortion;
            renderer.RenderItem(item, pass);
        }
        renderer.FlushBatch(pass);
        if (drawExtra)
            drawExtra();
        context->Flush();
        std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
        context->WaitIdle([&](render::RenderContext&) {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        });
        context->EndFrame();
        context->Present();
        renderer.OnFrameEnd();
        return pixels;
    }

    ParticleTestAtlas atlas;
    // Run after the flush, before the frame is read back.
    std::function<void()> drawExtra;
    // The items go to the distortion list.
    bool distortion = false;
    ParticleSystemRenderer renderer;
    ParticleGLBackend backend;
    ShaderManager shaders;
    ParticleShaderPrograms programs;
    kor::ContentHashCache viewBlock;
    render::DrawState drawState;
    render::RenderContext* context = nullptr;
    ParticlePass pass;
};

TEST_F(ParticleDrawGlTest, TheQuadIndexBufferHoldsBothSets)
{
    ParticleFrame frame(*m_device, render::BufferMap_WriteUnsynchronised);
    const render::IndexBuffer& indices = frame.backend.QuadIndices();
    ASSERT_NE(indices.GetGLName(), 0u);
    EXPECT_EQ(indices.m_indexType, GL_UNSIGNED_SHORT);
    std::vector<std::uint16_t> stored(kParticleQuadIndexBytes / 2);
    glBindBuffer(GL_COPY_READ_BUFFER, indices.GetGLName());
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, kParticleQuadIndexBytes, stored.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    EXPECT_TRUE(stored == BuildParticleQuadIndices());
    EXPECT_EQ(stored[kParticleTrailFirstIndex - 1], 65531 - 3);  // last quad of A: 65530, 65529, 65528, 65531, 65530, 65528
    EXPECT_EQ(*std::max_element(stored.begin(), stored.begin() + kParticleTrailFirstIndex), 65531);
    EXPECT_EQ(*std::max_element(stored.begin() + kParticleTrailFirstIndex, stored.end()), 65533);
}

TEST_F(ParticleDrawGlTest, AThousandQuadsCoverTheirAnalyticArea)
{
    // Squares of 4 pixels, 6 pixels apart, their edges on pixel boundaries.
    constexpr float kSize = 4.0f / kPixelsPerUnit;
    constexpr float kSpacing = 6.0f / kPixelsPerUnit;
    std::vector<PlacedParticle> grid;
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 40; ++column)
            grid.push_back({(column - 19.5f) * kSpacing, (row - 12.0f) * kSpacing, kDepth, kSize, 0xFFFFFFFFu});
    }
    const double analytic = 1000.0 * std::pow(kSize * kPixelsPerUnit, 2.0);
    for (std::int32_t mapType : {render::BufferMap_PersistentWrite, render::BufferMap_WriteUnsynchronised}) {
        std::vector<kor::shared_ptr<ParticleSystemDefinition>> keep;
        ParticleFrame frame(*m_device, mapType);
        const std::vector<std::uint8_t> pixels = frame.Draw({MakeParticleSystem(keep, grid)});
        std::size_t covered = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            covered += pixels[i] > 128;
        EXPECT_NEAR(static_cast<double>(covered), analytic, analytic * 0.01) << "map type " << mapType;
        const ParticleSystemRenderer::Counts counts = frame.renderer.TakeCounts();
        EXPECT_EQ(counts.batches, 1u);
        EXPECT_EQ(counts.particles, 1000u);
        for (std::uint32_t k = 0; k < kParticleStreamCount; ++k)
            EXPECT_EQ(frame.backend.RingSize(k), 1u);
    }
}

TEST_F(ParticleDrawGlTest, TheNearerOfTwoOverlappingParticlesShows)
{
    std::vector<kor::shared_ptr<ParticleSystemDefinition>> keep;
    ParticleFrame frame(*m_device, render::BufferMap_WriteUnsynchronised);
    // Stored near first: the sort draws the far (red) one first, the near (green) one over it.
    const auto system = MakeParticleSystem(keep, {{0.0f, 0.0f, 50.0f, 20.0f, 0x00FF00FFu},
                                                  {0.0f, 0.0f, 90.0f, 60.0f, 0xFF0000FFu}});
    const std::vector<std::uint8_t> pixels = frame.Draw({system});
    const auto at = [&](int x, int y) { return &pixels[static_cast<std::size_t>((y * kWidth + x) * 4)]; };
    EXPECT_EQ(at(kWidth / 2, kHeight / 2)[1], 255);
    EXPECT_EQ(at(kWidth / 2, kHeight / 2)[0], 0);
    // Outside the near particle but inside the far one: red.
    EXPECT_EQ(at(kWidth / 2 + 35, kHeight / 2)[0], 255);
    EXPECT_EQ(at(kWidth / 2 + 35, kHeight / 2)[1], 0);
}

// The particles of slot 1 (column 1, row 0) show their material's block of a 16 x 16 atlas of
// 4-texel cells: red at cell (2, 1), the rest green; slot 0's empty block reads texel 0 (green).
// White particles take the texture's colour.
TEST_F(ParticleDrawGlTest, AParticleShowsItsMaterialsBlockOfTheAtlas)
{
    std::vector<kor::shared_ptr<ParticleSystemDefinition>> keep;
    ParticleFrame frame(*m_device, render::BufferMap_WriteUnsynchronised);
    std::vector<std::uint32_t> texels(16 * 16, 0xFF00FF00u);
    for (int y = 4; y < 8; ++y)
        for (int x = 8; x < 12; ++x)
            texels[static_cast<std::size_t>(y * 16 + x)] = 0xFF0000FFu;
    frame.atlas.atlas = MakeParticleTestTexture(16, 16, texels);
    std::vector<std::uint32_t> settings(128 * 128, 0u);
    settings[3] = 0x00000102u;  // slot (1, 0), texel 0: corner cell x 2, y 1
    settings[5] = 0x00000001u;  // texel 2: one cell wide
    frame.atlas.settings = MakeParticleTestTexture(128, 128, settings);
    frame.atlas.meta = {4.0f, 4.0f, 1.0f / 16.0f, 0.0f};
    const auto system = MakeParticleSystem(keep, {{-20.0f, 0.0f, kDepth, 20.0f, 0xFFFFFFFFu},
                                                  {20.0f, 0.0f, kDepth, 20.0f, 0xFFFFFFFFu}});
    system->m_emitters[0].m_particles.SetMaterialSlot(1, 0);
    const std::vector<std::uint8_t> pixels = frame.Draw({system});
    const auto at = [&](int x, int y) { return &pixels[static_cast<std::size_t>((y * kWidth + x) * 4)]; };
    const int offset = static_cast<int>(20.0f * kPixelsPerUnit);
    const std::uint8_t* slotOne = at(kWidth / 2 - offset, kHeight / 2);
    const std::uint8_t* slotZero = at(kWidth / 2 + offset, kHeight / 2);
    EXPECT_EQ(slotOne[0], 255);
    EXPECT_EQ(slotOne[1], 0);
    EXPECT_EQ(slotZero[0], 0);
    EXPECT_EQ(slotZero[1], 255);
}

// The overdraw view: the two particles of different sizes add one layer each (1/16 of the red
// channel) into the overdraw target, two where they overlap; the composite draws the counts over the
// frame as heat colours (blue for few layers) and leaves uncovered pixels; the target follows the
// output size; switched off, the target goes back to the pool.
TEST_F(ParticleDrawGlTest, TheOverdrawViewCountsLayersAndCompositesThem)
{
    std::vector<kor::shared_ptr<ParticleSystemDefinition>> keep;
    ParticleFrame frame(*m_device, render::BufferMap_WriteUnsynchronised);
    render::RenderTargetPool pool("ParticleOverdrawTest", 4, 8, false);
    frame.backend.m_targetPool = &pool;
    frame.renderer.SetOverdrawView(true);
    frame.renderer.Materials().SelectPassPrograms(frame.pass.passKind, frame.pass.features,
                                                  frame.renderer.GetVertexLayout());
    ShaderProgram* overdraw = frame.renderer.Materials().m_materials[3].m_passPrograms[5].program.Get();
    ASSERT_NE(overdraw, nullptr);
    ASSERT_TRUE(overdraw->gl.IsReady());
    Effect::BindBlockToProgram(*overdraw, render::HashedName("ViewTransforms"), 0);
    const auto system = MakeParticleSystem(keep, {{0.0f, 0.0f, 50.0f, 20.0f, 0x00FF00FFu},
                                                  {0.0f, 0.0f, 90.0f, 60.0f, 0xFF0000FFu}});
    std::vector<std::uint8_t> layers;
    frame.drawExtra = [&] {
        const kor::shared_ptr<render::RenderTarget_OGL>& target = frame.backend.OverdrawTarget();
        ASSERT_TRUE(target);
        layers.assign(kWidth * kHeight, 0);
        frame.context->WaitIdle([&](render::RenderContext&) {
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glBindTexture(GL_TEXTURE_2D, target->GetColourTextures()[0]->GetGLName());
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, layers.data());
            glBindTexture(GL_TEXTURE_2D, 0);
        });
        frame.backend.CompositeOverdraw(*frame.context, nullptr, nullptr, true);
    };
    const std::vector<std::uint8_t> pixels = frame.Draw({system});
    ASSERT_EQ(layers.size(), static_cast<std::size_t>(kWidth * kHeight));
    const auto layerAt = [&](int x, int y) { return layers[static_cast<std::size_t>(y * kWidth + x)]; };
    EXPECT_NEAR(layerAt(kWidth / 2, kHeight / 2), 32, 1);
    EXPECT_NEAR(layerAt(kWidth / 2 + 35, kHeight / 2), 16, 1);
    EXPECT_EQ(layerAt(4, 4), 0);
    const auto at = [&](int x, int y) { return &pixels[static_cast<std::size_t>((y * kWidth + x) * 4)]; };
    // Blue over the cleared black where layers are, the black left alone elsewhere.
    EXPECT_GT(at(kWidth / 2 + 35, kHeight / 2)[2], 150);
    EXPECT_LT(at(kWidth / 2 + 35, kHeight / 2)[0], 30);
    EXPECT_EQ(at(4, 4)[2], 0);
    // Another output size: a new target of that size.
    frame.backend.PrepareOverdrawTarget(*frame.context, 64, 32);
    ASSERT_TRUE(frame.backend.OverdrawTarget());
    EXPECT_EQ(frame.backend.OverdrawTarget()->GetColourTextures()[0]->GetDesc().width, 64);
    EXPECT_EQ(frame.backend.OverdrawTarget()->GetColourTextures()[0]->GetDesc().height, 32);
    // The view off: the next composite gives the target back.
    frame.backend.CompositeOverdraw(*frame.context, nullptr, nullptr, false);
    EXPECT_FALSE(frame.backend.OverdrawTarget());
}

TEST_F(ParticleDrawGlTest, WithoutTheQuadIndexBufferNothingDraws)
{
    std::vector<kor::shared_ptr<ParticleSystemDefinition>> keep;
    ParticleFrame frame(*m_device, render::BufferMap_WriteUnsynchronised, false);
    const std::vector<std::uint8_t> pixels =
        frame.Draw({MakeParticleSystem(keep, {{0.0f, 0.0f, 50.0f, 40.0f, 0xFFFFFFFFu}})});
    std::size_t covered = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        covered += pixels[i] != 0;
    EXPECT_EQ(covered, 0u);
    EXPECT_EQ(frame.renderer.TakeCounts().batches, 0u);
    EXPECT_EQ(frame.renderer.PendingSortJobs(), 0u);
}

// Every program the materials select for the shadow, reflection and forward passes (with and
// without distortion) compiles; the lit program's "ParticleConsts" block has the std140 layout the
// renderer writes.
TEST_F(ParticleDrawGlTest, SelectedProgramsCompileAndTheBlockLayoutMatches)
{
    ParticleFrame frame(*m_device, render::BufferMap_WriteUnsynchronised);
    FeatureMask features;
    features.Set(Feature::VIEW_TRANSFORMS);
    features.Set(Feature::TIME);
    features.Set(Feature::DISTORTION_PARTICLES);
    features.Set(Feature::SOFT_PARTICLES);
    features.Set(Feature::REFRACTION);
    features.Set(Feature::TRANSLUCENT_SHADOWS);
    ParticleMaterialSet& materials = frame.renderer.Materials();
    int compiled = 0;
    for (std::uint8_t kind : {kParticlePassKindShadow, kParticlePassKindReflection, kParticlePassKindForward}) {
        materials.SelectPassPrograms(kind, features, frame.renderer.GetVertexLayout());
        for (std::size_t v = 0; v < ParticleMaterialSet::kVariants; ++v) {
            ShaderProgram* program = materials.m_materials[v].m_passPrograms[kind].program.Get();
            if (program == nullptr)
                continue;
            EXPECT_TRUE(program->gl.IsReady()) << "variant " << v << " pass kind " << int(kind);
            ++compiled;
        }
    }
    EXPECT_EQ(compiled, 4 + 4 + 6);

    const GLuint program = materials.m_materials[0].m_passPrograms[kParticlePassKindForward].program->gl.GetGLProgram();
    ASSERT_NE(program, 0u);
    const GLuint block = glGetUniformBlockIndex(program, "ParticleConsts");
    ASSERT_NE(block, GL_INVALID_INDEX);
    GLint size = 0;
    glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    EXPECT_EQ(size, static_cast<GLint>(kParticleConstsSize));
    const char* names[] = {"uParticleInvSoftScale",
                           "uAtlasMeta",
                           "uParticleEmitterTransformRanges[0]",
                           "uParticleEmitterTransforms[0]",
                           "uParticleEmitterUVScrollRanges[0]",
                           "uParticleEmitterUVScrollRegionOffsetAndSize[0]",
                           "uParticleEmitterUVScrollRateAndRadialFalloff[0]"};
    GLuint indices[7];
    glGetUniformIndices(program, 7, names, indices);
    GLint offsets[7] = {};
    for (int i = 0; i < 7; ++i) {
        ASSERT_NE(indices[i], GL_INVALID_INDEX) << names[i];
        glGetActiveUniformsiv(program, 1, &indices[i], GL_UNIFORM_OFFSET, &offsets[i]);
    }
    using namespace particle_consts;
    EXPECT_EQ(std::vector<GLint>(offsets, offsets + 7),
              (std::vector<GLint>{kInvSoftScale, kAtlasMeta, kTransformRanges, kTransforms, kScrollRanges,
                                  kScrollRegions, kScrollRates}));
}

// A device without uniform buffers: the same constants reach the program as plain uniforms, and
// a local-space instance is drawn where its emitter's transform puts it.
TEST_F(ParticleDrawGlTest, WithoutUniformBuffersTheConstantsArePlainUniforms)
{
    m_device->deviceCaps.m_GLUniformBufferObject = false;
    std::vector<kor::shared_ptr<ParticleSystemDefinition>> keep;
    ParticleFrame frame(*m_device, render::BufferMap_WriteUnsynchronised);
    ShaderProgram* program = frame.renderer.Materials().m_materials[0].m_passPrograms[5].program.Get();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->gl.IsReady());
    // No view block either: the view's matrices are plain uniforms too.
    frame.drawState.GetPipelineState()->m_bindingGroups[0].uniformBuffers.clear();
    const math::Matrix4 identity;
    math::Matrix4 projection;
    math::PerspectiveMatrix(projection, 3.14159265f / 2.0f, 1.0f, 1.0f, 1000.0f, true);
    const GLuint name = program->gl.GetGLProgram();
    // Set without binding the program (the GL layer keeps track of what is bound).
    glProgramUniformMatrix4fv(name, glGetUniformLocation(name, "uViewMatrix"), 1, GL_FALSE, &identity.m[0][0]);
    glProgramUniformMatrix4fv(name, glGetUniformLocation(name, "uProjectionMatrix"), 1, GL_FALSE,
                              &projection.m[0][0]);

    // Two local-space emitters; the system moves them 40 units right.
    auto definition = kor::MakeShared<ParticleSystemDefinition>();
    definition->m_emitters.resize(2);
    for (ParticleEmitterDefinition& emitter : definition->m_emitters) {
        emitter.m_system = definition.Get();
        emitter.m_headerFlags = kParticleLocalSpace;
    }
    keep.push_back(definition);
    auto system = kor::MakeShared<ParticleSystem>(definition, ParticleAttachmentState());
    system->Transform().m[3][0] = 40.0f;
    for (ParticleEmitterInstance& instance : system->m_emitters)
        instance.m_particles.AddParticle(0.5f, 0.0f, 1.0f, {0.0f, 0.0f, 100.0f}, {}, {0.0f, 1.0f, 0.0f}, 10.0f, 10.0f,
                                         0xFFFFFFFFu, 1, 0.0f, 0, 0.0f);
    system->InvalidateSortCache();
    const std::vector<std::uint8_t> pixels = frame.Draw({system});
    const auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>((y * kWidth + x) * 4)]; };
    EXPECT_EQ(at(kWidth / 2, kHeight / 2), 0);                                    // not at the origin
    EXPECT_EQ(at(kWidth / 2 + static_cast<int>(40 * kPixelsPerUnit), kHeight / 2), 255);  // moved

    const std::uint8_t* block = frame.renderer.Consts();
    using namespace particle_consts;
    GLuint ranges[2] = {};
    glGetUniformuiv(name, glGetUniformLocation(name, "uParticleEmitterTransformRanges[1]"), ranges);
    std::uint32_t expected[2];
    std::memcpy(expected, block + kTransformRanges + 16, 8);
    EXPECT_EQ(ranges[0], expected[0]);
    EXPECT_EQ(ranges[1], expected[1]);
    EXPECT_EQ(ranges[1], 8u);
    glGetUniformuiv(name, glGetUniformLocation(name, "uParticleEmitterTransformRanges[2]"), ranges);
    EXPECT_EQ(ranges[1], 0xFFFFu);
    float matrix[16] = {};
    glGetUniformfv(name, glGetUniformLocation(name, "uParticleEmitterTransforms[1]"), matrix);
    EXPECT_EQ(std::memcmp(matrix, block + kTransforms + 64, 64), 0);
    EXPECT_EQ(matrix[12], 40.0f);
}

// A constants block is uploaded once and kept for six frame ends after its last use: drawing it
// again within them makes no new buffer, after seven it needs one.
TEST_F(ParticleDrawGlTest, ConstantsBuffersAreKeptForSixFrameEnds)
{
    std::vector<kor::shared_ptr<ParticleSystemDefinition>> keep;
    ParticleFrame frame(*m_device, render::BufferMap_WriteUnsynchronised);
    const auto system = MakeParticleSystem(keep, {{0.0f, 0.0f, 50.0f, 4.0f, 0xFFFFFFFFu}});
    const auto entries = [&] { return frame.backend.ConstsBuffers().GetEntryCount(); };
    // Each draw ends its frame. A is used in the second frame, then B from the third on.
    frame.Draw({system}, 1.0f);
    frame.Draw({system}, 1.0f);
    EXPECT_EQ(entries(), 1u);  // the same block again: no new buffer
    frame.Draw({system}, 2.0f);
    EXPECT_EQ(entries(), 2u);
    for (int i = 0; i < 4; ++i)
        frame.renderer.OnFrameEnd();
    EXPECT_EQ(entries(), 2u);  // A last used 6 frame ends ago: kept
    frame.Draw({system}, 1.0f);
    EXPECT_EQ(entries(), 2u);  // and found again without an upload
    frame.Draw({system}, 2.0f);
    for (int i = 0; i < 4; ++i)
        frame.renderer.OnFrameEnd();
    EXPECT_EQ(entries(), 2u);
    frame.renderer.OnFrameEnd();
    EXPECT_EQ(entries(), 1u);  // A unused for 7 frame ends: gone
    // The stream rings keep only what the last two frame ends have not released.
    for (std::uint32_t k = 0; k < kParticleStreamCount; ++k)
        EXPECT_EQ(frame.backend.RingSize(k), 1u);
}

// While the haze shows, the lit materials' forward programs see their particles through it: they
// compile with the haze and read the scattering constants.
TEST_F(ParticleDrawGlTest, HazedProgramsCompileAndReadTheScatteringConstants)
{
    ParticleFrame frame(*m_device, render::BufferMap_WriteUnsynchronised);
    ParticleMaterialSet& materials = frame.renderer.Materials();
    materials.m_volumetricVisible = [] { return true; };
    FeatureMask features;
    for (Feature f : {Feature::VIEW_TRANSFORMS, Feature::TIME, Feature::VOLUMETRIC_SCATTERING,
                      Feature::SUNLIGHT_DIRECT_LIGHTING, Feature::SUNLIGHT_SHADOWS})
        features.Set(f);
    materials.SelectPassPrograms(kParticlePassKindForward, features, frame.renderer.GetVertexLayout());
    for (std::size_t v : {0u, 1u, 4u, 5u}) {
        const ParticlePassProgram& pass = materials.m_materials[v].m_passPrograms[kParticlePassKindForward];
        ASSERT_TRUE(pass.program) << v;
        EXPECT_TRUE(pass.active.Test(Feature::VOLUMETRIC_SCATTERING)) << v;
        ASSERT_TRUE(pass.program->gl.IsReady()) << v;
        EXPECT_NE(glGetUniformBlockIndex(pass.program->gl.GetGLProgram(), "VolumetricScatteringConsts"),
                  GL_INVALID_INDEX)
            << v;
    }
}

// A white particle seen through the haze: an even medium with extinction ln 2 / 100 and unlit light
// 0.2 at 100 units halves the particle's colour and adds 0.2 of the other half.
TEST_F(ParticleDrawGlTest, AParticleIsSeenThroughTheHaze)
{
    std::vector<kor::shared_ptr<ParticleSystemDefinition>> keep;
    ParticleFrame frame(*m_device, render::BufferMap_WriteUnsynchronised);
    ParticleMaterialSet& materials = frame.renderer.Materials();
    materials.m_volumetricVisible = [] { return true; };
    for (Feature f : {Feature::VOLUMETRIC_SCATTERING, Feature::SUNLIGHT_DIRECT_LIGHTING, Feature::SUNLIGHT_SHADOWS})
        frame.pass.features.Set(f);
    materials.SelectPassPrograms(frame.pass.passKind, frame.pass.features, frame.renderer.GetVertexLayout());
    ShaderProgram* program = materials.m_materials[0].m_passPrograms[kParticlePassKindForward].program.Get();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->gl.IsReady());
    Effect::BindBlockToProgram(*program, render::HashedName("ViewTransforms"), 0);
    Effect::BindBlockToProgram(*program, render::HashedName("Sunlight"), 5);
    SunlightBlock sun{};
    sun.invSunDirection = {0.0f, 1.0f, 0.0f, 0.0f};
    sun.sunColour = {1.0f, 1.0f, 1.0f, 1.0f};
    VolumetricScatteringBlock haze{};
    const float coefficient = std::log(2.0f) / 100.0f;
    haze.uMieG = {0.36f, 1.64f, 1.6f, 0.7853982f};
    haze.uVolumetricUnlitFogColour = {0.2f, 0.2f, 0.2f};
    haze.uVolumetricScatteringParameters = {coefficient, coefficient, 0.0f, 1.0f};
    kor::ContentHashCache sunBuffer;
    kor::ContentHashCache hazeBuffer;
    ASSERT_TRUE(sunBuffer.Upload(sizeof sun, &sun));
    ASSERT_TRUE(hazeBuffer.Upload(sizeof haze, &haze));
    render::PipelineState* pipeline = frame.drawState.GetPipelineState();
    pipeline->m_bindingGroups[0].uniformBuffers.Set(5, sunBuffer.GetCurrent());
    pipeline->m_bindingGroups[0].uniformBuffers.Set(kParticleScatteringBinding, hazeBuffer.GetCurrent());

    const std::vector<std::uint8_t> pixels =
        frame.Draw({MakeParticleSystem(keep, {{0.0f, 0.0f, 100.0f, 8.0f, 0xFFFFFFFFu}})});
    const std::size_t centre = static_cast<std::size_t>((kHeight / 2) * kWidth + kWidth / 2) * 4;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pixels[centre + c], 0.6f * 255.0f, 2.0f) << c;
}

// Programs that scatter in the haze read the volumetric effect's constants at their binding point:
// once the effect has uploaded them, and only for programs with the haze.
TEST_F(ParticleDrawGlTest, HazedProgramsReadTheScatteringConstantsAtTheirBinding)
{
    ParticleFrame frame(*m_device, render::BufferMap_WriteUnsynchronised);
    constexpr auto kHazeFeature = static_cast<std::uint32_t>(Feature::VOLUMETRIC_SCATTERING);
    EffectRegistry registry(
        [](std::uint32_t feature) -> std::unique_ptr<Effect> {
            if (feature == kHazeFeature)
                return std::make_unique<VolumetricScatteringEffect>();
            return nullptr;
        },
        true);
    auto* haze = static_cast<VolumetricScatteringEffect*>(registry.GetEffect(kHazeFeature));
    frame.backend.m_registry = &registry;
    FeatureMask hazed;
    hazed.Set(Feature::VOLUMETRIC_SCATTERING);
    const auto bound = [](const render::PipelineState& pipeline) -> const render::BufferInterface_OGL* {
        for (const render::UniformBufferBinding& binding : pipeline.m_bindingGroups[0].uniformBuffers)
            if (binding.slot == kParticleScatteringBinding)
                return binding.buffer;
        return nullptr;
    };
    render::PipelineState early;
    frame.backend.BindParticleScattering(early, hazed);
    EXPECT_EQ(bound(early), nullptr);
    // The effect's frame uploads its constants (without targets it draws nothing).
    EXPECT_FALSE(haze->Prepare(registry, *frame.context, nullptr, nullptr, render::Viewport{0, 0, 16, 16}));
    ASSERT_NE(haze->GetScatteringBuffer(), nullptr);
    render::PipelineState pipeline;
    frame.backend.BindParticleScattering(pipeline, FeatureMask());
    EXPECT_EQ(bound(pipeline), nullptr);
    frame.backend.BindParticleScattering(pipeline, hazed);
    EXPECT_EQ(bound(pipeline), haze->GetScatteringBuffer());
    frame.backend.m_registry = nullptr;
}

// A batch whose items name a viewport map hands that id to the viewport-map effect before its
// programs' effects apply (a batch without one hands -1, so no earlier draw's map stays bound).
TEST_F(ParticleDrawGlTest, TheBatchsViewportMapGoesToTheViewportMapEffect)
{
    ParticleFrame frame(*m_device, render::BufferMap_WriteUnsynchronised);
    constexpr auto kMapFeature = static_cast<std::uint32_t>(Feature::VIEWPORTMAP);
    EffectHost host;
    EffectRegistry registry(
        [&host](std::uint32_t feature) -> std::unique_ptr<Effect> {
            if (feature == kMapFeature)
                return std::make_unique<ViewportMapEffect>(host);
            return nullptr;
        },
        true);
    auto* viewportMap = static_cast<ViewportMapEffect*>(registry.GetEffect(kMapFeature));
    frame.backend.m_registry = &registry;
    frame.pass.features.Set(Feature::VIEWPORTMAP);
    frame.renderer.Materials().SelectPassPrograms(frame.pass.passKind, frame.pass.features,
                                                  frame.renderer.GetVertexLayout());
    ShaderProgram* program = frame.renderer.Materials().m_materials[1].m_passPrograms[5].program.Get();
    ASSERT_NE(program, nullptr);
    program->gl.WaitUntilReady();
    Effect::BindBlockToProgram(*program, render::HashedName("ViewTransforms"), 0);
    std::vector<kor::shared_ptr<ParticleSystemDefinition>> keep;
    frame.Draw({MakeParticleSystem(keep, {{0.0f, 0.0f, 100.0f, 8.0f, 0xFFFFFFFFu}})}, 0.0f, 9);
    EXPECT_EQ(viewportMap->m_textureId, 9);
    frame.backend.m_registry = nullptr;
}

// A distortion particle shows the refraction copy (what the view drew before the distortion list)
// pushed by its texture: the copy's left half red, its right half blue; the particle's texel pushes
// rightwards by a twentieth of the view (12.8 pixels), so the particle's pixels just left of the
// middle read blue, those further left still red. The copy is the refraction effect's own target,
// bound by the effect for the draw.
TEST_F(ParticleDrawGlTest, ADistortionParticleShiftsThePictureBehindIt)
{
    ParticleFrame frame(*m_device, render::BufferMap_WriteUnsynchronised);
    constexpr auto kRefractionFeature = static_cast<std::uint32_t>(Feature::REFRACTION);
    BindingSlotTable units(8, 4);
    render::RenderTargetPool pool("ParticleDistortionTest", 4, 8, false);
    EffectHost host;
    host.textureUnits = &units;
    host.targets = &pool;
    EffectRegistry registry(
        [&host](std::uint32_t feature) -> std::unique_ptr<Effect> {
            if (feature == kRefractionFeature)
                return std::make_unique<RefractionEffect>(&host);
            return nullptr;
        },
        true);
    registry.SetFeature(kRefractionFeature, true);
    ASSERT_TRUE(registry.IsEnabled(kRefractionFeature));
    auto* refraction = static_cast<RefractionEffect*>(registry.GetEffect(kRefractionFeature));

    render::TextureDesc sceneColour;
    sceneColour.width = kWidth;
    sceneColour.height = kHeight;
    sceneColour.depth = 1;
    sceneColour.samples = 1;
    sceneColour.mipLevels = 1;
    sceneColour.format = render::TextureFormat_RGBA8;
    sceneColour.renderTargetAttachment = 1;
    render::TextureDesc sceneDepth = sceneColour;
    sceneDepth.format = render::TextureFormat_D24S8;
    auto scene = pool.Acquire("Scene", GL_TEXTURE_2D, &sceneColour, 1, sceneDepth, 1, false);
    ASSERT_TRUE(scene);
    ASSERT_TRUE(refraction->CreateTarget(kWidth, kHeight, scene.Get(), false));
    const render::Texture_OGL* copy = refraction->GetTarget()->GetColourTextures()[0];
    const std::int32_t copyWidth = copy->GetDesc().width;
    const std::int32_t copyHeight = copy->GetDesc().height;
    std::vector<std::uint32_t> halves(static_cast<std::size_t>(copyWidth * copyHeight));
    for (std::int32_t y = 0; y < copyHeight; ++y)
        for (std::int32_t x = 0; x < copyWidth; ++x)
            halves[static_cast<std::size_t>(y * copyWidth + x)] = x < copyWidth / 2 ? 0xFF0000FFu : 0xFFFF0000u;
    glBindTexture(GL_TEXTURE_2D_ARRAY, copy->GetGLName());
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, copyWidth, copyHeight, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                    halves.data());
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);

    // The texel's red pushes right, its green (128) hardly at all.
    frame.atlas.atlas = MakeParticleTestTexture(1, 1, {0xFF0080FFu});
    frame.backend.m_registry = &registry;
    frame.distortion = true;
    frame.pass.features.Set(Feature::DISTORTION_PARTICLES);
    frame.pass.features.Set(Feature::REFRACTION);
    ParticleMaterialSet& materials = frame.renderer.Materials();
    materials.SelectPassPrograms(frame.pass.passKind, frame.pass.features, frame.renderer.GetVertexLayout());
    const ParticlePassProgram& distortion = materials.m_materials[2].m_passPrograms[kParticlePassKindForward];
    ASSERT_TRUE(distortion.program);
    distortion.program->gl.WaitUntilReady();
    ASSERT_TRUE(distortion.program->gl.IsReady());
    EXPECT_TRUE(distortion.active.Test(Feature::REFRACTION));
    Effect::BindBlockToProgram(*distortion.program, render::HashedName("ViewTransforms"), 0);

    std::vector<kor::shared_ptr<ParticleSystemDefinition>> keep;
    const auto system = MakeParticleSystem(keep, {{0.0f, 0.0f, kDepth, 80.0f, 0xFFFFFFFFu}});
    keep.back()->m_emitters[0].m_renderType = 2;
    const std::vector<std::uint8_t> pixels = frame.Draw({system});
    const auto at = [&](int x, int y) { return &pixels[static_cast<std::size_t>((y * kWidth + x) * 4)]; };
    EXPECT_EQ(frame.renderer.TakeCounts().distortionBatches, 1u);
    // Unpushed this pixel would show red; 12.8 pixels further right is blue.
    const std::uint8_t* pushed = at(kWidth / 2 - 8, kHeight / 2);
    EXPECT_LT(pushed[0], 16);
    EXPECT_GT(pushed[2], 240);
    const std::uint8_t* left = at(kWidth / 2 - 30, kHeight / 2);
    EXPECT_GT(left[0], 240);
    EXPECT_LT(left[2], 16);
    // Outside the particle the frame keeps its clear colour.
    EXPECT_EQ(at(8, kHeight / 2)[0], 0);
    frame.backend.m_registry = nullptr;
    refraction->ReleaseTarget();
    pool.Release(scene);
}

}  // namespace
}  // namespace kor::graphics
