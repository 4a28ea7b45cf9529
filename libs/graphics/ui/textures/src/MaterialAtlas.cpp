// The material atlas's bookkeeping: defaults, placement with roll-back, settings blocks, reference
// counts and releases, and the queries. Its textures and uploads are in MaterialAtlasTextures.cpp.
#include "graphics/ui/textures/MaterialAtlas.h"

#include "hal/render/RenderDevice.h"
#include "heap/ThreadId.h"

#include <algorithm>
#include <string>

namespace kor::graphics {

namespace {

// Row i belongs to default material -(i + 1). Negative ids name the default textures made in
// AddDefaults, so rows 0 and 2 are alike and rows 1 and 3 differ from them only in the first
// texture.
constexpr std::int32_t kDefaultMaterialTextures[4][3] = {{-1, -2, -3}, {-4, -2, -3}, {-1, -2, -3}, {-4, -2, -3}};

std::uint32_t BorderOf(const AtlasLayout& layout, std::uint8_t compressed)
{
    return compressed ? layout.borderCompressed : layout.border;
}

}  // namespace

AtlasDeviceCaps AtlasDeviceCaps::FromDevice()
{
    // Without a render device the caps keep their initial values.
    AtlasDeviceCaps caps;
    if (const render::RenderDevice* device = render::RenderDevice::Get()) {
        caps.s3tc = device->deviceCaps.m_GLTextureCompressionS3TC;
        caps.etc2 = device->deviceCaps.m_GLTextureCompressionETC2;
        caps.srgb = device->deviceCaps.m_GLTextureSRGB;
        caps.narrowGrid = device->deviceCaps.m_atlasReserveColumn;
    }
    return caps;
}

MaterialAtlas::MaterialAtlas(MaterialAtlasOwner* owner, std::int32_t atlasIndex, std::recursive_mutex* mutex,
                             const AtlasLayout& layout, std::uint8_t layoutKind, std::uint8_t compressed,
                             const AtlasDeviceCaps& caps)
    : m_owner(owner), m_atlasIndex(owner ? atlasIndex : -1), m_layout(layout), m_layoutKind(layoutKind),
      m_compressed(compressed), m_caps(caps), m_border(BorderOf(layout, compressed)),
      m_allocator(ToAllocatorLayout(layout), layoutKind != 0, compressed != 0, caps.narrowGrid)
{
    // A shared mutex is used only together with an owner; otherwise the atlas makes its own. It
    // must be recursive, since locked methods call each other and MaterialAtlasSet already holds
    // the slot's mutex when it calls in. A passed mutex has to outlive the atlas, which keeps only
    // a pointer to it.
    if (!owner || !mutex) {
        m_ownedMutex = std::make_unique<std::recursive_mutex>();
        m_mutex = m_ownedMutex.get();
    } else {
        m_mutex = mutex;
    }
    m_textures.reserve(64);
    m_materials.reserve(64);
    AddDefaults();
}

// Each thread has its own atlas per index, built on the first call. The layout and compressed flag
// count only in that call; later calls with the same index get the existing atlas whatever they
// pass.
MaterialAtlas& MaterialAtlas::GetForThread(const AtlasLayout& layout, std::uint8_t index, std::uint8_t compressed)
{
    thread_local std::array<std::unique_ptr<MaterialAtlas>, 256> atlases;
    std::unique_ptr<MaterialAtlas>& atlas = atlases[index];
    if (!atlas)
        atlas = std::make_unique<MaterialAtlas>(nullptr, -1, nullptr, layout, index, compressed);
    return *atlas;
}

void MaterialAtlas::AddDefaults()
{
    std::lock_guard lock(*m_mutex);
    ChooseFormat();
    const std::uint32_t size = 4 * m_layout.cellSize;
    for (std::int32_t i = 0; i < 4; ++i) {
        const std::int32_t id = -(i + 1);
        AtlasTextureEntry entry;
        entry.textureId = id;
        // The count of -1 and the permanent flag keep defaults out of reference counting: Retain
        // and ReleaseMaterials skip permanent textures, and ProcessReleases does not remove them.
        entry.refCount = -1;
        // Fallback corner, in cells, for when the allocator finds no room. Each default spans 4
        // cells plus a border on both sides, so with a border of 2 they start at x 0, 8, 16 and
        // 24.
        entry.x = static_cast<std::uint16_t>(i * (2 * m_border + 4));
        entry.y = 0;
        entry.size = static_cast<std::uint16_t>(size);
        entry.state = 2;
        entry.permanent = 1;
        const render::AtlasPosition corner = m_allocator.FindFreeSpace(size);
        if (!corner.IsEmpty()) {
            entry.x = corner.column;
            entry.y = corner.row;
            // The first argument is 0 because defaults are settled at once; textures of a batch
            // still being placed are allocated with 1.
            m_allocator.Allocate(0, id, size, corner);
        }
        m_textures[id] = entry;
    }
    for (std::int32_t i = 0; i < 4; ++i) {
        AtlasMaterialEntry material;
        material.materialId = -(i + 1);
        std::copy(kDefaultMaterialTextures[i], kDefaultMaterialTextures[i] + 3, material.textureIds);
        material.slot = i;
        material.state = 2;
        m_materials[material.materialId] = material;
    }
    m_slotUsed.fill(0);
    for (std::int32_t i = 0; i < 4; ++i)
        m_slotUsed[i] = 1;
    // The defaults hold slots 0 to 3 for good, which is why MaterialAtlasSet treats an atlas with
    // no more than 4 used slots as empty.
    m_usedSlots = 4;
}

// Hands out the lowest free slot, or -1 when all are taken. PlaceMaterials checks m_usedSlots
// first, so it does not store -1 in an entry.
std::int32_t MaterialAtlas::TakeSlot()
{
    for (std::int32_t i = 0; i < kSlotCount; ++i) {
        if (!m_slotUsed[i]) {
            m_slotUsed[i] = 1;
            ++m_usedSlots;
            return i;
        }
    }
    return -1;
}

void MaterialAtlas::FreeSlot(std::int32_t slot)
{
    // A slot out of range or already free is ignored, so that freeing twice cannot push
    // m_usedSlots out of step with m_slotUsed.
    if (slot >= 0 && slot < kSlotCount && m_slotUsed[slot]) {
        m_slotUsed[slot] = 0;
        --m_usedSlots;
    }
}

// Places a whole list or reports failure. With `positions` it is the first half of AddMaterials,
// and a failure undoes just this batch. With null it is CanFit's trial: the materials really are
// placed and stay on success, and a failure empties the atlas, so that mode suits only an atlas
// whose content may be lost.
bool MaterialAtlas::PlaceMaterials(std::vector<Corners>* positions, const MaterialRequest* list, std::size_t count)
{
    std::lock_guard lock(*m_mutex);
    m_allocator.ResetScan();
    if (positions) {
        positions->clear();
        positions->reserve(count);
    }
    bool ok = true;
    for (std::size_t i = 0; i < count && ok; ++i) {
        const MaterialRequest& request = list[i];
        const auto found = m_materials.find(request.materialId);
        // A material already here, default ones included, keeps its slot and textures. Its corners
        // are still pushed, because AddMaterials pairs positions[i] with list[i].
        if (found != m_materials.end()) {
            if (positions) {
                Corners corners;
                for (int j = 0; j < 3; ++j) {
                    const std::int32_t id = found->second.textureIds[j];
                    const AtlasTextureEntry* texture = id >= 0 ? FindTexture(id) : nullptr;
                    if (texture)
                        corners[j] = {texture->x, texture->y, texture->size};
                }
                positions->push_back(corners);
            }
            continue;
        }
        // Checked before any texture of this material is placed, so the TakeSlot call below finds
        // a free slot.
        if (m_usedSlots >= kSlotCount) {
            ok = false;
            break;
        }
        Corners corners;
        for (int j = 0; j < 3 && ok; ++j) {
            // Size 0 marks a texture the material does not use: no cells are taken and its corner
            // stays as constructed.
            if (request.sizes[j] == 0)
                continue;
            const std::int32_t id = request.textureIds[j];
            // Textures are shared by id, also with materials placed earlier in this batch. The
            // stored size is reported, not the requested one.
            if (const AtlasTextureEntry* texture = FindTexture(id)) {
                corners[j] = {texture->x, texture->y, texture->size};
                continue;
            }
            const render::AtlasPosition corner = m_allocator.FindFreeSpace(static_cast<std::uint32_t>(request.sizes[j]));
            // 0xFFFF in either coordinate is the allocator's answer for no free space.
            if (corner.column == 0xFFFF || corner.row == 0xFFFF) {
                ok = false;
                break;
            }
            corners[j] = {corner.column, corner.row, static_cast<std::uint16_t>(request.sizes[j])};
            // Passing 1 marks both the allocation and the entry as new, which is how a failed
            // batch finds what it has to take back.
            PlaceTexture(1, id, static_cast<std::uint32_t>(request.sizes[j]), corner);
        }
        if (!ok)
            break;
        AtlasMaterialEntry material;
        material.materialId = request.materialId;
        std::copy(request.textureIds, request.textureIds + 3, material.textureIds);
        material.slot = TakeSlot();
        // Marks the material as placed but unfinished. BuildSettingsBlock clears the flag, and the
        // roll-back below erases whatever still carries it. For an id listed twice, the first
        // build clears it and the second is skipped.
        material.needsBlock = 1;
        m_materials[request.materialId] = material;
        if (positions)
            positions->push_back(corners);
    }
    if (ok)
        return true;

    if (positions) {
        // Roll the batch back: materials completed by earlier calls have lost their tags and flags.
        m_allocator.FreeTagged();
        for (auto it = m_textures.begin(); it != m_textures.end();)
            it = it->second.isNew ? m_textures.erase(it) : std::next(it);
        for (auto it = m_materials.begin(); it != m_materials.end();) {
            if (it->second.needsBlock) {
                // The slot number is stored in the entry, so it must be freed before the entry is
                // erased.
                FreeSlot(it->second.slot);
                it = m_materials.erase(it);
            } else {
                ++it;
            }
        }
    } else {
        ResetAll();
    }
    return false;
}

// Drops the default textures and materials along with the rest, and frees slots 0 to 3 as well.
void MaterialAtlas::ResetAll()
{
    m_allocator.Reset();
    m_textures.clear();
    m_materials.clear();
    m_slotUsed.fill(0);
    m_usedSlots = 0;
}

// Records a texture in the allocator and in m_textures at the same corner, which CheckInvariants
// relies on. The corner is in cells while the size is in texels. An entry with the same id is
// overwritten.
void MaterialAtlas::PlaceTexture(std::uint8_t isNew, std::int32_t id, std::uint32_t size,
                                 const render::AtlasPosition& corner)
{
    std::lock_guard lock(*m_mutex);
    render::AtlasPosition at = corner;
    at.size = static_cast<std::uint16_t>(size);
    m_allocator.Allocate(isNew, id, size, at);
    AtlasTextureEntry entry;
    entry.textureId = id;
    entry.x = corner.column;
    entry.y = corner.row;
    entry.size = static_cast<std::uint16_t>(size);
    entry.isNew = isNew;
    m_textures[id] = entry;
}

// All or nothing: either each material of the list ends up in the atlas or the batch is rolled
// back and false returned. The lock is held across both halves so that no other thread sees
// materials without a settings block. Reference counts are not touched; the caller must call
// RetainAll.
bool MaterialAtlas::AddMaterials(const MaterialRequest* list, std::size_t count)
{
    std::lock_guard lock(*m_mutex);
    std::vector<Corners> positions;
    if (!PlaceMaterials(&positions, list, count))
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto found = m_materials.find(list[i].materialId);
        // Materials that were here before the call have the flag cleared already and keep their
        // existing block.
        if (found != m_materials.end() && found->second.needsBlock)
            BuildSettingsBlock(list[i].materialId, found->second, positions[i]);
    }
    return true;
}

