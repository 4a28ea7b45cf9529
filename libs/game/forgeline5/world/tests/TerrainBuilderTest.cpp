/*
 * Builds small terrain files in memory, runs the terrain builder on them and compares the heights,
 * colours, splits, roof regions and water meshes with values worked out by hand. In most tests a
 * function from row and column to a record describes a level, the writer turns it into bytes, and
 * the builder decodes those bytes from the input it is handed. The input has to be set on the
 * builder before any call that reads it. A few tests skip the full run and call a single step
 * directly. The second half lays out the square from a table of 8 x 8 tile chunks instead of
 * straight from the file.
 */
#include "core/math/Colour.h"
#include "game/forgeline5/world/TerrainBuilder.h"
#include "game/forgeline5/world/testing/TerrainFileWriter.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

using testing::TerrainFileWriter;
using testing::TerrainRecordSpec;
using testing::Height;
using Spec = std::function<TerrainRecordSpec(int, int)>;

// Sets the id and colour alone, so every other field keeps its default. The colour is packed with
// red in the top byte and alpha in the lowest.
TerrainFloorDefinition Floor(std::int32_t id, std::uint32_t colour = 0)
{
    TerrainFloorDefinition floor;
    floor.id = id;
    floor.colour = colour;
    return floor;
}

// Keeps the input, the builder and the result of one build together. Input and builder are held
// through shared pointers, so a test can go on changing the input after Build has returned and
// before Run.
struct Built {
    shared_ptr<TerrainBuildInput> input = MakeShared<TerrainBuildInput>();
    shared_ptr<TerrainBuilder> builder = MakeShared<TerrainBuilder>();
    // Points into the work result held by the builder without owning it. It is null until Run, and
    // stays null if the run leaves no result of this type.
    const TerrainBuildResult* result = nullptr;

    // Hands the input over on each call, so changes made to it since Build are seen. The result
    // pointer is refreshed after the builder has run, because the result does not exist earlier.
    const LoadResult& Run()
    {
        builder->m_input = input;
        const LoadResult& code = builder->Run(0);
        result = dynamic_cast<const TerrainBuildResult*>(builder->m_workResult.Get());
        return code;
    }
    // Dereferences both the result and the level without a check, so a test must first have
    // established that the run gave a result and that the level exists.
    const TerrainHeightGrid& Heights(int level) const { return *result->levels[static_cast<std::size_t>(level)]->heights; }
};

// Writes all the levels into one file and gives the input a single underlay, floor 0. Nothing is
// run here, which leaves the caller free to add floors, overlays or volumes first.
Built Build(const std::vector<std::pair<std::uint8_t, Spec>>& levels)
{
    TerrainFileWriter writer;
    for (const auto& [level, spec] : levels)
        writer.AddLevel(level, spec);
    Built built;
    built.input->terrainFiles.push_back(writer.bytes);
    built.input->underlays = {Floor(0)};
    return built;
}

// Heights worked out by hand from the file's values (32 units a step, 960 a level).
TEST(TerrainBuilder, HeightsFollowTheStoredValues)
{
    // Puts one case on each diagonal cell so that a single build covers them all: a plain height,
    // a stored 0, deep water and water of depth 0. All the other cells store 1.
    auto level0 = [](int r, int c) {
        if (r == 3 && c == 3) {  // water 5 deep under a surface at 10
            TerrainRecordSpec spec;
            spec.full = true;
            spec.water = true;
            spec.height = 5;
            spec.waterHeight = 10;
            return spec;
        }
        if (r == 4 && c == 4) {  // water of depth 0: the ground is the surface
            TerrainRecordSpec spec;
            spec.full = true;
            spec.water = true;
            spec.height = 0;
            spec.waterHeight = 7;
            return spec;
        }
        if (r == 1 && c == 1)
            return Height(10);
        if (r == 2 && c == 2)
            return Height(0);
        return Height(1);
    };
    // Stores 3 (3 x 32 = 96 units) above the watery cell and 1 elsewhere, so the other cells add
    // nothing of their own and show just the base they rest on.
    auto level2 = [](int r, int c) { return Height(r == 3 && c == 3 ? 3 : 1); };
    Built built = Build({{0, level0}, {2, level2}});
    ASSERT_TRUE(built.Run().IsReady());
    ASSERT_TRUE(built.result);
    const TerrainHeightGrid& ground = built.Heights(0);
    EXPECT_EQ(ground[1][1], 320);
    EXPECT_EQ(ground[5][5], 0);    // 1: the level below (none: 0)
    EXPECT_EQ(ground[2][2], 960);  // 0: a level step
    // In a water record the height field is the depth: the surface is 10 x 32 = 320, the depth 5 x
    // 32 = 160, so the ground lies at 160.
    EXPECT_EQ(ground[3][3], 320 - 160);
    EXPECT_EQ(ground[4][4], 224);
    const TerrainHeightGrid& surface = *built.result->levels[0]->waterSurface;
    EXPECT_EQ(surface[3][3], 320);
    EXPECT_EQ(surface[1][1], 320);  // dry: the ground
    EXPECT_EQ((*built.result->levels[0]->waterFlags)[3][3], 1);
    EXPECT_EQ((*built.result->levels[0]->waterFlags)[1][1], 0);
    // A level absent from the file leaves a null entry instead of shifting the rest, so level 2 is
    // still found at index 2.
    EXPECT_FALSE(built.result->levels[1]);
    // Level 2 over a missing level 1 and a watery level 0: the surface + 960 for the skipped level.
    const TerrainHeightGrid& upper = built.Heights(2);
    // Comes to 1376. Had the ground (160) been the base instead of the water surface (320), it
    // would be 1216, so this cell tells the two apart.
    EXPECT_EQ(upper[3][3], 320 + 960 + 96);
    EXPECT_EQ(upper[1][1], 320 + 960);
    EXPECT_EQ(upper[5][5], 0 + 960);
}

