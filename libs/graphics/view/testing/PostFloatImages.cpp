/*
 * Builds reference images on the CPU, moves them to and from GL textures, and compares the
 * results, so that a shader's output can be checked against values computed here. An image is
 * filled texel by texel, uploaded as a source, and drawn from into a float target; the read-back
 * is then compared with a reference that may sample the same image in software. Images and
 * textures share one layout, four floats a texel with row 0 first, so data passes between them
 * without reordering. The texture functions need a current GL context; the image arithmetic does
 * not.
 */
#include "graphics/view/testing/PostFloatImages.h"

#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace kor::graphics::testing {

const float* FloatImage::Clamped(int x, int y) const
{
    // Needs an image of at least one texel each way: std::clamp requires its lower bound not to
    // exceed its upper.
    return At(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
}

void FloatImage::Bilinear(float u, float v, float out[3]) const
{
    // Texel centres lie at half-integers, hence the 0.5. With width 4, u = 0.5 gives x = 1.5, an
    // equal mix of columns 1 and 2; u = 0 gives x = -0.5, whose columns -1 and 0 both clamp to
    // column 0.
    const float x = u * static_cast<float>(width) - 0.5f;
    const float y = v * static_cast<float>(height) - 0.5f;
    // floor rather than a cast, which would round -0.5 up to 0 and make the weight negative.
    const float fx = std::floor(x), fy = std::floor(y);
    const float ax = x - fx, ay = y - fy;
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    for (int c = 0; c < 3; ++c) {
        const float top = Clamped(x0, y0)[c] * (1.0f - ax) + Clamped(x0 + 1, y0)[c] * ax;
        const float bottom = Clamped(x0, y0 + 1)[c] * (1.0f - ax) + Clamped(x0 + 1, y0 + 1)[c] * ax;
        out[c] = top * (1.0f - ay) + bottom * ay;
    }
}

FloatImage FloatImage::Of(int w, int h, const std::function<void(int, int, float*)>& fn)
{
    FloatImage image(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float* texel = image.At(x, y);
            fn(x, y, texel);
            // Set after fn, so an alpha written by fn is overwritten; colour channels fn leaves
            // alone stay 0.
            texel[3] = 1.0f;
        }
    }
    return image;
}

kor::shared_ptr<render::Texture_OGL> MakeFloatTexture(const FloatImage& image)
{
    auto texture = kor::MakeShared<render::Texture_OGL>(GL_TEXTURE_2D);
    render::TextureDesc desc;
    desc.width = image.width;
    desc.height = image.height;
    desc.format = render::TextureFormat_RGBA32F;
    if (!texture->Create(desc, image.rgba.data(), image.rgba.size() * sizeof(float)))
        return {};
    return texture;
}

kor::shared_ptr<render::RenderTarget_OGL> AcquireFloatTarget(render::RenderTargetPool& pool, const char* name,
                                                             int width, int height)
{
    render::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = render::TextureFormat_RGBA32F;
    return pool.Acquire(name, GL_TEXTURE_2D, &desc, 1, render::TextureDesc{}, 0, false);
}

FloatImage ReadFloatTexture(render::Texture_OGL& texture, int layer)
{
    const render::TextureDesc& desc = texture.GetDesc();
    FloatImage image(desc.width, desc.height);
    GLint previous = 0;
    // The caller's read framebuffer is saved here and bound again before the temporary one is
    // deleted.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    if (layer >= 0)
        glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture.GetGLName(), 0, layer);
    else
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.GetGLName(), 0);
    // A texel is 16 bytes, so rows are tightly packed under any GL pack alignment and fill rgba
    // exactly.
    glReadPixels(0, 0, desc.width, desc.height, GL_RGBA, GL_FLOAT, image.rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(1, &framebuffer);
    return image;
}

float MaxRgbDifference(const FloatImage& a, const FloatImage& b)
{
    // Infinity exceeds any finite tolerance, so a size mismatch fails a threshold check instead of
    // reading out of range.
    if (a.width != b.width || a.height != b.height)
        return INFINITY;
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        if (i % 4 != 3)
            worst = std::max(worst, std::fabs(a.rgba[i] - b.rgba[i]));
    }
    return worst;
}

}  // namespace kor::graphics::testing
