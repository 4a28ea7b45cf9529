/*
 * These tests run particle operators one at a time over a small set of particles and compare the
 * outcome with figures worked out by hand. A test fills the fixture's arrays, sets the emitter
 * state it depends on, builds the operator as bytes and passes them to Run, which decodes and
 * applies them. State and particles persist from one Run to the next within a test, so later
 * expectations build on earlier results. Particles from index m_firstNewParticle onward count as
 * newborn, and several operators treat them differently.
 */
#include "graphics/forgeline7/particles/ParticleOperators.h"
#include "graphics/forgeline7/particles/testing/ParticleDefinitionWriter.h"
#include "graphics/forgeline7/particles/tests/ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kor::graphics {
namespace {

using testing::AddTestParticle;
using testing::DecodeParticleOperator;
using testing::ParticleBytes;

// Checksums of the turbulence table, recorded once from a reviewed build.
constexpr double kTurbulenceSum = 137080.70435905713;
// Weighting by index modulo 997 makes the sum depend on order: swapping two unequal neighbours
// keeps the plain sum but moves this one.
constexpr double kTurbulenceWeighted = 68159767.315691173;

class ParticleAffectorTest : public testing::ParticleTest {
protected:
    void Run(const std::vector<std::uint8_t>& bytes, float dt = 0.1f)
    {
        auto op = DecodeParticleOperator(bytes);
        // A failed ASSERT returns from Run only, so the calling test goes on with its particles
        // unchanged.
        ASSERT_TRUE(op);
        op->Apply(dt, m_state, m_acc, m_particles);
    }

    ParticleEmitterStepState m_state;
    ParticleSpawnAccumulator m_acc;
    ParticleArrays m_particles;
};

TEST_F(ParticleAffectorTest, SpeedLeavesNewbornsWhileGravityMovesThem)
{
    AddTestParticle(m_particles, {}, {1.0f, 0.0f, 0.0f});
    AddTestParticle(m_particles, {}, {1.0f, 0.0f, 0.0f});
    // Particle 0 is old and particle 1 newborn.
    m_state.m_firstNewParticle = 1;
    ParticleBytes speed;
    speed.U8(9).F32(10.0f).F32(10.0f);
    testing::WriteConstantCurve(speed, {0.0f});
    testing::WriteConstantCurve(speed, {0.0f});
    Run(speed.bytes);
    // Speed grows by 10 × 0.1, from 1 to 2. The position gains only ½ × 10 × 0.1² = 0.05; the
    // operator does not add the distance covered by the velocity itself.
    EXPECT_FLOAT_EQ(m_particles.GetVelocity(0).x, 2.0f);
    EXPECT_FLOAT_EQ(m_particles.GetPosition(0).x, 0.05f);
    EXPECT_FLOAT_EQ(m_particles.GetVelocity(1).x, 1.0f);

    Run(testing::GravityOperator(-10.0f, -10.0f));
    // Gravity makes no exception for the newborn, so both particles get the same -10 × 0.1 = -1.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(m_particles.GetVelocity(i).y, -1.0f);
        EXPECT_FLOAT_EQ(m_particles.GetPosition(i).y, -0.05f);
        // The velocity is stored once per vertex; reading the last copy shows that the operator
        // writes beyond the first.
        EXPECT_FLOAT_EQ(m_particles.m_velocitiesAndUVScrollOffsets[i][3].y, -1.0f);
    }
}

TEST_F(ParticleAffectorTest, GravityOfAnUpsideDownLocalEmitterStillPullsDown)
{
    AddTestParticle(m_particles, {}, {});
    // Velocities are now held in the emitter's frame, so the world's -10 × 0.1 = -1 has to be
    // turned into that frame before it is added.
    m_state.m_localSpace = 1;
    m_state.m_orientation = {1.0f, 0.0f, 0.0f, 0.0f};  // half turn about x
    Run(testing::GravityOperator(-10.0f, -10.0f));
    // In emitter space the pull is +y, which the upside-down emitter turns to the world's down.
    EXPECT_NEAR(m_particles.GetVelocity(0).y, 1.0f, 1e-6f);
}

