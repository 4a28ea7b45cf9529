#pragma once

#include "core/SharedPtr.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/testing/OGL/GLTestDevice.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::graphics {
class Renderer;
}

namespace kor::graphics::testing {

// The drawing-test window with 64 x 64 RGBA8 targets to draw passes into and read back.
class ViewGLFixture : public render::GLTestDevice {
protected:
    static constexpr int kTargetSize = 64;

    // A renderer on this window's context with two hardware threads and no passes set up.
    std::unique_ptr<Renderer> MakeRenderer();
    kor::shared_ptr<render::RenderTarget_OGL> MakeTarget();
    // The target's pixels, RGBA8, row 0 first.
    std::vector<std::uint8_t> ReadTarget(render::RenderTarget_OGL& target);
    // One RGBA pixel of a read-back.
    static std::uint32_t PixelAt(const std::vector<std::uint8_t>& pixels, int x, int y);
};

}  // namespace kor::graphics::testing
