/*
 * Reads texture levels back from GL and writes pixels as PNG files, so that a failing test can
 * leave a picture behind.
 */
#include "graphics/ui/textures/testing/AtlasTestPictures.h"

#include "content/testing/SyntheticContent.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>

#include <cstdlib>
#include <fstream>

namespace kor::graphics::testing {

std::vector<std::uint8_t> ReadTextureLevel(const render::Texture_OGL& texture, std::int32_t level, std::int32_t& width,
                                           std::int32_t& height)
{
    // Waits until the GL commands issued so far in this context are complete. Afterwards the 2-D
    // binding is 0 and the pack alignment stays 1; earlier values are not restored.
    glFinish();
    glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    width = w;
    height = h;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A level of zero size yields an empty vector, and GL is not asked to write through its
    // pointer.
    if (!pixels.empty())
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

std::string WriteFailurePicture(const std::string& name, std::int32_t width, std::int32_t height,
                                const std::vector<std::uint8_t>& rgba)
{
    const char* folder = std::getenv("TEST_UNDECLARED_OUTPUTS_DIR");
    const std::string path = (folder ? std::string(folder) + "/" : std::string()) + name + ".png";
    const auto png = content::testing::EncodePng(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rgba);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // The stream stays in its failed state after an unsuccessful open or write, so one test here
    // covers both.
    return out ? path : std::string();
}

}  // namespace kor::graphics::testing
