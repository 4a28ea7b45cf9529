/*
 * Walks the node tree depth first to collect what a pass draws and to answer overlap, sphere and
 * loading questions. CollectVisible culls a node by its box and hands groups to CollectGroup,
 * which calls it back for each child; accepted nodes are stamped for the pass and, if drawable,
 * appended as draw items. A rejected box drops the whole subtree, there and in QuerySphere, so a
 * parent's box has to enclose its children.
 */
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/scene/SceneTraversal.h"

#include <algorithm>
#include <cfloat>

namespace kor::graphics {

void DrawItem::PresetParameters(math::Vector4 (&parameters)[kParameterCount])
{
    for (int i = 0; i < kParameterCount; ++i)
        parameters[i] = i < 6 ? math::Vector4{0.0f, 1.0f, 0.0f, 0.0f} : math::Vector4{};
}

bool IsBoxInsidePlanes(const math::Frustum& view, const math::AABB& box)
{
    for (const math::Plane& plane : view.planes) {
        // Taking the larger end on each axis gives the corner farthest along the plane's normal;
        // if even that lies behind, so does the box. For a plane with a = 1, d = -5 and b = c = 0,
        // a box with x from 2 to 4 gives -1 and fails, while 2 to 6 gives 1 and passes.
        const float farthest = std::max(plane.a * box.min.x, plane.a * box.max.x) +
                               std::max(plane.b * box.min.y, plane.b * box.max.y) +
                               std::max(plane.c * box.min.z, plane.c * box.max.z) + plane.d;
        if (farthest < 0.0f)
            return false;
    }
    return true;
}

bool BoxesOverlap(const math::AABB& a, const math::AABB& b)
{
    for (int axis = 0; axis < 3; ++axis)
        if (a.min[axis] > b.max[axis] || b.min[axis] > a.max[axis])
            return false;
    return true;
}

float ProjectedSize(const math::Matrix4& viewProjection, const math::OBB& box)
{
    const math::Vector3 half = box.axes.Group(0) * box.halfExtents.x + box.axes.Group(1) * box.halfExtents.y +
                               box.axes.Group(2) * box.halfExtents.z;
    const auto& m = viewProjection.m;
    const math::Vector3& c = box.centre;
    const float w = c.x * m[0][3] + c.y * m[1][3] + c.z * m[2][3] + m[3][3];
    // Written as a negation so that a NaN w also leaves here, before the divisions.
    if (!(w > 0.0f))
        return FLT_MAX;
    // The half extent is a direction, so the matrix's translation row is left out. Projected
    // lengths of 0.2 on both axes with w = 10 become 0.02 each and 0.0008 in all, under pass 2's
    // minimum of 0.0009.
    const float x = (half.x * m[0][0] + half.y * m[1][0] + half.z * m[2][0]) / w;
    const float y = (half.x * m[0][1] + half.y * m[1][1] + half.z * m[2][1]) / w;
    return x * x + y * y;
}

void SceneNode::CollectVisible(std::vector<DrawItem>& out, std::int32_t frame, const math::Frustum& view, int pass,
                               const PassVisibilityTest& test, const math::AABB* extraBox,
                               const math::Frustum* sizeView)
{
    const bool drawable = m_owner && m_owner->IsDrawable();
    if (!(m_flags & kHasChildren) && !drawable)
        return;
    const math::AABB* world = &m_worldBox;
    if (m_flags & kHasBounds) {
        world = &GetWorldBounds();
        if (!IsBoxInsidePlanes(view, *world) && !(extraBox && BoxesOverlap(*world, *extraBox)))
            return;
    }
    // A group needs both bits. Its own item skips the pass test and the size check, which apply to
    // single items below.
    if ((m_flags & (kHasChildren | kGroup)) == (kHasChildren | kGroup)) {
        CollectGroup(out, frame, view, pass, test, extraBox, sizeView);
        return;
    }
    // A leaf, or a non-group node with children, collected as one item.
    if (!drawable)
        return;
    DrawItem item;
    DrawItem::PresetParameters(item.parameters);
    if (!test(m_passClassification, item.parameters, view, pass, *world, m_worldOrientedBox))
        return;
    if (m_flags & kSmallObjectCulling) {
        const float size = ProjectedSize((sizeView ? sizeView : &view)->matrix, m_worldOrientedBox);
        if (size < kPassMinimumSize[pass])
            return;
    }
    // Stamped only once the checks above have passed, so a culled node keeps the stamp of an
    // earlier frame.
    m_passStamps[pass] = frame;
    item.owner = m_owner;
    item.transform = &GetWorldTransform();
    out.push_back(item);
}

void SceneNode::CollectGroup(std::vector<DrawItem>& out, std::int32_t frame, const math::Frustum& view, int pass,
                             const PassVisibilityTest& test, const math::AABB* extraBox,
                             const math::Frustum* sizeView)
{
    m_passStamps[pass] = frame;
    if (m_owner && m_owner->IsDrawable()) {
        DrawItem item;
        DrawItem::PresetParameters(item.parameters);
        item.owner = m_owner;
        item.transform = &GetWorldTransform();
        out.push_back(item);
    }
    for (SceneNode* child : m_children)
        child->CollectVisible(out, frame, view, pass, test, extraBox, sizeView);
}

void SceneNode::StampMinimapPass(std::int32_t frame)
{
    m_passStamps[kMinimapPass] = frame;
    for (SceneNode* child : m_children)
        child->StampMinimapPass(frame);
}

bool SceneNode::AnyStaticSceneryOverlaps(const math::AABB& box)
{
    if (m_owner && m_owner->IsStaticScenery()) {
        const math::AABB& world = GetWorldBounds();
        if ((m_flags & kHasBounds) && BoxesOverlap(world, box))
            return true;
    }
    // The node's own box does not prune the descent: children are tried even when it misses.
    for (SceneNode* child : m_children)
        if (child->AnyStaticSceneryOverlaps(box))
            return true;
    return false;
}

bool SceneNode::QuerySphere(SceneHitList* results, const math::Vector4& sphere,
                            const std::vector<std::int32_t>& kinds, std::int32_t value)
{
    if (m_flags & kHasBounds) {
        math::AABB box = m_localBox;
        box.Transform(GetWorldTransform());
        const float centre[3] = {sphere.x, sphere.y, sphere.z};
        float distance = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            const float outside = centre[axis] < box.min[axis]   ? box.min[axis] - centre[axis]
                                  : centre[axis] > box.max[axis] ? centre[axis] - box.max[axis]
                                                                 : 0.0f;
            distance += outside * outside;
        }
        // The distance is squared and 0 for a centre inside the box. A centre 2 units outside on
        // one axis gives 4, so radius 1.5 (2.25) drops the subtree, while radius 2 just touches
        // and goes on.
        if (sphere.w * sphere.w < distance)
            return false;
    }
    bool found = false;
    if (m_owner) {
        const bool wanted =
            kinds.empty() || std::find(kinds.begin(), kinds.end(), m_owner->GetKind()) != kinds.end();
        if (wanted && m_owner->HitTest(results, sphere, value, 7) == SceneNodeOwner::kHitStatus) {
            if (!results)
                return true;
            found = true;
        }
    }
    // The kinds list silences only this node's owner; children are asked even when its kind is not
    // wanted.
    for (SceneNode* child : m_children) {
        if (child->QuerySphere(results, sphere, kinds, value)) {
            if (!results)
                return true;
            found = true;
        }
    }
    return found;
}