TEST_F(ParticleAffectorTest, RotationTouchesNewbornsOnlyForConstantCurves)
{
    AddTestParticle(m_particles, {}, {}, 0.0f, 0.5f);
    AddTestParticle(m_particles, {}, {}, 0.0f, 0.5f);
    m_state.m_firstNewParticle = 1;
    ParticleBytes constant;
    constant.U8(5).F32(90.0f).F32(90.0f);
    testing::WriteConstantCurve(constant, {0.0f});
    testing::WriteConstantCurve(constant, {0.0f});
    Run(constant.bytes);
    // With constant curves the old particle keeps its angle, while the newborn gets the full 90
    // degrees in radians, not scaled by the step of 0.1.
    EXPECT_EQ(m_particles.m_rotations[0], 0.0f);
    EXPECT_FLOAT_EQ(m_particles.m_rotations[1], 90.0f * 0.017453292f);
    // The upper half of the packed word holds the angle at 65535 units per turn: a quarter turn is
    // 16383.75, cut to 16383.
    EXPECT_EQ(m_particles.m_materialSlotsAndRotations[1][2] >> 16, 16383u);

    ParticleBytes ageing;
    ageing.U8(5).F32(90.0f).F32(90.0f);
    // A curve that varies with age must be evaluated again as the particle grows older, so the old
    // particle is turned too.
    testing::WriteLinearCurve(ageing, {0.0f}, {90.0f});
    testing::WriteConstantCurve(ageing, {0.0f});
    Run(ageing.bytes);
    EXPECT_NE(m_particles.m_rotations[0], 0.0f);
}

TEST_F(ParticleAffectorTest, ColourCurveModes)
{
    AddTestParticle(m_particles, {}, {});
    auto multiply = testing::ColourCurveOperator(1, {0.5f, 0.5f, 0.5f, 1.0f});
    Run(multiply);
    // Mode 1 multiplies the stored bytes and cuts the fraction: 255 × 0.5 = 127.5 gives 127, and
    // the second run takes 127 to 63.
    EXPECT_EQ(m_particles.m_colours[0][3], (std::array<std::uint8_t, 4>{127, 127, 127, 255}));
    Run(multiply);
    EXPECT_EQ(m_particles.m_colours[0][0], (std::array<std::uint8_t, 4>{63, 63, 63, 255}));
    Run(testing::ColourCurveOperator(0, {1.0f, 0.5f, 0.0f, 2.0f}));
    // Mode 0 replaces the colour, so the earlier products leave no trace. Here 0.5 becomes 128,
    // and the 2.0 is held at 255.
    EXPECT_EQ(m_particles.m_colours[0][0], (std::array<std::uint8_t, 4>{255, 128, 0, 255}));
    Run(testing::ColourCurveOperator(2, {0.0f, 0.0f, 0.0f, 0.5f}));
    // Mode 2 blends toward the curve's colour by the curve's alpha: halfway to black takes 255 to
    // 128 and 128 to 64. The particle's own alpha stays 255.
    EXPECT_EQ(m_particles.m_colours[0][1], (std::array<std::uint8_t, 4>{128, 64, 0, 255}));
}

TEST_F(ParticleAffectorTest, UVAnimationAndFrameBytesOfNewborns)
{
    AddTestParticle(m_particles, {}, {});
    AddTestParticle(m_particles, {}, {});
    m_state.m_firstNewParticle = 1;
    Run(testing::UVAnimationOperator(1, 0x35, 0x72));
    Run(testing::SampleOperator(8, 8));
    // The old particle's word stays zero, as both operators write to the newborn alone.
    EXPECT_EQ(m_particles.m_uvAnimationData[0][0], 0u);
    EXPECT_EQ(m_particles.m_uvAnimationData[1][2], 0x73140300u);
    Run(testing::UVAnimationOperator(2, 0, 0xFF));
    // Mode 2 with these bytes must leave the word as the two earlier operators built it.
    EXPECT_EQ(m_particles.m_uvAnimationData[1][2], 0x73140300u);
}

