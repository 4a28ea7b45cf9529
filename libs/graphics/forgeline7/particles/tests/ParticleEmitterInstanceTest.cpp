/*
 * Drives single emitter instances through updates and checks clock, births, expiry, beams and
 * orientation. The fixture decodes a spec into a definition it owns, the instance points into that
 * definition, and a run recorder logs step and time, so tests can see how one update is split into
 * runs. Some tests set the clock or add particles directly to reach a state in one call. The last
 * test runs a larger definition for 100 frames and compares a hash of the particle arrays with a
 * recorded value.
 */
#include "graphics/forgeline7/particles/ParticleEmitterInstance.h"

#include "graphics/forgeline7/particles/ParticleOperators.h"
#include "graphics/forgeline7/particles/testing/ParticleDefinitionWriter.h"
#include "graphics/forgeline7/particles/tests/ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kor::graphics {
namespace {

using testing::DecodeParticleFile;
using testing::EmitterSpec;
using RunRecord = ParticleEmitterInstance::OperatorRun;

class ParticleEmitterInstanceTest : public testing::ParticleTest {
protected:
    // Returns a reference into m_definition, which the next call replaces. An instance built from
    // an earlier call must not be updated afterwards, since its definition is gone.
    const ParticleEmitterDefinition& Define(const EmitterSpec& spec, int version = 8)
    {
        m_definition = DecodeParticleFile(testing::ParticleDefinitionFile(version, "", 0, {spec}));
        EXPECT_TRUE(m_definition);
        return m_definition->m_emitters[0];
    }
    static std::vector<std::uint8_t> SlowSpawn()
    {
        return testing::SpawnOperator(8, {.count = 1.0f, .period = 1.0f});
    }
    void ExpectRuns(const std::vector<RunRecord>& runs, std::initializer_list<std::pair<float, float>> expected)
    {
        // A failed size check leaves just this helper, and keeps the loop from reading past the
        // recorded runs.
        ASSERT_EQ(runs.size(), expected.size());
        std::size_t i = 0;
        for (const auto& [step, time] : expected) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(runs[i].step, step, 1e-5f);
            EXPECT_NEAR(runs[i].time, time, 1e-5f);
            ++i;
        }
    }

    std::unique_ptr<ParticleSystemDefinition> m_definition;
    math::Matrix4 m_identity;
    std::vector<RunRecord> m_runs;
};

TEST_F(ParticleEmitterInstanceTest, RestartOffsetHoldsBirthsBack)
{
    EmitterSpec spec;
    spec.restartOffset = 0.5f;
    spec.operators = {testing::SpawnOperator(8, {.count = 100.0f, .period = 1.0f})};
    ParticleEmitterInstance instance(&Define(spec));
    instance.SetRunRecorder(&m_runs);
    // The clock starts at -0.5, so four steps of 0.1 leave it at -0.1 and nothing is born,
    // although the operator asks for 100 births a second. The 0.2 step below carries it to 0.1,
    // past zero, and births begin.
    for (int i = 0; i < 4; ++i)
        instance.Update(0.1f, m_identity, m_identity);
    ASSERT_EQ(m_runs.size(), 4u);
    for (const RunRecord& run : m_runs) {
        EXPECT_LT(run.time, 0.0f);
        EXPECT_EQ(run.emitting, 0);
    }
    EXPECT_EQ(instance.m_particles.Count(), 0u);
    instance.Update(0.2f, m_identity, m_identity);
    EXPECT_GT(instance.m_particles.Count(), 0u);
}

