/*
 * Spreads material sets over a fixed number of atlas slots. Lists of ids or definitions become
 * requests, sorted by size, and AddToAtlases finds an atlas that holds them, one that can take
 * them, or builds a new one. The returned set shares ownership of its atlas and gives its counts
 * back when destroyed; UpdateAtlases later drops atlases nobody uses. Each slot's mutex guards its
 * atlas, m_managerMutex guards the layouts, peak count and awaited ids, and where both are needed
 * the slot's is taken first.
 */
#include "graphics/ui/textures/MaterialAtlasSet.h"

#include "graphics/ui/textures/src/TextureLog.h"

#include "core/log/Logger.h"
#include "hal/render/RenderDevice.h"

#include <algorithm>
#include <unordered_set>

namespace kor::graphics {

namespace {

// The live material sets, for ReleaseAtlases's walk.
std::mutex& SetRegistryMutex()
{
    // Created on first use, so a set built during static initialisation already finds it.
    static std::mutex mutex;
    return mutex;
}
std::unordered_set<MaterialSet*>& SetRegistry()
{
    static std::unordered_set<MaterialSet*> sets;
    return sets;
}

std::atomic<void (*)()>& PooledSetReset()
{
    static std::atomic<void (*)()> reset{nullptr};
    return reset;
}

// Sum of the squared sides, which is the total area of the three textures: sizes 1024, 512 and 0
// give 1310720. Widening to 64 bits comes before multiplying so that the products cannot overflow.
std::int64_t SizeKey(const MaterialRequest& r)
{
    return std::int64_t{r.sizes[0]} * r.sizes[0] + std::int64_t{r.sizes[1]} * r.sizes[1] +
           std::int64_t{r.sizes[2]} * r.sizes[2];
}

}  // namespace

MaterialSet::MaterialSet()
{
    std::lock_guard lock(SetRegistryMutex());
    SetRegistry().insert(this);
}

MaterialSet::~MaterialSet()
{
    {
        std::lock_guard lock(SetRegistryMutex());
        // Leaves the registry before anything else, so ClearAllLoadedFlags cannot reach a set that
        // is being destroyed.
        SetRegistry().erase(this);
    }
    if (m_atlas && !m_requests.empty())
        m_atlas->ReleaseMaterials(m_requests.data(), m_requests.size());
}

// The counts in the atlas travel with the requests. Clearing the source's atlas keeps its
// destructor from releasing them a second time. The registry works by address, so neither set has
// to register again.
MaterialSet& MaterialSet::operator=(MaterialSet&& other) noexcept
{
    if (this == &other)
        return *this;
    m_atlas = std::move(other.m_atlas);
    other.m_atlas = {};
    m_requests.swap(other.m_requests);
    m_slotIndex = other.m_slotIndex;
    m_placementFailed = other.m_placementFailed;
    m_allLoaded = other.m_allLoaded.load();
    return *this;
}

// Makes each live set check its materials again on the next AreAllLoaded call.
void MaterialSet::ClearAllLoadedFlags()
{
    {
        std::lock_guard lock(SetRegistryMutex());
        for (MaterialSet* set : SetRegistry())
            set->m_allLoaded = 0;
    }
    // Called after the registry lock is released, because the mutex is not recursive and the
    // callback may create or destroy sets.
    if (void (*reset)() = PooledSetReset().load(std::memory_order_acquire))
        reset();
}

void MaterialSet::SetPooledSetReset(void (*reset)()) { PooledSetReset().store(reset, std::memory_order_release); }

std::size_t MaterialSet::CountLiveSets()
{
    std::lock_guard lock(SetRegistryMutex());
    return SetRegistry().size();
}

// A positive answer is remembered and not checked again until Merge adds something or the flags
// are cleared. A set without an atlas has nothing to wait for and counts as loaded.
bool MaterialSet::AreAllLoaded()
{
    if (m_allLoaded)
        return true;
    if (!m_atlas) {
        m_allLoaded = 1;
        return true;
    }
    for (const MaterialRequest& request : m_requests) {
        if (!m_atlas->IsLoaded(request.materialId)) {
            m_allLoaded = 0;
            return false;
        }
    }
    m_allLoaded = 1;
    return true;
}

// An empty set takes over the other's atlas and requests. Otherwise only sets in the same slot and
// atlas can be joined, and any other pair is left unchanged without notice.
void MaterialSet::Merge(const MaterialSet& other)
{
    if (other.m_slotIndex == -1 || !other.m_atlas)
        return;
    if (!m_atlas) {
        m_slotIndex = other.m_slotIndex;
        m_atlas = other.m_atlas;
        m_requests = other.m_requests;
        m_placementFailed = false;
        // Both sets release their requests when destroyed, so this copy needs counts of its own.
        m_atlas->RetainAll(m_requests.data(), m_requests.size());
        m_allLoaded = 0;
        return;
    }
    if (m_slotIndex != other.m_slotIndex || m_atlas.Get() != other.m_atlas.Get())
        return;
    for (const MaterialRequest& request : other.m_requests) {
        const bool known = std::any_of(m_requests.begin(), m_requests.end(), [&](const MaterialRequest& mine) {
            return mine.materialId == request.materialId;
        });
        if (known)
            continue;
        // Adding and retaining must stay paired, since the destructor releases once per entry in
        // m_requests.
        m_requests.push_back(request);
        m_atlas->Retain(request);
        m_allLoaded = 0;
    }
}

// Largest first, so big textures are placed while free space is still in large pieces and small
// ones fill what remains.
void SortMaterialRequestsBySize(std::vector<MaterialRequest>& requests)
{
    std::sort(requests.begin(), requests.end(),
              [](const MaterialRequest& a, const MaterialRequest& b) { return SizeKey(a) > SizeKey(b); });
}

MaterialAtlasSet::MaterialAtlasSet(MaterialAtlasOwner& owner) : m_owner(owner) {}

MaterialAtlasSet::~MaterialAtlasSet()
{
    for (Slot& slot : m_slots) {
        std::lock_guard lock(slot.mutex);
        slot.atlas = {};
        slot.occupied = false;
    }
}

// Has to be called before the first GetLayoutForDevice, because the layouts are computed once and
// later facts are not looked at.
void MaterialAtlasSet::SetDeviceFacts(const AtlasDeviceFacts& facts)
{
    m_facts = facts;
    m_hasFacts = true;
}

// The acquire load pairs with the release store, so a thread that sees the flag also sees the
// finished table and can read it without the lock. The second test, under the lock, stops two
// threads from both computing it.
const AtlasLayoutTable& MaterialAtlasSet::GetLayoutForDevice()
{
    if (m_layoutsComputed.load(std::memory_order_acquire))
        return m_layouts;
    std::lock_guard lock(m_managerMutex);
    if (!m_layoutsComputed.load()) {
        AtlasDeviceFacts facts = m_facts;
        if (!m_hasFacts) {
            if (const render::RenderDevice* device = render::RenderDevice::Get())
                facts = AtlasDeviceFacts::FromDevice(*device);
        }
        m_layouts = ChooseAtlasLayouts(facts);
        m_layoutsComputed.store(true, std::memory_order_release);
    }
    return m_layouts;
}

// Looks for an atlas in order of cost and returns a set tied to it. An empty list returns an empty
// set without marking a failure.
MaterialSet MaterialAtlasSet::AddToAtlases(std::uint8_t kind, const std::vector<MaterialRequest>& requests)
{
    MaterialSet result;
    if (requests.empty())
        return result;
    const MaterialRequest* list = requests.data();
    const std::size_t count = requests.size();

    // Must run with the slot's mutex held: the reference and the counts are then taken before
    // UpdateAtlas, which needs the same mutex, can judge the atlas unused.
    auto finish = [&](Slot& slot, std::int32_t index) {
        result.m_atlas = slot.atlas;
        result.m_requests = requests;
        result.m_slotIndex = index;
        slot.atlas->RetainAll(list, count);
    };

    // An atlas of the kind that holds them all, then one that takes them.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::int32_t i = 0; i < kSlots; ++i) {
            Slot& slot = m_slots[i];
            // A cheap filter without locking; the atlas pointer is tested again once the mutex is
            // held.
            if (!slot.occupied.load(std::memory_order_acquire))
                continue;
            std::lock_guard lock(slot.mutex);
            if (!slot.atlas || slot.atlas->GetLayoutKind() != kind)
                continue;
            const bool wins = pass == 0 ? slot.atlas->AllPresent(list, count) : slot.atlas->AddMaterials(list, count);
            if (wins) {
                finish(slot, i);
                return result;
            }
        }
    }

    // A new atlas in the first empty slot that takes them.
    const AtlasLayoutTable& layouts = GetLayoutForDevice();
    // Layout B is used only for kind 1 when the owner's texturing is 1; all other cases use A.
    const AtlasLayout& layout = (kind == 1 && m_owner.GetTexturing() == 1) ? layouts.layoutB : layouts.layoutA;
    for (std::int32_t i = 0; i < kSlots; ++i) {
        Slot& slot = m_slots[i];
        if (slot.occupied.load(std::memory_order_acquire))
            continue;
        std::lock_guard lock(slot.mutex);
        // Tested again under the lock, because another thread may have filled the slot since the
        // flag was read. In that case its atlas is tried below like any other.
        if (!slot.atlas) {
            slot.atlas = MakeShared<MaterialAtlas>(&m_owner, i, &slot.mutex, layout, kind, 0);
            slot.atlas->Rebuild();
            slot.occupied.store(true, std::memory_order_release);
            if (slot.atlas->AddMaterials(list, count)) {
                finish(slot, i);
                return result;
            }
            continue;
        }
        if (slot.atlas->GetLayoutKind() == kind &&
            (slot.atlas->AllPresent(list, count) || slot.atlas->AddMaterials(list, count))) {
            finish(slot, i);
            return result;
        }
    }
    // Tells a list that found no room from an empty one, as both return a set without an atlas.
    result.m_placementFailed = true;
    TextureLog(kLogWarning, "material atlases: no atlas of kind %u takes a list of %zu materials (first %d)", kind,
               count, list[0].materialId);
    return result;
}

