/*
 * Checks how terrain file bytes become tiles and floor ids. The files come either from
 * hand-written record bytes wrapped by OneRecordFile or from TerrainFileWriter, so the writer's
 * output is held against literal bytes as well as against the decoder. The tests go from the size
 * of each record form to flag bits, optional fields, repeated blocks of a level and files that
 * must be refused. The last one covers the id scan, which reads the same bytes but returns the ids
 * used on each level instead of tiles.
 */
#include "game/forgeline5/world/TerrainFile.h"
#include "game/forgeline5/world/testing/TerrainFileWriter.h"
#include "graphics/forgeline7/terrain/TerrainTileShape.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

using testing::TerrainFileWriter;
using testing::TerrainRecordSpec;

// A file with one level whose (0, 0) record is given and every other one height-only 0.
std::vector<std::uint8_t> OneRecordFile(std::uint8_t level, const std::vector<std::uint8_t>& first)
{
    // Five header bytes, the level byte, then 66 * 66 records. With a 3-byte first record the file
    // is 5 + 1 + 4356 * 3 = 13074 bytes long.
    std::vector<std::uint8_t> file(5, 0);
    file.push_back(level);
    file.insert(file.end(), first.begin(), first.end());
    // Starts at 1 because the given record already fills (0, 0). Each filler is a zero flags byte
    // and a two-byte height.
    for (int i = 1; i < 66 * 66; ++i)
        file.insert(file.end(), {0, 0, 0});
    return file;
}

// Checks the size of each record as well as decoding it, because records have no length field: one
// byte too many or too few would shift all the records after it.
TEST(TerrainFile, RecordFormsTakeTheirBytes)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> record;
        std::size_t size;
    };
    TerrainRecordSpec bare;
    bare.full = true;
    TerrainRecordSpec id126 = bare;
    id126.underlay = 126;  // smart 127: one byte 0x7F
    TerrainRecordSpec id127 = bare;
    id127.underlay = 127;  // smart 128: 0x80 0x80
    // A bare full record is flags (1), height (2), underlay (1) and overlay (1), 5 bytes. Floor
    // ids are stored plus one, with 0 for none. An underlay adds a two-byte colour, giving 7, and
    // an id of 127 or more takes a second byte, giving 8.
    const Case cases[] = {
        {"height only", {0, 0x01, 0x02}, 3},
        {"bare full record", {0x01, 0, 5, 0, 0}, 5},
        {"writer's bare record", TerrainFileWriter::Record(bare), 5},
        {"id 126 in one byte", TerrainFileWriter::Record(id126), 7},
        {"id 127 in two bytes", TerrainFileWriter::Record(id127), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.record.size(), c.size);
        DecodedTerrainFile decoded;
        std::string error;
        ASSERT_TRUE(DecodeTerrainFile(OneRecordFile(0, c.record), decoded, &error)) << error;
        ASSERT_TRUE(decoded.levels[0]);
    }
    // Index 3 is the underlay id: the flags byte is at 0 and the height at 1 and 2.
    EXPECT_EQ(TerrainFileWriter::Record(id126)[3], 0x7F);
    const std::vector<std::uint8_t> wide = TerrainFileWriter::Record(id127);
    EXPECT_EQ(wide[3], 0x80);
    EXPECT_EQ(wide[4], 0x80);
    DecodedTerrainFile decoded;
    ASSERT_TRUE(DecodeTerrainFile(OneRecordFile(0, wide), decoded));
    EXPECT_EQ((*decoded.levels[0])[0][0].underlay, 127);
    ASSERT_TRUE(DecodeTerrainFile(OneRecordFile(0, {0, 0x01, 0x02}), decoded));
    // The height is stored high byte first: 0x01, 0x02 gives 258, not 513.
    EXPECT_EQ((*decoded.levels[0])[0][0].height, 0x0102);
}

