/*
 * Carries material settings from a MaterialList into a model's primitives and mesh groups: program
 * flags, material records, vertex colours and the atlas slot stored in each vertex.
 * ResolveMaterials comes first and derives flags and records from the first range of each part.
 * ApplyMaterials then builds material sets from those records, looks up a slot for each textured
 * material and writes slots and flags into the vertices. The flags in programSet link the two
 * steps, since the second reads what the first has set. A MaterialSlotProvider stands between the
 * model and the texture manager, whose sets may still be loading.
 */
#include "graphics/models/ModelMaterials.h"

#include "graphics/models/Model.h"
#include "graphics/models/PrimitiveGeometry.h"
#include "graphics/ui/textures/MaterialAtlas.h"
#include "graphics/ui/textures/MaterialAtlasSet.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/view/MaterialList.h"

#include <algorithm>
#include <vector>

#include <atomic>

namespace kor::graphics {

namespace {

std::atomic<std::int32_t> g_modelTexturing{1};

void SetMaterialFlagBit(std::uint64_t& flags, int bit, bool on)
{
    if (on)
        flags |= 1ull << bit;
    else
        flags &= ~(1ull << bit);
}

bool MaterialFlagBit(std::uint64_t flags, int bit) { return ((flags >> bit) & 1) != 0; }

}  // namespace

void SetModelTexturing(std::int32_t texturing) { g_modelTexturing = texturing; }
std::int32_t GetModelTexturing() { return g_modelTexturing.load(); }

// Fills the program settings of a primitive from one material. Flag bit 10 and those above 12 are
// not touched, so whatever else is kept there survives.
void MaterialDrawFlags::Set(PassProgramSet& set, float (&refraction)[4], const RenderMaterial& material,
                            bool usesVertexAlphas)
{
    refraction[0] = material.valueK[0];
    refraction[1] = 1.000293f / material.valueK[1];
    refraction[2] = material.valueK[2];
    set.m_alphaMode = usesVertexAlphas ? 2 : material.modeN;
    // Must follow the assignment above: a positive first or third refraction value overrides both
    // the vertex-alpha mode and the material's own.
    if (refraction[0] > 0.0f || refraction[2] > 0.0f)
        set.m_alphaMode = 0;
    set.m_materialSwitch = material.byteM;
    // Only mode 1 has a threshold, taken from the low byte of valueP: 0x180 gives 0x80.
    set.m_alphaThreshold = material.modeN == 1 ? static_cast<std::uint8_t>(material.valueP & 0xFF) : 0;
    set.m_viewFilter = material.byteL;
    set.m_textureId = static_cast<std::int32_t>(material.valueE);
    set.m_secondTextureId = static_cast<std::int32_t>(material.valueF);
    const bool single = material.layout == 0;
    std::uint64_t& flags = set.m_materialFlags;
    SetMaterialFlagBit(flags, 0, !single);
    SetMaterialFlagBit(flags, 1, material.flagE1);
    SetMaterialFlagBit(flags, 2, material.flagE6);
    SetMaterialFlagBit(flags, 3, material.flagB1);
    // Bits 4 and 5 describe textures of the single layout, so a layered material leaves them
    // clear. ApplyMaterialFlags works out both again from all ranges.
    SetMaterialFlagBit(flags, 4, single && material.flagsA[3]);
    SetMaterialFlagBit(flags, 5, single && material.flagsA[1]);
    SetMaterialFlagBit(flags, 6, material.flagC0);
    SetMaterialFlagBit(flags, 7, material.flagC2);
    SetMaterialFlagBit(flags, 8, material.flagC3);
    SetMaterialFlagBit(flags, 9, material.flagT);
    SetMaterialFlagBit(flags, 11, material.flagC21);
    SetMaterialFlagBit(flags, 12, material.flagC20);
}

MaterialEntry MaterialEntryOf(const RenderMaterial& material)
{
    MaterialEntry entry;
    entry.materialId = material.index;
    entry.layout = material.layout;
    entry.textureSize = material.textureSize;
    // The presence flags are not in the order of flagsA: entry 0 belongs to the first texture,
    // entries 1 and 3 to the second.
    entry.texture1Present = material.flagsA[0] ? 1 : 0;
    entry.texture2Present[0] = material.flagsA[1] ? 1 : 0;
    entry.texture2Present[1] = material.flagsA[3] ? 1 : 0;
    entry.textureId1 = material.textureA;
    entry.textureId2 = material.textureB;
    for (int i = 0; i < 3; ++i) {
        entry.extendedTextureIds[i] = material.layerTextures[i];
        entry.extendedTextureSizes[i] = material.layerSizes[i];
    }
    entry.alwaysTextured = material.flagT ? 1 : 0;
    entry.drawClass = material.modeN;
    return entry;
}

// Replaces the two lowest draw flags by material bits 7 and 8 and keeps the rest. Draw flags 7
// with only material bit 8 set give 4 + 2 = 6.
std::uint32_t DerivePrimitiveDrawFlags(std::uint32_t drawFlags, std::uint64_t materialFlags)
{
    drawFlags &= ~3u;
    if (MaterialFlagBit(materialFlags, 7))
        drawFlags |= 1u;
    if (MaterialFlagBit(materialFlags, 8))
        drawFlags |= 2u;
    return drawFlags;
}

// Packs the material state that vertices carry into six bits. Material bits 1 to 3 move to 0 to 2,
// so with bits 1 and 3 set the byte starts as 5; alpha mode 2 adds 8 and makes it 13. Bits 9, 12
// and 8 of the material go to 3, 4 and 5.
std::uint8_t DeriveVertexBatchFlags(std::uint64_t materialFlags, std::uint8_t alphaMode)
{
    std::uint8_t byte = static_cast<std::uint8_t>((materialFlags >> 1) & 7);
    if (MaterialFlagBit(materialFlags, 9) || alphaMode == 1 || alphaMode == 2)
        byte |= 1u << 3;
    if (MaterialFlagBit(materialFlags, 12))
        byte |= 1u << 4;
    if (MaterialFlagBit(materialFlags, 8))
        byte |= 1u << 5;
    return byte;
}

void ApplyVertexBatchFlags(PrimitiveGeometry& geometry, std::uint8_t batchFlags)
{
    if (batchFlags == 0)
        return;
    for (ModelVertex& vertex : geometry.vertices)
        vertex.batchFlags = batchFlags;
}

// The mesh group counterpart of MaterialDrawFlags::Set. Here mode 0 becomes 2, and of the material
// flags one bit is cleared while the others stay as they were.
void SetGroupMaterial(PassProgramSet& set, std::uint8_t (&groupSettings)[2], const RenderMaterial& material)
{
    set.m_alphaMode = material.modeN == 0 ? 2 : material.modeN;
    set.m_materialSwitch = material.byteM;
    set.m_alphaThreshold = material.modeN == 1 ? static_cast<std::uint8_t>(material.valueP & 0xFF) : 0;
    groupSettings[0] = material.fieldQ1;
    groupSettings[1] = material.fieldQ2;
    set.m_materialFlags &= ~kMaterialFlag_Fl7Material;
}

// The layout decides where to look: a layered material has a texture when any layer id is not -1,
// a single one when entry 0, 1 or 3 of flagsA is set.
bool MaterialHasTexture(const RenderMaterial& material)
{
    if (material.layout != 0) {
        for (std::int32_t texture : material.layerTextures) {
            if (texture != -1)
                return true;
        }
        return false;
    }
    return material.flagsA[0] || material.flagsA[1] || material.flagsA[3];
}

// Each part takes its settings from the material of its first draw range, or from id -1 when it
// has no range. A null list skips all of this and goes straight to the settings at the end.
void Model::ResolveMaterials(MaterialList* list)
{
    if (list) {
        const RenderMaterial& fallback = list->GetDefault();
        const std::int32_t texturing = GetModelTexturing();
        for (const LodMeshHandle& mesh : lodMeshes) {
            for (const LodPrimitiveHandle& primitive : mesh->primitives) {
                const std::int32_t id = primitive->drawRanges.empty() ? -1 : primitive->drawRanges.front().materialId;
                const RenderMaterial& material = list->Lookup(id);
                PrimitiveProgramSet& settings = primitive->programSet;
                // The comparison is by address, so it recognises the list's own default object.
                // When that default is not present either, the primitive gets only alpha mode 2,
                // and its other flags, records and vertices stay as they are.
                if (&material == &fallback && !fallback.present) {
                    settings.m_alphaMode = 2;
                    continue;
                }
                const bool vertexAlphas = (primitive->flags & kPrimitiveFlag_Alpha) != 0;
                MaterialDrawFlags::Set(settings, primitive->refraction, material, vertexAlphas);
                primitive->RefreshShadowFlags();
                AppendMaterialRecord(primitive->materialRecords, MaterialEntryOf(material), texturing);
                // Has to run after Set, because the vertex byte is derived from the flags and
                // alpha mode just stored in programSet.
                primitive->WriteVertexFlags();
            }
        }
        for (const MeshGroupHandle& group : meshGroups) {
            const std::int32_t id = group->drawRanges.empty() ? -1 : group->drawRanges.front().materialId;
            const RenderMaterial& material = list->Lookup(id);
            SetGroupMaterial(group->programSet, group->groupSettings, material);
            AppendMaterialRecord(group->materialRecords, MaterialEntryOf(material), texturing);
        }
    }
    ApplyMaterialSettings(list);
}

// A mesh group range contributes two ids, a primitive range one. The list is sorted at the end,
// which ApplyMaterials relies on for its slot list.
void Model::CollectMaterialIds(MaterialIdList& out) const
{
    out.clear();
    const auto add = [&out](std::int32_t id) { out.push_back(id); };
    for (const MeshGroupHandle& group : meshGroups) {
        for (const DrawRange& range : group->drawRanges) {
            add(range.materialId);
            add(range.secondMaterialId);
        }
    }
    for (const LodMeshHandle& mesh : lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            for (const DrawRange& range : primitive->drawRanges)
                add(range.materialId);
        }
    }
    SortMaterialIds(out);
}

