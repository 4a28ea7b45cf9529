#include "sk2client/services/EffectListParts.h"

#include "content/kx5/ArchiveDescriptor.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/entities/testing/RootedWorld.h"
#include "game/forgeline5/entities/SpriteSetCache.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/models/ModelActivity.h"
#include "graphics/ui/gui/testing/RecordingGuiCanvas.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "graphics/ui/sprites/testing/SpriteSetWriter.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/SubjectCommandSide.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/testing/ShellFakes.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

// A shell host that holds the world holder part.
struct HostWithWorlds {
    HostWithWorlds()
    {
        std::unique_ptr<WorldHolderSide> part = MakeWorldHolderPart(host);
        holder = &part->GetHolder();
        host.AdoptPart(ClientPart::WorldHolder, std::move(part));
    }
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    game::WorldInstanceHolder* holder = nullptr;
};

// Projectile graphics come through the spot-animation services given (none: nothing loads), and
// their models join the tick's animated models, which the game view prepares for animation.
TEST(EffectListPartsTest, ProjectileModelsJoinTheTicksAnimatedModels)
{
    HostWithWorlds worlds;
    ClientEffectEnvironment environment(worlds.host);
    EXPECT_EQ(environment.GetGraphicServices(), nullptr);
    ClientSpotAnimServices services(worlds.host, environment, "projectile", "projectile attachment");
    environment.SetSpotAnimServices(&services);
    EXPECT_EQ(environment.GetGraphicServices(), &services);

    TickAnimatedModels().Release();
    const auto model = MakeShared<EntityAnimatedModel>();
    model->SetModel(graphics::MakeRuntimeModel());
    environment.ListAnimatedModel(*model);
    environment.ListAnimatedModel(*model);
    EXPECT_EQ(TickAnimatedModels().GetSize(), 1u) << "once per tick";
    TickAnimatedModels().Release();
}

// The three lists are the entity service's parts; projectiles go into the holder's current world,
// and every main-state change empties the lists.
TEST(EffectListPartsTest, ListsUseTheHoldersWorldAndEmptyOnMainStateChanges)
{
    HostWithWorlds worlds;
    testing::FakeShellHost& host = worlds.host;
    game::WorldInstanceHolder& holder = *worlds.holder;

    EXPECT_FALSE(MakeEffectListPart(ClientPart::NpcMap, host));
    ASSERT_TRUE(dynamic_cast<SpotAnimsPart*>(MakeEffectListPart(ClientPart::SpotAnims, host).get()));
    ASSERT_TRUE(dynamic_cast<HintSlotsPart*>(MakeEffectListPart(ClientPart::FixedHolderA, host).get()));
    ASSERT_TRUE(dynamic_cast<TilePathSlotsPart*>(MakeEffectListPart(ClientPart::FixedHolderB, host).get()));
    ASSERT_TRUE(dynamic_cast<WorldMarkersPart*>(MakeEffectListPart(ClientPart::FadingObjects, host).get()));
    SubsystemHandle part = MakeEffectListPart(ClientPart::Projectiles, host);
    auto* projectiles = dynamic_cast<ProjectilesPart*>(part.get());
    ASSERT_TRUE(projectiles);

    game::ProjectileLaunch launch;
    launch.startCycle = 1;
    launch.endCycle = 3;
    projectiles->GetList().Spawn(launch);
    EXPECT_EQ(projectiles->GetList().Size(), 0u);  // no world yet
    ClientEffectEnvironment environment(host);
    EXPECT_EQ(environment.FindRoofLevelBelow(2, 3200, 3200), 4);
    EXPECT_FALSE(environment.IsInRoofArea(1, 3200, 3200));
    EXPECT_FALSE(environment.IsRoofSearchOn());

    holder.CreateWorld({}, 50, 50, 52, 52);
    ASSERT_TRUE(holder.GetCurrentWorld());
    // The world's roof search answers: on, nothing hidden before a search marks tiles, no roofs.
    EXPECT_TRUE(environment.IsRoofSearchOn());
    EXPECT_FALSE(environment.IsInRoofArea(1, 51 * 64, 51 * 64));
    EXPECT_EQ(environment.FindRoofLevelBelow(3, 51 * 64, 51 * 64), 4);
    // Its ground answers; a square that has not loaded is ground 0 and not loaded terrain.
    EXPECT_EQ(environment.GetGroundQuery(), holder.GetCurrentWorld()->GetGroundQuery());
    EXPECT_EQ(environment.GetTileFlags(), holder.GetCurrentWorld()->GetTileFlagsQuery());
    EXPECT_EQ(environment.GetGroundHeight(0, 51 * 512.0f, 51 * 512.0f), 0);
    EXPECT_FALSE(environment.IsTerrainLoadedAt(51 * 512.0f, 51 * 512.0f));
    EXPECT_FALSE(environment.FindNpc(3));
    EXPECT_FALSE(environment.GetLocalPlayer());
    projectiles->GetList().Spawn(launch);
    EXPECT_EQ(projectiles->GetList().Size(), 1u);
    EXPECT_EQ(holder.GetCurrentWorld()->GetRootNode()->GetChildren().Size(), 1u);
    // Without definitions the graphic never loads; the projectile still expires.
    for (std::int32_t cycle = 100; cycle <= 103; ++cycle)
        projectiles->GetList().Tick(cycle, 0);
    EXPECT_EQ(projectiles->GetList().Size(), 1u);
    projectiles->GetList().Tick(104, 0);
    EXPECT_EQ(projectiles->GetList().Size(), 0u);

    projectiles->GetList().Spawn(launch);
    projectiles->OnMainStateChange(30, 30);
    EXPECT_EQ(projectiles->GetList().Size(), 0u);
    EXPECT_EQ(holder.GetCurrentWorld()->GetRootNode()->GetChildren().Size(), 0u);
    holder.Reset();
}

