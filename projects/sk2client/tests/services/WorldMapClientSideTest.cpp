/*
 * Exercises the client's world map in three layers: the state the map view draws from, the
 * resources it reads out of the definitions, and the side that ties both to the running program.
 * The first fixture sets the state over fakes; its tests select an area, repeat the loading call
 * until it answers true, and then look at what the canvas and texture backend recorded. The second
 * fixture builds a small definition world and steps it by hand, because answers stay pending until
 * the manager has loaded. The tests without a fixture pass callbacks in and check both what is
 * forwarded and what is answered when a source is unset.
 */
#include "sk2client/services/WorldMapClientSide.h"
#include "sk2client/services/WorldMapClientState.h"

#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/MapTypes.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/script/ClientVarStore.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "sk2client/client/Client.h"
#include "ui/components/testing/WidgetFakes.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "game/forgeline5/maps/testing/WorldMapFakes.h"
#include "sk2client/tests/services/WorldMapTestArea.h"
#include "graphics/ui/text/Font.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor {
namespace {

using RecordedCall = ui::testing::RecordingInterfaceCanvas::Call;
using RecordedKind = ui::testing::RecordingInterfaceCanvas::Kind;

constexpr std::int32_t kMapSideAreaId = testing::kWorldMapTestAreaId;

// Textures are counted handles (one per picture made); texts are recorded.
class RecordingWorldMapBackend final : public WorldMapCanvasBackend {
public:
    class Texture final : public ui::ComponentTexture {
    public:
        Texture(std::int32_t width, std::int32_t height) : m_width(width), m_height(height) {}
        // The handle's own address stands for the texture, so two textures alive at the same time
        // differ even when their sizes are equal.
        ui::SpriteTexture GetTexture() const override { return {this, m_width, m_height}; }

    private:
        std::int32_t m_width;
        std::int32_t m_height;
    };

    kor::shared_ptr<ui::ComponentTexture> MakeTexture(const game::WorldMapImage& image) override
    {
        // Only the size is noted, so the 4 x 2 overview appears as "4x2". A picture turned into a
        // texture twice is listed twice, which is how a test can tell whether the first texture
        // was kept.
        made.push_back(std::to_string(image.width) + "x" + std::to_string(image.height));
        return MakeShared<Texture>(image.width, image.height);
    }
    void DrawText(const graphics::Font&, std::string_view text, std::int32_t, std::int32_t, std::int32_t,
                  std::int32_t, std::uint32_t, std::uint32_t, bool) override
    {
        texts.emplace_back(text);
    }

    std::vector<std::string> made;
    std::vector<std::string> texts;
};

// One area (id 3, display 0..127 x 0..127 over source 1000.. x 2000..) with one open chunk, an
// overview and a base image; the program's map state over it with a settable clock.
class WorldMapClientStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_archives = config::RegisterArchives(std::nullopt, nullptr);
        // 128 x 128 pixels of four bytes make 65536 bytes, the size the area helper expects when
        // it encodes the base image.
        testing::AddWorldMapTestArea(client, std::vector<std::uint8_t>(128 * 128 * 4, 0x40));
        list.SetContent(&client);
        // A fatal failure in SetUp skips the test body, so no test runs against a list without its
        // area.
        ASSERT_TRUE(list.Load().IsReady());

        defaults.defaultAreaId = kMapSideAreaId;
        defaults.fogFillColour = 0x101010FFu;
        // Each size of each font entry names font 10, the one font placed in the fake resources
        // below, so whichever size the map picks can be found.
        for (auto& sizes : defaults.fontIds)
            sizes = {10, 10, 10, 10, 10};
        resources.fonts[10] = MakeShared<graphics::Font>();
        // Element 7 is the one the test area places at source position (1010, 2020), so its icon
        // has a definition to resolve to.
        resources.AddElement(7);
        resources.elements[7]->text = "Mill";

