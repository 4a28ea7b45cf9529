/*
 * Checks terrain patches by building them from small hand-made vertex grids and comparing the
 * streams, bounds, batches and flags with values worked out by hand. Each grid starts flat, and a
 * test changes a few points before constructing the patch, or afterwards to show that the patch
 * reads the shared grid live. The upload tests go through BuiltAndRendered, which centres a
 * build-form patch and then moves copies of its streams into a second, render-form patch. Those
 * uploads run against a fake device that records buffer contents, or with no device at all. A last
 * test covers the point-in-water check, which needs no patch.
 */
#include "graphics/forgeline7/terrain/TerrainPatch.h"

#include "core/testing/CapturedLog.h"
#include "hal/render/testing/FakeDevice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kor::graphics {
namespace {

using game::TerrainLayer;
using game::TerrainVertex;
using game::TerrainVertexGrid;

// Colours are packed with red in the top byte and alpha in the lowest, so the FF ending used here
// means opaque. Both colour fields get the same value, and a test that must tell them apart
// overwrites rawColour afterwards.
TerrainLayer Floor(std::uint32_t colour, std::int32_t priority = 0, std::uint8_t blend = 0)
{
    TerrainLayer layer;
    layer.colour = layer.rawColour = colour;
    layer.priority = priority;
    layer.blend = blend;
    // Without this the layer counts as no floor: a grid of default layers gives a patch with no
    // triangles, as the clamping test shows at its end.
    layer.present = 1;
    return layer;
}

// Every grid point present, plain, with one floor and height 0.
shared_ptr<TerrainVertexGrid> FlatGrid(const TerrainLayer& floor)
{
    // The first index runs along x and the second along z. A patch's own points start at index 1,
    // so tile (0, 0) of a batch rectangle is grid entry [1][1].
    auto grid = MakeShared<TerrainVertexGrid>();
    for (auto& row : *grid)
        for (TerrainVertex& v : row) {
            v.a = floor;
            v.group = 0;
            v.shape = GetTileShape(0);
        }
    return grid;
}

TEST(TerrainPatch, TwoByTwoPatchStreamsByteForByte)
{
    TerrainLayer floor = Floor(0x102030FF);
    // Differs from colour on purpose: the expected bytes 40 50 60 FF below show that the stream
    // carries rawColour.
    floor.rawColour = 0x405060FF;
    floor.texture = 5;
    floor.textureScale = 1.0f;
    // Only the high half of the tint and the shifted-down brightness reach the vertex: 0x5A gives
    // 0x50, 0x30 gives 0x3, and together they make the 0x53 bytes.
    floor.tint = 0x5A;
    floor.brighten = 0x30;
    auto grid = FlatGrid(floor);
    auto materials = MakeShared<game::TerrainMaterialMap>();
    (*materials)[5] = {0x0203, 1, 1, 0};
    // Two tiles a side, 512 apart: 2 x 2 tiles x 2 triangles = 8 triangles, and 8 x 3 = 24
    // unshared vertices in each stream.
    TerrainPatch patch(0, materials, grid, 2, 512);
    ASSERT_EQ(patch.GetTriangleCount(), 8u);
    float centre[3];
    patch.CentreVertices(centre);
    // Fine bounds 0..1024 on x and z, 0 high: centre (512, 0, 512).
    EXPECT_EQ(centre[0], 512.0f);
    EXPECT_EQ(centre[1], 0.0f);
    EXPECT_EQ(centre[2], 512.0f);
    const auto& stream0 = patch.GetVertexData();
    const auto& stream1 = patch.GetPositionData();
    ASSERT_EQ(stream0.size(), 24u);
    ASSERT_EQ(stream1.size(), 24u);
    // Tile (1, 1), triangle {C0, C3, C1} = points (1, 1), (2, 1), (1, 2), emitted last corner first:
    // (1, 2) at fine (0, 0, 512), (2, 1) at (512, 0, 0), (1, 1) at (0, 0, 0), less the centre.
    const std::uint8_t first[32] = {
        0x00, 0xFE, 0x00, 0x00, 0x00, 0x00,  // -512, 0, 0
        0x00, 0x00,                          // padding
        0x03, 0x02, 0x03, 0x02,              // corners 0 and 1: column 3, row 2
        0x03, 0x00, 0x02, 0x00,              // corner 2: column 3, row 2 as 16-bit
        0x00, 0x7F, 0x00, 0x00,              // up, no fog
        0x08, 0x08, 0x08, 0x04,              // scale 1 x 8 three times, weight of corner 2
        0x40, 0x50, 0x60, 0xFF,              // the base colour
        0x53, 0x53, 0x53, 0x0F,              // tint 0x50 | brightness 0x3, then 2 (1 + 2 + 4) + 1
    };
    // Compares raw memory, so the padding must be written as zero and the 16-bit values must be
    // little-endian: -512 is 0xFE00, stored as 00 FE.
    EXPECT_EQ(std::memcmp(&stream0[0], first, 32), 0);
    const std::int16_t positions[3][3] = {{-512, 0, 0}, {0, 0, -512}, {-512, 0, -512}};
    for (int i = 0; i < 3; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(stream0[static_cast<std::size_t>(i)].position[axis], positions[i][axis]) << i;
            EXPECT_EQ(stream1[static_cast<std::size_t>(i)].position[axis], positions[i][axis]) << i;
        }
        // The weight is one bit per corner, and corners are emitted last first, so the three
        // vertices carry 4, 2 and 1.
        EXPECT_EQ(stream0[static_cast<std::size_t>(i)].scaleWeight[3], 4 >> i);
    }
    // Triangle 2 of the tile: {C3, C2, C1} = (2, 1), (2, 2), (1, 2), emitted (1, 2), (2, 2), (2, 1).
    EXPECT_EQ(stream0[3].position[0], -512);
    // Point (2, 2) lies at fine (512, 0, 512), which is the centre itself, so it becomes 0 on both
    // axes.
    EXPECT_EQ(stream0[4].position[0], 0);
    EXPECT_EQ(stream0[4].position[2], 0);
    EXPECT_EQ(stream0[5].position[2], -512);
    // The bounds move with the vertices: 0..1024 less 512 gives -512..512.
    EXPECT_EQ(patch.GetLocalBounds().min.x, -512.0f);
    EXPECT_EQ(patch.GetLocalBounds().max.z, 512.0f);
    // Batch 0 holds every tile.
    ASSERT_EQ(patch.GetBatches().size(), 1u);
    const TerrainBatch& batch = patch.GetBatches().at(0);
    EXPECT_EQ(batch.tileCount, 4);
    EXPECT_EQ(batch.triangleCount, 8);
    // The tile rectangle is zero-based and inclusive, so two tiles a side end at 1.
    EXPECT_EQ(batch.maxTileX, 1);
    EXPECT_EQ(batch.maxTileZ, 1);
}