// Primitives are coloured range by range, since each range has its own material and lightness. A
// primitive without geometry is passed over.
void Model::ApplyMaterialColours(const MaterialList& list)
{
    for (const MeshGroupHandle& group : meshGroups)
        group->ApplyColours();
    for (const LodMeshHandle& mesh : lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            PrimitiveGeometry* geometry = primitive->data ? primitive->data->geometry.Get() : nullptr;
            if (!geometry)
                continue;
            if (primitive->drawRanges.empty()) {
                // Without ranges there is no material to ask, so the whole index list is coloured
                // with lightness 64 and with weight and brightness 0.
                geometry->ApplyColours(0, static_cast<std::uint32_t>(geometry->indices.size()), 64, 0, 0);
                continue;
            }
            for (const DrawRange& range : primitive->drawRanges) {
                const RenderMaterial& material = list.Lookup(range.materialId);
                std::int32_t weight = 0;
                std::int32_t brightness = 0;
                if (material.layout == 0) {
                    weight = material.extraByte6;
                    brightness = material.extraByte5;
                } else {
                    // Turns the layer value round and scales it to a byte: 0.25 gives 0.75 * 255 =
                    // 191.25, stored as 191. Brightness stays 0 for a layered material.
                    weight = static_cast<std::uint8_t>((1.0f - material.layerValue14) * 255.0f);
                }
                geometry->ApplyColours(range.indexStart, range.indexEnd, static_cast<std::uint8_t>(range.lightness),
                                       weight, brightness);
            }
        }
    }
}

