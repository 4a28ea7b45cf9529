// One decoded definition stepped by several threads at once, as the particle update jobs do: the
// operators and the definition are only read, so each thread's instances end exactly as a
// single-threaded run with the same generator seed.
#include "graphics/forgeline7/particles/ParticleEmitterInstance.h"
#include "graphics/forgeline7/particles/testing/ParticleDefinitionWriter.h"
#include "graphics/forgeline7/particles/tests/ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace kor::graphics {
namespace {

struct ParticleThreadOutcome {
    ParticleVector<float> ages;
    ParticleVector<QuadValues<ParticleVec4>> positions;
    ParticleVector<QuadValues<std::array<std::uint8_t, 4>>> colours;
};

// Seeds the calling thread's generator before the instances are made, so what a run draws from it
// depends on the seed and not on earlier work in that thread. The 40 steps of 1/60 s move the
// system from 0 to 78 along its third axis, while the target stays at 300 on the first.
std::vector<ParticleThreadOutcome> StepSharedDefinition(const ParticleSystemDefinition& definition, std::uint32_t seed)
{
    math::ThreadRandom().state = seed;
    std::vector<ParticleEmitterInstance> instances;
    // Each instance is given the address of an emitter inside the shared definition, so the
    // definition must outlive the run.
    for (const ParticleEmitterDefinition& emitter : definition.m_emitters)
        instances.emplace_back(&emitter);
    math::Matrix4 system, target;
    target.m[3][0] = 300.0f;
    for (int frame = 0; frame < 40; ++frame) {
        system.m[3][2] = static_cast<float>(frame) * 2.0f;
        for (ParticleEmitterInstance& instance : instances)
            instance.Update(1.0f / 60.0f, system, target);
    }
    std::vector<ParticleThreadOutcome> out;
    for (const ParticleEmitterInstance& instance : instances)
        out.push_back({instance.m_particles.m_normalisedAges, instance.m_particles.m_positionsAndCreationTimes,
                       instance.m_particles.m_colours});
    return out;
}

// Positions are compared as bytes, with no tolerance: a difference in the last bit, or 0.0 against
// -0.0, counts as a mismatch. The size checks come first so that the inner loop never indexes past
// the end of b.
bool SameOutcome(const std::vector<ParticleThreadOutcome>& a, const std::vector<ParticleThreadOutcome>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].ages != b[i].ages || a[i].colours != b[i].colours || a[i].positions.size() != b[i].positions.size())
            return false;
        for (std::size_t k = 0; k < a[i].positions.size(); ++k)
            for (int v = 0; v < 4; ++v)
                if (std::memcmp(&a[i].positions[k][v], &b[i].positions[k][v], sizeof(ParticleVec4)) != 0)
                    return false;
    }
    return true;
}

TEST(ParticleThreadTest, ThreadsShareOneDefinition)
{
    auto definition = testing::DecodeParticleFile(testing::EveryOperatorDefinition());
    ASSERT_TRUE(definition);
    SetParticleFrameSeconds(1.0f);
    constexpr int kThreads = 4;
    std::vector<std::vector<ParticleThreadOutcome>> expected;
    for (int t = 0; t < kThreads; ++t)
        expected.push_back(StepSharedDefinition(*definition, 1000u + static_cast<std::uint32_t>(t)));
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them. The index t is captured by value because the loop goes on changing
    // it.
    std::vector<std::vector<ParticleThreadOutcome>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            results[t] = StepSharedDefinition(*definition, 1000u + static_cast<std::uint32_t>(t));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(SameOutcome(results[t], expected[t])) << "thread " << t;
    // Seeds 1000 and 1001 must give different particles; otherwise the comparisons above would
    // pass even if the seed had no effect.
    EXPECT_FALSE(SameOutcome(expected[0], expected[1]));
    // This is a plain TEST without the fixture, and the expected runs reseeded this thread's
    // generator, so the shared state is put back by hand.
    math::ThreadRandom().state = math::Lcg30::kProgramSeed;
    SetParticleFrameSeconds(0.0f);
}

}  // namespace
}  // namespace kor::graphics
