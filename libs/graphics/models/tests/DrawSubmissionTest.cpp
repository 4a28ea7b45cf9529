/*
 * Checks the sort keys of draws, the merging of mesh groups and model primitives, and the range,
 * tile and sphere tests of primitives. Key tests compare whole 64-bit values and then sort them,
 * also after a pass has rewritten the program field. Merge tests build small geometries whose draw
 * ranges name spans of indices and vertices, ask CanMerge for the refusal code, and then check
 * that Merge shifts ranges and indices together. Helpers keep quads at four vertices and six
 * indices, and triangles at three of each, so expected bounds can be worked out by hand. The
 * sphere test compares its results with a sampled reference.
 */
#include "core/math/Colour.h"
#include "core/math/SphereTriangle.h"
#include "graphics/models/DrawKeys.h"
#include "graphics/models/DrawSubmission.h"
#include "graphics/models/ModelParts.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/testing/RecordingKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// ---- keys ----

TEST(DrawKeyTest, EachSortKindLaysOutItsFields)
{
    struct Case {
        std::int32_t kind;
        std::uint32_t category;
        std::uint16_t program;
        std::uint8_t range;
        std::uint32_t distance;
        std::uint64_t expected;
    };
    // Kinds 0 to 3 put the category in the top byte, kinds 4 and 5 the distance in the top 32
    // bits. Kinds 0, 2 and 4 store the distance as it is and the range as 255 minus its value:
    // 1000 gives 000003E8 and 0x10 gives EF. Kinds 1, 3 and 5 store the distance inverted,
    // FFFFFC17, and the range plain, 10. Kinds 2 and 3 place the program right below the category.
    // Any other kind gives 0.
    const Case cases[] = {
        {0, 2, 0x1234, 0x10, 1000, 0x02000003E8EF1234ull},
        {0, 2, 0x0001, 255, 0, 0x0200000000000001ull},
        {1, 2, 0x1234, 0x10, 1000, 0x02FFFFFC17101234ull},
        {1, 2, 0x1234, 0x10, 0, 0x02FFFFFFFF101234ull},
        {2, 2, 0x1234, 0x10, 1000, 0x021234000003E8EFull},
        {2, 4, 0xFFFF, 0, 0xFFFFFFFF, 0x04FFFFFFFFFFFFFFull},
        {3, 2, 0x1234, 0x10, 1000, 0x021234FFFFFC1710ull},
        {3, 16, 0x0002, 0x80, 0, 0x100002FFFFFFFF80ull},
        {4, 2, 0x1234, 0x10, 1000, 0x000003E802EF1234ull},
        {4, 1, 0x0000, 255, 7, 0x0000000701000000ull},
        {5, 2, 0x1234, 0x10, 1000, 0xFFFFFC1702101234ull},
        {5, 2, 0x1234, 0x10, 0, 0xFFFFFFFF02101234ull},
        {6, 2, 0x1234, 0x10, 1000, 0},
        {-1, 2, 0x1234, 0x10, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(MakeDrawKey(c.kind, c.category, c.program, c.range, c.distance), c.expected);
        // The same key from the distance and range fields worked out once for every kind.
        EXPECT_EQ(DrawKeyTails(c.range, c.distance).Key(c.kind, c.category, c.program), c.expected);
    }
}

TEST(DrawKeyTest, DistanceRoundsAndTreatsNegativeAndNaNAsZero)
{
    // Converting a negative, NaN or too large float to an unsigned integer is undefined in C++, so
    // these inputs need a defined result: 0 at the low end and for NaN, all ones at the high end.
    // Halves round up, so 0.5 gives 1 while 10.49 stays 10.
    EXPECT_EQ(DrawKeyDistance(-5.0f), 0u);
    EXPECT_EQ(DrawKeyDistance(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(DrawKeyDistance(0.0f), 0u);
    EXPECT_EQ(DrawKeyDistance(0.4f), 0u);
    EXPECT_EQ(DrawKeyDistance(0.5f), 1u);
    EXPECT_EQ(DrawKeyDistance(10.49f), 10u);
    EXPECT_EQ(DrawKeyDistance(1e20f), 0xFFFFFFFFu);
    EXPECT_EQ(DrawKeyDistance(std::numeric_limits<float>::infinity()), 0xFFFFFFFFu);
    // Kind 1 with distance 0 holds all ones in its distance field.
    EXPECT_EQ((MakeDrawKey(1, 2, 0, 0, DrawKeyDistance(-1.0f)) >> 24) & 0xFFFFFFFFull, 0xFFFFFFFFull);
}

TEST(DrawKeyTest, KindTwoSortsByCategoryThenProgramThenDistance)
{
    struct Draw {
        std::uint32_t category;
        std::uint16_t program;
        std::uint32_t distance;
    };
    // In the order the keys must sort.
    const std::vector<Draw> expected = {{1, 9, 50}, {2, 1, 5}, {2, 1, 7}, {2, 3, 0}, {2, 3, 900}, {4, 0, 1}};
    // The keys go in back to front, so a sort that changed nothing would fail. The draw {2, 1, 7}
    // must come before {2, 3, 0} although it is farther away, because the program stands above the
    // distance.
    std::vector<std::uint64_t> keys;
    for (auto it = expected.rbegin(); it != expected.rend(); ++it)
        keys.push_back(MakeDrawKey(2, it->category, it->program, 0, it->distance));
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(keys[i], MakeDrawKey(2, expected[i].category, expected[i].program, 0, expected[i].distance)) << i;
}

// Keys built here survive the pass's program-depth rewrite: it replaces exactly the program field,
// so the bucket then sorts by category, mean depth of the program, then distance.
TEST(DrawKeyTest, ProgramDepthSortRewritesOnlyTheProgramField)
{
    std::vector<std::string> log;
    testing::RecordingPass pass(PassType_Geometry, "g", &log);
    Renderer renderer;
    // The draws use program ids 1 to 3, and a count of 4 covers the ids 0 to 3.
    renderer.programCount = 4;
    BucketTable tables[kBucketTableCount];
    for (std::int32_t kind : {2, 3}) {
        SCOPED_TRACE(kind);
        Bucket& bucket = tables[PassType_Geometry][0];
        bucket.sortKind = kind;
        struct Draw {
            std::uint16_t program;
            float depth;
            std::uint8_t range;
        };
        // Program 1 has mean depth 30, program 2 mean depth 5, program 3 mean depth 100.
        const std::vector<Draw> draws = {{1, 20.0f, 3}, {2, 4.0f, 1}, {3, 100.0f, 0}, {1, 40.0f, 2}, {2, 6.0f, 0}};
        // The bucket keeps raw pointers to the items; owning each through a unique_ptr keeps its
        // address fixed while this vector grows.
        std::vector<std::unique_ptr<testing::RecordingDrawItem>> items;
        for (const Draw& d : draws) {
            items.push_back(std::make_unique<testing::RecordingDrawItem>(std::to_string(d.program), nullptr, 0, d.depth));
            bucket.Add(MakeDrawKey(kind, kDrawCategory_Model, d.program, d.range, DrawKeyDistance(d.depth)),
                       items.back().get(), nullptr);
        }
        // The pass rewrites keys in place and leaves the entries in the order they were added,
        // which is why entry i can be compared with draws[i] below. The sorting itself happens in
        // this test.
        pass.SortBucketByProgramDepth(renderer, tables, 0);
        std::vector<std::pair<std::uint64_t, std::size_t>> sorted;
        for (std::size_t i = 0; i < bucket.entries.size(); ++i) {
            const std::uint64_t key = bucket.entries[i].key;
            EXPECT_EQ(key >> 56, kDrawCategory_Model);
            // Bits 8 to 39 hold the distance, inverted for kind 3. It must still be the draw's own
            // rounded depth, not the program's mean.
            const std::uint64_t d = (key >> 8) & 0xFFFFFFFFull;
            EXPECT_EQ(kind == 2 ? d : ~d & 0xFFFFFFFFull, DrawKeyDistance(draws[i].depth));
            EXPECT_EQ(key & 0xFF, kind == 2 ? 255u - draws[i].range : draws[i].range);
            // Each key is paired with its draw's index, so that the order after sorting can be
            // read as a list of draws.
            sorted.push_back({key, i});
        }
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::size_t> order;
        for (const auto& s : sorted)
            order.push_back(s.second);
        // Nearest program first (2, 1, 3), nearest draw first inside a program; kind 3 reverses both.
        const std::vector<std::size_t> nearFirst = {1, 4, 0, 3, 2};
        const std::vector<std::size_t> farFirst = {2, 3, 0, 4, 1};
        EXPECT_EQ(order, kind == 2 ? nearFirst : farFirst);
        // The items die at the end of this round, and the next kind uses the same bucket. Left
        // uncleared, it would keep dangling pointers and hold more entries than draws has.
        DrawList::ClearBuckets(tables);
    }
}

// ---- mesh groups ----

// A group geometry of quads; quad q sits at x = q.
void AddQuads(MeshGroupGeometry& geometry, std::uint32_t count)
{
    // Adds to what the geometry already holds. Each quad gets four vertices, six indices counted
    // from its own first vertex, and one colour and one alpha value, so the per-quad arrays stay
    // in step with the indices.
    for (std::uint32_t q = 0; q < count; ++q) {
        const auto base = static_cast<std::uint16_t>(geometry.vertices.size());
        for (int corner = 0; corner < 4; ++corner) {
            BillboardVertex v;
            v.position[0] = static_cast<float>(geometry.GetQuadCount());
            geometry.vertices.push_back(v);
        }
        for (std::uint16_t i : {0, 1, 2, 0, 2, 3})
            geometry.indices.push_back(static_cast<std::uint16_t>(base + i));
        geometry.colours.push_back(0);
        geometry.alphas.push_back(255);
    }
}

// Ends are exclusive and both spans follow from the quads: first quad 3 with 2 quads gives indices
// 18 to 30 and vertices 12 to 20. Fields not set here keep their defaults, so two results compare
// equal when the arguments match.
DrawRange Range(std::int32_t key, std::uint8_t sortByte, std::uint32_t firstQuad, std::uint32_t quads,
                std::int32_t material = 5)
{
    DrawRange r;
    r.ownerKey = key;
    r.type = sortByte;
    r.materialId = material;
    r.indexStart = 6 * firstQuad;
    r.indexEnd = 6 * (firstQuad + quads);
    r.vertexStart = 4 * firstQuad;
    r.vertexEnd = 4 * (firstQuad + quads);
    return r;
}

// Catches a merge or sort that moved vertices without adjusting the indices. ASSERT leaves this
// helper at the first bad index instead of reporting each of them; the calling test goes on.
template <class Geometry>
void ExpectIndicesInside(const Geometry& geometry, std::size_t vertexCount)
{
    for (std::uint16_t index : geometry.indices)
        ASSERT_LT(index, vertexCount);
}

TEST(MeshGroupMergeTest, CanMergeTestsSettingsCountsAndSlotsInOrder)
{
    MeshGroup a(nullptr), b(nullptr);
    // The first flag turns on the index and vertex count limits. The slot limits need both flags,
    // and a null last argument skips the atlas test. Settings are compared whatever the flags are.
    EXPECT_EQ(a.CanMerge(b, true, true, nullptr), MergeRefusal_Allowed);

    // Label counters 33 + 33 pass the 65 slot limit; 33 + 32 do not.
    a.geometry->labelCounter = 33;
    b.geometry->labelCounter = 33;
    EXPECT_EQ(a.CanMerge(b, true, true, nullptr), MergeRefusal_GroupLabels);
    EXPECT_EQ(a.CanMerge(b, true, false, nullptr), MergeRefusal_Allowed);
    EXPECT_EQ(a.CanMerge(b, false, true, nullptr), MergeRefusal_Allowed);
    b.geometry->labelCounter = 32;
    EXPECT_EQ(a.CanMerge(b, true, true, nullptr), MergeRefusal_Allowed);

    // 6 + 5 = 11 billboard label slots are refused and 6 + 4 = 10 pass. The group labels stand at
    // 33 + 32 = 65 and no longer refuse.
    a.geometry->billboardLabelCounter = 6;
    b.geometry->billboardLabelCounter = 5;
    EXPECT_EQ(a.CanMerge(b, true, true, nullptr), MergeRefusal_BillboardLabels);
    b.geometry->billboardLabelCounter = 4;
    EXPECT_EQ(a.CanMerge(b, true, true, nullptr), MergeRefusal_Allowed);

    // Bones come before labels.
    a.geometry->boneCounter = 65;
    b.geometry->boneCounter = 65;
    b.geometry->labelCounter = 40;
    EXPECT_EQ(a.CanMerge(b, true, true, nullptr), MergeRefusal_Bones);
    b.geometry->boneCounter = 64;
    EXPECT_EQ(a.CanMerge(b, true, true, nullptr), MergeRefusal_GroupLabels);
    b.geometry->labelCounter = 1;

    // Index counts adding up to 65536 refuse; 65535 is allowed.
    a.geometry->indices.assign(40000, 0);
    b.geometry->indices.assign(25536, 0);
    EXPECT_EQ(a.CanMerge(b, true, false, nullptr), MergeRefusal_IndexCount);
    EXPECT_EQ(a.CanMerge(b, false, false, nullptr), MergeRefusal_Allowed);
    b.geometry->indices.assign(25535, 0);
    EXPECT_EQ(a.CanMerge(b, true, false, nullptr), MergeRefusal_Allowed);
    // So do vertex counts that 16-bit indices cannot reach.
    a.geometry->vertices.resize(40000);
    b.geometry->vertices.resize(25537);
    EXPECT_EQ(a.CanMerge(b, true, false, nullptr), MergeRefusal_IndexCount);

    // Settings come first.
    b.programSet.m_alphaMode = 2;
    EXPECT_EQ(a.CanMerge(b, true, true, nullptr), MergeRefusal_Settings);
    b.programSet.m_alphaMode = 0;
    b.groupSettings[1] = 3;
    EXPECT_EQ(a.CanMerge(b, false, false, nullptr), MergeRefusal_Settings);
    b.groupSettings[1] = 1;
    // Not every material flag counts as a setting: this one keeps groups apart, while a difference
    // in the shadow flag set next does not.
    b.programSet.m_materialFlags = kMaterialFlag_Fl7Material;
    EXPECT_EQ(a.CanMerge(b, false, false, nullptr), MergeRefusal_Settings);
    b.programSet.m_materialFlags = kMaterialFlag_CastsShadows;
    EXPECT_EQ(a.CanMerge(b, false, false, nullptr), MergeRefusal_Allowed);

    // A check that never finds room. Its answer must come through with both flags off, so the
    // atlas test does not depend on them.
    struct NoRoom final : MaterialFitCheck {
        bool CanHoldBoth(std::span<const MaterialRecord>, std::span<const MaterialRecord>) const override
        {
            return false;
        }
    } noRoom;
    EXPECT_EQ(a.CanMerge(b, false, false, &noRoom), MergeRefusal_Atlas);
}

TEST(MeshGroupMergeTest, MergeJoinsMatchingRangesAndShiftsTheRest)
{
    MeshGroup a(nullptr), b(nullptr);
    AddQuads(*a.geometry, 2);
    AddQuads(*b.geometry, 3);
    a.drawRanges = {Range(7, 3, 0, 2)};
    b.drawRanges = {Range(7, 3, 0, 1), Range(7, 4, 1, 2)};
    b.materialRecords.push_back(MaterialRecord{5, {1, -1, -1}, {64, 0, 0}});
    // The ranges of b move up by the two quads of a, that is 12 indices and 8 vertices. Its first
    // range then starts at 12, where the last range of a ends, and matches it, so the two become
    // quads 0 to 3. The second differs in its sort byte and stays a range of its own, from quad 3.
    a.Merge(b, false);
    ASSERT_EQ(a.drawRanges.size(), 2u);
    EXPECT_EQ(a.drawRanges[0], Range(7, 3, 0, 3));
    EXPECT_EQ(a.drawRanges[1], Range(7, 4, 3, 2));
    EXPECT_EQ(a.geometry->indices.size(), 30u);
    ExpectIndicesInside(*a.geometry, a.geometry->vertices.size());
    EXPECT_EQ(a.materialRecords.size(), 1u);

    // A last range that stops short of the geometry's end is not stretched over the quads after it.
    MeshGroup e(nullptr), f(nullptr);
    AddQuads(*e.geometry, 2);
    AddQuads(*f.geometry, 1);
    e.drawRanges = {Range(7, 3, 0, 1)};
    f.drawRanges = {Range(7, 3, 0, 1)};
    // The quad of f lands at index 12 while the range of e ends at 6. Joining them would also draw
    // quad 1, which no range names.
    e.Merge(f, false);
    EXPECT_EQ(e.drawRanges, (std::vector<DrawRange>{Range(7, 3, 0, 1), Range(7, 3, 2, 1)}));

    // A difference in any compared word keeps the ranges apart.
    for (int field = 0; field < 5; ++field) {
        SCOPED_TRACE(field);
        MeshGroup c(nullptr), d(nullptr);
        AddQuads(*c.geometry, 1);
        AddQuads(*d.geometry, 1);
        c.drawRanges = {Range(7, 3, 0, 1)};
        // Starts equal to the range of c, so the one field changed below is the only reason for
        // the two not to join.
        DrawRange other = Range(7, 3, 0, 1);
        if (field == 0)
            other.ownerKey = 8;
        if (field == 1)
            other.type = 4;
        if (field == 2)
            other.materialId = 6;
        if (field == 3)
            other.secondMaterialId = 1;
        if (field == 4)
            other.lightness = 65;
        d.drawRanges = {other};
        c.Merge(d, false);
        EXPECT_EQ(c.drawRanges.size(), 2u);
        ExpectIndicesInside(*c.geometry, c.geometry->vertices.size());
    }
}

// Only the quads the ranges name take their colour (through the palette) and alpha, on all four
// corners.
TEST(MeshGroupMergeTest, ApplyColoursPaintsTheQuadsOfItsRanges)
{
    MeshGroup a(nullptr);
    AddQuads(*a.geometry, 3);
    // One palette index and one alpha per quad; the values differ, so a wrong quad would show in
    // the colours. The range names quad 1, which owns vertices 4 to 7.
    a.geometry->colours = {0x1234, 0x2345, 0x3456};
    a.geometry->alphas = {10, 20, 30};
    a.drawRanges = {Range(7, 3, 1, 1)};
    a.ApplyColours();
    // The palette entry has red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The fourth
    // byte of a vertex colour comes from the alpha array, not from the palette.
    const std::uint32_t rgb = math::BuildColourPaletteHsl()[0x2345];
    for (std::size_t v = 0; v < a.geometry->vertices.size(); ++v) {
        const std::uint8_t* colour = a.geometry->vertices[v].colour;
        const bool painted = v / 4 == 1;
        EXPECT_EQ(colour[0], painted ? static_cast<std::uint8_t>(rgb >> 16) : 0) << v;
        EXPECT_EQ(colour[1], painted ? static_cast<std::uint8_t>(rgb >> 8) : 0) << v;
        EXPECT_EQ(colour[2], painted ? static_cast<std::uint8_t>(rgb) : 0) << v;
        EXPECT_EQ(colour[3], painted ? 20 : 0) << v;
    }
}

TEST(MeshGroupMergeTest, MergingAGroupIntoItselfChangesNothing)
{
    MeshGroup a(nullptr);
    AddQuads(*a.geometry, 2);
    a.drawRanges = {Range(7, 3, 0, 2)};
    // Without a guard the group would append its own 12 indices to themselves and draw each quad
    // twice.
    a.Merge(a, true);
    EXPECT_EQ(a.drawRanges, std::vector<DrawRange>{Range(7, 3, 0, 2)});
    EXPECT_EQ(a.geometry->indices.size(), 12u);
}

TEST(MeshGroupMergeTest, SortRangesOrdersBySortByteAndMovesTheQuads)
{
    MeshGroup a(nullptr);
    AddQuads(*a.geometry, 3);
    a.drawRanges = {Range(1, 9, 0, 1), Range(2, 2, 1, 2)};
    // Range 2 has the lower sort byte, so its two quads move to the front with indices 0 to 12 and
    // vertices 0 to 8. Range 1 follows from vertex 8. Range bounds, vertices and indices all have
    // to move together here.
    a.SortRanges();
    ASSERT_EQ(a.drawRanges.size(), 2u);
    EXPECT_EQ(a.drawRanges[0].ownerKey, 2);
    EXPECT_EQ(a.drawRanges[0].indexStart, 0u);
    EXPECT_EQ(a.drawRanges[0].indexEnd, 12u);
    EXPECT_EQ(a.drawRanges[1].ownerKey, 1);
    EXPECT_EQ(a.drawRanges[1].vertexStart, 8u);
    // The quad that was first (x = 0) is now last.
    EXPECT_EQ(a.geometry->vertices[0].position[0], 1.0f);
    EXPECT_EQ(a.geometry->vertices[8].position[0], 0.0f);
    ExpectIndicesInside(*a.geometry, a.geometry->vertices.size());
}

TEST(MeshGroupMergeTest, BatchCounterAddsCountsAndMapSizes)
{
    MeshGroup a(nullptr), b(nullptr);
    AddQuads(*a.geometry, 2);
    AddQuads(*b.geometry, 1);
    a.geometry->boneIds.Insert({10, 1});
    a.geometry->labelIds.Insert({3, 1});
    b.geometry->boneIds.Insert({11, 1});
    b.geometry->billboardLabelIds.Insert({4, 2});
    GroupBatchCounter counter;
    // Indices add up to 12 + 6 = 18 and vertices to 8 + 4 = 12. Slots are counted from the sizes
    // of the id maps, plus one: two bone ids give 3, and a single label id gives 2.
    counter.Start(a, 0, true);
    counter.Add(b);
    EXPECT_EQ(counter.indexCount, 18u);
    EXPECT_EQ(counter.vertexCount, 12u);
    EXPECT_EQ(counter.boneSlots, 3u);
    EXPECT_EQ(counter.labelSlots, 2u);
    EXPECT_EQ(counter.billboardLabelSlots, 2u);
    EXPECT_EQ(counter.groups.size(), 2u);
    // Starting again drops the earlier totals. With -1 the group passed in is not counted either.
    counter.Start(a, -1, false);
    EXPECT_TRUE(counter.groups.empty());
    EXPECT_EQ(counter.indexCount, 0u);
}

// ---- model primitives ----

// A primitive over geometry of its own, made of triangles; triangle t has its own three vertices.
struct TestPrimitive {
    // The geometry is attached before the data moves into the primitive, so Geometry() can
    // dereference it without a check.
    TestPrimitive()
    {
        kor::shared_ptr<PrimitiveData> data = PrimitiveData::Make();
        data->geometry = PrimitiveGeometry::Make();
        primitive = std::make_unique<LodPrimitive>(nullptr, std::move(data));
    }
    PrimitiveGeometry& Geometry() { return *primitive->GetGeometry(); }
    // Each corner becomes a new vertex, so triangle t uses indices 3t to 3t + 2. Coordinates are
    // cut to 16-bit integers, so tests should pass whole numbers within that range. The vertices
    // and positions arrays are left alone; a test that needs them sizes them itself.
    void AddTriangle(const math::Vector3& a, const math::Vector3& b, const math::Vector3& c)
    {
        PrimitiveGeometry& g = Geometry();
        for (const math::Vector3& p : {a, b, c}) {
            g.indices.push_back(static_cast<std::uint16_t>(g.quantised.size()));
            g.quantised.push_back({static_cast<std::int16_t>(p.x), static_cast<std::int16_t>(p.y),
                                   static_cast<std::int16_t>(p.z), 0, 0});
        }
    }
    std::unique_ptr<LodPrimitive> primitive;
};

// Since no vertex is shared, index and vertex bounds are the same numbers: first 1 with count 2
// gives 3 to 9 for both.
DrawRange TriangleRange(std::int32_t key, std::uint8_t sortByte, std::uint32_t first, std::uint32_t count)
{
    DrawRange r;
    r.ownerKey = key;
    r.type = sortByte;
    r.materialId = 1;
    r.indexStart = 3 * first;
    r.indexEnd = 3 * (first + count);
    r.vertexStart = 3 * first;
    r.vertexEnd = 3 * (first + count);
    return r;
}

TEST(ModelPrimitiveTest, SortRangesBuildsOneRunPerStretchOfEqualKeys)
{
    TestPrimitive p;
    for (int t = 0; t < 4; ++t)
        p.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    LodPrimitive& prim = *p.primitive;
    // The two ranges of key 5 differ in sort byte but lie side by side, so they form one run, 0 to
    // 9. Key 7 starts the next at 9.
    prim.drawRanges = {TriangleRange(5, 0, 0, 1), TriangleRange(5, 1, 1, 2), TriangleRange(7, 2, 3, 1)};
    prim.SortRanges();
    EXPECT_EQ(prim.materialRuns, (std::vector<MaterialRun>{{5, 0, 9}, {7, 9, 12}}));

    // Key -1 produces no run. The empty list also shows that the runs of the previous call are
    // thrown away, not added to.
    prim.drawRanges = {TriangleRange(-1, 0, 0, 2), TriangleRange(-1, 1, 2, 2)};
    prim.SortRanges();
    EXPECT_TRUE(prim.materialRuns.empty());
    // A primitive with a single range still gets its run.
    prim.drawRanges = {TriangleRange(4, 0, 0, 4)};
    prim.SortRanges();
    EXPECT_EQ(prim.materialRuns, (std::vector<MaterialRun>{{4, 0, 12}}));
    prim.drawRanges = {TriangleRange(-1, 0, 0, 4)};
    prim.SortRanges();
    EXPECT_TRUE(prim.materialRuns.empty());
}

TEST(ModelPrimitiveTest, CanMergeTestsInOrderAndCountsSharedBones)
{
    TestPrimitive a, b;
    LodPrimitive& pa = *a.primitive;
    LodPrimitive& pb = *b.primitive;
    EXPECT_EQ(pa.CanMerge(pb, true, true, nullptr), MergeRefusal_Allowed);

    // Bone maps sharing 10 keys with counters adding up to 135: 125 slots, allowed.
    for (std::uint16_t k = 0; k < 67; ++k)
        a.Geometry().boneIds.Insert({k, static_cast<std::uint16_t>(k + 1)});
    for (std::uint16_t k = 57; k < 124; ++k)
        b.Geometry().boneIds.Insert({k, static_cast<std::uint16_t>(k - 56)});
    a.Geometry().boneCounter = 68;
    b.Geometry().boneCounter = 67;
    EXPECT_EQ(pa.CanMerge(pb, true, true, nullptr), MergeRefusal_Allowed);
    // Sharing 4 keys leaves 131 slots.
    b.Geometry().boneIds.clear();
    // Keys 63 to 129 share just 63 to 66 with a, so 135 - 4 = 131 slots remain and the merge is
    // refused.
    for (std::uint16_t k = 63; k < 130; ++k)
        b.Geometry().boneIds.Insert({k, static_cast<std::uint16_t>(k - 62)});
    EXPECT_EQ(pa.CanMerge(pb, true, true, nullptr), MergeRefusal_Bones);
    EXPECT_EQ(pa.CanMerge(pb, true, false, nullptr), MergeRefusal_Allowed);
    // Brings the bones back under their limit, so that the label and index checks below are
    // reached.
    b.Geometry().boneCounter = 1;

    // Label slots: the merge limit is 65 (static batches allow 129).
    a.Geometry().labelCounter = 33;
    b.Geometry().labelCounter = 33;
    EXPECT_EQ(pa.CanMerge(pb, true, true, nullptr), MergeRefusal_PrimitiveLabels);
    b.Geometry().labelCounter = 32;
    EXPECT_EQ(pa.CanMerge(pb, true, true, nullptr), MergeRefusal_Allowed);
    static_assert(kMergeLabelSlotLimit == 65 && kStaticBatchLabelSlotLimit == 129);

    // 65,000 + 536 = 65,536 indices are refused and one fewer is allowed, the same limit as for
    // mesh groups.
    a.Geometry().indices.assign(65000, 0);
    b.Geometry().indices.assign(536, 0);
    EXPECT_EQ(pa.CanMerge(pb, true, true, nullptr), MergeRefusal_IndexCount);
    b.Geometry().indices.assign(535, 0);
    EXPECT_EQ(pa.CanMerge(pb, true, true, nullptr), MergeRefusal_Allowed);

    // Settings: each compared one alone refuses with code 2; the alpha threshold only in mode 1.
    const auto settings = [&](auto change) {
        TestPrimitive c;
        change(*c.primitive);
        return pa.CanMerge(*c.primitive, false, false, nullptr);
    };
    EXPECT_EQ(settings([](LodPrimitive& p) { p.programSet.m_textureId = 4; }), MergeRefusal_Settings);
    EXPECT_EQ(settings([](LodPrimitive& p) { p.programSet.m_secondTextureId = 4; }), MergeRefusal_Settings);
    EXPECT_EQ(settings([](LodPrimitive& p) { p.programSet.m_viewFilter = 1; }), MergeRefusal_Settings);
    EXPECT_EQ(settings([](LodPrimitive& p) { p.refraction[2] = 0.5f; }), MergeRefusal_Settings);
    EXPECT_EQ(settings([](LodPrimitive& p) { p.programSet.m_materialFlags |= kMaterialFlag_OcclusionQuery; }),
              MergeRefusal_Settings);
    // The highlight flag may differ between primitives that merge, unlike the occlusion query flag
    // above.
    EXPECT_EQ(settings([](LodPrimitive& p) { p.programSet.m_materialFlags |= kMaterialFlag_Highlight; }),
              MergeRefusal_Allowed);
    EXPECT_EQ(settings([](LodPrimitive& p) { p.programSet.m_alphaThreshold = 9; }), MergeRefusal_Allowed);
    // Both sides have to be in mode 1, otherwise the differing mode would refuse before the
    // threshold could be shown to matter.
    pa.programSet.m_alphaMode = 1;
    EXPECT_EQ(settings([](LodPrimitive& p) {
                  p.programSet.m_alphaMode = 1;
                  p.programSet.m_alphaThreshold = 9;
              }),
              MergeRefusal_Settings);
    pa.programSet.m_alphaMode = 0;
    // Scale, tint and merge class come before the settings.
    EXPECT_EQ(settings([](LodPrimitive& p) {
                  p.skinning.scale[1] = 2.0f;
                  p.programSet.m_textureId = 4;
              }),
              MergeRefusal_Scale);
    EXPECT_EQ(settings([](LodPrimitive& p) {
                  p.tint[3] = 1.0f;
                  p.programSet.m_textureId = 4;
              }),
              MergeRefusal_Tint);
    EXPECT_EQ(settings([](LodPrimitive& p) {
                  p.GetGeometry()->mergeClass = 1;
                  p.programSet.m_textureId = 4;
              }),
              MergeRefusal_Material);
}

TEST(ModelPrimitiveTest, MergeIgnoresTheSecondMaterialAndRefreshesShadowFlags)
{
    TestPrimitive a, b;
    a.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    b.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    b.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    LodPrimitive& pa = *a.primitive;
    LodPrimitive& pb = *b.primitive;
    pa.drawRanges = {TriangleRange(3, 0, 0, 1)};
    DrawRange second = TriangleRange(3, 0, 0, 2);
    // Mesh groups keep ranges with different second materials apart; primitives join them, so a
    // single range is expected after the merge.
    second.secondMaterialId = 9;
    pb.drawRanges = {second};
    pa.programSet.m_materialFlags = 0;
    // The draw flags are derived from the material flags and do not follow them by themselves, so
    // they are refreshed here to start from 0.
    pa.RefreshShadowFlags();
    EXPECT_EQ(pa.m_drawFlags & 3u, 0u);
    pb.programSet.m_materialFlags = kMaterialFlag_CastsShadows;
    // The merged geometry uploads anew: the old buffers, bone history and programs go.
    a.Geometry().gpu = kor::MakeShared<PrimitiveGpu>();
    pa.skinning.privateHistory = std::make_unique<UniformBufferHistory>(UniformBufferHistory::kPartBlock);
    // Three indices and six more give 9, and the joined range grows to match. pa started without
    // the shadow flag, so the draw flag checked below can come only from pb through the merge.
    pa.Merge(pb, false);
    EXPECT_FALSE(a.Geometry().gpu);
    EXPECT_EQ(pa.skinning.privateHistory, nullptr);
    EXPECT_EQ(pa.skinning.bufferDirty, 1);
    ASSERT_EQ(pa.drawRanges.size(), 1u);
    EXPECT_EQ(pa.drawRanges[0].indexEnd, 9u);
    EXPECT_EQ(pa.drawRanges[0].vertexEnd, 9u);
    EXPECT_EQ(pa.m_drawFlags & 3u, 1u);
    ExpectIndicesInside(a.Geometry(), a.Geometry().GetVertexCount());
    // Merging a primitive into itself must leave it as it is; otherwise the 9 indices would
    // double.
    pa.Merge(pa, false);
    EXPECT_EQ(a.Geometry().indices.size(), 9u);
    EXPECT_EQ(pa.drawRanges.size(), 1u);
}

TEST(ModelPrimitiveTest, SingleRangeAndTilePositions)
{
    TestPrimitive p;
    p.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    p.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    PrimitiveGeometry& g = p.Geometry();
    // AddTriangle fills the quantised vertices only, so the arrays that the tile code reads and
    // writes get their size here.
    g.vertices.resize(6);
    g.positions.resize(6);
    // Vertices 0 .. 5 at x = -600, 100, 700, 5000, 40000, 0 and z = x + 1030.
    const float xs[6] = {-600.0f, 100.0f, 700.0f, 5000.0f, 40000.0f, 0.0f};
    for (int v = 0; v < 6; ++v) {
        g.positions[v].x = xs[v];
        g.positions[v].z = xs[v] + 1030.0f;
    }
    LodPrimitive& prim = *p.primitive;
    // The range spans the whole geometry, here 6 indices and 6 vertices, and takes a lightness of
    // 64.
    prim.SetSingleRange(4, 9, 12);
    ASSERT_EQ(prim.drawRanges.size(), 1u);
    const DrawRange& range = prim.drawRanges[0];
    EXPECT_EQ(range.ownerKey, 4);
    EXPECT_EQ(range.type, 9);
    EXPECT_EQ(range.materialId, 12);
    EXPECT_EQ(range.lightness, 64);
    EXPECT_EQ(range.indexEnd, 6u);
    EXPECT_EQ(range.vertexEnd, 6u);

    // Tile base (10, 20): tile x = floor((10 * 512 + x) / 512) clamped to [9, 9 + 50 - 1] and 63.
    const std::uint8_t base[2] = {10, 20};
    const std::uint8_t minimum[2] = {9, 0};
    const std::uint8_t size[2] = {50, 40};
    prim.drawRanges[0].indexEnd = 3;  // only the first triangle's vertices
    prim.SetTilePositions(2, base, minimum, size);
    // x = -600 gives (5120 - 600) / 512 = 8.8, so tile 8, raised to the minimum 9. 100 gives 10
    // and 700 gives 11. On z, 20 * 512 = 10240 plus 430, 1130 and 1730 gives 20, 22 and 23.
    const std::uint8_t expectedX[3] = {9, 10, 11};
    const std::uint8_t expectedZ[3] = {20, 22, 23};
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(g.vertices[v].tileLevel, 2);
        EXPECT_EQ(g.vertices[v].tile[0], expectedX[v]) << v;
        EXPECT_EQ(g.vertices[v].tile[1], expectedZ[v]) << v;
    }
    // The range's vertex bounds still span all six vertices, so it is the index bounds that decide
    // which ones are written.
    EXPECT_EQ(g.vertices[3].tileLevel, 0);
    prim.drawRanges[0].indexStart = 3;
    prim.drawRanges[0].indexEnd = 6;
    prim.SetTilePositions(1, base, minimum, size);
    // 5000 gives 10120 / 512 = 19.8, tile 19. The next vertex, at 40000, would reach tile 88 on x
    // and 100 on z, past both limits.
    EXPECT_EQ(g.vertices[3].tile[0], 19);
    EXPECT_EQ(g.vertices[4].tile[0], 58);  // clamped to 9 + 50 - 1
    EXPECT_EQ(g.vertices[4].tile[1], 39);  // clamped to 0 + 40 - 1
    // A size of 200 lifts the upper bound to 9 + 199 = 208, so the fixed cap of 63 is what stops
    // tiles 88 and 100.
    const std::uint8_t wide[2] = {200, 200};
    prim.SetTilePositions(1, base, minimum, wide);
    EXPECT_EQ(g.vertices[4].tile[0], 63);
    EXPECT_EQ(g.vertices[4].tile[1], 63);
}

// Whether the sphere reaches the triangle: the distance from the centre to its closest point.
bool SphereReachesTriangle(const math::Vector3& c, float r, const math::Vector3& a, const math::Vector3& b,
                           const math::Vector3& p)
{
    // Sampled barycentric search is exact enough for spheres well away from the boundary.
    float best = std::numeric_limits<float>::max();
    // 60 steps give 61 * 62 / 2 = 1891 sample points. The nearest sample is never closer than the
    // true nearest point, so an error can only turn a slight contact into a miss.
    constexpr int kSteps = 60;
    for (int i = 0; i <= kSteps; ++i) {
        // Keeping i + j within kSteps keeps the third weight from going negative, so each sample
        // lies on the triangle and not beyond its far edge.
        for (int j = 0; i + j <= kSteps; ++j) {
            const float u = static_cast<float>(i) / kSteps, v = static_cast<float>(j) / kSteps;
            const float w = 1.0f - u - v;
            const float x = a.x * w + b.x * u + p.x * v - c.x;
            const float y = a.y * w + b.y * u + p.y * v - c.y;
            const float z = a.z * w + b.z * u + p.z * v - c.z;
            // Squared distances are compared, and the root is taken once at the end.
            best = std::min(best, x * x + y * y + z * z);
        }
    }
    return std::sqrt(best) <= r;
}

TEST(ModelPrimitiveTest, IntersectSphereTestsTheRangesOfItsKeyAgainstAReference)
{
    TestPrimitive p;
    const std::vector<std::array<math::Vector3, 3>> triangles = {
        {{{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}},
        {{{300, 0, 0}, {400, 0, 50}, {300, 100, 0}}},
        {{{0, 300, 0}, {0, 400, 100}, {100, 300, 0}}},
    };
    for (const auto& t : triangles)
        p.AddTriangle(t[0], t[1], t[2]);
    // Key 1 names the first and third triangle and key 2 the second, so a search by key has to
    // skip a range in the middle.
    p.primitive->drawRanges = {TriangleRange(1, 0, 0, 1), TriangleRange(2, 0, 1, 1), TriangleRange(1, 0, 2, 1)};
    // A fixed seed repeats the same spheres on each run, so a failure can be reproduced.
    std::mt19937 random(124);
    std::uniform_real_distribution<float> coordinate(-50.0f, 450.0f);
    std::uniform_real_distribution<float> size(5.0f, 80.0f);
    int hits = 0;
    for (int n = 0; n < 300; ++n) {
        // Braces evaluate the three draws from left to right, which parentheses would not
        // guarantee. Scaling z by 0.3 gives -15 to 135, close to the triangles' own 0 to 100, so
        // that enough spheres touch one.
        const math::Vector3 centre{coordinate(random), coordinate(random), coordinate(random) * 0.3f};
        const float radius = size(random);
        bool reach[3];
        bool uncertain = false;
        for (std::size_t t = 0; t < 3; ++t) {
            reach[t] = SphereReachesTriangle(centre, radius, triangles[t][0], triangles[t][1], triangles[t][2]);
            // Skip spheres that only graze a triangle, where sampling may miss the contact.
            uncertain = uncertain ||
                        reach[t] != SphereReachesTriangle(centre, radius * 1.02f, triangles[t][0], triangles[t][1],
                                                          triangles[t][2]);
        }
        // With radius 50, a triangle whose sampled distance lies between 50 and 51 is missed at
        // first and reached at 1.02 times the radius; such a sphere is left out.
        if (uncertain)
            continue;
        hits += reach[0] || reach[1] || reach[2];
        // Key -1 searches all ranges, keys 1 and 2 just their own, and key 3 names no range and
        // must never hit.
        EXPECT_EQ(p.primitive->IntersectSphere(centre, radius, -1, nullptr, nullptr, nullptr),
                  reach[0] || reach[1] || reach[2]);
        EXPECT_EQ(p.primitive->IntersectSphere(centre, radius, 1, nullptr, nullptr, nullptr), reach[0] || reach[2]);
        EXPECT_EQ(p.primitive->IntersectSphere(centre, radius, 2, nullptr, nullptr, nullptr), reach[1]);
        EXPECT_FALSE(p.primitive->IntersectSphere(centre, radius, 3, nullptr, nullptr, nullptr));
    }
    // Without enough real contacts the comparisons above could all pass on misses alone.
    EXPECT_GT(hits, 10);
}

}  // namespace
}  // namespace kor::graphics
