#include "game/forgeline5/maps/WorldMapState.h"

#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "game/forgeline5/maps/testing/WorldMapAreaArchives.h"
#include "game/forgeline5/maps/testing/WorldMapAreaBytes.h"
#include "game/forgeline5/maps/testing/WorldMapFakes.h"

#include "content/kx5/PngDecoder.h"
#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace kor::game {
namespace {

using config::testing::FakeKx5Client;
using testing::AreaDetailsSpec;
using testing::AreaRectSpec;
using testing::MapDataBytes;

constexpr std::int32_t kLoadAreaId = 3;

// A world of one area (id 3, "land"): its files in archive 23, map data in 41, element positions
// in 42, and fake fonts and definitions. Tests change the pieces before Build.
class WorldMapLoadingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_archives = config::RegisterArchives(std::nullopt, nullptr);
        // Display 0..127 x 0..127 shows source 1000..1127 x 2000..2127; default position (1064, 2010).
        details.internalName = "land";
        details.defaultPosition = (1064u << 14) | 2010u;
        details.defaultZoom = 100;
        details.rects = {AreaRectSpec{0, 1000, 2000, 1127, 2127, 0, 0, 127, 127}};
        for (std::int32_t f = 0; f < 3; ++f) {
            for (std::int32_t z = 0; z < 5; ++z)
                m_defaults.fontIds[static_cast<std::size_t>(f)][static_cast<std::size_t>(z)] = 10 + f * 5 + z;
        }
        for (std::int32_t id = 10; id < 25; ++id)
            resources.fonts[id] = MakeShared<graphics::Font>();
        const std::vector<std::uint8_t> pixels(128 * 128 * 4, 0x40);
        baseImage = testing::MakeBaseImageFile(content::testing::EncodePng(128, 128, pixels), {});
        overview = content::testing::EncodePng(4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 0x80));
    }

    void Build()
    {
        testing::AddWorldMapArea(client, {kLoadAreaId, details, overview, baseImage, mapData, elements});
        list.SetContent(&client);
        ASSERT_TRUE(list.Load().IsReady());
        state = std::make_unique<WorldMapState>(list, [this] { return &m_defaults; }, &client, &resources);
        state->SelectArea(kLoadAreaId, 0, 0, false);
        ASSERT_NE(state->GetSelectedArea(), nullptr);
    }

    // Calls LoadMapData until loaded or the limit; the calls made.
    int LoadFully(const WorldMapCoord& player = {}, bool fullAccess = false, int limit = 40)
    {
        int calls = 0;
        while (calls < limit && !state->LoadMapData(player, fullAccess))
            ++calls;
        return calls;
    }

    std::unique_ptr<config::RegisteredArchives> m_archives;
    WorldMapDefaults m_defaults;
    AreaDetailsSpec details;
    std::vector<std::uint8_t> mapData;
    std::vector<std::uint8_t> baseImage;
    std::vector<std::uint8_t> overview;
    std::vector<testing::ElementPositionSpec> elements;
    FakeKx5Client client;
    testing::FakeWorldMapResources resources;
    WorldMapAreaList list;
    std::unique_ptr<WorldMapState> state;
};

TEST_F(WorldMapLoadingTest, LoadsThroughTheStagesWithPercentages)
{
    mapData = MapDataBytes().Chunk(0, 0, 1, 1, true).Bytes();
    Build();
    std::vector<std::int32_t> percents;
    // Stage 4 asks for the element positions on its first call and places them on the next.
    for (int call = 0; call < 9; ++call) {
        EXPECT_FALSE(state->LoadMapData({}, false));
        percents.push_back(state->GetLoadPercent());
    }
    EXPECT_EQ(percents, (std::vector<std::int32_t>{10, 20, 50, 60, 60, 70, 80, 90, 100}));
    EXPECT_TRUE(state->LoadMapData({}, false));
    EXPECT_EQ(state->viewWidth, 128);
    EXPECT_EQ(state->chunkOpen[1 * 16 + 1], 1);
    EXPECT_EQ(state->baseImage.width, 128);
    EXPECT_EQ(state->overviewImage.width, 4);
    EXPECT_TRUE(state->HasFont(2, 4));
    EXPECT_FLOAT_EQ(state->zoom, 8.0f);
}

