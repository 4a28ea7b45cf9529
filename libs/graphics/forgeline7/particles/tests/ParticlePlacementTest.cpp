/*
 * Checks how ParticleAttachmentState builds m_transform from the corners of a triangle or from an
 * effect attachment record, plus two small vector helpers. The triangle tests start from
 * TriangleRecord, pass null or a PosedCornersAnimation for the poses, and compare the result row
 * by row: rows 0 to 2 are the axes, with the triangle's normal in row 1, and row 3 is the
 * position. A triangle that cannot be placed has to report false.
 */
#include "graphics/forgeline7/particles/ParticleAttachmentState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace kor::graphics {
namespace {

// Poses each reference by a fixed translation; records the queries.
class PosedCornersAnimation final : public ParticleAttachmentAnimation {
public:
    bool IsReady() const override { return ready; }
    void ComputeTransform(const std::vector<ParticleReferencePair>& listA, const std::vector<ParticleReferencePair>& listB,
                          math::Matrix4& out) const override
    {
        // Recorded before the lookup, so a corner without an offset still counts as a query. The
        // first pair of each list is the one read, and at(0) throws if a list is empty.
        queries.push_back({listA.at(0).first, listB.at(0).first});
        const auto it = offsets.find(listA.at(0).first);
        // Writes just the translation row; the rest of out keeps what the caller passed in.
        if (it != offsets.end())
            out.SetGroup(3, {it->second.x, it->second.y, it->second.z, 1.0f});
    }
    bool ready = true;
    std::map<std::uint16_t, math::Vector3> offsets;
    mutable std::vector<std::pair<std::uint16_t, std::uint16_t>> queries;
};

ParticleAttachmentState TriangleRecord(math::Vector3 a, math::Vector3 b, math::Vector3 c)
{
    ParticleAttachmentState state;
    state.m_attachment = MakeShared<ParticleAttachmentRecord>();
    state.m_attachment->definitionId = 0x8001;
    state.m_attachment->corners[0].position = a;
    state.m_attachment->corners[1].position = b;
    state.m_attachment->corners[2].position = c;
    return state;
}

// The tolerance is absolute. Near 31 neighbouring floats lie about 2e-6 apart, which leaves a few
// steps for rounding; near 100 they lie about 8e-6 apart, so barely one step is left.
void ExpectVectorNear(const math::Vector3& actual, const math::Vector3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

TEST(ParticlePlacementTest, RestPoseTriangleFrame)
{
    // Triangle in the x-z plane: normal (0, -1, 0) by (b - a) x (c - a); world moves by (10, 20, 30).
    ParticleAttachmentState state = TriangleRecord({0, 0, 0}, {3, 0, 0}, {0, 0, 3});
    math::Matrix4 world;
    world.SetGroup(3, {10.0f, 20.0f, 30.0f, 1.0f});
    ASSERT_TRUE(state.SetFromModelTriangle(nullptr, world));
    // (3, 0, 0) x (0, 0, 3) = (0, -9, 0), which normalises to this row.
    ExpectVectorNear(state.m_transform.Group3(1), {0.0f, -1.0f, 0.0f});
    ExpectVectorNear(state.m_transform.Group3(2), {0.0f, 0.0f, -1.0f});  // X x n
    ExpectVectorNear(state.m_transform.Group3(0), {1.0f, 0.0f, 0.0f});  // n x t
    // The corners' centre is ((0 + 3 + 0) / 3, 0, (0 + 0 + 3) / 3) = (1, 0, 1); the world
    // translation is added to it.
    ExpectVectorNear(state.m_transform.Group3(3), {11.0f, 20.0f, 31.0f});
    EXPECT_EQ(state.m_transform.m[3][3], 1.0f);
    EXPECT_EQ(state.m_transform.m[0][3], 0.0f);
}

TEST(ParticlePlacementTest, NormalAlongXTakesItsTangentFromY)
{
    // Triangle in the y-z plane: normal (1, 0, 0).
    ParticleAttachmentState state = TriangleRecord({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    // X x n is zero for this normal and could not be normalised, hence the other axis.
    ASSERT_TRUE(state.SetFromModelTriangle(nullptr, math::Matrix4{}));
    ExpectVectorNear(state.m_transform.Group3(1), {1.0f, 0.0f, 0.0f});
    ExpectVectorNear(state.m_transform.Group3(2), {0.0f, 0.0f, -1.0f});  // Y x n
    ExpectVectorNear(state.m_transform.Group3(0), {0.0f, 1.0f, 0.0f});
}

TEST(ParticlePlacementTest, PosedCornersMoveTheCentreOnly)
{
    ParticleAttachmentState state = TriangleRecord({0, 0, 0}, {3, 0, 0}, {0, 0, 3});
    state.m_attachment->corners[1].references[0] = 7;
    state.m_attachment->corners[2].references[1] = 9;
    PosedCornersAnimation animation;
    animation.offsets[7] = {0.0f, 3.0f, 0.0f};
    ASSERT_TRUE(state.SetFromModelTriangle(&animation, math::Matrix4{}));
    // Corner 0 (both -1) is not asked for and keeps the identity.
    ASSERT_EQ(animation.queries.size(), 2u);
    // 0xFFFF is -1 in 16 bits. A corner's references[0] arrives through the first list and
    // references[1] through the second.
    EXPECT_EQ(animation.queries[0], (std::pair<std::uint16_t, std::uint16_t>{7, 0xFFFF}));
    EXPECT_EQ(animation.queries[1], (std::pair<std::uint16_t, std::uint16_t>{0xFFFF, 9}));
    // Corner 1 moves to (3, 3, 0). Corner 2 is asked for, but no offset is stored under 0xFFFF, so
    // it stays: the sum (3, 3, 3) / 3 gives the centre.
    ExpectVectorNear(state.m_transform.Group3(3), {1.0f, 1.0f, 1.0f});
    // The posed corners would give the direction (3, 3, 0) x (0, 0, 3) = (9, -9, 0), so this row
    // tells the two frames apart.
    ExpectVectorNear(state.m_transform.Group3(1), {0.0f, -1.0f, 0.0f});  // the rest-pose frame
}

TEST(ParticlePlacementTest, FailuresLeaveTheTransform)
{
    math::Matrix4 marker;
    marker.SetGroup(3, {5.0f, 6.0f, 7.0f, 1.0f});
    // The edges (1, 1, 1) and (2, 2, 2) are parallel, so their cross product is zero and there is
    // no normal.
    ParticleAttachmentState collinear = TriangleRecord({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    collinear.m_transform = marker;
    EXPECT_FALSE(collinear.SetFromModelTriangle(nullptr, math::Matrix4{}));
    EXPECT_TRUE(collinear.m_transform.Equals(marker));

    // This triangle places well at rest, which leaves the animation's readiness as the cause of
    // the failure.
    ParticleAttachmentState notReady = TriangleRecord({0, 0, 0}, {3, 0, 0}, {0, 0, 3});
    notReady.m_transform = marker;
    PosedCornersAnimation animation;
    animation.ready = false;
    EXPECT_FALSE(notReady.SetFromModelTriangle(&animation, math::Matrix4{}));
    EXPECT_TRUE(notReady.m_transform.Equals(marker));

    // Posing that folds the triangle onto a line fails too.
    ParticleAttachmentState folded = TriangleRecord({0, 0, 0}, {3, 0, 0}, {0, 0, 3});
    folded.m_attachment->corners[2].references[0] = 1;
    animation.ready = true;
    // Takes corner 2 from (0, 0, 3) to (0, 0, 0), onto corner 0, so the posed corners are tested
    // for a usable normal although the frame comes from the rest pose.
    animation.offsets[1] = {0.0f, 0.0f, -3.0f};
    EXPECT_FALSE(folded.SetFromModelTriangle(&animation, math::Matrix4{}));
}

TEST(ParticlePlacementTest, EffectAttachment)
{
    // Owner turned a quarter about y (x -> -z) and placed at (100, 0, 0).
    math::Matrix4 owner;
    owner.SetGroup(0, {0.0f, 0.0f, -1.0f, 0.0f});
    owner.SetGroup(2, {1.0f, 0.0f, 0.0f, 0.0f});
    owner.SetGroup(3, {100.0f, 0.0f, 0.0f, 1.0f});
    ParticleEffectAttachment record;
    record.offset = {10.0f, 0.0f, 0.0f};
    record.orientation.SetGroup(1, {0.0f, 0.0f, 1.0f});
    record.orientation.SetGroup(2, {0.0f, -1.0f, 0.0f});

    ParticleAttachmentState turned;
    turned.SetFromEffectAttachment(record, owner);
    // 10 * (0, 0, -1) + (100, 0, 0): the offset is turned by the owner before the owner's position
    // is added.
    ExpectVectorNear(turned.m_transform.Group3(3), {100.0f, 0.0f, -10.0f});
    ExpectVectorNear(turned.m_transform.Group3(0), {0.0f, 1.0f, 0.0f});  // O row 0 = -row 2 of R
    ExpectVectorNear(turned.m_transform.Group3(1), {0.0f, 0.0f, 1.0f});

    // With this flag the axes come from the record alone, while the position still goes through
    // the owner.
    record.flags = 1;
    ParticleAttachmentState worldSpace;
    worldSpace.SetFromEffectAttachment(record, owner);
    ExpectVectorNear(worldSpace.m_transform.Group3(3), {100.0f, 0.0f, -10.0f});
    ExpectVectorNear(worldSpace.m_transform.Group3(0), {1.0f, 0.0f, 0.0f});
    ExpectVectorNear(worldSpace.m_transform.Group3(1), {0.0f, 0.0f, 1.0f});
}

TEST(ParticlePlacementTest, VectorHelpers)
{
    math::Vector3 zero;
    // The vector is changed in place; one of zero length takes the fallback instead of being
    // divided by its length.
    NormaliseOr(zero, {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(zero, (math::Vector3{0.0f, 1.0f, 0.0f}));
    math::Vector3 v{3.0f, 0.0f, 4.0f};
    NormaliseOr(v, {});
    ExpectVectorNear(v, {0.6f, 0.0f, 0.8f});
    // A quarter turn about z takes y to -x.
    const float h = std::sqrt(0.5f);
    ExpectVectorNear(QuaternionUpAxis({0.0f, 0.0f, h, h}), {-1.0f, 0.0f, 0.0f});
    ExpectVectorNear(QuaternionUpAxis({}), {0.0f, 1.0f, 0.0f});
}

}  // namespace
}  // namespace kor::graphics
