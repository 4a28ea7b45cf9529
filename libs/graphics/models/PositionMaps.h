#pragma once

#include "core/math/Vector.h"
#include "core/util/NodeHashMap.h"
#include "heap/BlockPool.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kor::memory {

// Node memory of a position map from one block pool: requests that fit its blocks come from it
// (under its mutex when it is shared); larger nodes from the calling thread's size-class pools,
// larger bucket arrays from the process-wide ones, either falling back to the allocator stack.
class BlockPoolAllocator {
public:
    explicit BlockPoolAllocator(BlockPool* pool) : m_pool(pool) {}

    void* Allocate(std::size_t bytes);
    void* AllocateBuckets(std::size_t bytes);
    void Deallocate(void* p, std::size_t bytes);

    BlockPool* GetPool() const { return m_pool; }

private:
    void* TakeBlock();

    BlockPool* m_pool;
};

}  // namespace kor::memory

namespace kor::graphics {

// Hash of a vertex position: each coordinate times its multiplier in single precision, truncated
// toward zero to 64 bits, the three combined with exclusive or. +0 and -0 hash alike.
struct PositionHash {
    std::uint64_t operator()(const math::Vector3& p) const
    {
        return static_cast<std::uint64_t>(Truncate(p.x * 73856096.0f) ^ Truncate(p.z * 83492792.0f) ^
                                          Truncate(p.y * 19349652.0f));
    }

    // A float truncated toward zero as the processor's conversion does it, out-of-range values and
    // NaN giving the lowest 64-bit value instead of undefined behaviour.
    static std::int64_t Truncate(float value)
    {
#if defined(__x86_64__)
        // The instruction itself answers the lowest value for NaN and everything out of range.
        return _mm_cvttss_si64(_mm_set_ss(value));
#else
        if (!(value > -9.2233720368547758e18f && value < 9.2233720368547758e18f))
            return INT64_MIN;
        return static_cast<std::int64_t>(value);
#endif
    }
};

// Exact float comparison: +0 equals -0, a NaN coordinate equals nothing.
struct PositionEqual {
    bool operator()(const math::Vector3& a, const math::Vector3& b) const { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

// Four bone ids and their four weights of a smoothly skinned vertex.
struct SkinRecord {
    std::uint8_t bones[4] = {0, 0, 0, 0};
    std::uint8_t weights[4] = {0, 0, 0, 0};
};

// The skin keys of a position shared by a model's primitives while their slots are unified:
// four 16-bit bone keys (0xFFFF: none) and their weights.
struct SkinKeys {
    std::uint16_t bones[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::uint8_t weights[4] = {0, 0, 0, 0};
};

struct NormalAccumulator {
    std::uint32_t count = 0;
    float sum[3] = {0.0f, 0.0f, 0.0f};
};

// Position to the bone id of a rigidly bound vertex (0xFFFF: none), and to the skin record of a
// smoothly skinned one; nodes of 24 and 32 bytes. One per level-of-detail mesh while its bone ids
// are unified, bound to the thread's vertex map pool.
using PositionBoneMap = util::NodeHashMap<math::Vector3, std::uint16_t, PositionHash, PositionEqual, memory::BlockPoolAllocator>;
using PositionSkinMap = util::NodeHashMap<math::Vector3, SkinKeys, PositionHash, PositionEqual, memory::BlockPoolAllocator>;
static_assert(sizeof(PositionBoneMap::Node) == 24);
static_assert(sizeof(PositionSkinMap::Node) == 32);

// The calling thread's pool of 16,384 blocks of a bone node (alignment 16, unlocked), made on
// first use and destroyed when the thread ends.
memory::BlockPool& GetVertexMapPool();

// Memory of the normal map, inside the map: 512 node slots with a free list, and bucket storage
// for 513 buckets and the end marker. Beyond them nodes come from the calling thread's pools and
// bucket arrays from its best-fitting pool, either falling back to the allocator stack.
class InlineNormalNodes {
public:
    static constexpr std::size_t kNodeSize = 40;
    static constexpr std::size_t kSlotCount = 512;
    static constexpr std::size_t kBucketBytes = 4112;

    InlineNormalNodes() = default;
    InlineNormalNodes(const InlineNormalNodes&) = delete;
    InlineNormalNodes& operator=(const InlineNormalNodes&) = delete;
    InlineNormalNodes(InlineNormalNodes&&) noexcept {}

    void* Allocate(std::size_t bytes);
    void* AllocateBuckets(std::size_t bytes);
    void Deallocate(void* p, std::size_t bytes);

    bool HoldsSlot(const void* p) const;
    std::size_t GetFreeSlotCount() const;

private:
    struct FreeSlot {
        FreeSlot* next;
    };

    alignas(16) std::byte m_slots[kSlotCount * kNodeSize];
    alignas(16) std::byte m_buckets[kBucketBytes];
    FreeSlot* m_freeList = nullptr;
    std::size_t m_nextUnused = 0;
};

// Position to the sum and count of the normals of the vertices there, for one smoothing run on
// the stack. Starts with 503 buckets; up to 503 positions make no allocation at all.
class PositionNormalMap
    : public util::NodeHashMap<math::Vector3, NormalAccumulator, PositionHash, PositionEqual, InlineNormalNodes> {
public:
    static constexpr std::size_t kInitialBuckets = 503;
    PositionNormalMap();
};
static_assert(sizeof(PositionNormalMap::Node) == InlineNormalNodes::kNodeSize);

}  // namespace kor::graphics
