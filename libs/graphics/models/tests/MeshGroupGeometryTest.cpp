/*
 * Checks billboard quad geometry from decoding to hit tests. GeometryBuilder writes quads into a
 * byte block, and DecodeQuads turns them into vertices, indices, colours, key-to-slot maps and
 * per-bone vertex lists. Further tests then take bounds from that state, append a second geometry,
 * reorder ranges, intersect spheres and copy. Slot 0 stands for no key, so slots are handed out
 * from 1, and the counters hold the next free one.
 */
#include "graphics/models/MeshGroupGeometry.h"

#include "graphics/models/testing/GeometryBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kor::graphics {
namespace {

using testing::BuilderQuad;
using testing::GeometryBuilder;

// Each decode must use up the block exactly, so a mismatch between the builder's layout and the
// decoder's shows in any test that calls this.
MeshGroupGeometry DecodedGroup(const GeometryBuilder& builder)
{
    MeshGroupGeometry geometry;
    const std::vector<std::uint8_t> block = builder.GroupBlock();
    std::size_t consumed = 0;
    EXPECT_TRUE(geometry.DecodeQuads(block, &consumed));
    EXPECT_EQ(consumed, block.size());
    return geometry;
}

TEST(MeshGroupGeometryTest, QuadsBecomeFourCornersAndTwoTriangles)
{
    GeometryBuilder builder;
    builder.AddQuad({.position = {1, 2, 3}, .halfWidth = 4, .halfHeight = 5, .colour = 0x1234, .alpha = 77, .depthOffset = -3});
    builder.AddQuad({.position = {-1, 0, 0}, .halfWidth = 0.5f, .halfHeight = 0.25f});
    const MeshGroupGeometry g = DecodedGroup(builder);
    ASSERT_EQ(g.GetQuadCount(), 2u);
    ASSERT_EQ(g.vertices.size(), 8u);
    EXPECT_EQ(g.colours, (std::vector<std::uint16_t>{0x1234, 0}));
    EXPECT_EQ(g.alphas, (std::vector<std::uint8_t>{77, 255}));
    // The second quad repeats the first one's pattern 0, 2, 1, 0, 3, 2 with 4 added, since each
    // quad owns four vertices.
    EXPECT_EQ(g.indices, (std::vector<std::uint16_t>{0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6}));
    const float corners[4][2] = {{-4, -5}, {4, -5}, {4, 5}, {-4, 5}};
    // The v coordinate runs against y: the two corners with negative y get v = 1.
    const std::uint8_t uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int c = 0; c < 4; ++c) {
        const BillboardVertex& v = g.vertices[c];
        EXPECT_EQ(v.corner[0], corners[c][0]) << c;
        EXPECT_EQ(v.corner[1], corners[c][1]) << c;
        EXPECT_EQ(v.uv[0], uvs[c][0]) << c;
        EXPECT_EQ(v.uv[1], uvs[c][1]) << c;
        EXPECT_EQ(v.position[2], 3.0f);
        EXPECT_EQ(v.depthOffset, -3.0f);
        EXPECT_EQ(v.colour[3], 0);  // colours wait for the group's colour pass
    }
    // Without keys every slot is none and the maps stay empty; slot 0 collects all corners.
    EXPECT_TRUE(g.boneIds.empty() && g.labelIds.empty() && g.jointIds.empty() && g.billboardLabelIds.empty());
    EXPECT_EQ(g.boneCounter, 1);
    ASSERT_EQ(g.boneGroups.size(), 1u);
    EXPECT_EQ(g.boneGroups[0].second.size(), 8u);
}

