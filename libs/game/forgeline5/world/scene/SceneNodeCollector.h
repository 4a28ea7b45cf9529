#pragma once

#include "graphics/view/RenderObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kor::graphics {

class SceneNode;
class SceneNodeOwner;

// Lets a draw list walk a scene-node subtree (DrawList::CollectSceneNode): stamps come from the
// node's per-pass stamps, bounds are brought up to date through its world transform and box, and
// the drawable is the node's owner when the owner says it is drawable and is a render object.
// The child it hands out is one collector kept for the next depth and rebound by every GetChild,
// so a collector kept from frame to frame walks without allocating once it has been as deep.
// Drawables reached through it find their scene node with GetSceneNode. Main thread.
class SceneNodeCollector final : public CollectNode {
public:
    explicit SceneNodeCollector(SceneNode* node = nullptr) : m_node(node) {}
    ~SceneNodeCollector() override;
    SceneNodeCollector(const SceneNodeCollector&) = delete;
    SceneNodeCollector& operator=(const SceneNodeCollector&) = delete;

    void Bind(SceneNode* node) { m_node = node; }
    SceneNode* GetSceneNode() const { return m_node; }
    // The scene node behind a node that a draw list hands a drawable; null for any other kind.
    static SceneNode* SceneNodeOf(CollectNode* node);

    bool IsStamped(std::uint32_t slot, std::int32_t stamp) const override;
    void UpdateBounds() override;
    RenderObject* GetDrawable() override;
    std::size_t GetChildCount() const override;
    CollectNode* GetChild(std::size_t index) override;

private:
    SceneNode* m_node;
    std::unique_ptr<SceneNodeCollector> m_child;
};

}  // namespace kor::graphics
