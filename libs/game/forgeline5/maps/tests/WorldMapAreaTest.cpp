/*
 * Tests world map areas from their bytes up to the list that loads and searches them. The first
 * tests decode a details file and a layout file into one area and check its fields, its
 * translation between source and display coordinates, its chunk mask and its handling of cut-off
 * files. The later ones put such files into a made-up archive and call Load until it stops
 * answering Pending. Element positions come last, since they are loaded separately for an area
 * that the list already holds.
 */
#include "game/forgeline5/maps/WorldMapArea.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "game/forgeline5/maps/testing/WorldMapAreaBytes.h"

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

using config::testing::FakeKx5Client;
using testing::AreaDetailsSpec;
using testing::AreaRectSpec;
using testing::MakeAreaDetails;
using testing::MakeAreaLayout;

// The layout is the same for every caller: two square mappings, one chunk mapping and the trailing
// values 5 and 6. The check is an EXPECT because an ASSERT cannot be used in a function that
// returns a value.
WorldMapArea DecodeArea(const AreaDetailsSpec& spec, std::int32_t id = 7)
{
    const auto details = MakeAreaDetails(spec);
    const auto layout = MakeAreaLayout(2, 1, 5, 6);
    io::ByteReader detailReader(details);
    io::ByteReader layoutReader(layout);
    WorldMapArea area;
    EXPECT_TRUE(area.Decode(nullptr, id, detailReader, layoutReader));
    return area;
}

// Two rectangles sharing the edge x = 100: source 0..100 shows at display 0..100, source 100..150
// (level 1) at display 200..250.
AreaDetailsSpec TwoRectSpec()
{
    // Each rectangle is its level, the source corners and then the display corners. The second one
    // moves x by +100, which leaves display 101..199 belonging to neither.
    AreaDetailsSpec spec;
    spec.rects = {AreaRectSpec{0, 0, 0, 100, 50, 0, 0, 100, 50}, AreaRectSpec{1, 100, 0, 150, 50, 200, 0, 250, 50}};
    return spec;
}

TEST(WorldMapCoordTest, PackedCoordinatesAndNameKeys)
{
    // All bits set stands for no position and unpacks to level -1 with x and y at 0.
    EXPECT_EQ(UnpackTileCoord(0xFFFFFFFFu), (WorldMapCoord{-1, 0, 0}));
    const WorldMapCoord coord{2, 3200, 12345};
    EXPECT_EQ(UnpackTileCoord(PackTileCoord(coord)), coord);
    // The level sits from bit 28, x from bit 14, and y in the low 14 bits, so y must stay below
    // 16384.
    EXPECT_EQ(PackTileCoord(coord), (2u << 28) | (3200u << 14) | 12345u);
    // Each step multiplies by 31 and adds the next byte: 97 x 31 + 98 = 3105.
    EXPECT_EQ(WorldMapNameKey("ab"), 3105);
    EXPECT_EQ(WorldMapNameKey(""), 0);
    // U+00E9 is C3 A9 in UTF-8: (-61) x 31 + (-87).
    EXPECT_EQ(WorldMapNameKey("\xC3\xA9"), -1978);
}

TEST(WorldMapAreaTest, DecodesTheFieldsAndBounds)
{
    AreaDetailsSpec spec = TwoRectSpec();
    spec.internalName = "north";
    spec.displayName = "The North";
    spec.defaultPosition = (1u << 28) | (70u << 14) | 30u;
    spec.background = 0x00123456u;
    spec.visible = 1;
    spec.defaultZoom = 150;
    const WorldMapArea area = DecodeArea(spec);
    EXPECT_EQ(area.GetId(), 7);
    EXPECT_EQ(area.GetInternalName(), "north");
    EXPECT_EQ(area.GetDisplayName(), "The North");
    EXPECT_EQ(area.GetDefaultPosition(), (WorldMapCoord{1, 70, 30}));
    // The stored colour moves up by one byte and gets full alpha: 0x00123456 becomes 0x123456FF.
    EXPECT_EQ(area.GetBackgroundColour(), 0x123456FFu);
    EXPECT_TRUE(area.IsVisible());
    EXPECT_EQ(area.GetDefaultZoom(), 150);
    ASSERT_EQ(area.GetRects().size(), 2u);
    EXPECT_EQ(area.GetRects()[1].level, 1);
    // Stored as position and size, with the width as 150 - 100 = 50. The far edge still belongs to
    // the rectangle in lookups, so 51 columns of tiles match.
    EXPECT_EQ(area.GetRects()[1].source, (math::IntRect{100, 0, 50, 50}));
    EXPECT_EQ(area.GetRects()[1].display, (math::IntRect{200, 0, 50, 50}));
    EXPECT_EQ(area.GetSourceBounds(), (math::IntRect{0, 0, 150, 50}));
    // The bounds enclose both rectangles and so include the display gap between them; a point
    // inside the bounds need not translate.
    EXPECT_EQ(area.GetDisplayBounds(), (math::IntRect{0, 0, 250, 50}));
    ASSERT_EQ(area.GetSquareMappings().size(), 2u);
    EXPECT_EQ(area.GetSquareMappings()[1].squareY, 51);
    ASSERT_EQ(area.GetChunkMappings().size(), 1u);
    EXPECT_EQ(area.GetChunkMappings()[0].chunkY, 1);
    EXPECT_EQ(area.GetTrailingValue(0), 5);
    EXPECT_EQ(area.GetTrailingValue(1), 6);
}