// Hands the records of all parts to the provider together. Its answer decides whether the model
// shares one material set or gets one for each part.
bool Model::UpdateAtlasEntries(MaterialSlotProvider& provider)
{
    std::vector<MaterialRecord> records;
    for (const MeshGroupHandle& group : meshGroups)
        records.insert(records.end(), group->materialRecords.begin(), group->materialRecords.end());
    for (const LodMeshHandle& mesh : lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives)
            records.insert(records.end(), primitive->materialRecords.begin(), primitive->materialRecords.end());
    }
    return provider.UpdateAtlasEntries(records);
}

// Appends to materialSets, so the caller empties the list beforehand. In shared mode an empty id
// list adds no set at all.
void Model::BuildMaterialSets(MaterialSlotProvider& provider, const MaterialIdList& ids, bool oneSet)
{
    if (oneSet) {
        if (ids.size() != 0)
            materialSets.push_back(provider.BuildSet(std::span<const std::int32_t>(ids.data(), ids.size())));
        return;
    }
    std::size_t parts = meshGroups.size();
    for (const LodMeshHandle& mesh : lodMeshes)
        parts += mesh->primitives.size();
    materialSets.reserve(parts);
    std::vector<std::int32_t> partIds;
    const auto buildFrom = [&]() {
        // BuildSet expects sorted ids, and here they come in draw range order, unlike the list
        // passed in for the shared case.
        std::sort(partIds.begin(), partIds.end());
        materialSets.push_back(provider.BuildSet(partIds));
    };
    for (const MeshGroupHandle& group : meshGroups) {
        // A part without ranges adds no set, so an index into materialSets is not the index of a
        // part.
        if (group->drawRanges.empty())
            continue;
        partIds.clear();
        for (const DrawRange& range : group->drawRanges) {
            partIds.push_back(range.materialId);
            partIds.push_back(range.secondMaterialId);
        }
        buildFrom();
    }
    for (const LodMeshHandle& mesh : lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            if (primitive->drawRanges.empty())
                continue;
            partIds.clear();
            for (const DrawRange& range : primitive->drawRanges)
                partIds.push_back(range.materialId);
            buildFrom();
        }
    }
}

