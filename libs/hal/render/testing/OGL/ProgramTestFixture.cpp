/*
 * Lets tests build shader programs and draw with them on a hidden window, reading the pixels back.
 * SetUp stops at the device; the test calls CreateContext itself with the settings it needs,
 * before it draws. The builder variant does that in its own SetUp, with the program builders
 * configured first. The context is immediate, so GL calls are made directly on the test's thread.
 * Teardown runs in reverse: GL objects and caches go while the device still exists.
 */
#include "hal/render/testing/ProgramTestFixture.h"

#include "core/threadpool/ThreadPool.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/ProgramBuilders.h"
#include "hal/render/shaders/ShaderUtils.h"

#include <GL/glew.h>

#include <chrono>
#include <thread>

namespace kor::render {

// A skip here leaves out the test body, but gtest still runs TearDown, which therefore checks what
// was made.
void ProgramTestFixture::SetUp()
{
    std::string reason;
    m_window = GLSurface_SDL::Create(kWidth, kHeight, &reason);
    if (!m_window)
        GTEST_SKIP() << "no display for drawing tests: " << reason;
    m_device = RenderDevice::Create();
}

void ProgramTestFixture::TearDown()
{
    // Set only once Draw has been called. The deletes need the GL context, so they come before the
    // device is destroyed.
    if (m_vertexBuffer) {
        glDeleteBuffers(1, &m_vertexBuffer);
        glDeleteVertexArrays(1, &m_vertexArray);
    }
    DestroyHalCaches();
    if (m_device)
        RenderDevice::Destroy();
    ThreadPool::DestroyDefault();
}

void ProgramBuilderTestFixture::SetUp()
{
    ProgramTestFixture::SetUp();
    // The skip in the base class returns only from the base's SetUp; without this check the code
    // would go on without a device.
    if (IsSkipped())
        return;
    ProgramBuilderOptions options;
    options.executable = m_executable;
    SetProgramBuilderOptions(options);
    // Builders take requests only where workers could not compile themselves.
    ASSERT_TRUE(CreateContext(false, true, 0x04));
    if (!m_device->deviceCaps.m_GLProgramBinary)
        GTEST_SKIP() << "the driver has no program binaries";
}

// Stops the builders before their options are reset and the device goes. The default options keep
// the next test from inheriting this executable.
void ProgramBuilderTestFixture::TearDown()
{
    StopProgramBuilders();
    SetProgramBuilderOptions({});
    ProgramTestFixture::TearDown();
}

bool ProgramTestFixture::CreateContext(bool workerContexts, bool asyncProgramBinaries, std::uint8_t capOverrides)
{
    RenderContextSettings settings;
    settings.deferred = false;
    settings.workerContexts = workerContexts;
    settings.asyncProgramBinaries = asyncProgramBinaries;
    settings.window = m_window;
    // The copy programs would add their shader objects to the caches the tests count.
    settings.skipDefaultObjects = true;
    // Set before CreateContext so that the overrides are in place when the context is made.
    m_device->SetCapOverrides(capOverrides);
    return m_device->CreateContext(settings);
}

std::string ProgramTestFixture::VertexText(const std::string& body) const
{
    const DeviceCaps& caps = m_device->deviceCaps;
    return ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, kGLVertexShader, 0) + body;
}

std::string ProgramTestFixture::FragmentText(const std::string& body) const
{
    const DeviceCaps& caps = m_device->deviceCaps;
    return ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, kGLFragmentShader, 0) + body;
}

std::string ProgramTestFixture::ComputeText(const std::string& body) const
{
    const DeviceCaps& caps = m_device->deviceCaps;
    return ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, kGLComputeShader, 0) + body;
}

std::string ProgramTestFixture::ColourVertexText() const
{
    return VertexText("in vec2 aPosition;\nvoid main()\n{\n   gl_Position = vec4(aPosition, 0.0, 1.0);\n}\n");
}

// variant only changes a trailing comment, so variants 1 and 2 are different source texts that
// draw the same picture. The line break after it keeps the closing brace out of the comment.
std::string ProgramTestFixture::ColourFragmentText(int variant) const
{
    return FragmentText("uniform vec4 uColour;\nvoid main()\n{\n   gl_FragColor = uColour; // " +
                        std::to_string(variant) + "\n}\n");
}

// The corners (-1,-1), (3,-1) and (-1,3) put the long edge on x + y = 2, which just touches (1,1),
// so one triangle covers the whole target. Both objects stay bound, and the caller deletes them.
void CreateScreenTriangle(std::uint32_t& vertexArray, std::uint32_t& vertexBuffer)
{
    const float triangle[6] = {-1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f};
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
}

// Returns RGBA rows from the bottom. A program without a GL name draws nothing, leaving the clear
// colour: 0, 0, 0, 255 in a target with alpha.
std::vector<std::uint8_t> ProgramTestFixture::Draw(ShaderProgram_OGL& program)
{
    if (!m_vertexBuffer)
        CreateScreenTriangle(m_vertexArray, m_vertexBuffer);
    RenderContext& context = *m_device->GetContext();
    // Sets the state a draw depends on, so that earlier rendering cannot clip, cull or blend the
    // result.
    glBindVertexArray(m_vertexArray);
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    program.WaitUntilReady();
    program.IsReady();
    const std::uint32_t name = program.GetGLName();
    if (name != 0) {
        context.GetState().UseProgram(name);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    std::vector<std::uint8_t> pixels(kWidth * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Drives the build by polling it for up to five seconds. True covers a failed build too, so
// callers still check the state; false means the time ran out.
bool ProgramTestFixture::WaitForTerminalState(ShaderProgram_OGL& program)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        program.PollBuild();
        const ProgramState state = program.GetState();
        if (state == ProgramState_Ready || state == ProgramState_Failed)
            return true;
        std::this_thread::yield();
    }
    return false;
}

}  // namespace kor::render