TEST(WorldMapAreaTest, FieldEdgeCases)
{
    AreaDetailsSpec spec = TwoRectSpec();
    // The low byte is 2, hence two rectangles; the whole value would be 258.
    spec.countField = 0x0102;  // only the low byte counts
    spec.background = 0xFFFFFFFFu;
    spec.defaultPosition = 0xFFFFFFFFu;
    // Only 1 was seen as visible above; 2 is not, so the flag is not a plain test for non-zero.
    spec.visible = 2;
    const WorldMapArea area = DecodeArea(spec);
    EXPECT_EQ(area.GetRects().size(), 2u);
    EXPECT_EQ(area.GetBackgroundColour(), 0x000000FFu);
    EXPECT_EQ(area.GetDefaultPosition(), (WorldMapCoord{-1, 0, 0}));
    EXPECT_FALSE(area.IsVisible());

    const WorldMapArea blank = DecodeArea(AreaDetailsSpec{});
    // Without rectangles the minimum stays at 12800 and the maximum at 0, which gives a size of
    // -12800. Code that uses the bounds must expect a negative size for an empty area.
    EXPECT_EQ(blank.GetSourceBounds(), (math::IntRect{12800, 12800, -12800, -12800}));
    EXPECT_FALSE(blank.TranslateCoord(0, 0));
    EXPECT_FALSE(blank.ToDisplay(3, 0, 0));
}

TEST(WorldMapAreaTest, TranslatesBothWaysWithSharedEdgesAndLevels)
{
    const WorldMapArea area = DecodeArea(TwoRectSpec());
    // Display x 100 is the far edge of the first rectangle and included in it.
    EXPECT_EQ(area.TranslateCoord(100, 50), (WorldMapCoord{0, 100, 50}));
    // 210 lies in the second rectangle: 210 - 200 + 100 = 110, with that rectangle's level.
    EXPECT_EQ(area.TranslateCoord(210, 5), (WorldMapCoord{1, 110, 5}));
    // 150 falls in the gap between the rectangles, and in the next check y = 51 is one past the
    // included edge.
    EXPECT_FALSE(area.TranslateCoord(150, 5));
    EXPECT_FALSE(area.TranslateCoord(100, 51));

    // Source x 100 lies in both: the first rectangle (level 0) answers for every level.
    EXPECT_EQ(area.ToDisplay(0, 100, 10), (std::pair{100, 10}));
    // A rectangle answers for its own level and those above it, and the first match in file order
    // wins. The second rectangle would have given x = 200 here.
    EXPECT_EQ(area.ToDisplay(2, 100, 10), (std::pair{100, 10}));
    // Source 120 only lies in the level-1 rectangle: level 0 finds nothing, levels 1 and 2 find it.
    EXPECT_FALSE(area.ToDisplay(0, 120, 10));
    EXPECT_EQ(area.ToDisplay(1, 120, 10), (std::pair{220, 10}));
    // The far corner is included in this direction too.
    EXPECT_EQ(area.ToDisplay(2, 150, 50), (std::pair{250, 50}));
}

