/*
 * Maintains a tree of transforms whose world data is computed on demand. Marking a node sets stale
 * bits through its whole subtree; a getter then recomputes its value on first use, bringing the
 * parent's value up to date first, and clears the bit. Recomputing reports the new flag word to
 * listeners, so a mere read can call them. AddChild and RemoveChild keep the child list, the
 * parent link and kHasChildren in step. Nodes sit in pool slots, so Destroy runs the destructor by
 * hand and returns the slot.
 */
#include "game/forgeline5/world/scene/SceneNode.h"

#include <cmath>
#include <new>

namespace kor::graphics {
namespace {

using math::Matrix4;

// out = a x b for row-vector matrices (a applied first).
void MultiplyRows(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
    Matrix4 result;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            result.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                             a.m[i][3] * b.m[3][j];
    out = result;
}

ObjectPool<SceneNode>& NodePool() { return ObjectPool<SceneNode>::GetBlockList(); }

}  // namespace

SceneNode* SceneNode::Create(std::int32_t expectedChildren)
{
    void* slot = NodePool().TakeSlot();
    if (!slot)
        return nullptr;
    return ::new (slot) SceneNode(expectedChildren);
}

SceneNode::SceneNode(std::int32_t expectedChildren)
{
    // No frame number of zero or more equals -1, so a new node counts as stamped in no pass.
    for (std::int32_t& stamp : m_passStamps)
        stamp = -1;
    m_worldTransform = Matrix4{};
    for (auto& row : m_worldTransform.m)
        for (float& value : row)
            value = 0.0f;
    m_worldOrientedBox.axes = math::Matrix3{};
    for (auto& row : m_worldOrientedBox.axes.m)
        for (float& value : row)
            value = 0.0f;
    for (auto& row : m_rotationScale.m)
        for (float& value : row)
            value = 0.0f;
    if (expectedChildren > static_cast<std::int32_t>(kInlineChildren))
        m_children.ReserveExactly(static_cast<std::uint32_t>(expectedChildren));
    // 0xC7 is the four stale bits (0x47) plus kSmallObjectCulling (0x80); 0xE7 adds kGroup (0x20),
    // without which CollectVisible does not descend into children.
    m_flags = 0xC7;
    if (expectedChildren > 0) {
        m_flags = 0xE7;
        NotifyListeners();
    }
}

void SceneNode::Destroy()
{
    // Removal swaps the last child into the removed slot: walk a copy so that each is visited once.
    std::vector<SceneNode*> children(m_children.begin(), m_children.end());
    for (SceneNode* child : children) {
        if (child->m_parent)
            child->m_parent->RemoveChild(child);
        child->MarkDirtyRecursive(kAllChanged);
    }
    m_children.Release();
    m_listeners.Release();
    m_flags = 0;
    ObjectPool<SceneNode>& pool = NodePool();
    this->~SceneNode();
    pool.ReturnSlot(this);
}

void SceneNode::RebuildRotationScale()
{
    math::Matrix3 rotation;
    math::QuaternionToMatrix(rotation, localRotation);
    const float scale[3] = {localScale.x, localScale.y, localScale.z};
    // Scaling whole rows applies the scale before the rotation for row vectors: a localScale.x of
    // 2 doubles row 0 only.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_rotationScale.m[i][j] = scale[i] * rotation.m[i][j];
}

const Matrix4& SceneNode::RecomputeWorldTransform()
{
    if (m_flags & kRotationScaleStale) {
        RebuildRotationScale();
        m_flags &= ~kRotationScaleStale;
        NotifyListeners();
    }
    Matrix4 local;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            local.m[i][j] = m_rotationScale.m[i][j];
        local.m[i][3] = 0.0f;
    }
    local.m[3][0] = localPosition.x;
    local.m[3][1] = localPosition.y;
    local.m[3][2] = localPosition.z;
    local.m[3][3] = 1.0f;
    if (!m_parent) {
        m_worldTransform = local;
    } else {
        Matrix4 parent = m_parent->GetWorldTransform();
        // Reduces the copied parent matrix to scale and position, leaving the parent's cached
        // matrix whole. A parent at x 10 with scale 2 puts a child at local x 1 to world x 12,
        // however the parent is turned.
        if (m_flags & kNoParentRotation) {
            const math::Vector3 scale = math::ExtractScale(parent);
            const float s[3] = {scale.x, scale.y, scale.z};
            for (int i = 0; i < 3; ++i) {
                const float fourth = parent.m[i][3];
                for (int j = 0; j < 3; ++j)
                    parent.m[i][j] = i == j ? s[i] : 0.0f;
                parent.m[i][3] = fourth;
            }
        }
        MultiplyRows(m_worldTransform, local, parent);
    }
    m_flags &= ~kWorldTransformStale;
    NotifyListeners();
    return m_worldTransform;
}