        WorldMapStateSetup setup;
        setup.backend = &backend;
        // The clock reads the fixture's field at each call, so a test can move the time by
        // assigning to now.
        setup.nowMs = [this] { return now; };
        // Index 2 picks the French loading text that the drawing test compares against.
        setup.languageIndex = 2;
        setup.loadingFontId = 10;
        state = std::make_unique<ClientWorldMapState>(list, [this] { return &defaults; }, &client, &resources,
                                                      std::move(setup));
        context.canvas = &canvas;
    }

    // The view's loading calls until loaded; the calls made.
    int Load(std::uint8_t mapByte = 0)
    {
        // Counts the calls that answered false: a load that finishes on the fourth call gives 3. A
        // result of 40 means the loop gave up, which is why callers assert a value below 40.
        int calls = 0;
        while (calls < 40 && !state->LoadMapData(0, 0, 0, mapByte))
            ++calls;
        return calls;
    }

    std::vector<RecordedCall> Fills(std::uint32_t colour) const
    {
        std::vector<RecordedCall> out;
        for (const RecordedCall& call : canvas.calls)
            if (call.kind == RecordedKind::Fill && call.colour == colour)
                out.push_back(call);
        return out;
    }

    // Declared first and therefore destroyed last, after the members that were set up while the
    // registration was in place.
    std::unique_ptr<config::RegisteredArchives> m_archives;
    config::testing::FakeKx5Client client;
    game::WorldMapAreaList list;
    game::WorldMapDefaults defaults;
    game::testing::FakeWorldMapResources resources;
    RecordingWorldMapBackend backend;
    std::uint64_t now = 50000;
    // The state is built over pointers to the members above it. Keeping it below them means it is
    // destroyed before they are.
    std::unique_ptr<ClientWorldMapState> state;
    ui::testing::RecordingInterfaceCanvas canvas;
    ui::DrawContext context;
};

TEST_F(WorldMapClientStateTest, ViewAndMapFieldsFollowEachOther)
{
    // The view starts from the map's own zoom; nothing loads before an area is selected.
    EXPECT_EQ(state->zoom, 0.8f);
    EXPECT_FALSE(state->LoadMapData(0, 0, 0, 0));
    EXPECT_EQ(state->loadStage, 0);

    state->GetMap().SelectArea(kMapSideAreaId, 0, 0, false);
    ASSERT_LT(Load(), 40);
    EXPECT_EQ(state->loadStage, ui::WorldMapState::kLoaded);
    EXPECT_EQ((std::array{state->mapWidth, state->mapHeight, state->originX, state->originZ}),
              (std::array{128, 128, 0, 0}));
    // Loading also brings the map's centre into the view's scroll position, so the view opens
    // where the selected area was centred.
    EXPECT_EQ((std::array{state->scrollX, state->scrollY}),
              (std::array{state->GetMap().centreX, state->GetMap().centreY}));

    // The view's change goes to the map; a script's change to the map is not undone by the view's
    // older value, and shows in the view's fields at the next call.
    state->targetZoom = 4.0f;
    // This call is where the two sides meet: it clamps the scroll position and exchanges changed
    // values between the view's fields and the map.
    state->ClampScroll();
    EXPECT_EQ(state->GetMap().targetZoom, 4.0f);
    // 100 percent corresponds to a target zoom of 8. The view still holds the 4 from the previous
    // exchange, so blindly copying its fields to the map would overwrite the script's 8 with 4.
    state->GetMap().SetZoomPercent(100);
    // The map starts at x 0, so -3 lies outside it. The clamped 0 must show up in all three places
    // checked below: the view's scroll, the map's centre and the scroll target.
    state->scrollX = -3;
    state->ClampScroll();
    EXPECT_EQ(state->GetMap().targetZoom, 8.0f);
    EXPECT_EQ(state->targetZoom, 8.0f);
    EXPECT_EQ(state->scrollX, 0);
    EXPECT_EQ(state->GetMap().centreX, 0);
    EXPECT_EQ(state->targetScrollX, 0);
}