TEST(TerrainPatch, NormalsAndInteriorHeights)
{
    auto grid = FlatGrid(Floor(0x102030FF));
    // A slope along x at grid point (2, 2): heights 0 at row 1 and 1024 at row 3.
    for (int c = 0; c < 66; ++c)
        (*grid)[3][c].height = 1024;
    TerrainPatch patch(1, {}, grid, 3, 512);
    TerrainCornerVertex corner;
    patch.MakeCornerVertex(corner, 2, 2, (*grid)[2][2].a);
    // (dx, 2 x 512, dz) = (0 - 1024, 1024, 0), normalised.
    EXPECT_NEAR(corner.nx, -1.0f / std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(corner.ny, 1.0f / std::sqrt(2.0f), 1e-6f);
    EXPECT_EQ(corner.nz, 0.0f);
    // At the patch's first row the x slope is not taken.
    patch.MakeCornerVertex(corner, 1, 2, (*grid)[1][2].a);
    EXPECT_EQ(corner.nx, 0.0f);
    EXPECT_EQ(corner.ny, 1.0f);
    // The middle of tile (2, 2): corners 0, 1024, 1024, 0 -> 512.
    patch.MakeInteriorVertex(corner, (*grid)[2][2], 2, 2, 0.0f, 0.0f, (*grid)[2][2].a);
    // Tile (2, 2) spans indexes 2 to 3, so its middle is 2.5 x 512 = 1280 on both axes. The two
    // zero arguments are offsets from that middle.
    EXPECT_EQ(corner.x, 1280.0f);
    EXPECT_EQ(corner.z, 1280.0f);
    EXPECT_EQ(corner.y, 512.0f);
    // Water above some corner: every corner gives the larger of ground and surface.
    (*grid)[2][2].waterHeight = 2048;
    // Only corner (2, 2) has water above its ground, so it gives 2048 while the others keep 1024,
    // 1024 and 0: 4096 / 4 = 1024.
    patch.MakeInteriorVertex(corner, (*grid)[2][2], 2, 2, 0.0f, 0.0f, (*grid)[2][2].a);
    EXPECT_EQ(corner.y, (2048.0f + 1024 + 1024 + 0) / 4);
    // All four under water: the ground heights.
    for (auto [r, c] : {std::pair{2, 2}, std::pair{3, 2}, std::pair{2, 3}, std::pair{3, 3}})
        (*grid)[r][c].waterHeight = 4096;
    // The water at 4096 now tops the ground at all four corners, which switches the result back to
    // the ground average. Three of those corners are not passed in, so the patch has to read them
    // from the shared grid.
    patch.MakeInteriorVertex(corner, (*grid)[2][2], 2, 2, 0.0f, 0.0f, (*grid)[2][2].a);
    EXPECT_EQ(corner.y, 512.0f);
}

TEST(TerrainPatch, BlendedCornersTakeTheFirstHighestPriority)
{
    // Four tiles meet at point (2, 2), and each offers its own floor for that corner. The
    // priorities are 2, 5, 5 and 1, so the tie at 5 between tiles (1, 1) and (2, 1) tests the
    // order in which candidates are taken.
    auto grid = FlatGrid(Floor(0x101010FF, 0, 1));
    (*grid)[2][2].a = Floor(0x020202FF, 2, 1);  // tile (2, 2), corner 0
    (*grid)[1][1].a = Floor(0x050505FF, 5, 1);  // tile (1, 1), corner 2
    (*grid)[2][1].a = Floor(0x0505AAFF, 5, 1);  // tile (2, 1), corner 1
    (*grid)[1][2].a = Floor(0x010101FF, 1, 1);  // tile (1, 2), corner 3
    TerrainPatch patch(0, {}, grid, 3, 512);
    TerrainCornerVertex corner;
    patch.MakeCornerVertex(corner, 2, 2, (*grid)[2][2].a);
    EXPECT_EQ(corner.material.colour, 0x050505FFu);
    // A material that does not blend keeps itself.
    TerrainLayer own = Floor(0x777777FF, 0, 0);
    // The blend flag of the layer passed in decides: with 0 the neighbours of priority 5 are not
    // considered.
    patch.MakeCornerVertex(corner, 2, 2, own);
    EXPECT_EQ(corner.material.colour, 0x777777FFu);
    // An invisible candidate never replaces.
    (*grid)[1][1].a.colour = 0x05050500;
    // The colour's alpha byte is now 0, so tile (1, 1) drops out and tile (2, 1), also of priority
    // 5, wins instead. The patch was built before this change, so the corner lookup reads the grid
    // at call time.
    patch.MakeCornerVertex(corner, 2, 2, (*grid)[2][2].a);
    EXPECT_EQ(corner.material.colour, 0x0505AAFFu);
}

TEST(TerrainPatch, BatchesFollowTheirIdsWithRectangles)
{
    auto grid = FlatGrid(Floor(0x102030FF));
    (*grid)[2][1].group = 1;   // tile (1, 0)
    (*grid)[1][2].group = 1;   // tile (0, 1): a later row with a smaller x
    (*grid)[3][3].region = 3;  // tile (2, 2): a roof region
    (*grid)[3][1].group = -1;  // -1 is batch 0
    TerrainPatch patch(0, {}, grid, 3, 512);
    const TerrainBatchTable& batches = patch.GetBatches();
    std::vector<std::int32_t> ids;
    for (const auto& [id, batch] : batches)
        ids.push_back(id);
    // The batches are visited in ascending id order. Tile (2, 2) has group 0, but its region puts
    // it in batch 3.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{0, 1, 3}));
    EXPECT_EQ(batches.at(0).firstVertex, 0);
    // Of the nine tiles two are in batch 1 and one in batch 3, which leaves six here, the tile
    // with group -1 among them.
    EXPECT_EQ(batches.at(0).tileCount, 6);
    // Vertices are laid out batch after batch, six per tile: batch 1 starts at 6 x 6 = 36 and
    // batch 3 at (6 + 2) x 6 = 48.
    EXPECT_EQ(batches.at(1).firstVertex, 6 * 6);
    EXPECT_EQ(batches.at(3).firstVertex, 8 * 6);
    EXPECT_EQ(batches.at(3).triangleCount, 2);
    const TerrainBatch& one = batches.at(1);
    // The rectangle encloses tiles (1, 0) and (0, 1), so it also covers (0, 0) and (1, 1), which
    // belong to batch 0. The minimum x has to be lowered by the second tile, not just taken from
    // the first.
    EXPECT_EQ(one.minTileX, 0);
    EXPECT_EQ(one.maxTileX, 1);
    EXPECT_EQ(one.minTileZ, 0);
    EXPECT_EQ(one.maxTileZ, 1);
    EXPECT_EQ(batches.at(3).minTileX, 2);
}

TEST(TerrainPatch, ShadowsNeedReliefOnLevelZero)
{
    // The two level-0 rows sit on either side of the limit: a height range of 1849 does not cast
    // and 1850 does. Higher levels cast even when flat.
    for (const auto& [level, relief, casts] :
         {std::tuple{0, 1849, false}, std::tuple{0, 1850, true}, std::tuple{1, 0, true}, std::tuple{2, 10, true}}) {
        SCOPED_TRACE(std::to_string(level) + " " + std::to_string(relief));
        auto grid = FlatGrid(Floor(0x102030FF));
        (*grid)[2][2].height = relief;
        TerrainPatch patch(level, {}, grid, 3, 512);
        EXPECT_EQ((patch.GetFlags() & TerrainPatch::kCastsShadows) != 0, casts);
    }
}

TEST(TerrainPatch, CentredCoordinatesAreClampedTo16Bits)
{
    auto grid = FlatGrid(Floor(0x102030FF));
    (*grid)[1][1].height = 100000;
    // The capture has to start before the first patch is centred, since the clamping there writes
    // the only line expected below.
    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    TerrainPatch patch(1, {}, grid, 2, 512);
    float centre[3];
    patch.CentreVertices(centre);
    EXPECT_GT(patch.GetClampedCount(), 0u);
    // Reported once for the run, however many patches clamp.
    TerrainPatch again(1, {}, grid, 2, 512);
    again.CentreVertices(centre);
    TerrainPatch third(1, {}, grid, 2, 512);
    third.CentreVertices(centre);
    const std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("clamped"), std::string::npos);
    std::int16_t lowest = 0, highest = 0;
    for (const TerrainGpuVertex& v : patch.GetVertexData()) {
        lowest = std::min(lowest, v.position[1]);
        highest = std::max(highest, v.position[1]);
    }
    // Heights run from 0 to 100000, so the centre is at 50000 and the extremes become -50000 and
    // 50000. Both are outside the 16-bit range and stop at its ends.
    EXPECT_EQ(lowest, -32768);
    EXPECT_EQ(highest, 32767);
    // An empty patch has no geometry and a zero centre.
    TerrainPatch empty(0, {}, FlatGrid(TerrainLayer{}), 2, 512);
    // The array still holds the result of the calls above, so an empty patch must write its zero
    // centre rather than leave the output untouched.
    empty.CentreVertices(centre);
    EXPECT_EQ(empty.GetTriangleCount(), 0u);
    EXPECT_TRUE(empty.GetPositionData().empty());
    EXPECT_EQ(centre[0], 0.0f);
}

