#pragma once

#include "game/forgeline5/world/TerrainBuildTask.h"
#include "graphics/ui/textures/MaterialAtlasSet.h"

#include <functional>

namespace kor::graphics {
class MaterialList;
}

namespace kor::game {

// A level's materials placed in the texture manager's atlases, as a terrain build hands them on.
class TerrainAtlasSet final : public AssetObject {
public:
    explicit TerrainAtlasSet(graphics::MaterialSetRef set) : materials(std::move(set)) {}
    graphics::MaterialSetRef materials;
};

// The atlas set a terrain build registered for a level (null for none or another kind of object).
graphics::MaterialSetRef TerrainAtlasSetOf(const shared_ptr<AssetObject>& set);

// The record a terrain build reads of a render material: the colour weight and brightening of the
// single-texture layout, or the layered layout's layer weight as alpha; byte L as the texture
// byte and first material byte; the material's viewport-map texture (value E, -1 for none) as its
// value.
TerrainMaterialRecord TerrainRecordOf(const graphics::RenderMaterial& material);

// The terrain builds' material side over the renderer's material list and the texture manager's
// atlases: records from the list once it holds materials, sets placed in the atlases (none without
// the atlases), the atlas cell of a material, and the registration run as a resource job of
// the render device (at once without one). The sources are asked on the main thread whenever a
// build asks whether records are there (so that the renderer and the manager may come later); the
// render side then works with what they answered. A program that never draws (no render device:
// drawsSource answers false) has nothing to wait for: its builds go on without materials.
class RendererTerrainMaterials final : public TerrainMaterialSide {
public:
    using ListSource = std::function<const graphics::MaterialList*()>;
    using AtlasSource = std::function<graphics::MaterialAtlasSet*()>;
    using DrawsSource = std::function<bool()>;

    RendererTerrainMaterials(ListSource list, AtlasSource atlases, DrawsSource draws = {})
        : m_list(std::move(list)), m_atlases(std::move(atlases)), m_draws(std::move(draws))
    {
    }

    bool HasMaterialRecords() const override;
    bool GetMaterialRecord(std::int32_t texture, TerrainMaterialRecord& out) const override;
    TerrainMaterialRecord GetDefaultRecord() const override;
    shared_ptr<AssetObject> AddMaterialSet(std::span<const std::int32_t> ids) override;
    bool IsSetLoaded(const AssetObject& set) const override;
    std::uint16_t GetSlot(const AssetObject& set, std::int32_t texture) const override;
    void RunOnRenderSide(std::function<void()> job) override;

private:
    ListSource m_list;
    AtlasSource m_atlases;
    DrawsSource m_draws;
    // What the sources answered at the last HasMaterialRecords.
    mutable const graphics::MaterialList* m_resolvedList = nullptr;
    mutable graphics::MaterialAtlasSet* m_resolvedAtlases = nullptr;
};

}  // namespace kor::game