TEST_F(ParticleAffectorTest, TurbulenceTurnsMovingParticlesOnly)
{
    AddTestParticle(m_particles, {-40.0f, 3.0f, -7.0f}, {0.0f, 3.0f, 4.0f});
    AddTestParticle(m_particles, {}, {});
    ParticleBytes none;
    none.U8(7);
    testing::WriteConstantCurve(none, {0.0f});
    testing::WriteConstantCurve(none, {0.0f});
    Run(none.bytes);
    // With both curves at zero the velocity must come back exactly equal, hence no tolerance.
    EXPECT_EQ(m_particles.GetVelocity(0), (math::Vector3{0.0f, 3.0f, 4.0f}));
    // Taken right before the run, so that the draws counted below are those of this operator
    // alone.
    const std::uint32_t before = math::ThreadRandom().state;
    Run(testing::SampleOperator(7, 8));
    const math::Vector3 v = m_particles.GetVelocity(0);
    // The velocity (0, 3, 4) has length 5. Turbulence may change its direction but not its length,
    // and a particle at rest has no direction to turn.
    EXPECT_NEAR(v.Length(), 5.0f, 1e-4f);
    EXPECT_FALSE(v == (math::Vector3{0.0f, 3.0f, 4.0f}));
    EXPECT_EQ(m_particles.GetVelocity(1), math::Vector3{});
    // Two draws for the one moving particle.
    math::Lcg30 expected{before};
    expected.Next();
    expected.Next();
    EXPECT_EQ(math::ThreadRandom().state, expected.state);
}

TEST_F(ParticleAffectorTest, TurbulenceTableIsPinned)
{
    const double* table = ParticleTurbulenceTable();
    double sum = 0.0, weighted = 0.0;
    for (int i = 0; i < kParticleTurbulenceTableSize; ++i) {
        ASSERT_GE(table[i], -1.0);
        ASSERT_LE(table[i], 2.0);
        sum += table[i];
        weighted += table[i] * static_cast<double>(i % 997);
    }
    // Equal pointers show that a second call hands out the same table.
    EXPECT_EQ(table, ParticleTurbulenceTable());
    EXPECT_DOUBLE_EQ(table[0], 0.5);
    EXPECT_NEAR(sum, kTurbulenceSum, 1e-6);
    // Weights reach 996 and enlarge rounding differences, so the tolerance is wider than for the
    // plain sum.
    EXPECT_NEAR(weighted, kTurbulenceWeighted, 1e-3);
}

TEST_F(ParticleAffectorTest, OrbitNeedsTwoParticlesAndTurnsClockwiseAboutItsAxis)
{
    ParticleBytes orbit;
    orbit.U8(16);
    testing::WriteSource(orbit, 0, 0.0f, 0.0f);
    // A quarter turn per second; with the step of 1 used below, one run makes the whole quarter
    // turn.
    testing::WriteConstantCurve(orbit, {std::numbers::pi_v<float> / 2.0f});
    testing::WriteSource(orbit, 0, 0.0f, 0.0f);
    testing::WriteConstantCurve(orbit, {0.0f});
    orbit.Vec3({0.0f, 0.0f, 1.0f});
    AddTestParticle(m_particles, {1.0f, 0.0f, 0.0f}, {});
    // The lone particle counts as old, so its staying put comes from the particle count and not
    // from being newborn.
    m_state.m_firstNewParticle = 1;
    Run(orbit.bytes, 1.0f);
    EXPECT_EQ(m_particles.GetPosition(0), (math::Vector3{1.0f, 0.0f, 0.0f}));
    AddTestParticle(m_particles, {0.0f, 0.0f, 5.0f}, {});
    m_state.m_firstNewParticle = 2;
    Run(orbit.bytes, 1.0f);
    EXPECT_NEAR(m_particles.GetPosition(0).x, 0.0f, 1e-6f);
    // Seen from +z, the clockwise quarter turn takes (1, 0, 0) to (0, -1, 0). The second particle
    // lies on the axis and stays there.
    EXPECT_NEAR(m_particles.GetPosition(0).y, -1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m_particles.GetPosition(1).z, 5.0f);
}