TEST(TerrainBuilder, ColoursComeFromThePaletteAndTheMaterialRecord)
{
    Built built;
    built.input->materialRecords = {{7, TerrainMaterialRecord{}}};
    built.input->materialRecords[0].second.tintFlag = 1;
    built.input->materialRecords[0].second.tint = 128;
    built.input->materialRecords[0].second.textureByte = 9;
    // Run is not used in this test, so the input has to be attached by hand before the layer
    // functions can look up material records and the blend switch.
    built.builder->m_input = built.input;
    const std::uint32_t* palette = math::BuildColourPaletteHsl();
    TerrainLayer layer;
    TerrainFloorDefinition plain = Floor(1);
    // The low seven bits of the palette index are not used as given: 127 comes out as 74, while
    // the 0 tried further down stays 0. The bits above them pass through unchanged.
    EXPECT_FALSE(built.builder->SetUnderlayLayer(plain, layer, 0x4C00 | 127));
    // The palette's 24-bit colour moves up one byte to make room for a full alpha of 0xFF.
    EXPECT_EQ(layer.rawColour, ((palette[0x4C00 | 74] & 0xFFFFFF) << 8) | 0xFF);
    EXPECT_EQ(layer.colour, layer.rawColour);
    built.builder->SetUnderlayLayer(plain, layer, 0x4C00);
    EXPECT_EQ(layer.rawColour, ((palette[0x4C00] & 0xFFFFFF) << 8) | 0xFF);

    // A tint of 128 moves each channel half-way to grey 148; the overlay keeps its alpha.
    TerrainFloorDefinition tinted = Floor(2, 0x0064C880);
    // Matches the key 7 of the material record set up above, which is how the tint of 128 and the
    // texture byte 9 reach the layer.
    tinted.texture = 7;
    tinted.materialValue = 12;
    EXPECT_TRUE(built.builder->SetOverlayLayer(tinted, layer));
    EXPECT_EQ(layer.rawColour, 0x0064C880u);
    // Half-way to 148 for each channel: 0 becomes 74, 100 (0x64) becomes 124 and 200 (0xC8)
    // becomes 174. The raw colour keeps the untinted value beside it.
    EXPECT_EQ(layer.colour, (74u << 24) | (124u << 16) | (174u << 8) | 0x80u);
    EXPECT_EQ(layer.tint, 128);
    EXPECT_EQ(layer.materialA, 9);
    EXPECT_EQ(layer.priority, 12);
    EXPECT_EQ(layer.blend, 1);
    tinted.ownBlend = 0;
    built.builder->SetOverlayLayer(tinted, layer);
    EXPECT_EQ(layer.blend, 0);
    // The switch comes from the build's input; the definitions are the input's own copies.
    built.input->floorBlend = 0;
    // The floor's own blend is switched back on, so the 0 expected next can come only from the
    // input's switch. Both must be on for an overlay to blend.
    tinted.ownBlend = 1;
    built.builder->SetOverlayLayer(tinted, layer);
    EXPECT_EQ(layer.blend, 0);
    built.builder->SetUnderlayLayer(plain, layer, 0);
    EXPECT_EQ(layer.blend, 0);
}