// An atlas without an owner has no definitions, so its blocks carry placement on top of the
// default contents.
const MaterialDefinition* MaterialAtlas::ChooseDefinition(std::int32_t materialId) const
{
    return m_owner ? m_owner->GetMaterialDefinitions().Choose(materialId) : nullptr;
}

// Any negative id stands for the default texture of position j, whichever negative value it is: j
// = 0 reads texture -1, j = 1 reads -2 and j = 2 reads -3.
const AtlasTextureEntry* MaterialAtlas::PositionTexture(std::int32_t id, int j) const
{
    return FindTexture(id >= 0 ? id : -(j + 1));
}

// Writes where the three textures lie into the packed block. Coordinates are in cells and need 9
// bits for a 512-cell grid: the low 8 go into a byte of their own and bit 8 into byte 31. For
// example x[0] = 300 stores 44 in b[0] and sets bit 0 of b[31].
void MaterialAtlas::ApplyPlacement(MaterialSettingsBlock& block, const std::int32_t textureIds[3]) const
{
    std::uint32_t x[3] = {}, y[3] = {}, cells[3] = {};
    for (int j = 0; j < 3; ++j) {
        if (const AtlasTextureEntry* texture = PositionTexture(textureIds[j], j)) {
            // The allocated corner includes the border, so the texture itself starts one border
            // further in.
            x[j] = texture->x + m_border;
            y[j] = texture->y + m_border;
            // Texels to cells: a 64-texel texture with 16-texel cells gives 4. A missing texture
            // leaves position and size at 0.
            cells[j] = m_layout.cellSize ? texture->size / m_layout.cellSize : 0;
        }
    }
    auto& b = block.bytes;
    b[0] = static_cast<std::uint8_t>(x[0]);
    b[1] = static_cast<std::uint8_t>(y[0]);
    b[2] = static_cast<std::uint8_t>(x[1]);
    b[3] = static_cast<std::uint8_t>(y[1]);
    // These bytes are combined with OR, not assigned, to keep bits that PackMaterialSettings may
    // have put there. The bits used for placement must still be 0 at this point.
    b[8] |= static_cast<std::uint8_t>(cells[0]);
    b[9] |= static_cast<std::uint8_t>(cells[1]);
    b[31] |= static_cast<std::uint8_t>(((x[0] >> 8) & 1) | (((y[0] >> 8) & 1) << 1) | (((x[1] >> 8) & 1) << 2) |
                                       (((y[1] >> 8) & 1) << 3));
    if (block.extended) {
        b[4] |= static_cast<std::uint8_t>(x[2]);
        b[5] |= static_cast<std::uint8_t>(y[2]);
        b[10] |= static_cast<std::uint8_t>(cells[2]);
        b[31] |= static_cast<std::uint8_t>((((x[2] >> 8) & 1) << 4) | (((y[2] >> 8) & 1) << 5));
    }
}