TEST_F(ParticleAffectorTest, PlaneReflectsEveryStepBehindIt)
{
    AddTestParticle(m_particles, {0.0f, -25.0f, 0.0f}, {0.0f, -10.0f, 0.0f});
    AddTestParticle(m_particles, {0.0f, 10.0f, 0.0f}, {0.0f, -10.0f, 0.0f});
    const auto plane = testing::SampleOperator(3, 8);  // mode 1, strength 0.8, y = -20, normal +y
    Run(plane);
    // Particle 0 lies behind the plane at y = -20, so -10 turns into 10 × 0.8 = 8. Particle 1 is
    // in front and keeps its velocity.
    EXPECT_FLOAT_EQ(m_particles.GetVelocity(0).y, 8.0f);
    EXPECT_FLOAT_EQ(m_particles.GetVelocity(1).y, -10.0f);
    Run(plane);
    // The operator leaves the particle behind the plane, so the next run reflects it again
    // although it was already heading out: 8 becomes -6.4.
    EXPECT_FLOAT_EQ(m_particles.GetVelocity(0).y, -6.4f);
}

TEST_F(ParticleAffectorTest, AttractorSizeAndSizeCurve)
{
    AddTestParticle(m_particles, {0.0f, 10.0f, 0.0f}, {}, 0.5f, 0.5f);
    Run(testing::SampleOperator(4, 8));  // point (0, 50, 0), strength 2 at t 0
    // The gain is strength × step, 2 × 0.1; the 40 units to the point do not scale it.
    EXPECT_FLOAT_EQ(m_particles.GetVelocity(0).y, 0.2f);
    Run(testing::SampleOperator(6, 8));
    // Offsets run from the centre to a corner, so the width is twice the x of a right-hand corner.
    const float width = 2.0f * m_particles.m_offsets[0][2][0];
    // lerp(30, 30, 0.5) × lerp(1, 2, 0.5)
    EXPECT_NEAR(width, 45.0f, 0.2f);
    Run(testing::SampleOperator(17, 8));  // add (2.5, 2.5) at age 0.5
    // The curve adds to the size left by the previous operator, 45 + 2.5, so these two runs cannot
    // trade places.
    EXPECT_NEAR(2.0f * m_particles.m_offsets[0][1][0], 47.5f, 0.3f);
    EXPECT_LT(m_particles.m_offsets[0][0][1], 0.0f);
}

TEST_F(ParticleAffectorTest, PulseAndUVScrollAndJitter)
{
    for (int i = 0; i < 3; ++i)
        AddTestParticle(m_particles, {10.0f * static_cast<float>(i), 0.0f, 0.0f}, {});
    Run(testing::SampleOperator(13, 8));
    EXPECT_EQ(m_particles.m_colours[0][0][0], 255);  // needs the strip flag
    m_state.m_settingAFlag = 1;
    Run(testing::SampleOperator(13, 8));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_LT(m_particles.m_offsets[i][0][0], 0.0f);
        EXPECT_GT(m_particles.m_offsets[i][1][0], 0.0f);
        EXPECT_FLOAT_EQ(m_particles.m_offsets[i][2][1], 5.0f);
    }
    m_state.m_targetPosition = {100.0f, 0.0f, 0.0f};
    Run(testing::SampleOperator(14, 8));  // beam distance over 50, whole
    // The target is 100 units from the first particle, so the last one scrolls by 100 / 50 = 2 and
    // the middle one by half of that.
    EXPECT_FLOAT_EQ(m_particles.m_velocitiesAndUVScrollOffsets[2][1].w, 2.0f);
    EXPECT_FLOAT_EQ(m_particles.m_velocitiesAndUVScrollOffsets[1][1].w, 1.0f);

    m_state.m_firstNewParticle = 2;
    const math::Vector3 start = m_particles.GetPosition(2);
    // Decoded here instead of through Run, whose operator is local to it, so that this one is
    // still in scope while its records are read.
    const auto jitter = DecodeParticleOperator(testing::SampleOperator(15, 8));
    jitter->Apply(0.05f, m_state, m_acc, m_particles);
    // The records are reached through begin(), which must not be dereferenced on an empty map. A
    // size of one also shows that the earlier operators kept no records here.
    ASSERT_EQ(m_particles.m_operatorState.size(), 1u);
    const auto& records = m_particles.m_operatorState.begin()->second;
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FLOAT_EQ(records[2].timer, 0.05f);
    // Half of the duration: half the way to the drawn target.
    const math::Vector3 moved = m_particles.GetPosition(2) - start;
    EXPECT_NEAR(moved.x, records[2].target.x * 0.5f, 1e-4f);
}

}  // namespace
}  // namespace kor::graphics