// Spot animations are entities under the current world's root; while the definitions are not
// loaded they wait, and a main-state change takes them and their nodes away.
TEST(EffectListPartsTest, SpotAnimationsAreEntitiesOfTheCurrentWorld)
{
    HostWithWorlds worlds;
    game::WorldInstanceHolder& holder = *worlds.holder;
    SubsystemHandle part = MakeEffectListPart(ClientPart::SpotAnims, worlds.host);
    auto* spotAnims = dynamic_cast<SpotAnimsPart*>(part.get());
    ASSERT_TRUE(spotAnims);

    holder.CreateWorld({}, 50, 50, 52, 52);
    ASSERT_TRUE(holder.GetCurrentWorld());
    game::SpotAnimParams params;
    params.x = 51 * 512;
    params.z = 51 * 512;
    game::SpotAnimOptions options;
    options.id = 5;
    spotAnims->GetList().Spawn(params, options);
    ASSERT_EQ(spotAnims->GetList().GetLiveCount(), 1u);
    graphics::SceneNode* root = holder.GetCurrentWorld()->GetRootNode();
    ASSERT_EQ(root->GetChildren().Size(), 1u);
    auto* entity = dynamic_cast<game::SpotAnimEntity*>(root->GetChildren()[0]->GetOwner());
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->GetId(), 5);
    EXPECT_EQ(entity->GetNode()->localPosition.x, 51.0f * 512.0f);
    for (std::int32_t cycle = 1; cycle <= 3; ++cycle)
        spotAnims->GetList().Tick(cycle);
    EXPECT_EQ(spotAnims->GetList().GetLiveCount(), 1u) << "the definitions are not loaded yet";
    spotAnims->OnMainStateChange(30, 30);
    EXPECT_EQ(spotAnims->GetList().GetLiveCount(), 0u);
    EXPECT_EQ(root->GetChildren().Size(), 0u);
    holder.Reset();
}

// The counts are logged once per change; a missing part counts nothing.
TEST(EffectListPartsTest, CountsAreLoggedWhenTheyChange)
{
    HostWithWorlds worlds;
    worlds.host.AdoptPart(ClientPart::FixedHolderB, MakeEffectListPart(ClientPart::FixedHolderB, worlds.host));
    worlds.host.AdoptPart(ClientPart::Projectiles, MakeEffectListPart(ClientPart::Projectiles, worlds.host));
    EffectListCountLog log;
    EXPECT_EQ(log.Note(EffectListCounts::Of(worlds.host)), "");
    worlds.holder->CreateWorld({}, 50, 50, 52, 52);
    game::ProjectileLaunch launch;
    launch.startCycle = 1;
    launch.endCycle = 3;
    worlds.host.Part<ProjectilesPart>(ClientPart::Projectiles).GetList().Spawn(launch);
    EXPECT_EQ(log.Note(EffectListCounts::Of(worlds.host)),
              "effects: 1 projectiles, 0 spot animations (0 kept), 0 world markers, 0 hints, 0 tile paths");
    EXPECT_EQ(log.Note(EffectListCounts::Of(worlds.host)), "");
    worlds.host.ClearParts();
    worlds.holder = nullptr;
}