TEST_F(WorldMapClientStateTest, HostUpdatesStepFlashesAndRefreshOnlyOnceLoaded)
{
    state->GetMap().SelectArea(kMapSideAreaId, 0, 0, false);
    // One flash with a period of 2 lasts two counted refreshes, which gives the numbers below: the
    // element is still listed after the first refresh and gone after the second.
    state->GetMap().SetFlashCount(1);
    state->GetMap().SetFlashPeriod(2);
    state->GetMap().FlashElement(7);
    // Two refreshes would use up the whole flash if they counted before loading. The list still
    // holding its element, and a refresh time still at 0, show that they were ignored.
    state->RefreshResources();
    state->RefreshResources();
    EXPECT_EQ(state->GetMap().GetFlashing(game::WorldMapState::FlashList::Elements).size(), 1u);
    EXPECT_EQ(state->GetMap().GetLastRefreshMs(), 0u);

    ASSERT_LT(Load(), 40);
    state->RefreshResources();
    EXPECT_EQ(state->GetMap().GetLastRefreshMs(), now);
    EXPECT_EQ(state->GetMap().GetFlashing(game::WorldMapState::FlashList::Elements).size(), 1u);
    state->RefreshResources();
    EXPECT_TRUE(state->GetMap().GetFlashing(game::WorldMapState::FlashList::Elements).empty());
}

TEST_F(WorldMapClientStateTest, TranslatesDisplayPositionsThroughTheSelectedArea)
{
    // The -1 marks the array as unwritten, so the checks can tell a failed translation that left
    // it alone from one that wrote zeros.
    std::array<std::int32_t, 3> out{-1, 0, 0};
    EXPECT_FALSE(state->TranslateCoord(out, {0, 10, 20}));  // no area selected
    state->GetMap().SelectArea(kMapSideAreaId, 0, 0, false);
    ASSERT_TRUE(state->TranslateCoord(out, {0, 10, 20}));
    // The area maps display 0, 0 to source 1000, 2000, so 10 becomes 1010 and 20 becomes 2020.
    EXPECT_EQ(out, (std::array{0, 1010, 2020}));
    out = {-1, 0, 0};
    // Display x 200 lies beyond the area's last column, 127, so no rectangle covers it and the
    // output keeps its marker.
    EXPECT_FALSE(state->TranslateCoord(out, {0, 200, 20}));
    EXPECT_EQ(out, (std::array{-1, 0, 0}));
}

TEST_F(WorldMapClientStateTest, DrawsOnTheInterfaceCanvas)
{
    state->GetMap().SelectArea(kMapSideAreaId, 0, 0, false);
    // Two single calls instead of the loading loop, which would run on until loaded and leave no
    // partly filled bar to measure.
    state->LoadMapData(0, 0, 0, 0);
    state->LoadMapData(0, 0, 0, 0);
    // The loading bar and its text in the client's language.
    state->DrawLoading(context, 0, 0, 640, 320);
    ASSERT_EQ(canvas.calls.size(), 3u);
    EXPECT_EQ(canvas.calls[1].kind, RecordedKind::Outline);
    // The centre of the 640 x 320 area is (320, 160), so the bar's fill begins 150 to the left of
    // it and 15 above it. The 60 is smaller than the start of 170, so it is an extent and not a
    // right edge.
    EXPECT_EQ((std::array{canvas.calls[2].x0, canvas.calls[2].y0, canvas.calls[2].x1}),
              (std::array{170.0f, 145.0f, 60.0f}));
    EXPECT_EQ(backend.texts, std::vector<std::string>{"Chargement en cours..."});

    ASSERT_LT(Load(), 40);
    state->RefreshResources();
    // On the default area closed chunks are fogged unless the map byte shows all; the tiles of
    // the open chunk's square are textures of their pictures.
    canvas.calls.clear();
    state->Draw(context, 0, 0, 640, 320, 0);
    EXPECT_FALSE(Fills(0x101010FFu).empty());
    EXPECT_FALSE(backend.made.empty());
    EXPECT_GT(canvas.sprites.Count(ui::testing::RecordingSpriteCanvas::Kind::Stretched), 0);
    // The fog fills of the draw above have to go first, or the check for no fog would find them
    // again.
    canvas.calls.clear();
    state->Draw(context, 0, 0, 640, 320, 1);
    EXPECT_TRUE(Fills(0x101010FFu).empty());

    // The overview's texture is made once for its picture.
    backend.made.clear();
    // The record was emptied after the map's tiles were made, so the exact comparison covers these
    // two calls alone. A second "4x2" would mean the overview's texture was rebuilt on each draw.
    state->DrawOverlay(context, 0, 0, 200, 100);
    state->DrawOverlay(context, 0, 0, 200, 100);
    EXPECT_EQ(backend.made, std::vector<std::string>{"4x2"});
}