void MaterialAtlas::StorePendingBlock(std::int32_t materialId, const MaterialSettingsBlock& block)
{
    PendingSettingsBlock& pending = m_pendingBlocks[materialId];
    pending.block = block;
    pending.placed = 1;
    // One counter serves all materials of the atlas, so a block stored again under the same id
    // replaces the old one and carries a higher number.
    pending.generation = ++m_blockGeneration;
}

// Finishes a placed material: settles its new textures, requests their loading and stores the
// block to upload. `corners` must come from the PlaceMaterials call that placed the entry, as new
// textures are allocated at those positions.
void MaterialAtlas::BuildSettingsBlock(std::int32_t materialId, AtlasMaterialEntry& entry, const Corners& corners)
{
    std::lock_guard lock(*m_mutex);
    entry.needsBlock = 0;
    for (int j = 0; j < 3; ++j) {
        const std::int32_t id = entry.textureIds[j];
        // Negative ids are default textures, which were settled when the atlas was built.
        if (id < 0)
            continue;
        const auto found = m_textures.find(id);
        if (found == m_textures.end())
            continue;
        AtlasTextureEntry& texture = found->second;
        if (texture.isNew) {
            render::AtlasPosition at{corners[j].x, corners[j].y, texture.size};
            // Allocates the same cells again with 0 in place of 1, so a later batch that fails and
            // calls FreeTagged leaves them alone.
            m_allocator.Allocate(0, id, texture.size, at);
            texture.isNew = 0;
            // Loading is requested only for an atlas with an owner and only from the main thread;
            // in other cases the texture is just placed.
            if (m_owner && hal::IsMainThread())
                RequestTextureLoad(id, texture);
        }
        if (texture.state == 0)
            m_changed = 1;
    }
    MaterialSettingsBlock block;
    if (const MaterialDefinition* definition = ChooseDefinition(materialId))
        PackMaterialSettings(block, *definition);
    // Placement goes in last, on top of the packed settings. The raw ids are passed so that
    // negative ones resolve to default textures.
    ApplyPlacement(block, entry.textureIds);
    StorePendingBlock(materialId, block);
}

