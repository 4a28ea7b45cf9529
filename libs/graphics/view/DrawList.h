#pragma once

#include "graphics/view/Bucket.h"
#include "graphics/view/PassType.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kor::render {
class RenderContext;
}

namespace kor::graphics {

class EffectRegistry;
class RenderList;
struct Renderer;

// The draw buckets of one view: collects the entries of the visible objects into one table per
// pass type and runs a render list's passes over them. Main thread.
class DrawList {
public:
    DrawList(Renderer& renderer, const std::vector<BucketConfigEntry>& config, std::size_t updaterCapacity,
             std::size_t objectCapacity);
    virtual ~DrawList() = default;
    DrawList(const DrawList&) = delete;
    DrawList& operator=(const DrawList&) = delete;

    // Each culled drawable adds its entries, in order.
    virtual void CollectObjects(const std::vector<CulledDrawable>& items, const RenderList& list,
                                EffectRegistry& registry);
    // Depth first from node: a node whose stamp in slot equals stamp adds its drawable's entries
    // (bounds brought up to date first) and is walked into; any other is skipped with its subtree.
    virtual void CollectSceneNode(std::int32_t stamp, const RenderList& list, CollectNode* node, std::uint32_t slot,
                                  EffectRegistry& registry);

    // Objects asked for entries at every render; an object already listed is not added again.
    void AddObject(RenderObject* object);
    void AddUpdater(RenderObject* object);

    // Refills the buckets from the listed objects and the culled drawables, then prepares and
    // executes the list's passes selected by mask.
    void Render(const std::vector<CulledDrawable>& items, const RenderList& list, EffectRegistry& registry,
                PassMask mask);
    // Prepares every pass first, refills the buckets from the listed objects and the node's
    // subtree (stamp slot 8), then executes every pass.
    void RenderWithPrepare(std::int32_t stamp, const RenderList& list, CollectNode* node, EffectRegistry& registry);
    // Every selected pass's Prepare, then the view-transform block and depth parameters.
    void Prepare(const RenderList& list, EffectRegistry& registry, PassMask mask);
    // Every selected pass on a fresh draw state: Begin, and when it answers true Render and End;
    // whatever the pass leased goes back to its pool.
    void Execute(const RenderList& list, render::RenderContext* context, EffectRegistry& registry, PassMask mask);

    // Sort kinds of buckets 0, 1, 7 and 8 and capacities of all 13 per entry; a capacity already
    // large enough stays, an entry for a table beyond 10 is ignored.
    static void ReserveBuckets(BucketTable* tables, const std::vector<BucketConfigEntry>& config);
    // Releases every item of the eleven tables, keeping the storage; flag words return to 0.
    static void ClearBuckets(BucketTable* tables);

    BucketTable* GetTables() { return m_tables; }
    const std::vector<RenderObject*>& GetObjects() const { return m_objects; }
    const std::vector<RenderObject*>& GetUpdaters() const { return m_updaters; }

private:
    void RefillBuckets(const RenderList& list, EffectRegistry& registry);

    Renderer& m_renderer;
    std::vector<RenderObject*> m_objects;
    std::vector<RenderObject*> m_updaters;
    BucketTable m_tables[kBucketTableCount];
};

}  // namespace kor::graphics