TEST(TerrainBuilder, PlainTilesSplitAlongTheFlatterDiagonal)
{
    // One underlay everywhere: the diagonal with the smaller height difference wins.
    for (const bool raiseSouth : {true, false}) {
        SCOPED_TRACE(raiseSouth);
        Built built = Build({{0, [raiseSouth](int r, int c) {
                                 TerrainRecordSpec spec;
                                 spec.full = true;
                                 spec.underlay = 0;
                                 // A stored 20 is 640 units and a stored 1 on the lowest level is
                                 // 0, so exactly one corner of tile (10, 10) stands out. Raising
                                 // (11, 10) leaves (10, 10)-(11, 11) flat and gives 1; raising
                                 // (10, 10) itself leaves the other diagonal flat and gives 0.
                                 spec.height = ((raiseSouth && r == 11 && c == 10) || (!raiseSouth && r == 10 && c == 10)) ? 20 : 1;
                                 return spec;
                             }}});
        ASSERT_TRUE(built.Run().IsReady());
        const TerrainVertexGrid& grid = *built.builder->GetGridSets()[0]->vertices;
        // (10, 10)-(11, 11) is flat when (11, 10) is raised.
        EXPECT_EQ(grid[10][10].rotation, raiseSouth ? 1 : 0);
        // Asking again after the build must give the same answer as the rotation stored in the
        // grid.
        EXPECT_EQ(built.builder->ChooseSplit(grid, 10, 10), raiseSouth ? 1 : 0);
    }
    // Underlay pattern decides before heights: a corner of another floor to the north-west.
    Built built = Build({{0, [](int r, int c) {
                             TerrainRecordSpec spec;
                             spec.full = true;
                             spec.underlay = (r == 9 && c == 9) ? 1 : 0;
                             return spec;
                         }}});
    // Build supplies floor 0 alone, so the second floor used at (9, 9) has to be added before the
    // run.
    built.input->underlays.push_back(Floor(1));
    ASSERT_TRUE(built.Run().IsReady());
    const TerrainVertexGrid& grid = *built.builder->GetGridSets()[0]->vertices;
    // s(R-1, C-1) = 0: e = 0 + 1 = 1, d1 = |1 - 3| = 2; f = 2 + 1 = 3, d2 = 0: the other diagonal.
    EXPECT_EQ(built.builder->ChooseSplit(grid, 10, 10), 0);
}

TEST(TerrainBuilder, RoofRegionsAreConnectedAreasPerLevel)
{
    // Level 0: two roofed areas apart; level 1: floors everywhere, roofed over a third area.
    auto roofedA = [](int r, int c) { return r >= 10 && r <= 15 && c >= 10 && c <= 15; };
    auto roofedB = [](int r, int c) { return r >= 10 && r <= 15 && c >= 30 && c <= 35; };
    auto level0 = [&](int r, int c) {
        TerrainRecordSpec spec;
        spec.full = true;
        spec.underlay = 0;
        // The flags of a level show up in the levels above it: these two areas become regions on
        // level 1, while level 0 itself gets no region grid.
        spec.flags = roofedA(r, c) || roofedB(r, c) ? kTileRoofed : 0;
        return spec;
    };
    auto level1 = [](int r, int c) {
        TerrainRecordSpec spec;
        spec.full = true;
        spec.underlay = 0;
        spec.flags = r >= 50 && r <= 52 && c >= 50 && c <= 52 ? kTileRoofed : 0;
        return spec;
    };
    auto level2 = [](int, int) {
        TerrainRecordSpec spec;
        spec.full = true;
        spec.underlay = 0;
        return spec;
    };
    Built built = Build({{0, level0}, {1, level1}, {2, level2}});
    ASSERT_TRUE(built.Run().IsReady());
    const TerrainVertexGrid& one = *built.builder->GetGridSets()[1]->vertices;
    // The group tells whether a corner lies over a roofed area, and the region tells which one.
    // The first area gets number 2 and the next one 3.
    EXPECT_EQ(one[12][12].group, 1);
    EXPECT_EQ(one[12][12].region, 2);
    EXPECT_EQ(one[15][10].region, 2);
    EXPECT_EQ(one[12][32].region, 3);
    EXPECT_EQ(one[40][40].group, 0);
    // No region is -1 in the vertex grid but 0 in the level's region grid checked below, so the
    // two must not be compared directly.
    EXPECT_EQ(one[40][40].region, -1);
    // The level's region grid and its draw groups.
    const TerrainLevelResult& result1 = *built.result->levels[1];
    ASSERT_TRUE(result1.roofRegions);
    EXPECT_EQ((*result1.roofRegions)[12][12], 2);
    EXPECT_EQ((*result1.roofRegions)[12][32], 3);
    EXPECT_EQ((*result1.roofRegions)[40][40], 0);
    // Batches are keyed by region number, so each roofed area can be looked up and drawn by
    // itself.
    EXPECT_TRUE(result1.batches.count(2) && result1.batches.count(3));
    EXPECT_GT(result1.batches.at(2).triangleCount, 0);
    EXPECT_FALSE(built.result->levels[0]->roofRegions);
    // The next level counts from 2 again.
    const TerrainVertexGrid& two = *built.builder->GetGridSets()[2]->vertices;
    // Level 1 has no roof flag at this cell, so the region comes from level 0: a roof counts for
    // levels further up, not just for the next one.
    EXPECT_EQ(two[12][12].region, 2);
    EXPECT_EQ(two[51][51].group, 1);
    // The exact number is left open. What matters is that the area flagged on level 1 gets a
    // region of its own, apart from the one at (12, 12).
    EXPECT_GE(two[51][51].region, 2);
    EXPECT_NE(two[51][51].region, two[12][12].region);
}

