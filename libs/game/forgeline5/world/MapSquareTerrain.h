#pragma once

#include "content/kx5/LoadResult.h"
#include "core/math/AABB.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/world/SquareChunkTable.h"
#include "graphics/forgeline7/terrain/TerrainVertex.h"
#include "graphics/view/RenderObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kor {
class AssetWorkerPool;
}
namespace kor::graphics {
class TerrainPatch;
class WaterPatch;
}
namespace kor::math {
struct Frustum;
}
namespace kor::hal {
class MillisecondClock;
}
namespace kor::config {
class DefinitionManager;
struct EnvironmentSettings;
}

namespace kor::game {

class TerrainBuildTask;
class TerrainBuildResult;
class TerrainLevelResult;
class WaterBodyMesh;
class TerrainMaterialSide;
class RoofGrid;
class WorldTileFlags;

// What a view tells the roof-region choice: its flags (0x40 shows one level, viewLevel; 4 or 0x20
// without 1, 2 and 0x40 hide roofs), the visible level limit v of the draw, the world's roof search
// (its rectangles, marked tiles and whether it is enabled) and the world's tile flags.
struct RoofRegionView {
    static constexpr std::uint32_t kShowsOneLevel = 0x40;

    std::uint32_t viewFlags = 0;
    std::int32_t viewLevel = 0;
    std::int32_t visibleLevel = 0;
    const RoofGrid* roofs = nullptr;
    const WorldTileFlags* tileFlags = nullptr;
};

// The draw groups of a level patch to draw: empty for all of them; levelHidden when none is.
struct VisibleRoofRegions {
    std::vector<std::uint8_t> groups;
    bool levelHidden = false;
};

// Per-tile height offsets of objects standing on the tiles of one level: 64 x 64 pairs of signed
// 16-bit values, [tile x][tile z].
struct OccupancyCell {
    std::int16_t first = 0;
    std::int16_t second = 0;
};
using OccupancyGrid = std::array<std::array<OccupancyCell, 64>, 64>;

// A water body as the terrain hands it to the renderer: its mesh, the water settings of its
// environment (the square's own where the body's is missing) and the water patch that draws it.
struct WaterPatchRecord {
    shared_ptr<WaterBodyMesh> mesh;
    // The body's render object (its mesh uploaded), drawn with the square's ground.
    std::shared_ptr<graphics::WaterPatch> patch;
    shared_ptr<config::EnvironmentSettings> settings;
    std::int32_t environmentId = -1;  // the definition the settings came from; -1 the defaults
};

// What the square loader hands a square's terrain.
struct MapSquareTerrainInput {
    std::uint32_t squareX = 0;
    std::uint32_t squareZ = 0;
    std::uint8_t targetLoadState = 6;
    // Set for a square assembled from chunks of other squares.
    shared_ptr<SquareChunkTable> chunkMap;
    shared_ptr<const std::vector<WaterVolume>> waterVolumes;
    std::int32_t environmentId = -1;
    // The world's square display option: switches floor blending.
    std::uint8_t floorBlend = 1;
};

// A square's terrain (kind 6): up to four levels of ground (height, tile-flag and roof-region
// grids), the level-0 water surface, each level's ground geometry and the water bodies, built off
// the main thread by a terrain build task and published here; plus the per-level occupancy. The
// ground and tile queries read its grids. It draws through the views that reach its scene node:
// each level's patch submits itself with the draw groups the view shows. Main thread.
class MapSquareTerrain : public Entity, public graphics::RenderObject {
public:
    MapSquareTerrain(graphics::SceneNode* node, shared_ptr<WorldServices> world,
                     const MapSquareTerrainInput& input = {}, TerrainMaterialSide* materials = nullptr);
    ~MapSquareTerrain() override;