// Answers with a cheap estimate if it can and otherwise with a trial placement. The estimate looks
// at the list alone, not at what the atlas already holds. The trial changes the atlas, as
// described at PlaceMaterials.
bool MaterialAtlas::CanFit(const MaterialRequest* list, std::size_t count)
{
    std::lock_guard lock(*m_mutex);
    if (count < static_cast<std::size_t>(kSlotCount)) {
        std::uint32_t maxSize = 4 * m_layout.cellSize;
        // Starting at 3 with a strict comparison below means k * k must be at least the listed
        // textures plus 4, the number of defaults.
        std::uint64_t n = 3;
        for (std::size_t i = 0; i < count; ++i) {
            for (int j = 0; j < 3; ++j) {
                if (list[i].sizes[j] == 0)
                    continue;
                ++n;
                maxSize = std::max<std::uint32_t>(maxSize, static_cast<std::uint32_t>(list[i].sizes[j]));
            }
        }
        const std::uint64_t usable = m_layout.gridCells - (m_caps.narrowGrid ? 1 : 0);
        // Treats each texture as a square of the largest size plus borders and counts how many fit
        // along one side. With 16-texel cells, a full grid of 256, a border of 2 and a largest
        // size of 512 this is 4096 / 576 = 7, so up to 45 listed textures pass without a trial.
        const std::uint64_t k = (usable * m_layout.cellSize) / (maxSize + 2ull * m_border * m_layout.cellSize);
        if (k * k > n)
            return true;
    }
    return PlaceMaterials(nullptr, list, count);
}

