// The world's particle systems: placements made through the renderer's manager (once their
// definitions have arrived), collected into the view by their bounds, retired until their particles
// die; scenery places its definition's effects once its build completes.
#include "game/forgeline5/world/WorldParticles.h"

#include "core/math/Frustum.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/testing/FakeWorldQueries.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/SceneryEntity.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/testing/WorldFakes.h"
#include "graphics/forgeline7/particles/ParticleOperators.h"
#include "graphics/forgeline7/particles/ParticleSystemManager.h"
#include "graphics/forgeline7/particles/testing/ParticleDefinitionWriter.h"
#include "graphics/view/SceneParticles.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

constexpr std::int32_t kWorldFireId = 5;

std::vector<std::uint8_t> WorldFireDefinition()
{
    return graphics::testing::SteadyFireDefinition("world fire");
}

void UpdateWorldParticles(graphics::ParticleSystemManager& manager, int frames)
{
    for (int frame = 0; frame < frames; ++frame)
        manager.Update(0.1f);
}

// Occupancy that counts nothing.
class UncountedOccupancy final : public TileOccupancyCounters {
public:
    void AddTileOccupancy(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int16_t,
                          std::int16_t) override
    {
    }
    void RemoveTileOccupancy(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int16_t,
                             std::int16_t) override
    {
    }
};

// Every model built at once, without a model.
class BuiltSceneryModels final : public SceneryModelSide {
public:
    const LoadResult& BuildModel(SceneryEntity&, bool) override { return LoadResult::Ready(); }
};

