#pragma once

#include "content/kx5/LoadResult.h"
#include "game/forgeline5/config/LocationChange.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/world/SceneryEntity.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kor::game {

class World;
class WorldTileFlags;
class SceneryContainer;

using PlacementList = std::vector<shared_ptr<SceneryPlacement>>;
// The group side's request for an entry's model (its own type).
class SceneryModelRequest;

// One placement of a detail group with what its group task needs.
struct SceneryGroupEntry {
    static constexpr std::int32_t kHeightUnknown = static_cast<std::int32_t>(0x80000000u);
    shared_ptr<SceneryPlacement> location;
    // Set by the group side while it prepares the entry (model build, placement height, contour).
    shared_ptr<SceneryModelRequest> modelRequest;
    std::int32_t modelParameter = 0;
    std::int32_t placementHeight = kHeightUnknown;
    // The per-corner heights of the contour test; null until it fills them.
    struct CornerHeights {
        std::vector<std::int32_t> a;
        std::vector<std::int32_t> b;
    };
    std::unique_ptr<CornerHeights> cornerHeights;
    std::uint8_t footprint = 0;
    std::uint8_t contourMode = 255;
};

// One detail group of a container: its placements, its build task and the entities the task made.
struct SceneryGroup {
    std::vector<SceneryGroupEntry> entries;
    shared_ptr<SceneryGroupTask> task;
    std::vector<shared_ptr<SceneryGroupEntity>> entities;
    bool pending = false;
    bool created = false;
};

// Builds detail groups as one asset task each (the batched scenery of coarse groups). Main thread.
class SceneryGroupSide {
public:
    virtual ~SceneryGroupSide() = default;
    // Prepares every entry of a group (models, placement heights, contours); false while any is
    // not ready.
    virtual bool PrepareEntries(SceneryContainer& container, std::int32_t group) = 0;
    // Makes the group's task and queues it (state 1); empty when it cannot be made.
    virtual shared_ptr<SceneryGroupTask> StartTask(SceneryContainer& container, std::int32_t group,
                                                   std::uint32_t priority) = 0;
};

// What the containers of a world are made with; every member may be null (the null model side,
// synchronous group creation, no tile flags).
struct SceneryServices {
    SceneryModelSide* models = nullptr;
    SceneryGroupSide* groups = nullptr;
    const WorldTileFlags* tileFlags = nullptr;
};

// One cell of a square's scenery (kind 9): 8 x 8 tiles of a square assembled from chunks, 16 x 16
// of a square read from its own data. It sorts the square's placements of its tiles into five
// detail groups (0 finest to 4 coarsest), creates the entities of the groups its level reaches and
// drops them when the level moves away, and answers the lookups and location changes of its
// tiles. Only its children are drawn. Main thread.
class SceneryContainer final : public Entity, public LocationChangeTarget {
public:
    static constexpr std::int32_t kGroups = 5;
    static constexpr std::uint32_t kFinePriority = 0x8000;
    static constexpr std::uint32_t kMiddlePriority = 0x4000;
    static constexpr std::uint32_t kCoarsePriority = 0x1000;

    // Tiles are offsets in the square, inclusive; takes the placements of locations that lie on them.
    SceneryContainer(const SceneryServices& services, graphics::SceneNode* node, shared_ptr<WorldServices> world,
                     std::int32_t squareX, std::int32_t squareZ, std::int32_t firstX, std::int32_t firstZ,
                     std::int32_t lastX, std::int32_t lastZ, const PlacementList& locations);
    ~SceneryContainer() override;

    // The placements of a square split into the cells of its containers (column-major, perSide
    // columns of perSide cells of cell tiles): what each container would take from the whole list,
    // negative tiles in the first column or row; placements without a definition or beyond the
    // square go nowhere.
    static std::vector<PlacementList> SplitByCell(const PlacementList& locations, std::int32_t cell,
                                                  std::int32_t perSide);
    // The detail group of a placement (its definition set).
    static std::uint8_t ChooseDetailGroup(const SceneryPlacement& placement, const WorldTileFlags* flags,
                                          std::int32_t squareX, std::int32_t squareZ);

    // One load step toward the target load state.
    void Advance(bool lastTickOfFrame, bool keepContent, bool asynchronous);
    // Drops every entity and task: back to load state 6.
    void Release();
    void ReleaseFromWorld() override { Release(); }
    bool IsDrawable() const override { return false; }
    float GetLoadWeight() const override;
    float GetLoadProgress() const override;