TEST_F(WorldMapClientStateTest, DrawsNothingWithoutACanvas)
{
    state->GetMap().SelectArea(kMapSideAreaId, 0, 0, false);
    // Loading completes first, so the absent canvas is what keeps the textures from being made and
    // not an unfinished load.
    ASSERT_LT(Load(), 40);
    ui::DrawContext empty;
    state->Draw(empty, 0, 0, 640, 320, 0);
    state->DrawOverlay(empty, 0, 0, 200, 100);
    EXPECT_TRUE(backend.made.empty());
}

TEST_F(WorldMapClientStateTest, PolygonsKeepWholeTrianglesOverTheirPoints)
{
    InterfaceWorldMapCanvas mapCanvas(&backend);
    ASSERT_TRUE(mapCanvas.Begin(context));
    // Three points as x, y pairs: (0.4, 0.6), (10, 0) and (10, 10). The canvas receives rounded
    // whole numbers, so the first becomes (0, 1), and each vertex is filled up with two zeros to
    // four values.
    const std::vector<float> points{0.4f, 0.6f, 10.0f, 0.0f, 10.0f, 10.0f};
    // The seven indices are taken in threes. 0, 1, 2 is kept; 0, 1, 9 is dropped because there is
    // no point 9; the final 2 is left over without a full triangle and is dropped too.
    mapCanvas.DrawPolygon(points, std::vector<std::uint32_t>{0, 1, 2, 0, 1, 9, 2}, 0xFF0000FFu);
    ASSERT_EQ(canvas.polygons.size(), 1u);
    EXPECT_EQ(canvas.polygons[0].vertices, (std::vector<std::int32_t>{0, 1, 0, 0, 10, 0, 0, 0, 10, 10, 0, 0}));
    EXPECT_EQ(canvas.polygons[0].indices, (std::vector<std::int32_t>{0, 1, 2}));
    // The only triangle names point 7, so nothing remains to draw and the canvas is not called:
    // the count stays at 1 instead of gaining an empty polygon.
    mapCanvas.DrawPolygon(points, std::vector<std::uint32_t>{0, 1, 7}, 0xFF0000FFu);
    EXPECT_EQ(canvas.polygons.size(), 1u);
}

TEST(WorldMapClientSideTest, MakesStatesOverItsSources)
{
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> sent;
    ProgramWorldMapSide::Sources sources;
    // A span does not own its bytes, so the body is copied into a vector that can still be
    // compared after the send has returned.
    sources.send = [&sent](std::uint16_t opcode, std::span<const std::uint8_t> body) {
        sent.emplace_back(opcode, std::vector<std::uint8_t>(body.begin(), body.end()));
    };
    sources.mouse = [] { return std::array<float, 2>{12.0f, 34.0f}; };
    ProgramWorldMapSide side(std::move(sources), nullptr);
    // Without a world or a defaults record the state has no areas and loads nothing.
    EXPECT_EQ(side.GetDefaults(), nullptr);
    std::unique_ptr<ui::WorldMapState> state = side.CreateState();
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->LoadMapData(0, 0, 0, 0));
    EXPECT_EQ(state->loadStage, 0);
    EXPECT_EQ(side.GetMouse(), (std::array<float, 2>{12.0f, 34.0f}));
    EXPECT_EQ(side.GetModifierBits(), 0u);
    const std::uint8_t body[] = {1, 2, 3, 4};
    side.SendMessage(ui::WorldMapSide::kClickMessage, body);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, ui::WorldMapSide::kClickMessage);
    EXPECT_EQ(sent[0].second, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // Without the other sources: no player (so no map loads), no menu action, nothing run.
    EXPECT_FALSE(side.GetLocalPlayer().has_value());
    EXPECT_EQ(side.GetPendingMenuAction(), 0);
    // None of these five calls returns anything to compare. They pass by coming back normally
    // although their sources were left unset.
    side.RunTeleport(0, 1, 2);
    side.CloseMenu(1, 2);
    side.LayoutMenu(1, 2);
    side.ClearPendingMenuAction();
    side.FlushInterfaceBatch();
}

