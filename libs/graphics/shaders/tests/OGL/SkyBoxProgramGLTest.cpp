/*
 * Draws the sky box program into a 64 x 64 pooled target and checks both the pixels and the state
 * that its Draw call prepares. The fixture builds a pool, an effect registry and a shader manager
 * in SetUp, and SkyProgram fetches the program and runs its one-time setup before a test uses it.
 * The gradient test then draws for real and reads the target back, while the texture test only
 * inspects the bindings and the constant block. The objects depend on each other, so TearDown
 * releases them in a fixed order.
 */
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/SkyBoxProgram.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

class SkyBoxProgramGLTest : public render::ProgramTestFixture {
protected:
    void SetUp() override
    {
        ProgramTestFixture::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be looked at here before GL is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(CreateContext(false));
        context = render::MainContext();
        pool = std::make_unique<render::RenderTargetPool>("sky", 8, -1, false);
        registry = std::make_unique<EffectRegistry>([](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); });
        shaders = std::make_unique<ShaderManager>();
        // The manager is handed a plain pointer while the fixture keeps ownership of the registry.
        shaders->SetEffectRegistry(registry.get());
        render::TextureDesc colour;
        colour.width = colour.height = 64;
        colour.format = render::TextureFormat_RGBA8;
        colour.mipLevels = 1;
        colour.renderTargetAttachment = 1;
        render::TextureDesc none;
        target = pool->Acquire("SkyTest", 0x0DE1, &colour, 1, none, 0, false);
        ASSERT_TRUE(target);
    }
    void TearDown() override
    {
        // SetUp may have stopped early, which leaves the pool or the target null. The target goes
        // back before the pool that handed it out is destroyed.
        if (pool && target)
            pool->Release(target);
        // The manager goes before the registry it was given a pointer to.
        shaders.reset();
        registry.reset();
        pool.reset();
        ProgramTestFixture::TearDown();
    }
    ShaderProgram* SkyProgram()
    {
        const ShaderManager::ProgramHandle& handle =
            shaders->GetProgram(static_cast<std::uint32_t>(ProgramType::SkyBox), registry.get(), FeatureMask{},
                                *SkyBoxProgram::GetLayout(), 0, 255);
        ShaderProgram* program = handle.Get();
        // Not fatal, because this function returns a value. A null program is passed on, and the
        // tests stop at their own ASSERT_NE.
        EXPECT_TRUE(program != nullptr && program->gl.GetGLProgram() != 0);
        if (program)
            SkyBoxProgram::SetUp(*program);
        return program;
    }

    render::RenderContext* context = nullptr;
    std::unique_ptr<render::RenderTargetPool> pool;
    std::unique_ptr<EffectRegistry> registry;
    std::unique_ptr<ShaderManager> shaders;
    kor::shared_ptr<render::RenderTarget_OGL> target;
};

// The gradient sky over the whole target: a camera looking straight ahead sees the lower colour
// below the horizon and the upper one above it; drawing the same sky twice uploads the constants
// once.
TEST_F(SkyBoxProgramGLTest, TheQuadDrawsTheGradientByHeight)
{
    ShaderProgram* program = SkyProgram();
    ASSERT_NE(program, nullptr);
    SkyCamera camera;
    math::LookAtMatrix(camera.view, camera.position, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 1.0f);
    math::PerspectiveMatrix(camera.projection, 1.2f, 1.0f, 1.0f, 1000.0f, true);
    SkyBoxProgram sky;
    sky.SetQuad(64, 64, camera);
    SkySettings settings;
    // Below the horizon (height under 0) red, above it blue, with a sharp step at 0.
    settings.gradientHandles = {-1.0f, -0.001f, 0.001f, 1.0f};
    settings.gradientColours.SetGroup(0, {1.0f, 0.0f, 0.0f, 1.0f});
    settings.gradientColours.SetGroup(1, {1.0f, 0.0f, 0.0f, 1.0f});
    settings.gradientColours.SetGroup(2, {0.0f, 0.0f, 1.0f, 1.0f});
    settings.gradientColours.SetGroup(3, {0.0f, 0.0f, 1.0f, 1.0f});
    const render::ClearColourValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
    // Cleared to black, so a pixel that the quad misses fails the checks for red and blue.
    context->Clear(target.Get(), &black, 1, 1.0f, 0, 0x4000);
    for (int draw = 0; draw < 2; ++draw) {
        render::DrawState state;
        state.GetPipelineState()->m_program = &program->gl;
        render::OutputState* output = state.GetOutputState();
        output->m_viewports.push_back({0, 0, 64, 64, 0.0f, 1.0f});
        output->SetRenderTarget(target.Get());
        state.m_vertexInputState = &sky.GetVertexInput();
        // The vertex input belongs to the sky object and is only lent to the state. The pointer is
        // taken out again before Release, so the state cannot dispose of it.
        state.m_ownsVertexInputState = false;
        sky.Draw(*context, state, *registry, *program, FeatureMask{}, settings);
        context->DrawArrays(state, 5, 4);
        state.m_vertexInputState = nullptr;
        state.Release();
    }
    if (m_device->deviceCaps.m_GLUniformBufferObject) {
        // Two draws with equal settings leave a single entry, so the second draw added none.
        EXPECT_EQ(sky.GetConstants().GetEntryCount(), 1u);
    }
    std::vector<std::uint8_t> pixels(64 * 64 * 4);
    context->ReadPixels(target.Get(), pixels.data(), render::TextureFormat_RGBA8, 64, 64);
    // Maps x and y to the first of four bytes: row 4, column 32 starts at (4 x 64 + 32) x 4 =
    // 1152.
    const auto at = [&](int x, int y) { return &pixels[(static_cast<std::size_t>(y) * 64 + x) * 4]; };
    // Row 0 is the bottom of the target.
    EXPECT_GT(at(32, 4)[0], 250);
    // Rows 4 and 60 lie well away from the horizon in the middle, so the narrow blend between the
    // two inner handles cannot touch them.
    EXPECT_LT(at(32, 4)[2], 5);
    EXPECT_LT(at(32, 60)[0], 5);
    EXPECT_GT(at(32, 60)[2], 250);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    sky.Release();
}

TEST_F(SkyBoxProgramGLTest, AMissingTextureTakesTheOtherOnBothSamplers)
{
    ShaderProgram* program = SkyProgram();
    ASSERT_NE(program, nullptr);
    SkyBoxProgram sky;
    render::Texture_OGL second(0x8513);
    SkySettings settings;
    // Only the second texture is set, so the first sampler has to fall back to it.
    settings.second = &second;
    settings.interpolant = 0.25f;
    render::DrawState state;
    sky.Draw(*context, state, *registry, *program, FeatureMask{}, settings);
    const auto& textures = state.GetPipelineState()->m_bindingGroups[1].textures;
    ASSERT_EQ(textures.size(), 2u);
    // Both units hold a texture, but the block's flags still say which one was really given:
    // useFirst is 0 and useSecond is 1, with the interpolant passed through unchanged.
    EXPECT_EQ(textures[0].texture, &second);
    EXPECT_EQ(textures[1].texture, &second);
    EXPECT_EQ(textures[0].unit, 0u);
    EXPECT_EQ(textures[1].unit, 1u);
    EXPECT_EQ(sky.GetBlock().useFirst, 0);
    EXPECT_EQ(sky.GetBlock().useSecond, 1);
    EXPECT_EQ(sky.GetBlock().interpolant, 0.25f);
    state.Release();
    sky.Release();
}

}  // namespace
}  // namespace kor::graphics
