/*
 * Hands the renderer's materials to the terrain code as plain records and as atlas sets wrapped in
 * a generic asset object. HasMaterialRecords has to run first: it fetches the material list and
 * the atlases and caches the raw pointers that the record lookups and AddMaterialSet then use. A
 * wrapped set is later unwrapped by a type check, to ask for its load state or a texture's slot.
 */
#include "game/forgeline5/world/RendererTerrainMaterials.h"

#include "graphics/ui/textures/MaterialAtlas.h"
#include "graphics/view/MaterialList.h"
#include "hal/render/RenderDevice.h"

namespace kor::game {

graphics::MaterialSetRef TerrainAtlasSetOf(const shared_ptr<AssetObject>& set)
{
    const auto* held = dynamic_cast<const TerrainAtlasSet*>(set.Get());
    return held != nullptr ? held->materials : graphics::MaterialSetRef();
}

// The loaded and tint flags both follow the material's presence, and byteL goes into two fields.
TerrainMaterialRecord TerrainRecordOf(const graphics::RenderMaterial& material)
{
    TerrainMaterialRecord record;
    record.loaded = material.present;
    record.tintFlag = material.present;
    record.floatFlag = material.layout != 0 ? 1 : 0;
    record.alpha = material.layerValue14;
    record.tint = material.extraByte6;
    record.brighten = material.extraByte5;
    record.textureByte = material.byteL;
    record.bytes[0] = material.byteL;
    record.bytes[1] = 0;
    record.value = static_cast<std::int32_t>(material.valueE);
    return record;
}

// When drawing is off this still returns true, but with both pointers cleared: lookups then find
// nothing, the default record is blank and no sets are made. Without an m_draws callback, drawing
// counts as on.
bool RendererTerrainMaterials::HasMaterialRecords() const
{
    if (m_draws && !m_draws()) {
        m_resolvedList = nullptr;
        m_resolvedAtlases = nullptr;
        return true;
    }
    m_resolvedList = m_list ? m_list() : nullptr;
    m_resolvedAtlases = m_atlases ? m_atlases() : nullptr;
    return m_resolvedList != nullptr && m_resolvedList->IsReady();
}

// Returns false and leaves out unchanged for a negative, too large or absent texture.
bool RendererTerrainMaterials::GetMaterialRecord(std::int32_t texture, TerrainMaterialRecord& out) const
{
    const graphics::MaterialList* list = m_resolvedList;
    if (list == nullptr || texture < 0)
        return false;
    const auto& entries = list->GetRenderMaterials().entries;
    if (static_cast<std::size_t>(texture) >= entries.size() || !entries[static_cast<std::size_t>(texture)].present)
        return false;
    out = TerrainRecordOf(entries[static_cast<std::size_t>(texture)]);
    return true;
}

TerrainMaterialRecord RendererTerrainMaterials::GetDefaultRecord() const
{
    const graphics::MaterialList* list = m_resolvedList;
    return list != nullptr ? TerrainRecordOf(list->GetDefault()) : TerrainMaterialRecord{};
}

shared_ptr<AssetObject> RendererTerrainMaterials::AddMaterialSet(std::span<const std::int32_t> ids)
{
    graphics::MaterialAtlasSet* atlases = m_resolvedAtlases;
    if (atlases == nullptr || ids.empty())
        return {};
    graphics::MaterialSetRef set = atlases->CreateMaterialSet(0, std::vector<std::int32_t>(ids.begin(), ids.end()));
    if (!set)
        return {};
    return MakeShared<TerrainAtlasSet>(std::move(set));
}

// A set of another type, or one without materials, counts as loaded, so that nobody waits for it.
bool RendererTerrainMaterials::IsSetLoaded(const AssetObject& set) const
{
    const auto* held = dynamic_cast<const TerrainAtlasSet*>(&set);
    return held == nullptr || !held->materials || held->materials->AreAllLoaded();
}

std::uint16_t RendererTerrainMaterials::GetSlot(const AssetObject& set, std::int32_t texture) const
{
    const auto* held = dynamic_cast<const TerrainAtlasSet*>(&set);
    const graphics::MaterialAtlas* atlas =
        held != nullptr && held->materials ? held->materials->GetAtlas().Get() : nullptr;
    // Stays 0 when the set has no atlas to ask.
    std::uint16_t slot = 0;
    if (atlas != nullptr)
        atlas->GetSlot(texture, slot);
    return slot;
}

// With a render device the job is handed over as a resource task, so callers must not count on it
// being finished on return. Without one it runs here, before returning.
void RendererTerrainMaterials::RunOnRenderSide(std::function<void()> job)
{
    if (render::RenderDevice* device = render::RenderDevice::Get()) {
        device->RunResourceTask([job = std::move(job)](render::RenderContext*) { job(); });
        return;
    }
    job();
}

}  // namespace kor::game
