#pragma once

#include "content/kx5/LoadResult.h"
#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/entities/EffectModel.h"
#include "game/forgeline5/entities/Entity.h"
#include "graphics/view/RenderObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor::io {
class ByteReader;
}

namespace kor::game {

class WorldGroundQuery;
class WorldTileFlags;

// The model shown on every tile of a path; built and drawn by the model layer.
class TilePathModel : public EffectModel {
public:
    // A copy over the same geometry for one tile (a model keeps one draw block); null: the tiles
    // share this one.
    virtual shared_ptr<TilePathModel> CopyForTile() const { return {}; }
};

// What tile paths use of the client. Main thread.
class TilePathEnvironment {
public:
    virtual ~TilePathEnvironment() = default;
    virtual Entity* GetLocalPlayer() = 0;
    virtual shared_ptr<WorldServices> GetCurrentWorld() = 0;
    // The current world's ground and tile flags; null without a world.
    virtual const WorldGroundQuery* GetGroundQuery() = 0;
    virtual const WorldTileFlags* GetTileFlags() = 0;
    // False while the renderer cannot decode models.
    virtual bool CanDecodeModels() = 0;
    // Fetches and decodes the model of a path id (its mesh groups marked for the ground pass);
    // Ready fills model.
    virtual const LoadResult& LoadPathModel(std::int32_t id, shared_ptr<TilePathModel>& model) = 0;
};

struct TilePoint {
    std::int32_t x = 0;
    std::int32_t z = 0;
    bool operator==(const TilePoint&) const = default;
};

// One tile of a path: its model bobbing on the ground at the tile centre. Lives in its own pool.
class TilePathTile final : public Entity, public graphics::RenderObject {
public:
    TilePathTile(graphics::SceneNode* node, shared_ptr<WorldServices> world, shared_ptr<TilePathModel> model,
                 const math::Vector3* point, const float* bob);

    void Update(graphics::Renderer*, std::uint32_t, const math::Matrix4&) override;
    bool CanDraw(const graphics::DrawContext&) const override { return static_cast<bool>(m_model); }
    void CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer, graphics::CollectNode*,
                            const graphics::RenderList& list, graphics::EffectRegistry& registry) override;
    const shared_ptr<TilePathModel>& GetModel() const { return m_model; }

private:
    shared_ptr<TilePathModel> m_model;
    const math::Vector3* m_point;
    const float* m_bob;
};

// A line of tiles the server shows on the ground: the path's points walked tile by tile, one
// tile object per tile once the model is loaded, each at its ground height.
class TilePathMarker final : public Entity {
public:
    struct PathTile {
        math::Vector3 point;  // fine; y -1 until the ground height is known
        shared_ptr<TilePathTile> tile;
    };

    TilePathMarker(TilePathEnvironment& environment, graphics::SceneNode* node, shared_ptr<WorldServices> world,
                   std::int32_t level, const float* bob);
    ~TilePathMarker() override;

    // Every point lies within 128 tiles of the message's base, so a path covers at most this many
    // distinct tiles; a walk that goes on past it (back and forth) is cut there.
    static constexpr std::size_t kMaxTiles = 256 * 256;

    // Rebuilds the tile list from the points (tile coordinates); the first point's own tile is
    // not part of the path.
    void SetPath(std::int32_t id, const std::vector<TilePoint>& points);
    const LoadResult& LoadModel();
    bool ResolveHeight(PathTile& tile);

    // Per tick: resolves the heights still unknown and, once the model is there, hangs the tiles.
    void Update(graphics::Renderer*, std::uint32_t, const math::Matrix4&) override;
    void ReleaseFromWorld() override;
    bool CanDraw(const graphics::DrawContext&) const override { return m_heightsKnown; }

    std::int32_t GetPathId() const { return m_pathId; }
    const std::vector<PathTile>& GetTiles() const { return m_tiles; }
    bool AreHeightsKnown() const { return m_heightsKnown; }
    bool AreTilesBuilt() const { return m_tilesBuilt; }

private:
    TilePathEnvironment* m_environment;
    std::int32_t m_pathId = -1;
    const float* m_bob;
    std::vector<PathTile> m_tiles;
    shared_ptr<TilePathModel> m_model;
    bool m_heightsKnown = false;
    bool m_tilesBuilt = false;
};

// The server's eight tile paths and the bob value their tiles share. Main thread.
class TilePathSlots {
public:
    static constexpr std::int32_t kSlots = 8;
    enum class MessageResult : std::uint8_t { kDone, kWait, kMalformed };

    explicit TilePathSlots(TilePathEnvironment& environment) : m_environment(environment) {}
    ~TilePathSlots();
    TilePathSlots(const TilePathSlots&) = delete;
    TilePathSlots& operator=(const TilePathSlots&) = delete;

    // The whole message: slot byte, path id (big smart; 32767 removes the slot's path), then the
    // body SetFromMessage reads. Slots of 8 and above are ignored; kWait: deliver again later.
    MessageResult HandleMessage(io::ByteReader& message);
    // The body after the slot and the id: kWait while there is no local player or no world; a body
    // that does not fit in the message is kMalformed and changes nothing.
    MessageResult SetFromMessage(io::ByteReader& body, std::int32_t slot, std::int32_t id);
    void Remove(std::int32_t slot);
    // Releases every path from the world and destroys it.
    void Clear();
    // Per tick: lets every path load its model.
    void Tick();
    // 25 x sin(ms / 360) (the clock taken modulo 360,000,000), written by every game-view draw.
    void UpdateBob(std::uint64_t milliseconds);

    // What the last kMalformed answer found wrong (names the slot and the values).
    const std::string& GetLastError() const { return m_lastError; }
    TilePathMarker* Get(std::int32_t slot) const { return m_paths[static_cast<std::size_t>(slot)].get(); }
    std::int32_t GetCount() const;
    float GetBob() const { return m_bob; }

private:
    TilePathEnvironment& m_environment;
    std::array<std::unique_ptr<TilePathMarker>, kSlots> m_paths;
    float m_bob = 0.0f;
    std::string m_lastError;
};

}  // namespace kor::game

KOR_OBJECT_POOL_TRAITS(kor::game::TilePathTile, 256, true);