TEST_F(WorldMapLoadingTest, WaitsOnContentFontsAndDefinitions)
{
    resources.fonts.erase(17);
    resources.elementCount.reset();
    Build();
    client.ScriptIndex(kWorldMapDataArchive, FakeKx5Client::Answer::Pending, 2);
    for (int call = 0; call < 4; ++call)
        state->LoadMapData({}, false);
    EXPECT_EQ(state->GetLoadStage(), 0);  // table pending twice, then no element list
    resources.elementCount = 50;
    EXPECT_EQ(LoadFully({}, false, 30), 30);
    EXPECT_EQ(state->GetLoadStage(), 5);
    EXPECT_EQ(state->GetLoadPercent(), 70);
    resources.fonts[17] = MakeShared<graphics::Font>();
    EXPECT_LT(LoadFully(), 40);
    EXPECT_EQ(state->GetLoadStage(), 8);
}

TEST_F(WorldMapLoadingTest, AnAreaWithoutMapDataLoadsClosed)
{
    Build();  // no archive 41 in the content at all
    client.SetMasterArchiveCount(41);
    EXPECT_LT(LoadFully(), 40);
    EXPECT_EQ(state->mapDataGroup, -1);
    EXPECT_EQ(std::count(state->chunkOpen.begin(), state->chunkOpen.end(), 1), 0);
    EXPECT_EQ(state->squareHidden, (std::vector<std::uint8_t>{1, 1, 1, 1}));
}

TEST_F(WorldMapLoadingTest, SetsTheViewUp)
{
    details.rects = {AreaRectSpec{0, 1000, 2000, 1050, 2010, 100, 200, 150, 210}};
    details.defaultPosition = (1010u << 14) | 2005u;
    Build();
    ASSERT_TRUE(state->RequestResources());
    state->centreX = 5;
    ASSERT_TRUE(state->SetUpView(WorldMapCoord{0, 1020, 2002}));
    EXPECT_EQ((std::array{state->originX, state->originY, state->viewWidth, state->viewHeight}),
              (std::array{64, 192, 128, 64}));
    EXPECT_EQ((std::array{state->viewWidthChunks, state->viewHeightChunks}), (std::array{16, 8}));
    // Player inside: centre on the player.
    EXPECT_EQ((std::array{state->playerX, state->playerY, state->centreX, state->centreY}),
              (std::array{56, 10, 56, 10}));
    // Columns 12..17 of row 25, from origin chunk (8, 24).
    EXPECT_EQ(state->visibleChunks.size(), 6u);

    // Player outside every rectangle: the default position.
    state->SetUpView(WorldMapCoord{0, 5, 5});
    EXPECT_EQ((std::array{state->playerX, state->centreX, state->centreY}), (std::array{-1, 46, 13}));

    // A requested position is used once.
    state->SelectArea(kLoadAreaId, 1040, 2001, true);
    state->SetUpView(WorldMapCoord{0, 5, 5});
    EXPECT_EQ((std::array{state->centreX, state->centreY}), (std::array{76, 9}));
    EXPECT_FALSE(state->useRequestedPosition);
    state->SetUpView(WorldMapCoord{0, 5, 5});
    EXPECT_EQ((std::array{state->centreX, state->centreY}), (std::array{46, 13}));
}

TEST_F(WorldMapLoadingTest, DefaultPositionNoneKeepsTheCentre)
{
    details.defaultPosition = 0xFFFFFFFFu;
    Build();
    state->centreX = 33;
    state->centreY = 44;
    ASSERT_TRUE(state->SetUpView(WorldMapCoord{0, 5, 5}));
    EXPECT_EQ((std::array{state->centreX, state->centreY, state->targetCentreX}), (std::array{33, 44, 33}));
}

TEST_F(WorldMapLoadingTest, PlacesElementIconsByAccess)
{
    // Two positions of element 7 on one display tile, one of element 8 with the access flag, one
    // of element 9 (not shown on the world map), one outside the area.
    elements = {{(1010u << 14) | 2020u, 7, 0}, {(1010u << 14) | 2020u, 7, 0}, {(1030u << 14) | 2030u, 8, 1},
                {(1040u << 14) | 2040u, 9, 0}, {(900u << 14) | 2040u, 7, 0}, {(1050u << 14) | 2050u, 33, 0}};
    // Element 33 has no definition: passed over, not waited for; the first two lookups are pending.
    resources.pendingAsks = 2;
    resources.AddElement(7);
    resources.AddElement(8);
    resources.AddElement(9, false);
    Build();
    EXPECT_LT(LoadFully(), 40);
    ASSERT_EQ(state->elementIcons.size(), 1u);
    EXPECT_EQ((std::array{state->elementIcons[0].x, state->elementIcons[0].y, state->elementIcons[0].elementId}),
              (std::array{10, 20, 7}));
    EXPECT_TRUE(state->elementIcons[0].hidden);

    state->Reset(false);
    EXPECT_TRUE(state->elementIcons.empty());
    EXPECT_LT(LoadFully({}, true), 40);
    EXPECT_EQ(state->elementIcons.size(), 2u);
}