namespace {

// The slot of id in a list sorted by id; 0 when it has none.
std::uint16_t SlotOfMaterial(std::span<const MaterialSlotEntry> slots, std::int32_t id)
{
    // lower_bound stops at the first id that is not smaller, which may be a different one: looking
    // for 5 among 3 and 8 stops at 8. The comparison afterwards turns that into 0.
    const auto it = std::lower_bound(slots.begin(), slots.end(), id,
                                     [](const MaterialSlotEntry& entry, std::int32_t key) { return entry.materialId < key; });
    return it != slots.end() && it->materialId == id ? it->slot : 0;
}

// Writes the slot into the material-slot bytes (column, row) of a vertex.
template <class Vertex>
void PutMaterialSlot(Vertex& vertex, std::uint16_t slot)
{
    // Slot 0x0203 is stored as column 3 and row 2.
    vertex.materialSlot[0] = static_cast<std::uint8_t>(slot & 0xFF);
    vertex.materialSlot[1] = static_cast<std::uint8_t>(slot >> 8);
}

// The slot of each range's material into every vertex its index span names.
template <class Geometry>
void PutRangeSlots(Geometry& geometry, const std::vector<DrawRange>& ranges, std::span<const MaterialSlotEntry> slots)
{
    // When ranges share a vertex, the last of them determines its slot. A range whose material has
    // no slot writes 0, replacing any slot from an earlier call.
    for (const DrawRange& range : ranges) {
        const std::uint16_t slot = SlotOfMaterial(slots, range.materialId);
        // Both the end of the range and each vertex index are checked against the geometry, so a
        // range that reaches too far is cut short instead of writing outside the buffers.
        const std::size_t end = std::min<std::size_t>(range.indexEnd, geometry.indices.size());
        for (std::size_t k = range.indexStart; k < end; ++k) {
            const std::uint16_t vertex = geometry.indices[k];
            if (vertex < geometry.vertices.size())
                PutMaterialSlot(geometry.vertices[vertex], slot);
        }
    }
}

}  // namespace

