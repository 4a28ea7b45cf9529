#include "game/forgeline5/config/SquareZoneList.h"
#include "game/forgeline5/world/RegionChunkGrid.h"
#include "game/forgeline5/world/testing/WorldFakes.h"
#include "test-world/RegionWorld.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

using testing::MakeSubstitutionTable;

std::uint32_t Pack(std::int32_t level, std::int32_t chunkX, std::int32_t chunkZ, std::int32_t rotation)
{
    return static_cast<std::uint32_t>(level) << 24 | static_cast<std::uint32_t>(chunkX) << 14 |
           static_cast<std::uint32_t>(chunkZ) << 3 | static_cast<std::uint32_t>(rotation) << 1;
}

// A grid whose every level has columns x rows references made by make(level, column, row).
template <class Make>
RegionChunkGrid MakeGrid(std::int32_t originX, std::int32_t originZ, std::int32_t columns, std::int32_t rows,
                         std::int32_t levels, Make make)
{
    RegionChunkGrid grid(originX, originZ);
    for (std::int32_t level = 0; level < levels; ++level) {
        std::vector<std::vector<std::uint32_t>> data(columns, std::vector<std::uint32_t>(rows));
        for (std::int32_t c = 0; c < columns; ++c)
            for (std::int32_t r = 0; r < rows; ++r)
                data[c][r] = make(level, c, r);
        grid.SetLevel(level, std::move(data));
    }
    return grid;
}

TEST(ChunkReferenceTest, DecodesItsFields)
{
    const ChunkSource entry = ChunkReference::Decode((1u << 24) | (35u << 14) | (1u << 3) | (1u << 1));
    EXPECT_EQ(entry.level, 1);
    EXPECT_EQ(entry.chunkX, 35);
    EXPECT_EQ(entry.chunkZ, 1);
    EXPECT_EQ(entry.rotation, 1);
    SquareChunkTable table;
    table.FillEmpty();
    std::unordered_map<std::uint32_t, std::int32_t> index;
    ChunkSource& at = table.At(0, 1, 1);
    at = entry;
    table.AssignSource(at, index);
    ASSERT_EQ(table.GetSources().size(), 1u);
    EXPECT_EQ(table.GetSources()[0], (SquarePosition{4, 0}));
    EXPECT_TRUE(ChunkReference::Decode(ChunkReference::kNone).IsEmpty());
}

TEST(RegionChunkGridTest, BuildSquareBordersSourcesAndMissingLevels)
{
    // Squares 10.. from chunk 80; columns 0-7 point into square 12, the rest into square 14; only
    // two levels are present.
    const RegionChunkGrid grid = MakeGrid(80, 80, 24, 24, 2, [](std::int32_t level, std::int32_t c, std::int32_t) {
        return Pack(level, 100 + c / 2 + (c >= 8 ? 8 : 0), 200, 0);
    });
    SquareChunkTable table;
    RegionChunkGrid::BuildSquare(table, grid, 80, 80, 10, 10);
    EXPECT_TRUE(table.IsFromRegionMap());
    // The origin square's border (column and row -1) lies outside the grid.
    for (std::int32_t k = 0; k < 10; ++k) {
        EXPECT_TRUE(table.Find(0, 0, k)->IsEmpty()) << k;
        EXPECT_TRUE(table.Find(0, k, 0)->IsEmpty()) << k;
    }
    EXPECT_FALSE(table.Find(0, 9, 9)->IsEmpty());
    // Levels the grid lacks read as empty.
    for (std::int32_t i = 0; i < 10; ++i)
        for (std::int32_t j = 0; j < 10; ++j)
            ASSERT_TRUE(table.Find(3, i, j)->IsEmpty());
    // Sources in order of first use: level 0, i then j.
    ASSERT_EQ(table.GetSources().size(), 2u);
    EXPECT_EQ(table.GetSources()[0], (SquarePosition{12, 25}));
    EXPECT_EQ(table.GetSources()[1], (SquarePosition{14, 25}));
    EXPECT_EQ(table.Find(1, 1, 1)->sourceIndex, 0);
    EXPECT_EQ(table.Find(1, 8, 1)->sourceIndex, 0);
    EXPECT_EQ(table.Find(1, 9, 1)->sourceIndex, 1);
}

TEST(RegionChunkGridTest, AnUnalignedOriginIndexesFromTheGridsOwnOrigin)
{
    // A region starting at chunk 83 (not a square's first chunk): the reference laid out for chunk
    // (85, 86) must land on that chunk of square 10, not three chunks away.
    RegionChunkGrid grid = MakeGrid(83, 84, 16, 16, 4, [](std::int32_t, std::int32_t, std::int32_t) {
        return ChunkReference::kNone;
    });
    std::vector<std::vector<std::uint32_t>> level0(16, std::vector<std::uint32_t>(16, ChunkReference::kNone));
    level0[85 - 83][86 - 84] = Pack(0, 7, 9, 2);
    grid.SetLevel(0, level0);
    SquareChunkTable table;
    RegionChunkGrid::BuildSquare(table, grid, 80, 80, 10, 10);
    const ChunkSource* entry = table.Find(0, 85 - 80 + 1, 86 - 80 + 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->chunkX, 7);
    EXPECT_EQ(entry->chunkZ, 9);
    EXPECT_EQ(entry->rotation, 2);
}