TEST_F(WorldMapLoadingTest, HiddenSquaresLookAcrossTheirEdges)
{
    // View 128 x 128 = 2 x 2 squares, 16 x 16 chunks. Only chunk (8, 3) is open: square (1, 0)
    // holds it; square (0, 0) has it just across its edge; squares of row 1 are hidden.
    mapData = MapDataBytes().Chunk(1, 0, 0, 3, true).Bytes();
    Build();
    EXPECT_LT(LoadFully(), 40);
    EXPECT_EQ(state->squareHidden, (std::vector<std::uint8_t>{0, 0, 1, 1}));
}

TEST_F(WorldMapLoadingTest, DecodesMapDataBlocksAndTileRecords)
{
    Build();
    ASSERT_TRUE(state->RequestResources());
    ASSERT_TRUE(state->SetUpView({}));

    // Chunk block closed (open byte 0) with scenery on tile (2, 3) of chunk (1, 1): the chunk stays
    // closed but its scenery counts; id 0x7FFF reads -1; 40000 takes four bytes.
    MapDataBytes data({5, 300}, {});
    data.Chunk(0, 0, 1, 1, false,
               {{{2, 3}, testing::MakeSceneryTile({{12, 0x41}, {-1, 9}})}, {{4, 4}, testing::MakeSceneryTile({{40000, 0}})}});
    // A square block outside the view (square 5, 5) with scenery: read past, nothing written.
    const std::uint8_t allOpen[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    data.Square(5, 5, allOpen, {{{0, 0}, testing::MakeSceneryTile({{77, 0}})}});
    // A square block in view: column 2 of chunks open in rows 0 and 7.
    const std::uint8_t bits[8] = {0, 0, 0x81, 0, 0, 0, 0, 0};
    data.Square(1, 1, bits);
    io::ByteReader reader(data.Bytes());
    ASSERT_TRUE(state->DecodeMapData(reader));
    EXPECT_EQ(state->chunkOpen[1 * 16 + 1], 0);
    EXPECT_EQ(state->chunkOpen[8 * 16 + 10], 1);
    EXPECT_EQ(state->chunkOpen[15 * 16 + 10], 1);
    EXPECT_EQ(std::count(state->chunkOpen.begin(), state->chunkOpen.end(), 1), 2);
    ASSERT_EQ(state->pendingScenery.size(), 3u);
    const WorldMapSceneryEntry& first = state->pendingScenery[0];
    EXPECT_EQ((std::array{first.level, first.x, first.y, first.sceneryId, std::int32_t{first.shape}}),
              (std::array{0, 10, 11, 12, 0x41}));
    EXPECT_EQ(state->pendingScenery[1].sceneryId, -1);
    EXPECT_EQ(state->pendingScenery[2].sceneryId, 40000);

    // Every prefix fails cleanly.
    for (std::size_t cut = 0; cut < data.Bytes().size(); cut += 7) {
        io::ByteReader part(data.Bytes().data(), cut);
        state->pendingScenery.clear();
        state->DecodeMapData(part);
        EXPECT_LE(state->pendingScenery.size(), 3u);
    }
}

TEST_F(WorldMapLoadingTest, TileRecordFlagsConsumeTheirBytes)
{
    Build();
    ASSERT_TRUE(state->SetUpView({}));
    struct Case {
        std::vector<std::uint8_t> record;
        std::size_t length;
    };
    // 0xF8 and 0xFA: nothing follows; 0xFE: two smarts (one and two bytes); 0x02: one smart; 0x19
    // with n = 0: a smart, a smart and a byte, the count.
    const Case cases[] = {{{0xF8}, 1}, {{0xFA}, 1}, {{0xFE, 0x05, 0x81, 0x00}, 4}, {{0x02, 0x05}, 2},
                          {{0x19, 0x01, 0x02, 0x03, 0x00}, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.record[0]));
        // The record as the first tile of a chunk block, then a marker block that must read right.
        MapDataBytes data;
        data.Chunk(0, 0, 0, 0, false, {{{0, 0}, c.record}}).Chunk(0, 0, 2, 2, true);
        io::ByteReader reader(data.Bytes());
        state->chunkOpen.assign(state->chunkOpen.size(), 0);
        ASSERT_TRUE(state->DecodeMapData(reader));
        EXPECT_EQ(state->chunkOpen[2 * 16 + 2], 1);
    }
}