math::Matrix4 WorldParticleTranslation(float x, float y, float z)
{
    math::Matrix4 m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A camera at the origin looking along +z, out to 10,000.
math::Frustum WorldParticleFrustum(const math::Vector3& direction)
{
    math::Matrix4 view;
    math::Matrix4 projection;
    math::LookAtMatrix(view, {0.0f, 0.0f, 0.0f}, direction, {0.0f, 1.0f, 0.0f}, 1.0f);
    math::PerspectiveMatrix(projection, 1.2f, 1.0f, 1.0f, 10000.0f, true);
    math::Frustum frustum;
    frustum.SetFromMatrix(view, projection);
    return frustum;
}

class WorldParticlesTest : public ::testing::Test {
protected:
    WorldParticlesTest() { particles.SetManager([this] { return managerShown ? &manager : nullptr; }); }

    WorldEffectPlacement Effect(float x, float z) const
    {
        WorldEffectPlacement effect;
        effect.definitionId = kWorldFireId;
        effect.attachment.offset = {0.0f, 100.0f, 0.0f};
        effect.ownerTransform = WorldParticleTranslation(x, 0.0f, z);
        return effect;
    }
    std::size_t Visible(const math::Vector3& direction)
    {
        std::vector<graphics::CulledDrawable> out;
        particles.CollectVisible(out, WorldParticleFrustum(direction));
        return out.size();
    }

    graphics::ParticleSystemManager manager{nullptr};
    bool managerShown = true;
    WorldParticleSystems particles;
    const int owner = 0;
};

TEST_F(WorldParticlesTest, APlacementWaitsForItsManagerAndDefinitionThenSitsAtTheOwnersOffset)
{
    managerShown = false;
    particles.Place(&owner, {Effect(300.0f, 2000.0f)});
    EXPECT_EQ(particles.GetWaitingCount(), 1u);
    managerShown = true;
    particles.Tick();
    EXPECT_EQ(particles.GetWaitingCount(), 1u);
    EXPECT_EQ(particles.GetSystemCount(), 0u);

    ASSERT_TRUE(manager.LoadDefinition(kWorldFireId, WorldFireDefinition()));
    particles.Tick();
    EXPECT_EQ(particles.GetWaitingCount(), 0u);
    const auto systems = particles.GetSystems(&owner);
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_EQ(manager.Systems().size(), 1u);
    const math::Matrix4& transform = systems[0]->Transform();
    EXPECT_FLOAT_EQ(transform.m[3][0], 300.0f);
    EXPECT_FLOAT_EQ(transform.m[3][1], 100.0f);
    EXPECT_FLOAT_EQ(transform.m[3][2], 2000.0f);
}

TEST_F(WorldParticlesTest, OnlySystemsWithParticlesInsideTheFrustumAreCollected)
{
    ASSERT_TRUE(manager.LoadDefinition(kWorldFireId, WorldFireDefinition()));
    particles.Place(&owner, {Effect(0.0f, 2000.0f)});
    // No particles before the first update.
    EXPECT_EQ(Visible({0.0f, 0.0f, 1.0f}), 0u);
    UpdateWorldParticles(manager, 3);
    ASSERT_GT(manager.CountParticles(), 0u);
    EXPECT_EQ(Visible({0.0f, 0.0f, 1.0f}), 1u);
    EXPECT_EQ(particles.GetLastVisibleCount(), 1u);
    EXPECT_EQ(Visible({0.0f, 0.0f, -1.0f}), 0u);
    EXPECT_EQ(particles.GetLastVisibleCount(), 0u);
    // A cull that is not counted (a shadow face's) leaves the count.
    std::vector<graphics::CulledDrawable> faces;
    particles.CollectVisible(faces, WorldParticleFrustum({0.0f, 0.0f, 1.0f}), false);
    EXPECT_EQ(faces.size(), 1u);
    EXPECT_EQ(particles.GetLastVisibleCount(), 0u);

    // Removed: no longer drawn, and the manager lets it go at its next update.
    particles.Remove(&owner);
    EXPECT_EQ(Visible({0.0f, 0.0f, 1.0f}), 0u);
    manager.Update(0.0f);
    EXPECT_TRUE(manager.Systems().empty());
}

TEST_F(WorldParticlesTest, ARetiredSystemIsDrawnUntilItsLastParticleDies)
{
    ASSERT_TRUE(manager.LoadDefinition(kWorldFireId, WorldFireDefinition()));
    particles.Place(&owner, {Effect(0.0f, 2000.0f)});
    UpdateWorldParticles(manager, 3);
    particles.Retire(&owner);
    EXPECT_EQ(particles.GetSystemCount(), 0u);
    ASSERT_EQ(particles.GetRetired().Systems().size(), 1u);
    EXPECT_EQ(Visible({0.0f, 0.0f, 1.0f}), 1u);
    // Stopped: no particle is left 0.6 s later.
    for (int frame = 0; frame < 6; ++frame) {
        manager.Update(0.1f);
        particles.Tick();
    }
    EXPECT_TRUE(particles.GetRetired().Systems().empty());
    EXPECT_EQ(Visible({0.0f, 0.0f, 1.0f}), 0u);
    manager.Update(0.0f);
    EXPECT_TRUE(manager.Systems().empty());

    // A retired owner without particles leaves nothing behind.
    particles.Place(&owner, {Effect(0.0f, 2000.0f)});
    particles.Retire(&owner);
    EXPECT_TRUE(particles.GetRetired().Systems().empty());
}

// An owner put a short way off shifts its systems' world-space particles by the same offset; other
// owners' systems stay.
TEST_F(WorldParticlesTest, TranslateShiftsTheOwnersParticles)
{
    ASSERT_TRUE(manager.LoadDefinition(kWorldFireId, WorldFireDefinition()));
    const int other = 0;
    particles.Place(&owner, {Effect(0.0f, 2000.0f)});
    particles.Place(&other, {Effect(0.0f, 2000.0f)});
    UpdateWorldParticles(manager, 3);
    const auto firstParticle = [this](const void* who) {
        return particles.GetSystems(who)[0]->m_emitters[0].m_particles.GetPosition(0);
    };
    ASSERT_GT(particles.GetSystems(&owner)[0]->m_emitters[0].m_particles.Count(), 0u);
    const math::Vector3 before = firstParticle(&owner);
    const math::Vector3 otherBefore = firstParticle(&other);
    particles.Translate(&owner, {300.0f, 0.0f, -200.0f});
    EXPECT_FLOAT_EQ(firstParticle(&owner).x, before.x + 300.0f);
    EXPECT_FLOAT_EQ(firstParticle(&owner).z, before.z - 200.0f);
    EXPECT_FLOAT_EQ(firstParticle(&other).x, otherBefore.x);
}

using testing::ParticleWorldServices;

// A fire definition loaded into a manager the world's particle systems use, and the fake ground
// the scenery objects stand on.
class SceneryEffectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(manager.LoadDefinition(kWorldFireId, WorldFireDefinition()));
        world->particles.SetManager([this] { return &manager; });
    }
    // An object placed as given with the definition, its footprint on the fake ground, to be built at
    // load state 0.
    shared_ptr<SceneryEntity> Place(const SceneryEntityPlacement& placement,
                                    shared_ptr<const config::LocType> definition)
    {
        auto entity = MakeShared<SceneryEntity>(graphics::SceneNode::Create(1), shared_ptr<WorldServices>(world),
                                                placement, &models);
        entity->SetDefinition(std::move(definition));
        entity->SetFootprintWorld({&ground, &flags, &counters});
        entity->SetTargetLoadState(0);
        return entity;
    }

    graphics::ParticleSystemManager manager{nullptr};
    shared_ptr<ParticleWorldServices> world = MakeShared<ParticleWorldServices>();
    config::testing::FakeGroundQuery ground;
    config::testing::FakeTileFlags flags;
    UncountedOccupancy counters;
    BuiltSceneryModels models;
};