TEST(RegionChunkGridTest, SubstitutedSquaresAndChunkOverrides)
{
    // Square (2, 3) is shown from square (5, 1); chunk (25, 26) of level 1 is overridden.
    const auto table = MakeSubstitutionTable(77, {{128, 192, 320, 64}}, {{1, 200, 208, Pack(2, 40, 41, 3)}});
    SquareChunkTable square;
    ASSERT_TRUE(RegionChunkGrid::BuildSquareFromSubstitute(square, *table, nullptr, 2, 3));
    EXPECT_FALSE(square.IsFromRegionMap());
    for (std::int32_t level = 0; level < 4; ++level) {
        const ChunkSource* entry = square.Find(level, 5 + 1, 3 + 1);
        EXPECT_EQ(entry->level, level);
        EXPECT_EQ(entry->chunkX, 5 * 8 + 5);
        EXPECT_EQ(entry->chunkZ, 1 * 8 + 3);
        EXPECT_EQ(entry->rotation, 0);
        EXPECT_TRUE(square.Find(level, 0, 4)->IsEmpty());
    }
    ASSERT_EQ(square.GetSources().size(), 1u);
    EXPECT_EQ(square.GetSources()[0], (SquarePosition{5, 1}));

    SquareChunkTable overridden;
    ASSERT_TRUE(RegionChunkGrid::BuildSquareFromSubstitute(overridden, *table, nullptr, 3, 3));
    const ChunkSource* entry = overridden.Find(1, 25 - 24 + 1, 26 - 24 + 1);
    EXPECT_EQ(entry->level, 2);
    EXPECT_EQ(entry->chunkX, 40);
    EXPECT_EQ(entry->rotation, 3);
    EXPECT_TRUE(overridden.Find(0, 2, 3)->IsEmpty());

    // Chunks of the map set's own zone stay the square's own.
    config::SquareZoneRecord zone;
    zone.entries.fill(77);
    SquareChunkTable own;
    ASSERT_TRUE(RegionChunkGrid::BuildSquareFromSubstitute(own, *table, &zone, 9, 9));
    EXPECT_EQ(own.Find(0, 1, 1)->chunkX, 72);
    SquareChunkTable nothing;
    EXPECT_FALSE(RegionChunkGrid::BuildSquareFromSubstitute(nothing, *table, nullptr, 9, 9));
}

TEST(RegionChunkGridTest, EqualEntryComparesChunksNotSources)
{
    SquareChunkTable a, b;
    a.FillEmpty();
    b.FillEmpty();
    a.At(0, 1, 1).chunkX = 5;  // level -1 on both: equal whatever else differs
    EXPECT_TRUE(RegionChunkGrid::EqualEntry(a, b, 0, 1, 1));
    a.At(0, 1, 1) = ChunkReference::Decode(Pack(1, 2, 3, 1));
    EXPECT_FALSE(RegionChunkGrid::EqualEntry(a, b, 0, 1, 1));
    EXPECT_FALSE(RegionChunkGrid::EqualEntry(b, a, 0, 1, 1));
    b.At(0, 1, 1) = ChunkReference::Decode(Pack(1, 2, 3, 1));
    b.At(0, 1, 1).sourceIndex = 4;
    EXPECT_TRUE(RegionChunkGrid::EqualEntry(a, b, 0, 1, 1));
    b.At(0, 1, 1).rotation = 2;
    EXPECT_FALSE(RegionChunkGrid::EqualEntry(a, b, 0, 1, 1));
    SquareChunkTable none;
    EXPECT_TRUE(RegionChunkGrid::EqualEntry(none, none, 0, 1, 1));
    EXPECT_FALSE(RegionChunkGrid::EqualEntry(a, none, 0, 1, 1));
    EXPECT_TRUE(RegionChunkGrid::EqualEntry(a, b, 0, 10, 1) == true);
}

// The test world's region in the form of a region message: square-aligned, chunks turned.
TEST(RegionChunkGridTest, TheTestRegionsGridFormPlacesTurnedChunks)
{
    RegionChunkGrid grid(testworld::kRegionMin * 8, testworld::kRegionMin * 8);
    auto levels = testworld::MakeRegionChunkLevels();
    for (std::int32_t level = 0; level < 4; ++level)
        grid.SetLevel(level, std::move(levels[level]));
    SquareChunkTable table;
    RegionChunkGrid::BuildSquare(table, grid, 400, 400, 51, 51);
    EXPECT_EQ(table.Find(0, 1, 1)->chunkX, 408);
    EXPECT_EQ(table.Find(0, 1, 1)->rotation, 0);
    EXPECT_EQ(table.Find(2, 2, 1)->chunkX, 409);
    EXPECT_EQ(table.Find(2, 2, 1)->level, 2);
    EXPECT_EQ(table.Find(2, 2, 1)->rotation, 1);
    EXPECT_TRUE(table.Find(3, 4, 4)->IsEmpty());
    // Its own chunks and the border: three squares along each axis, in order of first use.
    EXPECT_EQ(table.GetSources().size(), 9u);
    EXPECT_EQ(table.GetSources()[0], (SquarePosition{50, 50}));
}

}  // namespace
}  // namespace kor::game