TEST_F(WorldMapLoadingTest, ProcessesSceneryIntoWallsAndIcons)
{
    Build();
    ASSERT_TRUE(state->RequestResources());
    ASSERT_TRUE(state->SetUpView({}));
    resources.scenery[1] = WorldMapSceneryInfo{};                           // a grey wall
    resources.scenery[2] = WorldMapSceneryInfo{-1, 44, true, 3, 0, true};  // a map icon, rotated
    resources.scenery[3] = WorldMapSceneryInfo{7, -1, false, 0, 1, false};  // red wall with an element
    resources.AddElement(7);
    // Tile (3, 5) of chunk (0, 0): straight wall, rotation 1.
    state->pendingScenery = {{0, 3, 5, 1, 0x40}, {0, 9, 9, 2, 0x80}, {1, 20, 20, 3, 9}, {0, 1, 1, 55, 0}};
    state->ProcessScenery();
    ASSERT_EQ(state->processedScenery, 3u);  // scenery 55 is not loaded yet
    ASSERT_EQ(state->chunkWallLines[0].size(), 1u);
    const WorldMapWallLine& wall = state->chunkWallLines[0][0];
    EXPECT_EQ((std::array{wall.x1, wall.y1, wall.x2, wall.y2}), (std::array{0.375f, 0.75f, 0.5f, 0.75f}));
    EXPECT_EQ(wall.colour, 0xCCCCCCFFu);
    ASSERT_EQ(state->chunkSceneryIcons[1 * 16 + 1].size(), 1u);
    EXPECT_EQ(state->chunkSceneryIcons[1 * 16 + 1][0].rotation, (2 + 3) & 3);
    // The icon's definition is asked for while the scenery is processed, so it is loading by the draw.
    EXPECT_EQ(resources.mapIconAsks, std::vector<std::int32_t>{44});
    const WorldMapWallLine& diagonal = state->chunkWallLines[2 * 16 + 2][0];
    EXPECT_EQ((std::array{diagonal.x1, diagonal.y1, diagonal.x2, diagonal.y2}),
              (std::array{0.5f, 0.5f, 0.625f, 0.625f}));
    EXPECT_EQ(diagonal.colour, 0xCC0000FFu);
    ASSERT_EQ(state->elementIcons.size(), 1u);
    EXPECT_EQ((std::array{state->elementIcons[0].level, state->elementIcons[0].x}), (std::array{1, 20}));
    resources.scenery[55] = WorldMapSceneryInfo{};
    state->ProcessScenery();
    EXPECT_TRUE(state->pendingScenery.empty());

    // Scenery without a definition (Failed) is passed over; one still loading holds the rest.
    resources.missingScenery.insert(56);
    state->pendingScenery = {{0, 1, 1, 56, 0}, {0, 2, 2, 57, 0}, {0, 3, 3, 1, 0}};
    state->ProcessScenery();
    EXPECT_EQ(state->processedScenery, 1u);
    resources.missingScenery.insert(57);
    state->ProcessScenery();
    EXPECT_TRUE(state->pendingScenery.empty());
}

TEST_F(WorldMapLoadingTest, ReadsBaseImageOverlays)
{
    Build();
    ASSERT_TRUE(state->SetUpView({}));
    const std::vector<std::uint8_t> pixels(128 * 64 * 4, 0x10);
    const auto png = content::testing::EncodePng(128, 64, pixels);
    // In square (1, 0) at (5, 6); a shape of 0 and of 9 (skipped); a position in the second row of
    // squares, which this 2 x 1-square image lacks (skipped); a cut-off record at the end.
    auto file = testing::MakeBaseImageFile(png, {{6 * 128 + 69, 0x80112233u, 0xFF445566u, 1, 0x82},
                                                 {0, 0, 0, 0, 0},
                                                 {0, 0, 0, 0, 9},
                                                 {70 * 128 + 3, 0, 0, 0, 1}});
    file.insert(file.end(), {1, 2, 3});
    ASSERT_TRUE(state->DecodeBaseImage(file));
    EXPECT_EQ((std::array{state->baseImage.width, state->baseSquaresAcross, state->baseSquaresDown}),
              (std::array{128, 2, 1}));
    ASSERT_EQ(state->overlays.size(), 2u);
    EXPECT_TRUE(state->overlays[0].empty());
    ASSERT_EQ(state->overlays[1].size(), 1u);
    const WorldMapOverlay& overlay = state->overlays[1][0];
    EXPECT_EQ((std::array{std::int32_t{overlay.x}, std::int32_t{overlay.y}}), (std::array{5, 6}));
    EXPECT_EQ(overlay.colourA, 0x11223380u);
    EXPECT_EQ(overlay.colourB, 0x445566FFu);
    EXPECT_TRUE(overlay.blend);
    EXPECT_EQ(overlay.shape, 0x82);

    EXPECT_FALSE(state->DecodeBaseImage(std::vector<std::uint8_t>{0, 0, 0, 0, 1, 2, 3}));
    EXPECT_TRUE(state->baseImage.IsEmpty());
    EXPECT_TRUE(state->overlays.empty());
}