MaterialSetRef MaterialAtlasSet::MakeSetHandle(MaterialSet&& set)
{
    MaterialSetRef handle = MakeShared<MaterialSet>();
    *handle = std::move(set);
    return handle;
}

MaterialSetRef MaterialAtlasSet::CreateMaterialSet(
    const std::vector<std::pair<std::int32_t, const MaterialDefinition*>>& definitions)
{
    std::vector<MaterialRequest> requests;
    requests.reserve(32);
    for (const auto& [id, definition] : definitions)
        if (definition)
            requests.push_back(m_owner.BuildMaterialRequest(id, *definition));
    return PlaceMaterialSet(0, requests);
}

// An id of -1 becomes a default-built request, and ids for which Choose gives nothing are left
// out, so the set can hold fewer materials than there are ids.
MaterialSetRef MaterialAtlasSet::CreateMaterialSet(std::uint8_t kind, const std::vector<std::int32_t>& materialIds)
{
    std::vector<MaterialRequest> requests;
    requests.reserve(32);
    const MaterialDefinitionList& table = m_owner.GetMaterialDefinitions();
    for (const std::int32_t id : materialIds) {
        if (id == -1) {
            requests.push_back(MaterialRequest{});
            continue;
        }
        if (const MaterialDefinition* definition = table.Choose(id))
            requests.push_back(m_owner.BuildMaterialRequest(id, *definition));
    }
    return PlaceMaterialSet(kind, requests);
}