bool MaterialAtlas::CanHold(const MaterialRequest* list, std::size_t count)
{
    // The count is tested first, so a list too long for the slots does not start a trial that
    // would empty the atlas.
    return count < static_cast<std::size_t>(kSlotCount) && CanFit(list, count);
}

// Counts one user for the material and one for each of its textures. Materials not in the atlas
// are ignored, so the list must be placed first. Each call needs one matching release with the
// same texture ids, or the counts drift.
void MaterialAtlas::Retain(const MaterialRequest& request)
{
    if (request.materialId < 0)
        return;
    std::lock_guard lock(*m_mutex);
    const auto material = m_materials.find(request.materialId);
    if (material == m_materials.end())
        return;
    ++material->second.refCount;
    for (std::int32_t id : request.textureIds) {
        if (id < 0)
            continue;
        const auto texture = m_textures.find(id);
        if (texture != m_textures.end() && !texture->second.permanent)
            ++texture->second.refCount;
    }
}

void MaterialAtlas::RetainAll(const MaterialRequest* list, std::size_t count)
{
    // Held over the whole list, so a release on another thread cannot fall between two of its
    // materials.
    std::lock_guard lock(*m_mutex);
    for (std::size_t i = 0; i < count; ++i)
        Retain(list[i]);
}

// Lowers the counts and queues what reaches 0; nothing is removed here. The cells and slots stay
// valid until ProcessReleases, and a material retained again before then survives.
void MaterialAtlas::ReleaseMaterials(const MaterialRequest* list, std::size_t count)
{
    std::lock_guard lock(*m_mutex);
    for (std::size_t i = 0; i < count; ++i) {
        const MaterialRequest& request = list[i];
        if (request.materialId < 0)
            continue;
        const auto material = m_materials.find(request.materialId);
        // A material that is absent or has no users left is skipped with its textures, so an extra
        // release does not take counts from other materials that share them.
        if (material == m_materials.end() || material->second.refCount == 0)
            continue;
        if (--material->second.refCount == 0)
            m_releasedMaterials.push_back(request.materialId);
        for (std::int32_t id : request.textureIds) {
            if (id < 0)
                continue;
            const auto texture = m_textures.find(id);
            if (texture == m_textures.end() || texture->second.permanent)
                continue;
            // A count already at 0 stays there (an unbalanced release): -1 would never be removed
            // and the texture's cells would stay taken for the atlas's life.
            AtlasTextureEntry& entry = texture->second;
            if (entry.refCount > 0)
                --entry.refCount;
            // The same id may be queued more than once; ProcessReleases finds it gone the second
            // time and moves on.
            if (entry.refCount == 0)
                m_releasedTextures.push_back(id);
        }
    }
}