TEST(MeshGroupGeometryTest, KeysMapToSlotsByTheirCountingBytes)
{
    GeometryBuilder builder;
    // Low bytes decide here: label keys 0x0105 and 0x0205 share slot 1, bone keys 0x0203 and
    // 0x0103 share slot 1, and joint keys 0x0009 and 0x0109 share slot 2. As billboard labels,
    // 0x0105 and 0x0205 stay apart and get slots 1 and 2. 0xFFFF means no key.
    builder.AddQuad({.position = {}, .labelKey = 0x0105, .boneKey = 0x0203, .jointKey = 0xFFFF, .billboardLabelKey = 0x0105});
    builder.AddQuad({.position = {}, .labelKey = 0x0205, .boneKey = 0xFFFF, .jointKey = 0x0009, .billboardLabelKey = 0x0205});
    builder.AddQuad({.position = {}, .labelKey = 0xFFFF, .boneKey = 0x0103, .jointKey = 0x0109, .billboardLabelKey = 0xFFFF});
    const MeshGroupGeometry g = DecodedGroup(builder);
    // Labels, bones and joints count by their low byte; billboard labels by all 16 bits.
    EXPECT_EQ(g.labelIds.size(), 1u);
    EXPECT_EQ(g.vertices[0].label, 1);
    EXPECT_EQ(g.vertices[4].label, 1);
    EXPECT_EQ(g.vertices[8].label, 0);
    EXPECT_EQ(g.billboardLabelIds.size(), 2u);
    EXPECT_EQ(g.vertices[0].billboardLabel, 2);  // stored doubled
    EXPECT_EQ(g.vertices[4].billboardLabel, 4);
    EXPECT_EQ(g.vertices[8].billboardLabel, 0);
    // Bones and joints share one counter.
    EXPECT_EQ(g.vertices[0].bone, 1);
    EXPECT_EQ(g.vertices[4].joint, 2);
    EXPECT_EQ(g.vertices[8].bone, 1);
    EXPECT_EQ(g.vertices[8].joint, 2);
    EXPECT_EQ(g.boneCounter, 3);
    EXPECT_EQ(g.jointCount, 1);
    for (const IdRemapTable* map : {&g.labelIds, &g.boneIds, &g.jointIds, &g.billboardLabelIds})
        EXPECT_EQ(map->Find(0xFFFF), map->end());
    // Per-bone lists by slot.
    ASSERT_EQ(g.boneGroups.size(), 2u);
    // The middle quad has no bone key, so its corners 4 to 7 are listed under slot 0.
    EXPECT_EQ(g.boneGroups[0].second, (std::vector<std::uint16_t>{4, 5, 6, 7}));
    EXPECT_EQ(g.boneGroups[1].second, (std::vector<std::uint16_t>{0, 1, 2, 3, 8, 9, 10, 11}));
}

TEST(MeshGroupGeometryTest, SlotsStopAtTheSkeletonTables)
{
    // 200 bone keys and 200 joint keys against 128 bone slots; 200 billboard labels against 127.
    GeometryBuilder builder;
    // Low bytes 0 to 199 are all distinct, so each quad asks for a new bone slot and a new joint
    // slot.
    for (std::uint16_t k = 0; k < 200; ++k)
        builder.AddQuad({.position = {}, .boneKey = k, .jointKey = static_cast<std::uint16_t>(k + 0x0100),
                         .billboardLabelKey = static_cast<std::uint16_t>(k + 0x1000)});
    const MeshGroupGeometry g = DecodedGroup(builder);
    // Two slots per quad use up slots 1 to 128 after 64 quads, which leaves the shared counter at
    // 129.
    EXPECT_EQ(g.boneIds.size() + g.jointIds.size(), 128u);
    EXPECT_EQ(g.boneCounter, 129);
    EXPECT_EQ(g.billboardLabelIds.size(), 127u);
    for (const BillboardVertex& v : g.vertices) {
        EXPECT_LE(v.bone, 128);
        EXPECT_LE(v.joint, 128);
        // Slot 127 doubled gives 254, the largest value to expect.
        EXPECT_LE(v.billboardLabel, 254);
    }
    // Keys that arrive once the slots have run out fall back to slot 0 instead of failing the
    // decode.
    EXPECT_EQ(g.vertices.back().bone, 0);
    EXPECT_EQ(g.vertices.back().billboardLabel, 0);
}

TEST(MeshGroupGeometryTest, AShortBlockIsRefusedAndChangesNothing)
{
    GeometryBuilder builder;
    builder.AddQuad({.position = {1, 1, 1}});
    MeshGroupGeometry g = DecodedGroup(builder);
    // The block now describes three quads, one byte short. Refusal must leave the single quad
    // decoded earlier in place and set consumed to 0, overwriting the 99 placed there below.
    builder.AddQuad({}).AddQuad({});
    std::vector<std::uint8_t> block = builder.GroupBlock();
    block.pop_back();
    std::size_t consumed = 99;
    EXPECT_FALSE(g.DecodeQuads(block, &consumed));
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(g.GetQuadCount(), 1u);
    EXPECT_EQ(g.vertices[0].position[0], 1.0f);
    EXPECT_FALSE(g.DecodeQuads({}, &consumed));
}