// Sorts the caller's vector in place. An empty list gives an empty handle, while a list that fits
// nowhere gives a real handle with m_placementFailed set.
MaterialSetRef MaterialAtlasSet::PlaceMaterialSet(std::uint8_t kind, std::vector<MaterialRequest>& requests)
{
    if (requests.empty())
        return {};
    SortMaterialRequestsBySize(requests);
    return MakeSetHandle(AddToAtlases(kind, requests));
}

MaterialSetRef MaterialAtlasSet::CreateDefaultMaterialSet()
{
    return MakeSetHandle(AddToAtlases(0, {MaterialRequest{}}));
}

// The callback runs under the slot's mutex and gets the slot's own reference, so it may empty it,
// as UpdateAtlas does. Returning false ends the walk.
void MaterialAtlasSet::ForEachAtlas(const AtlasCallback& callback)
{
    for (Slot& slot : m_slots) {
        if (!slot.occupied.load(std::memory_order_acquire))
            continue;
        std::lock_guard lock(slot.mutex);
        if (slot.atlas && !callback(slot.atlas))
            return;
    }
}

// Waits for each atlas to become idle and then makes sets check their loading again. The atlases
// stay in their slots. The copied reference keeps an atlas alive while the wait runs outside the
// slot's mutex.
void MaterialAtlasSet::ReleaseAtlases()
{
    for (Slot& slot : m_slots) {
        MaterialAtlasRef atlas;
        {
            std::lock_guard lock(slot.mutex);
            atlas = slot.atlas;
        }
        if (atlas)
            atlas->WaitIdle();
    }
    MaterialSet::ClearAllLoadedFlags();
}