TEST_F(ParticleEmitterInstanceTest, RepeatingEmitterWrapsItsCycle)
{
    EmitterSpec spec;
    spec.duration = 2.0f;
    spec.operators = {SlowSpawn()};
    ParticleEmitterInstance plain(&Define(spec));
    plain.SetRunRecorder(&m_runs);
    // 1.8 + 0.5 passes the duration of 2 by 0.3. The update splits in two: a run with step 0.3 and
    // the clock at 2, then one with the remaining 0.2 and the clock at 0.3. The steps still add up
    // to 0.5.
    plain.m_time = 1.8f;
    EXPECT_TRUE(plain.Update(0.5f, m_identity, m_identity));
    ExpectRuns(m_runs, {{0.3f, 2.0f}, {0.2f, 0.3f}});
    EXPECT_NEAR(plain.m_time, 0.3f, 1e-5f);

    // With this header flag a wrap restarts the emitter: the clock goes back to minus the restart
    // offset, and the second step takes it to -1 + 0.2 = -0.8. The accumulator is cleared too, so
    // the 0.7 set below does not carry over into the new cycle.
    spec.headerFlags = 0x10;
    spec.restartOffset = 1.0f;
    ParticleEmitterInstance restarting(&Define(spec));
    m_runs.clear();
    restarting.SetRunRecorder(&m_runs);
    restarting.m_time = 1.8f;
    restarting.m_accumulator.acc0 = 0.7f;
    restarting.Update(0.5f, m_identity, m_identity);
    ExpectRuns(m_runs, {{0.3f, 2.0f}, {0.2f, -0.8f}});
    EXPECT_NEAR(restarting.m_time, -0.8f, 1e-5f);
    EXPECT_EQ(restarting.m_accumulator.acc0, 0.0f);
}

TEST_F(ParticleEmitterInstanceTest, NonRepeatingEmitterStopsAtItsDuration)
{
    EmitterSpec spec;
    spec.duration = 0.25f;
    // A window spawn operator does not make the emitter repeat, so the clock is held at the
    // duration: 0.2 + 0.2 becomes 0.25, emission ends and Update returns false.
    spec.operators = {testing::SpawnOperator(8, {.flags = ParticleSpawnOperator::kWindow})};
    ParticleEmitterInstance instance(&Define(spec));
    EXPECT_TRUE(instance.Update(0.2f, m_identity, m_identity));
    EXPECT_FALSE(instance.Update(0.2f, m_identity, m_identity));
    EXPECT_FLOAT_EQ(instance.m_time, 0.25f);
    EXPECT_EQ(instance.m_emitting, 0);
}

TEST_F(ParticleEmitterInstanceTest, WarmUpRunsThirtiethSteps)
{
    EmitterSpec spec;
    spec.warmUp = 0.1f;
    ParticleEmitterInstance instance(&Define(spec));
    instance.SetRunRecorder(&m_runs);
    instance.Update(0.016f, m_identity, m_identity);
    // The first run is the frame's own step; the rest catch up in steps of 1/30. After two of them
    // the clock is at about 0.0827, so the last is cut to about 0.0173 to land on 0.1.
    ExpectRuns(m_runs, {{0.016f, 0.016f},
                        {1.0f / 30.0f, 0.016f + 1.0f / 30.0f},
                        {1.0f / 30.0f, 0.016f + 2.0f / 30.0f},
                        {0.1f - 0.016f - 2.0f / 30.0f, 0.1f}});
    EXPECT_FLOAT_EQ(instance.m_time, 0.1f);

    // An endless warm-up is spread over frames instead of stalling one.
    spec.warmUp = 1.0e9f;
    ParticleEmitterInstance endless(&Define(spec));
    m_runs.clear();
    endless.SetRunRecorder(&m_runs);
    endless.Update(0.016f, m_identity, m_identity);
    // One run for the frame plus at most 1800 steps of 1/30, which is 60 seconds of warm-up per
    // update.
    EXPECT_LE(m_runs.size(), 1801u);
}

TEST_F(ParticleEmitterInstanceTest, ExpiredParticlesLeaveInTheSameUpdateKeepingStripOrder)
{
    EmitterSpec spec;
    spec.settingA = 1;
    spec.duration = 100.0f;
    ParticleEmitterInstance instance(&Define(spec));
    // Particle 1 starts with 0.5 as its last argument and expires in the half-second update,
    // leaving 0, 2 and 3 in that order. Moving the last particle into the hole would give 0, 3, 2
    // and fold the strip back on itself.
    for (int i = 0; i < 4; ++i)
        testing::AddTestParticle(instance.m_particles, {static_cast<float>(i), 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},
                                 0.5f, i == 1 ? 0.5f : 0.0f);
    instance.Update(0.5f, m_identity, m_identity);
    ASSERT_EQ(instance.m_particles.Count(), 3u);
    EXPECT_FLOAT_EQ(instance.m_particles.GetPosition(0).x, 0.0f);
    EXPECT_FLOAT_EQ(instance.m_particles.GetPosition(1).x, 2.0f);
    EXPECT_FLOAT_EQ(instance.m_particles.GetPosition(2).x, 3.0f);
    EXPECT_FLOAT_EQ(instance.m_particles.GetPosition(2).y, 0.5f);
    // Strip forward axes point along the strip; the last copies the one before it.
    ASSERT_EQ(instance.m_particles.m_forwardAxes.size(), 3u);
    EXPECT_FLOAT_EQ(instance.m_particles.m_forwardAxes[0][0].x, 1.0f);
    EXPECT_FLOAT_EQ(instance.m_particles.m_forwardAxes[2][3].x, 1.0f);
    EXPECT_FLOAT_EQ(instance.m_bounds.max.x, 3.0f);
}