TEST(MeshGroupGeometryTest, BoundsGrowByHalfTheLargerCornerOffset)
{
    GeometryBuilder builder;
    builder.AddQuad({.position = {10, 0, 0}, .halfWidth = 4, .halfHeight = 2});
    builder.AddQuad({.position = {-10, 5, 1}, .halfWidth = 1, .halfHeight = 6});
    MeshGroupGeometry g = DecodedGroup(builder);
    // Decoding leaves the bounds invalid; they become usable only after ComputeBounds.
    EXPECT_FALSE(g.bounds.IsValid());
    g.ComputeBounds();
    // Each quad grows by its own margin: max(4, 2) / 2 = 2 for the first and max(1, 6) / 2 = 3 for
    // the second. So x runs from -10 - 3 to 10 + 2, and y from 0 - 2 to 5 + 3.
    EXPECT_EQ(g.bounds.minimum[0], -13.0f);
    EXPECT_EQ(g.bounds.maximum[0], 12.0f);
    EXPECT_EQ(g.bounds.minimum[1], -2.0f);
    EXPECT_EQ(g.bounds.maximum[1], 8.0f);
    EXPECT_EQ(g.bounds.maximum[2], 4.0f);
    EXPECT_EQ(g.bounds.maximum[3], -1.0f);
}

TEST(MeshGroupGeometryTest, AppendRemapsThroughKeysOrDropsTheSkeleton)
{
    GeometryBuilder first;
    first.AddQuad({.position = {}, .labelKey = 4, .boneKey = 7, .billboardLabelKey = 300});
    GeometryBuilder second;
    second.AddQuad({.position = {}, .labelKey = 9, .boneKey = 8, .jointKey = 5, .billboardLabelKey = 300});
    second.AddQuad({.position = {}, .labelKey = 4, .boneKey = 7});
    const MeshGroupGeometry other = DecodedGroup(second);

    MeshGroupGeometry merged = DecodedGroup(first);
    // Slots in the two geometries are numbered independently, so they are translated by key. Bone
    // key 7 has slot 3 in the appended geometry but slot 1 here, and its corners must join the
    // existing list for slot 1.
    merged.Append(other, true);
    ASSERT_EQ(merged.vertices.size(), 12u);
    EXPECT_EQ(merged.indices[6], 4);  // shifted by the first group's four corners
    // The last index was 6 in the appended geometry, and 6 + 4 = 10.
    EXPECT_EQ(merged.indices.back(), 10);
    EXPECT_EQ(merged.vertices[4].label, 2);  // key 9: new here
    EXPECT_EQ(merged.vertices[4].bone, 2);   // key 8: new
    EXPECT_EQ(merged.vertices[4].joint, 3);  // joint 5: new, from the bone counter
    EXPECT_EQ(merged.vertices[4].billboardLabel, 2);  // key 300: shared with the first quad
    EXPECT_EQ(merged.vertices[8].label, 1);
    EXPECT_EQ(merged.vertices[8].bone, 1);
    EXPECT_EQ(merged.jointCount, 1);
    EXPECT_EQ(merged.boneGroups.Find(1)->second, (std::vector<std::uint16_t>{0, 1, 2, 3, 8, 9, 10, 11}));

    MeshGroupGeometry plain = DecodedGroup(first);
    // Without remapping, the target's own maps, bone lists and counters are dropped too, as its
    // slots could no longer be matched with the added vertices.
    plain.Append(other, false);
    EXPECT_EQ(plain.vertices.size(), 12u);
    EXPECT_TRUE(plain.boneIds.empty() && plain.labelIds.empty() && plain.jointIds.empty() &&
                plain.billboardLabelIds.empty() && plain.boneGroups.empty());
    EXPECT_EQ(plain.boneCounter, 1);
    EXPECT_EQ(plain.labelCounter, 1);
    EXPECT_EQ(plain.billboardLabelCounter, 1);
    EXPECT_EQ(plain.jointCount, 0);
}

TEST(MeshGroupGeometryTest, ReorderMovesRangesWithTheirIndices)
{
    GeometryBuilder builder;
    for (int i = 0; i < 3; ++i)
        builder.AddQuad({.position = {static_cast<float>(i), 0, 0}, .colour = static_cast<std::uint16_t>(i)});
    MeshGroupGeometry g = DecodedGroup(builder);
    // Each range gives first and end index, then first and end vertex. The ends are exclusive
    // positions, not counts: the second range covers indices 6 to 17 and vertices 4 to 11, which
    // is two quads.
    const GeometryRange ranges[] = {{0, 6, 0, 4}, {6, 18, 4, 12}};
    const std::uint32_t keep[] = {0, 1};
    g.Reorder(ranges, keep);
    EXPECT_EQ(g.colours, (std::vector<std::uint16_t>{0, 1, 2}));
    const std::uint32_t swap[] = {1, 0};
    // The two-quad range moves to the front, so quads 0, 1, 2 become 1, 2, 0.
    g.Reorder(ranges, swap);
    EXPECT_EQ(g.colours, (std::vector<std::uint16_t>{1, 2, 0}));
    EXPECT_EQ(g.vertices[0].position[0], 1.0f);
    EXPECT_EQ(g.vertices[8].position[0], 0.0f);
    // Vertices move along with their indices, so the values are rebased: the moved range's 4, 6, 5
    // becomes 0, 2, 1, and the old first quad's 0, 2, 1 becomes 8, 10, 9. The list therefore reads
    // as it did before the swap.
    EXPECT_EQ(g.indices, (std::vector<std::uint16_t>{0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6, 8, 10, 9, 8, 11, 10}));
}

