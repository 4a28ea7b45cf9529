#pragma once

#include "core/SharedPtr.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kor::render {
class RenderTarget_OGL;
class RenderTargetPool;
class Texture_OGL;
}  // namespace kor::render

// Float images for the post-process drawing tests: textures made from CPU images, targets of float
// texels, read-backs, and bilinear sampling with clamp to edge as the GPU does it, for references.
namespace kor::graphics::testing {

struct FloatImage {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;  // row 0 first

    FloatImage() = default;
    FloatImage(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0.0f) {}
    float* At(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const float* At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    // The nearest texel with clamped coordinates.
    const float* Clamped(int x, int y) const;
    // The bilinear sample at texture coordinate (u, v), clamped to the edge; rgb into out.
    void Bilinear(float u, float v, float out[3]) const;
    // An image of fn(x, y) per texel, alpha 1.
    static FloatImage Of(int w, int h, const std::function<void(int, int, float*)>& fn);
};

// An RGBA32F 2-D texture of image (mip-less).
kor::shared_ptr<render::Texture_OGL> MakeFloatTexture(const FloatImage& image);
// A target of one RGBA32F colour texture of width x height from pool (name as given).
kor::shared_ptr<render::RenderTarget_OGL> AcquireFloatTarget(render::RenderTargetPool& pool, const char* name,
                                                             int width, int height);
// The texels of a 2-D texture (layer of an array: layer >= 0) as floats.
FloatImage ReadFloatTexture(render::Texture_OGL& texture, int layer = -1);
// The largest difference of any colour channel (alpha not compared); images of the same size.
float MaxRgbDifference(const FloatImage& a, const FloatImage& b);

}  // namespace kor::graphics::testing
