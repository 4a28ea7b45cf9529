// The point-light grid's texture on the test display's GL context: after a rebuild its 256 x 128
// RGBA8 texels read back equal to the CPU image.
#include "graphics/lighting/PointLightGrid.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kor::graphics {
namespace {

class PointLightGridGLTest : public render::ProgramTestFixture {};

std::vector<std::uint8_t> ReadGridTexels(const render::Texture_OGL& texture)
{
    std::vector<std::uint8_t> pixels(PointLightGrid::kImageBytes);
    glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

TEST_F(PointLightGridGLTest, TheUploadedTextureReadsBackAsTheImage)
{
    ASSERT_TRUE(CreateContext(false));
    PointLightGrid grid;
    grid.CreateTexture(nullptr, 50, 50);
    ASSERT_TRUE(grid.texture);
    ASSERT_NE(grid.texture->GetGLName(), 0u);
    EXPECT_EQ(grid.GetName(), "PointLightGrid (50,50)");
    EXPECT_EQ(ReadGridTexels(*grid.texture), std::vector<std::uint8_t>(PointLightGrid::kImageBytes, 0));

    std::vector<std::vector<std::uint32_t>> rows(200);
    std::vector<PointLightGridInput> lights(200);
    for (std::size_t i = 0; i < lights.size(); ++i) {
        rows[i].assign(5, 5);
        PointLightGridInput& light = lights[i];
        light.footprint = rows[i];
        light.x = static_cast<float>((i * 7) % 64) * 512.0f;
        light.z = static_cast<float>((i * 13) % 64) * 512.0f;
        light.level = static_cast<std::int32_t>(i % 4);
        light.position[0] = 1638400.0f + light.x;
        light.position[1] = static_cast<float>(i);
        light.position[2] = 1638400.0f + light.z;
        light.radius = 1280.0f;
        light.colour[0] = static_cast<float>(i % 255) / 255.0f;
        light.colour[3] = 1.0f;
    }
    ASSERT_TRUE(grid.Rebuild(50, 50, lights, 150));
    glFinish();
    const std::vector<std::uint8_t> read = ReadGridTexels(*grid.texture);
    EXPECT_EQ(0, std::memcmp(read.data(), grid.GetImage()->texels, PointLightGrid::kImageBytes));
    grid.ReleaseTexture(50, 50);
}

}  // namespace
}  // namespace kor::graphics