// The views' player, teleport and batch flush are the program's: the local player as its source
// answers, the console's teleport with the clicked position, the renderer's flush.
TEST(WorldMapClientSideTest, ForwardsThePlayerTheTeleportAndTheFlush)
{
    std::optional<ui::WorldMapPlayer> player;
    std::vector<std::array<std::int32_t, 3>> teleports;
    int flushes = 0;
    ProgramWorldMapSide::Sources sources;
    // Captured by reference, so assigning player later changes the answer. The empty result
    // followed by a filled one shows that the side asks its source again and does not keep the
    // first reply.
    sources.localPlayer = [&player] { return player; };
    sources.teleport = [&teleports](std::int32_t level, std::int32_t x, std::int32_t z) {
        teleports.push_back({level, x, z});
    };
    sources.flush = [&flushes] { ++flushes; };
    ProgramWorldMapSide side(std::move(sources), nullptr);
    EXPECT_FALSE(side.GetLocalPlayer().has_value());
    // The position is in fine units, 512 to a tile, so x is 3200 * 512 = 1638400. The teleport
    // below is given tile numbers such as 3201 and must pass them on unscaled.
    player = ui::WorldMapPlayer{1, 2, true, 1, 3200 * 512, 3300 * 512};
    const std::optional<ui::WorldMapPlayer> got = side.GetLocalPlayer();
    ASSERT_TRUE(got.has_value());
    // std::array deduces one element type from all its arguments, so the map byte is first widened
    // to the 32-bit type of the others.
    EXPECT_EQ((std::array{std::int32_t{got->mapByte}, got->privilege, got->level, got->x, got->z}),
              (std::array{1, 2, 1, 3200 * 512, 3300 * 512}));
    side.RunTeleport(1, 3201, 3302);
    EXPECT_EQ(teleports, (std::vector<std::array<std::int32_t, 3>>{{1, 3201, 3302}}));
    side.FlushInterfaceBatch();
    EXPECT_EQ(flushes, 1);
}

// Transforms and conditions read player variables (domain 0) from the player store and client
// variables (domain 2) from the client store; other domains, missing stores and missing
// definitions read 0.
TEST(WorldMapClientSideTest, VariablesComeFromTheStoreOfTheirDomain)
{
    // The domains are process-wide and must exist before VarDomain::ById is called below; the
    // matching free at the end keeps them from staying on for later tests.
    config::MakeVarDomains();
    const auto variable = [](std::int32_t id, std::int32_t domain) {
        auto made = MakeShared<config::VarType>(nullptr, id, config::VarDomain::ById(domain));
        std::vector<std::uint8_t> opcodes{3, 0, 0};
        io::ByteReader reader(opcodes);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a lambda that returns one.
        EXPECT_TRUE(made->DecodeAll(reader).IsReady());
        return made;
    };
    // All three variables share id 4, so only the domain can decide which store is read. With 11
    // in one store and 22 in the other, a mix-up would show as the wrong number.
    const shared_ptr<config::VarType> playerVar = variable(4, 0);
    const shared_ptr<config::VarType> clientVar = variable(4, 2);
    const shared_ptr<config::VarType> otherVar = variable(4, 1);
    game::ClientVarStore players;
    game::ClientVarStore clients;
    players.SetValue(playerVar, game::ScriptValue(std::int32_t{11}));
    clients.SetValue(clientVar, game::ScriptValue(std::int32_t{22}));
    bool haveStores = true;
    ClientStoreVariables variables([&] { return haveStores ? &players : nullptr; },
                                   [&]() -> game::VarDomainStorage* { return haveStores ? &clients : nullptr; });
    EXPECT_EQ(variables.GetVariable(playerVar.Get()), Variant(std::int32_t{11}));
    EXPECT_EQ(variables.GetVariable(clientVar.Get()), Variant(std::int32_t{22}));
    EXPECT_EQ(variables.GetVariable(otherVar.Get()), Variant(std::int32_t{0}));
    EXPECT_EQ(variables.GetVariable(nullptr), Variant(std::int32_t{0}));
    EXPECT_EQ(variables.GetVarbit(nullptr), 0);
    // The stores still hold their values; only the callbacks now answer null. Reading 0 for a
    // variable that gave 11 before shows that the store is looked up at each read.
    haveStores = false;
    EXPECT_EQ(variables.GetVariable(playerVar.Get()), Variant(std::int32_t{0}));
    EXPECT_EQ(variables.GetQuestPointTotal(), 0);
    config::FreeVarDomains();
}

}  // namespace
}  // namespace kor