const math::AABB& SceneNode::RecomputeWorldBounds()
{
    // A node without bounds keeps its previous boxes and only loses the stale bit. The oriented
    // box is refreshed only here, so GetWorldBounds has to run before GetWorldOrientedBounds is
    // read.
    if (m_flags & kHasBounds) {
        const Matrix4& world = GetWorldTransform();
        m_worldBox = m_localBox;
        m_worldBox.Transform(world);
        m_localBox.ToOBB(m_worldOrientedBox);
        m_worldOrientedBox.Transform(world);
    }
    m_flags &= ~kWorldBoxStale;
    NotifyListeners();
    return m_worldBox;
}

const math::Vector3& SceneNode::RecomputeWorldPosition()
{
    // Adds up local positions along the parent chain, without the parents' rotation or scale:
    // under a parent at x 10 with scale 2, local x 1 gives 11 here and 12 in the world transform.
    m_worldPosition = m_parent ? m_parent->GetWorldPosition() + localPosition : localPosition;
    m_flags &= ~kWorldPositionStale;
    NotifyListeners();
    m_flags |= kWorldTransformStale;
    NotifyListeners();
    return m_worldPosition;
}

void SceneNode::MarkDirtyRecursive(std::uint16_t flags)
{
    m_flags |= flags;
    NotifyListeners();
    for (SceneNode* child : m_children)
        child->MarkDirtyRecursive(flags);
}

void SceneNode::NotifyListeners()
{
    // The listener array is walked in place, so OnNodeChanged must not add a listener to this
    // node: growth moves the array.
    for (SceneNodeListener* listener : m_listeners)
        listener->OnNodeChanged(m_flags);
}

void SceneNode::AddListener(SceneNodeListener* listener)
{
    for (SceneNodeListener* present : m_listeners)
        if (present == listener)
            return;
    m_listeners.PushBack(listener);
}

void SceneNode::AddChild(SceneNode* child)
{
    child->m_parent = this;
    child->MarkDirtyRecursive(kAllChanged);
    m_children.PushBack(child);
    m_flags |= kHasChildren;
    NotifyListeners();
    MarkDirtyRecursive(kAllChanged);
}

void SceneNode::RemoveChild(SceneNode* child)
{
    for (std::uint32_t i = 0; i < m_children.Size(); ++i) {
        if (m_children[i] == child) {
            // Takes out the first match only. The last child moves into the gap, so [A, B, C, D]
            // without B becomes [A, D, C].
            m_children.SwapRemove(i);
            child->m_flags |= kAllChanged;
            child->NotifyListeners();
            break;
        }
    }
    if (m_children.IsEmpty()) {
        m_flags &= ~kHasChildren;
        NotifyListeners();
    }
    child->m_parent = nullptr;
    child->MarkDirtyRecursive(kAllChanged);
}

void SceneNode::DetachSubtree()
{
    for (SceneNode* child : m_children)
        child->DetachSubtree();
    m_children.Clear();
    m_parent = nullptr;
    // The list is empty by now, so this marks only this node; each descendant has marked itself in
    // its own call.
    MarkDirtyRecursive(kAllChanged);
}

void SceneNode::SetLocalBounds(const math::AABB& box)
{
    m_localBox = box;
    m_localBox.radiusCache = -1.0f;
    m_flags |= kHasBounds | kWorldBoxStale;
}

void SceneNode::ClearLocalBounds() { m_flags &= ~kHasBounds; }

SceneRoot::~SceneRoot() { DropRoot(); }

void SceneRoot::DropRoot()
{
    if (!m_root)
        return;
    for (SceneNode* child : m_root->GetChildren())
        child->DetachSubtree();
    m_root->DetachSubtree();
    SceneNode* old = m_root;
    m_root = nullptr;
    old->Destroy();
}

void SceneRoot::Reset()
{
    SceneNode* old = m_root;
    if (old) {
        for (SceneNode* child : old->GetChildren()) {
            child->DetachSubtree();
        }
        // DetachSubtree on the root empties its list, clears its parent and marks it.
        old->DetachSubtree();
    }
    // The new root is taken while the old one still holds its slot, so the two cannot share an
    // address. The positive count makes it a group.
    m_root = SceneNode::Create(8);
    if (old)
        old->Destroy();
}

}  // namespace kor::graphics
