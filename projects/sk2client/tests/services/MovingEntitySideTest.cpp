// The client's moving entities: their pools, their action variants and the route line a run logs.
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/GameViewWorldSide.h"
#include "sk2client/services/NpcListSide.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/SubjectCommandSide.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/client/Client.h"
#include "sk2client/services/DefinitionManagerSide.h"
#include "test-world/AnimationWorld.h"

#include "core/ObjectPool.h"
#include "core/io/ByteReader.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/MovementAnimType.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/entities/moving/SequenceMovingAnimator.h"
#include "game/forgeline5/entities/testing/RecordingEntitySounds.h"
#include "game/forgeline5/entities/testing/ScriptedMovingAnimator.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/entities/pools/WorldObjectPools.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/WorldObjectQuery.h"
#include "game/forgeline5/world/scene/OcclusionQuery.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/animation/SequenceGroupRegistry.h"
#include "game/forgeline5/entities/AttachmentPose.h"
#include "graphics/animation/testing/ModelDoubles.h"
#include "graphics/forgeline7/particles/ParticleOperators.h"
#include "graphics/forgeline7/particles/ParticleSystem.h"
#include "graphics/forgeline7/particles/ParticleSystemManager.h"
#include "graphics/forgeline7/particles/AttachedEffectSet.h"
#include "graphics/forgeline7/particles/testing/MemoryParticleTypes.h"
#include "graphics/forgeline7/particles/testing/ParticleDefinitionWriter.h"
#include "graphics/forgeline7/particles/testing/ParticleTypeWriter.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelActivity.h"
#include "graphics/models/ModelParts.h"
#include "graphics/models/testing/GeometryBuilder.h"
#include "graphics/models/testing/PoseProviderDouble.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/RenderObject.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneParticles.h"
#include "graphics/view/testing/RecordingKit.h"
#include "graphics/shaders/effects/EffectRegistry.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <numbers>

#include <vector>