TEST_F(SceneryEffectsTest, ABuiltSceneryObjectPlacesItsDefinitionsEffectsUntilItGoes)
{
    auto definition = MakeShared<config::LocType>(nullptr, 7);
    definition->sizeX = 1;
    definition->sizeZ = 1;
    config::LocEffectAttachment attachment;
    attachment.effectId = kWorldFireId;
    attachment.position = {0, 64, 0};
    definition->effectAttachments = {attachment, attachment};
    ground.flat = 40;

    SceneryEntityPlacement placement;
    placement.definitionId = 7;
    placement.shape = 10;
    placement.cellX = 3;
    placement.cellZ = 5;
    placement.worldTileX = 3;
    placement.worldTileZ = 5;
    placement.noOccupancy = true;
    auto entity = Place(placement, definition);
    EXPECT_EQ(world->particles.GetSystemCount(), 0u);
    entity->BuildModel(false);
    ASSERT_EQ(entity->GetLoadState(), 0);
    const auto systems = world->particles.GetSystems(entity.Get());
    ASSERT_EQ(systems.size(), 2u);
    const math::Matrix4& node = entity->GetNode()->GetWorldTransform();
    EXPECT_FLOAT_EQ(systems[0]->Transform().m[3][0], node.m[3][0]);
    EXPECT_FLOAT_EQ(systems[0]->Transform().m[3][1], node.m[3][1] + 64.0f);
    EXPECT_FLOAT_EQ(systems[0]->Transform().m[3][2], node.m[3][2]);
    // The systems follow the node at the next tick (its place in the tree is known by then).
    entity->GetNode()->localPosition.x += 1000.0f;
    entity->GetNode()->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
    const float movedX = entity->GetNode()->GetWorldTransform().m[3][0];
    world->particles.Tick();
    EXPECT_FLOAT_EQ(systems[1]->Transform().m[3][0], movedX);
    EXPECT_FLOAT_EQ(systems[1]->Transform().m[3][1], node.m[3][1] + 64.0f);

    // A variant takes the effects away (its build places its own); so does the end of the entity.
    entity->ChangeVariant(MakeShared<config::LocType>(nullptr, 8));
    EXPECT_EQ(world->particles.GetSystemCount(), 0u);
    entity->SetDefinition(definition);
    entity->SetTargetLoadState(0);
    entity->BuildModel(false);
    EXPECT_EQ(world->particles.GetSystemCount(), 2u);
    entity.Reset();
    EXPECT_EQ(world->particles.GetSystemCount(), 0u);
}

// The scene's sphere and ray tests of an object reach the boxes of the particle effects it placed
// after its model's effect attachments (mask bit 2 only), even without a model; before the first
// update the effects have no particles and no box.
TEST_F(SceneryEffectsTest, HitTestsReachTheBoxesOfTheObjectsParticleEffects)
{
    auto definition = MakeShared<config::LocType>(nullptr, 7);
    config::LocEffectAttachment attachment;
    attachment.effectId = kWorldFireId;
    definition->effectAttachments = {attachment};
    SceneryEntityPlacement placement;
    placement.definitionId = 7;
    placement.shape = 10;
    placement.noOccupancy = true;
    auto entity = Place(placement, definition);
    entity->BuildModel(false);
    ASSERT_EQ(world->particles.GetSystems(entity.Get()).size(), 1u);
    const auto sphereAt = [](const math::AABB& box, float radius) {
        const math::Vector3 centre = box.Centre();
        return math::Vector4{centre.x, centre.y, centre.z, radius};
    };
    EXPECT_TRUE(entity->GetEffectBoxes().empty());
    EXPECT_EQ(entity->HitTest(nullptr, {0.0f, 0.0f, 0.0f, 1.0e6f}, -1, 7), 1);
    UpdateWorldParticles(manager, 3);
    const std::vector<math::AABB> boxes = entity->GetEffectBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    const math::AABB& fire = boxes[0];
    graphics::SceneHitList hits;
    EXPECT_EQ(entity->HitTest(&hits, sphereAt(fire, 1.0f), -1, 2), 2);
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_EQ(entity->HitTest(nullptr, sphereAt(fire, 1.0f), -1, 5), 1) << "bits 1 and 4 test the model alone";
    EXPECT_EQ(entity->HitTest(nullptr, sphereAt(fire, 1.0f), -1, 0), 0);
    const math::Vector3 aside{fire.max.x + 50.0f, fire.Centre().y, fire.Centre().z};
    EXPECT_EQ(entity->HitTest(nullptr, {aside.x, aside.y, aside.z, 40.0f}, -1, 2), 1);
    EXPECT_EQ(entity->HitTest(nullptr, {aside.x, aside.y, aside.z, 60.0f}, -1, 2), 2);

    // A ray from 1,000 below the box straight up meets it at its floor.
    const math::Vector3 below{fire.Centre().x, fire.min.y - 1000.0f, fire.Centre().z};
    float distance = 0.0f;
    EXPECT_EQ(entity->HitTestRay(below, {0.0f, 1.0f, 0.0f}, 2, -1, false, &distance), 2);
    EXPECT_NEAR(distance, 1000.0f, 0.01f);
    EXPECT_EQ(entity->HitTestRay(below, {0.0f, 1.0f, 0.0f}, 1, -1, false), 1);
    EXPECT_EQ(entity->HitTestRay(below, {1.0f, 0.0f, 0.0f}, 2, -1, false), 1);
}