TEST(WorldMapLoadingTextTest, ByLanguage)
{
    EXPECT_EQ(WorldMapLoadingText(0), "Loading...");
    EXPECT_EQ(WorldMapLoadingText(2), "Chargement en cours...");
    EXPECT_EQ(WorldMapLoadingText(3), "Carregando...");
    EXPECT_EQ(WorldMapLoadingText(9), "Loading...");
}

TEST(WorldMapDefaultsTest, TakesItsShareOfDefaultsFile10)
{
    // Default area 9, fog fill 0x80102030 (ARGB), label shadow 0xFF000000, font 0x0102 for text
    // size 2 at zoom index 4.
    const std::vector<std::uint8_t> bytes{1, 0, 0, 0, 9, 2, 0x80, 0x10, 0x20, 0x30, 4, 1, 5, 2, 6, 0, 0, 0, 0,
                                          100 + 2 + 8 * 4, 0x01, 0x02, 7, 0xFF, 0, 0, 0, 0};
    const std::unique_ptr<config::ColourDefaults> record = config::DecodeColourDefaults(bytes);
    ASSERT_TRUE(record);
    const WorldMapDefaults defaults = ToWorldMapDefaults(*record);
    EXPECT_EQ(defaults.defaultAreaId, 9);
    EXPECT_EQ(defaults.fogFillColour, 0x10203080u);
    EXPECT_EQ(defaults.labelShadowColour, 0x000000FFu);
    EXPECT_EQ(defaults.fontIds[2][4], 0x0102);
}


// ---- Drawing, on recorded calls -------------------------------------------------------------------

// The loaded area (128 x 128 tiles, 16 x 16 chunks) as the default area, with element 7 at tile
// (10, 20) (sprite 70, 12 x 8, label "Mill") and chunk (1, 2) open.
class WorldMapDrawingTest : public WorldMapLoadingTest {
protected:
    void SetUp() override
    {
        WorldMapLoadingTest::SetUp();
        m_defaults.defaultAreaId = kLoadAreaId;
        m_defaults.fogFillColour = 0x101010FFu;
        m_defaults.fogEdgeColour = 0xE0E0E0FFu;
        elements = {{(1010u << 14) | 2020u, 7, 0}};
        resources.AddElement(7);
        resources.elements[7]->sprite = 70;
        resources.elements[7]->text = "Mill";
        resources.sprites[70] = WorldMapSprite{70, 12, 8, 10};
        mapData = MapDataBytes().Chunk(0, 0, 1, 2, true).Bytes();
        Build();
        ASSERT_LT(LoadFully(), 40);
        state->RefreshResources(50000);
    }

    testing::RecordingWorldMapCanvas canvas;
};

TEST_F(WorldMapDrawingTest, ScaleAndPlacement)
{
    const std::pair<float, std::int32_t> chunks[] = {{8.0f, 32}, {2.0f, 8}, {2.1f, 9}, {16.0f, 64}};
    for (const auto& [zoom, p] : chunks)
        EXPECT_EQ(WorldMapState::ChunkPixels(zoom), p) << zoom;
    const std::pair<float, std::int32_t> fonts[] = {{0.8f, -1}, {1.99f, -1}, {2.0f, 0}, {2.99f, 0}, {3.0f, 1},
                                                    {4.0f, 2},  {6.0f, 3},   {7.9f, 3}, {8.0f, 4}};
    for (const auto& [zoom, index] : fonts)
        EXPECT_EQ(WorldMapState::LabelZoomIndex(zoom), index) << zoom;

    // Centre (0, 0) at zoom 8 (P 32, S 256): square 0's left edge at the middle, tile (0, 0)
    // (158..162) centred on the rectangle's vertical middle.
    state->centreX = state->centreY = 0;
    state->zoom = 8.0f;
    state->Draw(canvas, 0, 0, 640, 320, true, 1000);
    EXPECT_EQ(canvas.Calls("fill")[0], "fill 0 0 640 320 000000ff");  // background none: black
    EXPECT_EQ(canvas.Calls("make tile"), (std::vector<std::string>{"make tile 256", "make tile 256"}));
    EXPECT_EQ(canvas.Calls("tile")[0], "tile 320 -94 256 256");
    EXPECT_EQ((std::array{state->visibleWidth, state->visibleHeight}), (std::array{160, 80}));
    // 2.0: squares of 64; 32-pixel tiles made.
    canvas.Clear();
    state->zoom = 2.0f;
    state->Draw(canvas, 0, 0, 640, 320, true, 1300);
    EXPECT_EQ(canvas.Calls("make tile")[0], "make tile 32");
    EXPECT_EQ(canvas.Calls("tile")[0], "tile 320 96 64 64");
}

