// The program's subject commands and scenery mounts find their locations in the current world's
// scenery: the square's cell container, by definition id on a tile or by the mount's full key; the
// subject commands' view, ground and camera answer nothing until the world and the game view have
// them.
#include "game/forgeline5/config/LocationChange.h"
#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/SceneryContainer.h"
#include "game/forgeline5/world/SceneryInstances.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "sk2client/commands/opcodes/SubjectSide.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/SubjectCommandSide.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/testing/ShellFakes.h"
#include "ui/SubjectMounts.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

// Square (1, 2) of a world over squares 0..3: its world tiles start at (64, 128).
constexpr std::int32_t kSquareX = 1;
constexpr std::int32_t kSquareZ = 2;
constexpr std::int32_t kTileX = 64 + 8;
constexpr std::int32_t kTileZ = 128 + 8;
constexpr std::int32_t kDoor = 9;
constexpr std::uint8_t kDoorShape = 10;

class SubjectSceneryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
        holder = &holderPart->GetHolder();
        host.AdoptPart(ClientPart::WorldHolder, std::move(holderPart));
    }
    void TearDown() override { host.ClearParts(); }

    // The square with an empty container over its first 16 x 16 tiles and a door placed there by a
    // location change.
    shared_ptr<game::SceneryEntity> PlaceDoor()
    {
        holder->CreateWorld({}, 0, 0, 3, 3);
        game::World* world = holder->GetCurrentWorld();
        game::SquareSlot& slot = world->GetSquareSlot(kSquareX, kSquareZ);
        slot.square = ObjectPool<game::MapSquare>::MakeShared(graphics::SceneNode::Create(8), shared_ptr<game::WorldServices>(),
                                                              static_cast<std::uint32_t>(kSquareX),
                                                              static_cast<std::uint32_t>(kSquareZ),
                                                              shared_ptr<game::SquareChunkTable>(), nullptr);
        slot.square->CreateContainerGrid();
        game::MapSquare::ContainerSlot* cell = slot.square->GetSceneryCell(kTileX - 64, kTileZ - 128);
        *cell = std::make_unique<game::SceneryContainer>(game::SceneryServices{}, graphics::SceneNode::Create(8),
                                                         shared_ptr<game::WorldServices>(), kSquareX, kSquareZ, 0, 0,
                                                         15, 15, game::PlacementList{});
        game::LocationChange change;
        change.kind = 2;
        change.locationId = kDoor;
        change.tileX = kTileX;
        change.tileZ = kTileZ;
        change.shape = kDoorShape;
        change.level = 0;
        return (*cell)->ApplyLocationChange(change);
    }

    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    game::WorldInstanceHolder* holder = nullptr;
};

TEST_F(SubjectSceneryTest, LocationsAreFoundByIdOnTheirTile)
{
    const std::unique_ptr<opcode::SubjectSide> subjects = MakeProgramSubjectSide(host);
    // No world yet: nothing.
    EXPECT_FALSE(subjects->FindLocation(kDoor, {0, kTileX, kTileZ}));
    const shared_ptr<game::SceneryEntity> door = PlaceDoor();
    ASSERT_TRUE(door);
    const shared_ptr<game::Entity> found = subjects->FindLocation(kDoor, {0, kTileX, kTileZ});
    EXPECT_EQ(found.Get(), static_cast<game::Entity*>(door.Get()));
    // Another id, tile or level, or a square without scenery: nothing.
    EXPECT_FALSE(subjects->FindLocation(kDoor + 1, {0, kTileX, kTileZ}));
    EXPECT_FALSE(subjects->FindLocation(kDoor, {0, kTileX + 1, kTileZ}));
    EXPECT_FALSE(subjects->FindLocation(kDoor, {1, kTileX, kTileZ}));
    EXPECT_FALSE(subjects->FindLocation(kDoor, {0, kTileX - 64, kTileZ}));
    // Without a definition the name is not known.
    EXPECT_EQ(subjects->LocationName(*door), std::nullopt);
}

