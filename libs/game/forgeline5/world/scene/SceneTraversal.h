#pragma once

#include "core/math/AABB.h"
#include "core/math/Frustum.h"
#include "core/math/OBB.h"

#include <cstdint>
#include <functional>

namespace kor::graphics {

class SceneNodeOwner;

// Render passes 0-9 keep a stamp and a classification byte in every node.
inline constexpr int kScenePassCount = 10;
// The pass the minimap stamps.
inline constexpr int kMinimapPass = 8;

// Squared minimum projected size per pass: nodes with small-object culling below it are dropped.
inline constexpr float kPassMinimumSize[kScenePassCount] = {0.0f,    2.25e-6f, 0.0009f, 0.0016f, 0.002025f,
                                                            0.0049f, 0.0025f,  0.0009f, 0.0009f, 0.04f};

// One collected node: its owner, its world transform (valid while the node lives and is not
// changed) and the parameters the pass's test filled.
struct DrawItem {
    static constexpr int kParameterCount = 10;

    SceneNodeOwner* owner = nullptr;
    const math::Matrix4* transform = nullptr;
    math::Vector4 parameters[kParameterCount];

    // Six (0, 1, 0, 0) entries, then four zero entries.
    static void PresetParameters(math::Vector4 (&parameters)[kParameterCount]);
};

// The pass's own test of a node: (classification bytes of all passes, parameter block to fill,
// view, pass, world box, world oriented box); true keeps the node.
using PassVisibilityTest = std::function<bool(std::uint8_t* classification, math::Vector4* parameters,
                                              const math::Frustum& view, int pass, const math::AABB& worldBox,
                                              const math::OBB& worldOrientedBox)>;

// False when the box lies wholly behind one of the view's six planes.
bool IsBoxInsidePlanes(const math::Frustum& view, const math::AABB& box);
// Inclusive overlap on every axis.
bool BoxesOverlap(const math::AABB& a, const math::AABB& b);
// Squared length of the box's half-extent vector on screen: the vector and the centre projected by
// the matrix, x and y divided by the centre's w. A centre at or behind the eye (w <= 0) counts as
// large (FLT_MAX), so that nothing close to the camera is culled for its size.
float ProjectedSize(const math::Matrix4& viewProjection, const math::OBB& box);

}  // namespace kor::graphics