namespace kor {
namespace {

// The program's resources over a definition world: map elements 0 and 1 (text "M"), map icons 0
// (sprite 6, scaled to its scenery) and 1, scenery 0 with a map icon and an element.
class WorldMapClientResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        archives = config::RegisterArchives(std::nullopt, nullptr);
        config::testing::DefinitionWorldOptions options;
        // The first entry is map icon 0, which the tests read back as sprite 6 with scaling
        // switched on.
        options.configFiles[34] = {{1, 0, 6, 3, 0}, {1, 0, 8, 0}};
        // Size 2 x 3, wall colour 1, rotated icon with offset 2, icon 5, icon flag, element 1.
        options.ownArchiveFiles[16] = {{14, 2, 15, 3, 19, 1, 97, 101, 2, 102, 0, 5, 105, 107, 0, 1, 0}};
        for (const auto& archive : config::testing::MakeDefinitionWorld(options))
            content.AddArchive(archive);
        content.SetMasterArchiveCount(config::kArchiveGlobalCount);
        const auto policies = Client::BuildCachingPolicies();
        manager = std::make_unique<config::DefinitionManager>(
            content, nullptr, nullptr, 1, nullptr, std::vector<std::int32_t>(policies.begin(), policies.end()), true);
        ProgramWorldMapResources::Sources sources;
        sources.definitions = [this] { return manager.get(); };
        sources.sprites = [this] { return &sprites; };
        sources.fonts = [this](std::int32_t fontId) {
            // Noting each id shows which font requests reach the program and which are turned away
            // earlier.
            fontAsks.push_back(fontId);
            return MakeShared<graphics::Font>();
        };
        resources = std::make_unique<ProgramWorldMapResources>(std::move(sources));
    }

    void Step()
    {
        // The tick is raised before the update, so the manager does its work at the new time.
        // Nothing else advances loading, so a test that waits has to come through here.
        content.SetTick(++tick);
        manager->Update();
    }
    void LoadManager()
    {
        // The limit applies to the ticks of the whole test and not to this call, so steps taken
        // earlier count towards the 200.
        while (tick < 200 && manager->GetState() != config::DefinitionManager::kLoaded)
            Step();
        // A fatal assertion leaves only this helper; the calling test carries on after the failure
        // is recorded.
        ASSERT_EQ(manager->GetState(), config::DefinitionManager::kLoaded);
    }
    // Asks until the answer is no longer Pending.
    template <class Ask>
    const LoadResult& Settle(Ask&& ask)
    {
        for (int i = 0; i < 200; ++i) {
            // The result is passed back by reference, so ask has to return one that outlives the
            // call. The tests' lambdas spell out their reference return type for this reason: a
            // deduced type would yield a temporary, and the returned reference would dangle.
            const LoadResult& result = ask();
            if (!result.IsPending())
                return result;
            Step();
        }
        // Giving up is reported as still pending, so the callers' IsReady assertion fails and the
        // test does not hang.
        return LoadResult::Pending();
    }

    std::unique_ptr<config::RegisteredArchives> archives;
    config::testing::FakeKx5Client content;
    std::unique_ptr<config::DefinitionManager> manager;
    ui::testing::ReadySpriteRequester sprites;
    std::vector<std::int32_t> fontAsks;
    std::unique_ptr<ProgramWorldMapResources> resources;
    std::uint64_t tick = 0;
};