// A spot animation an NPC lets go of (replaced in its slot, or with the NPC) goes back into the
// spot-animation pool and leaves the NPC's node.
TEST(EffectListPartsTest, SpotAnimationsOnNpcsAreReleasedIntoTheirPool)
{
    HostWithWorlds worlds;
    game::WorldInstanceHolder& holder = *worlds.holder;
    SubsystemHandle part = MakeEffectListPart(ClientPart::SpotAnims, worlds.host);
    auto* spotAnims = dynamic_cast<SpotAnimsPart*>(part.get());
    ASSERT_TRUE(spotAnims);
    holder.CreateWorld({}, 50, 50, 52, 52);
    ClientPathingContext context(worlds.host);
    shared_ptr<ClientNpc> npc = MakeMovingEntity<ClientNpc>(context, 4);
    ASSERT_TRUE(npc);
    holder.GetCurrentWorld()->GetRootNode()->AddChild(npc->GetNode());

    game::SpotAnimOptions options;
    options.id = 5;
    spotAnims->GetList().PlayOnEntity(0, *npc, {}, options);
    ASSERT_EQ(npc->GetNode()->GetChildren().Size(), 1u);
    options.id = 6;
    spotAnims->GetList().PlayOnEntity(0, *npc, {}, options);
    EXPECT_EQ(npc->GetNode()->GetChildren().Size(), 1u) << "the replaced one is released";
    auto* kept = dynamic_cast<game::SpotAnimEntity*>(npc->GetNode()->GetChildren()[0]->GetOwner());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->GetId(), 6);
    npc.Reset();
    holder.Reset();
}

// The program's sprite-set cache over a fake sprite archive, as part SharedObjectCaches.
class EffectSpriteSetsPart final : public SharedObjectCachesPart {
public:
    EffectSpriteSetsPart()
    {
        m_sprites.Init(reinterpret_cast<graphics::TextureManager*>(&m_owner), &store, &m_archive);
    }
    void LoadDefaultIds() override {}
    game::SpriteSetCache* GetSpriteSets() override { return &m_sets; }

    graphics::testing::FakeSpriteStore store;
    // The gameplay defaults the cache takes its slot ids from (none: the slots stay empty).
    const config::GameplayDefaults* defaults = nullptr;

private:
    graphics::testing::FakeSpriteTextures m_textures;
    config::ArchiveDescriptor m_archive{8};
    graphics::SpriteCache m_sprites{m_textures, [] { return std::int64_t{0}; }};
    int m_owner = 0;
    game::SpriteSetCache m_sets{m_sprites, store, m_archive, [this] { return defaults; }};
};

// With a sprite set the world markers are made (none without one); the icon is the set's first
// picture, of no size while the set's group is still on its way.
TEST(EffectListPartsTest, WorldMarkersTakeTheirIconFromTheSpriteSets)
{
    HostWithWorlds worlds;
    auto sets = std::make_unique<EffectSpriteSetsPart>();
    graphics::testing::FakeSpriteStore& store = sets->store;
    worlds.host.AdoptPart(ClientPart::SharedObjectCaches, std::move(sets));
    worlds.holder->CreateWorld({}, 50, 50, 52, 52);
    SubsystemHandle part = MakeEffectListPart(ClientPart::FadingObjects, worlds.host);
    game::WorldMarkerList& markers = dynamic_cast<WorldMarkersPart&>(*part).GetList();
    const game::MarkerCoordinate at{0, 51 * 512 + 256, 0, 51 * 512 + 256};

    EXPECT_FALSE(markers.Create(at, {}, -1)) << "neither icon nor model";
    const std::vector<graphics::testing::PaletteSprite> pictures{
        {0, 0, 6, 5, 0, std::vector<std::uint8_t>(30, 1), {}}, {0, 0, 2, 2, 0, std::vector<std::uint8_t>(4, 1), {}}};
    store.SetGroup(7, graphics::testing::WritePaletteSet(8, 8, {0x405060}, pictures));
    store.SetAnswer(7, graphics::testing::FakeSpriteStore::Answer::Pending);
    markers.SetAppearance(7, -1);
    game::WorldMarker* marker = markers.Create(at, {}, -1);
    ASSERT_TRUE(marker);
    ASSERT_TRUE(marker->GetIcon());
    EXPECT_EQ(marker->GetIcon()->GetFrameWidth(), 0);
    EXPECT_FALSE(marker->GetIcon()->GetSprite());
    store.SetAnswer(7, graphics::testing::FakeSpriteStore::Answer::Ready);
    EXPECT_EQ(marker->GetIcon()->GetFrameWidth(), 6);
    EXPECT_EQ(marker->GetIcon()->GetFrameHeight(), 5);
    EXPECT_TRUE(marker->GetIcon()->GetSprite());
    EXPECT_EQ(markers.Size(), 1u);
    part.reset();
    worlds.host.ClearParts();
    worlds.holder = nullptr;
}

