/*
 * Checks how static batching joins the geometry of several source models into one target model.
 * Small models are built by hand and passed to a StaticBatchBuilder through Begin, one Add per
 * source and then Finish; the target's primitives, indices, positions and normals are compared
 * with values worked out in advance. Add already settles which target primitive takes a source and
 * updates the batch counters, while the joined index lists are read after Finish. Other tests go
 * around that sequence and call the slot limits, the position hash, CanMerge or
 * Model::MergePrimitives directly.
 */
#include "graphics/models/MeshGroupGeometry.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelMaterials.h"
#include "graphics/models/PositionMaps.h"
#include "graphics/models/StaticBatch.h"
#include "graphics/models/testing/FakeModelDevice.h"
#include "graphics/ui/textures/MaterialAtlas.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <vector>

namespace kor::graphics {
namespace {

// The device is a member, so it outlives the models, which are locals of the test bodies.
struct StaticBatchFixture : ::testing::Test {
    testing::FakeModelDevice device;
    // Runs after the test body has destroyed its models and before the device goes, so work they
    // left with the device is finished while the device still exists.
    void TearDown() override
    {
        device.EndFrame();
        device.RunQueuedTasks();
    }
};

using NormalBytes = std::array<std::int8_t, 3>;

// A decoded model of one level and one primitive of `triangles` triangles, each of its own three
// vertices at offset + (0, 0, 0), (1, 0, 0), (0, 1, 0) with the given normals.
struct BatchVertexSpec {
    math::Vector3 position;
    // Signed bytes with 127 standing for length one; the default points along +Y.
    NormalBytes normal{0, 127, 0};
};

// Vertices are not shared: each entry gets its own index, so a list must hold three entries per
// triangle. Sources have the same texture id unless a test sets another, so by default the texture
// does not keep them apart.
std::unique_ptr<Model> BatchSourceModel(const std::vector<BatchVertexSpec>& vertices, std::uint8_t mergeClass = 1,
                                        std::uint32_t flags = 0, std::int32_t textureId = 3)
{
    auto model = std::make_unique<Model>();
    model->loadState = 1;
    LodMesh& mesh = model->AddLodMesh();
    kor::shared_ptr<PrimitiveData> data = PrimitiveData::Make();
    data->geometry = PrimitiveGeometry::Make();
    PrimitiveGeometry& g = *data->geometry;
    for (const BatchVertexSpec& v : vertices) {
        // Taken before the position is added, so vertex i gets index i. The cast would wrap past
        // 65,535; the longest list built here has 21,000 * 3 = 63,000 entries.
        g.indices.push_back(static_cast<std::uint16_t>(g.positions.size()));
        VertexPosition p;
        p.x = v.position.x;
        p.y = v.position.y;
        p.z = v.position.z;
        g.positions.push_back(p);
        ModelVertex mv;
        std::copy(v.normal.begin(), v.normal.end(), mv.normal);
        // Positions and vertices are parallel arrays and must grow together.
        g.vertices.push_back(mv);
    }
    g.mergeClass = mergeClass;
    // Needs all positions in place. The model's own bounds are computed further down, once the
    // primitive has been added to its level.
    g.ComputeBounds();
    LodPrimitive& primitive = mesh.AddPrimitive(std::move(data));
    primitive.flags = flags;
    primitive.programSet.m_textureId = textureId;
    primitive.SetSingleRange(1, 0, 5);
    model->ComputeBounds();
    return model;
}

// Repeats the same triangle, so the count changes the size of the lists but not the bounds. With
// merge class 0 and three equal normals per triangle, Finish leaves the normals as they are, which
// keeps smoothing out of the tests about joining.
std::unique_ptr<Model> BatchTriangles(std::size_t triangles, float x = 0.0f, std::uint32_t flags = 0)
{
    std::vector<BatchVertexSpec> vertices;
    for (std::size_t t = 0; t < triangles; ++t)
        for (const math::Vector3& p : {math::Vector3{x, 0, 0}, math::Vector3{x + 1, 0, 0}, math::Vector3{x, 1, 0}})
            vertices.push_back({p, {0, 0, 127}});
    return BatchSourceModel(vertices, 0, flags);
}

// Looks at level 0 and does not check the index, so a test that depends on the number of
// primitives should assert it before calling this.
const PrimitiveGeometry& BatchGeometry(const Model& model, std::size_t primitive)
{
    return *model.lodMeshes[0]->primitives[primitive]->GetGeometry();
}

TEST_F(StaticBatchFixture, SourcesJoinTheFirstTargetPrimitiveThatTakesThem)
{
    std::unique_ptr<Model> a = BatchTriangles(2, 0.0f);
    std::unique_ptr<Model> b = BatchTriangles(2, 10.0f);
    a->modelId = 7;
    b->modelId = 9;
    Model target;
    StaticBatchBuilder builder;
    builder.Begin(&target);
    builder.Add(*a, nullptr);
    // The first source is copied deep into a new target primitive.
    ASSERT_EQ(target.lodMeshes.size(), 1u);
    ASSERT_EQ(target.lodMeshes[0]->primitives.size(), 1u);
    // Different addresses show that the target has geometry of its own, so joining more sources
    // into it cannot change a.
    EXPECT_NE(&BatchGeometry(target, 0), &BatchGeometry(*a, 0));
    EXPECT_EQ(target.GetLoadState(), ModelLoadState::Decoded);
    builder.Add(*b, nullptr);
    EXPECT_EQ(target.lodMeshes[0]->primitives.size(), 1u);
    // Two sources of two triangles make 2 * 2 * 3 = 12 indices, counted by Add before Finish has
    // run.
    EXPECT_EQ(builder.GetPrimitiveBatch(0, 0).indexCount, 12u);
    EXPECT_EQ(target.mergedModelIds, (std::vector<std::int32_t>{7, 9}));
    // Along x, a covers 0 to 1 and b covers 10 to 11, so the target's bounds already span 0 to 11
    // before Finish.
    EXPECT_EQ(target.boundsMin[0], 0.0f);
    EXPECT_EQ(target.boundsMax[0], 11.0f);

    builder.Finish();
    EXPECT_TRUE(builder.IsIdle());
    const PrimitiveGeometry& g = BatchGeometry(target, 0);
    ASSERT_EQ(g.indices.size(), 12u);
    EXPECT_EQ(g.indices[6], 6u);  // b's indices follow a's vertices
    // Positions 0 to 5 come from a, so position 6 is the first corner of b, at x = 10.
    EXPECT_EQ(g.positions[6].x, 10.0f);
    EXPECT_EQ(g.positions[0].x, 0.0f);
    // The sources are untouched.
    EXPECT_EQ(BatchGeometry(*b, 0).indices.size(), 6u);
    EXPECT_EQ(BatchGeometry(*b, 0).indices[0], 0u);
}

// Both limits come from 16-bit indices, but they are counted separately: one case group fills the
// index list, the other fills the vertex list while the index list stays at 3 per source.
TEST_F(StaticBatchFixture, IndexLimitAndVertexAlphaOpenNewTargetPrimitives)
{
    struct Case {
        const char* name;
        std::size_t firstTriangles;
        std::size_t secondTriangles;
        std::uint32_t secondFlags;
        std::size_t expectedPrimitives;
        // Unused vertices added to each source: indices stay few, but 16-bit indices must still
        // reach every vertex of the batch.
        std::size_t padding = 0;
    };
    // Index cases: (21,000 + 845) * 3 = 65,535 joins, and one more triangle makes 65,538, which
    // does not. Vertex cases: (3 + 32,765) * 2 = 65,536 vertices have 65,535 as their highest
    // index and still join; (3 + 32,766) * 2 = 65,538 would need indices that 16 bits cannot hold.
    const Case cases[] = {
        {"exactly 65,535 indices join", 21000, 845, 0, 1},
        {"65,538 indices do not", 21000, 846, 0, 2},
        {"vertex alpha never joins", 1, 1, kPrimitiveFlag_Alpha, 2},
        {"65,536 vertices join", 1, 1, 0, 1, 32765},
        {"65,538 vertices do not", 1, 1, 0, 2, 32766},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Model> a = BatchTriangles(c.firstTriangles);
        std::unique_ptr<Model> b = BatchTriangles(c.secondTriangles, 0.0f, c.secondFlags);
        for (Model* model : {a.get(), b.get()}) {
            PrimitiveGeometry& g = *model->lodMeshes[0]->primitives[0]->GetGeometry();
            // Both arrays get the same padding so that they stay parallel. No index refers to the
            // added vertices, so the index count does not move.
            g.positions.resize(g.positions.size() + c.padding);
            g.vertices.resize(g.vertices.size() + c.padding);
        }
        Model target;
        StaticBatchBuilder builder;
        builder.Begin(&target);
        builder.Add(*a, nullptr);
        builder.Add(*b, nullptr);
        EXPECT_EQ(target.lodMeshes[0]->primitives.size(), c.expectedPrimitives);
        builder.Finish();
        // Holds for joined and separate primitives alike. An index that had wrapped could still
        // pass the second check, so the primitive count above is what pins the vertex limit.
        for (const LodPrimitiveHandle& primitive : target.lodMeshes[0]->primitives) {
            const PrimitiveGeometry& g = *primitive->GetGeometry();
            EXPECT_LE(g.indices.size(), 65535u);
            for (std::uint16_t index : g.indices)
                ASSERT_LT(index, g.GetVertexCount());
        }
    }
}

TEST_F(StaticBatchFixture, ASourceGroupJoinsAtMostOneTargetGroup)
{
    // Each group is a quad of two triangles sharing the edge between vertices 1 and 2, with 4
    // vertices and 6 indices. The alpha mode is the one thing that differs between groups.
    auto groupModel = [](std::initializer_list<std::uint8_t> alphaModes) {
        auto model = std::make_unique<Model>();
        model->loadState = 1;
        for (std::uint8_t mode : alphaModes) {
            MeshGroup& group = model->AddMeshGroup();
            group.programSet.m_alphaMode = mode;
            group.geometry->indices = {0, 1, 2, 2, 1, 3};
            group.geometry->vertices.resize(4);
        }
        return model;
    };
    // The first source opens one target group per alpha mode. The second has a single group of
    // mode 0, which matches the first target group and not the second.
    std::unique_ptr<Model> first = groupModel({0, 2});
    std::unique_ptr<Model> second = groupModel({0});
    Model target;
    StaticBatchBuilder builder;
    builder.Begin(&target);
    builder.Add(*first, nullptr);
    builder.Add(*second, nullptr);
    ASSERT_EQ(target.meshGroups.size(), 2u);
    // Counts source groups: the mode 0 batch holds one from each source, the mode 2 batch just the
    // one from the first source.
    EXPECT_EQ(builder.GetGroupBatch(0).groups.size(), 2u);
    EXPECT_EQ(builder.GetGroupBatch(1).groups.size(), 1u);
    builder.Finish();
    EXPECT_EQ(target.meshGroups[0]->geometry->indices.size(), 12u);
    // The first quad brings 4 vertices, so the second quad's leading index 0 becomes 0 + 4.
    EXPECT_EQ(target.meshGroups[0]->geometry->indices[6], 4u);
    EXPECT_EQ(target.meshGroups[1]->geometry->indices.size(), 6u);
}

// Calls the two static checks with counters filled in by hand, so the slot counts can sit right at
// a limit without building large batches. Each case is asked twice: with the flag the added slots
// decide, without it the same source is taken.
TEST(StaticBatchLimitsTest, SlotLimitsApplyOnlyWithTheFlag)
{
    auto primitiveWith = [](std::size_t bones, std::size_t skinBones, std::size_t labels) {
        std::unique_ptr<Model> model = BatchTriangles(1);
        PrimitiveGeometry& g = *model->lodMeshes[0]->primitives[0]->GetGeometry();
        for (std::uint16_t k = 0; k < bones; ++k)
            g.boneIds.Insert({k, static_cast<std::uint16_t>(k + 1)});
        // The same pairs go into both bone lists on purpose. With 20 bones, 9 skin bones are taken
        // and 10 are not, so the two lists are added up without dropping pairs that occur in both.
        for (std::uint16_t k = 0; k < skinBones; ++k)
            g.skinBoneIds.Insert({k, static_cast<std::uint16_t>(k + 1)});
        for (std::uint16_t k = 0; k < labels; ++k)
            g.labelIds.Insert({k, static_cast<std::uint16_t>(k + 1)});
        return model;
    };
    PrimitiveBatchCounter batch;
    batch.boneSlots = 100;
    batch.labelSlots = 100;
    std::unique_ptr<Model> target = BatchTriangles(1);
    const LodPrimitive& t = *target->lodMeshes[0]->primitives[0];
    struct PrimitiveCase {
        std::size_t bones, skinBones, labels;
        bool takenWithFlag;
    };
    // The batch already has 100 slots of each kind. 29 more are taken and 30 refused, whether they
    // are 20 + 9 bones and skin bones or 29 labels.
    for (const PrimitiveCase& c : {PrimitiveCase{20, 9, 0, true}, PrimitiveCase{20, 10, 0, false},
                                   PrimitiveCase{0, 0, 29, true}, PrimitiveCase{0, 0, 30, false}}) {
        SCOPED_TRACE(c.bones + c.skinBones + c.labels);
        std::unique_ptr<Model> source = primitiveWith(c.bones, c.skinBones, c.labels);
        const LodPrimitive& s = *source->lodMeshes[0]->primitives[0];
        EXPECT_EQ(StaticBatchBuilder::PrimitiveBatchTakes(batch, t, s, true), c.takenWithFlag);
        EXPECT_TRUE(StaticBatchBuilder::PrimitiveBatchTakes(batch, t, s, false));
    }

    Model owner;
    MeshGroup& group = owner.AddMeshGroup();
    GroupBatchCounter groups;
    groups.boneSlots = 100;
    groups.labelSlots = 60;
    groups.billboardLabelSlots = 5;
    struct GroupCase {
        std::size_t bones, labels, billboardLabels;
        bool takenWithFlag;
    };
    // Bones behave as for primitives: 100 + 29 is taken, 100 + 30 is not. On top of 60 labels and
    // 5 billboard labels, five more of either kind are taken and six are refused.
    for (const GroupCase& c : {GroupCase{29, 0, 0, true}, GroupCase{30, 0, 0, false}, GroupCase{0, 5, 0, true},
                               GroupCase{0, 6, 0, false}, GroupCase{0, 0, 5, true}, GroupCase{0, 0, 6, false}}) {
        // Packs the three counts into one number for the failure message: 29 bones give 290000, 6
        // labels give 600, 5 billboard labels give 5.
        SCOPED_TRACE(c.bones * 10000 + c.labels * 100 + c.billboardLabels);
        MeshGroupGeometry& g = *group.geometry;
        // One group serves all cases, so the lists of the previous case must be emptied first or
        // the counts would add up.
        g.boneIds.clear();
        g.labelIds.clear();
        g.billboardLabelIds.clear();
        for (std::uint16_t k = 0; k < c.bones; ++k)
            g.boneIds.Insert({k, static_cast<std::uint16_t>(k + 1)});
        for (std::uint16_t k = 0; k < c.labels; ++k)
            g.labelIds.Insert({k, static_cast<std::uint16_t>(k + 1)});
        for (std::uint16_t k = 0; k < c.billboardLabels; ++k)
            g.billboardLabelIds.Insert({k, static_cast<std::uint16_t>(k + 1)});
        EXPECT_EQ(StaticBatchBuilder::GroupBatchTakes(groups, group, true), c.takenWithFlag);
        EXPECT_TRUE(StaticBatchBuilder::GroupBatchTakes(groups, group, false));
    }
}

TEST_F(StaticBatchFixture, FinishSmoothsNormalsAtSharedPositionsOfJoinedPrimitives)
{
    // Runs the same geometry twice, since the merge class decides whether Finish smooths at all.
    for (std::uint8_t mergeClass : {1, 0}) {
        SCOPED_TRACE(mergeClass);
        // Two triangles that meet only at the origin, each with three different normals.
        std::unique_ptr<Model> a =
            BatchSourceModel({{{0, 0, 0}, {127, 0, 0}}, {{1, 0, 0}, {0, 127, 0}}, {{0, 1, 0}, {0, 0, 127}}}, mergeClass);
        std::unique_ptr<Model> b =
            BatchSourceModel({{{0, 0, 0}, {0, 127, 0}}, {{-1, 0, 0}, {127, 0, 0}}, {{0, -1, 0}, {0, 0, 127}}}, mergeClass);
        Model target;
        StaticBatchBuilder builder;
        builder.Begin(&target);
        builder.Add(*a, nullptr);
        builder.Add(*b, nullptr);
        builder.Finish();
        ASSERT_EQ(target.lodMeshes[0]->primitives.size(), 1u);
        const PrimitiveGeometry& g = BatchGeometry(target, 0);
        // Vertices 0 to 2 come from a and 3 to 5 from b, so 0 and 3 are the two that meet at the
        // origin.
        auto normal = [&](std::size_t i) {
            return NormalBytes{g.vertices[i].normal[0], g.vertices[i].normal[1], g.vertices[i].normal[2]};
        };
        if (mergeClass != 0) {
            // The sum at the origin is (127, 0, 0) + (0, 127, 0) = (127, 127, 0). Scaled back to
            // length 127, each part is 127 / 1.414 = 89.8, stored as 89 because the fraction is
            // cut off. Both vertices get the same result.
            EXPECT_EQ(normal(0), (NormalBytes{89, 89, 0}));
            EXPECT_EQ(normal(3), (NormalBytes{89, 89, 0}));
        } else {
            // Merge class 0 still joins the primitives, but each vertex keeps the normal of its
            // source even at the shared position.
            EXPECT_EQ(normal(0), (NormalBytes{127, 0, 0}));
            EXPECT_EQ(normal(3), (NormalBytes{0, 127, 0}));
        }
        // Alone at their positions: unchanged.
        EXPECT_EQ(normal(1), (NormalBytes{0, 127, 0}));
        EXPECT_EQ(normal(4), (NormalBytes{127, 0, 0}));
        EXPECT_EQ(normal(5), (NormalBytes{0, 0, 127}));
    }
}

// A face whose three normals are equal counts as flat. Smoothing must not round it off, yet its
// neighbours still blend towards it.
TEST_F(StaticBatchFixture, FlatFacesKeepTheirNormalsButCountAtSharedPositions)
{
    // a: a flat triangle; b: a triangle of three normals meeting it at the origin and at (1, 0, 0).
    std::unique_ptr<Model> a =
        BatchSourceModel({{{0, 0, 0}, {0, 0, 127}}, {{1, 0, 0}, {0, 0, 127}}, {{0, 1, 0}, {0, 0, 127}}});
    std::unique_ptr<Model> b =
        BatchSourceModel({{{0, 0, 0}, {127, 0, 0}}, {{1, 0, 0}, {0, 127, 0}}, {{0, -1, 0}, {0, 0, 127}}});
    Model target;
    StaticBatchBuilder builder;
    builder.Begin(&target);
    builder.Add(*a, nullptr);
    builder.Add(*b, nullptr);
    builder.Finish();
    ASSERT_EQ(target.lodMeshes[0]->primitives.size(), 1u);
    const PrimitiveGeometry& g = BatchGeometry(target, 0);
    auto normal = [&](std::size_t i) {
        return NormalBytes{g.vertices[i].normal[0], g.vertices[i].normal[1], g.vertices[i].normal[2]};
    };
    // Vertices 0 and 1 share their positions with b and would change if the face were not flat.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(normal(i), (NormalBytes{0, 0, 127})) << i;
    // The flat face's normals are in the sums of the positions it shares.
    EXPECT_EQ(normal(3), (NormalBytes{89, 0, 89}));
    EXPECT_EQ(normal(4), (NormalBytes{0, 89, 89}));
    EXPECT_EQ(normal(5), (NormalBytes{0, 0, 127}));

    // Only flat faces: nothing changes.
    std::unique_ptr<Model> c =
        BatchSourceModel({{{0, 0, 0}, {0, 127, 0}}, {{1, 0, 0}, {0, 127, 0}}, {{0, 1, 0}, {0, 127, 0}}});
    Model flatTarget;
    // Reuses the builder, which Finish has left idle. All three positions of a and c coincide with
    // different normals, so any smoothing would show.
    builder.Begin(&flatTarget);
    builder.Add(*a, nullptr);
    builder.Add(*c, nullptr);
    builder.Finish();
    const PrimitiveGeometry& f = BatchGeometry(flatTarget, 0);
    // Vertex 0 is a's first corner, still along +Z, and vertex 3 is c's first, still along +Y.
    EXPECT_EQ(f.vertices[0].normal[2], 127);
    EXPECT_EQ(f.vertices[3].normal[1], 127);
}

TEST(StaticBatchLimitsTest, PositionHashUsesTheThreeSinglePrecisionFactors)
{
    const PositionHash hash;
    for (const math::Vector3& p : {math::Vector3{1, 2, 3}, math::Vector3{-0.5f, 100.25f, 7}, math::Vector3{0, 0, 0}}) {
        // The product must be taken in float. For y = 100.25 the exact value is 1,939,802,613,
        // where floats lie 128 apart, so it is rounded; double arithmetic would give another hash.
        // The conversion then cuts towards zero.
        const auto x = static_cast<std::int64_t>(p.x * 73856096.0f);
        const auto y = static_cast<std::int64_t>(p.y * 19349652.0f);
        const auto z = static_cast<std::int64_t>(p.z * 83492792.0f);
        // A negative coordinate makes the signed value negative; the cast to unsigned keeps its 64
        // bits, wrapping modulo 2^64.
        EXPECT_EQ(hash(p), static_cast<std::uint64_t>(x ^ y ^ z));
    }
    // A float holds each of the three factors exactly, so a unit coordinate gives the factor back
    // unrounded.
    EXPECT_EQ(hash({1, 0, 0}), 73856096u);
    EXPECT_EQ(hash({0, 1, 0}), 19349652u);
    EXPECT_EQ(hash({0, 0, 1}), 83492792u);
}

// Blended primitives depend on their drawing order: if the third joined the first, it would be
// drawn before the second. Opaque ones have no such order to keep.
TEST_F(StaticBatchFixture, MergePrimitivesStopsPastARefusedBlendedPrimitive)
{
    // Textures 1, 2, 1 in one level: opaque primitives join the first and third; blended ones
    // keep all three, the third never jumping over the second.
    for (std::uint8_t alphaMode : {0, 2}) {
        SCOPED_TRACE(alphaMode);
        Model model;
        model.loadState = 1;
        LodMesh& mesh = model.AddLodMesh();
        for (std::int32_t texture : {1, 2, 1}) {
            std::unique_ptr<Model> part = BatchTriangles(1, static_cast<float>(texture));
            // The source part is destroyed at the end of each turn, so the level must hold a copy
            // of its own. Texture and alpha mode are set on that copy.
            LodPrimitive& copy = *mesh.primitives.emplace_back(
                LodPrimitive::MakeCopy(&mesh, *part->lodMeshes[0]->primitives[0], false));
            copy.programSet.m_textureId = texture;
            copy.programSet.m_alphaMode = alphaMode;
        }
        model.MergePrimitives(nullptr);
        // Opaque: the two primitives of texture 1 join into 3 + 3 = 6 indices, leaving two
        // primitives. Blended: three stay with 3 indices each. In both cases the one with texture
        // 2 is in second place.
        ASSERT_EQ(mesh.primitives.size(), alphaMode == 2 ? 3u : 2u);
        EXPECT_EQ(mesh.primitives[0]->GetGeometry()->indices.size(), alphaMode == 2 ? 3u : 6u);
        EXPECT_EQ(mesh.primitives[1]->programSet.m_textureId, 2);
    }
}

// A source of two triangles whose primitive draws material id with one texture of size texels.
std::unique_ptr<Model> BatchWithMaterial(std::int32_t id, std::int32_t size, float x)
{
    std::unique_ptr<Model> model = BatchTriangles(2, x);
    MaterialRecord record;
    record.materialId = id;
    // Different materials get different texture ids, 101 for material 1 and 102 for material 2.
    // The primitive's own texture id stays the same, so the material records are what can keep two
    // sources apart.
    record.textureIds[0] = 100 + id;
    record.textureSizes[0] = size;
    model->lodMeshes[0]->primitives[0]->materialRecords.push_back(record);
    return model;
}

TEST_F(StaticBatchFixture, SourcesWhoseMaterialsNeedTwoAtlasesStayInSeparatePrimitives)
{
    // A grid of 4,096 texels takes one texture of 2,048 with its borders, not two.
    AtlasLayout layout = MakeAtlasLayoutTiers()[0];
    MaterialAtlas probe(nullptr, -1, nullptr, layout, 0, 0, AtlasDeviceCaps{});
    const AtlasMaterialFit atlas(probe);
    std::unique_ptr<Model> a = BatchWithMaterial(1, 2048, 0.0f);
    std::unique_ptr<Model> b = BatchWithMaterial(2, 2048, 10.0f);
    std::unique_ptr<Model> c = BatchWithMaterial(1, 2048, 20.0f);
    EXPECT_EQ(a->lodMeshes[0]->primitives[0]->CanMerge(*b->lodMeshes[0]->primitives[0], true, true, &atlas),
              MergeRefusal_Atlas);
    // The same material twice is one texture.
    EXPECT_EQ(a->lodMeshes[0]->primitives[0]->CanMerge(*c->lodMeshes[0]->primitives[0], true, true, &atlas),
              MergeRefusal_Allowed);

    Model target;
    StaticBatchBuilder builder;
    builder.Begin(&target);
    // Source b is refused by the first primitive and opens a second. Source c has the material of
    // a, so it goes back to the first one although b came in between.
    for (const Model* source : {a.get(), b.get(), c.get()})
        builder.Add(*source, &atlas);
    ASSERT_EQ(target.lodMeshes[0]->primitives.size(), 2u);
    // a and c make 6 + 6 = 12 indices, b alone makes 6. The single refusal is b against the first
    // primitive; c is taken at its first try.
    EXPECT_EQ(builder.GetPrimitiveBatch(0, 0).indexCount, 12u);
    EXPECT_EQ(builder.GetPrimitiveBatch(0, 1).indexCount, 6u);
    EXPECT_EQ(builder.GetAtlasRefusals(), 1u);
    builder.Finish();
    // The first primitive holds a's six positions and then c's, which start at x = 20. Source b,
    // at x = 10, is alone in the second.
    EXPECT_EQ(BatchGeometry(target, 0).positions[6].x, 20.0f);
    EXPECT_EQ(BatchGeometry(target, 1).positions[0].x, 10.0f);
    EXPECT_EQ(target.lodMeshes[0]->primitives[1]->materialRecords.at(0).materialId, 2);

    // Without an atlas materials never keep sources apart.
    Model unchecked;
    // Begin also clears the refusal count, which was 1 after the first target.
    builder.Begin(&unchecked);
    for (const Model* source : {a.get(), b.get(), c.get()})
        builder.Add(*source, nullptr);
    EXPECT_EQ(unchecked.lodMeshes[0]->primitives.size(), 1u);
    EXPECT_EQ(builder.GetAtlasRefusals(), 0u);
    // The target was declared after the builder and is destroyed before it, so the builder has to
    // be idle by then.
    builder.Finish();
}

TEST_F(StaticBatchFixture, TheAtlasTestCountsTheMaterialsOfEverySourceTheBatchRecorded)
{
    // An atlas that holds two materials.
    struct TwoMaterials final : MaterialFitCheck {
        // Collects ids in a set, so a material that occurs in several records counts once.
        bool CanHoldBoth(std::span<const MaterialRecord> first, std::span<const MaterialRecord> second) const override
        {
            std::set<std::int32_t> ids;
            for (const auto& records : {first, second})
                for (const MaterialRecord& record : records)
                    ids.insert(record.materialId);
            return ids.size() <= 2;
        }
    } atlas;
    // The first three sources bring materials 1, 2 and 1, which is two distinct ids, and join into
    // 3 * 6 = 18 indices. The fourth would make it three.
    std::unique_ptr<Model> a = BatchWithMaterial(1, 64, 0.0f);
    std::unique_ptr<Model> b = BatchWithMaterial(2, 64, 10.0f);
    std::unique_ptr<Model> again = BatchWithMaterial(1, 64, 20.0f);
    std::unique_ptr<Model> c = BatchWithMaterial(3, 64, 30.0f);
    Model target;
    StaticBatchBuilder builder;
    builder.Begin(&target);
    for (const Model* source : {a.get(), b.get(), again.get(), c.get()})
        builder.Add(*source, &atlas);
    // Material 3 with the target's own material 1 would fit; with the recorded 2 it does not.
    ASSERT_EQ(target.lodMeshes[0]->primitives.size(), 2u);
    EXPECT_EQ(builder.GetPrimitiveBatch(0, 0).indexCount, 18u);
    builder.Finish();
    EXPECT_EQ(BatchGeometry(target, 1).positions[0].x, 30.0f);
}

}  // namespace
}  // namespace kor::graphics