TEST_F(ParticleEmitterInstanceTest, NewestBeamOfARepeatingEmitterStaysYoung)
{
    EmitterSpec spec;
    spec.duration = 100.0f;
    spec.operators = {testing::BeamOperator({.spacing = 100.0f, .lifetimeMin = 1.0f, .lifetimeMax = 1.0f,
                                             .flags = ParticleBeamOperator::kFollow})};
    ParticleEmitterInstance instance(&Define(spec));
    math::Matrix4 target;
    target.m[3][0] = 250.0f;
    instance.Update(0.1f, m_identity, target);
    ASSERT_EQ(instance.m_particles.Count(), 3u);
    // The distance of 250 is 2.5 spacings and yields three particles. Together with the first
    // update this loop makes 2.1 seconds, more than twice the lifetime of 1, yet the beam stays
    // and its ages are held at 0.5.
    for (int i = 0; i < 20; ++i)
        instance.Update(0.1f, m_identity, target);
    EXPECT_EQ(instance.m_particles.Count(), 3u);
    EXPECT_FLOAT_EQ(instance.m_particles.m_normalisedAges[0], 0.5f);
    EXPECT_FLOAT_EQ(instance.m_particles.m_normalisedAges[2], 0.5f);
}

TEST_F(ParticleEmitterInstanceTest, AimedFramesAndAxes)
{
    EmitterSpec spec;
    spec.settingD = 2;
    spec.settingC = 3;
    spec.translation = {0.0f, 0.0f, 1.0f};
    ParticleEmitterInstance instance(&Define(spec));
    testing::AddTestParticle(instance.m_particles, {3.0f, 4.0f, 1.0f}, {});
    math::Matrix4 system;
    system.m[3][0] = 10.0f;
    // A zero step still computes frames and axes while the particle stays where it was put.
    instance.Update(0.0f, system, system);
    // Equal transforms: both records are L x S.
    EXPECT_EQ(instance.m_lastFrames[0].position, (math::Vector3{10.0f, 0.0f, 1.0f}));
    EXPECT_EQ(instance.m_lastFrames[1].position, instance.m_lastFrames[0].position);
    EXPECT_FLOAT_EQ(instance.m_lastFrames[0].orientation.w, 1.0f);
    // Radial axes with coincident anchors: away from the foot d (p . d) + emitter position, d = +z.
    const math::Vector3 up = instance.m_particles.m_upAxes[0][1];
    // p = (3, 4, 1) gives p . d = 1, so the foot is (0, 0, 1) + (10, 0, 1) = (10, 0, 2). p minus
    // the foot is (-7, 4, -1), with squared length 49 + 16 + 1 = 66.
    const float length = std::sqrt(66.0f);
    EXPECT_NEAR(up.x, -7.0f / length, 1e-6f);
    EXPECT_NEAR(up.y, 4.0f / length, 1e-6f);
    EXPECT_NEAR(up.z, -1.0f / length, 1e-6f);
}

// FNV-1a over the raw bytes, continued from the hash passed in, so the order of arrays matters. T
// must have no padding, whose bytes could differ between equal values.
template <class T>
void HashArray(std::uint64_t& hash, const ParticleVector<T>& array)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(array.data());
    for (std::size_t i = 0; i < array.size() * sizeof(T); ++i)
        hash = (hash ^ bytes[i]) * 0x00000100000001B3ull;
}

