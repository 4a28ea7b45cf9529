#pragma once

#include "content/assets/AssetTask.h"
#include "core/math/AABB.h"
#include "game/forgeline5/world/SquareChunkTable.h"
#include "game/forgeline5/world/TerrainFile.h"
#include "graphics/forgeline7/terrain/TerrainPatch.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace kor::game {

// What a terrain build reads of a floor definition (underlays: config type 1, overlays: type 4).
struct TerrainFloorDefinition {
    std::int32_t id = -1;
    std::int32_t texture = -1;
    float scale = 1.0f;
    std::uint32_t colour = 0;         // overlays: RGBA, red in the top byte
    std::int32_t materialValue = 0;   // overlays: blending priority
    std::uint8_t ownBlend = 1;        // overlays: the definition's own blend setting
};

// What a terrain build reads of the renderer's material record of a texture.
struct TerrainMaterialRecord {
    std::uint8_t loaded = 1;
    std::uint8_t tintFlag = 0;
    std::uint8_t floatFlag = 0;
    float alpha = 1.0f;
    std::uint8_t tint = 0;
    std::uint8_t brighten = 0;
    std::uint8_t textureByte = 0;
    std::uint8_t bytes[2] = {};
    std::int32_t value = 0;
};

// Everything a terrain build reads, written on the main thread before the work item runs and only
// read after. One record shared by the task, the work item and the level results.
class TerrainBuildInput final : public AssetObject {
public:
    std::uint32_t squareX = 0;
    std::int32_t squareZ = 0;
    std::uint8_t targetLoadState = 6;
    // Set for a square assembled from chunks of other squares (one terrain file per source).
    shared_ptr<SquareChunkTable> chunkMap;
    shared_ptr<const std::vector<WaterVolume>> waterVolumes;
    std::int32_t environmentId = -1;  // the default water body; -1 none
    std::vector<std::vector<std::uint8_t>> terrainFiles;
    std::vector<TerrainFloorDefinition> overlays;
    std::vector<TerrainFloorDefinition> underlays;
    // The world's square display option: switches floor blending.
    std::uint8_t floorBlend = 1;
    std::vector<std::pair<std::int32_t, TerrainMaterialRecord>> materialRecords;  // sorted by id
    std::array<shared_ptr<TerrainMaterialMap>, 4> levelMaterialMaps;
};

// One level of a build: its grids and its finished ground geometry.
class TerrainLevelResult final : public AssetObject {
public:
    math::AABB bounds = math::AABB::Empty();
    float origin[3] = {0.0f, 0.0f, 0.0f};
    shared_ptr<TerrainHeightGrid> heights;
    shared_ptr<TerrainHeightGrid> waterSurface;
    shared_ptr<TerrainByteGrid> flags;
    shared_ptr<TerrainByteGrid> waterFlags;
    std::vector<graphics::TerrainGpuVertex> vertices;
    std::vector<graphics::TerrainPositionVertex> positionVertices;
    std::vector<graphics::TerrainFloatPosition> positions;  // level 0: fine, relative to the square
    std::int32_t cellsPerSide = 64;
    std::int32_t tileSize = 512;
    graphics::TerrainBatchTable batches;
    shared_ptr<TerrainByteGrid> roofRegions;  // only when some corner has a region
    shared_ptr<AssetObject> materialSet;
    std::int32_t firstMaterialValue = -1;
    std::uint32_t shadowFlags = 0;
};

// Water vertex, 32 bytes little-endian.
struct WaterVertex {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
    std::int16_t depth = 0;
    std::uint8_t colour[4] = {};
    std::int16_t flow[6] = {};
    std::int8_t offset[6] = {};
    std::uint8_t corner = 0;
    std::uint8_t pad = 0;
};
static_assert(sizeof(WaterVertex) == 32);

