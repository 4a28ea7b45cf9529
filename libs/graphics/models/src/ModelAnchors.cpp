/*
 * Adds and merges anchors by key. A lower-bound search yields either the existing entry or the
 * place where a new one belongs.
 */
#include "graphics/models/ModelAnchors.h"

namespace kor::graphics {

ModelAnchor& StoreDecodedAnchor(ModelAnchorList& anchors, std::int16_t key)
{
    const std::int32_t wide = key;
    ModelAnchorList::iterator at = anchors.LowerBound(wide);
    if (at != anchors.end() && at->first == wide)
        return at->second;
    ModelAnchor fresh;
    fresh.key = wide;
    return anchors.InsertAtHint(at, {wide, std::move(fresh)})->second;
}

void CopyMergeAnchors(ModelAnchorList& target, const ModelAnchorList& source)
{
    for (const auto& entry : source) {
        // On a shared key the target's entry wins: a source entry 5 is skipped when the target
        // already holds 5.
        ModelAnchorList::iterator at = target.LowerBound(entry.first);
        if (at == target.end() || at->first != entry.first)
            target.InsertCopyAt(at, entry);
    }
}

void MoveMergeAnchors(ModelAnchorList& target, ModelAnchorList& source)
{
    for (auto& entry : source)
        target.Insert(std::move(entry));
    // The entries were moved from, so none may stay behind for a later reader.
    source.clear();
}

void ReserveTransformWorkList(TransformWorkList& list)
{
    if (list.capacity() < 16)
        list.reserve(16);
}

}  // namespace kor::graphics
