/*
 * Adapts scene nodes to the walk of a draw list by answering each question from the bound node,
 * which must be set before the walk starts; children are visited through one rebound collector per
 * depth.
 */
#include "game/forgeline5/world/scene/SceneNodeCollector.h"

#include "game/forgeline5/world/scene/SceneNode.h"

namespace kor::graphics {

SceneNodeCollector::~SceneNodeCollector() = default;

SceneNode* SceneNodeCollector::SceneNodeOf(CollectNode* node)
{
    auto* collector = dynamic_cast<SceneNodeCollector*>(node);
    return collector != nullptr ? collector->m_node : nullptr;
}

bool SceneNodeCollector::IsStamped(std::uint32_t slot, std::int32_t stamp) const
{
    // Slots of 10 and above count as unstamped, which also keeps the index inside the node's stamp
    // array.
    return slot < static_cast<std::uint32_t>(kScenePassCount) &&
           m_node->GetPassStamp(static_cast<int>(slot)) == stamp;
}

void SceneNodeCollector::UpdateBounds()
{
    m_node->GetWorldTransform();
    if (m_node->HasFlag(SceneNode::kHasBounds))
        m_node->GetWorldBounds();
}

RenderObject* SceneNodeCollector::GetDrawable()
{
    SceneNodeOwner* owner = m_node->GetOwner();
    if (owner == nullptr || !owner->IsDrawable())
        return nullptr;
    // Owners that draw are render objects as well; an owner that is not draws nothing here.
    return dynamic_cast<RenderObject*>(owner);
}

std::size_t SceneNodeCollector::GetChildCount() const
{
    return m_node->GetChildren().Size();
}

CollectNode* SceneNodeCollector::GetChild(std::size_t index)
{
    if (!m_child)
        m_child = std::make_unique<SceneNodeCollector>();
    // The collector returned for the previous sibling now points at this child, so finish with one
    // before asking for the next.
    m_child->Bind(m_node->GetChildren()[static_cast<std::uint32_t>(index)]);
    return m_child.get();
}

}  // namespace kor::graphics
