#pragma once

#include "content/assets/AssetTask.h"
#include "content/kx5/Kx5Buffer.h"
#include "game/forgeline5/world/MapSquareTerrain.h"
#include "game/forgeline5/world/TerrainBuilder.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kor::game {

// What a terrain build uses of the renderer: its material table, the material atlas and the render
// side where atlas work runs. The base answers that the table holds no records yet (a square whose
// floors name textures then waits for them); squares with colour-only floors never ask it. The null
// side stands for no renderer at all: nothing to wait for, so textured floors build with the default
// records and no material sets.
class TerrainMaterialSide {
public:
    virtual ~TerrainMaterialSide() = default;
    // The material table holds records (loaded).
    virtual bool HasMaterialRecords() const { return false; }
    // The loaded record of a texture id; false: the default record applies.
    virtual bool GetMaterialRecord(std::int32_t /*texture*/, TerrainMaterialRecord& /*out*/) const { return false; }
    virtual TerrainMaterialRecord GetDefaultRecord() const { return {}; }
    // Registers a level's texture ids in the material atlas; empty ids give no set.
    virtual shared_ptr<AssetObject> AddMaterialSet(std::span<const std::int32_t> /*ids*/) { return {}; }
    // Every material of a set is loaded (its textures are in the atlas).
    virtual bool IsSetLoaded(const AssetObject& /*set*/) const { return true; }
    // The atlas cell (row * 256 + column) of a texture id in a set.
    virtual std::uint16_t GetSlot(const AssetObject& /*set*/, std::int32_t /*texture*/) const { return 0; }
    // Runs job where GL resources may be made (a resource job of the render device); at once here.
    virtual void RunOnRenderSide(std::function<void()> job) { job(); }

    static TerrainMaterialSide& Null();
};

// The asset task of one square's terrain build: fetches the terrain file (archive 5, group
// z * 128 + x, file 5; for an assembled square one per source square), gathers and resolves the floor definitions it names, has the render side
// register the floors' textures, and hands a TerrainBuilder to a worker. Main thread; the render
// step writes only into its own shared state.
class TerrainBuildTask final : public AssetTask {
public:
    static constexpr std::int32_t kTerrainArchive = 5;
    static constexpr std::uint32_t kTerrainFile = 5;
    static constexpr std::int32_t kUnderlayType = 1;
    static constexpr std::int32_t kOverlayType = 4;

    TerrainBuildTask(TerrainMaterialSide* materials, std::int32_t priority, const MapSquareTerrainInput& input);

    const LoadResult& Prepare(Kx5Client* contentClient, config::DefinitionManager* definitions) override;
    shared_ptr<AssetWorkItem> CreateWork() override;
    shared_ptr<AssetObject> Finish(const shared_ptr<AssetObject>& workResult) override;

    const shared_ptr<TerrainBuildInput>& GetBuildInput() const { return m_buildInput; }
    const std::array<std::vector<std::int32_t>, 4>& GetTextureIds() const { return m_textureIds; }
    bool AreMaterialsRegistered() const;
    // Why the build failed (empty while it has not).
    const std::string& GetError() const { return m_error; }

private:
    // What the render step writes; shared with the step so that it never writes into a freed task.
    struct Registration {
        shared_ptr<TerrainBuildInput> input;
        std::array<shared_ptr<AssetObject>, 4> sets;
        std::atomic<bool> done{false};
    };

    const LoadResult& FetchTerrainFiles(Kx5Client* contentClient);
    const LoadResult& CollectFloorIds();
    const LoadResult& ResolveFloorDefinitions(config::DefinitionManager* definitions);
    void BuildMaterialMaps();

    TerrainMaterialSide* m_materials;
    // The source squares' files while some are still on their way.
    std::vector<Kx5BufferRef> m_fetched;
    bool m_idsCollected = false;
    std::array<std::vector<std::int32_t>, 4> m_overlayIds;
    std::array<std::vector<std::int32_t>, 4> m_underlayIds;
    bool m_overlaysResolved = false;
    bool m_underlaysResolved = false;
    std::array<std::vector<std::int32_t>, 4> m_textureIds;
    bool m_materialsRequested = false;
    bool m_materialMapsBuilt = false;
    shared_ptr<Registration> m_registration;
    shared_ptr<TerrainBuildInput> m_buildInput;
    std::vector<std::int32_t> m_reportedAbsent;
    std::string m_error;
};

}  // namespace kor::game
