#pragma once

#include "core/SharedPtr.h"
#include "hal/render/RenderContextSettings.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/testing/GLSurface_SDL.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kor::render {

class RenderDevice;

// The colour uniform of the fixture's colour texts.
inline const HashedName kColourUniform("uColour");

// On the current context: a new vertex array, left bound, whose attribute 0 (float2) reads a new buffer
// holding a triangle that covers the whole viewport; the caller deletes both.
void CreateScreenTriangle(std::uint32_t& vertexArray, std::uint32_t& vertexBuffer);

// A hidden 64 x 48 window with the device's immediate main context for program tests; the HAL
// caches, the device and the default pool are taken down after each test.
class ProgramTestFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override;
    void TearDown() override;

    // Makes the main context; capOverrides force capabilities off (DeviceCapOverride bits).
    bool CreateContext(bool workerContexts, bool asyncProgramBinaries = false, std::uint8_t capOverrides = 0);

    // The GLSL level the device probed (major, minor in hundredths).
    std::string VertexText(const std::string& body) const;
    std::string FragmentText(const std::string& body) const;
    std::string ComputeText(const std::string& body) const;

    // A triangle over the whole viewport from attribute 0 ("aPosition", three vertices), coloured
    // by the uniform uColour; variant changes the fragment text without changing what it draws.
    std::string ColourVertexText() const;
    std::string ColourFragmentText(int variant = 0) const;
    static std::vector<ProgramAttribute> ColourAttributes() { return {{"aPosition", 1}}; }  // Float2

    // Clears to black, draws the triangle with program and reads the pixels back.
    std::vector<std::uint8_t> Draw(ShaderProgram_OGL& program);
    // Builds polling until the program leaves its building states (5 s at most).
    static bool WaitForTerminalState(ShaderProgram_OGL& program);

    kor::shared_ptr<GLSurface_SDL> m_window;
    RenderDevice* m_device = nullptr;
    std::uint32_t m_vertexBuffer = 0;
    std::uint32_t m_vertexArray = 0;
};

// The fixture with program builders started from executable, where the device's workers may not
// compile themselves; skips when the driver has no program binaries. The builders are stopped after
// each test.
class ProgramBuilderTestFixture : public ProgramTestFixture {
protected:
    explicit ProgramBuilderTestFixture(const char* executable) : m_executable(executable) {}

    void SetUp() override;
    void TearDown() override;

private:
    const char* m_executable;
};

}  // namespace kor::render