// Takes all ranges into account, where ResolveMaterials looked at the first alone: a bit is set as
// soon as one range's material asks for it.
void LodPrimitive::ApplyMaterialFlags(const MaterialList& list, std::span<const MaterialSlotEntry> slots)
{
    std::uint64_t& flags = programSet.m_materialFlags;
    // Cleared first because the loop can only set bits; otherwise a flag from earlier materials
    // would remain.
    for (int bit : {4, 5, 9})
        SetMaterialFlagBit(flags, bit, false);
    // Bit 0 is the layout flag left by MaterialDrawFlags::Set, so the first range's layout counts
    // for the whole primitive.
    const bool layered = MaterialFlagBit(flags, 0);
    for (const DrawRange& range : drawRanges) {
        const RenderMaterial& material = list.Lookup(range.materialId);
        // An id that resolves to the default material adds no flags.
        if (&material == &list.GetDefault())
            continue;
        if (material.flagT)
            SetMaterialFlagBit(flags, 9, true);
        if (!layered) {
            if (material.flagsA[3])
                SetMaterialFlagBit(flags, 4, true);
            if (material.flagsA[1])
                SetMaterialFlagBit(flags, 5, true);
        }
    }
    if (PrimitiveGeometry* geometry = data ? data->geometry.Get() : nullptr)
        PutRangeSlots(*geometry, drawRanges, slots);
}

void LodPrimitive::WriteVertexFlags()
{
    if (PrimitiveGeometry* geometry = data ? data->geometry.Get() : nullptr)
        ApplyVertexBatchFlags(*geometry, DeriveVertexBatchFlags(programSet.m_materialFlags, programSet.m_alphaMode));
}

// Rebuilds the model's material sets and writes the new slots and flags into its vertices. The
// order is fixed: ids and records decide the sets, the sets give the slots, and the slots go into
// the geometry.
void Model::ApplyMaterials(const MaterialList& list, MaterialSlotProvider& provider, bool applyColours)
{
    MaterialIdList ids;
    CollectMaterialIds(ids);
    const bool one = UpdateAtlasEntries(provider);
    // The old sets go to the release pool before the list is cleared, so that giving them up is
    // deferred and not done on the spot by clear.
    MaterialSetReleasePool().DeferRelease(materialSets);
    materialSets.clear();
    BuildMaterialSets(provider, ids, one);
    // Ids come sorted, so the slots are too.
    std::vector<MaterialSlotEntry> slots;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::int32_t id = ids[i];
        const RenderMaterial& material = list.Lookup(id);
        // Untextured materials are left out of the slot list, and their vertices therefore get
        // slot 0.
        if (!MaterialHasTexture(material))
            continue;
        const ModelMaterialSet* holder = nullptr;
        if (one) {
            holder = materialSets.empty() ? nullptr : materialSets.front().Get();
        } else {
            // With one set per part, the same material can be in several sets; the first set that
            // lists it provides the slot for all parts.
            for (const kor::shared_ptr<ModelMaterialSet>& set : materialSets) {
                if (set && std::find(set->materialIds.begin(), set->materialIds.end(), id) != set->materialIds.end()) {
                    holder = set.Get();
                    break;
                }
            }
        }
        std::uint16_t slot = 0;
        if (holder && provider.GetSlot(*holder, id, slot))
            slots.push_back({id, slot});
    }
    for (const LodMeshHandle& mesh : lodMeshes)
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            primitive->ApplyMaterialFlags(list, slots);
            // Any range's material may have changed the flags the vertices carry.
            primitive->WriteVertexFlags();
        }
    if (applyColours)
        ApplyMaterialColours(list);
    for (const MeshGroupHandle& group : meshGroups)
        if (MeshGroupGeometry* geometry = group->geometry.Get())
            PutRangeSlots(*geometry, group->drawRanges, slots);
    loadState = static_cast<std::uint8_t>(ModelLoadState::MaterialsApplied);
}