TEST_F(WorldMapClientResourcesTest, WaitForTheManagerThenAnswerFromItsLists)
{
    kor::shared_ptr<config::MapElementType> element;
    game::WorldMapSceneryInfo info;
    std::int32_t spriteId = -1;
    bool scale = false;
    // Before loading, each question has its own way of saying "not yet": an empty count, a pending
    // result, or a plain false for the map icon.
    EXPECT_FALSE(resources->GetMapElementCount().has_value());
    EXPECT_TRUE(resources->GetMapElement(0, element).IsPending());
    EXPECT_TRUE(resources->GetSceneryInfo(0, info).IsPending());
    EXPECT_FALSE(resources->GetMapIcon(0, spriteId, scale));

    LoadManager();
    EXPECT_EQ(resources->GetMapElementCount(), 2);
    ASSERT_TRUE(Settle([&]() -> const LoadResult& { return resources->GetMapElement(1, element); }).IsReady());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text, "M");
    bool visible = false;
    kor::shared_ptr<config::MapElementType> shown;
    ASSERT_TRUE(Settle([&]() -> const LoadResult& { return resources->ResolveElement(1, shown, visible); }).IsReady());
    // Compares the pointers: resolving element 1 hands out the definition already loaded and not a
    // second copy of it.
    EXPECT_EQ(shown, element);
    EXPECT_TRUE(visible);

    ASSERT_TRUE(Settle([&]() -> const LoadResult& { return resources->GetSceneryInfo(0, info); }).IsReady());
    // The scenery names map icon 5 although the world defines only icons 0 and 1, so this checks
    // that the id is passed on as read, without looking the icon up.
    EXPECT_EQ((std::array{info.mapElementId, info.mapIconId, info.mapIconRotationOffset, std::int32_t{info.wallColour}}),
              (std::array{1, 5, 2, 1}));
    EXPECT_TRUE(info.rotateMapIcon);
    EXPECT_TRUE(info.mapIconFlag);
    std::int32_t sizeX = 0;
    std::int32_t sizeY = 0;
    EXPECT_TRUE(resources->GetScenerySize(0, sizeX, sizeY));
    EXPECT_EQ((std::array{sizeX, sizeY}), (std::array{2, 3}));

    // The icon call answers with a bool, so Settle cannot wait for it. False may mean not loaded
    // or not there at all, and the limit of 200 ends the loop in the second case.
    for (int i = 0; i < 200 && !resources->GetMapIcon(0, spriteId, scale); ++i)
        Step();
    EXPECT_EQ(spriteId, 6);
    EXPECT_TRUE(scale);
    EXPECT_FALSE(resources->GetMapIcon(-1, spriteId, scale));
}

TEST_F(WorldMapClientResourcesTest, FontsAndSpritesFromTheProgram)
{
    // A font id of -1 means no font and is answered without asking the source, as the empty
    // request list confirms.
    EXPECT_FALSE(resources->GetFont(-1));
    EXPECT_TRUE(fontAsks.empty());
    EXPECT_TRUE(resources->GetFont(4));
    EXPECT_EQ(fontAsks, std::vector<std::int32_t>{4});

    EXPECT_FALSE(resources->GetSprite(-1).has_value());
    const std::optional<game::WorldMapSprite> sprite = resources->GetSprite(70);
    ASSERT_TRUE(sprite.has_value());
    EXPECT_EQ((std::array{sprite->id, sprite->width, sprite->height, sprite->fullHeight}), (std::array{70, 64, 64, 64}));
    // The record is asked for once and kept.
    resources->GetSprite(70);
    EXPECT_EQ(sprites.keys, std::vector<std::uint64_t>{70});
}

}  // namespace
}  // namespace kor

