/*
 * Checks how a particle system orders its particles by view depth and when it reuses an earlier
 * result. The fixture decodes a definition with one emitter and no operators; the tests put tagged
 * particles straight into that emitter's arrays, call SortForView and read the tags back to see
 * what moved. The sort cache is the state to watch: a system starts with a valid entry for the
 * identity view, the view used here, so InvalidateSortCache has to run before SortForView does any
 * work.
 */
#include "graphics/forgeline7/particles/ParticleSystem.h"

#include "graphics/forgeline7/particles/testing/ParticleDefinitionWriter.h"
#include "graphics/forgeline7/particles/tests/ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace kor::graphics {
namespace {

using testing::EmitterSpec;

class ParticleSortTest : public testing::ParticleTest {
protected:
    // A system of one emitter without operators (particles are put in by hand).
    ParticleSystem& MakeSystem(std::uint8_t renderType = 0, std::uint8_t settingA = 0)
    {
        // The returned reference points into m_system, so the next MakeSystem call destroys the
        // system behind an earlier reference. Take out what is still needed from it first.
        EmitterSpec spec;
        spec.renderType = renderType;
        spec.settingA = settingA;
        const std::vector<std::uint8_t> bytes = testing::ParticleDefinitionFile(8, "sort", 0, {spec});
        shared_ptr<ParticleSystemDefinition> definition = MakeShared<ParticleSystemDefinition>();
        io::ByteReader reader(bytes.data(), bytes.size());
        EXPECT_TRUE(definition->Decode(reader));
        m_system = std::make_unique<ParticleSystem>(std::move(definition), ParticleAttachmentState{});
        // As the render collection of each frame does (the cache starts valid for the identity).
        m_system->InvalidateSortCache();
        return *m_system;
    }
    // Particle i is tagged i in every array; its depth (view z) is depths[i].
    static void AddTagged(ParticleArrays& particles, const std::vector<float>& depths)
    {
        for (std::size_t i = 0; i < depths.size(); ++i) {
            // The lifetime passed below is 1 + t, which keeps particle 0 from having a lifetime of
            // zero: its age rate is 1, and that of particle 3 is 1/4.
            const float t = static_cast<float>(i);
            particles.AddParticle(t, t * 0.001f, 1.0f + t, {t, t, depths[i]}, {t, 0.0f, 0.0f}, {0.0f, t, 0.0f}, t, t,
                                  static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(i), t,
                                  static_cast<std::uint32_t>(i), t);
        }
    }

