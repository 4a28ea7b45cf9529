/*
 * Follows particle systems through their life, first alone and then under a manager. The first
 * half steps systems built from a short test emitter and checks repeats, restarts, stopping,
 * moving and retirement. The second half loads definitions into a manager, creates systems by
 * definition id and calls Update, which drops systems nobody else holds, leaves out inactive ones
 * and splits the rest into jobs between the pool and the calling thread. The manager's Update also
 * builds the emitter type and effector tables, once a material count is available. Time comes only
 * from the step lengths the tests pass in.
 */
#include "graphics/forgeline7/particles/ParticleSystem.h"

#include "core/threadpool/ThreadPool.h"
#include "graphics/forgeline7/particles/AttachedEffectSet.h"
#include "graphics/forgeline7/particles/ParticleOperators.h"
#include "graphics/forgeline7/particles/ParticleSystemManager.h"
#include "graphics/forgeline7/particles/testing/ParticleDefinitionWriter.h"
#include "graphics/forgeline7/particles/testing/MemoryParticleTypes.h"
#include "graphics/forgeline7/particles/testing/ParticleTypeWriter.h"
#include "graphics/forgeline7/particles/tests/ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace kor::graphics {
namespace {

using testing::EmitterSpec;

// A half-second cycle spawning 20 particles a second that live 0.2 s.
EmitterSpec ShortCycleEmitter(float restartOffset = 0.0f, std::uint8_t headerFlags = 0)
{
    // In the 0.1 s steps used by most tests this emits 2 particles a step, and the lifetime spans
    // about two steps. So some particles are still alive when the cycle ends, and three further
    // steps are enough to outlast them.
    EmitterSpec spec;
    spec.duration = 0.5f;
    spec.restartOffset = restartOffset;
    spec.headerFlags = headerFlags;
    // Window spawning: the emitter stops at the end of its cycle.
    spec.operators = {testing::SpawnOperator(8, {.flags = ParticleSpawnOperator::kWindow,
                                                 .count = 20.0f,
                                                 .period = 1.0f,
                                                 .lifetimeMin = 0.2f,
                                                 .lifetimeMax = 0.2f})};
    return spec;
}

shared_ptr<const ParticleSystemDefinition> SharedDefinition(std::uint8_t repeatCount, const std::vector<EmitterSpec>& emitters)
{
    // A failed decode is only recorded as a test failure; the definition is returned all the same.
    const std::vector<std::uint8_t> bytes = testing::ParticleDefinitionFile(8, "test", repeatCount, emitters);
    shared_ptr<ParticleSystemDefinition> definition = MakeShared<ParticleSystemDefinition>();
    io::ByteReader reader(bytes.data(), bytes.size());
    EXPECT_TRUE(definition->Decode(reader));
    return definition;
}

ParticleAttachmentState RecordFor(std::int32_t definitionId)
{
    // The manager finds a definition through the id in this attachment. A default state has no
    // attachment, and CreateSystem refuses it.
    ParticleAttachmentState record;
    record.m_attachment = MakeShared<ParticleAttachmentRecord>();
    record.m_attachment->definitionId = definitionId;
    return record;
}

class ParticleSystemTest : public testing::ParticleTest {};

// Cycles a system plays in `updates` steps of 0.1 s (restarts seen as the instance's time going back).
int CyclesPlayed(ParticleSystem& system, int updates)
{
    // Starts at 1 because the first cycle begins without the time going back. Only emitter 0 is
    // watched.
    int cycles = 1;
    float last = system.m_emitters[0].m_time;
    for (int i = 0; i < updates; ++i) {
        system.Update(0.1f);
        if (system.m_emitters[0].m_time < last)
            ++cycles;
        last = system.m_emitters[0].m_time;
    }
    return cycles;
}

TEST_F(ParticleSystemTest, RepeatCountsPlayTheirCycles)
{
    // In the definition a repeat count of n plays n cycles and then lets the system go inactive,
    // while 0 repeats without end.
    for (const auto& [repeat, expected] : std::map<std::uint8_t, int>{{2, 2}, {1, 1}}) {
        ParticleSystem system(SharedDefinition(repeat, {ShortCycleEmitter()}), RecordFor(1));
        EXPECT_EQ(CyclesPlayed(system, 40), expected) << int(repeat);
        EXPECT_FALSE(system.IsActive());
    }
    ParticleSystem forever(SharedDefinition(0, {ShortCycleEmitter()}), RecordFor(1));
    // The 40 steps cover 4 s. Even if a cycle of 0.5 s takes six steps because of rounding, that
    // makes 6 restarts and so 7 cycles; an exact count would depend on how the floats add up.
    EXPECT_GE(CyclesPlayed(forever, 40), 7);
    EXPECT_TRUE(forever.IsActive());
}

TEST_F(ParticleSystemTest, NonRepeatingSystemLivesUntilItsLastParticle)
{
    ParticleSystem system(SharedDefinition(1, {ShortCycleEmitter()}), RecordFor(1));
    // Ends only because the repeat count is 1, which leaves the emitter off after its one cycle.
    while (system.m_emitters[0].m_emitting)
        system.Update(0.1f);
    ASSERT_GT(system.m_particleCount, 0u);
    // No emitter is emitting any more, yet living particles alone keep the system active.
    EXPECT_TRUE(system.IsActive());
    for (int i = 0; i < 3; ++i)
        system.Update(0.1f);
    EXPECT_EQ(system.m_particleCount, 0u);
    EXPECT_FALSE(system.IsActive());
}

TEST_F(ParticleSystemTest, RestartKeepsParticlesAndStartsAtMinusTheOffset)
{
    ParticleSystem system(SharedDefinition(0, {ShortCycleEmitter(0.3f)}), RecordFor(1));
    std::size_t before = 0;
    // 20 steps are 2 s, several times the cycle, so a restart has to turn up. The first one is
    // checked and ends the test; running out of the loop is the failure.
    for (int i = 0; i < 20; ++i) {
        before = system.m_emitters[0].m_particles.Count();
        const float timeBefore = system.m_emitters[0].m_time;
        system.Update(0.1f);
        if (system.m_emitters[0].m_time < timeBefore) {
            EXPECT_FLOAT_EQ(system.m_emitters[0].m_time, -0.3f);
            EXPECT_EQ(system.m_emitters[0].m_emitting, 1);
            EXPECT_EQ(system.m_emitters[0].m_updatedOnce, 0);
            EXPECT_GT(system.m_emitters[0].m_particles.Count(), 0u);
            // The update that restarts the emitter can also let particles expire. One step spawns
            // 2, so at most that many may be missing; a restart that cleared the arrays would lose
            // more.
            EXPECT_GE(system.m_emitters[0].m_particles.Count() + 2, before);
            return;
        }
    }
    FAIL() << "no restart";
}

TEST_F(ParticleSystemTest, SetActiveResumesWithoutResettingTimes)
{
    ParticleSystem system(SharedDefinition(1, {ShortCycleEmitter(0.0f, kParticleClearOnStop)}), RecordFor(1));
    // 0.3 s lie inside the cycle of 0.5 s, so the emitter is still running when it is stopped by
    // hand.
    for (int i = 0; i < 3; ++i)
        system.Update(0.1f);
    ASSERT_GT(system.m_emitters[0].m_particles.Count(), 0u);
    const float time = system.m_emitters[0].m_time;
    system.SetActive(false);
    EXPECT_EQ(system.m_emitters[0].m_emitting, 0);
    EXPECT_EQ(system.m_emitters[0].m_particles.Count(), 0u);  // cleared on stop
    system.SetActive(true);
    EXPECT_EQ(system.m_emitters[0].m_emitting, 1);
    EXPECT_EQ(system.m_emitters[0].m_updatedOnce, 0);
    // Resuming is not a restart: the cycle goes on from the time it was stopped at, though
    // m_updatedOnce is reset as a restart does.
    EXPECT_FLOAT_EQ(system.m_emitters[0].m_time, time);
}

TEST_F(ParticleSystemTest, TranslateMovesWorldSpaceParticlesOnly)
{
    ParticleSystem system(SharedDefinition(0, {ShortCycleEmitter(), ShortCycleEmitter(0.0f, kParticleLocalSpace)}),
                          RecordFor(1));
    for (int i = 0; i < 3; ++i)
        system.Update(0.1f);
    const ParticleArrays& world = system.m_emitters[0].m_particles;
    const ParticleArrays& local = system.m_emitters[1].m_particles;
    ASSERT_GT(world.Count(), 0u);
    ASSERT_GT(local.Count(), 0u);
    const math::Vector3 worldBefore = world.GetPosition(0);
    const math::Vector3 localBefore = local.GetPosition(0);
    const math::AABB bounds = system.m_bounds;
    system.Translate({100.0f, 0.0f, -50.0f});
    EXPECT_EQ(world.GetPosition(0), (worldBefore + math::Vector3{100.0f, 0.0f, -50.0f}));
    // Entry 3 repeats the position, so the move has to reach the repeated entries as well as the
    // one GetPosition returns.
    EXPECT_EQ(world.m_positionsAndCreationTimes[0][3].x, worldBefore.x + 100.0f);
    // Positions of a local space emitter are relative to the system, so adding the offset here
    // would move these particles twice.
    EXPECT_EQ(local.GetPosition(0), localBefore);
    EXPECT_EQ(system.m_bounds.min, bounds.min);
    EXPECT_EQ(system.m_bounds.max, bounds.max);
}

TEST_F(ParticleSystemTest, RetiredSystemsStayWhileTheyHaveParticles)
{
    auto empty = MakeShared<ParticleSystem>(SharedDefinition(0, {ShortCycleEmitter()}), RecordFor(1));
    auto busy = MakeShared<ParticleSystem>(SharedDefinition(0, {ShortCycleEmitter()}), RecordFor(1));
    // Gives this system living particles; the other is never updated and has none, which is why
    // retiring drops it at once.
    for (int i = 0; i < 3; ++i)
        busy->Update(0.1f);
    RetiredParticleSystems retired;
    retired.RetireSystems({empty, busy});
    ASSERT_EQ(retired.Systems().size(), 1u);
    EXPECT_EQ(retired.Systems()[0].Get(), busy.Get());
    // In a running instance 0 means that no cycle is left, unlike the 0 in the definition.
    // Spawning stops with the retirement, so three more steps empty the system.
    EXPECT_EQ(busy->m_repeat, 0);
    retired.RemoveFinished();
    EXPECT_EQ(retired.Systems().size(), 1u);
    for (int i = 0; i < 3; ++i)
        busy->Update(0.1f);
    retired.RemoveFinished();
    EXPECT_TRUE(retired.Systems().empty());
}

TEST_F(ParticleSystemTest, PickShapesOfTheSpawnOperators)
{
    EmitterSpec spec = ShortCycleEmitter();
    spec.operators.push_back(testing::GravityOperator(1.0f, 2.0f));
    spec.operators.push_back(testing::SpawnOperator(8, {.start = {3, 0, {10.0f, 0.0f, 0.0f}, {}, {4.0f, 5.0f, 6.0f}}}));
    const shared_ptr<const ParticleSystemDefinition> definition = SharedDefinition(0, {spec});
    std::vector<math::OBB> shapes;
    definition->m_emitters[0].CollectPickShapes(shapes);
    ASSERT_EQ(shapes.size(), 2u);  // the two spawn operators; gravity has none
    math::OBB own;
    // Index 2 is the second spawn operator, after the window spawner and gravity. The shapes skip
    // gravity, so the same operator is at index 1 there.
    ASSERT_TRUE(definition->m_emitters[0].m_operators[2]->GetOrientedBounds(own));
    EXPECT_EQ(shapes[1].centre, (math::Vector3{10.0f, 0.0f, 0.0f}));
    EXPECT_EQ(shapes[1].halfExtents, own.halfExtents);
    // Rules out that the first operator's shape was simply collected twice.
    EXPECT_NE(shapes[1].halfExtents, shapes[0].halfExtents);
}

TEST(ParticleJobSplitTest, ChunksAndTheCallersShare)
{
    struct Case {
        std::uint64_t n;
        std::int32_t threads;
        ParticleJobSplit split;
    };
    // The jobs take jobs * chunk items from the front and the caller does the rest from
    // callerFirst on. For 100 items and 4 threads, 4 jobs of 24 cover 0 to 95 and the caller does
    // the last 4. A single item gets no job at all, as the caller handles it directly.
    for (const Case& c : {Case{0, 2, {0, 0, 0}}, Case{1, 8, {0, 0, 0}}, Case{2, 2, {1, 1, 1}}, Case{5, 2, {4, 1, 4}},
                          Case{100, 4, {4, 24, 96}}, Case{100, 8, {8, 12, 96}}}) {
        const ParticleJobSplit split = SplitParticleJobs(c.n, c.threads);
        EXPECT_EQ(split.jobs, c.split.jobs) << c.n;
        EXPECT_EQ(split.chunk, c.split.chunk) << c.n;
        EXPECT_EQ(split.callerFirst, c.split.callerFirst) << c.n;
    }
}

// Ids 10 and 30 leave gaps on purpose for the lookups: 20 falls between them and 5 before both.
// The pool is declared ahead of the manager that points to it, so it is destroyed after it.
class ParticleManagerTest : public testing::ParticleTest {
protected:
    void SetUp() override
    {
        testing::ParticleTest::SetUp();
        const std::vector<std::uint8_t> two = testing::ParticleDefinitionFile(8, "two", 0, {ShortCycleEmitter(), ShortCycleEmitter()});
        ASSERT_TRUE(manager.LoadDefinition(10, two));
        ASSERT_TRUE(manager.LoadDefinition(30, testing::ParticleDefinitionFile(8, "one", 0, {ShortCycleEmitter()})));
    }
    ThreadPool pool{2, "ParticleTest"};
    ParticleSystemManager manager{&pool};
};

TEST_F(ParticleManagerTest, CreateSystemFindsItsDefinition)
{
    EXPECT_FALSE(manager.CreateSystem(RecordFor(20)));
    EXPECT_FALSE(manager.CreateSystem(RecordFor(5)));
    EXPECT_FALSE(manager.CreateSystem(ParticleAttachmentState{}));
    shared_ptr<ParticleSystem> system = manager.CreateSystem(RecordFor(10));
    ASSERT_TRUE(system);
    EXPECT_EQ(system->m_emitters.size(), 2u);
    // The three refused calls have left nothing behind in the manager.
    EXPECT_EQ(manager.Systems().size(), 1u);
}

TEST_F(ParticleManagerTest, ReloadLeavesOlderSystemsOnTheOldDefinition)
{
    shared_ptr<ParticleSystem> before = manager.CreateSystem(RecordFor(10));
    ASSERT_TRUE(manager.LoadDefinition(10, testing::ParticleDefinitionFile(8, "three", 0, {ShortCycleEmitter(), ShortCycleEmitter(), ShortCycleEmitter()})));
    const std::vector<std::uint8_t> broken{0x01, 0x02};
    EXPECT_FALSE(manager.LoadDefinition(10, broken));  // the entry stays
    shared_ptr<ParticleSystem> after = manager.CreateSystem(RecordFor(10));
    // A system shares ownership of the definition it was created with, so replacing the entry
    // under id 10 does not change its emitters while it runs.
    EXPECT_EQ(before->m_emitters.size(), 2u);
    EXPECT_EQ(before->m_definition->m_name, "two");
    EXPECT_EQ(after->m_emitters.size(), 3u);
}

TEST_F(ParticleManagerTest, SystemsOnlyTheManagerHoldsAreDropped)
{
    // Held for the whole test, while the second system loses its outside owner at the end of the
    // inner block. The next Update finds the manager as the sole owner and drops it.
    shared_ptr<ParticleSystem> kept = manager.CreateSystem(RecordFor(30));
    {
        shared_ptr<ParticleSystem> released = manager.CreateSystem(RecordFor(30));
        manager.Update(0.1f);
        EXPECT_EQ(manager.Systems().size(), 2u);
    }
    manager.Update(0.1f);
    ASSERT_EQ(manager.Systems().size(), 1u);
    EXPECT_EQ(manager.Systems()[0].Get(), kept.Get());
    EXPECT_GT(kept->m_particleCount, 0u);
}

TEST_F(ParticleManagerTest, InactiveSystemsAreNotUpdated)
{
    std::vector<shared_ptr<ParticleSystem>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(manager.CreateSystem(RecordFor(30)));
    held[0]->Retire();  // nothing alive yet: inactive at once
    manager.Update(0.1f);
    EXPECT_EQ(manager.ActiveSystemCount(), 2u);
    // Update moves inactive systems behind the active ones, so the system created first is now
    // last and the active count marks where the inactive part begins.
    EXPECT_EQ(manager.Systems()[2].Get(), held[0].Get());
    EXPECT_EQ(held[0]->m_particleCount, 0u);
    EXPECT_FLOAT_EQ(held[0]->m_emitters[0].m_time, 0.0f);
}

TEST_F(ParticleManagerTest, JobRangesOfEachPass)
{
    using Range = ParticleSystemManager::JobRange;
    // An effect set registers with the manager when it is constructed and leaves when it is
    // destroyed.
    AttachedEffectSet one(&manager);
    shared_ptr<ParticleSystem> system = manager.CreateSystem(RecordFor(30));
    manager.Update(0.1f);
    // A range gives the pass, first item, end item and whether the caller ran it. Pass 0 handles
    // the effect sets and pass 1 the systems; with one item in each, the pool gets nothing.
    EXPECT_EQ(manager.LastJobRanges(), (std::vector<Range>{{0, 0, 1, true}, {1, 0, 1, true}}));

    std::vector<std::unique_ptr<AttachedEffectSet>> more;
    for (int i = 0; i < 4; ++i)
        more.push_back(std::make_unique<AttachedEffectSet>(&manager));
    std::vector<shared_ptr<ParticleSystem>> systems;
    for (int i = 0; i < 99; ++i)
        systems.push_back(manager.CreateSystem(RecordFor(30)));
    manager.Update(0.1f);
    // There are now 5 sets and 100 systems. Pass 0 makes 4 jobs of one set and leaves set 4 to the
    // caller; pass 1 makes 4 jobs of 24 and leaves 96 to 99.
    EXPECT_EQ(manager.LastJobRanges(),
              (std::vector<Range>{{0, 0, 1, false}, {0, 1, 2, false}, {0, 2, 3, false}, {0, 3, 4, false}, {0, 4, 5, true},
                                  {1, 0, 24, false}, {1, 24, 48, false}, {1, 48, 72, false}, {1, 72, 96, false},
                                  {1, 96, 100, true}}));
    // Shows that the jobs really reached their systems: one step of 0.1 s gives each its first
    // particles.
    for (const shared_ptr<ParticleSystem>& s : systems)
        EXPECT_GT(s->m_particleCount, 0u);

    manager.SetSingleThread(true);
    manager.Update(0.1f);
    EXPECT_EQ(manager.LastJobRanges(), (std::vector<Range>{{0, 0, 5, true}, {1, 0, 100, true}}));
    more.clear();
    EXPECT_EQ(manager.AttachedEffectSets().size(), 1u);
}

TEST_F(ParticleManagerTest, TypeTablesWaitForTheMaterialTable)
{
    testing::MemoryParticleTypes content;
    content.absentGroupsFail = true;
    // Index 1 gets no file. It still takes up a place in the table, so that an emitter type's
    // position stays equal to its index.
    content.files[0][0] = testing::EmitterTypeFile().Material(3).Lifetimes(50, 100).Bytes();
    content.files[0][2] = testing::EveryOpcodeEmitterType();
    content.files[1][0] = testing::EveryOpcodeEffector();
    std::uint32_t materials = 0;
    manager.GetTypeLoader().SetContent(&content);
    // The callback reads the local by reference and is asked again on a later Update, so raising
    // the variable is enough to start the build. No Update may run once these locals are gone.
    manager.SetMaterialCount([&materials] { return materials; });
    manager.Update(0.02f);
    EXPECT_TRUE(manager.EmitterTypes().empty());
    EXPECT_TRUE(manager.Effectors().empty());
    materials = 1;
    manager.Update(0.02f);
    ASSERT_EQ(manager.EmitterTypes().size(), 3u);
    EXPECT_EQ(manager.EmitterTypeCount(), 3u);
    EXPECT_EQ(manager.EmitterTypes()[0].m_material, 3);
    EXPECT_FLOAT_EQ(manager.EmitterTypes()[0].m_lifetimeMax, 2.0f);
    EXPECT_EQ(manager.EmitterTypes()[1].m_index, 1);
    EXPECT_EQ(manager.EmitterTypes()[2].m_material, 7);
    ASSERT_EQ(manager.Effectors().size(), 1u);
    EXPECT_EQ(manager.Effectors()[0].m_radial, 1u);
    // The finished table is handed over to the manager, and the loader keeps no second copy.
    EXPECT_TRUE(manager.GetTypeLoader().EmitterTypes().empty());  // released
}

TEST_F(ParticleManagerTest, EffectorsWithoutEmitterTypesAreBuiltOnce)
{
    testing::MemoryParticleTypes content;
    content.absentGroupsFail = true;
    content.files[1][0] = testing::EveryOpcodeEffector();
    manager.GetTypeLoader().SetContent(&content);
    manager.SetMaterialCount([] { return 1u; });
    manager.Update(0.02f);
    EXPECT_TRUE(manager.EmitterTypes().empty());
    EXPECT_EQ(manager.Effectors().size(), 1u);
    // The emitter type table stays empty even after a complete build, so emptiness cannot serve as
    // the sign that building is still to be done. An unchanged call count shows that the second
    // Update does not ask for the content again.
    const int calls = content.ensureCalls;
    manager.Update(0.02f);
    EXPECT_EQ(content.ensureCalls, calls);
}

}  // namespace
}  // namespace kor::graphics