namespace kor {
namespace {

TEST_F(WorldMapClientResourcesTest, TheSideTakesTheDefaultsOfFile10)
{
    ProgramWorldMapSide::Sources sources;
    sources.definitions = [this] { return manager.get(); };
    ProgramWorldMapSide side(std::move(sources), nullptr);
    // The side is made before the definitions are loaded and must find the record later by itself,
    // so a missing answer here must not be remembered.
    EXPECT_EQ(side.GetDefaults(), nullptr);
    LoadManager();
    // The cast gives null both for an absent record and for one of another type, so the assertion
    // below covers the two cases.
    const auto* record = dynamic_cast<const config::ColourDefaults*>(manager->GetDefaultsRecord(10));
    ASSERT_NE(record, nullptr);
    const game::WorldMapDefaults* defaults = side.GetDefaults();
    ASSERT_NE(defaults, nullptr);
    // The expected values come from the same conversion, so the comparison shows that the side
    // took its defaults from this record, not that the conversion itself is right.
    const game::WorldMapDefaults expected = game::ToWorldMapDefaults(*record);
    EXPECT_EQ(defaults->defaultAreaId, expected.defaultAreaId);
    EXPECT_EQ(defaults->fogFillColour, expected.fogFillColour);
    EXPECT_EQ(defaults->fontIds, expected.fontIds);
    EXPECT_EQ(side.GetDefaults(), defaults);  // kept while the record stays
}

// The pointer over the element icons of the state's last draw runs their hover triggers (element
// id, category, pointer); icons the draw left out, disabled elements and elements without a loaded
// definition never hover.
TEST_F(WorldMapClientResourcesTest, ThePointerOverDrawnElementIconsRunsTheirHoverTriggers)
{
    std::vector<std::array<std::int32_t, 5>> triggers;
    ProgramWorldMapSide::Sources sources;
    sources.definitions = [this] { return manager.get(); };
    // Five numbers are kept per trigger: type, element id, category, and the pointer's x and y.
    sources.runTrigger = [&triggers](std::int32_t type, std::int32_t id, std::int32_t category, std::int32_t x,
                                     std::int32_t y) { triggers.push_back({type, id, category, x, y}); };
    ProgramWorldMapSide side(std::move(sources), nullptr);
    EXPECT_FALSE(side.UpdateHover(10, 10));  // no state yet
    // The hover update looks for its icons in the state kept by the holder, so the new state has
    // to be placed there and not just created.
    side.GetHolder().state = side.CreateState();
    auto* state = dynamic_cast<ClientWorldMapState*>(side.GetHolder().state.get());
    ASSERT_NE(state, nullptr);
    game::WorldMapState& map = state->GetMap();
    const auto icon = [](std::int32_t id, std::int32_t x, bool hidden) {
        game::WorldMapIcon placed;
        placed.elementId = id;
        placed.screenX = x;
        placed.screenY = 0;
        placed.screenWidth = 10;
        placed.screenHeight = 10;
        placed.hidden = hidden;
        return placed;
    };
    // Element 0 covers x 0 to 10 and element 1 covers 20 to 30, edges included, so the pointer at
    // 10 and at 30 still hits. The hidden icon of element 1 lies exactly over element 0; if it
    // were not skipped, element 1 would be triggered there as well.
    map.elementIcons = {icon(0, 0, false), icon(1, 20, false), icon(1, 0, true)};
    // Before the definitions load nothing is known of the elements: their triggers still run.
    EXPECT_TRUE(side.UpdateHover(10, 10));
    LoadManager();
    // Type 15 runs when the pointer enters an icon, 17 on an update while it is over one, and 16
    // when it leaves. Element 0 was entered before loading, so this call adds a 17 alone.
    EXPECT_TRUE(side.UpdateHover(5, 5));     // still over element 0: only the hover
    // Moving across gives three triggers in a fixed order: 16 for element 0, then 15 and 17 for
    // element 1, all with the new pointer position (30, 10).
    EXPECT_TRUE(side.UpdateHover(30, 10));   // from 0 to 1
    map.SetElementDisabled(1, true);
    // Nothing is added to the list here, not even a 16 for leaving element 1, so the expected
    // triggers end with the previous call's 17.
    EXPECT_FALSE(side.UpdateHover(30, 10));  // disabled: skipped, its hover flag kept
    using T = std::array<std::int32_t, 5>;
    // The test world's elements have no category (-1).
    EXPECT_EQ(triggers, (std::vector<T>{{15, 0, -1, 10, 10},
                                        {17, 0, -1, 10, 10},
                                        {17, 0, -1, 5, 5},
                                        {16, 0, -1, 30, 10},
                                        {15, 1, -1, 30, 10},
                                        {17, 1, -1, 30, 10}}));
}

}  // namespace
}  // namespace kor