// A shown member of a scenery batch in the tile's container is a location as well: found by its id
// on its tile and level, not once it is removed.
TEST_F(SubjectSceneryTest, BatchedLocationsAreFoundByIdOnTheirTile)
{
    constexpr std::int32_t kLamp = 12;
    const std::unique_ptr<opcode::SubjectSide> subjects = MakeProgramSubjectSide(host);
    ASSERT_TRUE(PlaceDoor());
    game::SceneryInstanceRecord record;
    record.key = 1;
    record.tileX = kTileX + 1;
    record.tileZ = kTileZ;
    record.hasEntity = true;
    record.definitionId = kLamp;
    record.bounds = {{0.0f, 0.0f, 0.0f}, {100.0f, 100.0f, 100.0f}};
    const auto batch = MakeShared<game::SceneryBatchGroup>(graphics::SceneNode::Create(1), shared_ptr<game::WorldServices>(),
                                                           game::SceneryGroupServices{},
                                                           std::vector<game::SceneryInstanceRecord>{record}, true, false);
    game::SquareSlot& slot = holder->GetCurrentWorld()->GetSquareSlot(kSquareX, kSquareZ);
    (*slot.square->GetSceneryCell(kTileX - 64, kTileZ - 128))->GetGroup(0).entities.push_back(batch);

    const shared_ptr<game::Entity> found = subjects->FindLocation(kLamp, {0, kTileX + 1, kTileZ});
    ASSERT_TRUE(found);
    EXPECT_EQ(found.Get(), static_cast<game::Entity*>(batch->GetRecords()[0].instance.Get()));
    EXPECT_TRUE(opcode::IsLocation(found.Get()));
    EXPECT_EQ(subjects->LocationName(*found), std::nullopt) << "no definitions";
    EXPECT_FALSE(subjects->FindLocation(kLamp, {1, kTileX + 1, kTileZ}));
    EXPECT_FALSE(subjects->FindLocation(kLamp, {0, kTileX, kTileZ}));
    ASSERT_TRUE(batch->RemoveAt(kLamp, 0, kTileX + 1, kTileZ, 10));
    EXPECT_FALSE(subjects->FindLocation(kLamp, {0, kTileX + 1, kTileZ}));
}

TEST_F(SubjectSceneryTest, SceneryMountsFollowTheirObject)
{
    const std::unique_ptr<ui::MountSubjectWorld> mounts = MakeProgramMountWorld(host);
    const ui::SceneryMountKey key{kDoor, kDoorShape, 0, 0, kTileX, kTileZ};
    ui::SceneryMount mount(*mounts, 700, 5 << 16 | 1, 1, key);
    // No world: closed.
    EXPECT_FALSE(mount.UpdateSubject());
    const shared_ptr<game::SceneryEntity> door = PlaceDoor();
    ASSERT_TRUE(door);
    const ui::SceneryMountLookup lookup = mounts->FindScenery(key, kSquareX, kSquareZ, 8, 8);
    EXPECT_TRUE(lookup.found);
    EXPECT_EQ(lookup.form, 1);
    EXPECT_EQ(lookup.definitionId, kDoor);
    EXPECT_EQ(lookup.entity.Get(), static_cast<game::Entity*>(door.Get()));
    // Present: stays open (no runner here, so nothing runs).
    EXPECT_TRUE(mount.UpdateSubject());
    // Another shape class on the tile or another square: not found.
    EXPECT_FALSE(mounts->FindScenery({kDoor, 0, 0, 0, kTileX, kTileZ}, kSquareX, kSquareZ, 8, 8).found);
    EXPECT_FALSE(mounts->FindScenery(key, kSquareX + 1, kSquareZ, 8, 8).found);
}

TEST_F(SubjectSceneryTest, ViewGroundAndCameraWaitForTheirSources)
{
    const std::unique_ptr<opcode::SubjectSide> subjects = MakeProgramSubjectSide(host);
    // No scene manager, no world: no view, height or direction.
    EXPECT_FALSE(subjects->WorldView(nullptr).present);
    EXPECT_EQ(subjects->GroundHeight(0, 1000.0f, 1000.0f), std::nullopt);
    EXPECT_EQ(subjects->CameraDirection(), std::nullopt);
    // A world without loaded squares and a scene manager that has drawn no picture and whose
    // cameras are not ready: still nothing.
    holder->CreateWorld({}, 0, 0, 3, 3);
    host.AdoptPart(ClientPart::SceneManager, MakeSceneManagerPart(host, std::nullopt));
    EXPECT_FALSE(subjects->WorldView(nullptr).present);
    EXPECT_EQ(subjects->GroundHeight(0, 1000.0f, 1000.0f), std::nullopt);
    EXPECT_EQ(subjects->CameraDirection(), std::nullopt);
}

// The view's viewport is the game view's rectangle where it stands on screen (the lobby keeps its
// game view in a corner): projected points land there, not at the screen's corner.
TEST_F(SubjectSceneryTest, TheViewportIsWhereTheGameViewStands)
{
    const std::unique_ptr<opcode::SubjectSide> subjects = MakeProgramSubjectSide(host);
    EXPECT_EQ(subjects->WorldView(nullptr).viewport, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    std::unique_ptr<SceneManagerSide> scene = MakeSceneManagerPart(host, std::nullopt);
    scene->SetGameViewRect({936, 492, 320, 180});
    host.AdoptPart(ClientPart::SceneManager, std::move(scene));
    EXPECT_EQ(subjects->WorldView(nullptr).viewport, (std::array<float, 4>{936.0f, 492.0f, 320.0f, 180.0f}));
}

}  // namespace
}  // namespace kor