TEST(WorldMapAreaTest, MarksCoveredChunks)
{
    // dx1 and dx2 are display tiles, both included, while originX and width count chunks of 8
    // tiles. row is the expected first row of the mask.
    struct Case {
        std::uint16_t dx1, dx2;
        std::int32_t originX, width;
        std::vector<std::uint8_t> row;
    };
    // A chunk counts only when the rectangle reaches its last tile: 0..63 fills chunks 0 to 7, but
    // 0..62 misses tile 63 and loses chunk 7. The origin is then taken off: 16..63 is chunks 2 to
    // 7, which from origin 1 become columns 1 to 6, cut to 1 to 3 by the width of 4.
    const Case cases[] = {
        {0, 63, 0, 10, {1, 1, 1, 1, 1, 1, 1, 1, 0, 0}},
        {0, 62, 0, 10, {1, 1, 1, 1, 1, 1, 1, 0, 0, 0}},
        {16, 63, 1, 4, {0, 1, 1, 1}},        // clipped at the mask's right edge
        {0, 63, 6, 4, {1, 1, 0, 0}},         // clipped on the left by the origin
        {200, 263, 0, 4, {0, 0, 0, 0}},      // beyond the mask
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx1) + ".." + std::to_string(c.dx2));
        AreaDetailsSpec spec;
        spec.rects = {AreaRectSpec{0, 0, 0, 10, 10, c.dx1, 0, c.dx2, 7}};
        // Starts with a wrong size and wrong values, to show that the call sizes and clears the
        // mask itself.
        std::vector<std::uint8_t> mask(3, 9);
        DecodeArea(spec).MarkCoveredChunks(mask, c.originX, 0, c.width, 2);
        ASSERT_EQ(mask.size(), static_cast<std::size_t>(c.width) * 2);
        EXPECT_EQ(std::vector<std::uint8_t>(mask.begin(), mask.begin() + c.width), c.row);
        // The rectangle is one chunk high (y 0..7), so the second row must stay clear.
        EXPECT_EQ(std::vector<std::uint8_t>(mask.begin() + c.width, mask.end()),
                  std::vector<std::uint8_t>(static_cast<std::size_t>(c.width), 0));
    }
}

// Every prefix of both files fails cleanly; the whole files decode.
TEST(WorldMapAreaTest, EveryPrefixFailsCleanly)
{
    const auto details = MakeAreaDetails(TwoRectSpec());
    const auto layout = MakeAreaLayout(2, 2);
    // Runs up to and including the full size, so the last round is the one that must succeed.
    for (std::size_t cut = 0; cut <= details.size(); ++cut) {
        io::ByteReader d(details.data(), cut);
        io::ByteReader l(layout);
        WorldMapArea area;
        EXPECT_EQ(area.Decode(nullptr, 3, d, l), cut == details.size()) << cut;
        // A failed decode keeps the id it was given but holds no rectangles.
        if (cut < details.size()) {
            EXPECT_TRUE(area.GetRects().empty());
            EXPECT_EQ(area.GetId(), 3);
        }
    }
    for (std::size_t cut = 0; cut < layout.size(); ++cut) {
        io::ByteReader d(details);
        io::ByteReader l(layout.data(), cut);
        WorldMapArea area;
        EXPECT_FALSE(area.Decode(nullptr, 3, d, l)) << cut;
        // The details were complete here and (10, 10) lies in their first rectangle, so a failure
        // in the layout must also drop what had already been read.
        EXPECT_FALSE(area.TranslateCoord(10, 10));
    }
}

// Holds the client that the lists under test load from. Each list gets a pointer to it and is a
// local of the test, so it goes before the client does.
class WorldMapAreaListTest : public ::testing::Test {
protected:
    void SetUp() override { m_archives = config::RegisterArchives(std::nullopt, nullptr); }

    // Archive 23 with the details files in group 0 and the layouts in group 1 (ids as given).
    void AddAreaArchive(const std::vector<std::vector<std::uint8_t>>& details,
                        const std::vector<std::vector<std::uint8_t>>& layouts, std::vector<std::uint32_t> ids = {})
    {
        content::testing::ArchiveBuilder builder(kWorldMapAreaArchive);
        // An empty list leaves its group out of the archive altogether, instead of adding a group
        // without files.
        if (!details.empty()) {
            content::testing::GroupSpec group0;
            group0.id = 0;
            group0.files = details;
            // Left empty, the files are numbered from 0; these ids become the area ids.
            group0.fileIds = ids;
            builder.AddGroup(std::move(group0));
        }
        if (!layouts.empty()) {
            content::testing::GroupSpec group1;
            group1.id = 1;
            group1.files = layouts;
            builder.AddGroup(std::move(group1));
        }
        m_client.AddArchive(builder.Build());
    }

