#pragma once

#include "graphics/models/MaterialRecords.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kor::graphics {

class MeshGroup;

// Answers whether one material atlas can hold the materials of two parts together (the material
// atlas of the texture manager in the program, a fake in tests).
class MaterialFitCheck {
public:
    virtual ~MaterialFitCheck() = default;
    virtual bool CanHoldBoth(std::span<const MaterialRecord> first, std::span<const MaterialRecord> second) const = 0;
};

// Why two mesh groups or two primitives may not merge; Allowed (0) when they may.
enum MergeRefusal : std::int32_t {
    MergeRefusal_Allowed = 0,
    MergeRefusal_Material = 1,       // primitives: geometry merge classes differ
    MergeRefusal_Settings = 2,       // alpha, material and texture settings differ
    MergeRefusal_IndexCount = 4,     // the result would not fit 16-bit indices
    MergeRefusal_GroupLabels = 6,    // groups: label slots
    MergeRefusal_BillboardLabels = 7,
    MergeRefusal_Bones = 8,
    MergeRefusal_Atlas = 9,
    MergeRefusal_Scale = 10,
    MergeRefusal_Tint = 11,
    MergeRefusal_PrimitiveLabels = 5,  // primitives: label slots
};

// Slot limits of a merge of two groups or primitives (counters include the none slot, so the
// sums count it twice). Static batches of many primitives allow more label slots in one batch
// than a merge of two does.
inline constexpr std::uint32_t kMergeIndexLimit = 0xFFFF;
inline constexpr std::uint32_t kMergeLabelSlotLimit = 65;
inline constexpr std::uint32_t kStaticBatchLabelSlotLimit = 129;
inline constexpr std::uint32_t kMergeBoneSlotLimit = 129;
inline constexpr std::uint32_t kMergeBillboardLabelSlotLimit = 10;

// A stretch of indices drawn with one owner key's materials: consecutive draw ranges with equal
// keys, built by a primitive's SortRanges.
struct MaterialRun {
    std::int32_t key = -1;
    std::uint32_t indexStart = 0;
    std::uint32_t indexEnd = 0;

    bool operator==(const MaterialRun&) const = default;
};

// Whether range b (shifted already) continues range a as one draw: same owner key, sort word,
// material, lightness and (when compared) second material, and it starts where a ends.
bool ExtendsDrawRange(const DrawRange& a, const DrawRange& b, bool compareSecondMaterial);
// Appends other's ranges, shifted by the index and vertex counts this part had before the merge;
// a range that continues the last one extends it.
void AppendDrawRanges(std::vector<DrawRange>& ranges, std::span<const DrawRange> other, std::uint32_t indexBase,
                      std::uint32_t vertexBase, bool compareSecondMaterial);
// The order SortRanges puts ranges in (stable by sort byte) and the ranges renumbered so that
// they lie one after the other in that order; false when nothing moves.
bool OrderDrawRanges(const std::vector<DrawRange>& ranges, std::vector<std::uint32_t>& order,
                     std::vector<DrawRange>& sorted);

// A running total of mesh groups combined into one batch: index and vertex counts and, with the
// skeleton, the bone, label and billboard-label slots (map sizes plus the none slot).
class GroupBatchCounter {
public:
    // Starts a batch with group as its first (none when batchId is -1).
    void Start(const MeshGroup& group, std::int32_t batchId, bool withSkeleton);
    void Add(const MeshGroup& group);

    std::vector<const MeshGroup*> groups;
    std::int32_t batchId = -1;
    bool withSkeleton = false;
    std::uint32_t indexCount = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t boneSlots = 1;
    std::uint32_t labelSlots = 1;
    std::uint32_t billboardLabelSlots = 1;
};

}  // namespace kor::graphics
