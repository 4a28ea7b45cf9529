/*
 * Turns the renderer's material list and atlases into the entries and texture sets that particles
 * read. The table copies the list into flat entries on demand, so its public reads go through
 * Refresh first. The atlas side has the texture manager make a set of materials, wraps it with
 * plain pointers to the atlas and its textures, and later answers loaded state and cell through
 * that atlas pointer.
 */
#include "graphics/view/ParticleMaterialSources.h"

#include "graphics/ui/textures/MaterialAtlas.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/view/MaterialList.h"

#include <algorithm>
#include <bit>

namespace kor::graphics {

namespace {

ParticleMaterialEntry ParticleEntryOf(const RenderMaterial& material, std::int32_t id)
{
    ParticleMaterialEntry entry;
    entry.present = material.present;
    entry.materialId = id;
    return entry;
}

// A particle texture set that holds the atlas materials it was made for.
struct HeldParticleTextureSet final : ParticleTextureSet {
    MaterialSetRef materials;
};

// The atlas and texture pointers are raw; the reference moved into the set at the end holds the
// materials behind them. The atlas is read before that move because the local reference is given
// away there.
kor::shared_ptr<const ParticleTextureSet> ParticleSetOf(MaterialSetRef materials)
{
    if (!materials)
        return {};
    auto set = MakeShared<HeldParticleTextureSet>();
    if (const MaterialAtlasRef& atlas = materials->GetAtlas()) {
        set->atlas = atlas.Get();
        set->atlasTexture = atlas->GetAtlasTexture().Get();
        set->settingsTexture = atlas->GetSettingsTexture().Get();
        set->atlasMeta = MaterialAtlasLayoutVector(*atlas);
    }
    set->materials = std::move(materials);
    return kor::shared_ptr<const ParticleTextureSet>(std::move(set));
}

}  // namespace

std::array<float, 4> MaterialAtlasLayoutVector(const MaterialAtlas& atlas)
{
    const AtlasLayout& layout = atlas.GetLayout();
    // Rounds the side up to a power of two: 12 cells of 128 texels make 1536, so the third
    // component is 1/2048. An empty layout counts as side 1, which keeps the division finite.
    const std::uint32_t nominal = std::bit_ceil(std::max<std::uint32_t>(layout.gridCells * layout.cellSize, 1));
    const bool compressed = (atlas.GetFormatFlags() & 0x06) != 0;
    const std::uint32_t levels = compressed ? layout.maxLevelsCompressed : layout.maxLevels;
    return {static_cast<float>(layout.gridCells), static_cast<float>(layout.cellSize), 1.0f / static_cast<float>(nominal),
            static_cast<float>(levels) - 1.0f};
}

void MaterialListParticleTable::Refresh() const
{
    // The count catches newly converted materials, the size a list that grew without converting
    // one. The initial m_converted of -1 makes the first call fill the table even when nothing is
    // converted yet.
    const std::size_t converted = m_list.GetConvertedCount();
    if (converted == m_converted && m_entries.size() == m_list.GetRenderMaterialCount())
        return;
    m_converted = converted;
    m_entries.clear();
    // The list's own entries: one that was never converted reads as absent, not as the default.
    const std::vector<RenderMaterial>& entries = m_list.GetRenderMaterials().entries;
    for (std::size_t id = 0; id < entries.size(); ++id)
        m_entries.push_back(ParticleEntryOf(entries[id], static_cast<std::int32_t>(id)));
    m_default = ParticleEntryOf(m_list.GetDefault(), -1);
}

std::uint64_t MaterialListParticleTable::Count() const
{
    Refresh();
    return m_entries.size();
}

// The reference may point into m_entries, so a later call that refreshes the table can invalidate
// it. An index past the end gets the default entry, whose materialId is -1.
const ParticleMaterialEntry& MaterialListParticleTable::At(std::uint64_t index) const
{
    Refresh();
    return index < m_entries.size() ? m_entries[static_cast<std::size_t>(index)] : m_default;
}

const ParticleMaterialEntry& MaterialListParticleTable::Default() const
{
    Refresh();
    return m_default;
}

kor::shared_ptr<const ParticleTextureSet> TextureManagerParticleAtlas::MaterialSet(
    const std::vector<ParticleMaterialEntry>& list)
{
    TextureManager* textures = m_textures ? m_textures() : nullptr;
    if (textures == nullptr || list.empty())
        return {};
    std::vector<std::int32_t> ids;
    for (const ParticleMaterialEntry& entry : list)
        ids.push_back(entry.materialId);
    return ParticleSetOf(textures->GetAtlasSet().CreateMaterialSet(0, ids));
}

kor::shared_ptr<const ParticleTextureSet> TextureManagerParticleAtlas::DefaultSet()
{
    TextureManager* textures = m_textures ? m_textures() : nullptr;
    if (textures == nullptr)
        return {};
    return ParticleSetOf(textures->GetAtlasSet().CreateDefaultMaterialSet());
}

bool TextureManagerParticleAtlas::IsLoaded(const ParticleTextureSet& set, std::int32_t materialId)
{
    const auto* atlas = static_cast<const MaterialAtlas*>(set.atlas);
    return atlas != nullptr && atlas->IsLoaded(materialId);
}

std::uint16_t TextureManagerParticleAtlas::Slot(const ParticleTextureSet& set, std::int32_t materialId)
{
    const auto* atlas = static_cast<const MaterialAtlas*>(set.atlas);
    std::uint16_t slot = 0;
    // No atlas and no cell both answer 0, so 0 alone does not prove that the material has a cell.
    if (atlas == nullptr || !atlas->GetSlot(materialId, slot))
        return 0;
    return slot;
}

}  // namespace kor::graphics