TEST_F(WorldMapDrawingTest, ClosedChunksAreCoveredOnTheDefaultArea)
{
    state->centreX = 10;
    state->centreY = 20;
    state->zoom = 8.0f;
    state->Draw(canvas, 0, 0, 640, 640, false, 1000);
    // Square (0, 0) holds the open chunk and is not hidden: its closed chunks get covers; the other
    // three squares are hidden and filled whole.
    const auto fog = canvas.Calls("fill");
    EXPECT_GT(std::count_if(fog.begin(), fog.end(), [](const std::string& c) { return c.ends_with("101010ff"); }), 10);
    EXPECT_EQ(std::count_if(fog.begin(), fog.end(), [](const std::string& c) { return c.find(" 256 256 101010ff") != std::string::npos; }), 3);
    // Element 7 (tile (10, 20), chunk (1, 2)) is on the open chunk and drawn; showAll changes nothing.
    EXPECT_EQ(canvas.Calls("sprite").size(), 1u);
    EXPECT_FALSE(state->elementIcons[0].hidden);

    // The chunk cover on its own: a lone chunk is one rectangle; with its north neighbour open, the
    // north strip N thick runs across the top and through both top corners.
    state->chunkOpen.assign(state->chunkOpen.size(), 0);
    canvas.Clear();
    state->DrawChunkCover(canvas, 0, 32, 32, 5, 5);
    EXPECT_EQ(canvas.calls, (std::vector<std::string>{"fill 0 0 32 32 101010ff"}));
    state->chunkOpen[6 * 16 + 5] = 1;
    canvas.Clear();
    state->DrawChunkCover(canvas, 0, 32, 32, 5, 5);
    EXPECT_EQ(canvas.Calls("fill 8 0 16 2 "), (std::vector<std::string>{"fill 8 0 16 2 e0e0e0ff"}));
    EXPECT_EQ(canvas.Calls("fill 0 0 8 2 "), (std::vector<std::string>{"fill 0 0 8 2 e0e0e0ff"}));
    EXPECT_EQ(canvas.Calls("fill 24 0 8 2 "), (std::vector<std::string>{"fill 24 0 8 2 e0e0e0ff"}));
    EXPECT_TRUE(canvas.Calls("polygon").empty());
    // Inset and edge by chunk size: P 64 -> H 10, N 2; P 8 -> H 2, N 1.
    canvas.Clear();
    state->DrawChunkCover(canvas, 0, 64, 64, 5, 5);
    EXPECT_EQ(canvas.Calls("fill 10 0 44 2 ").size(), 1u);
    canvas.Clear();
    state->DrawChunkCover(canvas, 0, 8, 8, 5, 5);
    EXPECT_EQ(canvas.Calls("fill 2 0 4 1 ").size(), 1u);
    // North and west open: the north-west corner is bevelled with a triangle and a band.
    state->chunkOpen[5 * 16 + 4] = 1;
    canvas.Clear();
    state->DrawChunkCover(canvas, 0, 32, 32, 5, 5);
    EXPECT_EQ(canvas.Calls("polygon").size(), 2u);
}

