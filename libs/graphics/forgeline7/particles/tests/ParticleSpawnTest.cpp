/*
 * Runs the spawn and beam operators on their own, without an emitter instance. Each test decodes
 * an operator from a written spec, fills in an emitter step state by hand and calls Apply with a
 * step length, an accumulator and the particle arrays. The accumulator carries fractions of a
 * particle from one call to the next, and the arrays also hold the beam records that a following
 * beam comes back to. Cases that must not influence each other therefore use fresh arrays and, for
 * rate spawning, a fresh accumulator.
 */
#include "graphics/forgeline7/particles/ParticleEmitterInstance.h"
#include "graphics/forgeline7/particles/ParticleOperators.h"
#include "graphics/forgeline7/particles/testing/ParticleDefinitionWriter.h"
#include "graphics/forgeline7/particles/tests/ParticleTestSupport.h"

#include <gtest/gtest.h>

namespace kor::graphics {
namespace {

using testing::DecodeParticleOperator;
using testing::SpawnSpec;

class ParticleSpawnTest : public testing::ParticleTest {
protected:
    static std::unique_ptr<ParticleSpawnOperator> Spawn(const SpawnSpec& spec)
    {
        // Ownership passes from the base pointer to the derived one through release. The static
        // cast is unchecked and relies on the bytes being those of a spawn operator; a null
        // pointer stays null.
        auto op = DecodeParticleOperator(testing::SpawnOperator(8, spec));
        return std::unique_ptr<ParticleSpawnOperator>(static_cast<ParticleSpawnOperator*>(op.release()));
    }
    static std::unique_ptr<ParticleBeamOperator> Beam(const testing::BeamSpec& spec)
    {
        auto op = DecodeParticleOperator(testing::BeamOperator(spec));
        return std::unique_ptr<ParticleBeamOperator>(static_cast<ParticleBeamOperator*>(op.release()));
    }
    static ParticleEmitterStepState Emitting()
    {
        // Only the emitting flag and a limit of 1000 particles are set. Positions and cycle time
        // keep their defaults, and a test sets just the fields it is about.
        ParticleEmitterStepState state;
        state.m_emitting = 1;
        state.m_particleLimit = 1000;
        return state;
    }

