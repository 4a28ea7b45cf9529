/*
 * Checks how a primitive's arrays are decoded, re-keyed, quantised, turned, merged and queried.
 * Most tests lay out a small level with GeometryBuilder, turn it into a PrimitiveGeometry through
 * DecodedPrimitive, run one operation and compare the public arrays with values worked out by hand
 * or by a plain reference computation. Decoding renumbers vertices in order of first use, so
 * expected values stand in decoded order, not level order. Bone keys become small slot numbers,
 * with slot 0 for no bone, which the position map and append tests rely on. Where positions are
 * quantised, ComputeBounds runs first.
 */
#include "graphics/models/PrimitiveGeometry.h"

#include "graphics/models/HalfFloat.h"
#include "graphics/models/testing/GeometryBuilder.h"
#include "core/math/Colour.h"
#include "core/math/SphereTriangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace kor::graphics {
namespace {

using testing::GeometryBuilder;

constexpr std::uint32_t kEveryPrimitiveFlag = kPrimitiveFlag_Colours | kPrimitiveFlag_Alpha | kPrimitiveFlag_Labels |
                                    kPrimitiveFlag_Bones | kPrimitiveFlag_Skin;

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value;
// after a failed decode the caller therefore still gets a geometry and goes on.
PrimitiveGeometry DecodedPrimitive(const GeometryBuilder& builder, std::uint32_t flags = kEveryPrimitiveFlag)
{
    PrimitiveGeometry geometry;
    const std::vector<std::uint8_t> block = builder.PrimitiveBlock();
    std::size_t consumed = 0;
    EXPECT_EQ(geometry.Decode(block, flags, builder.Level(), &consumed), PrimitiveDecode::Ok);
    // The decoder must report the whole record as read, since a caller finds the next record from
    // this count.
    EXPECT_EQ(consumed, block.size());
    return geometry;
}

// Two triangles over six level vertices, with a vertex used twice and one not at all.
GeometryBuilder PrimitiveTwoTriangles()
{
    GeometryBuilder b;
    // The three coordinates differ in factor and sign, so a position names its level vertex: (2,
    // 4, -2) can only be vertex 2. The map lookups further down use this.
    for (int i = 0; i < 6; ++i)
        b.AddVertex({static_cast<float>(i), static_cast<float>(2 * i), static_cast<float>(-i)});
    // Vertex 2 alone carries attributes. It is also the first vertex that a triangle names, so
    // after decoding they are found at entry 0.
    b.SetColour(2, 0x1234, 40).SetBone(2, 17).SetLabel(2, 0x0305).SetUv(2, 0.5f, -2.0f);
    // Vertices 0 and 1 are in both triangles, 3 and 4 in neither. First use runs 2, 0, 1, 5, which
    // become decoded vertices 0, 1, 2, 3.
    b.AddTriangle(2, 0, 1).AddTriangle(1, 0, 5);
    return b;
}

TEST(PrimitiveGeometryTest, DecodeKeepsTheUsedVerticesInFirstUseOrder)
{
    const PrimitiveGeometry g = DecodedPrimitive(PrimitiveTwoTriangles());
    // Level triangles (2, 0, 1) and (1, 0, 5) after renumbering: 2 becomes 0, 0 becomes 1, 1
    // becomes 2 and 5 becomes 3.
    EXPECT_EQ(g.indices, (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3}));
    ASSERT_EQ(g.positions.size(), 4u);
    const float xs[] = {2, 0, 1, 5};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g.positions[i].x, xs[i]);
    // Vertices that were given no colour read 0xFFFF, the same value as when the colour flag is
    // off.
    EXPECT_EQ(g.colours, (std::vector<std::uint16_t>{0x1234, 0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(g.alphas[0], 40);
    // The field holds a slot, not the key: key 17 is the first one met and takes slot 1, while a
    // vertex without a bone keeps slot 0.
    EXPECT_EQ(g.positions[0].bone, 1);
    EXPECT_EQ(g.positions[1].bone, 0);
    EXPECT_EQ(g.positions[0].label, 1);
    EXPECT_EQ(HalfToFloat(g.vertices[0].uv[0]), 0.5f);
    EXPECT_EQ(HalfToFloat(g.vertices[0].uv[1]), -2.0f);
    // The counter is the next free slot, so one key in use leaves it at 2.
    EXPECT_EQ(g.boneCounter, 2);
    // A vertex added without a normal points up: 1.0 along y is stored as the signed byte 127.
    EXPECT_EQ(g.vertices[1].normal[1], 127);
    // Without the flags: no colours, no alpha, no slots.
    const PrimitiveGeometry bare = DecodedPrimitive(PrimitiveTwoTriangles(), 0);
    EXPECT_EQ(bare.colours[0], 0xFFFF);
    EXPECT_EQ(bare.alphas[0], 255);
    EXPECT_EQ(bare.positions[0].bone, 0);
    EXPECT_TRUE(bare.boneIds.empty());
    // With no skin list the first weight is the full 255, so the weights still total 255.
    EXPECT_EQ(bare.skins[0].weights[0], 255);
}

TEST(PrimitiveGeometryTest, WideAndNarrowIndexFormsDecodeTheSameTriangles)
{
    const GeometryBuilder narrow = PrimitiveTwoTriangles();
    GeometryBuilder wide = PrimitiveTwoTriangles();
    // With this many level vertices the builder writes four-byte indices in place of two-byte
    // ones. The triangles still name the same low vertices, so both forms must decode alike.
    wide.PadLevel(65536);
    const std::vector<std::uint8_t> wideBlock = wide.PrimitiveBlock();
    // Two bytes of count, then six indices of four bytes: 26 bytes. The first index is 2, so its
    // bytes at offsets 2 to 5 read 0, 0, 0, 2.
    EXPECT_EQ(wideBlock.size(), 2u + 6 * 4);
    EXPECT_EQ(wideBlock[2], 0);  // big-endian: the high bytes first
    EXPECT_EQ(wideBlock[5], 2);
    const PrimitiveGeometry a = DecodedPrimitive(narrow);
    const PrimitiveGeometry b = DecodedPrimitive(wide);
    EXPECT_EQ(a.indices, b.indices);
    ASSERT_EQ(a.positions.size(), b.positions.size());
    for (std::size_t i = 0; i < a.positions.size(); ++i)
        EXPECT_EQ(a.positions[i].y, b.positions[i].y);
}

TEST(PrimitiveGeometryTest, BadBlocksLeaveTheArraysAsTheyWere)
{
    GeometryBuilder b = PrimitiveTwoTriangles();
    // One geometry goes through all the failing calls below, so a partial write by one of them
    // would show in the comparisons at the end.
    PrimitiveGeometry g = DecodedPrimitive(b);
    const std::vector<std::uint16_t> indices = g.indices;
    std::size_t consumed = 0;
    // Not a triangle list: dropped, its indices still covered so the next record can follow.
    EXPECT_EQ(g.Decode(b.PrimitiveBlock({0, 1, 2, 3, 4}), kEveryPrimitiveFlag, b.Level(), &consumed),
              PrimitiveDecode::NotTriangleList);
    // Two bytes of count and five two-byte indices: 2 + 5 * 2 = 12.
    EXPECT_EQ(consumed, 12u);
    // An index past the level's vertices, and a block shorter than its count.
    EXPECT_EQ(g.Decode(b.PrimitiveBlock({0, 1, 6}), kEveryPrimitiveFlag, b.Level(), &consumed), PrimitiveDecode::Malformed);
    std::vector<std::uint8_t> shortBlock = b.PrimitiveBlock();
    // Losing one byte is enough: the count still promises six indices, but the last one is
    // incomplete.
    shortBlock.pop_back();
    EXPECT_EQ(g.Decode(shortBlock, kEveryPrimitiveFlag, b.Level(), &consumed), PrimitiveDecode::Malformed);
    EXPECT_EQ(g.Decode({}, kEveryPrimitiveFlag, b.Level(), &consumed), PrimitiveDecode::Malformed);
    // This index has the top bit set and would be negative as a signed 32-bit number, so a signed
    // range check against the vertex count alone would let it through.
    const std::uint32_t far[] = {0, 1, 0x80000000u};
    EXPECT_EQ(g.DecodeFromMesh(far, kEveryPrimitiveFlag, b.Level()), PrimitiveDecode::Malformed);
    EXPECT_EQ(g.indices, indices);
    EXPECT_EQ(g.positions.size(), 4u);
    EXPECT_EQ(g.positions[0].bone, 1);
}

TEST(PrimitiveGeometryTest, SkinListsEndAtTheirFirstZeroWeight)
{
    GeometryBuilder b;
    for (int i = 0; i < 3; ++i)
        b.AddVertex({static_cast<float>(i), 0, 0});
    // The entry of weight zero closes the list and receives what is left of 255: after 100 that is
    // 155. Keys 40 and 41 are met first and take slots 1 and 2.
    b.SetSkin(0, {{40, 100}, {41, 0}});
    // The three weights total 60, so the closing bone gets 195. Key 41 already has slot 2 and key
    // 40 slot 1; 42 and 43 are new and take 3 and 4.
    b.SetSkin(1, {{41, 10}, {42, 20}, {43, 30}, {40, 0}});
    // Key 0xFFFF stands for no bone: its weight of 50 is dropped and it takes no slot, which is
    // why the count below stays at 4.
    b.SetSkin(2, {{0xFFFF, 50}});
    b.AddTriangle(0, 1, 2);
    const PrimitiveGeometry g = DecodedPrimitive(b, kPrimitiveFlag_Skin);
    EXPECT_EQ(std::vector<std::uint8_t>(g.skins[0].weights, g.skins[0].weights + 4),
              (std::vector<std::uint8_t>{100, 155, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(g.skins[0].bones, g.skins[0].bones + 4), (std::vector<std::uint8_t>{1, 2, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(g.skins[1].weights, g.skins[1].weights + 4),
              (std::vector<std::uint8_t>{10, 20, 30, 195}));
    EXPECT_EQ(std::vector<std::uint8_t>(g.skins[1].bones, g.skins[1].bones + 4), (std::vector<std::uint8_t>{2, 3, 4, 1}));
    EXPECT_EQ(std::vector<std::uint8_t>(g.skins[2].weights, g.skins[2].weights + 4),
              (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(g.skinBoneCount, 4);
    // Skin bones draw from the same counter as plain bones, so four skin slots leave 5 as the next
    // free one.
    EXPECT_EQ(g.boneCounter, 5);

    // Weights that already pass 255 leave nothing for the closing bone (no wrap-around).
    GeometryBuilder heavy;
    heavy.AddVertex({0, 0, 0});
    heavy.AddVertex({1, 0, 0});
    heavy.AddVertex({2, 0, 0});
    // The weights before the closing bone reach 300. Computed in eight bits, 255 - 300 would come
    // out as 211 instead of 0.
    heavy.SetSkin(0, {{1, 200}, {2, 100}, {3, 0}});
    heavy.AddTriangle(0, 1, 2);
    EXPECT_EQ(DecodedPrimitive(heavy, kPrimitiveFlag_Skin).skins[0].weights[2], 0);
}

TEST(PrimitiveGeometryTest, BoneSlotsStopAtOneHundredAndTwentyEight)
{
    GeometryBuilder b;
    for (std::uint16_t i = 0; i < 300; ++i) {
        b.AddVertex({static_cast<float>(i), 0, 0});
        b.SetBone(i, static_cast<std::uint16_t>(1000 + i));
    }
    // The triangles name the vertices in rising order, so decoded vertex i is level vertex i and
    // the checks can index directly.
    for (std::uint32_t i = 0; i + 2 < 300; i += 3)
        b.AddTriangle(i, i + 1, i + 2);
    const PrimitiveGeometry g = DecodedPrimitive(b, kPrimitiveFlag_Bones);
    // Slots run from 1 to 128. Vertex 127 takes the last one, and the later vertices fall back to
    // slot 0 although they have keys.
    EXPECT_EQ(g.boneIds.size(), 128u);
    EXPECT_EQ(g.positions[127].bone, 128);
    EXPECT_EQ(g.positions[128].bone, 0);
    EXPECT_EQ(g.positions[299].bone, 0);

    // Through a shared position map as well.
    PrimitiveGeometry shared = DecodedPrimitive(b, 0);
    PositionBoneMap map{memory::BlockPoolAllocator(&GetVertexMapPool())};
    for (std::uint16_t i = 0; i < 300; ++i)
        map.Insert({static_cast<float>(i), 0, 0}, static_cast<std::uint16_t>(i == 5 ? 0xFFFF : 2000 + i));
    shared.AssignBoneSlots(map);
    EXPECT_EQ(shared.boneIds.size(), 128u);
    EXPECT_EQ(shared.positions[5].bone, 0);
    EXPECT_EQ(shared.positions[0].bone, 1);
    EXPECT_EQ(shared.positions[6].bone, 6);
    for (const VertexPosition& p : shared.positions)
        EXPECT_LE(p.bone, 128);
    EXPECT_EQ(shared.positions[299].bone, 0);
}

// A primitive of thousands of vertices over a few hundred positions, some already in the map:
// every vertex ends with the key recorded first for its position (the map's, else that of the
// first vertex there; +0 and -0 are one position, a NaN position is never shared).
TEST(PrimitiveGeometryTest, LargePrimitivesTakeTheKeyRecordedFirstForEachPosition)
{
    constexpr int kVertices = 6000;
    constexpr int kPositions = 400;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<math::Vector3> distinct;
    // A fixed seed keeps the positions and the vertex order the same from run to run.
    std::mt19937 random(5);
    for (int i = 0; i < kPositions; ++i)
        distinct.push_back({static_cast<float>(random() % 64), static_cast<float>(i), static_cast<float>(random() % 64)});
    distinct[7] = {0.0f, 0.0f, 0.0f};
    distinct[8] = {-0.0f, 0.0f, -0.0f};
    distinct[9] = {nan, 1.0f, 2.0f};

    // The arrays are filled by hand here, so boneIds, boneCounter and the slots in positions must
    // agree as they would after a decode: keys 100 to 139 in slots 1 to 40, and 41 the next free
    // slot.
    PrimitiveGeometry g;
    g.positions.resize(kVertices);
    for (int k = 0; k < 40; ++k)
        g.boneIds.Emplace(static_cast<std::uint16_t>(100 + k), static_cast<std::uint16_t>(k + 1));
    g.boneCounter = 41;
    std::vector<int> at(kVertices);
    for (int i = 0; i < kVertices; ++i) {
        at[i] = static_cast<int>(random() % kPositions);
        VertexPosition& p = g.positions[static_cast<std::size_t>(i)];
        p.x = distinct[static_cast<std::size_t>(at[i])].x;
        p.y = distinct[static_cast<std::size_t>(at[i])].y;
        p.z = distinct[static_cast<std::size_t>(at[i])].z;
        // Vertex i holds slot 1 + i % 40 and therefore key 100 + i % 40, the value that the
        // expected list calls own.
        p.bone = static_cast<std::uint8_t>(1 + i % 40);
    }
    PositionBoneMap map{memory::BlockPoolAllocator(&GetVertexMapPool())};
    std::vector<int> seeded(kPositions, -1);
    for (int j = 0; j < 50; ++j) {
        // Seeds positions 3, 11, 19 and so on up to 395. None of them is 7, 8 or 9, so the zero
        // and NaN cases are settled by the vertices alone. With 50 seeded keys and 40 own ones, at
        // most 90 slots are needed, below the limit of 128.
        const int position = j * 8 + 3;
        seeded[static_cast<std::size_t>(position)] = 500 + j;
        map.Insert(distinct[static_cast<std::size_t>(position)], static_cast<std::uint16_t>(500 + j));
    }

    // The keys expected, in vertex order.
    std::vector<int> expected(kVertices), first(kPositions, -1);
    std::size_t nanVertices = 0;
    for (int i = 0; i < kVertices; ++i) {
        int position = at[i];
        if (position == 8)
            position = 7;  // -0 is +0
        const int own = 100 + i % 40;
        if (position == 9) {
            // NaN compares unequal even to itself, so a lookup finds no earlier entry and the
            // vertex keeps its own key.
            expected[i] = own;
            ++nanVertices;
        } else if (seeded[static_cast<std::size_t>(position)] >= 0) {
            expected[i] = seeded[static_cast<std::size_t>(position)];
        } else {
            // Taken by reference, so the first vertex in order at an unseeded position fixes the
            // key for the later ones there.
            int& recorded = first[static_cast<std::size_t>(position)];
            if (recorded < 0)
                recorded = own;
            expected[i] = recorded;
        }
    }

    g.AssignBoneSlots(map);
    // Slot numbers may be handed out in another order than the test would guess, so slots are
    // turned back into keys before comparing. A slot without a key reads -1 and matches no
    // expected value.
    std::vector<int> keyOfSlot(256, -1);
    for (const auto& [key, slot] : g.boneIds)
        keyOfSlot[slot] = key;
    for (int i = 0; i < kVertices; ++i)
        ASSERT_EQ(keyOfSlot[g.positions[static_cast<std::size_t>(i)].bone], expected[i]) << "vertex " << i;
    // Of the 400 positions, number 8 merges with 7, and 9 is counted apart because each NaN vertex
    // adds an entry of its own.
    EXPECT_EQ(map.size(), static_cast<std::size_t>(kPositions - 2) + nanVertices);
}

TEST(PrimitiveGeometryTest, UnknownPositionsAreRecordedWithTheirKeys)
{
    GeometryBuilder b = PrimitiveTwoTriangles();
    PrimitiveGeometry first = DecodedPrimitive(b, kPrimitiveFlag_Bones);
    PositionBoneMap map{memory::BlockPoolAllocator(&GetVertexMapPool())};
    first.AssignBoneSlots(map);
    // Four entries for the four vertices that the triangles use; level vertices 3 and 4 did not
    // survive decoding.
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map.Find({2, 4, -2})->value, 17);
    // A vertex without a bone is recorded too, as 0xFFFF. That claims the position, so a later
    // primitive there gets slot 0.
    EXPECT_EQ(map.Find({0, 0, 0})->value, 0xFFFF);
    // A second primitive at the same positions takes the recorded keys.
    PrimitiveGeometry second = DecodedPrimitive(b, 0);
    second.AssignBoneSlots(map);
    EXPECT_EQ(second.positions[0].bone, 1);
    // The map carries keys, not slots, so the second primitive enters key 17 in its own table and
    // numbers it from 1 again.
    EXPECT_EQ(second.boneIds.Find(17)->second, 1);
    EXPECT_EQ(second.positions[1].bone, 0);

    // Skin slots the same way.
    GeometryBuilder skinned = PrimitiveTwoTriangles();
    skinned.SetSkin(2, {{30, 100}, {31, 0}});
    PrimitiveGeometry withSkin = DecodedPrimitive(skinned, kPrimitiveFlag_Skin);
    PositionSkinMap skins{memory::BlockPoolAllocator(&GetVertexMapPool())};
    withSkin.AssignSkinSlots(skins);
    // Here too the map stores bone keys, 30 and 31; the plain primitive turns them into its own
    // slots 1 and 2.
    EXPECT_EQ(skins.Find({2, 4, -2})->value.bones[1], 31);
    PrimitiveGeometry plain = DecodedPrimitive(b, 0);
    plain.AssignSkinSlots(skins);
    EXPECT_EQ(plain.skins[0].bones[0], 1);
    EXPECT_EQ(plain.skins[0].bones[1], 2);
    EXPECT_EQ(plain.skinBoneCount, 2);
}

TEST(PrimitiveGeometryTest, QuantisingScalesOnlyWhatDoesNotFit)
{
    struct Case {
        float low;
        float high;
        float scale;
    };
    // A signed 16-bit value holds -32768 to 32767, so the first case fits with scale 1. In the
    // others the scale is the largest magnitude over 32767: 65534 / 32767 = 2, on the negative
    // side as well, where dividing by 32768 would give slightly less.
    for (const Case& c : {Case{-32768.0f, 32767.0f, 1.0f}, Case{0.0f, 65534.0f, 2.0f}, Case{-65534.0f, 10.0f, 2.0f}}) {
        GeometryBuilder b;
        b.AddVertex({c.low, 0, 0});
        b.AddVertex({c.high, 1, 0});
        b.AddVertex({0, 0, c.high});
        b.AddTriangle(0, 1, 2);
        PrimitiveGeometry g = DecodedPrimitive(b, 0);
        g.ComputeBounds();
        g.QuantisePositions();
        EXPECT_EQ(g.positionScale, c.scale) << c.high;
        // The float positions are given up once quantised; from here on a position is the integer
        // times positionScale.
        EXPECT_TRUE(g.positions.empty());
        ASSERT_EQ(g.quantised.size(), 3u);
        // Exact comparison works because the inputs are whole multiples of the scale: -65534 is
        // stored as -32767 and 10 as 5.
        EXPECT_EQ(g.quantised[0].x * g.positionScale, c.low);
        EXPECT_EQ(g.quantised[1].x * g.positionScale, c.high);
        // Bounds now come from the quantised positions times the scale.
        g.ComputeBounds();
        // The third vertex has the high value as its z, so this maximum shows that the scale was
        // applied again.
        EXPECT_EQ(g.bounds.maximum[2], c.high);
    }
}

TEST(PrimitiveGeometryTest, QuantisedPositionsReproduceTheInputsWithinOneStep)
{
    std::mt19937 random(20261216);
    for (int mesh = 0; mesh < 40; ++mesh) {
        // Extents run from far inside the 16-bit range to far outside it. Near 300000 the scale is
        // about 9.2, so both the unscaled and the scaled path are used.
        const float extent = std::uniform_real_distribution<float>(1.0f, 300000.0f)(random);
        std::uniform_real_distribution<float> coordinate(-extent, extent);
        GeometryBuilder b;
        for (int i = 0; i < 60; ++i)
            b.AddVertex({coordinate(random), coordinate(random), coordinate(random)});
        for (std::uint32_t i = 0; i < 60; i += 3)
            b.AddTriangle(i, i + 1, i + 2);
        PrimitiveGeometry g = DecodedPrimitive(b, 0);
        g.ComputeBounds();
        g.QuantisePositions();
        for (int i = 0; i < 60; ++i) {
            // Level and decoded vertices share their numbering here, since the triangles name 0 to
            // 59 in order.
            const LevelVertex& in = b.Level()[i];
            const PackedVertexPosition& q = g.quantised[i];
            // One step is the size of one integer unit, which allows for truncation as well as
            // rounding. The small factor covers float error in the products.
            const float step = g.positionScale * 1.0001f;
            ASSERT_LE(std::fabs(q.x * g.positionScale - in.position[0]), step) << mesh << " " << i;
            ASSERT_LE(std::fabs(q.y * g.positionScale - in.position[1]), step) << mesh << " " << i;
            ASSERT_LE(std::fabs(q.z * g.positionScale - in.position[2]), step) << mesh << " " << i;
        }
    }
}

TEST(PrimitiveGeometryTest, ACopyAfterQuantisingKeepsTheScale)
{
    GeometryBuilder b;
    b.AddVertex({0, 0, 0});
    b.AddVertex({65534, 0, 0});
    b.AddVertex({0, 1, 0});
    b.AddTriangle(0, 1, 2);
    PrimitiveGeometry g = DecodedPrimitive(b, 0);
    // Copied while the positions are still floats, so this copy must hold the float array and the
    // scale of 1.
    const auto before = PrimitiveGeometry::MakeCopy(g);
    EXPECT_EQ(before->positionScale, 1.0f);
    EXPECT_EQ(before->positions.size(), 3u);
    g.ComputeBounds();
    g.QuantisePositions();
    const auto after = PrimitiveGeometry::MakeCopy(g);
    EXPECT_EQ(after->positionScale, 2.0f);
    EXPECT_EQ(after->quantised.size(), 3u);
    // 65534 at scale 2 is 32767. A copy that lost the scale would put this vertex at half its
    // distance.
    EXPECT_EQ(after->quantised[1].x, 32767);
}

TEST(PrimitiveGeometryTest, MirrorTwiceRestoresEverything)
{
    GeometryBuilder b;
    b.AddCube(3.0f);
    // The fourth tangent component is made -128, 5 and, on vertex 0, left at its default, so that
    // each way of flipping it is seen.
    b.Vertex(1).tangent[3] = -128;
    b.Vertex(2).tangent[3] = 5;
    b.Vertex(3).tangent[2] = 40;
    PrimitiveGeometry g = DecodedPrimitive(b, 0);
    g.ComputeBounds();
    // Makes the box uneven in z. Negating alone would leave the minimum above the maximum: the
    // ends must also swap, from [-3, 7] to [-7, 3].
    g.bounds.maximum[2] = 7.0f;
    const PrimitiveGeometry original(g);

    g.Mirror();
    EXPECT_TRUE(g.changed);
    // Reflecting in z reverses the winding of a triangle, so its second and third corners trade
    // places while the first stays.
    EXPECT_EQ(g.indices[1], original.indices[2]);
    EXPECT_EQ(g.indices[2], original.indices[1]);
    EXPECT_EQ(g.vertices[0].tangent[3], -128);
    EXPECT_EQ(g.vertices[1].tangent[3], 127);
    EXPECT_EQ(g.vertices[2].tangent[3], 127);  // any other value becomes 127
    EXPECT_EQ(g.vertices[3].tangent[2], -40);
    EXPECT_EQ(g.bounds.minimum[2], -7.0f);
    EXPECT_EQ(g.bounds.maximum[2], 3.0f);
    // Winding: a face's normal from its corners still agrees with its vertex normal.
    for (std::size_t t = 0; t < g.indices.size(); t += 3) {
        const VertexPosition& a = g.positions[g.indices[t]];
        const VertexPosition& b2 = g.positions[g.indices[t + 1]];
        const VertexPosition& c = g.positions[g.indices[t + 2]];
        const math::Vector3 e1{b2.x - a.x, b2.y - a.y, b2.z - a.z};
        const math::Vector3 e2{c.x - a.x, c.y - a.y, c.z - a.z};
        const math::Vector3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const ModelVertex& v = g.vertices[g.indices[t]];
        // The normal is in bytes, so only the sign of the dot product matters. Without the swapped
        // corners the cross product would point against the mirrored normal.
        EXPECT_GT(n.x * v.normal[0] + n.y * v.normal[1] + n.z * v.normal[2], 0.0f) << t;
    }

    g.Mirror();
    EXPECT_EQ(g.indices, original.indices);
    for (std::size_t i = 0; i < g.positions.size(); ++i) {
        EXPECT_EQ(g.positions[i].z, original.positions[i].z);
        EXPECT_EQ(g.vertices[i].normal[2], original.vertices[i].normal[2]);
        EXPECT_EQ(g.vertices[i].tangent[2], original.vertices[i].tangent[2]);
    }
    // Checked for vertex 0 alone, as the flip cannot restore any value: the 5 on vertex 2 became
    // 127 and is now -128.
    EXPECT_EQ(g.vertices[0].tangent[3], 127);
    EXPECT_EQ(g.bounds.maximum[2], 7.0f);
}

TEST(PrimitiveGeometryTest, SmoothNormalsTakeTheNormalisedSumAtSharedPositions)
{
    // A cube of eight shared corners whose normals point along their diagonals: no face is flat.
    GeometryBuilder b;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the signs of x, y and z, so corner 1 is (1, -1, -1). The
        // smoothed normals are matched to corners by the same bits below.
        const math::Vector3 p{i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f};
        b.AddVertex(p, {p.x * 0.577f, p.y * 0.577f, p.z * 0.577f});
    }
    const std::uint32_t quads[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    // Each quad is split along the diagonal from its first to its third corner, so those two count
    // its normal twice. Corner 1 therefore sums to (2, -1, -1), not to its diagonal, and the
    // result can be told from the normal it started with.
    for (const auto& q : quads)
        b.AddTriangle(q[0], q[1], q[2]).AddTriangle(q[0], q[2], q[3]);
    PrimitiveGeometry g = DecodedPrimitive(b, 0);

    // The model's build step: face normals summed per position.
    PositionNormalMap normals;
    std::vector<math::Vector3> reference(8);
    for (std::size_t t = 0; t < b.Indices().size(); t += 3) {
        const float* a = b.Level()[b.Indices()[t]].position;
        const float* c1 = b.Level()[b.Indices()[t + 1]].position;
        const float* c2 = b.Level()[b.Indices()[t + 2]].position;
        const math::Vector3 e1{c1[0] - a[0], c1[1] - a[1], c1[2] - a[2]};
        const math::Vector3 e2{c2[0] - a[0], c2[1] - a[1], c2[2] - a[2]};
        math::Vector3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        n.Normalise();
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = b.Indices()[t + k];
            const float* p = b.Level()[v].position;
            // The insert has to yield the entry already present for a position, so that all faces
            // meeting there add to one sum.
            NormalAccumulator& acc = normals.Insert({p[0], p[1], p[2]}, {}).node->value;
            ++acc.count;
            for (int c = 0; c < 3; ++c)
                acc.sum[c] += n[c];
            reference[v].x += n.x;
            reference[v].y += n.y;
            reference[v].z += n.z;
        }
    }
    g.SmoothNormals(normals);
    for (std::size_t i = 0; i < g.positions.size(); ++i) {
        // Decoding has reordered the vertices, so the level corner is recovered from the signs of
        // the position.
        const int source = static_cast<int>((g.positions[i].x > 0 ? 1 : 0) | (g.positions[i].y > 0 ? 2 : 0) |
                                            (g.positions[i].z > 0 ? 4 : 0));
        math::Vector3 expected = reference[source];
        expected.Normalise();
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(g.vertices[i].normal[c], static_cast<std::int8_t>(expected[c] * 127.0f)) << i << " " << c;
    }

    // Faces of one normal keep it, whatever the map says.
    GeometryBuilder flat;
    flat.AddCube(1.0f);
    PrimitiveGeometry cube = DecodedPrimitive(flat, 0);
    // Copied first because SmoothNormals writes to the vertices in place.
    const std::vector<ModelVertex> before = cube.vertices;
    cube.SmoothNormals(normals);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(cube.vertices[i].normal[0], before[i].normal[0]);
}

// The rotation matrix of a unit quaternion (rows), the CPU reference.
void RotationRowsOf(const math::Quaternion& q, float m[3][3])
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0][0] = 1 - 2 * (y * y + z * z);
    m[0][1] = 2 * (x * y - z * w);
    m[0][2] = 2 * (x * z + y * w);
    m[1][0] = 2 * (x * y + z * w);
    m[1][1] = 1 - 2 * (x * x + z * z);
    m[1][2] = 2 * (y * z - x * w);
    m[2][0] = 2 * (x * z - y * w);
    m[2][1] = 2 * (y * z + x * w);
    m[2][2] = 1 - 2 * (x * x + y * y);
}

TEST(PrimitiveGeometryTest, RotationsMatchTheMatrixReference)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    GeometryBuilder b;
    for (int i = 0; i < 30; ++i)
        b.AddVertex({unit(random) * 10, unit(random) * 10, unit(random) * 10});
    for (std::uint32_t i = 0; i < 30; i += 3)
        b.AddTriangle(i, i + 1, i + 2);

    // Recomputes each position from the untouched level vertex, which has the same index as the
    // decoded one. The tolerance of 0.001 is relative to coordinates of up to 10.
    const auto check = [&](const PrimitiveGeometry& g, const float m[3][3]) {
        for (int i = 0; i < 30; ++i) {
            const float* p = b.Level()[i].position;
            for (int r = 0; r < 3; ++r) {
                const float expected = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2];
                const float actual = r == 0 ? g.positions[i].x : (r == 1 ? g.positions[i].y : g.positions[i].z);
                ASSERT_NEAR(actual, expected, 1e-4f * 10) << i << " " << r;
            }
        }
    };
    for (int k = 0; k < 5; ++k) {
        math::Quaternion q{unit(random), unit(random), unit(random), unit(random)};
        const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        // RotationRowsOf is right only for unit quaternions, so the random one is divided by its
        // length first.
        q = {q.x / length, q.y / length, q.z / length, q.w / length};
        PrimitiveGeometry g = DecodedPrimitive(b, 0);
        g.ComputeBounds();
        g.Rotate(q, true);
        float m[3][3];
        RotationRowsOf(q, m);
        check(g, m);
        EXPECT_TRUE(g.changed);
        // The up normal turned with the positions.
        EXPECT_NEAR(g.vertices[0].normal[0], m[0][1] * 127.0f, 1.5f);
        EXPECT_NEAR(g.vertices[0].normal[2], m[2][1] * 127.0f, 1.5f);
    }
    for (int turns = 0; turns < 4; ++turns) {
        // A quaternion holds the half angle: one quarter turn gives pi / 4, so y and w are both
        // 0.7071.
        const float half = 0.5f * 1.5707964f * static_cast<float>(turns);
        const math::Quaternion q{0.0f, std::sin(half), 0.0f, std::cos(half)};
        PrimitiveGeometry g = DecodedPrimitive(b, 0);
        g.ComputeBounds();
        g.RotateQuarter(turns, true);
        float m[3][3];
        RotationRowsOf(q, m);
        check(g, m);
        // The box turned with them equals the box of the turned positions.
        ModelBounds turned = g.bounds;
        g.ComputeBounds();
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(turned.minimum[a], g.bounds.minimum[a], 1e-4f) << turns;
            EXPECT_NEAR(turned.maximum[a], g.bounds.maximum[a], 1e-4f) << turns;
        }
    }
}

TEST(PrimitiveGeometryTest, AppendShiftsIndicesAndRemapsThroughKeys)
{
    GeometryBuilder first = PrimitiveTwoTriangles();
    GeometryBuilder second;
    for (int i = 0; i < 3; ++i)
        second.AddVertex({100.0f + i, 0, 0});
    // In its own table the second primitive numbers key 99 as 1 and key 17 as 2, the reverse of
    // what the merged table needs, so copying slots unchanged would be caught.
    second.SetBone(0, 99).SetBone(1, 17).SetLabel(2, 0x0305);
    second.SetSkin(0, {{17, 0}});
    second.AddTriangle(0, 1, 2);
    PrimitiveGeometry a = DecodedPrimitive(first);
    const PrimitiveGeometry b = DecodedPrimitive(second);
    a.Append(b, true);
    EXPECT_EQ(a.indices.size(), 9u);
    // The first geometry has four decoded vertices, so index 0 of the appended one becomes 4.
    EXPECT_EQ(a.indices[6], 4);
    EXPECT_EQ(a.positions.size(), 7u);
    EXPECT_EQ(a.positions[4].bone, 2);  // key 99: new
    EXPECT_EQ(a.positions[5].bone, 1);  // key 17: shared
    EXPECT_EQ(a.positions[6].label, 1);
    // Skin keys have a table of their own but share the slot counter with plain bones: key 17 had
    // slot 1 and 99 took 2, so the skin entry gets 3.
    EXPECT_EQ(a.skins[4].bones[0], 3);  // skin key 17: new to the skin map, next bone slot
    EXPECT_EQ(a.skinBoneCount, 1);

    PrimitiveGeometry plain = DecodedPrimitive(first);
    plain.Append(b, false);
    // Without remapping, the key tables are dropped and the counter returns to 1, its value when
    // no slot is taken.
    EXPECT_TRUE(plain.boneIds.empty() && plain.labelIds.empty() && plain.skinBoneIds.empty());
    EXPECT_EQ(plain.boneCounter, 1);
}

TEST(PrimitiveGeometryTest, ColoursComeFromThePaletteBlendedTowardsGrey)
{
    GeometryBuilder b = PrimitiveTwoTriangles();
    b.SetColour(0, 0x2A55, 90).SetColour(1, 0x0000, 10).SetColour(5, 0xFC7F, 200);
    PrimitiveGeometry g = DecodedPrimitive(b, kPrimitiveFlag_Colours | kPrimitiveFlag_Alpha);
    // Only the vertices the first triangle names.
    g.ApplyColours(0, 3, 100, 64, 32);
    const std::uint32_t* palette = math::BuildColourPaletteHsl();
    for (std::uint16_t v = 0; v < 3; ++v) {
        const std::uint32_t rgb = palette[g.colours[v]] & 0xFFFFFF;
        const std::uint32_t lit = math::BlendRgbTowardsGrey(rgb, 100, 64, 32);
        const ModelVertex& m = g.vertices[v];
        // The shift binds tighter than the mask, so this takes the byte at bits 16 to 23.
        EXPECT_EQ(m.unlitColour[0], rgb >> 16 & 0xFF) << v;
        EXPECT_EQ(m.unlitColour[2], rgb & 0xFF) << v;
        EXPECT_EQ(m.litColour[1], lit >> 8 & 0xFF) << v;
        EXPECT_EQ(m.litColour[3], g.alphas[v]) << v;
    }
    // This vertex has alpha 200, so a 0 here shows that nothing was written to it.
    EXPECT_EQ(g.vertices[3].litColour[3], 0);  // outside the range: untouched
    EXPECT_EQ(g.vertices[0].litColour[3], 40);
}

TEST(PrimitiveGeometryTest, BatchCounterTotalsCountsAndSlots)
{
    const PrimitiveGeometry a = DecodedPrimitive(PrimitiveTwoTriangles());
    PrimitiveBatchCounter counter;
    counter.Start(a, 3, true);
    counter.Add(a);
    // The same geometry is counted by Start and again by Add: 6 + 6 indices and 4 + 4 vertices.
    EXPECT_EQ(counter.indexCount, 12u);
    EXPECT_EQ(counter.vertexCount, 8u);
    EXPECT_EQ(counter.boneSlots, 3u);
    EXPECT_EQ(counter.labelSlots, 3u);
    EXPECT_EQ(counter.geometries.size(), 2u);
    counter.Start(a, -1, false);
    EXPECT_TRUE(counter.geometries.empty());
    counter.Add(a);
    EXPECT_EQ(counter.boneSlots, 1u);
    // Start discards the earlier totals and, called this way, does not count its geometry, so one
    // Add leaves 6 rather than 18.
    EXPECT_EQ(counter.indexCount, 6u);
}

TEST(PrimitiveGeometryTest, ReleaseArraysFreesByMask)
{
    PrimitiveGeometry g = DecodedPrimitive(PrimitiveTwoTriangles());
    g.ReleaseArrays(2);
    EXPECT_TRUE(g.vertices.empty() && g.colours.empty() && g.alphas.empty());
    EXPECT_FALSE(g.positions.empty());
    // The remaining bits are tested together, so this does not pin down which of them frees which
    // array.
    g.ReleaseArrays(1 | 4 | 8);
    EXPECT_TRUE(g.positions.empty() && g.skins.empty() && g.indices.empty());
}

TEST(PrimitiveGeometryTest, SphereQueriesReadTheQuantisedTriangles)
{
    GeometryBuilder b;
    b.AddVertex({0, 0, 0});
    b.AddVertex({10, 0, 0});
    b.AddVertex({0, 0, 10});
    b.AddVertex({50, 0, 0});
    b.AddVertex({60, 0, 0});
    b.AddVertex({50, 0, 10});
    b.AddTriangle(0, 1, 2).AddTriangle(3, 4, 5);
    PrimitiveGeometry g = DecodedPrimitive(b, 0);
    const std::uint32_t tests = math::kSphereTestFace | math::kSphereTestEdge | math::kSphereTestVertex;
    EXPECT_FALSE(g.IntersectSphere({2, 0, 2}, 1.0f, tests, 0, 0x7FFFFFFF, nullptr, nullptr, nullptr));  // not quantised
    g.ComputeBounds();
    g.QuantisePositions();
    std::vector<math::Vector3> hits;
    // The sphere is centred 0.5 above the second triangle with radius 1. The end of the range lies
    // far past the six indices, so it must be cut to the real count.
    EXPECT_TRUE(g.IntersectSphere({52, 0.5f, 2}, 1.0f, tests, 0, 0x7FFFFFFF, nullptr, nullptr, &hits));
    // The hit list receives the three corners of the one triangle touched, starting with the
    // vertex at x = 50.
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].x, 50.0f);
    // The range now ends after the first three indices, which leaves out the triangle at x = 50.
    EXPECT_FALSE(g.IntersectSphere({52, 0.5f, 2}, 1.0f, tests, 0, 3, nullptr, nullptr, nullptr));
    // The sphere below would touch the first triangle, (2, 2) being inside its outline and 0.5
    // away, so the miss comes from the hidden flag.
    g.hidden = true;
    EXPECT_FALSE(g.IntersectSphere({2, 0.5f, 2}, 1.0f, tests, 0, 0x7FFFFFFF, nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace kor::graphics
