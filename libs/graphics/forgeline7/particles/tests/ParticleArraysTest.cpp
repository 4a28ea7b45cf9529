/*
 * These tests check how the particle arrays are stored: where their memory comes from, how they
 * stay equal in length through removals, and which packed values an added particle leaves behind.
 * One particle is spread over many parallel arrays that share its index, so a removal that misses
 * one would mix the data of different particles. Small helpers build a known set of three and
 * compare the lengths. The death test shows that the removals refuse arrays whose lengths differ.
 */
#include "graphics/forgeline7/particles/ParticleArrays.h"
#include "graphics/forgeline7/particles/tests/ParticleTestSupport.h"

#include "heap/AllocatorStack.h"
#include "heap/IAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <vector>

namespace kor::graphics {
namespace {

using testing::AddTestParticle;

// Positions 0, 1, 2 and seeds 0, 0.1, 0.2 tell the particles apart, so a test can see which one
// ended up at an index.
ParticleArrays ThreeParticles()
{
    ParticleArrays arrays;
    for (int i = 0; i < 3; ++i)
        AddTestParticle(arrays, {static_cast<float>(i), 0.0f, 0.0f}, {}, 0.1f * static_cast<float>(i));
    return arrays;
}

void ExpectCounts(const ParticleArrays& a, std::size_t n)
{
    EXPECT_EQ(a.Count(), n);
    // Forward axes are left out because they may stay empty while there are particles.
    for (std::size_t size : {a.m_seeds.size(), a.m_normalisedAges.size(), a.m_ageRates.size(), a.m_rotations.size(),
                             a.m_sortKeys.size(), a.m_offsets.size(), a.m_upAxes.size(),
                             a.m_velocitiesAndUVScrollOffsets.size(), a.m_colours.size(),
                             a.m_materialSlotsAndRotations.size(), a.m_uvAnimationData.size()})
        EXPECT_EQ(size, n);
}

// Notes the alignment of every block asked of the program's allocator while it is on top of the
// stack, and passes the calls on to the allocator below.
class ParticleAlignmentRecorder final : public memory::IAllocator {
public:
    // The allocator below is read here, so the recorder must be built before it is pushed;
    // otherwise it would find itself on top and forward calls to itself without end.
    ParticleAlignmentRecorder() : m_below(memory::GetAllocatorStack()->TopAllocator()) {}
    void* Allocate(std::uint64_t size, std::uint32_t flags, std::uint32_t category) override
    {
        // A plain request names no alignment; recording 0 makes it fail the check for at least 16.
        alignments.push_back(0);
        return m_below->Allocate(size, flags, category);
    }
    void* AllocateAligned(std::uint64_t size, std::uint32_t flags, std::uint64_t alignment,
                          std::uint32_t category) override
    {
        alignments.push_back(alignment);
        return m_below->AllocateAligned(size, flags, alignment, category);
    }
    void Free(void* p, std::uint32_t category) override { m_below->Free(p, category); }
    void FreeAligned(void* p, std::uint32_t category) override { m_below->FreeAligned(p, category); }

