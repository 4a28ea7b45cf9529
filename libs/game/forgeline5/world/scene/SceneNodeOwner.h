#pragma once

#include <cstdint>
#include <vector>

namespace kor::math {
struct Matrix4;
struct Vector4;
}

namespace kor::graphics {

struct Renderer;
class SceneNodeOwner;

// What a sphere query collects: the owners whose hit test reported a hit, in walk order.
using SceneHitList = std::vector<SceneNodeOwner*>;

// The object a scene node represents (an entity or a light). The walks ask it through these
// operations only; it outlives its node's membership in any tree. Main thread.
class SceneNodeOwner {
public:
    // Hit-test status that counts as a hit.
    static constexpr std::int32_t kHitStatus = 2;

    virtual bool IsStaticScenery() const = 0;
    virtual bool IsDrawable() const = 0;
    // Status 2 is a hit; the owner may append itself (or more) to results when given.
    virtual std::int32_t HitTest(SceneHitList* results, const math::Vector4& sphere, std::int32_t value,
                                 std::int32_t mask) = 0;
    virtual std::int8_t GetKind() const = 0;
    // Weight of this owner in the loaded percentage; 0 or less leaves it out.
    virtual float GetLoadWeight() const = 0;
    // 0 to 1.
    virtual float GetLoadProgress() const = 0;
    virtual void Update(Renderer* renderer, std::uint32_t tick, const math::Matrix4& worldTransform) = 0;
    virtual void AdvanceLoadState(bool propagate) = 0;
    // Empties what the owner queued for drawing this frame (the world's draw-data reset).
    virtual void ClearDrawList() {}

protected:
    ~SceneNodeOwner() = default;
};

// Told whenever a node's flag word changes (the point lights that follow an entity). Main thread.
class SceneNodeListener {
public:
    virtual void OnNodeChanged(std::uint16_t flags) = 0;

protected:
    ~SceneNodeListener() = default;
};

}  // namespace kor::graphics