void SceneNode::ExtendBoundsFromChildren(bool recursive)
{
    if (m_children.IsEmpty())
        return;
    for (SceneNode* child : m_children) {
        if (recursive)
            child->ExtendBoundsFromChildren(true);
        // With recursive set, the child's box already holds its own children here. It is shifted
        // by the child's position alone, without rotation or scale: -1 to 1 at position 5 becomes
        // 4 to 6.
        if (child->m_flags & kHasBounds) {
            math::AABB moved = child->m_localBox;
            moved.min = moved.min + child->localPosition;
            moved.max = moved.max + child->localPosition;
            m_localBox.Extend(moved);
            m_localBox.radiusCache = -1.0f;
        }
    }
    MarkDirtyRecursive(kAllChanged);
}

void SceneNode::AccumulateLoadProgress(float& weightSum, float& progressSum)
{
    for (SceneNode* child : m_children)
        child->AccumulateLoadProgress(weightSum, progressSum);
    // Adds to the caller's sums, which therefore have to start at 0. Weight 3 at 0.5 and weight 1
    // at 1.0 leave 4 and 2.5, a weighted progress of 0.625.
    if (m_owner) {
        const float weight = m_owner->GetLoadWeight();
        if (weight > 0.0f) {
            weightSum += weight;
            progressSum += weight * m_owner->GetLoadProgress();
        }
    }
}

}  // namespace kor::graphics
