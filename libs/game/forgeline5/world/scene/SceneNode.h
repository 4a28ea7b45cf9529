#pragma once

#include "core/ObjectPool.h"
#include "core/math/AABB.h"
#include "core/math/Matrix.h"
#include "core/math/OBB.h"
#include "core/math/Quaternion.h"
#include "game/forgeline5/world/scene/SceneNodeOwner.h"
#include "game/forgeline5/world/scene/SceneTraversal.h"

#include <cstdint>
#include <vector>

namespace kor::graphics {

// A list of pointers with room for N inside its holder; beyond that it moves to the heap and its
// capacity doubles (at least one). Order is kept except where an owner swaps entries itself.
template <class T, std::uint32_t N>
class InlinePointerList {
public:
    InlinePointerList() = default;
    InlinePointerList(const InlinePointerList&) = delete;
    InlinePointerList& operator=(const InlinePointerList&) = delete;
    ~InlinePointerList() { FreeHeap(); }

    // Room for exactly count entries on the heap at once when count exceeds the inline room.
    void ReserveExactly(std::uint32_t count)
    {
        if (count > m_capacity)
            Grow(count);
    }
    void PushBack(T* item)
    {
        if (m_count == m_capacity)
            Grow(m_capacity == 0 ? 1 : m_capacity * 2);
        m_items[m_count++] = item;
    }
    // The last entry takes the removed slot.
    void SwapRemove(std::uint32_t index)
    {
        m_items[index] = m_items[m_count - 1];
        --m_count;
    }
    void Clear() { m_count = 0; }
    // Empties the list and gives its heap storage back.
    void Release()
    {
        FreeHeap();
        m_count = 0;
    }

    std::uint32_t Size() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    std::uint32_t Capacity() const { return m_capacity; }
    bool IsOnHeap() const { return m_items != m_inline; }
    T* operator[](std::uint32_t index) const { return m_items[index]; }
    T* const* begin() const { return m_items; }
    T* const* end() const { return m_items + m_count; }

private:
    void Grow(std::uint32_t capacity)
    {
        T** items = new T*[capacity];
        for (std::uint32_t i = 0; i < m_count; ++i)
            items[i] = m_items[i];
        FreeHeap();
        m_items = items;
        m_capacity = capacity;
    }
    void FreeHeap()
    {
        if (m_items != m_inline)
            delete[] m_items;
        m_items = m_inline;
        m_capacity = N;
    }

    T* m_inline[N] = {};
    T** m_items = m_inline;
    std::uint32_t m_count = 0;
    std::uint32_t m_capacity = N;
};

// The one node type of the scene graph: a local transform (position, rotation, scale), lazily
// derived world data guarded by dirty flags, a local box, a parent, children, the owning object,
// per-pass visibility bookkeeping and change listeners. Nodes live in the process-wide scene-node
// pool (Create and Destroy); parents, children, owners and listeners are not owned. Main thread.
class alignas(64) SceneNode {
public:
    enum Flag : std::uint16_t {
        kWorldBoxStale = 0x001,
        kWorldPositionStale = 0x002,
        kWorldTransformStale = 0x004,
        kHasBounds = 0x008,
        kHasChildren = 0x010,
        kGroup = 0x020,
        kRotationScaleStale = 0x040,
        kSmallObjectCulling = 0x080,
        kNoParentRotation = 0x100,
    };
    // After a change of position: transform, position and box stale.
    static constexpr std::uint16_t kPositionChanged = 0x07;
    // After a rotation, scale, parent or child change: everything derived stale.
    static constexpr std::uint16_t kAllChanged = 0x47;
    // After a rotation of the node alone: transform, box and rotation stale.
    static constexpr std::uint16_t kRotationChanged = 0x45;
    static constexpr std::uint32_t kInlineChildren = 8;
    // Blocks in the first (and usually only) block of the pool.
    static constexpr std::uint64_t kPoolBlocks = 15000;

    // A node in a pool block; null only when the pool cannot grow. More than 8 expected children
    // reserve exactly that many entries; any expected child makes a group node.
    static SceneNode* Create(std::int32_t expectedChildren = 0);
    // Called on a node already removed from its parent: detaches every child (each once), empties
    // both lists and returns the block to the pool. The node is gone afterwards.
    void Destroy();

    explicit SceneNode(std::int32_t expectedChildren);
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;

    // Derived data, recomputed when stale.
    const math::Matrix4& GetWorldTransform()
    {
        return (m_flags & kWorldTransformStale) ? RecomputeWorldTransform() : m_worldTransform;
    }
    const math::AABB& GetWorldBounds() { return (m_flags & kWorldBoxStale) ? RecomputeWorldBounds() : m_worldBox; }
    const math::Vector3& GetWorldPosition()
    {
        return (m_flags & kWorldPositionStale) ? RecomputeWorldPosition() : m_worldPosition;
    }