void MaterialAtlasSet::RebuildAtlases()
{
    ForEachAtlas([](MaterialAtlasRef& atlas) {
        atlas->Rebuild();
        return true;
    });
}

bool MaterialAtlasSet::UpdateAtlas(MaterialAtlasRef& atlas, std::vector<MaterialAtlasRef>& released)
{
    atlas->Update();
    m_pendingUploads += atlas->CountTexturesNotUploaded();
    m_pendingUploads += atlas->CountMaterialsNotUploaded();
    // A use count of 1 means only the slot refers to the atlas, and up to 4 used slots means only
    // the defaults are left. Both must hold before it is dropped.
    if (atlas.UseCount() == 1 && atlas->GetUsedSlots() <= 4) {
        // The index is read before the move below, which leaves `atlas` empty.
        Slot& slot = m_slots[atlas->GetAtlasIndex()];
        slot.occupied.store(false, std::memory_order_release);
        released.push_back(std::move(atlas));
        atlas = {};
    }
    return true;
}

void MaterialAtlasSet::UpdateAtlases()
{
    m_pendingUploads = 0;
    std::vector<MaterialAtlasRef> released;
    released.reserve(kSlots);
    ForEachAtlas([&](MaterialAtlasRef& atlas) { return UpdateAtlas(atlas, released); });
    RecordPendingUploads(m_pendingUploads);
    // Destroyed here, outside every slot mutex.
    released.clear();
}

void MaterialAtlasSet::RecordPendingUploads(std::uint32_t pending)
{
    m_pendingUploads = pending;
    std::lock_guard lock(m_managerMutex);
    // The peak only rises until nothing is pending: counts of 10, 50, 20 and 0 give peaks of 10,
    // 50, 50 and 0.
    if (pending > m_peakPendingUploads || pending == 0)
        m_peakPendingUploads = pending;
}

// Because the peak holds until the queue is empty, a large batch keeps the budget of 128 to its
// end. Awaited materials raise it too, however few are pending.
std::uint32_t MaterialAtlasSet::GetUploadBudget()
{
    std::lock_guard lock(m_managerMutex);
    return (m_peakPendingUploads > m_urgentUploadThreshold || !m_awaited.empty()) ? 128 : 4;
}

void MaterialAtlasSet::AwaitMaterials(const std::vector<std::int32_t>& ids, float now)
{
    std::lock_guard lock(m_managerMutex);
    m_awaited.reserve(m_awaited.size() + ids.size());
    for (std::int32_t id : ids)
        if (id >= 0)
            m_awaited.push_back(id);
    // One time serves the whole list, so a new call also extends the wait for ids added earlier.
    m_awaitedTime = now;
}

// Drops the whole list once more than 10.0 has passed since the last AwaitMaterials call, then
// removes ids that any atlas reports as loaded.
void MaterialAtlasSet::UpdateAwaited(float now)
{
    bool any;
    {
        // This lock must end before ForEachAtlas starts. The callback takes m_managerMutex while a
        // slot's mutex is held, and the opposite order here could deadlock.
        std::lock_guard lock(m_managerMutex);
        if (!m_awaited.empty() && now - 10.0f > m_awaitedTime)
            m_awaited.clear();
        any = !m_awaited.empty();
    }
    if (!any)
        return;
    ForEachAtlas([this](MaterialAtlasRef& atlas) {
        std::lock_guard lock(m_managerMutex);
        std::erase_if(m_awaited, [&](std::int32_t id) { return atlas->IsLoaded(id); });
        return true;
    });
}

// Returns a copy, so the caller can go through it without the lock.
std::vector<std::int32_t> MaterialAtlasSet::GetAwaited()
{
    std::lock_guard lock(m_managerMutex);
    return m_awaited;
}

// Locks one slot at a time, so the sum can be out of date if atlases come or go during the walk.
std::int32_t MaterialAtlasSet::CountAtlases()
{
    std::int32_t count = 0;
    for (Slot& slot : m_slots) {
        std::lock_guard lock(slot.mutex);
        count += slot.atlas ? 1 : 0;
    }
    return count;
}

}  // namespace kor::graphics