// The surface of one water body of a square.
class WaterBodyMesh final : public AssetObject {
public:
    std::vector<WaterVertex> vertices;
    std::vector<std::uint16_t> indices;
    math::AABB bounds = math::AABB::Empty();
    float origin[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t bodyId = -1;
};

class TerrainBuildResult final : public AssetObject {
public:
    std::array<shared_ptr<TerrainLevelResult>, 4> levels;
    std::vector<shared_ptr<WaterBodyMesh>> waterBodies;  // ascending body id
};

// The work item of a terrain build: decodes the square's terrain file, builds each level's corner
// records, draw groups and roof regions, then the level geometry and the water bodies. One asset
// worker; reads the input only.
class TerrainBuilder final : public AssetWorkItem {
public:
    TerrainBuilder() = default;
    // Hands the vertex grids no one else holds back for the next build.
    ~TerrainBuilder() override;
    TerrainBuilder(const TerrainBuilder&) = delete;
    TerrainBuilder& operator=(const TerrainBuilder&) = delete;

    void GetKind(std::uint8_t& kind) const override { kind = kAssetKindTerrain; }
    // Ready always: with a TerrainBuildResult, or empty without an input; Failed for a bad file.
    const LoadResult& Run(std::uint32_t workerIndex) override;

    // Steps, public for the tests.
    bool DecodeTerrainFiles();
    void BuildLevels();
    void FindRoofRegions();
    std::int32_t ComputeHeight(std::int32_t level, std::int32_t row, std::int32_t column, std::uint16_t value,
                               bool water) const;
    bool SetUnderlayLayer(const TerrainFloorDefinition& definition, TerrainLayer& layer, std::uint16_t hsl) const;
    bool SetOverlayLayer(const TerrainFloorDefinition& definition, TerrainLayer& layer) const;
    const TerrainMaterialRecord* FindMaterialRecord(std::int32_t texture) const;
    std::int32_t ChooseSplit(const TerrainVertexGrid& grid, std::int32_t row, std::int32_t column) const;
    // Where corner (row, column) of an assembled square's level comes from; false: no chunk there.
    struct ChunkCorner {
        const TerrainTile* corner = nullptr;  // height and water
        const TerrainTile* tile = nullptr;    // flags, floors, shape and rotation
        std::int32_t rotation = 0;            // the chunk's quarter turns
    };
    bool MapChunkCorner(std::int32_t level, std::int32_t row, std::int32_t column, ChunkCorner& out) const;
    void StitchMissingChunk(std::int32_t level, std::int32_t l, std::int32_t m);
    void StitchFarEdges(std::int32_t level);
    bool IsCovered(std::int32_t a, std::int32_t row, std::int32_t column) const;

    const std::array<shared_ptr<TerrainLevelGridSet>, 4>& GetGridSets() const { return m_gridSets; }
    const TerrainBuildInput* GetInput() const;
    const std::string& GetError() const { return m_error; }

    static std::int32_t SampleHeight(const TerrainHeightGrid& grid, std::int32_t x, std::int32_t z,
                                     std::int32_t cellsPerSide = 64);
    static std::pair<float, float> WaterNoise(std::uint32_t x, std::uint32_t z, float flowX, float flowZ);

private:
    void CopyVertex(std::int32_t level, std::int32_t fromRow, std::int32_t fromColumn, std::int32_t toRow,
                    std::int32_t toColumn, std::int32_t height, std::int32_t sourceLevel);
    // Copies height, vertex and (level 0) water surface between corners of one level.
    void CopyCorner(std::int32_t level, std::int32_t fromRow, std::int32_t fromColumn, std::int32_t toRow,
                    std::int32_t toColumn);
    std::int32_t FillRoofRegion(std::int32_t a, std::int32_t row, std::int32_t column, std::vector<std::uint8_t>& mask);
    void BuildWaterBodies(TerrainBuildResult& result, TerrainLevelResult& level0);

    std::uint32_t m_cellsPerSide = 64;
    std::int32_t m_step = 1;
    std::vector<DecodedTerrainFile> m_decoded;
    std::array<shared_ptr<TerrainLevelGridSet>, 4> m_gridSets;
    std::int32_t m_regionCounter = 2;
    std::string m_error;
};

}  // namespace kor::game