TEST_F(ParticleEmitterInstanceTest, GoldenRunOfEveryOperator)
{
    auto definition = DecodeParticleFile(testing::EveryOperatorDefinition());
    ASSERT_TRUE(definition);
    // Instances point into the definition's emitters, so the definition has to outlive them; being
    // declared first, it is destroyed last.
    std::vector<ParticleEmitterInstance> instances;
    for (const ParticleEmitterDefinition& emitter : definition->m_emitters)
        instances.emplace_back(&emitter);
    std::size_t peak = 0;
    for (int frame = 0; frame < 100; ++frame) {
        const float t = static_cast<float>(frame) / 60.0f;
        // The frame time comes from the frame number, not a real clock, and the transforms below
        // are functions of it, so the inputs repeat exactly.
        SetParticleFrameSeconds(t);
        math::Matrix4 system;
        math::Matrix3 turn;
        math::Matrix3::FromEuler(turn, t, 0.0f, 0.0f);
        math::Matrix4::FromMatrix3AndTranslation(system, turn, {40.0f * std::sin(t * 3.0f), 0.0f, 30.0f * t});
        math::Matrix4 target;
        target.m[3][0] = 200.0f + 100.0f * t;
        target.m[3][1] = 50.0f;
        for (ParticleEmitterInstance& instance : instances) {
            instance.Update(1.0f / 60.0f, system, target);
            peak = std::max(peak, instance.m_particles.Count());
        }
    }
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const ParticleEmitterInstance& instance : instances) {
        const ParticleArrays& p = instance.m_particles;
        // Reordering these calls or hashing a further array changes the result even when the
        // simulation stays the same.
        HashArray(hash, p.m_seeds);
        HashArray(hash, p.m_normalisedAges);
        HashArray(hash, p.m_ageRates);
        HashArray(hash, p.m_rotations);
        HashArray(hash, p.m_positionsAndCreationTimes);
        HashArray(hash, p.m_offsets);
        HashArray(hash, p.m_upAxes);
        HashArray(hash, p.m_forwardAxes);
        HashArray(hash, p.m_velocitiesAndUVScrollOffsets);
        HashArray(hash, p.m_colours);
        HashArray(hash, p.m_materialSlotsAndRotations);
        HashArray(hash, p.m_uvAnimationData);
        EXPECT_GT(p.Count(), 0u) << instance.m_definition->m_name;
        if (std::getenv("KOR_PARTICLE_GOLDEN_DUMP")) {
            std::printf("%s: %zu particles, %zu beams, time %g\n", instance.m_definition->m_name.c_str(), p.Count(),
                        p.m_beams.size(), static_cast<double>(instance.m_time));
            // The stride is a quarter of the count but at least 1, without which fewer than four
            // particles would loop forever. Eleven particles give a stride of 2 and six lines.
            for (std::size_t i = 0; i < p.Count(); i += std::max<std::size_t>(1, p.Count() / 4)) {
                const math::Vector3 pos = p.GetPosition(i), vel = p.GetVelocity(i);
                std::printf("  %zu age %.3f pos (%.1f %.1f %.1f) vel (%.1f %.1f %.1f) rgba %u %u %u %u w %.1f\n", i,
                            static_cast<double>(p.m_normalisedAges[i]), static_cast<double>(pos.x),
                            static_cast<double>(pos.y), static_cast<double>(pos.z), static_cast<double>(vel.x),
                            static_cast<double>(vel.y), static_cast<double>(vel.z), p.m_colours[i][0][0],
                            p.m_colours[i][0][1], p.m_colours[i][0][2], p.m_colours[i][0][3],
                            static_cast<double>(p.m_offsets[i][2][0] * 2.0f));
            }
        }
    }
    // The peak over the whole run guards against a recorded hash of nearly empty arrays.
    EXPECT_GT(peak, 10u);
    // Recorded once; the dump (KOR_PARTICLE_GOLDEN_DUMP=1) was reviewed: the fountain within its
    // window, the swirl wrapped past its restart offset, the beam of eleven particles held at age 0.5.
    EXPECT_EQ(hash, 5905141946877697797ull);
}

}  // namespace
}  // namespace kor::graphics