    // Location changes and lookups (world tiles).
    shared_ptr<SceneryEntity> ApplyLocationChange(const LocationChange& change);
    bool RemoveFrom(std::vector<shared_ptr<SceneryEntity>>& list, const SceneryPlacement& change,
                    const SceneryEntity* skip, bool onlyIfNotReady);
    SceneryEntity* FindAtLocation(const SceneryPlacement& change, bool skipAdded);
    SceneryEntity* FindById(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t definitionId);
    // Asks each group task entity to take the change; the one that did, or null.
    SceneryGroupEntity* FindInGroups(const SceneryPlacement& change);
    // Removes the added entities of levels [from.level, to.level] in [from.x, to.x) x [from.z, to.z)
    // and shows the hidden own, group and instance objects there again.
    void RestoreRegion(const SceneryPlacement& from, const SceneryPlacement& to);
    // Removes every added entity that collides with the change.
    void RemoveAddedAt(const SceneryPlacement& change);

    // LocationChangeTarget.
    shared_ptr<SceneryObject> FindAt(const SceneryPlacement& placement) override;
    shared_ptr<SceneryObject> Add(const LocationChange& record) override;
    bool Remove(bool onlyIfNotReady, const SceneryPlacement& placement) override;
    bool FindMatching(const SceneryPlacement& placement) override;

    // A scenery entity of one of the container's group placements, not yet attached (the group's
    // task hands it back as a result).
    shared_ptr<SceneryEntity> MakeGroupEntity(const SceneryPlacement& location) { return MakeEntity(location, false); }
    const WorldTileFlags* GetTileFlags() const { return m_services.tileFlags; }

    bool AreEntitiesReady() const;
    bool AreMaterialsLoaded() const;
    bool AreTexturesReady() const;

    std::int32_t GetSquareX() const { return m_squareX; }
    std::int32_t GetSquareZ() const { return m_squareZ; }
    std::int32_t GetFirstX() const { return m_firstX; }
    std::int32_t GetFirstZ() const { return m_firstZ; }
    std::int32_t GetLastX() const { return m_lastX; }
    std::int32_t GetLastZ() const { return m_lastZ; }
    std::uint8_t GetLoadedLevel() const { return m_loadedLevel; }
    bool IsActive() const { return m_active != 0; }
    void SetActive(bool active) { m_active = active ? 1 : 0; }
    bool IsRegistered() const { return m_registered != 0; }
    void SetRegistered(bool registered) { m_registered = registered ? 1 : 0; }
    SceneryGroup& GetGroup(std::int32_t group) { return m_groups[static_cast<std::size_t>(group)]; }
    const std::vector<shared_ptr<SceneryPlacement>>& GetOwnLocations() const { return m_ownLocations; }
    std::vector<shared_ptr<SceneryEntity>>& GetOwnEntities() { return m_ownEntities; }
    std::vector<shared_ptr<SceneryEntity>>& GetAddedEntities() { return m_addedEntities; }
    std::vector<shared_ptr<SceneryEntity>>& GetGroupEntities() { return m_groupEntities; }
    // Every entity the container holds (own, added, group entities and group task entities).
    std::size_t CountEntities() const;
    const SceneryServices& GetServices() const { return m_services; }

private:
    World* GetWorld() const;
    void Distribute(const PlacementList& locations);
    shared_ptr<SceneryEntity> MakeEntity(const SceneryPlacement& location, bool attach);
    bool CreateOwnEntities(bool lastTickOfFrame);
    bool BuildModels(std::vector<shared_ptr<SceneryEntity>>& list, bool lastTickOfFrame);
    void CreateGroupEntities(std::int32_t group);
    bool LoadGroupAsync(std::int32_t group, std::uint32_t priority);
    void ReleaseGroup(std::int32_t group);
    // An object a change added that finished loading takes over from the older ones at its place
    // (they stayed while it loaded).
    void TakeOverAdded();
    void ReportChanged();
    void DropEntity(const shared_ptr<SceneryEntity>& entity);

    SceneryServices m_services;
    std::uint8_t m_loadedLevel = kNothingLoaded;
    std::uint8_t m_active = 0;
    std::int32_t m_squareX;
    std::int32_t m_squareZ;
    std::int32_t m_firstX;
    std::int32_t m_firstZ;
    std::int32_t m_lastX;
    std::int32_t m_lastZ;
    std::uint8_t m_registered = 0;
    std::vector<shared_ptr<SceneryPlacement>> m_ownLocations;
    std::vector<shared_ptr<SceneryEntity>> m_ownEntities;
    std::vector<shared_ptr<SceneryEntity>> m_addedEntities;
    std::vector<shared_ptr<SceneryEntity>> m_groupEntities;
    std::array<SceneryGroup, 7> m_groups;
};

}  // namespace kor::game