TEST(TerrainBuilder, ABadFileFailsTheBuild)
{
    Built built;
    std::vector<std::uint8_t> bytes(5, 0);
    bytes.push_back(7);
    built.input->terrainFiles.push_back(bytes);
    EXPECT_TRUE(built.Run().IsFailed());
    EXPECT_FALSE(built.builder->GetError().empty());
    Built none;
    // The builder is called directly here because Built::Run would put the input back. Without an
    // input the run ends ready with no result, which is not treated as a failure.
    none.builder->m_input = {};
    EXPECT_TRUE(none.builder->Run(0).IsReady());
    EXPECT_FALSE(none.builder->m_workResult);
}

TEST(TerrainBuilder, WaterNoiseMatchesItsHash)
{
    const auto [ax, az] = TerrainBuilder::WaterNoise(1000, 2000, 0.0f, 0.0f);
    EXPECT_NEAR(ax, 0.5923205f, 1e-6f);
    EXPECT_NEAR(az, -0.6594444f, 1e-6f);
    const auto [bx, bz] = TerrainBuilder::WaterNoise(5220, 10540, 0.0f, 0.0f);
    EXPECT_NEAR(bx, 0.6129503f, 1e-6f);
    EXPECT_NEAR(bz, 0.2038805f, 1e-6f);
    // At the square's edge there is no offset; a strong flow removes it too.
    EXPECT_EQ(TerrainBuilder::WaterNoise(100, 2000, 0.0f, 0.0f), std::make_pair(0.0f, 0.0f));
    // The square spans 64 tiles x 512 = 32768 units, so 32800 lies past its far edge. The zeros
    // are compared exactly, without a tolerance.
    EXPECT_EQ(TerrainBuilder::WaterNoise(1000, 32800, 0.0f, 0.0f), std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(TerrainBuilder::WaterNoise(1000, 2000, 2.0f, 0.0f), std::make_pair(0.0f, 0.0f));
}

// Level 0 under water everywhere: surface 96, ground 96 - 32 x depth; the water overlay's colour.
Built WaterSquare(std::vector<WaterVolume> volumes, std::int32_t environment, std::int16_t depth = 2)
{
    Built built = Build({{0, [depth](int, int) {
                             TerrainRecordSpec spec;
                             spec.full = true;
                             spec.water = true;
                             spec.height = depth;
                             spec.waterHeight = 3;
                             spec.underlay = 0;
                             spec.waterOverlay = 5;
                             return spec;
                         }}});
    // The id matches the water overlay 5 of the records. The low byte 0xB0 is the alpha expected
    // on water vertices inside a volume.
    built.input->overlays = {Floor(5, 0x3366CCB0)};
    built.input->waterVolumes = MakeShared<std::vector<WaterVolume>>(std::move(volumes));
    // Becomes the body id of the water that lies in no volume.
    built.input->environmentId = environment;
    return built;
}

// Makes a square volume from its centre and full side length: a size of 4096 reaches 2048 units to
// each side.
WaterVolume Volume(float x, float z, float size, std::int32_t id, float flowX, float flowZ)
{
    WaterVolume volume;
    volume.centreX = x;
    volume.centreZ = z;
    volume.width = volume.depth = size;
    volume.environmentId = id;
    volume.flowX = flowX;
    volume.flowZ = flowZ;
    return volume;
}

TEST(TerrainBuilder, WaterBodiesFollowTheVolumes)
{
    // Two overlapping volumes (flows (1, 0) and (0, 1)); the rest of the water is the square's.
    Built built = WaterSquare({Volume(8192, 8192, 4096, 10, 1.0f, 0.0f), Volume(9216, 8192, 4096, 11, 0.0f, 1.0f)}, 99);
    ASSERT_TRUE(built.Run().IsReady());
    const auto& bodies = built.result->waterBodies;
    // One body per volume in the order they were given, then one for the remaining water under the
    // square's environment id.
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0]->bodyId, 10);
    EXPECT_EQ(bodies[1]->bodyId, 11);
    EXPECT_EQ(bodies[2]->bodyId, 99);
    const float* origin = built.result->levels[0]->origin;
    // The loop's checks depend on where a vertex lies. These flags prove that the shared and
    // outside cases really came up, so the test cannot pass by skipping them.
    bool sawShared = false, sawOutside = false;
    for (std::size_t i = 0; i < bodies[0]->vertices.size(); ++i) {
        const WaterVertex& v = bodies[0]->vertices[i];
        // Indices simply count up, so triangles share no vertices. Each vertex can then carry the
        // data of its own triangle.
        EXPECT_EQ(bodies[0]->indices[i], i);
        // Vertex positions are stored relative to the level's origin, so adding it back gives the
        // units in which the volumes are placed.
        const float x = static_cast<float>(v.x) + origin[0], z = static_cast<float>(v.z) + origin[2];
        // The bounds are inclusive because vertices fall exactly on them: 8192 - 2048 = 6144 is 12
        // tiles of 512.
        const bool inA = std::abs(x - 8192.0f) <= 2048.0f && std::abs(z - 8192.0f) <= 2048.0f;
        const bool inB = std::abs(x - 9216.0f) <= 2048.0f && std::abs(z - 8192.0f) <= 2048.0f;
        EXPECT_EQ(v.colour[3], inA ? 0xB0 : 0) << x << "," << z;
        sawOutside = sawOutside || !inA;
        // Each vertex holds a flow pair for every corner of its triangle, and its corner number
        // picks the pair that belongs to the vertex itself.
        const std::int16_t* flow = &v.flow[2 * v.corner];
        if (inA && inB) {
            sawShared = true;
            // Where volumes overlap the flows are averaged: (1, 0) and (0, 1) give (0.5, 0.5), and
            // 0.5 x 2047 = 1023.5 is cut to 1023. A lone flow of 1 is stored as 2047.
            EXPECT_EQ(flow[0], 1023);
            EXPECT_EQ(flow[1], 1023);
        } else if (inA) {
            EXPECT_EQ(flow[0], 2047);
            EXPECT_EQ(flow[1], 0);
        }
        EXPECT_EQ(v.depth, 64);
        EXPECT_EQ(v.y, static_cast<std::int16_t>(96.0f - origin[1]));
        // Linearised colour of 0x33, 0x66, 0xCC.
        EXPECT_EQ(v.colour[0], static_cast<std::uint8_t>(std::pow(0x33 / 255.0, 2.2) * 255.0));
        // The cast drops the fraction: 0x33 becomes 7 and 0xCC becomes 156.
        EXPECT_EQ(v.colour[2], static_cast<std::uint8_t>(std::pow(0xCC / 255.0, 2.2) * 255.0));
    }
    EXPECT_TRUE(sawShared);
    EXPECT_TRUE(sawOutside);  // the triangles that leave the volume carry alpha 0 outside it
    // At the square's edge flow and offset are zero.
    for (const WaterVertex& v : bodies[2]->vertices) {
        const float x = static_cast<float>(v.x) + origin[0];
        // Vertices sit on tile corners 512 apart, so this picks exactly those at x = 0.
        if (x < 512.0f) {
            EXPECT_EQ(v.flow[2 * v.corner], 0);
            EXPECT_EQ(v.offset[2 * v.corner], 0);
            EXPECT_EQ(v.offset[2 * v.corner + 1], 0);
        }
    }
}