// A script's fading-object ids are the walk markers' look (icon set, model), over the walk flag's
// default from then on; a negative id drops that one, and a world reset keeps the look.
TEST(EffectListPartsTest, AScriptsFadingObjectIdsGiveTheWalkMarkersTheirLook)
{
    HostWithWorlds worlds;
    auto setsPart = std::make_unique<EffectSpriteSetsPart>();
    EffectSpriteSetsPart& setsOwner = *setsPart;
    game::SpriteSetCache& sets = *setsPart->GetSpriteSets();
    worlds.host.AdoptPart(ClientPart::SharedObjectCaches, std::move(setsPart));
    config::GameplayDefaults defaults;
    defaults.markerIds[5] = 11;
    setsOwner.defaults = &defaults;
    sets.LoadDefaultIds();
    auto markersPart = std::make_unique<WorldMarkersPart>(worlds.host);
    WorldMarkersPart& markersOwner = *markersPart;
    game::WorldMarkerList& markers = markersOwner.GetList();
    worlds.host.AdoptPart(ClientPart::FadingObjects, std::move(markersPart));
    markersOwner.TakeDefaultLook(&sets);
    EXPECT_EQ(markers.GetSpriteId(), 11);
    EXPECT_EQ(markers.GetModelId(), -1);

    const std::unique_ptr<opcode::SubjectSide> side = MakeProgramSubjectSide(worlds.host);
    side->SetFadingIds(14, 90);
    markersOwner.TakeDefaultLook(&sets);
    EXPECT_EQ(markers.GetSpriteId(), 14);
    EXPECT_EQ(markers.GetModelId(), 90);
    side->SetFadingIds(-1, 90);
    markersOwner.OnMainStateChange(30, 30);
    markersOwner.TakeDefaultLook(&sets);
    EXPECT_EQ(markers.GetSpriteId(), -1);
    EXPECT_EQ(markers.GetModelId(), 90);
    worlds.host.ClearParts();
    worlds.holder = nullptr;
}

// A view from straight above: the world point (x, y, z) shows at (x, z) of a 1,024 x 1,024 view.
class TopDownView final : public HudSceneView {
public:
    TopDownView()
    {
        m_viewProjection.m[0][0] = 1.0f / 512.0f;
        m_viewProjection.m[3][0] = -1.0f;
        m_viewProjection.m[1][1] = 0.0f;
        m_viewProjection.m[2][1] = -1.0f / 512.0f;
        m_viewProjection.m[3][1] = 1.0f;
        m_viewProjection.m[2][2] = 0.0f;
    }
    const math::Matrix4& GetView() const override { return m_view; }
    const math::Matrix4& GetViewProjection() const override { return m_viewProjection; }

private:
    math::Matrix4 m_view;
    math::Matrix4 m_viewProjection;
};

// Hints on NPCs wherever they stand (no ground to wait for, never blinking).
struct NpcHintEnvironment final : game::testing::WithEntityMaps<game::HintEnvironment> {
    shared_ptr<game::WorldServices> world = game::testing::RootedWorld::Make();
    game::testing::StandingEntity player{game::EntityKind::Player, 0.0f, 0.0f};
    game::Entity* GetLocalPlayer() override { return &player.entity; }
    shared_ptr<game::WorldServices> GetCurrentWorld() override { return world; }
    const game::WorldGroundQuery* GetGroundQuery() override { return nullptr; }
    std::int32_t GetGroundLevelAt(const game::SceneObject& object, const math::Vector3&) override
    {
        return object.GetLevel();
    }
    bool CanDecodeModels() override { return false; }
    const LoadResult& LoadCompanionModel(std::int32_t, shared_ptr<game::HintCompanionModel>&) override
    {
        return LoadResult::Pending();
    }
};

