#pragma once

#include <cstdint>
#include <optional>

namespace kor {

// The renderer's render size (after the render-scale factor).
struct RenderSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// What the client uses of scene rendering so far. Any thread (reports read it as it is).
class SceneRenderServices {
public:
    virtual ~SceneRenderServices() = default;
    // Nothing while there is no renderer.
    virtual std::optional<RenderSize> GetRenderSize() = 0;
};

}  // namespace kor