namespace kor {
namespace {

// Builds the NPC's model as body, ready at once.
bool BuildReadyModel(ClientNpc& npc, const shared_ptr<graphics::AssetModel>& body)
{
    return npc.BuildModel([&](std::int32_t, util::AsyncModel& slot) -> const LoadResult& {
        slot.Set(body);
        return LoadResult::Ready();
    });
}

// NPCs alive at once: the first block holds 64, the 65th adds a block of 64 and the 129th one of
// 128 (each new block as large as all before it).
TEST(MovingEntitySideTest, NpcPoolGrowsByDoubling)
{
    ObjectPool<ClientNpc> pool;
    std::vector<shared_ptr<ClientNpc>> alive;
    auto make = [&](std::int32_t index) {
        alive.push_back(pool.Create(graphics::SceneNode::Create(0), shared_ptr<game::WorldServices>(), index,
                                    game::GetStillPathingContext()));
    };
    for (std::int32_t i = 0; i < 64; ++i)
        make(i);
    ASSERT_EQ(pool.GetBlockCount(), 1u);
    EXPECT_EQ(pool.GetBlock(0).capacity, 64u);
    make(64);
    ASSERT_EQ(pool.GetBlockCount(), 2u);
    EXPECT_EQ(pool.GetBlock(1).capacity, 64u);
    for (std::int32_t i = 65; i < 128; ++i)
        make(i);
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    make(128);
    ASSERT_EQ(pool.GetBlockCount(), 3u);
    EXPECT_EQ(pool.GetBlock(2).capacity, 128u);
    EXPECT_EQ(alive[128]->GetIndex(), 128);
    alive.clear();
    EXPECT_EQ(pool.GetBlock(0).live, 0u) << "the last reference gives the slot back";
}

// Without a sequence source the entity gets no player (it plays nothing); with one, known sequences
// play without a model (the program builds none yet) and unknown ones wait.
TEST(MovingEntitySideTest, MovingEntitiesPlayTheSequencesOfTheSource)
{
    EXPECT_EQ(MakeMovingAnimator(nullptr), nullptr);

    game::testing::SequenceSourceDouble sequences;
    sequences.Add(10);
    std::unique_ptr<game::MovingAnimator> animator = MakeMovingAnimator(&sequences);
    ASSERT_NE(animator, nullptr);
    for (const std::int32_t id : {10, 11}) {
        animator->StopAction();
        animator->QueueAction({0, 0, 1, 0, false, 5});
        ASSERT_TRUE(animator->SetActionSequence(id, 0));
        animator->Update(2, 0);
        EXPECT_EQ(animator->GetActionCurrentId(), id == 10 ? 10 : -1) << id;
        EXPECT_EQ(animator->GetActionPendingId(), id == 10 ? -1 : 11) << id;
        EXPECT_FALSE(animator->HasModel());
    }
}

TEST(MovingEntitySideTest, NpcSequencesBecomeActionVariantsAndTheRouteIsDescribed)
{
    ClientNpc npc(graphics::SceneNode::Create(0), {}, 17, game::GetStillPathingContext());
    npc.PlaySequence({5, 6, 7, 8}, 2, 100, 3);
    EXPECT_EQ(npc.GetMoveOverrides(), (std::vector<std::int32_t>{5, 6, 7, 8}));
    const std::int32_t none[4] = {-1, -1, -1, -1};
    npc.SetMovementOverrides(none, 0, false, 0, 0, 0, false);
    EXPECT_TRUE(npc.GetMoveOverrides().empty());

    npc.Teleport(0, {1, 5120.0f, 0.0f, 6144.0f}, true);
    npc.AddRouteStep({1, 5632.0f, 0.0f, 6144.0f}, &game::MoveSpeed::Walk, false);
    EXPECT_EQ(DescribeRoute(npc), "npc 17 level 1 at (5120, 6144), route: (5120, 6144) (5376, 6144) (5632, 6144)");
}

// NPC stack priorities from the definition's fields, the update's override, the size and the
// option mode; none without a definition.
TEST(MovingEntitySideTest, NpcStackPrioritiesWeighTheDefinitionsFields)
{
    game::NpcDefinitionInfo plain;
    game::NpcDefinitionInfo flagged;
    flagged.priorityFlag = true;
    game::NpcDefinitionInfo valueless;
    valueless.noPriorityValue = true;
    game::NpcDefinitionInfo valued;
    valued.priorityValue = 7;
    valued.optionPriorityFlag = true;
    struct Case {
        std::optional<game::NpcDefinitionInfo> definition;
        std::optional<std::int8_t> override;
        std::int32_t size;
        std::int32_t mode;
        std::int16_t expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 1, 0, -1},
        {plain, std::nullopt, 1, 0, 1 + 16 + 0x80 + 0x100 + 1},
        {plain, std::nullopt, 6, 0, 1 + 0x80 + 0x100 + 1},
        {plain, std::nullopt, 1, 2, 1 + 16 + 0x100 + 1},
        {flagged, std::int8_t{50}, 1, 0, 1 + 16 + 0x80 + 0x400 + 1},
        {valueless, std::int8_t{50}, 1, 0, 1 + 16 + 0x80 + 1},
        {valued, std::nullopt, 1, 0, 1 + 16 + 0x40 + 0x100 + 7 + 1},
        {valued, std::int8_t{-5}, 1, 1, 1 + 16 + 0x20 + 0x100 - 5 + 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NpcStackPriority(c.definition, c.override, c.size, c.mode), c.expected)
            << "size " << c.size << " mode " << c.mode;

    // The tick's weights: a hint mark, the stacking's hiding, a started bar, the target; clamped.
    const std::int16_t base = 1 + 16 + 0x80 + 0x100 + 1;
    struct WeightCase {
        NpcStackWeights weights;
        std::int16_t expected;
    };
    const WeightCase weighted[] = {
        {{true, false, false, false}, static_cast<std::int16_t>(base + 0x800)},
        {{false, true, false, false}, static_cast<std::int16_t>(base - 1)},
        {{false, false, true, false}, static_cast<std::int16_t>(base + 2)},
        {{false, false, false, true}, static_cast<std::int16_t>(base + 0x7ff)},
        {{true, false, true, true}, static_cast<std::int16_t>(base + 0x800 + 2 + 0x7ff)},
    };
    for (const WeightCase& c : weighted)
        EXPECT_EQ(NpcStackPriority(plain, std::nullopt, 1, 0, c.weights), c.expected) << c.expected;
    EXPECT_EQ(NpcStackPriority(std::nullopt, std::nullopt, 1, 0, {true, false, true, true}), -1);
    EXPECT_EQ(NpcStackPriority(plain, std::nullopt, -20000, 0, {true, false, true, true}), 32767);
}

// A bar counts as started once its first track's first state has begun.
TEST(MovingEntitySideTest, AnNpcsStartedBarWeighsInItsStackPriority)
{
    game::OverheadMarkers empty(4, 3, 2);
    EXPECT_FALSE(HasStartedBar(nullptr, 100));
    EXPECT_FALSE(HasStartedBar(&empty, 100));

    ClientNpc npc(graphics::SceneNode::Create(0), {}, 21, game::GetStillPathingContext());
    game::HealthBarUpdate bar;
    bar.type = 0;
    bar.startCycle = 50;
    bar.start = 255;
    bar.end = 128;
    bar.duration = 10;
    struct OneBar final : game::OverheadTypeLookup {
        shared_ptr<config::OverheadMarkType> FindMarkerType(std::int32_t) override { return {}; }
        shared_ptr<config::OverheadBarType> FindBarType(std::int32_t) override
        {
            return MakeShared<config::OverheadBarType>(nullptr, 0);
        }
    } types;
    npc.GetOverheadMarks().UseTypes(&types);
    npc.SetHealthBar(bar);
    ASSERT_TRUE(npc.GetOverheadMarks().Get());
    npc.UpdateAnimation(49, false, false, false);
    EXPECT_FALSE(npc.GetStackWeights().barStarted);
    npc.UpdateAnimation(50, false, true, true);
    const NpcStackWeights weights = npc.GetStackWeights();
    EXPECT_TRUE(weights.barStarted);
    EXPECT_TRUE(weights.marked);
    EXPECT_TRUE(weights.target);
    EXPECT_FALSE(weights.stackedHidden);
}

// The client's NPCs and players stack through their slots: of two standing NPCs of one priority on
// a tile only the later stays shown, the player under them is hidden (in its own fields, which the
// player list reads), an NPC whose route leads on is never hidden; nothing is hidden before a
// stacking has given a priority.
TEST(MovingEntitySideTest, TheTileStackingHidesStackedNpcsAndPlayers)
{
    game::PathingContext& context = game::GetStillPathingContext();
    ClientNpc first(graphics::SceneNode::Create(0), {}, 1, context);
    ClientNpc second(graphics::SceneNode::Create(0), {}, 2, context);
    ClientNpc behind(graphics::SceneNode::Create(0), {}, 3, context);
    ClientNpc leaving(graphics::SceneNode::Create(0), {}, 4, context);
    ClientPlayer player(graphics::SceneNode::Create(0), {}, 5, 0, context);
    const game::CoordFine tile{0, 5 * 512 + 256, 0.0f, 7 * 512 + 256};
    const game::CoordFine next{0, tile.x + 512, 0.0f, tile.z};
    for (game::PathingEntity* entity : std::initializer_list<game::PathingEntity*>{&first, &second, &player})
        entity->Teleport(0, tile, true);
    behind.Teleport(0, next, true);
    leaving.Teleport(0, next, true);
    leaving.AddRouteStep({0, next.x + 512, 0.0f, next.z}, &game::MoveSpeed::Walk, false);
    EXPECT_TRUE(leaving.GetStackSlot().HasRouteAhead());
    EXPECT_FALSE(first.GetStackSlot().HasRouteAhead());
    EXPECT_TRUE(first.GetStackSlot().IsShown()) << "no stacking yet";
    EXPECT_EQ(first.GetStackSlot().GetWorldPosition().z, tile.z);

    const std::optional<game::NpcDefinitionInfo> definition = game::NpcDefinitionInfo{};
    std::vector<StackableEntity*> npcs;
    for (ClientNpc* npc : {&first, &second, &behind, &leaving}) {
        npc->GetStackSlot().SetStackPriority(NpcStackPriority(definition, std::nullopt, 1, 0));
        npcs.push_back(&npc->GetStackSlot());
    }
    player.GetStackSlot().SetStackPriority(PlayerStackPriority(player, false));
    EXPECT_LT(player.stackPriority, first.GetStackSlot().GetStackPriority());
    std::vector<StackableEntity*> players{&player.GetStackSlot()};
    TileStacking stacking;
    const math::Vector3 local{tile.x, 0.0f, tile.z};
    stacking.Update(&local, 1, players, npcs);

    EXPECT_FALSE(first.GetStackSlot().IsShown());
    EXPECT_TRUE(second.GetStackSlot().IsShown()) << "first of equals hidden, the last one stays";
    EXPECT_FALSE(behind.GetStackSlot().IsShown());
    EXPECT_TRUE(leaving.GetStackSlot().IsShown()) << "a route ahead is never hidden";
    EXPECT_TRUE(player.stackedHidden);
    EXPECT_FALSE(player.IsOnScreen()) << "a higher priority stands there";
}

// An NPC answers with the definition the list bound to it until a different definition id arrives
// (a transformation); the same id again keeps it.
TEST(MovingEntitySideTest, ANewDefinitionIdDropsTheBoundDefinition)
{
    ClientNpc npc(graphics::SceneNode::Create(0), {}, 20, game::GetStillPathingContext());
    EXPECT_FALSE(npc.GetDefinition(false)) << "nothing bound yet";
    npc.SetDefinitionId(1);
    game::NpcDefinitionInfo info;
    info.size = 2;
    info.combatLevel = 12;
    info.name = "Lamplighter";
    npc.BindDefinition(info);
    ASSERT_TRUE(npc.GetDefinition(false));
    EXPECT_EQ(npc.GetDefinition(false)->name, "Lamplighter");
    EXPECT_EQ(npc.GetDefinition(true)->size, 2);
    npc.SetDefinitionId(1);
    EXPECT_TRUE(npc.IsDefinitionBound());
    npc.SetDefinitionId(4);
    EXPECT_FALSE(npc.IsDefinitionBound());
    EXPECT_FALSE(npc.GetDefinition(false));
    EXPECT_EQ(npc.GetDefinitionId(), 4);
}

// A bound NPC builds its definition's body through the builder until the model is held, and is then
// drawn (its node's owner is the drawable the world view collects) while it is in a world; a
// build without a model is not asked again, and a new definition id builds anew.
TEST(MovingEntitySideTest, ABoundNpcBuildsItsDefinitionsBodyAndDrawsIt)
{
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
    holderPart->GetHolder().CreateWorld({}, 50, 50, 52, 52);
    const shared_ptr<game::WorldServices> world(holderPart->GetHolder().GetCurrentWorldHandle());
    ClientNpc npc(graphics::SceneNode::Create(0), world, 21, game::GetStillPathingContext());
    const shared_ptr<graphics::AssetModel> body = graphics::MakeRuntimeModel();
    std::vector<std::int32_t> asked;
    const LoadResult* answer = &LoadResult::Pending();
    const auto build = [&](std::int32_t id, util::AsyncModel& slot) -> const LoadResult& {
        asked.push_back(id);
        if (answer->IsReady() && id == 7)
            slot.Set(body);
        return *answer;
    };

    EXPECT_FALSE(npc.BuildModel(build));
    EXPECT_TRUE(asked.empty()) << "nothing is built before the definition is bound";
    npc.SetDefinitionId(7);
    npc.BindDefinition({});
    EXPECT_FALSE(npc.BuildModel(build));
    EXPECT_FALSE(npc.IsDrawable()) << "pending";
    answer = &LoadResult::Ready();
    EXPECT_TRUE(npc.BuildModel(build));
    ASSERT_TRUE(npc.GetModel().Get());
    EXPECT_NE(npc.GetModel().Get().Get(), body.Get()) << "its own instance of the built body";
    EXPECT_TRUE(npc.BuildModel(build));
    EXPECT_EQ(asked, (std::vector<std::int32_t>{7, 7})) << "a held model is not built again";
    EXPECT_TRUE(npc.IsDrawable());
    EXPECT_EQ(dynamic_cast<graphics::RenderObject*>(npc.GetNode()->GetOwner()), &npc);

    npc.SetDefinitionId(8);
    EXPECT_FALSE(npc.IsDrawable()) << "another definition: the model goes";
    npc.BindDefinition({});
    EXPECT_FALSE(npc.BuildModel(build));
    EXPECT_TRUE(npc.GetModel().HasFailed()) << "ready without a model";
    EXPECT_FALSE(npc.BuildModel(build));
    EXPECT_EQ(asked, (std::vector<std::int32_t>{7, 7, 8})) << "a failed build is not asked again";

    ClientNpc away(graphics::SceneNode::Create(0), {}, 22, game::GetStillPathingContext());
    away.SetDefinitionId(7);
    away.BindDefinition({});
    EXPECT_TRUE(away.BuildModel(build));
    EXPECT_FALSE(away.IsDrawable()) << "no world";
}

// An NPC drawn with a model is near the pointer by its box's capsule but under it only on its
// model's triangles: the game view keeps them for the pointer query's precise test. The model holds
// two triangles standing apart at depth 5 of a view whose near plane lies at depth 1 (x, y scaled by
// 0.01): a 200 x 100 target shows them at pixels 88-96 and 104-112 across, 50-66 up, the gap
// between them inside the capsule.
TEST(MovingEntitySideTest, AnNpcDrawnWithAModelIsPickedByItsTriangles)
{
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
    holderPart->GetHolder().CreateWorld({}, 50, 50, 52, 52);
    game::World& world = *holderPart->GetHolder().GetCurrentWorld();
    const shared_ptr<game::WorldServices> services(holderPart->GetHolder().GetCurrentWorldHandle());
    const auto npc = MakeShared<ClientNpc>(graphics::SceneNode::Create(0), services, 21, game::GetStillPathingContext());

    const shared_ptr<graphics::AssetModel> body = graphics::MakeRuntimeModel();
    auto& built = static_cast<graphics::Model&>(*body);
    {
        kor::shared_ptr<graphics::PrimitiveData> data = graphics::PrimitiveData::Make();
        data->geometry = graphics::PrimitiveGeometry::Make();
        const std::int16_t corners[6][2] = {{-60, 0}, {-20, 0}, {-40, 160}, {20, 0}, {60, 0}, {40, 160}};
        for (const auto& [x, y] : corners) {
            data->geometry->indices.push_back(static_cast<std::uint16_t>(data->geometry->quantised.size()));
            data->geometry->quantised.push_back({x, y, 5, 0, 0});
        }
        built.AddLodMesh().AddPrimitive(std::move(data));
    }
    const float boundsMin[3] = {-60.0f, 0.0f, 4.0f};
    const float boundsMax[3] = {60.0f, 160.0f, 6.0f};
    std::copy(std::begin(boundsMin), std::end(boundsMin), built.boundsMin);
    std::copy(std::begin(boundsMax), std::end(boundsMax), built.boundsMax);
    npc->SetDefinitionId(7);
    npc->BindDefinition({});
    ASSERT_TRUE(BuildReadyModel(*npc, body));
    npc->GetModel().RefreshBounds(npc->GetNode());

    math::Matrix4 view;
    view.m[0][0] = 0.01f;
    view.m[1][1] = 0.01f;
    view.m[3][2] = -2.0f;
    view.m[2][3] = 1.0f;
    view.m[3][3] = 0.0f;
    const auto keep = [&] { return KeepMovingEntityPick(*npc, *npc, npc->GetModel(), view, view, 200, 100); };
    // Until the model is uploaded its triangles are not read: the capsule alone picks.
    ASSERT_TRUE(keep());
    EXPECT_FALSE(npc->IsOccluder());
    static_cast<graphics::Model&>(*npc->GetModel().Get()).loadState = 5;
    ASSERT_TRUE(keep());
    EXPECT_TRUE(npc->IsOccluder()) << "the query tests its triangles";

    const auto query = [](graphics::OcclusionQuery::Mode mode, float x0, float y0, float x1, float y1) {
        graphics::OcclusionQuery q;
        q.mode = mode;
        q.x0 = x0;
        q.y0 = y0;
        q.x1 = x1;
        q.y1 = y1;
        return q;
    };
    using Q = graphics::OcclusionQuery;
    EXPECT_TRUE(npc->TestOcclusion(query(Q::kPoint, 92.0f, 55.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(npc->TestOcclusion(query(Q::kPoint, 108.0f, 55.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(npc->TestOcclusion(query(Q::kPoint, 100.0f, 52.0f, 0.0f, 0.0f))) << "between the triangles";
    EXPECT_FALSE(npc->TestOcclusion(query(Q::kSegment, 100.0f, 52.0f, 100.0f, 60.0f)));
    EXPECT_TRUE(npc->TestOcclusion(query(Q::kSegment, 100.0f, 55.0f, 85.0f, 55.0f))) << "across an edge";

    // The world's pointer query over the frame's objects (window y from the top).
    game::PickList picked;
    const auto pick = [&](std::int32_t x, std::int32_t y) {
        world.GetFrameObjects().assign(1, shared_ptr<game::SceneObject>(npc));
        game::WorldObjectQuery::CollectInRect(picked, 1, world, x, y, 0, 200, 100, {0, 0, 200, 100}, view,
                                              game::WorldObjectQuery::GetPool());
        return picked.size() == 1 && picked[0].Get() == npc.Get();
    };
    EXPECT_TRUE(pick(92, 45));
    EXPECT_TRUE(pick(108, 45));
    EXPECT_FALSE(pick(100, 48)) << "the gap inside the capsule";

    // The triangles go with the query's shape.
    npc->KeepPickShape(std::nullopt);
    EXPECT_FALSE(npc->IsOccluder());
    world.GetFrameObjects().clear();
}

// The light of its square that an entity's animation update took goes with its model's draws; until
// it took one the model lights with the frame's.
TEST(MovingEntitySideTest, AnEntitysModelDrawsWithTheLightOfItsSquare)
{
    MovingEntityModel model;
    const auto animated = MakeShared<EntityAnimatedModel>();
    model.SetAnimated(animated);
    const shared_ptr<graphics::AssetModel> body = graphics::MakeRuntimeModel();
    ASSERT_TRUE(model.Build([&](util::AsyncModel& slot) -> const LoadResult& {
        slot.Set(body);
        return LoadResult::Ready();
    }));
    auto* shown = dynamic_cast<graphics::Model*>(model.Get().Get());
    ASSERT_NE(shown, nullptr);
    graphics::Renderer renderer;
    graphics::RenderList list;
    graphics::EffectRegistry registry(nullptr, false);
    model.Submit(math::Matrix4{}, {}, nullptr, renderer, list, registry);
    EXPECT_FALSE(shown->lighting.set);

    animated->lighting.rows[0][3] = 0.5f;
    animated->lighting.rows[6][2] = 2.0f;
    animated->lit = true;
    model.Submit(math::Matrix4{}, {}, nullptr, renderer, list, registry);
    ASSERT_TRUE(shown->lighting.set);
    EXPECT_EQ(shown->lighting.rows[0].w, 0.5f);
    EXPECT_EQ(shown->lighting.rows[6].z, 2.0f);
    EXPECT_FALSE(static_cast<const graphics::Model&>(*body).lighting.set) << "the entity's own instance only";
}

// The picker reads an animated model's bones as the frame's pose computation left them: the model's
// pose is rebuilt from it before its picker meshes are made (the double moves bone key k by k).
TEST(MovingEntitySideTest, PickerMeshesCarryTheBonesOfTheFramesPose)
{
    MovingEntityModel model;
    const auto animated = MakeShared<EntityAnimatedModel>();
    model.SetAnimated(animated);
    const shared_ptr<graphics::AssetModel> body = graphics::MakeRuntimeModel();
    constexpr std::uint16_t kBoneKey = 5;
    {
        graphics::testing::GeometryBuilder builder;
        for (const math::Vector3& corner : {math::Vector3{0, 0, 0}, math::Vector3{8, 0, 0}, math::Vector3{0, 8, 0}})
            builder.SetBone(builder.AddVertex(corner), kBoneKey);
        builder.AddTriangle(0, 1, 2);
        auto data = graphics::PrimitiveData::Make();
        data->geometry = graphics::PrimitiveGeometry::Make();
        ASSERT_EQ(data->geometry->Decode(builder.PrimitiveBlock(), graphics::kPrimitiveFlag_Bones, builder.Level()),
                  graphics::PrimitiveDecode::Ok);
        data->geometry->QuantisePositions();
        static_cast<graphics::Model&>(*body).AddLodMesh().AddPrimitive(data);
    }
    ASSERT_TRUE(model.Build([&](util::AsyncModel& slot) -> const LoadResult& {
        slot.Set(body);
        return LoadResult::Ready();
    }));
    auto* shown = dynamic_cast<graphics::Model*>(model.Get().Get());
    ASSERT_NE(shown, nullptr);
    shown->loadState = static_cast<std::uint8_t>(graphics::ModelLoadState::Ready);
    shown->poseProvider = MakeShared<graphics::testing::PoseProviderDouble>();
    animated->PrepareSkinning(nullptr, 3, 0);

    graphics::ModelPickMeshes meshes;
    ASSERT_TRUE(model.BuildPickMeshes(meshes));
    ASSERT_EQ(meshes.meshes.size(), 1u);
    ASSERT_TRUE(meshes.meshes[0].hasBones);
    const graphics::PrimitiveGeometry& geometry = *shown->lodMeshes[0]->primitives[0]->GetGeometry();
    const std::uint16_t slot = geometry.boneIds.Find(kBoneKey)->second;
    EXPECT_EQ(meshes.meshes[0].boneRecords[slot * game::SkeletalPose::kBoneFloats + 9], static_cast<float>(kBoneKey));
    animated->WaitForSkinning();
}

// Frame lists turn and scale about the centres of the bones of the model they pose: the entity's
// model hands its bone centres as label geometry to the loads of its frames and to each pose update.
TEST(MovingEntitySideTest, TheModelsBoneCentresAreTheLabelGeometryOfItsAnimation)
{
    const auto animated = MakeShared<EntityAnimatedModel>();
    EXPECT_FALSE(animated->GetGeometryContext());
    const shared_ptr<graphics::AssetModel> body = graphics::MakeRuntimeModel();
    auto& model = static_cast<graphics::Model&>(*body);
    {
        graphics::testing::GeometryBuilder builder;
        const std::pair<math::Vector3, std::uint16_t> vertices[] = {{{0, 0, 0}, 2}, {{8, 0, 0}, 2}, {{0, 6, 3}, 4}};
        for (const auto& [position, key] : vertices)
            builder.SetBone(builder.AddVertex(position), key);
        builder.AddTriangle(0, 1, 2);
        auto data = graphics::PrimitiveData::Make();
        data->geometry = graphics::PrimitiveGeometry::Make();
        ASSERT_EQ(data->geometry->Decode(builder.PrimitiveBlock(), graphics::kPrimitiveFlag_Bones, builder.Level()),
                  graphics::PrimitiveDecode::Ok);
        model.AddLodMesh().AddPrimitive(data);
    }
    model.ComputeBoneCentres();
    model.NewChangeNumber();
    animated->SetModel(body);
    const auto provider = MakeShared<graphics::testing::PoseProviderDouble>();
    model.poseProvider = provider;

    const auto expectCentres = [](const game::LabelGeometry* geometry) {
        ASSERT_NE(geometry, nullptr);
        ASSERT_EQ(geometry->GetLabelCount(), 5u);
        EXPECT_EQ(geometry->GetLabelVertexCount(2), 2u);
        EXPECT_EQ(geometry->GetLabelCentre(2).x, 4.0f);
        EXPECT_EQ(geometry->GetLabelVertexCount(4), 1u);
        EXPECT_EQ(geometry->GetLabelCentre(4).z, 3.0f);
        EXPECT_EQ(geometry->GetLabelVertexCount(3), 0u);
    };
    const shared_ptr<AssetObject> context = animated->GetGeometryContext();
    expectCentres(dynamic_cast<const game::LabelGeometry*>(context.Get()));
    animated->PrepareSkinning(nullptr, 4, 0);
    ASSERT_EQ(provider->updates, 1);
    expectCentres(game::LabelGeometryOfPoseContext(provider->lastContext));
    animated->WaitForSkinning();
    // A new build of the model gives new centres.
    model.boneCentres[2].count = 7;
    model.NewChangeNumber();
    EXPECT_EQ(dynamic_cast<const game::LabelGeometry&>(*animated->GetGeometryContext()).GetLabelVertexCount(2), 7u);
}

// An NPC shows what its base definition's transform picks: bound to the pick (its name, size and
// movement set, the base's combat level), left as it is while the pick loads, bound again with its
// model gone when the pick changes, and unbound when the transform picks no NPC.
TEST(MovingEntitySideTest, AnNpcShowsTheDefinitionItsTransformPicks)
{
    const auto type = [](std::int32_t id, const char* name, std::int32_t size, std::int32_t set) {
        auto made = MakeShared<config::NpcType>(nullptr, id);
        made->name = name;
        made->size = size;
        made->renderSet = set;
        made->combatLevel = id;
        return made;
    };
    const auto base = type(1, "Shifter", 1, 0);
    base->transforms = {5, 6, -1};
    base->turnSpeed = 2000;
    base->standardRoute = false;
    const auto first = type(5, "Lantern", 2, 3), second = type(6, "Moth", 1, 4);
    ClientNpc npc(graphics::SceneNode::Create(0), {}, 21, game::GetStillPathingContext());
    npc.SetDefinitionId(1);
    EXPECT_FLOAT_EQ(npc.GetTurnRate(), std::numbers::pi_v<float> / 32.0f);
    EXPECT_EQ(npc.GetFollower().GetKind(), 1);

    EXPECT_EQ(ShowNpcDefinition(npc, *base, {}, false), NpcShowing::Waiting);
    EXPECT_FALSE(npc.IsDefinitionBound());
    ASSERT_EQ(ShowNpcDefinition(npc, *base, first, false), NpcShowing::Bound);
    ASSERT_TRUE(npc.GetBoundDefinition());
    EXPECT_EQ(npc.GetBoundDefinition()->name, "Lantern");
    EXPECT_EQ(npc.GetBoundDefinition()->combatLevel, 1) << "the base's level";
    EXPECT_EQ(npc.GetSize(), 2);
    EXPECT_EQ(npc.GetMovementSetId(), 3);
    EXPECT_EQ(npc.GetShownDefinitionId(), 5);
    EXPECT_FLOAT_EQ(npc.GetTurnRate(), -3.0f * std::numbers::pi_v<float> / 64.0f) << "the base's turn rate";
    EXPECT_EQ(npc.GetFollower().GetKind(), 0) << "the base steps tile by tile";
    EXPECT_EQ(ShowNpcDefinition(npc, *base, first, false), NpcShowing::Unchanged);
    EXPECT_EQ(ShowNpcDefinition(npc, *base, {}, false), NpcShowing::Waiting);
    EXPECT_EQ(npc.GetShownDefinitionId(), 5) << "a pick that loads changes nothing";

    const auto build = [](std::int32_t, util::AsyncModel& slot) -> const LoadResult& {
        slot.Set(graphics::MakeRuntimeModel());
        return LoadResult::Ready();
    };
    ASSERT_TRUE(npc.BuildModel(build));
    EXPECT_EQ(ShowNpcDefinition(npc, *base, second, false), NpcShowing::Bound);
    EXPECT_EQ(npc.GetBoundDefinition()->name, "Moth");
    EXPECT_EQ(npc.GetMovementSetId(), 4);
    EXPECT_FALSE(npc.GetModel().IsHeld()) << "the old pick's model goes";
    EXPECT_EQ(ShowNpcDefinition(npc, *base, {}, true), NpcShowing::Hidden);
    EXPECT_FALSE(npc.IsDefinitionBound());
    EXPECT_FALSE(npc.BuildModel(build)) << "nothing shown";
}

// Variable 8 of domain 0 as the test sets it; every other definition is missing.
class StateVariables final : public config::VariableProvider, public config::DefinitionSource {
public:
    Variant GetVariable(const config::VarType* type) const override
    {
        return Variant(type && type->GetId() == 8 ? value : 0);
    }
    std::int32_t GetVarbit(const config::VarBitType*) const override { return 0; }
    std::int32_t GetQuestPointTotal() const override { return 0; }
    shared_ptr<config::VarType> GetVarType(std::int32_t domain, std::int32_t id) override
    {
        return domain == 0 && id == 8 ? MakeShared<config::VarType>(nullptr, 8) : shared_ptr<config::VarType>();
    }
    shared_ptr<config::VarBitType> GetVarBit(std::int32_t) override { return {}; }
    shared_ptr<config::QuestType> GetQuest(std::int32_t) override { return {}; }
    shared_ptr<config::OverheadMarkType> GetOverheadMark(std::int32_t) override { return {}; }

    std::int32_t value = 0;
};

// The shown definition's variable state is kept on the NPC: a value in the same override entry
// changes nothing, one that moves into another entry binds it again with its model gone, and a
// transform that picks nothing leaves the largest int32, so that the next pick binds.
TEST(MovingEntitySideTest, AnNpcBindsAgainWhenItsDefinitionsVariableStateMoves)
{
    auto plain = MakeShared<config::NpcType>(nullptr, 3);
    plain->name = "Lamp";
    plain->state.varp = 8;
    plain->state.bodyModelOverrides = {{2, 5, 0, 300, 0.0f, 0.0f, 0.0f}};
    StateVariables variables;
    variables.value = 3;
    ClientNpc npc(graphics::SceneNode::Create(0), {}, 21, game::GetStillPathingContext());
    npc.SetDefinitionId(3);
    EXPECT_EQ(npc.GetTransformState(), -1);
    ASSERT_EQ(ShowNpcDefinition(npc, *plain, plain, false, &variables, &variables), NpcShowing::Bound);
    EXPECT_EQ(npc.GetTransformState(), 3);
    const auto build = [](std::int32_t, util::AsyncModel& slot) -> const LoadResult& {
        slot.Set(graphics::MakeRuntimeModel());
        return LoadResult::Ready();
    };
    ASSERT_TRUE(npc.BuildModel(build));

    variables.value = 5;
    EXPECT_EQ(ShowNpcDefinition(npc, *plain, plain, false, &variables, &variables), NpcShowing::Unchanged);
    EXPECT_EQ(npc.GetTransformState(), 5);
    EXPECT_TRUE(npc.GetModel().IsHeld()) << "the same override entry";
    variables.value = 6;
    EXPECT_EQ(ShowNpcDefinition(npc, *plain, plain, false, &variables, &variables), NpcShowing::Bound);
    EXPECT_EQ(npc.GetTransformState(), 6);
    EXPECT_FALSE(npc.GetModel().IsHeld()) << "out of the override: built again";
    EXPECT_EQ(ShowNpcDefinition(npc, *plain, plain, false, &variables, &variables), NpcShowing::Unchanged);
    EXPECT_EQ(ShowNpcDefinition(npc, *plain, plain, false), NpcShowing::Unchanged) << "no source: not read";

    auto shifter = MakeShared<config::NpcType>(nullptr, 1);
    shifter->transforms = {3, -1};
    EXPECT_EQ(ShowNpcDefinition(npc, *shifter, {}, true, &variables, &variables), NpcShowing::Hidden);
    EXPECT_EQ(npc.GetTransformState(), std::numeric_limits<std::int32_t>::max());
    EXPECT_FALSE(npc.IsDefinitionBound());
    EXPECT_EQ(ShowNpcDefinition(npc, *shifter, plain, false, &variables, &variables), NpcShowing::Bound);
    EXPECT_EQ(npc.GetTransformState(), 6);
    npc.SetDefinitionId(4);
    EXPECT_EQ(npc.GetTransformState(), -1) << "a new id starts over";
}

// The NPC's clickable icon comes from the shown definition, else the base's; one holder lasts
// until the NPC takes another definition id; without a binding or an icon there is none.
TEST(MovingEntitySideTest, TheIconHolderTakesTheShownOrTheBaseDefinitionsIcon)
{
    auto base = MakeShared<config::NpcType>(nullptr, 1);
    base->overheadSprite = 40;
    base->transforms = {5, 6};
    auto plain = MakeShared<config::NpcType>(nullptr, 5);
    auto marked = MakeShared<config::NpcType>(nullptr, 6);
    marked->overheadSprite = 41;
    ClientNpc npc(graphics::SceneNode::Create(0), {}, 21, game::GetStillPathingContext());
    npc.SetDefinitionId(1);
    EXPECT_FALSE(npc.GetIconHolder()) << "not bound";
    ASSERT_EQ(ShowNpcDefinition(npc, *base, plain, false), NpcShowing::Bound);
    const kor::shared_ptr<game::NpcIconHolder> holder = npc.GetIconHolder();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->iconId, 40) << "the base's";
    EXPECT_EQ(npc.GetIconHolder().Get(), holder.Get());
    npc.SetDefinitionId(2);
    EXPECT_FALSE(npc.GetIconHolder());
    ASSERT_EQ(ShowNpcDefinition(npc, *base, marked, false), NpcShowing::Bound);
    ASSERT_TRUE(npc.GetIconHolder());
    EXPECT_EQ(npc.GetIconHolder()->iconId, 41);
    ClientNpc bare(graphics::SceneNode::Create(0), {}, 22, game::GetStillPathingContext());
    bare.SetDefinitionId(5);
    ASSERT_EQ(ShowNpcDefinition(bare, *plain, plain, false), NpcShowing::Bound);
    EXPECT_FALSE(bare.GetIconHolder()) << "no icon";
}

// Frame sounds of an NPC whose base definition transforms play only while the transform picks a
// definition: not while it picks none or its pick is not loaded.
TEST(MovingEntitySideTest, ATransformingNpcsFrameSoundsNeedADefinitionShownNow)
{
    StateVariables variables;
    auto base = MakeShared<config::NpcType>(nullptr, 1);
    EXPECT_TRUE(ShowsDefinitionNow(base.Get(), &variables, variables)) << "no transform";
    EXPECT_TRUE(ShowsDefinitionNow(nullptr, &variables, variables)) << "not loaded: as any entity";
    base->transformVarp = 8;
    base->transforms = {-1, 7, 9};
    EXPECT_FALSE(ShowsDefinitionNow(base.Get(), &variables, variables)) << "picks none";
    variables.value = 1;
    EXPECT_FALSE(ShowsDefinitionNow(base.Get(), &variables, variables)) << "its pick is not loaded";
    EXPECT_TRUE(ShowsDefinitionNow(base.Get(), nullptr, variables)) << "no variables: itself";

    struct SoundContext final : game::PathingContext {
        std::uint64_t GetMilliseconds() const override { return 0; }
        std::uint64_t GetNanoseconds() const override { return 0; }
        shared_ptr<game::WorldServices> GetCurrentWorld() const override { return {}; }
        std::unique_ptr<game::EntitySounds> MakeSounds() override
        {
            return std::make_unique<game::testing::RecordingEntitySounds>(log);
        }
        game::testing::EntitySoundLog log;
    } context;
    auto scripted = std::make_unique<game::testing::ScriptedMovingAnimator>();
    game::testing::ScriptedMovingAnimator* animator = scripted.get();
    ClientNpc npc(graphics::SceneNode::Create(0), {}, 21, context, std::move(scripted));
    npc.SetDefinitionId(1);
    std::vector<std::int32_t> asked;
    bool shows = false;
    npc.SetShowsDefinitionNow([&](std::int32_t id) {
        asked.push_back(id);
        return shows;
    });
    ASSERT_TRUE(animator->frameSound);
    game::FrameSound sound;
    sound.id = 77;
    animator->frameSound(sound);
    EXPECT_TRUE(context.log.frames.empty());
    shows = true;
    animator->frameSound(sound);
    ASSERT_EQ(context.log.frames.size(), 1u);
    EXPECT_EQ(context.log.frames[0].channelWord & 0xff, 10);
    EXPECT_EQ(asked, (std::vector<std::int32_t>{1, 1}));
}

// A character's height, as the subject commands read it: the NPC's shown definition's overhead
// height, else its loaded movement set's height, else the top of the model it shows, else 200.
TEST(MovingEntitySideTest, ACharactersHeightIsItsDefinitionsThenItsMovementSetsThenItsModelsThen200)
{
    struct HeightContext final : game::PathingContext {
        std::uint64_t GetMilliseconds() const override { return 0; }
        std::uint64_t GetNanoseconds() const override { return 0; }
        shared_ptr<game::WorldServices> GetCurrentWorld() const override { return {}; }
        shared_ptr<const config::MovementAnimType> FindMovementSet(std::int32_t id) const override
        {
            return id == 5 ? set : shared_ptr<const config::MovementAnimType>();
        }
        shared_ptr<const config::MovementAnimType> set;
    } context;
    auto set = MakeShared<config::MovementAnimType>(nullptr, 5);
    const std::uint8_t height[2] = {0x01, 0x2C};
    io::ByteReader reader(height, sizeof height);
    set->Decode(reader, 45);
    context.set = set;
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    const std::unique_ptr<opcode::SubjectSide> subjects = MakeProgramSubjectSide(host);

    ClientNpc npc(graphics::SceneNode::Create(0), {}, 21, context,
                  std::make_unique<game::testing::ScriptedMovingAnimator>());
    EXPECT_EQ(subjects->CharacterHeight(npc), 200) << "nothing to measure";
    const shared_ptr<graphics::AssetModel> body = graphics::MakeRuntimeModel();
    auto* model = dynamic_cast<graphics::Model*>(body.Get());
    ASSERT_TRUE(model);
    for (std::int32_t axis = 0; axis < 3; ++axis) {
        model->boundsMin[axis] = -40.0f;
        model->boundsMax[axis] = 40.0f;
    }
    model->boundsMax[1] = 170.8f;
    npc.SetDefinitionId(7);
    npc.BindDefinition({});
    ASSERT_TRUE(BuildReadyModel(npc, body));
    EXPECT_EQ(subjects->CharacterHeight(npc), 170) << "the model's top, truncated";
    npc.SetMovementSetId(5);
    EXPECT_EQ(subjects->CharacterHeight(npc), 170) << "the set is not loaded yet";
    npc.SetAnimMode(&game::MoveSpeed::None, 0.0f);
    EXPECT_EQ(subjects->CharacterHeight(npc), 300) << "the movement set's height";
    const auto raised = MakeShared<config::NpcType>(nullptr, 9);
    raised->renderSet = 5;
    raised->overheadHeight = 420;
    ASSERT_EQ(ShowNpcDefinition(npc, *raised, raised, false), NpcShowing::Bound);
    EXPECT_EQ(subjects->CharacterHeight(npc), 420) << "the definition's overhead height";
}

// The world holder's highlight reaches an NPC through the menu: a hover marks it for the world's
// next highlight step, which lights its model's highlight in its definition's category (outline
// width and alpha of category 3); left alone it fades, and the entity-highlight option's switch
// clears it at once. A menu entity whose NPC went marks nothing; one marked important lights in
// the important category.
TEST(MovingEntitySideTest, AHoveredNpcTakesTheWorldsHighlightOnItsModel)
{
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    host.AdoptPart(ClientPart::WorldHolder, MakeWorldHolderPart(host));
    auto& holderPart = host.Part<WorldHolderSide>(ClientPart::WorldHolder);
    game::WorldInstanceHolder& holder = holderPart.GetHolder();
    holder.CreateWorld({}, 50, 50, 52, 52);
    const shared_ptr<game::WorldServices> world(holder.GetCurrentWorldHandle());
    ClientPathingContext context(host);
    const shared_ptr<ClientNpc> npc = MakeShared<ClientNpc>(graphics::SceneNode::Create(0), world, 21, context);
    npc->SetDefinitionId(7);
    game::NpcDefinitionInfo definition;
    definition.highlight.category = 3;
    npc->BindDefinition(definition);
    const shared_ptr<graphics::AssetModel> body = graphics::MakeRuntimeModel();
    ASSERT_TRUE(BuildReadyModel(*npc, body));

    HighlightedMenuEntity entity(host);
    entity.target = shared_ptr<game::Entity>(npc);
    holder.GetHighlightClock() = {40, 0.02f};
    entity.MarkHovered(7);  // the menu's own tick is not the world's
    holder.GetHighlightClock() = {41, 0.05f};
    npc->UpdateHighlight(HighlightFrameOf(&host));
    const game::ModelHighlight& block = npc->GetHighlightBlock();
    EXPECT_NEAR(block.colour[3], game::HighlightSettings::kOutlineAlpha, 1e-5f);
    EXPECT_FLOAT_EQ(block.width, 4.0f);
    EXPECT_FLOAT_EQ(block.colour[0], game::HighlightCategories::Defaults()[3].red);

    holder.GetHighlightClock() = {42, 0.05f};
    npc->UpdateHighlight(HighlightFrameOf(&host));
    EXPECT_NEAR(block.colour[3], game::HighlightSettings::kOutlineAlpha * 0.6f, 1e-5f) << "8 a second down";
    holderPart.SetHighlightsEnabled(false);
    holder.GetHighlightClock() = {43, 0.0f};
    npc->UpdateHighlight(HighlightFrameOf(&host));
    EXPECT_FLOAT_EQ(block.colour[3], 0.0f);
    EXPECT_FLOAT_EQ(block.width, 0.0f);

    holderPart.SetHighlightsEnabled(true);
    entity.target = {};
    entity.MarkHovered(0);
    holder.GetHighlightClock() = {44, 0.1f};
    npc->UpdateHighlight(HighlightFrameOf(&host));
    EXPECT_FLOAT_EQ(block.colour[3], 0.0f) << "nothing hovered: faded out";

    // A script's important mark gives it the important category at its next choice.
    npc->SetShownAsImportant(true);
    entity.target = shared_ptr<game::Entity>(npc);
    holder.GetHighlightClock() = {300, 0.02f};
    entity.MarkHovered(300);
    holder.GetHighlightClock() = {301, 0.05f};
    npc->UpdateHighlight(HighlightFrameOf(&host));
    EXPECT_EQ(npc->GetHighlight().GetCategory(), 7);
    EXPECT_FLOAT_EQ(block.colour[0], game::HighlightCategories::Defaults()[7].red);
}

// Known sequences resolve to the entity's animated model; the animator's pose reaches the entity's
// instance of the built model whichever comes first (two entities built from one model pose their
// own instances), the game view's skinning step evaluates the pose and poses the model with it (in
// its rest pose without one), and a reset of the entity's model takes the pose and the skinning
// away from the old model.
TEST(MovingEntitySideTest, TheAnimatorPosesTheEntitysBuiltModel)
{
    game::testing::SequenceSourceDouble sequences;
    sequences.Add(10);
    const shared_ptr<EntityAnimatedModel> animated = MakeShared<EntityAnimatedModel>();
    std::unique_ptr<game::MovingAnimator> animator = MakeMovingAnimator(&sequences, animated);
    animator->QueueAction({0, 0, 1, 0, false, 5});
    ASSERT_TRUE(animator->SetActionSequence(10, 0));
    animator->Update(2, 0);
    EXPECT_TRUE(animator->HasModel());
    EXPECT_EQ(animated->GetLoadState(), 0) << "no model built yet";

    const auto pose = MakeShared<graphics::testing::PoseProviderDouble>();
    animated->SetSharedResource(pose);
    MovingEntityModel model;
    model.SetAnimated(animated);
    const shared_ptr<graphics::AssetModel> built = graphics::MakeRuntimeModel();
    {
        // One boned primitive: it takes the animator's pose as its animation source on binding.
        kor::shared_ptr<graphics::PrimitiveData> data = graphics::PrimitiveData::Make();
        data->geometry = graphics::PrimitiveGeometry::Make();
        data->geometry->boneCounter = 2;
        static_cast<graphics::Model&>(*built).AddLodMesh().AddPrimitive(std::move(data));
    }
    const auto build = [&](util::AsyncModel& slot) -> const LoadResult& {
        slot.Set(built);
        return LoadResult::Ready();
    };
    ASSERT_TRUE(model.Build(build));
    graphics::Model* body = animated->GetModel();
    ASSERT_NE(body, nullptr);
    EXPECT_NE(body, built.Get()) << "the entity's own instance of the built model";
    EXPECT_EQ(model.Get().Get(), body);
    EXPECT_EQ(animated->GetLoadState(), game::AnimatedModel::kReady);
    EXPECT_EQ(body->poseProvider.Get(), pose.Get()) << "the pose set before the model reaches it";
    const graphics::LodPrimitive& bonedPart = *body->lodMeshes.at(0)->primitives.at(0);
    EXPECT_EQ(bonedPart.skinning.animationSource, pose.Get());
    EXPECT_NE(bonedPart.m_drawFlags & graphics::kPrimitiveDrawFlag_Animated, 0u);

    // A second entity given the same built model (a cached body) poses its own instance.
    const shared_ptr<EntityAnimatedModel> otherAnimated = MakeShared<EntityAnimatedModel>();
    const auto otherPose = MakeShared<graphics::testing::PoseProviderDouble>();
    otherAnimated->SetSharedResource(otherPose);
    MovingEntityModel other;
    other.SetAnimated(otherAnimated);
    ASSERT_TRUE(other.Build(build));
    EXPECT_NE(otherAnimated->GetModel(), body);
    EXPECT_EQ(body->poseProvider.Get(), pose.Get()) << "one entity's pose never reaches another's model";
    otherAnimated->PrepareSkinning(nullptr, 3, 0);
    EXPECT_EQ(otherPose->updates, 1);
    EXPECT_EQ(pose->updates, 0);
    animated->PrepareSkinning(nullptr, 3, 0);
    EXPECT_TRUE(body->animationPrepared);
    EXPECT_EQ(pose->updates, 1) << "the pose is evaluated before the model reads it";

    animated->ReleaseSharedResource();
    EXPECT_FALSE(body->poseProvider);
    EXPECT_EQ(bonedPart.skinning.animationSource, nullptr);
    EXPECT_EQ(bonedPart.m_drawFlags & graphics::kPrimitiveDrawFlag_Animated, 0u);
    EXPECT_FALSE(body->animationPrepared);
    animated->PrepareSkinning(nullptr, 4, 0);
    EXPECT_TRUE(body->animationPrepared) << "a model without a pose is prepared in its rest pose";
    EXPECT_EQ(bonedPart.skinning.animationSource, nullptr);
    EXPECT_EQ(pose->updates, 1) << "a pose no longer set is not evaluated";

    animated->SetSharedResource(pose);
    animated->PrepareSkinning(nullptr, 5, 0);
    model.Reset();
    EXPECT_EQ(animated->GetModel(), nullptr);
    EXPECT_FALSE(body->poseProvider);
    EXPECT_FALSE(body->animationPrepared);
}

// The attachments of an entity's model live in its animator. Once the model is posed, its emitter
// attachments feed an attached effect set of the renderer's particle manager (the three-point one
// an emitter of its type on its triangle, the single-point one an effector instance at its point)
// and its effect attachment carries a system of the manager, all under the model matrix; the game
// view's draw of the entity submits the particles of both. Hidden with the entity, the set shows
// no particles; an emitter attachment the model no longer lists leaves the set; the set and the
// system leave the manager with the entity.
TEST(MovingEntitySideTest, AnEntitysModelAttachmentsFeedTheManagerAndDrawWithIt)
{
    constexpr std::uint16_t kEffectId = 12;
    graphics::ParticleSystemManager manager(nullptr);
    graphics::testing::MemoryParticleTypes types;
    types.files[0][0] = graphics::testing::EmitterTypeFile().Rates(6400, 6400).Lifetimes(500, 500).Bytes();
    types.files[1][0] = graphics::testing::EffectorFile().Vector(0, 65536, 0).Bytes();
    manager.GetTypeLoader().SetContent(&types);
    manager.SetMaterialCount([] { return 1u; });
    manager.Update(0.0f);
    ASSERT_EQ(manager.EmitterTypes().size(), 1u);
    ASSERT_TRUE(manager.LoadDefinition(kEffectId, graphics::testing::SteadyFireDefinition("carried")));

    const shared_ptr<graphics::AssetModel> built = graphics::MakeRuntimeModel();
    auto* body = dynamic_cast<graphics::Model*>(built.Get());
    ASSERT_NE(body, nullptr);
    const float corners[3][3] = {{0, 100, 0}, {10, 100, 0}, {0, 100, 10}};
    const auto place = [&](std::int32_t (&blocks)[3][5]) {
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 3; ++k)
                blocks[i][k] = std::bit_cast<std::int32_t>(corners[i][k]);
            blocks[i][3] = blocks[i][4] = -1;
        }
    };
    auto emitter = graphics::EmitterAttachment::Make();
    emitter->kind = 1;
    emitter->recordId = 0;
    place(emitter->blocks);
    body->emitters.push_back(emitter);
    auto point = graphics::EmitterAttachment::Make();
    point->recordId = 0;
    place(point->blocks);
    point->blocks[0][1] = point->blocks[1][1] = point->blocks[2][1] = std::bit_cast<std::int32_t>(50.0f);
    body->shortEmitters.push_back(point);
    auto effect = graphics::EffectAttachment::Make();
    effect->recordId = kEffectId;
    place(effect->blocks);
    body->effects.push_back(effect);

    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
    holderPart->GetHolder().CreateWorld({}, 50, 50, 52, 52);
    const shared_ptr<game::WorldServices> world(holderPart->GetHolder().GetCurrentWorldHandle());
    game::testing::SequenceSourceDouble sequences;
    sequences.Add(10);
    {
        const shared_ptr<EntityAnimatedModel> animated = MakeShared<EntityAnimatedModel>();
        animated->SetParticleManager(&manager);
        animated->SetModel(built);
        ClientNpc npc(graphics::SceneNode::Create(0), world, 21, game::GetStillPathingContext(),
                      MakeMovingAnimator(&sequences, animated));
        game::MovingAnimator& animator = npc.GetAnimator();
        animator.QueueAction({0, 0, 1, 0, false, 5});
        ASSERT_TRUE(animator.SetActionSequence(10, 0));
        animator.Update(2, 0);
        ASSERT_TRUE(animator.HasModel());
        animated->SetSharedResource(MakeShared<graphics::testing::PoseProviderDouble>());
        animated->PrepareSkinning(nullptr, 3, 0);
        math::Matrix4 at;
        at.m[3][0] = 1000.0f;
        at.m[3][2] = 2000.0f;
        animator.PrepareAttachments(3, at, false);

        ASSERT_EQ(manager.AttachedEffectSets().size(), 1u);
        const graphics::AttachedEffectSet& set = *manager.AttachedEffectSets()[0];
        ASSERT_EQ(set.Emitters().size(), 1u) << "the three-point attachment's emitter";
        ASSERT_EQ(set.Effectors().size(), 1u) << "the single-point attachment's effector";
        EXPECT_EQ(set.Effectors()[0].worldPosition.x, 1000.0f);
        EXPECT_EQ(set.Effectors()[0].worldPosition.y, 50.0f);
        EXPECT_EQ(set.Effectors()[0].worldPosition.z, 2000.0f);
        ASSERT_EQ(manager.Effectors().size(), 1u);
        EXPECT_NE(manager.Effectors()[0].m_direction[1], 0.0f);
        EXPECT_EQ(set.Effectors()[0].worldDirection.y, manager.Effectors()[0].m_direction[1])
            << "the effector's own direction, turned by the model matrix";
        ASSERT_EQ(manager.Systems().size(), 1u) << "the effect attachment's system";
        for (std::int32_t cycle = 4; cycle < 9; ++cycle) {
            animator.PrepareAttachments(cycle, at, false);
            manager.Update(0.1f);
        }
        EXPECT_GT(set.ParticleCount(), 0);
        const math::AABB& bounds = set.Bounds();
        EXPECT_LE(bounds.min.x, 1005.0f);
        EXPECT_GE(bounds.max.x, 1000.0f) << "the particles start on the triangle under the model matrix";
        EXPECT_GT(manager.Systems()[0]->m_particleCount, 0u);

        graphics::testing::RecordingPass forward(graphics::PassType_ForwardLighting, "forward", nullptr);
        graphics::RenderList list;
        list.AddPass(&forward);
        graphics::Renderer renderer;
        graphics::EffectRegistry registry(nullptr, false);
        graphics::BucketTable tables[graphics::kBucketTableCount];
        SubmitCarriedDrawables(npc, npc, tables, renderer, list, registry);
        std::size_t fromSets = 0;
        std::size_t fromSystems = 0;
        for (std::uint32_t bucket = 0; bucket < graphics::kBucketsPerTable; ++bucket)
            for (const graphics::DrawEntry& entry : tables[graphics::PassType_ForwardLighting][bucket].entries) {
                fromSets += dynamic_cast<graphics::AttachedEffectSetDrawable*>(entry.source) != nullptr;
                fromSystems += dynamic_cast<graphics::ParticleSystemDrawable*>(entry.source) != nullptr;
            }
        EXPECT_GT(fromSets, 0u) << "the set's particles are drawn with the entity";
        EXPECT_GT(fromSystems, 0u) << "the effect's particles are drawn with the entity";
        for (graphics::BucketTable& table : tables)
            for (std::uint32_t bucket = 0; bucket < graphics::kBucketsPerTable; ++bucket)
                table[bucket].ReleaseAll();

        // A move without a glide takes the attachments' particles along.
        const float before = set.Emitters()[0].Particles()[0].position.x;
        animator.ShiftParticles({100.0f, 0.0f, 0.0f});
        EXPECT_EQ(set.Emitters()[0].Particles()[0].position.x, before + 100.0f);

        animator.PrepareAttachments(9, at, true);
        animator.PrepareAttachments(10, at, true);
        manager.Update(0.1f);
        EXPECT_EQ(set.ParticleCount(), 0) << "hidden with the entity";

        body->emitters.clear();
        animator.Update(11, 0);
        EXPECT_TRUE(set.Emitters().empty()) << "the model no longer lists the emitter";
    }
    EXPECT_TRUE(manager.AttachedEffectSets().empty());
    manager.Update(0.1f);
    EXPECT_TRUE(manager.Systems().empty());
}

namespace {

// A pose that raises bone 1 by 50 and knows no other bone.
class RaisedBonePose final : public game::PoseProvider {
public:
    bool GetMatrices4x3(std::span<float>, std::span<const game::BoneMapEntry>) const override { return false; }
    bool GetMatrices(std::span<math::Matrix4> out, std::span<const game::BoneMapEntry> map) const override
    {
        if (map.size() != 1 || out.size() != 1 || map[0].source != 1)
            return false;
        out[0] = math::Matrix4{};
        out[0].m[3][1] = 50.0f;
        return true;
    }
    bool TransformPoint(float[3], std::span<const game::BoneMapEntry>) const override { return false; }
    bool GetChannels(std::span<float>, std::span<const game::BoneMapEntry>, std::int32_t) const override { return false; }
    void Update(std::uint64_t, std::uint64_t) override {}
    bool IsEvaluated() const override { return true; }
    const game::PoseSource* GetOutput() const override { return nullptr; }
};

class CarriedItemServices final : public game::AttachmentServices {
public:
    bool LoadItemModel(std::int32_t, std::unique_ptr<game::AttachedModel>& holder) override
    {
        holder = std::make_unique<EntityAttachedItem>(graphics::MakeRuntimeModel());
        return true;
    }
    std::shared_ptr<game::AttachedEffect> CreateEffect(std::int16_t) override { return nullptr; }
};

}  // namespace

// An NPC's attachments bind to the anchors of the model it shows and follow the anchor's bone in
// the pose of that model: an anchor whose bone the pose lacks stays unposed and is not drawn.
TEST(MovingEntitySideTest, AttachmentsRideOnTheShownModelsAnchorsAndTheirBones)
{
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
    holderPart->GetHolder().CreateWorld({}, 50, 50, 52, 52);
    const shared_ptr<game::WorldServices> world(holderPart->GetHolder().GetCurrentWorldHandle());
    ClientNpc npc(graphics::SceneNode::Create(0), world, 21, game::GetStillPathingContext());
    const shared_ptr<EntityAnimatedModel> animated = MakeShared<EntityAnimatedModel>();
    npc.GetModel().SetAnimated(animated);
    const shared_ptr<graphics::AssetModel> body = graphics::MakeRuntimeModel();
    auto* bodyModel = dynamic_cast<graphics::Model*>(body.Get());
    ASSERT_NE(bodyModel, nullptr);
    for (const std::int32_t key : {1, 2}) {
        graphics::ModelAnchor& anchor = graphics::StoreDecodedAnchor(bodyModel->anchors, static_cast<std::int16_t>(key));
        anchor.position[1] = 200.0f;
    }
    npc.SetDefinitionId(7);
    npc.BindDefinition({});
    ASSERT_TRUE(BuildReadyModel(npc, body));
    animated->SetSharedResource(MakeShared<RaisedBonePose>());
    npc.GetNode()->localPosition = {1000.0f, 0.0f, 2000.0f};
    npc.GetNode()->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);

    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    npc.attachments = game::MakeAttachmentSlots();
    ASSERT_TRUE(npc.attachments);
    npc.attachments->SetModelAttachment(1, 4531, identity);
    npc.attachments->SetModelAttachment(2, 4531, identity);
    CarriedItemServices services;
    ASSERT_TRUE(npc.attachments->LoadAttachments(services));
    ASSERT_EQ(npc.GetModelAnchors().size(), 0u) << "the anchors are read at the animation update";
    const auto slotOf = [&](std::int32_t slot) -> const game::AttachmentPoint& { return npc.attachments->GetSlots().at(slot); };
    npc.UpdateAnimation(1, false, false, false);
    ASSERT_EQ(npc.GetModelAnchors().size(), 2u);
    EXPECT_EQ(npc.GetModelAnchors()[0].translation.y, 200.0f);
    ASSERT_TRUE(slotOf(1).mount);
    EXPECT_FALSE(slotOf(1).mount->IsValid()) << "the bone registers first";
    npc.UpdateAnimation(2, false, false, false);
    EXPECT_TRUE(slotOf(1).mount->IsValid());
    EXPECT_FALSE(slotOf(2).mount->IsValid()) << "the pose has no bone 2";
    const auto* item = dynamic_cast<const EntityAttachedItem*>(
        static_cast<const game::ModelAttachment*>(slotOf(1).attachment.get())->GetModel());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetTransform().m[3][0], 1000.0f);
    EXPECT_EQ(item->GetTransform().m[3][1], 250.0f) << "the anchor's height, raised by its bone";
    EXPECT_EQ(item->GetTransform().m[3][2], 2000.0f);
}

// The client's context answers an entity's movement set from the definition manager once it has
// loaded it (none before, none for an id without one); an NPC standing in the world with that set
// asks its animator for the set's idle sequence, and one walking its route for the walk.
TEST(MovingEntitySideTest, MovingEntitiesPlayTheirDefinitionManagersMovementSet)
{
    const std::unique_ptr<config::RegisteredArchives> archives = config::RegisterArchives(std::nullopt, nullptr);
    config::testing::FakeKx5Client content;
    config::testing::DefinitionWorldOptions options;
    testworld::AddAnimationSequences(options);
    testworld::AddMovementSets(options);
    for (const auto& archive : config::testing::MakeDefinitionWorld(options))
        content.AddArchive(archive);
    content.SetMasterArchiveCount(config::kArchiveGlobalCount);
    const auto policies = Client::BuildCachingPolicies();
    DefinitionSetup setup;
    setup.cachingPolicies = policies;
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    host.AdoptPart(ClientPart::DefinitionManager, MakeDefinitionManagerPart(content, setup));
    std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
    game::WorldInstanceHolder& holder = holderPart->GetHolder();
    host.AdoptPart(ClientPart::WorldHolder, std::move(holderPart));
    ClientPathingContext context(host);

    EXPECT_FALSE(context.FindMovementSet(testworld::kNpcMovementSet)) << "the manager is still loading";
    shared_ptr<const config::MovementAnimType> set;
    for (std::uint64_t tick = 1; tick <= 400 && !set; ++tick) {
        content.SetTick(tick);
        host.Part<DefinitionManagerPart>(ClientPart::DefinitionManager).Update();
        set = context.FindMovementSet(testworld::kNpcMovementSet);
    }
    ASSERT_TRUE(set);
    EXPECT_EQ(set->GetIdleSequence(), testworld::kSkeletalSequence);
    EXPECT_EQ(set->GetWalkForward(), testworld::kWalkSequence);
    EXPECT_FALSE(context.FindMovementSet(-1));

    holder.CreateWorld({}, 50, 50, 52, 52);
    const shared_ptr<ClientNpc> npc = MakeMovingEntity<ClientNpc>(context, 20);
    ASSERT_TRUE(npc);
    EXPECT_EQ(npc->GetMovementSet(), nullptr);
    npc->SetMovementSetId(testworld::kNpcMovementSet);
    const float x = 51 * 64 * 512.0f;
    npc->Teleport(1, {0, x, 0.0f, x}, true);
    auto* player = dynamic_cast<game::SequenceMovingAnimator*>(&npc->GetAnimator());
    ASSERT_NE(player, nullptr);
    const auto asked = [&] {
        const game::SequenceLayer& base = player->GetAnimator().base;
        return base.pending.HoldsSequence() ? base.pending.sequenceId : base.current.sequenceId;
    };
    npc->Tick(2);
    EXPECT_EQ(npc->GetMovementSet(), set.Get());
    EXPECT_EQ(asked(), testworld::kSkeletalSequence) << "standing: the idle";
    npc->AddRouteStep({0, x + 512.0f, 0.0f, x}, &game::MoveSpeed::Walk, false);
    for (std::int32_t cycle = 3; cycle < 10 && asked() != testworld::kWalkSequence; ++cycle) {
        host.nowMs += 20;
        npc->Tick(cycle);
    }
    EXPECT_EQ(asked(), testworld::kWalkSequence) << "walking: the walk";
    EXPECT_GT(npc->GetFollower().GetCount(), 0u) << "still on its way";
    npc->ReleaseOwnerWorld();
    holder.Reset();
}

// The NPC part makes its NPCs in the holder's current world and steps them on the cycle the scene
// manager hands it; they walk their routes on the shell's clock.
TEST(MovingEntitySideTest, ClientNpcsLiveInTheCurrentWorldOnTheSceneCycle)
{
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
    game::WorldInstanceHolder& holder = holderPart->GetHolder();
    host.AdoptPart(ClientPart::WorldHolder, std::move(holderPart));
    SubsystemHandle part = MakeNpcListPart(host);
    auto* npcs = dynamic_cast<NpcListPart*>(part.get());
    ASSERT_TRUE(npcs);
    game::NpcListHost& side = npcs->GetNpcList().Host();

    EXPECT_FALSE(side.MakeNpc(5)) << "no world yet";
    holder.CreateWorld({}, 50, 50, 52, 52);
    shared_ptr<game::Npc> npc = side.MakeNpc(5);
    ASSERT_TRUE(npc);
    EXPECT_EQ(npc->GetOwnerWorld().Get(), holder.GetCurrentWorld());
    npcs->TickNpcs(77);
    EXPECT_EQ(side.GetCycle(), 77);

    npc->Teleport(77, {0, 51 * 64 * 512.0f, 0.0f, 51 * 64 * 512.0f}, true);
    npc->AddRouteStep({0, 51 * 64 * 512.0f + 512.0f, 0.0f, 51 * 64 * 512.0f}, &game::MoveSpeed::Walk, false);
    for (std::int32_t cycle = 78; cycle < 200 && npc->GetFollower().GetCount() > 0; ++cycle) {
        host.nowMs += 20;
        npc->Tick(cycle);
    }
    EXPECT_EQ(npc->GetNode()->GetParent(), holder.GetCurrentWorld()->GetRootNode());
    EXPECT_EQ(npc->GetCurrentPosition().x, 51 * 64 * 512.0f + 512.0f);

    // Sequences and spot-animation removals join the server's group: the process registry's counter.
    game::SequenceGroupRegistry& groups = game::SequenceGroupRegistry::Get();
    groups.OnSequenceGroupTick();
    const std::int32_t group = side.GetSequenceGeneration();
    EXPECT_EQ(group, static_cast<std::int32_t>(groups.counter));
    npc->Stop(3, group);
    ASSERT_NE(groups.FindExisting(group), nullptr);
    EXPECT_EQ(groups.FindExisting(group)->handles.size(), 1u);
    npc->ReleaseFromWorld();
    EXPECT_EQ(groups.FindExisting(group), nullptr) << "the NPC's end lets the group go";
    npc->ReleaseOwnerWorld();
}

TEST(MovingEntitySideTest, TheAttachmentViewListsTheHoldersSlotsAndNoWorld)
{
    ClientPlayer player(graphics::SceneNode::Create(0), {}, 3, 0, game::GetStillPathingContext());
    std::vector<game::AttachmentEntry2> storage(4);
    game::EntityAttachments view = ViewAttachments(player, storage);
    EXPECT_TRUE(view.first.empty()) << "no holder yet";
    EXPECT_TRUE(view.second.empty());

    const float transform[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    player.attachments = game::MakeAttachmentSlots();
    ASSERT_TRUE(player.attachments);
    player.attachments->SetModelAttachment(9, 40, transform);
    player.attachments->SetEffectAttachment(2, 41, transform);
    view = ViewAttachments(player, storage);
    ASSERT_EQ(view.first.size(), 2u);
    EXPECT_EQ(view.first[0].first, 2u);
    EXPECT_EQ(view.first[1].first, 9u);
    EXPECT_EQ(view.first[0].spotAnim, nullptr);
    EXPECT_EQ(view.world, nullptr) << "a rebuild keeps the entity's world";
}

TEST(MovingEntitySideTest, GraphsNeedTheDefinitionManagerAndTheirClipsComeFromTheSequences)
{
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    ClientPathingContext context(host);
    EXPECT_EQ(context.FindAnimGraph(3), nullptr) << "no definition manager";
    EXPECT_TRUE(context.MakeClipRequestService());
}

// An effect attachment's particle system comes from the particle manager: none before its
// definition loads, then one that follows the attachment, emits with the manager's updates and goes
// from the manager once the attachment does.
TEST(MovingEntitySideTest, AnEffectAttachmentCarriesAParticleSystemOfTheManager)
{
    struct EffectServices final : game::AttachmentServices {
        bool LoadItemModel(std::int32_t, std::unique_ptr<game::AttachedModel>&) override { return true; }
        std::shared_ptr<game::AttachedEffect> CreateEffect(std::int16_t effectId) override
        {
            return MakeAttachedEffect(manager, effectId);
        }
        graphics::ParticleSystemManager* manager = nullptr;
    };
    constexpr std::int16_t kEffectId = 12;
    EffectServices services;
    math::Matrix4 offset;
    offset.m[3][1] = 50.0f;
    auto attachment = std::make_unique<game::EffectAttachment>(kEffectId, offset);
    EXPECT_FALSE(attachment->Load(services)) << "no manager";

    graphics::ParticleSystemManager manager(nullptr);
    services.manager = &manager;
    EXPECT_FALSE(attachment->Load(services)) << "the definition is not loaded";
    ASSERT_TRUE(manager.LoadDefinition(kEffectId, graphics::testing::SteadyFireDefinition("carried")));
    ASSERT_TRUE(attachment->Load(services));
    EXPECT_TRUE(attachment->Load(services)) << "loaded once";
    ASSERT_EQ(manager.Systems().size(), 1u);
    const auto* effect = dynamic_cast<EntityAttachedEffect*>(attachment->GetSystem());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(&effect->GetSystem(), manager.Systems()[0].Get());

    math::Matrix4 mount;
    mount.m[3][0] = 300.0f;
    mount.m[3][2] = 700.0f;
    attachment->SetTransform(mount);
    const math::Matrix4& at = effect->GetSystem().Transform();
    EXPECT_FLOAT_EQ(at.m[3][0], 300.0f);
    EXPECT_FLOAT_EQ(at.m[3][1], 50.0f);
    EXPECT_FLOAT_EQ(at.m[3][2], 700.0f);
    for (int frame = 0; frame < 5; ++frame)
        manager.Update(0.1f);
    EXPECT_GT(effect->GetSystem().m_particleCount, 0u) << "the manager updates it";

    attachment.reset();
    manager.Update(0.1f);
    EXPECT_TRUE(manager.Systems().empty()) << "the manager let the system go with its attachment";
}

// A model with one effect attachment of effectId on a level triangle at height 100 near its origin.
shared_ptr<graphics::AssetModel> ModelWithEffectAttachment(std::uint16_t effectId)
{
    const shared_ptr<graphics::AssetModel> body = graphics::MakeRuntimeModel();
    auto* shown = dynamic_cast<graphics::Model*>(body.Get());
    if (!shown)
        return body;
    auto effect = graphics::EffectAttachment::Make();
    effect->recordId = effectId;
    const float corners[3][3] = {{0, 100, 0}, {10, 100, 0}, {0, 100, 10}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            effect->blocks[i][k] = std::bit_cast<std::int32_t>(corners[i][k]);
    for (int i = 0; i < 3; ++i)
        effect->blocks[i][3] = effect->blocks[i][4] = -1;
    shown->effects.push_back(effect);
    return body;
}

// With the renderer's particle manager, an effect attachment of an entity's model carries a system
// of the manager once its definition has loaded, placed on the attachment's triangle under the
// model's matrix, and the game view's draw of the instances gives its particles draw items; it
// leaves the manager with the model's attachment instances.
TEST(MovingEntitySideTest, AModelsEffectAttachmentCarriesASystemOfTheManager)
{
    constexpr std::uint16_t kEffectId = 12;
    const shared_ptr<graphics::AssetModel> body = ModelWithEffectAttachment(kEffectId);
    auto* shown = dynamic_cast<graphics::Model*>(body.Get());
    ASSERT_NE(shown, nullptr);
    shown->animationPrepared = true;
    const auto animated = MakeShared<EntityAnimatedModel>();
    animated->SetModel(body);
    math::Matrix4 world;
    world.m[3][0] = 500.0f;

    graphics::ParticleSystemManager manager(nullptr);
    animated->SetParticleManager(&manager);
    std::unique_ptr<game::AttachmentInstances> instances = animated->MakeAttachmentInstances();
    ASSERT_NE(instances, nullptr);
    instances->Update(*animated, world);
    EXPECT_TRUE(manager.Systems().empty()) << "the definition is not loaded";

    ASSERT_TRUE(manager.LoadDefinition(kEffectId, graphics::testing::SteadyFireDefinition("carried")));
    instances->Update(*animated, world);
    ASSERT_EQ(manager.Systems().size(), 1u);
    instances->Update(*animated, world);
    EXPECT_EQ(manager.Systems().size(), 1u) << "one system per attachment";
    const math::Matrix4& at = manager.Systems()[0]->Transform();
    EXPECT_NEAR(at.m[3][0], 500.0f + 10.0f / 3.0f, 1e-3f) << "the triangle's centre under the model's matrix";
    EXPECT_NEAR(at.m[3][1], 100.0f, 1e-3f);
    for (int frame = 0; frame < 5; ++frame)
        manager.Update(0.1f);
    EXPECT_GT(manager.Systems()[0]->m_particleCount, 0u);
    // A short move of the owner takes the system's world-space particles along.
    const math::Vector3 before = manager.Systems()[0]->m_emitters[0].m_particles.GetPosition(0);
    instances->Translate({40.0f, 0.0f, -24.0f});
    EXPECT_FLOAT_EQ(manager.Systems()[0]->m_emitters[0].m_particles.GetPosition(0).x, before.x + 40.0f);
    EXPECT_FLOAT_EQ(manager.Systems()[0]->m_emitters[0].m_particles.GetPosition(0).z, before.z - 24.0f);

    graphics::testing::RecordingPass forward(graphics::PassType_ForwardLighting, "forward", nullptr);
    graphics::RenderList list;
    list.AddPass(&forward);
    graphics::Renderer renderer;
    graphics::EffectRegistry registry(nullptr, false);
    graphics::BucketTable tables[graphics::kBucketTableCount];
    instances->Submit(tables, renderer, list, registry);
    graphics::BucketTable& forwardTable = tables[graphics::PassType_ForwardLighting];
    EXPECT_GT(forwardTable.CountEntries(), 0u) << "the carried system's particles are drawn";
    EXPECT_EQ(graphics::CountParticleDrawItems(), forwardTable.CountEntries());
    for (graphics::BucketTable& table : tables)
        for (std::uint32_t bucket = 0; bucket < graphics::kBucketsPerTable; ++bucket)
            table[bucket].ReleaseAll();

    instances.reset();
    manager.Update(0.1f);
    EXPECT_TRUE(manager.Systems().empty()) << "gone with the attachment instances";
}

// The game view prepares every model of the tick's animated-model list, posed or not: a model
// nothing poses (a projectile's graphic without a sequence) shows its rest pose, and being
// prepared lets its effect attachments carry their systems.
TEST(MovingEntitySideTest, AModelNothingPosesIsPreparedAndItsAttachmentsCarrySystems)
{
    constexpr std::uint16_t kEffectId = 12;
    const shared_ptr<graphics::AssetModel> body = ModelWithEffectAttachment(kEffectId);
    auto* shown = dynamic_cast<graphics::Model*>(body.Get());
    ASSERT_NE(shown, nullptr);
    const auto animated = MakeShared<EntityAnimatedModel>();
    animated->SetModel(body);
    graphics::ParticleSystemManager manager(nullptr);
    ASSERT_TRUE(manager.LoadDefinition(kEffectId, graphics::testing::SteadyFireDefinition("still")));
    animated->SetParticleManager(&manager);
    std::unique_ptr<game::AttachmentInstances> instances = animated->MakeAttachmentInstances();
    ASSERT_NE(instances, nullptr);
    instances->Update(*animated, math::Matrix4{});
    EXPECT_TRUE(manager.Systems().empty()) << "not prepared yet";

    TickAnimatedModels().Release();
    TickAnimatedModels().Add(*animated);
    TickAnimatedModels().ForEachLive([](EntityAnimatedModel& model) { model.PrepareSkinning(nullptr, 7, 0); });
    EXPECT_TRUE(shown->animationPrepared);
    instances->Update(*animated, math::Matrix4{});
    EXPECT_EQ(manager.Systems().size(), 1u) << "the rest pose's triangle carries the system";
    animated->WaitForSkinning();
    TickAnimatedModels().Release();
}

// NPCs and players are made with the renderer's particle manager for the effect attachments of
// their models; without a renderer their models have none.
TEST(MovingEntitySideTest, MovingEntitiesTakeTheRenderersParticleManager)
{
    testing::ServiceEventLog events;
    testing::FakeShellHost host{events};
    std::unique_ptr<WorldHolderSide> holderPart = MakeWorldHolderPart(host);
    game::WorldInstanceHolder& holder = holderPart->GetHolder();
    host.AdoptPart(ClientPart::WorldHolder, std::move(holderPart));
    ClientPathingContext context(host);
    holder.CreateWorld({}, 50, 50, 52, 52);
    const shared_ptr<ClientNpc> bare = MakeMovingEntity<ClientNpc>(context, 20);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->GetModel().GetAnimated()->GetParticleManager(), nullptr) << "no renderer";

    graphics::Renderer renderer;
    renderer.m_particleManager = std::make_unique<graphics::ParticleSystemManager>(nullptr);
    auto rendererPart = std::make_unique<testing::RecordingRenderer>(events, "renderer", ClientPart::Renderer);
    rendererPart->sceneRenderer = &renderer;
    host.AdoptPart(ClientPart::Renderer, std::move(rendererPart));
    const shared_ptr<ClientNpc> npc = MakeMovingEntity<ClientNpc>(context, 21);
    const shared_ptr<ClientPlayer> player = MakeMovingEntity<ClientPlayer>(context, 3, 0);
    ASSERT_TRUE(npc);
    ASSERT_TRUE(player);
    EXPECT_EQ(npc->GetModel().GetAnimated()->GetParticleManager(), renderer.m_particleManager.get());
    EXPECT_EQ(player->GetModel().GetAnimated()->GetParticleManager(), renderer.m_particleManager.get());
    bare->ReleaseOwnerWorld();
    npc->ReleaseOwnerWorld();
    player->ReleaseOwnerWorld();
    holder.Reset();
}

TEST(MovingEntitySideTest, PlayersReportNothingWithoutTheClientsPlayerList)
{
    EXPECT_EQ(FindPlayerEntityView(nullptr, 3), std::nullopt);
    ClientPlayer player(graphics::SceneNode::Create(0), {}, 3, 0, game::GetStillPathingContext());
    player.SetFacingImmediate(1.0f);
    EXPECT_NEAR(player.GetFacingAngle(), 1.0f, 1e-5f);
    player.SetLevel(2);
    EXPECT_EQ(player.GetCurrentPosition().level, 2);
}

}  // namespace
}  // namespace kor
