#pragma once

#include "core/math/AABB.h"
#include "core/math/OBB.h"

#include <cstdint>

namespace kor::render {
class DrawState;
class RenderContext;
}  // namespace kor::render

namespace kor::graphics {

class BucketTable;
class EffectRegistry;
class RenderList;
struct Renderer;
class CollectNode;

// Bit 2 of a draw flag word: the object is never occlusion-tested.
inline constexpr std::uint32_t kDrawFlag_NeverOcclusionTested = 0x4;

// What a drawable puts into a bucket for one pass: owned by the entry that holds it, handed back
// with Release (to the pool it came from) and drawn with Draw.
class DrawObject {
public:
    virtual ~DrawObject() = default;
    virtual void Release() = 0;
    virtual void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList& list,
                      std::uint32_t passType, EffectRegistry& registry) = 0;

    // A copy of the drawable's flag byte (bit 2: never occlusion-tested).
    std::uint8_t m_flags = 0;
    // The box the occlusion test reads.
    math::AABB m_bounds;
    // The drawable's depth, which orders programs by distance.
    float m_depth = 0.0f;
    // What the shadow passes read: the item's world box and its kind bits (kDrawKind_*).
    math::OBB m_worldBox;
    std::uint32_t m_kind = 0;
};

// Kind bits of a draw item for the shadow passes: it throws shadows, it takes them, it moves (its
// faces are drawn again every frame).
inline constexpr std::uint32_t kDrawKind_Caster = 0x1;
inline constexpr std::uint32_t kDrawKind_Receiver = 0x2;
inline constexpr std::uint32_t kDrawKind_Moving = 0x8;

// Base of every drawable: it adds its draw entries to the bucket tables when a draw list collects
// it, and passes that submit their buckets hand each of its items back through SubmitDrawItem.
class RenderObject {
public:
    virtual ~RenderObject() = default;
    // node is the scene node the object was reached through, or null.
    virtual void CollectDrawEntries(BucketTable* tables, Renderer& renderer, CollectNode* node,
                                    const RenderList& list, EffectRegistry& registry) = 0;
    virtual void SubmitDrawItem(std::uint32_t passType, DrawObject* item)
    {
        (void)passType;
        (void)item;
    }

    std::uint32_t m_drawFlags = 0;
};

// What the draw list reads of a scene node while it walks a subtree. The walk is depth first and
// finishes a child's subtree before it asks for the next child, so a child handed out by GetChild
// need only stay valid until the next GetChild call on the same node (the scene graph's adapter
// reuses one object per depth).
class CollectNode {
public:
    virtual ~CollectNode() = default;
    // Whether the node's visibility stamp in slot equals stamp (a slot the node does not keep never
    // matches).
    virtual bool IsStamped(std::uint32_t slot, std::int32_t stamp) const = 0;
    virtual void UpdateBounds() = 0;
    // Null: the node draws nothing itself.
    virtual RenderObject* GetDrawable() = 0;
    virtual std::size_t GetChildCount() const = 0;
    virtual CollectNode* GetChild(std::size_t index) = 0;
};

// One record of a node cull: the drawable and the node it belongs to.
struct CulledDrawable {
    RenderObject* drawable = nullptr;
    CollectNode* node = nullptr;
};

}  // namespace kor::graphics