    std::vector<std::uint64_t> alignments;

private:
    // Not owned. It supplies the real memory, so a block can be freed through it even after the
    // recorder has left the stack.
    memory::IAllocator* m_below;
};

TEST(ParticleArraysTest, EveryArrayTakesSixteenByteAlignedBlocksFromTheProgramAllocator)
{
    ParticleAlignmentRecorder recorder;
    // With room set aside, noting an alignment does not make this vector grow and allocate in the
    // middle of a measured call.
    recorder.alignments.reserve(256);
    {
        ParticleArrays a;
        const void* state = &recorder;
        // No ASSERT may stand between this push and the pop: an early return would leave the stack
        // pointing at a destroyed recorder.
        ASSERT_TRUE(memory::GetAllocatorStack()->PushAllocator(&recorder));
        a.Reserve(3);
        // One particle fits in the room reserved for three, so it adds no block to the count
        // below.
        AddTestParticle(a, {1.0f, 2.0f, 3.0f}, {}, 0.0f);
        a.m_forwardAxes.resize(1);
        a.m_beams.emplace_back().points.push_back({});
        a.m_operatorState[state].resize(1);
        memory::GetAllocatorStack()->PopAllocator();
        const auto aligned = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; };
        EXPECT_TRUE(aligned(a.m_seeds.data()) && aligned(a.m_positionsAndCreationTimes.data()) &&
                    aligned(a.m_colours.data()) && aligned(a.m_offsets.data()));
    }
    // Twelve reserved arrays, the forward axes, the beam list and its points, the state map's node and
    // its records: none bypasses the allocator, none asks less than 16.
    ASSERT_EQ(recorder.alignments.size(), 17u);
    for (std::uint64_t alignment : recorder.alignments)
        EXPECT_GE(alignment, 16u);
}

TEST(ParticleArraysTest, RemovalsKeepEveryArrayInStep)
{
    {
        ParticleArrays a = ThreeParticles();
        // Removing the last particle has nothing to move into the gap; the other two keep their
        // places.
        a.RemoveSwap(2);
        ExpectCounts(a, 2);
        EXPECT_FLOAT_EQ(a.GetPosition(1).x, 1.0f);
        a.RemoveSwap(0);
        ExpectCounts(a, 1);
        // The last particle filled the gap, and its seed came along with its position.
        EXPECT_FLOAT_EQ(a.GetPosition(0).x, 1.0f);
        EXPECT_FLOAT_EQ(a.m_seeds[0], 0.1f);
    }
    {
        ParticleArrays a = ThreeParticles();
        a.RemoveOrdered(0);
        ExpectCounts(a, 2);
        // Unlike the swap, the ordered removal shifts the rest down: 1, 2 rather than 2, 1.
        EXPECT_FLOAT_EQ(a.GetPosition(0).x, 1.0f);
        EXPECT_FLOAT_EQ(a.GetPosition(1).x, 2.0f);
    }
    {
        ParticleArrays a = ThreeParticles();
        // The range is half open, so equal ends erase nothing, and (0, 2) takes particles 0 and 1
        // but leaves 2.
        a.EraseRange(1, 1);
        ExpectCounts(a, 3);
        a.EraseRange(0, 2);
        ExpectCounts(a, 1);
        EXPECT_FLOAT_EQ(a.GetPosition(0).x, 2.0f);
    }
}

TEST(ParticleArraysTest, ForwardAxesFollowRemovalsOnlyWhenFilled)
{
    ParticleArrays a = ThreeParticles();
    a.RemoveSwap(0);
    // Empty forward axes mean they are not in use; a removal must neither index into them nor fill
    // them.
    EXPECT_TRUE(a.m_forwardAxes.empty());
    a = ThreeParticles();
    a.m_forwardAxes.resize(3);
    a.SetForwardAxis(2, {0.0f, 0.0f, 1.0f});
    a.RemoveSwap(0);
    ASSERT_EQ(a.m_forwardAxes.size(), 2u);
    // The axis set on particle 2 moves to index 0 along with its particle, here read from the last
    // vertex copy.
    EXPECT_FLOAT_EQ(a.m_forwardAxes[0][3].z, 1.0f);
    a.RemoveOrdered(0);
    a.EraseRange(0, 1);
    EXPECT_TRUE(a.m_forwardAxes.empty());
    EXPECT_EQ(a.Count(), 0u);
}

TEST(ParticleArraysTest, AddParticleStoresPackedValues)
{
    ParticleArrays a;
    a.AddParticle(0.25f, 0.0f, 0.0f, {1, 2, 3}, {4, 5, 6}, {0, 1, 0}, 8.0f, 4.0f, 0xFF000080u, 0x0102,
                  std::numbers::pi_v<float>, 0xAABBCCDDu, 7.5f);
    // Zeros for the second and third arguments still give a finite rate of 1000 and not a division
    // by zero.
    EXPECT_FLOAT_EQ(a.m_ageRates[0], 1000.0f);
    // Half a turn gives 32767 in the upper 16 bits; the material slot sits in the lower 16.
    EXPECT_EQ(a.m_materialSlotsAndRotations[0][3], 32767u << 16 | 0x0102u);
    for (const auto& colour : a.m_colours[0])
        EXPECT_EQ(colour, (std::array<std::uint8_t, 4>{255, 0, 0, 128}));
    EXPECT_FLOAT_EQ(a.m_positionsAndCreationTimes[0][2].w, 7.5f);
    EXPECT_FLOAT_EQ(a.m_velocitiesAndUVScrollOffsets[0][1].w, -1.0f);
    // Width 8 and height 4 are stored as half extents from the centre, hence -4 and 2.
    EXPECT_FLOAT_EQ(a.m_offsets[0][0][0], -4.0f);
    EXPECT_FLOAT_EQ(a.m_offsets[0][2][1], 2.0f);
    EXPECT_EQ(a.m_uvAnimationData[0][3], 0xAABBCCDDu);

    // One turn spans 65535 units and fractions are cut toward zero, so -π gives -32767.5 and then
    // -32767.
    EXPECT_EQ(ParticleArrays::RotationBits(2.0f * std::numbers::pi_v<float>), 65535u);
    EXPECT_EQ(ParticleArrays::RotationBits(-std::numbers::pi_v<float>), static_cast<std::uint16_t>(-32767));
    // Large angles wrap modulo 65536 instead of being clamped: -1043021 + 16 × 65536 = 5555.
    EXPECT_EQ(ParticleArrays::RotationBits(-100.0f), static_cast<std::uint16_t>(-1043021));
}

TEST(ParticleArraysTest, ClearKeepsCapacities)
{
    ParticleArrays a = ThreeParticles();
    a.Reserve(64);
    a.m_beams.emplace_back().points.resize(3);
    a.m_operatorState[&a].resize(3);
    a.Clear();
    ExpectCounts(a, 0);
    EXPECT_TRUE(a.m_beams.empty());
    EXPECT_TRUE(a.m_operatorState.empty());
    // Clearing drops the particles but not their blocks, so refilling up to 64 needs no new memory
    // for these arrays.
    EXPECT_GE(a.m_seeds.capacity(), 64u);
    EXPECT_GE(a.m_positionsAndCreationTimes.capacity(), 64u);
}

TEST(ParticleArraysTest, AppendEmitterParticlesWritesVertexDataOnly)
{
    ParticleArrays a;
    ParticleArrays::EmitterParticle p;
    p.position = {1, 2, 3};
    p.size = 5.0f;
    p.colour[0] = 9;
    a.AppendEmitterParticles(&p, 1, 7);
    EXPECT_EQ(a.Count(), 1u);
    // Seeds stay empty although Count is 1, so arrays filled this way do not have the equal
    // lengths that the removals demand.
    EXPECT_TRUE(a.m_seeds.empty());
    // The size goes in as the half extent itself, 5 and not 2.5, unlike the width given to
    // AddParticle.
    EXPECT_FLOAT_EQ(a.m_offsets[0][1][0], 5.0f);
    EXPECT_EQ(a.m_colours[0][2][0], 9);
    EXPECT_EQ(a.m_materialSlotsAndRotations[0][0], 7u);
    EXPECT_FLOAT_EQ(a.m_velocitiesAndUVScrollOffsets[0][0].w, -1.0f);
}

TEST(ParticleArraysDeathTest, UnequalLengthsStopTheProcess)
{
    // This style starts the test binary afresh for the child process instead of carrying on from a
    // fork, which matters once other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ParticleArrays a = ThreeParticles();
    // Two seeds now face three positions.
    a.m_seeds.pop_back();
    // The statement runs in a child process, so the parent's arrays stay as they are for the next
    // two checks. The parentheses are escaped because the text is a regular expression.
    EXPECT_DEATH(a.RemoveSwap(0), "m_seeds.size\\(\\) == m_positionsAndCreationTimes.size\\(\\)");
    EXPECT_DEATH(a.RemoveOrdered(0), "m_seeds.size\\(\\) == m_positionsAndCreationTimes.size\\(\\)");
    // Even an empty range is refused: the lengths are checked although there is nothing to erase.
    EXPECT_DEATH(a.EraseRange(0, 0), "m_seeds.size\\(\\) == m_positionsAndCreationTimes.size\\(\\)");
}

}  // namespace
}  // namespace kor::graphics