TEST(TerrainFile, FlagBitsBecomeTileFlags)
{
    // Bits 0x02 to 0x08 move down one place and 0x20 and 0x40 move down two, closing the gap left
    // by the water bit 0x10. So 0x6E, which has those five bits set, gives 1 + 2 + 4 + 8 + 16 =
    // 31, while 0x01 and 0x80 leave no tile flag.
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {0x02, 1}, {0x04, 2}, {0x08, 4}, {0x20, 8}, {0x40, 16}, {0x01, 0}, {0x80, 0}, {0x6E, 31},
    };
    for (const auto& [f, flags] : cases) {
        SCOPED_TRACE(static_cast<int>(f));
        DecodedTerrainFile decoded;
        ASSERT_TRUE(DecodeTerrainFile(OneRecordFile(0, {f, 0, 0, 0, 0}), decoded));
        EXPECT_EQ((*decoded.levels[0])[0][0].flags, flags);
        EXPECT_EQ((*decoded.levels[0])[0][0].water, 0);
    }
    // 0x10 is water: it reads a water height and a water overlay too.
    DecodedTerrainFile decoded;
    // Bytes in order: flags, height 3, water height 9, then no underlay, no overlay and no water
    // overlay. Bit 0x01 is clear, yet the fields after the height are still read.
    ASSERT_TRUE(DecodeTerrainFile(OneRecordFile(0, {0x10, 0, 3, 0, 9, 0, 0, 0}), decoded));
    const TerrainTile& tile = (*decoded.levels[0])[0][0];
    EXPECT_EQ(tile.water, 1);
    EXPECT_EQ(tile.flags, 0);
    EXPECT_EQ(tile.height, 3);
    EXPECT_EQ(tile.waterHeight, 9);
}

// The first record has each optional field present, with distinct values so that two swapped
// fields would show up. The second leaves out the underlay and overlay and must lose the fields
// that depend on them.
TEST(TerrainFile, OptionalFieldsFollowTheirConditions)
{
    TerrainRecordSpec spec;
    spec.full = true;
    spec.water = true;
    spec.height = -4;
    spec.waterHeight = 20;
    spec.underlay = 3;
    spec.colour = 0xABCD;
    spec.overlay = 200;
    spec.waterOverlay = 7;
    spec.shape = 9;
    spec.rotation = 3;
    spec.waterUnderlay = 4;
    DecodedTerrainFile decoded;
    ASSERT_TRUE(DecodeTerrainFile(OneRecordFile(2, TerrainFileWriter::Record(spec)), decoded));
    ASSERT_TRUE(decoded.levels[2]);
    EXPECT_FALSE(decoded.levels[0]);
    const TerrainTile& tile = (*decoded.levels[2])[0][0];
    EXPECT_EQ(tile.height, -4);
    EXPECT_EQ(tile.waterHeight, 20);
    EXPECT_EQ(tile.underlay, 3);
    EXPECT_EQ(tile.colour, 0xABCD);
    EXPECT_EQ(tile.overlay, 200);
    EXPECT_EQ(tile.waterOverlay, 7);
    // The shape byte is decoded to a pointer to the shape that GetTileShape returns for the same
    // number, so the pointers themselves are compared.
    EXPECT_EQ(tile.shape, graphics::GetTileShape(9));
    EXPECT_EQ(tile.rotation, 3);
    EXPECT_EQ(tile.waterUnderlay, 4);

    // No underlay: no colour; no overlay: no shape byte and no water underlay.
    TerrainRecordSpec plain;
    plain.full = true;
    plain.water = true;
    plain.overlay = -1;
    plain.waterOverlay = 2;
    // Flags 1, height 2, water height 2, then one zero byte each for the missing underlay and
    // overlay, and one byte for water overlay 2. The water overlay does not depend on the overlay.
    EXPECT_EQ(TerrainFileWriter::Record(plain).size(), 1u + 2 + 2 + 1 + 1 + 1);
    ASSERT_TRUE(DecodeTerrainFile(OneRecordFile(0, TerrainFileWriter::Record(plain)), decoded));
    EXPECT_EQ((*decoded.levels[0])[0][0].shape, nullptr);
    EXPECT_EQ((*decoded.levels[0])[0][0].waterOverlay, 2);
}