// A patch of the build form, centred, and the render form made from its streams.
struct BuiltAndRendered {
    TerrainPatch built;
    // These copies outlive the hand-over below and serve as the reference for the uploaded buffer
    // contents.
    std::vector<TerrainGpuVertex> vertexData;
    std::vector<TerrainPositionVertex> positionData;
    std::unique_ptr<TerrainPatch> rendered;

    BuiltAndRendered(std::int32_t level, std::int16_t relief, const float (&origin)[3])
        : built(level, {}, ReliefGrid(relief), 2, 512)
    {
        float centre[3];
        // Must come before the copies and the bounds are taken, so that the render form receives
        // centred positions.
        built.CentreVertices(centre);
        vertexData = built.GetVertexData();
        positionData = built.GetPositionData();
        std::vector<TerrainGpuVertex> streams0 = vertexData;
        std::vector<TerrainPositionVertex> streams1 = positionData;
        TerrainBatchTable batches = built.GetBatches();
        rendered = std::make_unique<TerrainPatch>(level, built.GetLocalBounds(), std::move(streams0),
                                                  std::move(streams1), 2, 512, std::move(batches), origin);
        // A call to std::move alone empties nothing. These checks prove that the constructor
        // really took the storage instead of copying it.
        EXPECT_TRUE(streams0.empty());
        EXPECT_TRUE(streams1.empty());
        EXPECT_TRUE(batches.empty());
    }