    std::unique_ptr<config::RegisteredArchives> m_archives;
    FakeKx5Client m_client;
};

// Source and display are the same rectangle on level 0, with y 0..100, so lookups need no
// conversion. The name goes in as raw bytes.
AreaDetailsSpec NamedSpec(const std::string& name, std::uint16_t x1, std::uint16_t x2, std::uint8_t visible = 1)
{
    AreaDetailsSpec spec;
    spec.internalName = name;
    spec.visible = visible;
    spec.rects = {AreaRectSpec{0, x1, 0, x2, 100, x1, 0, x2, 100}};
    return spec;
}

TEST_F(WorldMapAreaListTest, LoadsInGroupOrderAndFindsVisibleAreas)
{
    // The details have ids with gaps and the layouts are numbered from 0, so the two can only be
    // paired by their order in the groups.
    AddAreaArchive({MakeAreaDetails(NamedSpec("hidden", 0, 100, 0)), MakeAreaDetails(NamedSpec("a", 50, 150)),
                    MakeAreaDetails(NamedSpec("b", 100, 200))},
                   {MakeAreaLayout(), MakeAreaLayout(), MakeAreaLayout()}, {4, 9, 12});
    // Holds back the layouts alone, for two asks. Until they arrive, the list must show no areas
    // at all.
    m_client.ScriptContent(kWorldMapAreaArchive, 1, FakeKx5Client::kAnyFile, FakeKx5Client::Answer::Pending, 2);
    WorldMapAreaList list(&m_client);
    EXPECT_TRUE(list.Load().IsPending());
    EXPECT_EQ(list.GetCount(), 0u);
    const LoadResult* result = &LoadResult::Pending();
    // The limit makes a loader that never finishes fail the test instead of hanging it.
    for (int tick = 0; tick < 5 && result->IsPending(); ++tick)
        result = &list.Load();
    ASSERT_TRUE(result->IsReady());
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.GetArea(0).GetId(), 4);
    EXPECT_EQ(list.GetArea(2).GetInternalName(), "b");

    EXPECT_EQ(list.FindAt(20, 20), nullptr);           // only the hidden area holds it
    EXPECT_EQ(list.FindAt(100, 100)->GetId(), 9);      // shared by a and b: the first
    // 200 is the far edge of "b" and belongs to it.
    EXPECT_EQ(list.FindAt(200, 0)->GetId(), 12);
    EXPECT_EQ(list.FindById(12)->GetInternalName(), "b");
    EXPECT_EQ(list.FindById(5), nullptr);
    EXPECT_TRUE(list.Load().IsReady());
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST_F(WorldMapAreaListTest, FinishesWithoutTheArchiveOrWithFailedAndUnpairedFiles)
{
    // An empty group 0: Ready on every call with no areas.
    AddAreaArchive({}, {MakeAreaLayout()});
    WorldMapAreaList empty(&m_client);
    EXPECT_TRUE(empty.Load().IsReady());
    EXPECT_TRUE(empty.Load().IsReady());
    EXPECT_EQ(empty.GetCount(), 0u);

    // No archive 23 at all: the store would answer Pending for ever, but its master index lacks it.
    FakeKx5Client bare;
    // With 20 archives in the master index, number 23 cannot exist, so loading ends with no areas.
    bare.SetMasterArchiveCount(20);
    WorldMapAreaList missing(&bare);
    EXPECT_TRUE(missing.Load().IsReady());
    EXPECT_EQ(missing.GetCount(), 0u);
    // While the master index itself is not ready, nothing can tell whether the archive exists, so
    // the answer must be Pending.
    bare.SetMasterIndexReady(false);
    WorldMapAreaList waiting(&bare);
    EXPECT_TRUE(waiting.Load().IsPending());

    // Three areas, two layouts; the first area's details answer Failed, the third has no partner.
    AddAreaArchive({MakeAreaDetails(NamedSpec("a", 0, 10)), MakeAreaDetails(NamedSpec("b", 20, 30)),
                    MakeAreaDetails(NamedSpec("c", 40, 50))},
                   {MakeAreaLayout(), MakeAreaLayout()});
    m_client.ScriptContent(kWorldMapAreaArchive, 0, 0, FakeKx5Client::Answer::Failed);
    WorldMapAreaList list(&m_client);
    const LoadResult* result = &LoadResult::Pending();
    for (int tick = 0; tick < 5 && result->IsPending(); ++tick)
        result = &list.Load();
    ASSERT_TRUE(result->IsReady());
    // Areas that did not decode keep their place with id -1, so the index of an area still matches
    // its file's position.
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.GetArea(0).GetId(), -1);
    EXPECT_EQ(list.GetArea(1).GetInternalName(), "b");
    EXPECT_EQ(list.GetArea(2).GetId(), -1);
    // 45 lies inside the rectangle of "c", which was never decoded for want of a layout.
    EXPECT_EQ(list.FindAt(45, 5), nullptr);
    EXPECT_EQ(list.FindAt(25, 5)->GetId(), 1);
}