TEST_F(WorldMapDrawingTest, ElementsWithLabelsAndFlashes)
{
    state->centreX = state->centreY = 0;
    state->zoom = 8.0f;
    state->SetFont(0, 4, MakeShared<graphics::Font>());
    state->FlashElement(7);
    state->Draw(canvas, 0, 0, 640, 320, true, 1000);
    // Anchor: (320 + 32 x 10 / 8, 162 - 32 x 20 / 8) = (360, 82); alignment 1 both ways by default.
    const std::int32_t w = 12;
    const auto fills = canvas.Calls("fill");
    std::vector<std::string> yellow;
    for (const std::string& call : fills) {
        if (call.find(" ffff00") != std::string::npos)
            yellow.push_back(call.substr(0, call.rfind(' ')));
    }
    ASSERT_EQ(yellow.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const std::int32_t q = std::array{0, 1, 3, 5, 7}[i];
        EXPECT_EQ(yellow[i], "fill " + std::to_string(360 - w / 2 - q) + " " + std::to_string(82 - w / 2 - q) + " " +
                                 std::to_string(w + 2 * q) + " " + std::to_string(w + 2 * q));
    }
    EXPECT_EQ(canvas.Calls("sprite"), (std::vector<std::string>{"sprite 70 354 78 12 8 ffffffff"}));
    // Label "Mill" (24 x 10) above the sprite: left 348, top 82 - 10 / 2 - 10.
    EXPECT_EQ(canvas.Calls("text"), (std::vector<std::string>{"text \"Mill\" 348 67 24 10 ffffffff 000000ff 0"}));
    const WorldMapIcon& icon = state->elementIcons[0];
    EXPECT_EQ((std::array{icon.screenX, icon.screenY, icon.screenWidth, icon.screenHeight}),
              (std::array{348, 67, 24, 19}));

    // Without its resolved definition (a disabled element after a refresh) it is hidden.
    state->SetElementDisabled(7, true);
    state->RefreshResources(50001);
    canvas.Clear();
    state->Draw(canvas, 0, 0, 640, 320, true, 1001);
    EXPECT_TRUE(canvas.Calls("sprite").empty());
    EXPECT_TRUE(state->elementIcons[0].hidden);
}

TEST_F(WorldMapDrawingTest, OverviewAndLoadingDisplay)
{
    state->viewWidth = 640;
    state->viewHeight = 320;
    state->DrawOverview(canvas, 0, 0, 200, 100);
    EXPECT_EQ(canvas.Calls("overview"), (std::vector<std::string>{"overview 4x2 0 0 200 100 0 1 1 0"}));
    canvas.Clear();
    state->DrawOverview(canvas, 0, 0, 200, 200);
    EXPECT_EQ(canvas.Calls("overview"), (std::vector<std::string>{"overview 4x2 0 50 200 100 0 1 1 0"}));

    state->Reset(false);
    state->SelectArea(kLoadAreaId, 0, 0, false);
    state->LoadMapData({}, false);
    state->LoadMapData({}, false);
    ASSERT_EQ(state->GetLoadPercent(), 20);
    canvas.Clear();
    state->DrawLoading(canvas, 0, 0, 640, 320, 2, 10);
    EXPECT_EQ(canvas.calls, (std::vector<std::string>{"fill 0 0 640 320 000000ff", "outline 168 143 304 34 2 8c1111ff",
                                                      "fill 170 145 60 31 8c1111ff",
                                                      "text \"Chargement en cours...\" 168 143 304 34 ffffffff 00000000 1"}));
    canvas.Clear();
    state->DrawLoading(canvas, 0, 0, 640, 320, 2, -1);
    EXPECT_TRUE(canvas.Calls("text").empty());
    EXPECT_EQ(canvas.calls.size(), 3u);
    // A font that is not loaded (yet, or ever) draws the bar alone too.
    canvas.Clear();
    ASSERT_EQ(resources.fonts.count(99), 0u);
    state->DrawLoading(canvas, 0, 0, 640, 320, 2, 99);
    EXPECT_TRUE(canvas.Calls("text").empty());
    EXPECT_EQ(canvas.calls.size(), 3u);
}


TEST_F(WorldMapDrawingTest, RefreshResolvesElementsByTheSettings)
{
    const auto resolved = [this] { return static_cast<bool>(state->resolvedElements[7]); };
    ASSERT_TRUE(resolved());
    // Within 10 s nothing is asked again; after that the visibility test hides it.
    resources.hiddenElements.insert(7);
    state->RefreshResources(59999);
    EXPECT_TRUE(resolved());
    state->RefreshResources(60000);
    EXPECT_FALSE(resolved());
    resources.hiddenElements.clear();

    // A setting forces the next refresh at once: a disabled category, a disabled text size of a
    // labelled element, a disabled element.
    resources.elements[7]->valueA = 12;
    state->SetCategoryDisabled(12, true);
    state->RefreshResources(60001);
    EXPECT_FALSE(resolved());
    state->SetCategoryDisabled(12, false);
    state->RefreshResources(60002);
    EXPECT_TRUE(resolved());
    state->SetTextSizeDisabled(0, true);
    state->RefreshResources(60003);
    EXPECT_FALSE(resolved());
    resources.elements[7]->text.clear();
    state->SetTextSizeDisabled(1, true);
    state->RefreshResources(60004);
    EXPECT_TRUE(resolved());

    // Listing: element 7 is listed; an element not listed is passed over; the end gives level -1.
    state->AddIcon(9, WorldMapCoord{0, 30, 30}, false);
    resources.AddElement(9);
    resources.elements[9]->flagD = false;
    state->ResetListing();
    EXPECT_EQ(state->NextListedElement().elementId, 7);
    EXPECT_EQ(state->NextListedElement().level, -1);
    EXPECT_EQ(state->NextListedElement().level, -1);
}