    math::Matrix4 m_view;  // identity: the key is |z|
    std::unique_ptr<ParticleSystem> m_system;
};

TEST_F(ParticleSortTest, NothingToSortGivesZero)
{
    ParticleSystem& fresh = MakeSystem();
    AddTagged(fresh.m_emitters[0].m_particles, {2.0f, 1.0f});
    // Built without MakeSystem, so its cache is still valid. Depths 1, 2 would swap in a
    // farthest-first sort; seeds left at 0, 1 show that none ran.
    ParticleSystem untouched(fresh.m_definition, ParticleAttachmentState{});
    AddTagged(untouched.m_emitters[0].m_particles, {1.0f, 2.0f});
    EXPECT_FALSE(untouched.SortForView(m_view));  // a new system's cache holds the identity, result 0
    EXPECT_EQ(untouched.m_emitters[0].m_particles.m_seeds, (ParticleVector<float>{0.0f, 1.0f}));

    ParticleSystem& empty = MakeSystem();
    EXPECT_FALSE(empty.SortForView(m_view));

    ParticleSystem& flat = MakeSystem();
    AddTagged(flat.m_emitters[0].m_particles, {0.0f, 0.0f, 0.0f});
    // Equal depths would keep their order even if the arrays were rearranged. With two keys
    // exchanged beforehand, a rearrangement that followed the keys would show in the seeds.
    std::swap(flat.m_emitters[0].m_particles.m_sortKeys[0], flat.m_emitters[0].m_particles.m_sortKeys[2]);
    EXPECT_FALSE(flat.SortForView(m_view));
    EXPECT_EQ(flat.m_emitters[0].m_particles.m_seeds, (ParticleVector<float>{0.0f, 1.0f, 2.0f}));
}

TEST_F(ParticleSortTest, SortsFarthestFirstAndMovesEveryArrayAlike)
{
    for (std::size_t count : {std::size_t{40}, std::size_t{600}}) {
        SCOPED_TRACE(count);
        ParticleSystem& system = MakeSystem();
        std::vector<float> depths(count);
        // The depths run from 1 to count without duplicates, so just one farthest-first order is
        // right and ties cannot blur the checks.
        std::iota(depths.begin(), depths.end(), 1.0f);
        std::shuffle(depths.begin(), depths.end(), std::mt19937(7));
        ParticleArrays& p = system.m_emitters[0].m_particles;
        AddTagged(p, depths);
        // An emitter may carry an empty forward axis array. The sort has to leave it empty instead
        // of moving elements it does not have.
        p.m_forwardAxes.clear();
        ASSERT_TRUE(system.SortForView(m_view));
        for (std::size_t j = 0; j + 1 < count; ++j)
            ASSERT_GE(p.m_sortKeys[j].distance, p.m_sortKeys[j + 1].distance);
        for (std::size_t j = 0; j < count; ++j) {
            // The seed travels with its particle, so it tells which original index now sits in
            // slot j. The checks below compare the other arrays with that index.
            const auto tag = static_cast<std::size_t>(p.m_seeds[j]);
            SCOPED_TRACE(j);
            ASSERT_EQ(p.m_positionsAndCreationTimes[j][0].z, depths[tag]);
            EXPECT_EQ(p.m_positionsAndCreationTimes[j][3].x, static_cast<float>(tag));
            EXPECT_FLOAT_EQ(p.m_normalisedAges[j], static_cast<float>(tag) * 0.001f);
            EXPECT_EQ(p.m_velocitiesAndUVScrollOffsets[j][2].x, static_cast<float>(tag));
            EXPECT_EQ(p.m_upAxes[j][1].y, static_cast<float>(tag));
            EXPECT_EQ(p.m_offsets[j][1][0], static_cast<float>(tag) * 0.5f);
            EXPECT_EQ(p.m_uvAnimationData[j][0], static_cast<std::uint32_t>(tag));
            // With 600 particles the tags pass 255, and the byte wraps: tag 300 is stored as 44.
            EXPECT_EQ(p.m_colours[j][0][3], static_cast<std::uint8_t>(tag));  // A holds the low byte
            EXPECT_EQ(p.m_materialSlotsAndRotations[j][0] & 0xFFFFu, static_cast<std::uint32_t>(tag) & 0xFFFFu);
            EXPECT_EQ(p.m_rotations[j], static_cast<float>(tag));
            EXPECT_FLOAT_EQ(p.m_ageRates[j], 1.0f / (1.0f + static_cast<float>(tag)));
        }
        EXPECT_TRUE(p.m_forwardAxes.empty());
    }
}

TEST_F(ParticleSortTest, SameViewTwiceLeavesTheArrays)
{
    ParticleSystem& system = MakeSystem();
    ParticleArrays& p = system.m_emitters[0].m_particles;
    AddTagged(p, {1.0f, 3.0f, 2.0f});
    ASSERT_TRUE(system.SortForView(m_view));
    EXPECT_EQ(p.m_seeds, (ParticleVector<float>{1.0f, 2.0f, 0.0f}));
    // Shuffled behind the cache's back: a cached request does not touch them.
    std::swap(p.m_seeds[0], p.m_seeds[2]);
    // The positions have to move with the seeds because the key comes from the position. Slot 0
    // now holds depth 1 with seed 0 and slot 2 depth 3 with seed 1, so the sort after the
    // invalidation gives 1, 2, 0 again.
    std::swap(p.m_positionsAndCreationTimes[0], p.m_positionsAndCreationTimes[2]);
    EXPECT_TRUE(system.SortForView(m_view));
    EXPECT_EQ(p.m_seeds, (ParticleVector<float>{0.0f, 2.0f, 1.0f}));
    // A new frame's collection sorts again.
    system.InvalidateSortCache();
    EXPECT_TRUE(system.SortForView(m_view));
    EXPECT_EQ(p.m_seeds, (ParticleVector<float>{1.0f, 2.0f, 0.0f}));
}

TEST_F(ParticleSortTest, UnsortedAndStripEmittersKeepTheirOrder)
{
    struct Case {
        std::uint8_t renderType;
        std::uint8_t settingA;
        std::size_t count;
    };
    // The depths rise with the index, nearest first, so a farthest-first sort would reverse the
    // seeds. SortForView still returns true here: the result does not say that particles moved.
    for (const Case& c : {Case{1, 0, 9}, Case{0, 1, 9}, Case{1, 0, 8}}) {
        SCOPED_TRACE(c.count);
        ParticleSystem& system = MakeSystem(c.renderType, c.settingA);
        ParticleArrays& p = system.m_emitters[0].m_particles;
        std::vector<float> depths(c.count);
        std::iota(depths.begin(), depths.end(), 1.0f);
        AddTagged(p, depths);
        // The corners lie at z 1 and z 9. With 8 particles the last key must be 8, a depth no
        // corner has, so it can only come from the particle itself.
        system.m_emitters[0].m_bounds = {{0.0f, 0.0f, 1.0f}, {8.0f, 8.0f, 9.0f}};
        EXPECT_TRUE(system.SortForView(m_view));
        ParticleVector<float> seeds(c.count);
        std::iota(seeds.begin(), seeds.end(), 0.0f);
        EXPECT_EQ(p.m_seeds, seeds);
        if (c.count > 8)
            EXPECT_FLOAT_EQ(p.m_sortKeys[0].distance, 1.0f);  // the nearest bounds corner
        else
            EXPECT_FLOAT_EQ(p.m_sortKeys[7].distance, 8.0f);  // per-particle keys
    }
}

}  // namespace
}  // namespace kor::graphics