// Does the removals that ReleaseMaterials queued. Each count is checked again, because a set may
// have taken the material or texture back since it was queued.
void MaterialAtlas::ProcessReleases()
{
    std::lock_guard lock(*m_mutex);
    for (std::int32_t id : m_releasedTextures) {
        const auto texture = m_textures.find(id);
        if (texture != m_textures.end() && !texture->second.permanent && texture->second.refCount == 0)
            RemoveTexture(id);
    }
    m_releasedTextures.clear();
    for (std::int32_t id : m_releasedMaterials) {
        const auto material = m_materials.find(id);
        if (material == m_materials.end() || material->second.refCount != 0)
            continue;
        FreeSlot(material->second.slot);
        m_materials.erase(material);
        // The pending block goes with its material, so none is left for a slot that is now free.
        m_pendingBlocks.erase(id);
    }
    m_releasedMaterials.clear();
}

// Frees the cells and the entry without looking at reference counts; ProcessReleases checks those
// first.
void MaterialAtlas::RemoveTexture(std::int32_t id)
{
    std::lock_guard lock(*m_mutex);
    const auto texture = m_textures.find(id);
    if (texture == m_textures.end())
        return;
    m_allocator.Free({texture->second.x, texture->second.y, texture->second.size});
    m_textures.erase(texture);
}

// Gives the slot as a row in the high byte and a column in the low byte: slot kSlotsPerRow + 3
// becomes 0x0103. On failure the output is 0, which is also the slot of default material -1, so
// the return value must be checked.
bool MaterialAtlas::GetSlot(std::int32_t materialId, std::uint16_t& slot) const
{
    std::lock_guard lock(*m_mutex);
    const auto material = m_materials.find(materialId);
    if (material == m_materials.end()) {
        slot = 0;
        return false;
    }
    const std::int32_t n = material->second.slot;
    slot = static_cast<std::uint16_t>(((n / kSlotsPerRow) << 8) | (n % kSlotsPerRow));
    return true;
}

bool MaterialAtlas::IsPresent(std::int32_t materialId) const
{
    std::lock_guard lock(*m_mutex);
    const auto material = m_materials.find(materialId);
    // Defaults are not counted and are present whenever they have an entry. Other materials need a
    // user: one that is only waiting for removal counts as absent, and AddMaterials then picks its
    // entry up again.
    return material != m_materials.end() && (materialId < 0 || material->second.refCount > 0);
}

// Locks once per material, so a caller that needs one consistent answer must hold the atlas mutex
// around the call, as AddToAtlases does. An empty list gives true.
bool MaterialAtlas::AllPresent(const MaterialRequest* list, std::size_t count) const
{
    for (std::size_t i = 0; i < count; ++i)
        if (!IsPresent(list[i].materialId))
            return false;
    return true;
}

// Reads the snapshot maps without locking, not the live ones, so a material just added is reported
// as not loaded until a snapshot contains it. State 2 is required of the material and of each
// texture with a non-negative id.
bool MaterialAtlas::IsLoaded(std::int32_t materialId) const
{
    const auto material = m_materialsSnapshot.find(materialId);
    if (material == m_materialsSnapshot.end() || material->second.state != 2)
        return false;
    for (std::int32_t id : material->second.textureIds) {
        if (id < 0)
            continue;
        const auto texture = m_texturesSnapshot.find(id);
        if (texture == m_texturesSnapshot.end() || texture->second.state != 2)
            return false;
    }
    return true;
}