// The walk markers show the set the defaults name for the walk destination's flag, once the
// default ids are taken over. Over the game view a hint's picture (its icon index in the set of the
// hints' slot) hangs centred below its anchor, an index the set lacks draws nothing, and a world
// marker's icon pulses around the point above it with its fade as alpha.
TEST(EffectListPartsTest, TheGameViewShowsTheHintsAndTheWalkMarkersIcons)
{
    HostWithWorlds worlds;
    auto setsPart = std::make_unique<EffectSpriteSetsPart>();
    EffectSpriteSetsPart& setsOwner = *setsPart;
    game::SpriteSetCache& sets = *setsPart->GetSpriteSets();
    worlds.host.AdoptPart(ClientPart::SharedObjectCaches, std::move(setsPart));
    worlds.holder->CreateWorld({}, 0, 0, 2, 2);
    const std::vector<graphics::testing::PaletteSprite> flag{{0, 0, 6, 8, 0, std::vector<std::uint8_t>(48, 1), {}}};
    const std::vector<graphics::testing::PaletteSprite> hints{
        {0, 0, 4, 4, 0, std::vector<std::uint8_t>(16, 1), {}}, {0, 0, 10, 6, 0, std::vector<std::uint8_t>(60, 1), {}}};
    setsOwner.store.SetGroup(11, graphics::testing::WritePaletteSet(10, 8, {0xF0A0F0}, flag));
    setsOwner.store.SetGroup(12, graphics::testing::WritePaletteSet(10, 8, {0xFF30FF}, hints));

    SubsystemHandle markersPart = MakeEffectListPart(ClientPart::FadingObjects, worlds.host);
    auto& markersOwner = dynamic_cast<WorldMarkersPart&>(*markersPart);
    game::WorldMarkerList& markers = markersOwner.GetList();
    const game::MarkerCoordinate at{0, 300, 0, 400};
    markersOwner.TakeDefaultLook(&sets);
    EXPECT_FALSE(markers.Create(at, {}, -1)) << "no default ids yet";
    config::GameplayDefaults defaults;
    defaults.markerIds[3] = 12;
    defaults.markerIds[5] = 11;
    defaults.markerIds4[1] = 11;  // the inline images: the cache takes the ids over once they load
    setsOwner.defaults = &defaults;
    sets.LoadDefaultIds();
    markersOwner.TakeDefaultLook(&sets);
    const std::uint64_t created = worlds.host.nowMs;
    game::WorldMarker* marker = markers.Create(at, {}, -1);
    ASSERT_TRUE(marker);
    ASSERT_TRUE(marker->GetIcon());
    EXPECT_EQ(marker->GetIcon()->GetFrameWidth(), 6);

    NpcHintEnvironment environment;
    game::HintMarkerSlots slots(environment);
    game::testing::StandingEntity npc(game::EntityKind::Npc, 200.0f, 100.0f);
    game::testing::StandingEntity other(game::EntityKind::Npc, 700.0f, 100.0f);
    environment.world->GetRootNode()->AddChild(npc.entity.GetNode());
    environment.world->GetRootNode()->AddChild(other.entity.GetNode());
    environment.npcs[1] = &npc.entity;
    environment.npcs[2] = &other.entity;
    for (const auto& [slot, index, icon] : {std::tuple{0, 1, 1}, std::tuple{1, 2, 2}}) {
        game::HintMarkerRequest request;
        request.slot = slot;
        request.targetKind = game::kHintNpc;
        request.targetIndex = index;
        request.iconIndex = icon;
        slots.SetRequest(request);
    }
    slots.Tick();
    ASSERT_EQ(slots.GetMarkerCount(), 2);

    const TopDownView view;
    const EffectIconPass pass(view, {0, 0, 1024, 1024});
    graphics::RecordingGuiCanvas canvas;
    pass.DrawHints(slots, sets, canvas, 0);
    ASSERT_EQ(canvas.entries.size(), 1u) << "icon 2 is not in the set";
    EXPECT_EQ(canvas.entries[0].call, graphics::RecordingGuiCanvas::Call::DrawSprite);
    EXPECT_EQ(canvas.entries[0].x0, 200 - 5);
    EXPECT_EQ(canvas.entries[0].y0, 100);
    EXPECT_EQ(canvas.entries[0].x1, 10);
    EXPECT_EQ(canvas.entries[0].y1, 6);
    EXPECT_EQ(canvas.entries[0].colour, 0xFFFFFFFFu);

    canvas.entries.clear();
    pass.DrawMarkers(markers, canvas, created + 50);
    ASSERT_EQ(canvas.entries.size(), 1u);
    const graphics::RecordingGuiCanvas::Entry& icon = canvas.entries[0];
    EXPECT_NEAR(icon.x0 + icon.x1 / 2, 300, 1);
    EXPECT_LE(icon.y0, 400);
    EXPECT_GE(icon.y0 + icon.y1, 400 - 8);
    EXPECT_EQ(icon.colour & 0xFFu, 127u) << "half way into its fade";

    // Behind the camera nothing shows.
    npc.entity.SetPosition({200.0f, 0.0f, -100.0f});
    canvas.entries.clear();
    pass.DrawHints(slots, sets, canvas, 0);
    EXPECT_TRUE(canvas.entries.empty());
    slots.Clear();
    markersPart.reset();
    worlds.host.ClearParts();
    worlds.holder = nullptr;
}

}  // namespace
}  // namespace kor
