#pragma once

#include "core/io/FixedArray.h"
#include "core/util/SortedMap.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kor::graphics {

// A named point of a model that attachments and effects hang on. The key is the record's signed
// 16-bit key widened with its sign, so keys 0x8000 and up sort before 0.
struct ModelAnchor {
    std::int32_t key = 0;
    std::string name;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// A model's anchors by key, ascending, no key twice.
using ModelAnchorList = util::SortedMap<std::int32_t, ModelAnchor>;

// The record of a decoded anchor's key for the decoder to fill: the present one (the last record
// of a key wins), else a new default record inserted at its place.
ModelAnchor& StoreDecodedAnchor(ModelAnchorList& anchors, std::int16_t key);

// Copy-merge: a copy of each source anchor whose key the target lacks; the target's own record
// wins. The source is unchanged.
void CopyMergeAnchors(ModelAnchorList& target, const ModelAnchorList& source);
// Move-merge: each source anchor moved in unless the target has its key; the source ends empty.
void MoveMergeAnchors(ModelAnchorList& target, ModelAnchorList& source);

// The centre of the vertices of one bone and their count (a new record is all zero).
struct BoneCentre {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::int32_t count = 0;
};
// One centre per bone id from 0 to the model's highest; sized like every counted array of the
// program (kSetSizeReallocate, kSetSizeKeep, kSetSizeNoFill), storage from the allocator stack.
using BoneCentreArray = FixedArray<BoneCentre, HeapStorage>;

// Pairs of 16-bit values a model uses when it carries an anchor through its skeleton.
using TransformWorkList = std::vector<std::pair<std::uint16_t, std::uint16_t>>;
// A list with room for fewer than 16 pairs gets room for exactly 16.
void ReserveTransformWorkList(TransformWorkList& list);

}  // namespace kor::graphics
