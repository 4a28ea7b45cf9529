/*
 * Ties a game object to its scene node: position, height, load state and removal from the scene.
 * Moves go to the node's local position and mark its subtree dirty only when a value really
 * changes. LeaveScene unhooks the node but keeps it, while DetachSceneNode, which the destructor
 * also calls, gives it up for good.
 */
#include "game/forgeline5/entities/Entity.h"

#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <algorithm>

namespace kor::game {

using graphics::SceneNode;

SceneObject::SceneObject(SceneNode* node, std::int8_t kind, std::int32_t level)
    : m_node(node), m_kind(kind), m_level(level)
{
}

SceneObject::~SceneObject() { DetachSceneNode(); }

void SceneObject::DetachSceneNode()
{
    SceneNode* node = m_node;
    if (!node)
        return;
    // Cleared before anything else is touched, so a second call, even one made during the
    // teardown, finds no node and returns.
    m_node = nullptr;
    if (SceneNode* parent = node->GetParent())
        parent->RemoveChild(node);
    node->MarkDirtyRecursive(SceneNode::kAllChanged);
    if (node->GetOwner() == this)
        node->SetOwner(nullptr);
    node->Destroy();
}

void SceneObject::LeaveScene()
{
    if (SceneNode* node = m_node) {
        if (SceneNode* parent = node->GetParent())
            parent->RemoveChild(node);
        node->MarkDirtyRecursive(SceneNode::kAllChanged);
    }
    ReleaseFromWorld();
}

void SceneObject::AdvanceLoadState(bool propagate)
{
    // Only an object that has reached its target state moves on, one state at a time and no
    // further than kNothingLoaded. An object that stops here does not pass the step to its
    // parent's owner either.
    if (m_loadState != m_targetLoadState)
        return;
    const std::uint8_t next = static_cast<std::uint8_t>(m_loadState + 1);
    SetLoadState(std::min<std::uint8_t>(next, kNothingLoaded));
    if (!propagate || !m_node)
        return;
    if (SceneNode* parent = m_node->GetParent())
        if (graphics::SceneNodeOwner* owner = parent->GetOwner())
            owner->AdvanceLoadState(true);
}

std::int32_t SceneObject::GetModelHeight() const
{
    if (!m_node || !m_node->HasFlag(SceneNode::kHasBounds))
        return 0;
    return static_cast<std::int32_t>(m_node->GetLocalBounds().max.y);
}

math::Vector3 SceneObject::GetPosition() const { return m_node ? m_node->localPosition : math::Vector3{}; }

void SceneObject::SetPosition(const math::Vector3& position)
{
    // Needs a node, unlike GetPosition, which answers with a default vector when there is none.
    math::Vector3& current = m_node->localPosition;
    if (position.x == current.x && position.y == current.y && position.z == current.z)
        return;
    current = position;
    m_node->MarkDirtyRecursive(SceneNode::kPositionChanged);
}

void SceneObject::SetHeight(float y)
{
    if (y == m_node->localPosition.y)
        return;
    m_node->localPosition.y = y;
    m_node->MarkDirtyRecursive(SceneNode::kPositionChanged);
}

// Writing through this reference marks nothing dirty; SetPosition does both.
math::Vector3& SceneObject::GetPositionRef() { return m_node->localPosition; }

math::Vector3& SceneObject::GetNodePositionRef() { return m_node->localPosition; }

Entity::Entity(SceneNode* node, shared_ptr<WorldServices> world, std::int8_t kind, std::int32_t level)
    : SceneObject(node, kind, level), m_world(std::move(world))
{
}

Entity::~Entity()
{
    // The world goes first, then (in the base) the node.
    m_world.Reset();
}

float Entity::GetLoadWeight() const { return m_world ? m_world->GetLoadWeight(m_kind) : 0.0f; }

}  // namespace kor::game
