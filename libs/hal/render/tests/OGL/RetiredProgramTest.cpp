// Short-lived programs on a deferred device (Mesa under Xvfb): the recording thread frees them while
// a frame recorded with them still waits for the render thread. The frame's commands about them (a
// uniform, a draw, a dispatch) are left out without reading them (under the address sanitizer such
// a read ends the run), and their GL programs are deleted on the render thread after them: deleted
// from the recording thread's context while the render thread's context still used them, the
// driver could free that context's compiled state of them under a later draw.
#include "core/testing/WaitFor.h"
#include "core/threadpool/ThreadPool.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/commands/RenderCommand.h"
#include "hal/render/primitives/PrimitiveShaders.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "heap/ThreadId.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor::render {
namespace {

constexpr const char* kRetiredVertexText = R"(
in vec3 aPos;
in vec2 aTexCoord;
void main() { gl_Position = vec4(aPos.xy, 0.0, 1.0); }
)";

constexpr const char* kRetiredFragmentText = R"(
uniform vec4 uColour;
void main() { gl_FragColor = uColour; }
)";

// The thread that deleted the watched GL program (0: none did).
GLuint g_watchedProgram = 0;
std::atomic<std::uint64_t> g_deletedOn{0};
PFNGLDELETEPROGRAMPROC g_deleteProgram = nullptr;

void GLAPIENTRY WatchDeleteProgram(GLuint program)
{
    if (program != 0 && program == g_watchedProgram)
        g_deletedOn = hal::GetCurrentThreadId();
    g_deleteProgram(program);
}

TEST(RetiredProgramTest, AProgramFreedWhileAFrameUsesItIsLeftAloneAndDeletedAfterTheFrame)
{
    std::string reason;
    kor::shared_ptr<GLSurface_SDL> window = GLSurface_SDL::Create(8, 8, &reason);
    if (!window)
        GTEST_SKIP() << "no display for drawing tests: " << reason;
    RenderDevice* device = RenderDevice::Create();
    ASSERT_TRUE(CreateTestContext(*device, window, true));
    RenderContext& context = *device->GetContext();
    if (context.IsDeferred()) {
        PrimitiveShaders* shaders = PrimitiveShaders::Get();
        ASSERT_NE(shaders, nullptr);
        const kor::shared_ptr<VertexLayout> layout = shaders->GetLayout(PrimShader_UV);
        const DeviceCaps& caps = device->deviceCaps;
        auto program = std::make_unique<ShaderProgram_OGL>("short-lived");
        ASSERT_TRUE(program->Build(
            ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, kGLVertexShader, 0) +
                kRetiredVertexText,
            ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, kGLFragmentShader, 0) +
                kRetiredFragmentText,
            *layout, 0));
        program->WaitUntilReady();
        ASSERT_NE(program->GetGLName(), 0u);
        // A compute program too, where the driver has them.
        std::unique_ptr<ShaderProgram_OGL> compute;
        if (caps.m_GLComputeShader) {
            compute = std::make_unique<ShaderProgram_OGL>("short-lived compute");
            ASSERT_TRUE(compute->BuildCompute(
                ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, kGLComputeShader, 0) +
                    "layout(local_size_x = 1) in;\nvoid main() {}\n",
                0));
            compute->WaitUntilReady();
            ASSERT_NE(compute->GetGLName(), 0u);
        }
        g_watchedProgram = program->GetGLName();
        g_deletedOn = 0;
        g_deleteProgram = __glewDeleteProgram;
        __glewDeleteProgram = WatchDeleteProgram;

        auto target = kor::MakeShared<RenderTarget_OGL>();
        TextureDesc colour;
        colour.width = 8;
        colour.height = 8;
        colour.format = TextureFormat_RGBA8;
        colour.mipLevels = 1;
        TextureDesc none;
        ASSERT_TRUE(target->Initialise("retired", GL_TEXTURE_2D, &colour, 1, none, RenderTargetFlag_Synchronous));
        QuadGeometry quads;
        std::atomic<bool> gone{false};
        ASSERT_TRUE(context.BeginFrame(false));
        const ClearColourValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
        context.Clear(target.Get(), &black, 1, 1.0f, 0, 0x4000);
        // The render thread holds here until the program is gone.
        context.Submit(RenderCommand::FromCallable(
            [&gone](RenderContext&) { EXPECT_TRUE(core::testing::WaitFor([&gone] { return gone.load(); })); }));
        program->SetUniform4fByName(HashedName("uColour"), 1.0f, 0.0f, 0.0f, 1.0f);
        const Viewport whole{0, 0, 8, 8, 0.0f, 1.0f};
        quads.DrawWithProgram(context, DrawState{}, target.Get(), nullptr, HashedName("sTexture"), *program, layout,
                              &whole);
        if (compute) {
            ComputeState dispatch;
            dispatch.m_program = compute.get();
            ComputeState* state = &dispatch;
            context.DispatchCompute(state, 1, 1);
        }
        context.EndFrame();
        context.Present();
        program.reset();
        compute.reset();
        const std::uint64_t deletedBeforeTheFrame = g_deletedOn.load();
        gone = true;
        context.Flush();
        __glewDeleteProgram = g_deleteProgram;
        EXPECT_EQ(deletedBeforeTheFrame, 0u);
        EXPECT_NE(g_deletedOn.load(), 0u);
        EXPECT_NE(g_deletedOn.load(), hal::GetCurrentThreadId());

        // The draw was left out: the target keeps its clear colour.
        std::vector<std::uint8_t> pixels(8 * 8 * 4);
        context.WaitIdle([&](RenderContext& owner) {
            owner.ReadPixels(target.Get(), pixels.data(), TextureFormat_RGBA8, 8, 8);
        });
        EXPECT_EQ(pixels[0], 0);
        EXPECT_EQ(pixels[3], 255);
        quads.ReleaseBuffers();
        target->ReleaseGLObjects();
        context.Flush();
    }
    device->ReleaseAllResources();
    BufferPool::DestroyPools();
    RenderDevice::Destroy();
    ThreadPool::DestroyDefault();
}

}  // namespace
}  // namespace kor::render