TEST(TerrainFile, DryWaterHeightIsZeroOnLevelZeroAndKeptAbove)
{
    // Two blocks of the same level: the first sets a water height, the second has a dry record.
    TerrainRecordSpec wet;
    wet.full = true;
    wet.water = true;
    wet.waterHeight = 12;
    TerrainRecordSpec dry;
    dry.full = true;
    for (std::uint8_t level : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{3}}) {
        SCOPED_TRACE(static_cast<int>(level));
        TerrainFileWriter writer;
        writer.AddLevel(level, [&](int, int) { return wet; });
        writer.AddLevel(level, [&](int, int) { return dry; });
        DecodedTerrainFile decoded;
        ASSERT_TRUE(DecodeTerrainFile(writer.bytes, decoded));
        const TerrainTile& tile = (*decoded.levels[level])[10][20];
        EXPECT_EQ(tile.water, 0);
        // The dry record has no water height of its own. On level 0 the decoder writes 0 over the
        // earlier 12; on levels 1 and 3 the 12 from the first block stays although the tile is no
        // longer water.
        EXPECT_EQ(tile.waterHeight, level == 0 ? 0 : 12);
    }
}

TEST(TerrainFile, HeaderOnlyHasNoGroundAndBadFilesFail)
{
    // With five bytes or fewer there is no level byte, so the file counts as valid and has no
    // levels, even when the header itself is cut short.
    for (std::size_t size : {0u, 3u, 5u}) {
        DecodedTerrainFile decoded;
        EXPECT_TRUE(DecodeTerrainFile(std::vector<std::uint8_t>(size, 0), decoded));
        for (const auto& level : decoded.levels)
            EXPECT_FALSE(level);
    }
    TerrainFileWriter good;
    good.AddLevel(1, [](int, int) { return TerrainRecordSpec{}; });
    TerrainFileWriter badLevel;
    // Levels run from 0 to 3, so 4 is the first number out of range.
    badLevel.AddLevel(4, [](int, int) { return TerrainRecordSpec{}; });
    std::vector<std::uint8_t> shortBlock = good.bytes;
    shortBlock.pop_back();
    std::vector<std::uint8_t> cutWide = OneRecordFile(0, {0x01, 0, 0, 0x80});  // a smart's second byte missing
    // Cuts the file right after the 0x80. Without the cut, the zero flags byte of the next record
    // would be taken as the second byte of the id.
    cutWide.resize(5 + 1 + 4);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case bad[] = {{"level 4", badLevel.bytes}, {"short block", shortBlock}, {"cut smart", cutWide},
                        {"level byte only", {0, 0, 0, 0, 0, 2}}};
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        DecodedTerrainFile decoded;
        std::string error;
        EXPECT_FALSE(DecodeTerrainFile(c.bytes, decoded, &error));
        EXPECT_FALSE(error.empty());
        // A failed decode hands out no partly filled level, even when the error comes at the last
        // byte of the block, as in the short one.
        for (const auto& level : decoded.levels)
            EXPECT_FALSE(level);
        TerrainFloorIds ids;
        EXPECT_FALSE(ScanTerrainFloorIds(c.bytes, ids));
    }
    // The uncut file decodes, so the short block fails for its missing byte and not for its
    // contents.
    DecodedTerrainFile decoded;
    EXPECT_TRUE(DecodeTerrainFile(good.bytes, decoded));
}

TEST(TerrainFile, IdScanTakesEveryIdOfItsLevel)
{
    TerrainFileWriter writer;
    writer.AddLevel(0, [](int r, int c) {
        TerrainRecordSpec spec;
        spec.full = true;
        spec.underlay = (r + c) % 3;
        if (r == 5 && c == 5) {
            spec.water = true;
            spec.overlay = 40;
            spec.waterOverlay = 41;
            spec.waterUnderlay = 42;
        }
        return spec;
    });
    writer.AddLevel(2, [](int r, int) {
        TerrainRecordSpec spec;
        spec.full = r == 0;
        spec.overlay = spec.full ? 300 : -1;
        return spec;
    });
    TerrainFloorIds ids;
    ASSERT_TRUE(ScanTerrainFloorIds(writer.bytes, ids));
    // The water underlay 42 is listed with the underlays and the water overlay 41 with the
    // overlays. Each id appears once, although 0, 1 and 2 recur across the whole level.
    EXPECT_EQ(ids.underlays[0], (std::vector<std::int32_t>{0, 1, 2, 42}));
    EXPECT_EQ(ids.overlays[0], (std::vector<std::int32_t>{40, 41}));
    EXPECT_TRUE(ids.underlays[2].empty());
    EXPECT_EQ(ids.overlays[2], (std::vector<std::int32_t>{300}));
    EXPECT_TRUE(ids.overlays[1].empty());
}

}  // namespace
}  // namespace kor::game