// The attached emitters' level heights: the ground of levels 0 to 3 at the tile centre, level 3's
// plus 4096; nothing while level 0 has no ready ground.
TEST(WorldParticleLevelHeightsTest, LevelsZeroToThreeAtTheTileCentre)
{
    config::testing::FakeGroundQuery ground;
    std::int32_t heights[5] = {};
    ASSERT_TRUE(GetParticleLevelHeights(ground, 3 * 512 + 256, 7 * 512 + 256, heights));
    EXPECT_EQ(heights[0], 37);
    EXPECT_EQ(heights[1], 1037);
    EXPECT_EQ(heights[3], 3037);
    EXPECT_EQ(heights[4], 3037 + 4096);
    ASSERT_FALSE(ground.samples.empty());
    EXPECT_EQ(ground.samples[0].fineX, 3 * 512 + 256);

    ground.answers[{2, 3, 7}] = config::testing::FakeGroundQuery::Answer::Failed;
    ASSERT_TRUE(GetParticleLevelHeights(ground, 3 * 512 + 256, 7 * 512 + 256, heights));
    EXPECT_EQ(heights[2], -1);  // a level without ground there
    for (const auto answer :
         {config::testing::FakeGroundQuery::Answer::Pending, config::testing::FakeGroundQuery::Answer::Failed}) {
        ground.answers[{0, 3, 7}] = answer;
        EXPECT_FALSE(GetParticleLevelHeights(ground, 3 * 512 + 256, 7 * 512 + 256, heights));
    }
    ground.answers.clear();
    ground.heights[{0, 3, 7}] = -1;
    EXPECT_FALSE(GetParticleLevelHeights(ground, 3 * 512 + 256, 7 * 512 + 256, heights));
}

// Each tick makes the manager's level cache its level query and answers the tiles the emitters
// asked for from the world's heights; the next world's ticks answer them from its own ground.
TEST(WorldParticleLevelHeightsTest, TicksAnswerTheTilesAskedForFromTheCurrentWorld)
{
    graphics::ParticleSystemManager manager{nullptr};
    config::testing::FakeGroundQuery ground;
    std::int32_t heights[5] = {};
    {
        WorldParticleSystems particles;
        particles.SetManager([&manager] { return &manager; });
        particles.Tick();
        EXPECT_EQ(manager.GetLevelQuery(), nullptr);  // no heights given: no query

        particles.SetLevelHeights([&ground](std::int32_t x, std::int32_t z, std::int32_t out[5]) {
            return GetParticleLevelHeights(ground, x, z, out);
        });
        particles.Tick();
        const graphics::ParticleLevelQuery* query = manager.GetLevelQuery();
        ASSERT_EQ(query, &manager.GetLevelCache());
        EXPECT_FALSE(query->GetLevelHeights({2.0f * 512 + 10.0f, 0.0f, 5.0f * 512 + 500.0f}, heights));
        particles.Tick();
        ASSERT_TRUE(query->GetLevelHeights({2.0f * 512 + 10.0f, 0.0f, 5.0f * 512 + 500.0f}, heights));
        EXPECT_EQ(heights[0], 25);
        EXPECT_EQ(heights[4], 3025 + 4096);
        // A square that unloads is asked about again.
        ground.answers[{0, 2, 5}] = config::testing::FakeGroundQuery::Answer::Pending;
        particles.Tick();
        EXPECT_FALSE(query->GetLevelHeights({2.0f * 512 + 10.0f, 0.0f, 5.0f * 512 + 500.0f}, heights));
        ground.answers.clear();
        particles.Tick();
    }
    EXPECT_EQ(manager.GetLevelCache().KnownCount(), 1u);
    config::testing::FakeGroundQuery next;
    next.flat = 400;
    WorldParticleSystems nextWorld;
    nextWorld.SetManager([&manager] { return &manager; });
    nextWorld.SetLevelHeights([&next](std::int32_t x, std::int32_t z, std::int32_t out[5]) {
        return GetParticleLevelHeights(next, x, z, out);
    });
    nextWorld.Tick();
    ASSERT_TRUE(manager.GetLevelCache().GetLevelHeights({2.0f * 512 + 10.0f, 0.0f, 5.0f * 512 + 500.0f}, heights));
    EXPECT_EQ(heights[0], 400);
}

}  // namespace
}  // namespace kor::game