TEST(MeshGroupGeometryTest, SphereTestsTheQuadsOfTheRange)
{
    GeometryBuilder builder;
    for (int i = 0; i < 4; ++i)
        builder.AddQuad({.position = {static_cast<float>(10 * i), 0, 0}, .halfWidth = 1});
    const MeshGroupGeometry g = DecodedGroup(builder);
    std::vector<math::Vector3> hits;
    std::vector<math::Vector3> outline;
    // A sphere around each quad's corner: every quad is tested with an end of 2^31 - 1.
    int hitCount = 0;
    for (int i = 0; i < 4; ++i) {
        // Clearing makes the count below apply to this sphere alone; the hit reported is the
        // quad's position, not the sphere's centre.
        hits.clear();
        if (g.IntersectSphere({10.0f * i + 1.5f, 0, 0}, 1.0f, 0, 0x7FFFFFFF, nullptr, nullptr, &hits))
            ++hitCount;
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].x, 10.0f * i);
    }
    EXPECT_EQ(hitCount, 4);
    // A range that leaves the last quad out.
    EXPECT_FALSE(g.IntersectSphere({31.5f, 0, 0}, 1.0f, 0, 18, nullptr, nullptr, nullptr));
    // The nearest quads are 5 units away, further than the two radii of 1 together.
    EXPECT_FALSE(g.IntersectSphere({5.0f, 0, 0}, 1.0f, 0, 0x7FFFFFFF, nullptr, nullptr, nullptr));
    // Outline: six points on the circle where the spheres meet, each on both spheres.
    ASSERT_TRUE(g.IntersectSphere({1.5f, 0, 0}, 1.0f, 0, 6, nullptr, &outline, nullptr));
    ASSERT_EQ(outline.size(), 6u);
    for (const math::Vector3& p : outline) {
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0f, 1e-4f);
        EXPECT_NEAR(std::sqrt((p.x - 1.5f) * (p.x - 1.5f) + p.y * p.y + p.z * p.z), 1.0f, 1e-4f);
    }
    // A skeleton moves the corner: slot 1 of the bone translates by (0, 100, 0).
    GeometryBuilder boned;
    boned.AddQuad({.position = {}, .boneKey = 3});
    const MeshGroupGeometry posed = DecodedGroup(boned);
    SlotTransform transforms[2];
    // Element [1][3] is the y translation. Bone key 3 was the first key seen and so has slot 1,
    // which is why the second transform is the one set.
    transforms[1].rows[1][3] = 100.0f;
    const SlotSkeleton skeleton{transforms, true};
    EXPECT_TRUE(posed.IntersectSphere({0, 100, 0}, 0.5f, 0, 0x7FFFFFFF, &skeleton, nullptr, nullptr));
    // The posed corner has left the origin, so a sphere at its unposed place must miss.
    EXPECT_FALSE(posed.IntersectSphere({0, 0, 0}, 0.5f, 0, 0x7FFFFFFF, &skeleton, nullptr, nullptr));
}

TEST(MeshGroupGeometryTest, ACopyHasTheArraysAndNoGpuObjects)
{
    GeometryBuilder builder;
    builder.AddQuad({.position = {}, .boneKey = 3});
    const MeshGroupGeometry g = DecodedGroup(builder);
    // The copy must bring the key maps as well as the arrays, yet start out as not uploaded.
    const auto copy = MeshGroupGeometry::MakeCopy(g);
    EXPECT_EQ(copy->indices, g.indices);
    EXPECT_EQ(copy->boneIds.size(), 1u);
    EXPECT_EQ(copy->GetGpu(), nullptr);
    EXPECT_FALSE(copy->IsUploaded());
}

}  // namespace
}  // namespace kor::graphics
