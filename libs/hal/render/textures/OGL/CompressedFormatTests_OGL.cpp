#include "hal/render/GLDriver.h"
#include "hal/render/context/OGL/GLErrors_OGL.h"
#include "hal/render/textures/OGL/BackBufferTexture_OGL.h"

#include <GL/glew.h>

namespace kor::render {
namespace {

// Zero blocks: any block is valid data for these formats.
constexpr std::uint8_t kZeros[64] = {};

// A fresh 2-D texture, bound, holding one compressed image; whether GL took it. The texture is
// returned for further uploads and must be deleted by the caller.
bool UploadImage(GLDriver& gl, std::uint32_t& texture, GLenum format, std::int32_t size, std::int32_t bytes)
{
    texture = gl.GenTexture();
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.CompressedTexImage2D(GL_TEXTURE_2D, 0, format, size, size, bytes, kZeros);
    return gl.GetError() == GL_NO_ERROR;
}

bool UploadOneBlock(GLDriver& gl, GLenum format, std::int32_t bytes)
{
    std::uint32_t texture = 0;
    const bool passed = UploadImage(gl, texture, format, 4, bytes);
    gl.DeleteTexture(texture);
    return passed;
}

}  // namespace

bool TestS3TCSupport(GLDriver& gl, bool& srgb)
{
    DrainErrors(gl);
    const bool dxt1 = UploadOneBlock(gl, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8);
    const bool dxt5 = UploadOneBlock(gl, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16);
    if (dxt1 && dxt5 && srgb) {
        const bool srgbDxt1 = UploadOneBlock(gl, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 8);
        const bool srgbDxt5 = UploadOneBlock(gl, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 16);
        if (!srgbDxt1 || !srgbDxt5)
            srgb = false;
    }
    gl.BindTexture(GL_TEXTURE_2D, 0);
    return dxt1 && dxt5;
}

bool TestETC2Support(GLDriver& gl, bool& srgb, bool& subImageQuirk)
{
    DrainErrors(gl);
    bool passed = UploadOneBlock(gl, GL_COMPRESSED_RGBA8_ETC2_EAC, 16);
    if (passed) {
        std::uint32_t texture = 0;
        passed = UploadImage(gl, texture, GL_COMPRESSED_RGBA8_ETC2_EAC, 8, 64);
        if (passed) {
            gl.CompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 4, 4, 4, GL_COMPRESSED_RGBA8_ETC2_EAC, 16, kZeros);
            if (gl.GetError() != GL_NO_ERROR) {
                // Some drivers want the size of two blocks for one.
                gl.CompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 4, 4, 4, GL_COMPRESSED_RGBA8_ETC2_EAC, 32, kZeros);
                passed = gl.GetError() == GL_NO_ERROR;
                if (passed)
                    subImageQuirk = true;
            }
        }
        gl.DeleteTexture(texture);
    }
    if (passed && srgb && !UploadOneBlock(gl, GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, 16))
        srgb = false;
    gl.BindTexture(GL_TEXTURE_2D, 0);
    return passed;
}

}  // namespace kor::render