TEST(TerrainBuilder, WaterWithoutVolumesOrEnvironmentIsOneBody)
{
    Built built = WaterSquare({}, -1);
    ASSERT_TRUE(built.Run().IsReady());
    ASSERT_EQ(built.result->waterBodies.size(), 1u);
    EXPECT_EQ(built.result->waterBodies[0]->bodyId, -1);
    // 64 x 64 tiles of two triangles.
    EXPECT_EQ(built.result->waterBodies[0]->vertices.size(), 64u * 64u * 6u);

    // Water of depth 0: every triangle lies on the surface, none below it.
    Built dry = WaterSquare({}, -1, 0);
    ASSERT_TRUE(dry.Run().IsReady());
    // The list itself is empty; no body without vertices is left in it.
    EXPECT_TRUE(dry.result->waterBodies.empty());
}

TEST(TerrainBuilder, SampleHeightIsBilinearInTiles)
{
    // Position 0 corresponds to index 1, since index 0 is the border before the square. Zeroing
    // the grid gives the far corner its expected 0: 32767 / 512 = 63 falls between indices 64 and
    // 65, the last one.
    TerrainHeightGrid grid{};
    grid[1][1] = 0;
    grid[2][1] = 512;
    grid[1][2] = 1024;
    grid[2][2] = 2048;
    EXPECT_EQ(TerrainBuilder::SampleHeight(grid, 0, 0), 0);
    // The first coordinate moves along the first index: half-way from grid[1][1] = 0 to grid[2][1]
    // = 512.
    EXPECT_EQ(TerrainBuilder::SampleHeight(grid, 256, 0), 256);
    EXPECT_EQ(TerrainBuilder::SampleHeight(grid, 0, 256), 512);
    // Centre: the mean of the four corners.
    EXPECT_EQ(TerrainBuilder::SampleHeight(grid, 256, 256), (0 + 512 + 1024 + 2048) / 4);
    // Far edge rows stay inside the grid.
    EXPECT_EQ(TerrainBuilder::SampleHeight(grid, 32767, 32767), 0);
}

}  // namespace
}  // namespace kor::game

