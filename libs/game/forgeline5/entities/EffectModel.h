#pragma once

#include "core/math/AABB.h"
#include "core/math/Matrix.h"

namespace kor::graphics {
class BucketTable;
class EffectRegistry;
class RenderList;
struct Renderer;
}  // namespace kor::graphics

namespace kor::game {

// A model one of the server-placed effects shows (a hint companion, a tile of a path, a walk
// marker), built by the model layer: it adds its draw entries to a view's render list, placed by a
// world matrix. A model keeps one draw block, so a model submitted at two places in one frame is
// two copies. Main thread.
class EffectModel {
public:
    virtual ~EffectModel() = default;
    // The model's own box; empty while it has none.
    virtual math::AABB GetLocalBounds() const { return math::AABB::Empty(); }
    virtual void Submit(const math::Matrix4& /*world*/, graphics::BucketTable* /*tables*/,
                        graphics::Renderer& /*renderer*/, const graphics::RenderList& /*list*/,
                        graphics::EffectRegistry& /*registry*/)
    {
    }
};

}  // namespace kor::game