    static shared_ptr<TerrainVertexGrid> ReliefGrid(std::int16_t relief)
    {
        auto grid = FlatGrid(Floor(0x102030FF));
        (*grid)[2][2].height = relief;
        return grid;
    }
};

// Flattens a stream to raw bytes for comparison with a buffer. Padding is included, and the
// element type must be trivially copyable.
template <class T>
std::vector<unsigned char> BytesOf(const std::vector<T>& values)
{
    std::vector<unsigned char> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TEST(TerrainPatch, RenderFormTakesTheStreamsOverAndUploadsThem)
{
    // Declared before the patches so that it is destroyed after them: a patch releases its buffers
    // when it is destroyed.
    render::FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    render::RecordingGLDrawDriver& gl = fake.driver->drawDriver;
    const std::size_t buffersBefore = gl.LiveBuffers();
    const float origin[3] = {1000.0f, 50.0f, 2000.0f};
    BuiltAndRendered level0(0, 1000, origin);
    TerrainPatch& patch = *level0.rendered;
    EXPECT_EQ(patch.GetTriangleCount(), level0.built.GetTriangleCount());
    EXPECT_EQ(patch.GetBatches().size(), level0.built.GetBatches().size());
    const math::AABB& local = level0.built.GetLocalBounds();
    // World bounds are the centred local bounds plus the origin: here -512 + 1000 = 488 for the
    // lowest x, and 500 + 50 = 550 for the highest y.
    EXPECT_EQ(patch.GetBounds().min.x, local.min.x + 1000.0f);
    EXPECT_EQ(patch.GetBounds().max.y, local.max.y + 50.0f);
    EXPECT_EQ(patch.GetBounds().max.z, local.max.z + 2000.0f);
    // Shadows as in the build form: a level-0 patch needs relief, the levels above always cast.
    EXPECT_EQ(patch.GetFlags() & TerrainPatch::kCastsShadows, 0u);
    EXPECT_EQ(BuiltAndRendered(1, 0, origin).rendered->GetFlags() & TerrainPatch::kCastsShadows, 1u);

    EXPECT_EQ(patch.GetUploadState(), TerrainPatch::Upload::None);
    EXPECT_FALSE(patch.IsUploadDone());
    patch.StartUpload();
    ASSERT_EQ(patch.GetUploadState(), TerrainPatch::Upload::Uploaded);
    EXPECT_TRUE(patch.HasGpuData());
    EXPECT_EQ(gl.BufferContents(patch.GetBufferName(0)), BytesOf(level0.vertexData));
    EXPECT_EQ(gl.BufferContents(patch.GetBufferName(1)), BytesOf(level0.positionData));
    EXPECT_EQ(gl.LiveBuffers(), buffersBefore + 2);
    // Destroying the patch frees both of its buffers. The reference named patch dangles from here
    // on and must not be used.
    level0.rendered.reset();
    EXPECT_EQ(gl.LiveBuffers(), buffersBefore);
}

TEST(TerrainPatch, AFailedUploadDrawsNothingCountsAsDoneAndIsReportedOnce)
{
    render::FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    render::RecordingGLDrawDriver& gl = fake.driver->drawDriver;
    const std::size_t buffersBefore = gl.LiveBuffers();
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    gl.failGenBuffer = true;
    // Both grids are flat, so nothing is clamped and the captured log can hold only the upload
    // report.
    BuiltAndRendered first(0, 0, origin), second(1, 0, origin);
    first.rendered->StartUpload();
    second.rendered->StartUpload();
    for (TerrainPatch* patch : {first.rendered.get(), second.rendered.get()}) {
        EXPECT_EQ(patch->GetUploadState(), TerrainPatch::Upload::Failed);
        // Done covers failure as well as success, so HasGpuData is what tells whether there is
        // anything to draw.
        EXPECT_TRUE(patch->IsUploadDone());
        EXPECT_FALSE(patch->HasGpuData());
        EXPECT_EQ(patch->GetBufferName(0), 0u);
    }
    EXPECT_EQ(gl.LiveBuffers(), buffersBefore);
    const std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("vertex buffers"), std::string::npos);

    // The next build of the square makes new patches, which try again.
    gl.failGenBuffer = false;
    BuiltAndRendered rebuilt(0, 0, origin);
    rebuilt.rendered->StartUpload();
    EXPECT_TRUE(rebuilt.rendered->HasGpuData());
    EXPECT_EQ(gl.BufferContents(rebuilt.rendered->GetBufferName(0)), BytesOf(rebuilt.vertexData));
}