// Golden images of the synthetic area on the software canvas: a gradient base image with two
// overlays, a wall and element 7 with its label; at zoom 2.0 all shown, at 8.0 with the closed
// chunks covered. Set
// KOR_UPDATE_GOLDEN=1 to write them anew (then look at them before committing).
TEST_F(WorldMapDrawingTest, GoldenImagesOnTheSoftwareCanvas)
{
    for (std::int32_t y = 0; y < 128; ++y) {
        for (std::int32_t x = 0; x < 128; ++x) {
            std::uint8_t* pixel = &state->baseImage.pixels[(static_cast<std::size_t>(y) * 128 + x) * 4];
            pixel[0] = static_cast<std::uint8_t>(40 + x);
            pixel[1] = static_cast<std::uint8_t>(60 + y);
            pixel[2] = 90;
            pixel[3] = 255;
        }
    }
    state->overlays[0] = {WorldMapOverlay{9, 17, 0x3050C0FFu, 0xE0E0E0FFu, false, 1 | (1 << 6)},
                          WorldMapOverlay{13, 21, 0xFF000080u, 0x0000FF80u, true, 5}};
    state->chunkWallLines[2 * 16 + 1] = {{0.0f, 0.0f, 0.0f, 0.5f, 0xCC0000FFu}, {0.0f, 0.5f, 0.5f, 0.5f, 0xCCCCCCFFu}};
    state->SetFont(0, 0, MakeShared<graphics::Font>());
    state->SetFont(0, 4, MakeShared<graphics::Font>());
    state->centreX = 12;
    state->centreY = 16;
    for (const float zoom : {2.0f, 8.0f}) {
        SCOPED_TRACE(zoom);
        state->zoom = zoom;
        state->tiles.clear();
        testing::SoftwareWorldMapCanvas canvas(320, 240);
        // Everything shown at 2.0; closed chunks covered at 8.0.
        state->Draw(canvas, 0, 0, 320, 240, zoom < 3.0f, 1000);
        const std::string name = zoom < 3.0f ? "worldmap_zoom2.png" : "worldmap_zoom8.png";
        const std::string path = std::string(KOR_MAPS_TEST_DATA) + "/" + name;
        const auto png = content::testing::EncodePng(320, 240, canvas.image.pixels);
        if (std::getenv("KOR_UPDATE_GOLDEN")) {
            std::FILE* file = std::fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(png.data(), 1, png.size(), file);
            std::fclose(file);
            continue;
        }
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr) << path;
        std::vector<std::uint8_t> bytes;
        std::uint8_t buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(file);
        WorldMapImage golden;
        std::size_t consumed = 0;
        ASSERT_TRUE(Kx5::DecodePng(bytes, consumed, [&golden](std::uint32_t w, std::uint32_t h) {
            golden.width = static_cast<std::int32_t>(w);
            golden.height = static_cast<std::int32_t>(h);
            golden.pixels.resize(static_cast<std::size_t>(w) * h * 4);
            return golden.pixels.data();
        }));
        ASSERT_EQ((std::array{golden.width, golden.height}), (std::array{320, 240}));
        std::size_t differing = 0;
        for (std::size_t i = 0; i < golden.pixels.size(); ++i)
            differing += golden.pixels[i] != canvas.image.pixels[i] ? 1 : 0;
        if (differing != 0) {
            const std::string actual = "worldmap_actual_" + name;
            if (std::FILE* out = std::fopen(actual.c_str(), "wb")) {
                std::fwrite(png.data(), 1, png.size(), out);
                std::fclose(out);
            }
        }
        EXPECT_EQ(differing, 0u) << "actual image written to " << name;
    }
}

}  // namespace
}  // namespace kor::game
