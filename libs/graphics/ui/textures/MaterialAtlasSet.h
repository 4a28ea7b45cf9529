#pragma once

#include "core/SharedPtr.h"
#include "graphics/ui/textures/AtlasLayouts.h"
#include "graphics/ui/textures/MaterialAtlas.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace kor::graphics {

// The materials a renderer draws from one atlas: the atlas (none when no atlas could take them), the
// requests, the atlas's slot and a cached all-loaded flag. Holds one holder of every material in the
// atlas, released when the last handle goes. Handed out as shared handles; live sets are registered
// so that ReleaseAtlases can clear their flags.
class MaterialSet {
public:
    MaterialSet();
    ~MaterialSet();
    MaterialSet(const MaterialSet&) = delete;
    MaterialSet& operator=(const MaterialSet&) = delete;
    // Takes other's atlas, slot and requests (other keeps this one's requests and loses the atlas).
    MaterialSet& operator=(MaterialSet&& other) noexcept;
    MaterialSet(MaterialSet&& other) noexcept : MaterialSet() { *this = static_cast<MaterialSet&&>(other); }

    // True once every material is loaded (cached until atlases are released); true at once without
    // an atlas. Main thread.
    bool AreAllLoaded();
    // Takes other's materials when both share an atlas (each new one held once), or other's whole
    // contents when this set has no atlas; nothing otherwise.
    void Merge(const MaterialSet& other);

    // No atlas took the requests: the set draws nothing from an atlas though AreAllLoaded says true.
    bool HasPlacementFailed() const { return m_placementFailed; }
    const MaterialAtlasRef& GetAtlas() const { return m_atlas; }
    const std::vector<MaterialRequest>& GetRequests() const { return m_requests; }
    std::int32_t GetSlotIndex() const { return m_slotIndex; }

    // Clears the all-loaded flag of every live set (under the registry's mutex), then runs the
    // reset of the pooled model sets when one is set.
    static void ClearAllLoadedFlags();
    // The model parts' pooled material sets clear their marks through this (any thread; set once).
    static void SetPooledSetReset(void (*reset)());
    static std::size_t CountLiveSets();

private:
    friend class MaterialAtlasSet;

    MaterialAtlasRef m_atlas;
    std::vector<MaterialRequest> m_requests;
    std::int32_t m_slotIndex = -1;
    std::atomic<std::uint8_t> m_allLoaded{0};
    bool m_placementFailed = false;
};

using MaterialSetRef = shared_ptr<MaterialSet>;

// Orders requests by descending size0^2 + size1^2 + size2^2.
void SortMaterialRequestsBySize(std::vector<MaterialRequest>& requests);

// Up to 48 managed material atlases, each in a slot with a recursive mutex: finds or makes the atlas
// that takes a request list, runs every atlas's frame step, releases atlases nothing uses, and keeps
// the upload counters and the awaited-material list that set the upload budget. A member of the
// texture manager, which is its atlases' owner.
class MaterialAtlasSet {
public:
    static constexpr std::int32_t kSlots = 48;
    using AtlasCallback = std::function<bool(MaterialAtlasRef& atlas)>;

    // owner must outlive the set.
    explicit MaterialAtlasSet(MaterialAtlasOwner& owner);
    ~MaterialAtlasSet();

    // The tiers with layouts A and B chosen for the device; computed on the first call only.
    const AtlasLayoutTable& GetLayoutForDevice();
    // Facts to choose from in place of the render device's (before the first GetLayoutForDevice).
    void SetDeviceFacts(const AtlasDeviceFacts& facts);

    // The set of the first atlas of kind that holds or takes every request (a new one if needed).
    // Any thread.
    MaterialSet AddToAtlases(std::uint8_t kind, const std::vector<MaterialRequest>& requests);
    // One request per material id, largest textures first, placed with kind: -1 is the empty request
    // (-1, -1, -1, -1, 0, 0, 0); any other id takes its definition from the owner's definitions (the
    // default one for an id outside them or not present) through the owner's builder. Empty for no
    // ids. Any thread.
    MaterialSetRef CreateMaterialSet(std::uint8_t kind, const std::vector<std::int32_t>& materialIds);
    // One request per definition (the owner's builder), sorted, placed with kind 0; empty for none.
    MaterialSetRef CreateMaterialSet(const std::vector<std::pair<std::int32_t, const MaterialDefinition*>>& definitions);
    // A set of the default material -1 only.
    MaterialSetRef CreateDefaultMaterialSet();
    // Wraps a set in a registered shared handle.
    static MaterialSetRef MakeSetHandle(MaterialSet&& set);

    // Calls back on each live atlas in slot order under its slot mutex until it answers false.
    void ForEachAtlas(const AtlasCallback& callback);
    // Waits for every atlas's uploads and releases their GPU textures; clears the sets' loaded flags.
    void ReleaseAtlases();
    // Rebuilds every atlas (after ReleaseAtlases).
    void RebuildAtlases();

    // The frame step of every atlas: Update, upload counts, and atlases that only the slot holds and
    // that hold nothing but their defaults move to release (destroyed after the walk). Main thread.
    void UpdateAtlases();
    // Folds a frame's count into the peak: the peak follows any larger count and every 0.
    void RecordPendingUploads(std::uint32_t pending);

    // The upload budget: 128 while the peak exceeds the urgent threshold or materials are awaited.
    std::uint32_t GetUploadBudget();
    // Awaited materials (ids 0 and up), with the time of this addition.
    void AwaitMaterials(const std::vector<std::int32_t>& ids, float now);
    // Clears the awaited list 10 s after its last addition, and drops ids that some atlas reports loaded.
    void UpdateAwaited(float now);
    std::vector<std::int32_t> GetAwaited();

    std::uint32_t GetPendingUploads() const { return m_pendingUploads; }
    std::uint32_t GetPeakPendingUploads() const { return m_peakPendingUploads; }
    std::uint32_t GetUrgentUploadThreshold() const { return m_urgentUploadThreshold; }
    std::int32_t CountAtlases();
    // The manager's plain mutex: the awaited list and the budget read.
    std::mutex& GetManagerMutex() { return m_managerMutex; }

private:
    struct Slot {
        MaterialAtlasRef atlas;
        std::recursive_mutex mutex;
        // Whether atlas is set, for the walks that skip empty slots without locking them (the
        // handle itself is read only under the mutex).
        std::atomic<bool> occupied{false};
    };

    bool UpdateAtlas(MaterialAtlasRef& atlas, std::vector<MaterialAtlasRef>& released);
    // Sorts the requests and places them with kind; empty for none.
    MaterialSetRef PlaceMaterialSet(std::uint8_t kind, std::vector<MaterialRequest>& requests);

    MaterialAtlasOwner& m_owner;
    AtlasLayoutTable m_layouts;
    std::atomic<bool> m_layoutsComputed{false};
    bool m_hasFacts = false;
    AtlasDeviceFacts m_facts;
    std::array<Slot, kSlots> m_slots;
    std::uint32_t m_pendingUploads = 0;
    std::uint32_t m_peakPendingUploads = 0;
    std::uint32_t m_urgentUploadThreshold = 256;
    std::mutex m_managerMutex;
    std::vector<std::int32_t> m_awaited;
    float m_awaitedTime = 0;
};

}  // namespace kor::graphics