bool MaterialAtlas::GetTextureCells(std::int32_t materialId, std::uint32_t cells[3]) const
{
    std::lock_guard lock(*m_mutex);
    cells[0] = cells[1] = cells[2] = 0;
    const auto material = m_materials.find(materialId);
    if (material == m_materials.end())
        return false;
    for (int j = 0; j < 3; ++j)
        if (const AtlasTextureEntry* texture = PositionTexture(material->second.textureIds[j], j))
            cells[j] = std::uint32_t{texture->y} * m_layout.gridCells + texture->x;
    return true;
}

// Sizes are in texels. Positions with a negative id report the size of their default texture, and
// those with no entry stay 0.
bool MaterialAtlas::GetTextureSizes(std::int32_t materialId, std::uint16_t sizes[3]) const
{
    std::lock_guard lock(*m_mutex);
    sizes[0] = sizes[1] = sizes[2] = 0;
    const auto material = m_materials.find(materialId);
    if (material == m_materials.end())
        return false;
    for (int j = 0; j < 3; ++j)
        if (const AtlasTextureEntry* texture = PositionTexture(material->second.textureIds[j], j))
            sizes[j] = texture->size;
    return true;
}

// Takes no lock. The caller must hold the mutex while it uses the returned pointer, since a
// removal or roll-back ends the entry's life. FindMaterial and FindPendingBlock follow the same
// rule.
const AtlasTextureEntry* MaterialAtlas::FindTexture(std::int32_t textureId) const
{
    const auto found = m_textures.find(textureId);
    return found == m_textures.end() ? nullptr : &found->second;
}

const AtlasMaterialEntry* MaterialAtlas::FindMaterial(std::int32_t materialId) const
{
    const auto found = m_materials.find(materialId);
    return found == m_materials.end() ? nullptr : &found->second;
}

const PendingSettingsBlock* MaterialAtlas::FindPendingBlock(std::int32_t materialId) const
{
    const auto found = m_pendingBlocks.find(materialId);
    return found == m_pendingBlocks.end() ? nullptr : &found->second;
}

// Defaults are created with state 2, so they add nothing here or in the material count.
// UpdateAtlas adds both to the pending uploads.
std::uint32_t MaterialAtlas::CountTexturesNotUploaded() const
{
    std::lock_guard lock(*m_mutex);
    std::uint32_t count = 0;
    for (const auto& [id, texture] : m_textures)
        count += texture.state != 2 ? 1 : 0;
    return count;
}

std::uint32_t MaterialAtlas::CountMaterialsNotUploaded() const
{
    std::lock_guard lock(*m_mutex);
    std::uint32_t count = 0;
    for (const auto& [id, material] : m_materials)
        count += material.state != 2 ? 1 : 0;
    return count;
}

// Returns an empty string when the bookkeeping agrees, otherwise a text naming the first mismatch.
// It ties together the slot count, the slot of each material, the textures materials name and the
// allocator's records.
std::string MaterialAtlas::CheckInvariants() const
{
    std::lock_guard lock(*m_mutex);
    const auto taken = std::count(m_slotUsed.begin(), m_slotUsed.end(), 1);
    if (taken != m_usedSlots)
        return "usedSlots " + std::to_string(m_usedSlots) + " but " + std::to_string(taken) + " slots taken";
    std::vector<std::uint8_t> seen(kSlotCount, 0);
    for (const auto& [id, material] : m_materials) {
        if (material.slot < 0 || material.slot >= kSlotCount || !m_slotUsed[material.slot])
            return "material " + std::to_string(id) + " has slot " + std::to_string(material.slot) + " not taken";
        // The old value is tested before the increment, so the second material with this slot is
        // the one reported.
        if (seen[material.slot]++)
            return "slot " + std::to_string(material.slot) + " held twice";
        for (std::int32_t texture : material.textureIds)
            if (texture >= 0 && !FindTexture(texture))
                return "material " + std::to_string(id) + " names absent texture " + std::to_string(texture);
    }
    for (const auto& [id, texture] : m_textures) {
        bool allocated = false;
        // Scans the full allocation list for each texture, so the cost grows with textures times
        // allocations.
        for (const auto& record : m_allocator.GetAllocations())
            allocated |= record.id == id && record.column == texture.x && record.row == texture.y;
        if (!allocated)
            return "texture " + std::to_string(id) + " has no allocation at its corner";
    }
    return {};
}

}  // namespace kor::graphics