TEST_F(WorldMapAreaListTest, LoadsElementPositionsByNameKey)
{
    // The name holds é as the single byte E9, while the group's key below is made from its UTF-8
    // bytes. The positions are found only if the name is converted before its key is taken.
    AddAreaArchive({MakeAreaDetails(NamedSpec("caf\xE9", 0, 10)), MakeAreaDetails(NamedSpec("none", 0, 10))},
                   {MakeAreaLayout(), MakeAreaLayout()});
    content::testing::ArchiveBuilder elements(kWorldMapElementArchive);
    elements.WithNames();
    content::testing::GroupSpec group;
    group.id = 3;
    group.nameKey = static_cast<std::uint32_t>(WorldMapNameKey("caf\xC3\xA9"));
    // Each record is a packed position, an element id and an access flag. The flag 2 reads as
    // false, as only 1 sets it.
    group.files = {testing::MakeElementPositions({{(1u << 28) | (20u << 14) | 30u, 77, 1}, {0xFFFFFFFFu, 0x7FFF, 2}})};
    elements.AddGroup(std::move(group));
    m_client.AddArchive(elements.Build());
    m_client.ScriptContent(kWorldMapElementArchive, 3, FakeKx5Client::kAnyFile, FakeKx5Client::Answer::Pending, 1);

    WorldMapAreaList list(&m_client);
    ASSERT_TRUE(list.Load().IsReady());
    WorldMapArea& area = list.GetArea(0);
    // The first call meets the scripted Pending and returns false, which means ask again; the
    // second finds the file.
    EXPECT_FALSE(area.LoadElementPositions());
    ASSERT_TRUE(area.LoadElementPositions());
    ASSERT_EQ(area.GetElementPositions().size(), 2u);
    const WorldMapElementPosition& first = area.GetElementPositions()[0];
    EXPECT_EQ((std::array{first.level, first.x, first.y, first.elementId}), (std::array{1, 20, 30, 77}));
    EXPECT_TRUE(first.accessFlag);
    EXPECT_EQ(area.GetElementPositions()[1].level, -1);
    EXPECT_FALSE(area.GetElementPositions()[1].accessFlag);

    // No group for the name: loaded, with no positions.
    EXPECT_TRUE(list.GetArea(1).LoadElementPositions());
    // A missing group counts as finished, so a caller that repeats until true does not wait for
    // ever.
    EXPECT_TRUE(list.GetArea(1).GetElementPositions().empty());
}

TEST_F(WorldMapAreaListTest, ShortElementFileLoadsNoPositions)
{
    AddAreaArchive({MakeAreaDetails(NamedSpec("x", 0, 10))}, {MakeAreaLayout()});
    auto bytes = testing::MakeElementPositions({{1, 2, 1}, {3, 4, 1}});
    // Leaves one whole record and one that is a byte short. Not even the whole one is kept, and
    // the load still reports true, so it is not tried again.
    bytes.pop_back();
    content::testing::ArchiveBuilder elements(kWorldMapElementArchive);
    elements.WithNames();
    content::testing::GroupSpec group;
    group.id = 0;
    group.name = "x";
    group.files = {bytes};
    elements.AddGroup(std::move(group));
    m_client.AddArchive(elements.Build());
    WorldMapAreaList list(&m_client);
    ASSERT_TRUE(list.Load().IsReady());
    EXPECT_TRUE(list.GetArea(0).LoadElementPositions());
    EXPECT_TRUE(list.GetArea(0).GetElementPositions().empty());
}

}  // namespace
}  // namespace kor::game