    void MarkDirtyRecursive(std::uint16_t flags);
    void NotifyListeners();
    void AddListener(SceneNodeListener* listener);

    // Called on the parent. The child must not have another parent.
    void AddChild(SceneNode* child);
    // A child not in the list still loses its parent link.
    void RemoveChild(SceneNode* child);
    // Empties the subtree's child lists and parent links (0x010 flags stay as they were).
    void DetachSubtree();

    // Walks (see SceneTraversal.h). extraBox keeps nodes the frustum rejects when they overlap it;
    // sizeView, when given, supplies the size test's matrix.
    void CollectVisible(std::vector<DrawItem>& out, std::int32_t frame, const math::Frustum& view, int pass,
                        const PassVisibilityTest& test, const math::AABB* extraBox = nullptr,
                        const math::Frustum* sizeView = nullptr);
    void CollectGroup(std::vector<DrawItem>& out, std::int32_t frame, const math::Frustum& view, int pass,
                      const PassVisibilityTest& test, const math::AABB* extraBox = nullptr,
                      const math::Frustum* sizeView = nullptr);
    void StampMinimapPass(std::int32_t frame);
    bool AnyStaticSceneryOverlaps(const math::AABB& box);
    // Without results the walk stops at the first hit. An empty kinds list tests every owner.
    bool QuerySphere(SceneHitList* results, const math::Vector4& sphere, const std::vector<std::int32_t>& kinds,
                     std::int32_t value);
    void ExtendBoundsFromChildren(bool recursive);
    void AccumulateLoadProgress(float& weightSum, float& progressSum);

    // The owner stores its local box with this (sets 0x009) or drops it (clears 0x008).
    void SetLocalBounds(const math::AABB& box);
    void ClearLocalBounds();

    std::uint16_t GetFlags() const { return m_flags; }
    bool HasFlag(std::uint16_t flag) const { return (m_flags & flag) != 0; }
    // For owners' kind bits (0x080, 0x100); marks nothing.
    void SetFlag(std::uint16_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }

    SceneNode* GetParent() const { return m_parent; }
    const InlinePointerList<SceneNode, kInlineChildren>& GetChildren() const { return m_children; }
    SceneNodeOwner* GetOwner() const { return m_owner; }
    void SetOwner(SceneNodeOwner* owner) { m_owner = owner; }
    std::uint32_t GetListenerCount() const { return m_listeners.Size(); }

    // Local data, written by the owner, which then marks the node (0x07 or 0x47).
    math::Vector3 localPosition;
    math::Quaternion localRotation;
    math::Vector3 localScale{1.0f, 1.0f, 1.0f};

    const math::AABB& GetLocalBounds() const { return m_localBox; }
    const math::OBB& GetWorldOrientedBounds() const { return m_worldOrientedBox; }
    std::int32_t GetPassStamp(int pass) const { return m_passStamps[pass]; }
    void SetPassStamp(int pass, std::int32_t frame) { m_passStamps[pass] = frame; }
    std::uint8_t* GetPassClassification() { return m_passClassification; }

private:
    void RebuildRotationScale();
    const math::Matrix4& RecomputeWorldTransform();
    const math::AABB& RecomputeWorldBounds();
    const math::Vector3& RecomputeWorldPosition();

    math::Matrix4 m_worldTransform;
    math::AABB m_worldBox = math::AABB::Empty();
    math::AABB m_localBox = math::AABB::Empty();
    math::OBB m_worldOrientedBox;
    math::Vector3 m_worldPosition;
    std::uint16_t m_flags = 0;
    math::Matrix3 m_rotationScale;
    SceneNode* m_parent = nullptr;
    InlinePointerList<SceneNode, kInlineChildren> m_children;
    SceneNodeOwner* m_owner = nullptr;
    std::int32_t m_passStamps[kScenePassCount];
    std::uint8_t m_passClassification[kScenePassCount] = {};
    InlinePointerList<SceneNodeListener, 1> m_listeners;
};

// The world's scene root: one group node under which the square and entity nodes hang. Main thread.
class SceneRoot {
public:
    SceneRoot() = default;
    SceneRoot(const SceneRoot&) = delete;
    SceneRoot& operator=(const SceneRoot&) = delete;
    // Detaches and destroys the root.
    ~SceneRoot();

    // Replaces the root by a new group node (room for 8 children), detaching the old one's
    // subtree first.
    void Reset();
    SceneNode* GetRoot() const { return m_root; }

private:
    void DropRoot();

    SceneNode* m_root = nullptr;
};

}  // namespace kor::graphics

KOR_OBJECT_POOL_TRAITS(kor::graphics::SceneNode, kor::graphics::SceneNode::kPoolBlocks, false);