TEST(TerrainPatch, WithoutARenderDeviceTheStreamsStayOnTheCpu)
{
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // No FakeDevice is created in this test, so the upload has nowhere to go: it still counts as
    // done, and the buffer name stays 0.
    BuiltAndRendered patch(0, 0, origin);
    patch.rendered->StartUpload();
    EXPECT_TRUE(patch.rendered->IsUploadDone());
    EXPECT_EQ(patch.rendered->GetBufferName(0), 0u);
}

TEST(TerrainPatch, PointInWaterVolume)
{
    game::WaterVolume volume;
    volume.centreX = 1000.0f;
    volume.centreZ = 2000.0f;
    volume.width = 400.0f;
    volume.depth = 100.0f;
    // The half extents are 200 on x and 50 on z. The point is 150 and 40 from the centre, so it is
    // inside.
    EXPECT_TRUE(IsPointInWaterBody(volume, 1150, 2040, 0.0f));
    EXPECT_FALSE(IsPointInWaterBody(volume, 1150, 2060, 0.0f));
    // The last argument widens the extents: 60 on z is beyond 50 but within 50 + 20.
    EXPECT_TRUE(IsPointInWaterBody(volume, 1150, 2060, 20.0f));
    // A quarter turn about y swaps the extents: x within +-50, z within +-200.
    const float half = std::sqrt(0.5f);
    volume.orientation[1] = half;
    volume.orientation[3] = half;
    EXPECT_FALSE(IsPointInWaterBody(volume, 1150, 2040, 0.0f));
    EXPECT_TRUE(IsPointInWaterBody(volume, 1040, 2150, 0.0f));
    // A quaternion of zero length holds nothing.
    game::WaterVolume degenerate;
    degenerate.orientation[3] = 0.0f;
    // Even a margin of 100 does not make the point count as inside.
    EXPECT_FALSE(IsPointInWaterBody(degenerate, 0, 0, 100.0f));
}

}  // namespace
}  // namespace kor::graphics