// Entry point for a model whose textures may be missing. Settings are applied in any case; with a
// list, colours are too, and atlas slots only if a textured material and a texture manager are
// both at hand.
void Model::ApplyMaterials(MaterialList* list, TextureManager* textures)
{
    ApplyMaterialSettings(list);
    // Read before the inner ApplyMaterials, which sets the state to MaterialsApplied itself; the
    // end of this method puts the old state back unless it was MaterialsResolved.
    const std::uint8_t state = loadState.load();
    // Atlas textures only for a model that has a textured material: the others draw with their
    // colours alone, as without a texture manager.
    bool textured = false;
    if (list && textures) {
        MaterialIdList ids;
        CollectMaterialIds(ids);
        // The loop ends at the first textured material, as one is enough to need the atlas.
        for (std::size_t i = 0; i < ids.size() && !textured; ++i)
            textured = MaterialHasTexture(list->Lookup(ids[i]));
    }
    if (textured) {
        TextureManagerSlotProvider provider(*textures);
        ApplyMaterials(*list, provider, true);
    } else if (list) {
        ApplyMaterialColours(*list);
    }
    // Only a model whose materials were resolved moves on; a later call leaves its state.
    loadState = state == static_cast<std::uint8_t>(ModelLoadState::MaterialsResolved)
                    ? static_cast<std::uint8_t>(ModelLoadState::MaterialsApplied)
                    : state;
}

bool TextureManagerSlotProvider::UpdateAtlasEntries(std::span<const MaterialRecord> records)
{
    // Does not change the atlas; it only reports whether the records are few enough for one shared
    // set. Reaching the limit exactly already means one set per part.
    return records.size() < kSharedSetRecordLimit;
}

// The ids are copied into the set, so the caller may reuse its buffer, as BuildMaterialSets does
// with partIds.
kor::shared_ptr<ModelMaterialSet> TextureManagerSlotProvider::BuildSet(std::span<const std::int32_t> sortedIds)
{
    kor::shared_ptr<ModelMaterialSet> set = ModelMaterialSet::Make();
    set->materialIds.assign(sortedIds.begin(), sortedIds.end());
    set->textures = m_textures.CreateMaterialSet(0, set->materialIds);
    // Without the manager's set there is nothing to wait for.
    set->allLoaded = !set->textures;
    return set;
}

// The slot is zeroed first, so a set without textures or without an atlas gives slot 0 along with
// false.
bool TextureManagerSlotProvider::GetSlot(const ModelMaterialSet& set, std::int32_t materialId, std::uint16_t& slot)
{
    slot = 0;
    const MaterialAtlasRef* atlas = set.textures ? &set.textures->GetAtlas() : nullptr;
    return atlas != nullptr && *atlas && (*atlas)->GetSlot(materialId, slot);
}

MaterialAtlas& ModelMergeAtlas(TextureManager& textures)
{
    return MaterialAtlas::GetForThread(textures.GetAtlasSet().GetLayoutForDevice().layoutA, 0, 0);
}

// Asks the atlas about the union of both record lists. A material named more than once is
// requested once, with the textures of its first record, so materials shared by the two lists do
// not count double. m_list is rewritten by each call although the method is const, so one object
// must not be used by two threads at the same time.
bool AtlasMaterialFit::CanHoldBoth(std::span<const MaterialRecord> first, std::span<const MaterialRecord> second) const
{
    m_list.clear();
    for (const std::span<const MaterialRecord> records : {first, second}) {
        for (const MaterialRecord& record : records) {
            const bool present = std::any_of(m_list.begin(), m_list.end(), [&record](const MaterialRequest& held) {
                return held.materialId == record.materialId;
            });
            if (present)
                continue;
            MaterialRequest& request = m_list.emplace_back();
            request.materialId = record.materialId;
            std::copy(std::begin(record.textureIds), std::end(record.textureIds), request.textureIds);
            std::copy(std::begin(record.textureSizes), std::end(record.textureSizes), request.sizes);
        }
    }
    return m_atlas.CanHold(m_list);
}

// Once true, the answer stays true and the textures are not asked again. A set without textures
// keeps the value it was built with.
bool RefreshMaterialSetLoaded(ModelMaterialSet& set)
{
    if (!set.allLoaded && set.textures)
        set.allLoaded = set.textures->AreAllLoaded();
    return set.allLoaded;
}

}  // namespace kor::graphics
