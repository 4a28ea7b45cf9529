#pragma once

#include "core/SharedPtr.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/testing/OGL/GLTestDevice.h"

#include <cstdint>
#include <vector>

namespace kor::graphics::testing {

// The drawing-test window with 64 x 64 RGBA8 targets to draw passes into and read back.
class ViewGLFixture : public render::GLTestDevice {
protected:
    static constexpr int kTargetSize = 64;

    kor::shared_ptr<render::RenderTarget_OGL> MakeTarget();
    // The target's pixels, RGBA8, row 0 first.
    std::vector<std::uint8_t> ReadTarget(render::RenderTarget_OGL& target);
    // One RGBA pixel of a read-back.
    static std::uint32_t PixelAt(const std::vector<std::uint8_t>& pixels, int x, int y);
};

}  // namespace kor::graphics::testing