    ParticleSpawnAccumulator m_acc;
    ParticleArrays m_particles;
};

TEST_F(ParticleSpawnTest, RateAccumulatesAndDensityScalesRateAndLimit)
{
    // 10 particles per 0.5 s are 20 a second, so a step of 0.1 s adds exactly 2 and leaves nothing
    // in the accumulator.
    auto op = Spawn({.count = 10.0f, .period = 0.5f});
    ASSERT_TRUE(op);
    const auto state = Emitting();
    for (int step = 1; step <= 3; ++step) {
        op->Apply(0.1f, state, m_acc, m_particles);
        EXPECT_EQ(m_particles.Count(), static_cast<std::size_t>(2 * step));
    }
    EXPECT_NEAR(m_acc.acc0, 0.0f, 1e-5f);

    // At a density of 0.4 the same step yields 2 * 0.4 = 0.8 of a particle. That is less than one,
    // so nothing spawns and the 0.8 waits in the accumulator.
    SetParticleDensityScale(0.4f);
    ParticleSpawnAccumulator acc;
    ParticleArrays particles;
    op->Apply(0.1f, state, acc, particles);
    EXPECT_EQ(particles.Count(), 0u);
    EXPECT_NEAR(acc.acc0, 0.8f, 1e-5f);
    // The limit drops to 400 with the density.
    for (int i = 0; i < 400; ++i)
        testing::AddTestParticle(particles, {}, {});
    // At the limit the step still adds its 0.8 to the 5.0 already waiting. Nothing is spawned and
    // nothing is thrown away, hence 5.8.
    acc.acc0 = 5.0f;
    op->Apply(0.1f, state, acc, particles);
    EXPECT_EQ(particles.Count(), 400u);
    EXPECT_NEAR(acc.acc0, 5.8f, 1e-4f);
}

TEST_F(ParticleSpawnTest, WindowSpawnsOnlyInsideItsPeriod)
{
    auto op = Spawn({.flags = ParticleSpawnOperator::kWindow, .count = 100.0f, .period = 1.0f});
    auto state = Emitting();
    // The cycle time is that of the end of the step, so this step covers 0.95 to 1.05 and only its
    // first 0.05 s lie inside the window: 100 * 0.05 = 5 particles.
    state.m_cycleTime = 1.05f;
    op->Apply(0.1f, state, m_acc, m_particles);
    // Rounding can leave the product just under 5, giving 4 particles and almost 1 in the
    // accumulator. Adding the rounded remainder accepts both outcomes.
    EXPECT_EQ(m_particles.Count() + static_cast<std::size_t>(m_acc.acc0 + 0.5f), 5u);
    ParticleSpawnAccumulator acc;
    state.m_cycleTime = 1.2f;
    op->Apply(0.1f, state, acc, m_particles);
    EXPECT_EQ(acc.acc0, 0.0f);
    // Time 0.5 is well inside the window, so here the emitting flag alone holds the spawning back.
    state.m_emitting = 0;
    state.m_cycleTime = 0.5f;
    op->Apply(0.1f, state, acc, m_particles);
    EXPECT_EQ(acc.acc0, 0.0f);
}

TEST_F(ParticleSpawnTest, TargetAndReverseModesReachTheirEnds)
{
    // Target: end 10 away at anchor B, lifetime 2, speed 1 -> 5 units per second.
    auto target = Spawn({.flags = ParticleSpawnOperator::kTowardsTarget, .count = 1.0f, .period = 1.0f,
                         .lifetimeMin = 2.0f, .lifetimeMax = 2.0f});
    auto state = Emitting();
    // Both target positions are set, so the anchor stands still during the step.
    state.m_targetPosition = state.m_targetPreviousPosition = {10.0f, 0.0f, 0.0f};
    target->Apply(1.0f, state, m_acc, m_particles);
    ASSERT_EQ(m_particles.Count(), 1u);
    EXPECT_FLOAT_EQ(m_particles.GetVelocity(0).x, 5.0f);
    // The velocity is chosen to cover the distance in exactly one lifetime: start plus 5 * 2 lands
    // on the target at 10.
    EXPECT_FLOAT_EQ(m_particles.GetPosition(0).x + m_particles.GetVelocity(0).x * 2.0f, 10.0f);

    // Reverse: a speed range of (-1, -1) flies from anchor B towards anchor A at +1.
    auto reverse = Spawn({.flags = ParticleSpawnOperator::kTowardsTarget, .count = 1.0f, .period = 1.0f,
                          .lifetimeMin = 2.0f, .lifetimeMax = 2.0f, .speedMin = -1.0f, .speedMax = -1.0f});
    ParticleArrays particles;
    ParticleSpawnAccumulator acc;
    reverse->Apply(1.0f, state, acc, particles);
    ASSERT_EQ(particles.Count(), 1u);
    EXPECT_FLOAT_EQ(particles.GetPosition(0).x, 10.0f);
    // From 10 at -5 a second the particle reaches anchor A at 0 after its lifetime of 2 s.
    EXPECT_FLOAT_EQ(particles.GetVelocity(0).x, -5.0f);
}

TEST_F(ParticleSpawnTest, InterpolatedParticlesSpreadBackAndAreBackDated)
{
    auto op = Spawn({.count = 3.0f, .period = 1.0f, .lifetimeMin = 10.0f, .lifetimeMax = 10.0f});
    auto state = Emitting();
    state.m_position = {100.0f, 0.0f, 0.0f};
    state.m_previousPosition = {0.0f, 0.0f, 0.0f};
    op->Apply(1.0f, state, m_acc, m_particles);
    ASSERT_EQ(m_particles.Count(), 3u);
    // Three particles cut the step of 1 s into two intervals of 0.5 s. The first sits at the
    // current position, the last at the previous one, and the second halfway. Their ages are 0.5,
    // 1.0 and 1.5 s, which over a lifetime of 10 s normalise to 0.05, 0.1 and 0.15.
    const float x[] = {100.0f, 50.0f, 0.0f};
    const float age[] = {0.05f, 0.1f, 0.15f};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(m_particles.GetPosition(i).x, x[i]);
        EXPECT_FLOAT_EQ(m_particles.m_normalisedAges[i], age[i]);
    }
    // Lifetimes no longer than their back-dating are dropped (0.5 and 1.0 of a step of 1 s).
    auto shortLived = Spawn({.count = 3.0f, .period = 1.0f, .lifetimeMin = 0.9f, .lifetimeMax = 0.9f});
    ParticleArrays particles;
    ParticleSpawnAccumulator acc;
    shortLived->Apply(1.0f, state, acc, particles);
    // Only the particle dated back 0.5 s is younger than its lifetime of 0.9 s; those at 1.0 and
    // 1.5 s would be dead on arrival.
    EXPECT_EQ(particles.Count(), 1u);
}

TEST_F(ParticleSpawnTest, NewParticlesCarryTheCommonValues)
{
    auto op = Spawn({.count = 1.0f, .period = 1.0f});
    auto state = Emitting();
    state.m_materialSlot = 0x0203;
    state.m_frameGrid = 0x31;
    state.m_frameCount = 8;
    state.m_renderBits = 0x42;
    SetParticleFrameSeconds(12.5f);
    op->Apply(1.0f, state, m_acc, m_particles);
    ASSERT_EQ(m_particles.Count(), 1u);
    // One word packs three values: the frame grid in the low byte, the start frame in the next,
    // the render bits in the upper half.
    const std::uint32_t word = m_particles.m_uvAnimationData[0][0];
    EXPECT_EQ(word & 0xFF, 0x31u);
    EXPECT_EQ(word >> 16, 0x42u);
    // The seed varies, so the expected frame is worked out from the stored one. A seed of 0.5
    // gives 32767, and 32767 % 8 = 7; the remainder keeps the frame below the frame count.
    const auto frame = static_cast<std::uint16_t>(static_cast<int>(m_particles.m_seeds[0] * 65535.0f)) % 8;
    EXPECT_EQ((word >> 8) & 0xFF, frame);
    EXPECT_EQ(m_particles.m_materialSlotsAndRotations[0][0], 0x0203u);
    EXPECT_FLOAT_EQ(m_particles.m_positionsAndCreationTimes[0][0].w, 12.5f);
    EXPECT_EQ(m_particles.m_colours[0][0], (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_FLOAT_EQ(m_particles.m_offsets[0][2][0], 25.0f);
}

TEST_F(ParticleSpawnTest, DistanceSpawningAndJumps)
{
    // The rate is close to nothing (0.0001 of a particle per step), so what appears comes from the
    // distance: 50 units at a spacing of 10 make 5.
    auto op = Spawn({.count = 0.001f, .period = 1.0f, .spacing = 10.0f, .maxJump = 100.0f});
    auto state = Emitting();
    state.m_position = {50.0f, 0.0f, 0.0f};
    op->Apply(0.1f, state, m_acc, m_particles);
    EXPECT_EQ(m_particles.Count(), 5u);
    // A jump beyond the limit spawns nothing by distance.
    state.m_position = {500.0f, 0.0f, 0.0f};
    op->Apply(0.1f, state, m_acc, m_particles);
    EXPECT_EQ(m_particles.Count(), 5u);
}

TEST_F(ParticleSpawnTest, BeamsLayParticlesAlongTheAnchors)
{
    auto op = Beam({.spacing = 100.0f});
    auto state = Emitting();
    // 250 units hold two whole spacings, which makes 3 particles. The last one is put on the end
    // anchor instead of at 200, so the final gap is the longer one.
    state.m_targetPosition = {250.0f, 0.0f, 0.0f};
    op->Apply(0.016f, state, m_acc, m_particles);
    ASSERT_EQ(m_particles.Count(), 3u);
    EXPECT_FLOAT_EQ(m_particles.GetPosition(0).x, 0.0f);
    EXPECT_FLOAT_EQ(m_particles.GetPosition(1).x, 100.0f);
    EXPECT_FLOAT_EQ(m_particles.GetPosition(2).x, 250.0f);
    ASSERT_EQ(m_particles.m_beams.size(), 1u);
    EXPECT_EQ(m_particles.m_beams[0].count, 3u);

    ParticleArrays limited;
    // When the limit cuts the count, the end is kept and the inner particles go: the two left are
    // at 0 and 250.
    state.m_particleLimit = 2;
    op->Apply(0.016f, state, m_acc, limited);
    EXPECT_EQ(limited.Count(), 2u);
    EXPECT_FLOAT_EQ(limited.GetPosition(1).x, 250.0f);

    ParticleArrays together;
    state.m_particleLimit = 1000;
    state.m_targetPosition = {};
    op->Apply(0.016f, state, m_acc, together);
    // Anchors in the same place still give a start and an end particle.
    EXPECT_EQ(together.Count(), 2u);

    // Only at the start of the cycle.
    ParticleArrays late;
    state.m_cycleTime = 0.5f;
    op->Apply(0.016f, state, m_acc, late);
    EXPECT_EQ(late.Count(), 0u);
}

TEST_F(ParticleSpawnTest, FollowingBeamGrowsAndRefits)
{
    auto op = Beam({.spacing = 100.0f, .flags = ParticleBeamOperator::kFollow});
    auto state = Emitting();
    state.m_targetPosition = {250.0f, 0.0f, 0.0f};
    op->Apply(0.016f, state, m_acc, m_particles);
    ASSERT_EQ(m_particles.Count(), 3u);
    m_particles.SetPosition(1, {100.0f, 5.0f, 0.0f});  // displaced by another operator
    // Unlike a plain beam, a following one also acts after the start of its cycle. 450 units at a
    // spacing of 100 need 5 particles, so two are appended to the three already there.
    state.m_cycleTime = 1.0f;
    state.m_targetPosition = {450.0f, 0.0f, 0.0f};
    op->Apply(0.016f, state, m_acc, m_particles);
    ASSERT_EQ(m_particles.Count(), 5u);
    // Inner particles stay where other operators have moved them; only the end and the new ones
    // are placed.
    EXPECT_FLOAT_EQ(m_particles.GetPosition(1).y, 5.0f);
    EXPECT_FLOAT_EQ(m_particles.GetPosition(2).x, 450.0f);  // the old end particle follows the end
    EXPECT_FLOAT_EQ(m_particles.GetPosition(3).x, 300.0f);
    EXPECT_FLOAT_EQ(m_particles.GetPosition(4).x, 450.0f);
    EXPECT_EQ(m_particles.m_beams[0].points.size(), 5u);
    // Shrinking erases the particles beyond the new count.
    state.m_targetPosition = {150.0f, 0.0f, 0.0f};
    op->Apply(0.016f, state, m_acc, m_particles);
    EXPECT_EQ(m_particles.Count(), 2u);
    EXPECT_FLOAT_EQ(m_particles.GetPosition(1).x, 150.0f);
}

TEST_F(ParticleSpawnTest, BeamSegmentGeometry)
{
    ParticleBeamRecord record;
    record.startOffset = {0.0f, 1.0f, 0.0f};
    ParticleBeamSegment segment;
    // The start offset puts the start on the end at (5, 1, 0). Such a beam has no direction to
    // normalise, and the segment falls back to the z axis.
    ComputeBeamSegment(record, segment, false, {5, 0, 0}, {}, {5, 1, 0}, {}, 100.0f);
    EXPECT_EQ(segment.length, 0.0f);
    EXPECT_EQ(segment.velocity, (math::Vector3{0.0f, 0.0f, 1.0f}));
    // With the flag set, the segment is expressed relative to the start anchor with z along the
    // line between the anchors. They are 3 apart, so the end is (0, 0, 3), and from the start
    // offset (0, 1, 0) the length is sqrt(1 + 9).
    ComputeBeamSegment(record, segment, true, {5, 0, 0}, {}, {5, 3, 0}, {}, 2.0f);
    EXPECT_EQ(segment.end, (math::Vector3{0.0f, 0.0f, 3.0f}));
    EXPECT_FLOAT_EQ(segment.length, std::sqrt(10.0f));
}

}  // namespace
}  // namespace kor::graphics
