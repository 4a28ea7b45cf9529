#pragma once

#include "game/forgeline5/world/scene/SceneNode.h"

#include <cstdint>

namespace kor::game {

// A fresh node from the scene-node pool hung under parent; null when there is no parent or the
// pool cannot grow.
inline graphics::SceneNode* CreateNodeUnder(graphics::SceneNode* parent, std::int32_t expectedChildren)
{
    if (!parent)
        return nullptr;
    graphics::SceneNode* node = graphics::SceneNode::Create(expectedChildren);
    if (node)
        parent->AddChild(node);
    return node;
}

// Takes a node that no object came to own off its parent and back to the pool.
inline void DropUnownedNode(graphics::SceneNode* node)
{
    if (graphics::SceneNode* parent = node->GetParent())
        parent->RemoveChild(node);
    node->Destroy();
}

// Gives a node that has no box yet the local box of what its owner draws (nothing for an empty
// box): the view culls the node by it.
inline void GiveNodeBounds(graphics::SceneNode* node, const math::AABB& local)
{
    if (!node || node->HasFlag(graphics::SceneNode::kHasBounds) || local.IsEmpty())
        return;
    node->SetLocalBounds(local);
    node->MarkDirtyRecursive(graphics::SceneNode::kWorldBoxStale);
}

}  // namespace kor::game