namespace kor::game {
namespace {

// A source file whose every record names its own grid position: underlay id row x 66 + column and
// stored height 2 + row x 66 + column (on each level given).
std::vector<std::uint8_t> PositionFile(std::initializer_list<std::uint8_t> levels)
{
    TerrainFileWriter writer;
    for (std::uint8_t level : levels)
        writer.AddLevel(level, [](int r, int c) {
            TerrainRecordSpec spec;
            spec.full = true;
            spec.underlay = r * 66 + c;
            // Starts at 2 because stored heights 0 and 1 have meanings of their own. The largest
            // value, 2 + 65 x 66 + 65 = 4357, fits the 16-bit field.
            spec.height = static_cast<std::int16_t>(2 + r * 66 + c);
            return spec;
        });
    return writer.bytes;
}

// A chunk table whose every cell of the given levels shows one chunk of source 0.
shared_ptr<SquareChunkTable> OneChunkTable(std::int32_t chunkX, std::int32_t chunkZ, std::uint8_t rotation,
                                           std::initializer_list<std::int32_t> levels, bool fromRegionMap)
{
    auto table = SquareChunkTable::Create();
    // Levels not listed must hold no chunk, so the table is emptied before any cell is filled.
    table->FillEmpty();
    table->SetFromRegionMap(fromRegionMap);
    // The table is 10 x 10: the square's 8 x 8 chunks with a ring of neighbours around them.
    for (std::int32_t level : levels)
        for (std::int32_t i = 0; i < 10; ++i)
            for (std::int32_t j = 0; j < 10; ++j) {
                ChunkSource& cell = table->At(level, i, j);
                cell.level = level;
                cell.chunkX = chunkX;
                cell.chunkZ = chunkZ;
                cell.rotation = rotation;
                cell.sourceIndex = 0;
            }
    return table;
}

TEST(TerrainBuilderChunks, CornersFollowTheChunkRotation)
{
    // Chunk (42, 43): tiles x 16-23 and z 24-31 of its square (grid rows 17-24, columns 25-32).
    for (std::uint8_t rotation = 0; rotation < 4; ++rotation) {
        SCOPED_TRACE(static_cast<int>(rotation));
        auto input = MakeShared<TerrainBuildInput>();
        input->terrainFiles.push_back(PositionFile({0}));
        input->chunkMap = OneChunkTable(42, 43, rotation, {0}, false);
        TerrainBuilder builder;
        builder.m_input = input;
        // Decoding is enough here, as the mapping reads the decoded records and needs none of the
        // later build steps.
        ASSERT_TRUE(builder.DecodeTerrainFiles());
        // Steps of 5 and 3 share no factor with 8, so each of the 64 offsets inside a chunk is met
        // without visiting every corner.
        for (std::int32_t row = 1; row <= 64; row += 5) {
            for (std::int32_t column = 1; column <= 64; column += 3) {
                // Same as (row - 1) modulo 8 but without a negative value at row 0: rows 1 and 9
                // both give 0.
                const std::int32_t oR = (row + 7) % 8, oC = (column + 7) % 8;
                // The rotation rule worked out per turn: the chunk's tile, and the corner one further
                // along the turned axes.
                std::int32_t tileRow, tileColumn, cornerRow, cornerColumn;
                switch (rotation) {
                case 0: tileRow = oR; tileColumn = oC; cornerRow = oR; cornerColumn = oC; break;
                // With oR = 2 and oC = 3 the tile is (4, 2) and the corner (5, 2), so the underlay
                // is 21 x 66 + 27 = 1413 and the height 2 + 22 x 66 + 27 = 1481. At oC = 0 the
                // extra step is left out, because row 8 would fall outside the chunk.
                case 1: tileRow = 7 - oC; tileColumn = oR; cornerRow = 7 - oC + (oC > 0); cornerColumn = oR; break;
                case 2: tileRow = 7 - oR; tileColumn = 7 - oC; cornerRow = 7 - oR + (oR > 0); cornerColumn = 7 - oC + (oC > 0); break;
                default: tileRow = oC; tileColumn = 7 - oR; cornerRow = oC; cornerColumn = 7 - oR + (oR > 0); break;
                }
                TerrainBuilder::ChunkCorner mapped;
                ASSERT_TRUE(builder.MapChunkCorner(0, row, column, mapped));
                EXPECT_EQ(mapped.tile->underlay, (17 + tileRow) * 66 + 25 + tileColumn) << row << "," << column;
                EXPECT_EQ(mapped.corner->height, 2 + (17 + cornerRow) * 66 + 25 + cornerColumn) << row << "," << column;
                EXPECT_EQ(mapped.rotation, rotation);
            }
        }
        // The square's border corners read the source's border (one before the chunk's first).
        TerrainBuilder::ChunkCorner edge;
        ASSERT_TRUE(builder.MapChunkCorner(0, 0, 1, edge));
        // By its offset, row 0 would map to the chunk's last row, 24. It reads row 16 instead,
        // just before the chunk's first row 17.
        if (rotation == 0) {
            EXPECT_EQ(edge.corner->height, 2 + 16 * 66 + 25);
        }
        EXPECT_FALSE(builder.MapChunkCorner(1, 5, 5, edge));  // no chunk on level 1
    }
}

TEST(TerrainBuilderChunks, OwnChunksUnturnedGiveTheStoredGrids)
{
    const std::vector<std::uint8_t> file = PositionFile({0, 1});
    auto stored = MakeShared<TerrainBuildInput>();
    stored->terrainFiles.push_back(file);
    auto assembled = MakeShared<TerrainBuildInput>();
    assembled->terrainFiles.push_back(file);
    auto table = SquareChunkTable::Create();
    table->FillEmpty();
    for (std::int32_t level : {0, 1})
        for (std::int32_t i = 1; i <= 8; ++i)
            for (std::int32_t j = 1; j <= 8; ++j) {
                ChunkSource& cell = table->At(level, i, j);
                cell.level = level;
                // Cell 1 takes the square's first chunk, hence i - 1: 7 x 8 + 0 = 56, a multiple
                // of 8. The outer ring stays empty, yet the grids below are compared whole,
                // borders included.
                cell.chunkX = 7 * 8 + i - 1;
                cell.chunkZ = 9 * 8 + j - 1;
            }
    assembled->chunkMap = table;
    TerrainBuilder a, b;
    a.m_input = stored;
    b.m_input = assembled;
    ASSERT_TRUE(a.Run(0).IsReady());
    ASSERT_TRUE(b.Run(0).IsReady());
    for (std::size_t level : {0u, 1u}) {
        EXPECT_EQ(*a.GetGridSets()[level]->heights, *b.GetGridSets()[level]->heights) << level;
        EXPECT_EQ(*a.GetGridSets()[level]->flags, *b.GetGridSets()[level]->flags) << level;
    }
    EXPECT_EQ(*a.GetGridSets()[0]->waterSurface, *b.GetGridSets()[0]->waterSurface);
}

TEST(TerrainBuilderChunks, RegionMapSquaresStitchMissingChunksAndFarEdges)
{
    auto input = MakeShared<TerrainBuildInput>();
    input->terrainFiles.push_back(PositionFile({0}));
    auto table = OneChunkTable(42, 43, 0, {0}, true);
    // Cell indices count the outer ring, so cell 3 is chunk 2 and covers corners (3 - 1) x 8 + 1 =
    // 17 to 24.
    table->At(0, 3, 3).level = -1;  // chunk (2, 2) of the square is missing
    input->chunkMap = table;
    TerrainBuilder builder;
    builder.m_input = input;
    ASSERT_TRUE(builder.Run(0).IsReady());
    const TerrainLevelGridSet& set = *builder.GetGridSets()[0];
    const TerrainHeightGrid& h = *set.heights;
    // The missing chunk's first row and column (17) repeat the corners before them (16).
    for (std::size_t i = 18; i <= 24; ++i) {
        EXPECT_EQ(h[17][i], h[16][i]) << i;
        EXPECT_EQ(h[i][17], h[i][16]) << i;
        // Stitched corners count as present, so the surface closes up to the gap. Corners further
        // inside, such as (20, 20), stay empty at height 0.
        EXPECT_TRUE((*set.vertices)[17][i].a.present);
    }
    EXPECT_EQ(h[17][17], h[16][17]);
    EXPECT_FALSE((*set.vertices)[20][20].a.present);
    EXPECT_EQ(h[20][20], 0);
    // The far row and column repeat row and column 64.
    for (std::size_t i = 1; i <= 64; ++i) {
        EXPECT_EQ(h[65][i], h[64][i]) << i;
        EXPECT_EQ(h[i][65], h[i][64]) << i;
    }
    // The last corner is taken along the rows, from (64, 65), which is itself a copy of (64, 64).
    EXPECT_EQ(h[65][65], h[64][65]);
}

TEST(TerrainBuilderChunks, AFarCornerWithoutALowerLevelIsLeftAlone)
{
    // Only level 1 has chunks: its far corner has no level below to compare with.
    auto input = MakeShared<TerrainBuildInput>();
    input->terrainFiles.push_back(PositionFile({1}));
    input->chunkMap = OneChunkTable(42, 43, 0, {1}, true);
    TerrainBuilder builder;
    builder.m_input = input;
    ASSERT_TRUE(builder.Run(0).IsReady());
    // Levels without chunks get no grid set at all, so the entry for level 0 is null.
    EXPECT_FALSE(builder.GetGridSets()[0]);
    ASSERT_TRUE(builder.GetGridSets()[1]);
    const TerrainHeightGrid& h = *builder.GetGridSets()[1]->heights;
    EXPECT_EQ(h[65][3], h[64][3]);
    // Invalid cells (a level above 3, a file that is not there) leave their corners empty.
    auto bad = MakeShared<TerrainBuildInput>();
    bad->terrainFiles.push_back(PositionFile({0}));
    // The region map flag is off here. With it on, stitching could fill (9, 9) from its
    // neighbours, as in the test above, and hide the effect of the rejected cell.
    bad->chunkMap = OneChunkTable(42, 43, 0, {0}, false);
    bad->chunkMap->At(0, 1, 1).level = 9;
    // The input holds one file, so 0 is the only valid source index. Cell (2, 2) begins at corner
    // 9, which is why (9, 9) is checked.
    bad->chunkMap->At(0, 2, 2).sourceIndex = 4;
    TerrainBuilder checked;
    checked.m_input = bad;
    // Unlike a file that cannot be decoded, a cell that cannot be resolved does not fail the run;
    // the chunks around it are still built.
    ASSERT_TRUE(checked.Run(0).IsReady());
    EXPECT_FALSE((*checked.GetGridSets()[0]->vertices)[1][1].a.present);
    EXPECT_FALSE((*checked.GetGridSets()[0]->vertices)[9][9].a.present);
    EXPECT_TRUE((*checked.GetGridSets()[0]->vertices)[20][20].a.present);
}

}  // namespace
}  // namespace kor::game
