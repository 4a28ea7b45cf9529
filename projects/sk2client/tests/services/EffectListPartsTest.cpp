#include "sk2client/services/EffectListParts.h"

#include "content/kx5/ArchiveDescriptor.h"
#include "game/forgeline5/entities/SpriteSetCache.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "graphics/ui/sprites/testing/SpriteSetWriter.h"
#include "sk2client/services/MovingEntitySide.h"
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

private:
    graphics::testing::FakeSpriteTextures m_textures;
    config::ArchiveDescriptor m_archive{8};
    graphics::SpriteCache m_sprites{m_textures, [] { return std::int64_t{0}; }};
    int m_owner = 0;
    game::SpriteSetCache m_sets{m_sprites, store, m_archive, [] { return nullptr; }};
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

}  // namespace
}  // namespace kor