    // Starts the build on the first call, then polls it: true once the build was taken over (or
    // failed) while the target load state stayed what it was when the build was scheduled.
    virtual bool ScheduleBuild(AssetWorkerPool& pool, std::int32_t ring, config::DefinitionManager* definitions);
    // Every level patch has finished its upload (a failed one counts: it draws nothing) and the
    // materials of its level are loaded.
    virtual bool AreMaterialsReady() const;
    // A build's priority (larger first): visible squares, near rings and squares gaining detail first.
    static std::int32_t BuildPriority(bool visible, std::int32_t ring, std::uint8_t targetState,
                                      std::uint8_t loadState);
    // Whether a box is on the inner side of all six planes (the farthest corner along each normal
    // counts); an empty box counts as inside.
    static bool IsBoxInView(const math::Frustum& frustum, const math::AABB& box);
    // Publishes a finished build (Finish's result; null: the square is flat) and starts the fade-in;
    // the water bodies' settings come from their environment definitions in definitions (the
    // defaults without it).
    void TakeBuildResult(const TerrainBuildResult* result, config::DefinitionManager* definitions = nullptr);

    // Ground height at a fine offset inside the square (-1 addresses the neighbour's border row):
    // Ready with out written; Failed (out -1, or 0 for a flat square) when the level has no ground.
    virtual const LoadResult& GetGroundHeight(std::int32_t& out, std::int32_t level, std::int32_t x, std::int32_t z,
                                              bool useWaterSurface, std::int32_t occupancyType);
    // What GetGroundHeight answers unless a subclass overrides it, inline for the per-point ground
    // queries of callers that know the terrain's exact class.
    [[gnu::always_inline]] const LoadResult& ReadGroundHeight(std::int32_t& out, std::int32_t level, std::int32_t x,
                                                              std::int32_t z, bool useWaterSurface,
                                                              std::int32_t occupancyType) const
    {
        out = -1;
        if (m_flat) {
            out = 0;
            return LoadResult::Failed();
        }
        if (level < 0 || static_cast<std::size_t>(level) >= m_levelHeights.size())
            return LoadResult::Failed();
        const TerrainHeightGrid* grid = useWaterSurface && level == 0 ? m_waterSurface.Get()
                                                                      : m_levelHeights[static_cast<std::size_t>(level)].Get();
        std::int32_t row, column, fx, fz;
        if (!grid || !TileCorners(x, z, row, column, fx, fz))
            return LoadResult::Failed();
        const std::int32_t h = Bilinear(row, column, fx, fz, [grid](std::int32_t r, std::int32_t c) {
            return static_cast<std::int64_t>((*grid)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
        });
        out = h;
        if (occupancyType != 0)
            out = h + GetOccupancyHeight(level, row - 1, column - 1, occupancyType);
        return LoadResult::Ready();
    }
    // Water surface minus ground, bilinear; 0 when flat or without grids, -1 outside the levels.
    std::int32_t GetWaterDepth(std::int32_t level, std::int32_t x, std::int32_t z) const;
    // The surface height of the flat water tile nearest to (row, column); kNoTileValue for none.
    static constexpr std::int32_t kNoTileValue = 0x7FFFFFFF;
    std::int32_t GetTileValue(std::int32_t row, std::int32_t column) const;
    // The byte of a per-level grid at a tile; -1 without the level, the grid or outside it.
    static std::int32_t ReadLevelByteGrid(const std::vector<shared_ptr<TerrainByteGrid>>& grids, std::int32_t level,
                                          std::int32_t tileX, std::int32_t tileZ);
    std::int32_t GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const
    {
        return ReadLevelByteGrid(m_levelFlags, level, tileX, tileZ);
    }
    std::int32_t GetRoofRegion(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const
    {
        return ReadLevelByteGrid(m_roofRegions, level, tileX, tileZ);
    }
    // Copies count flag bytes of row tileX from column tileZ (clipped to the square) as int32; false
    // without the level's flags.
    bool CopyTileFlags(std::int32_t* out, std::int32_t level, std::int32_t tileX, std::int32_t tileZ,
                       std::int32_t count) const;

    // The level's grid (0 to 3), made zeroed on first use.
    OccupancyGrid& GetOccupancyGrid(std::int32_t level);
    const OccupancyGrid* FindOccupancyGrid(std::int32_t level) const;
    // Type 1 the first offset, 2 the larger of the two, else 0; 0 before any occupancy.
    std::int32_t GetOccupancyHeight(std::int32_t level, std::int32_t tileX, std::int32_t tileZ,
                                    std::int32_t type) const;

    // Which draw groups of a level's patch a view shows: ordinary ground (0), ground over roofed
    // tiles (1) and the roof regions (2 up), of which those over the roofed area around the viewer,
    // or above the visible level limit while the roof search is off, are left out.
    VisibleRoofRegions CollectVisibleRoofRegions(const graphics::TerrainPatch& patch, std::int32_t level,
                                                 const RoofRegionView& view) const;
    // There is ground to draw and the square does not hide it.
    bool HasDrawableGround() const;
    bool CanDraw(const graphics::DrawContext&) const override { return HasDrawableGround(); }
    // The view's draws: every level patch with the draw groups the view shows (nothing for a level
    // the view hides whole), while there is ground to draw.
    void CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer, graphics::CollectNode* node,
                            const graphics::RenderList& list, graphics::EffectRegistry& registry) override;
    // Whether every level patch would draw in pass now (uploads over, the pass's programs for the
    // registry's features built; asked for while missing). A view that draws the square only once
    // waits for this.
    bool IsReadyToDraw(std::uint32_t pass, graphics::Renderer& renderer, graphics::EffectRegistry& registry);

    void ReleaseFromWorld() override;
    // The union of the levels' and water bodies' bounds, pushed to the scene node.
    void UpdateBounds();

    // Copies the occupancy levels the previous terrain has into this one.
    void CopyOccupancyFrom(const MapSquareTerrain& previous);
    // A hidden terrain (of an empty square) draws nothing.
    bool IsHidden() const { return m_hidden; }
    void SetHidden(bool hidden) { m_hidden = hidden; }
    // A terrain that replaces another one appears at once instead of fading in.
    bool IsFadingIn() const { return m_fading; }
    // -1 when a build has just been taken over, up to 0 over kFadeInMs.
    float GetFade() const { return m_fade; }
    static constexpr std::uint64_t kFadeInMs = 300;
    // Per tick: moves the fade-in on and gives the patches their square's light.
    void Update(graphics::Renderer* renderer, std::uint32_t tick, const math::Matrix4& worldTransform) override;
    void UpdateFade(std::uint64_t nowMs);
    // The visible-level limit the square keeps to (the world's for squares near its focus; 3
    // without a world).
    std::int32_t GetLevelLimit() const;
    // The square record's lighting at now copied into the level patches that take it: levels 0 up
    // to the world's visible level limit while the square loads within one square of the focus,
    // else level 0 alone. The number of levels given the light (0 without patches, world or record).
    std::int32_t CopySquareLighting(std::uint64_t nowMs);
    // The application's millisecond clock (the system's unless set; tests give their own).
    void SetClock(const hal::MillisecondClock* clock);
    void ClearFadeIn()
    {
        m_fading = false;
        m_fade = 0.0f;
    }

    bool IsFlat() const { return m_flat; }
    const math::AABB& GetBounds() const { return m_bounds; }
    std::size_t GetLevelCount() const { return m_levelHeights.size(); }
    const shared_ptr<TerrainHeightGrid>& GetHeightGrid(std::int32_t level) const;
    const shared_ptr<TerrainHeightGrid>& GetWaterSurface() const { return m_waterSurface; }
    const shared_ptr<TerrainByteGrid>& GetWaterFlags() const { return m_waterFlags; }
    // The ground geometry of a level (null without triangles; its streams and draw groups have
    // moved into the level's patch) and the water bodies.
    const shared_ptr<TerrainLevelResult>& GetLevelGeometry(std::int32_t level) const;
    // The render object of a level's ground; null without triangles.
    graphics::TerrainPatch* GetPatch(std::int32_t level) const;
    const std::vector<shared_ptr<WaterBodyMesh>>& GetWaterBodies() const { return m_waterBodies; }
    const std::vector<WaterPatchRecord>& GetWaterPatches() const { return m_waterPatches; }
    const MapSquareTerrainInput& GetInput() const { return m_input; }
    bool IsBuildRunning() const { return static_cast<bool>(m_task); }

    // The water patch of a body with its environment's water settings.
    static std::shared_ptr<graphics::WaterPatch> MakeWaterPatch(const WaterBodyMesh& body,
                                                                const config::EnvironmentSettings& settings);

private:
    static constexpr std::int32_t kGroundTile = 512;
    static constexpr float kSquareUnits = 32768.0f;

    // The tile holding fine offset (x, z) (an arithmetic shift, so that -1 reads the border row):
    // its first corner and the fractions; false when a corner it needs lies outside the grid.
    [[gnu::always_inline]] static bool TileCorners(std::int32_t x, std::int32_t z, std::int32_t& row,
                                                   std::int32_t& column, std::int32_t& fx, std::int32_t& fz)
    {
        fx = x & (kGroundTile - 1);
        fz = z & (kGroundTile - 1);
        row = (x >> 9) + 1;
        column = (z >> 9) + 1;
        const std::int32_t lastRow = row + (fx != 0 ? 1 : 0), lastColumn = column + (fz != 0 ? 1 : 0);
        return row >= 0 && column >= 0 && lastRow < kTerrainGridSize && lastColumn < kTerrainGridSize;
    }

    // v / 512, truncating toward zero, spelled as shifts so that no merged branch turns it into a
    // hardware divide.
    [[gnu::always_inline]] static std::int64_t DivideByTile(std::int64_t v)
    {
        return (v + ((v >> 63) & (kGroundTile - 1))) >> 9;
    }

    // Bilinear in 512ths of value(row, column), x first then z, truncating toward zero; corners with
    // a zero weight are not read.
    template <class Value>
    [[gnu::always_inline]] static std::int32_t Bilinear(std::int32_t row, std::int32_t column, std::int64_t fx,
                                                        std::int64_t fz, Value value)
    {
        std::int64_t h = value(row, column);
        if (fx != 0)
            h = DivideByTile(fx * value(row + 1, column) + (kGroundTile - fx) * h);
        if (fz != 0) {
            std::int64_t g = value(row, column + 1);
            if (fx != 0)
                g = DivideByTile((kGroundTile - fx) * g + fx * value(row + 1, column + 1));
            h = DivideByTile(fz * g + (kGroundTile - fz) * h);
        }
        return static_cast<std::int32_t>(h);
    }

    static const shared_ptr<TerrainHeightGrid> kNoGrid;

    MapSquareTerrainInput m_input;
    TerrainMaterialSide* m_materials;
    math::AABB m_bounds = math::AABB::Empty();
    std::array<shared_ptr<TerrainLevelResult>, 4> m_levels;
    std::array<std::unique_ptr<graphics::TerrainPatch>, 4> m_patches;
    std::vector<shared_ptr<WaterBodyMesh>> m_waterBodies;
    std::vector<WaterPatchRecord> m_waterPatches;
    bool m_flat = false;
    std::vector<shared_ptr<TerrainHeightGrid>> m_levelHeights;
    std::array<std::unique_ptr<OccupancyGrid>, 4> m_occupancy;
    shared_ptr<TerrainHeightGrid> m_waterSurface;
    std::vector<shared_ptr<TerrainByteGrid>> m_levelFlags;
    std::vector<shared_ptr<TerrainByteGrid>> m_roofRegions;
    shared_ptr<TerrainByteGrid> m_waterFlags;
    shared_ptr<TerrainBuildTask> m_task;
    std::uint8_t m_scheduledState = 6;
    bool m_hidden = false;
    bool m_fading = true;
    float m_fade = 0.0f;
    std::uint64_t m_completedAt = 0;
    const hal::MillisecondClock* m_clock;
};

}  // namespace kor::game
