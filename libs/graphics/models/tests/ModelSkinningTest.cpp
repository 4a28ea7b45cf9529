/*
 * These tests check how a model turns bone and label keys into skinning data. Geometry is built in
 * memory, decoded into primitives or quad groups and attached to a model. The first three tests
 * then compute bone centres and compare them with hand-made averages. The last two attach a pose
 * provider double, prepare skinning for a frame key, refresh the poses and read back the values
 * found through each geometry's key-to-slot tables. Preparation only stages results, so a pose is
 * read for new values only after its refresh.
 */
#include "graphics/animation/AnimationController.h"
#include "graphics/models/Model.h"
#include "graphics/models/SkinningState.h"
#include "graphics/models/testing/GeometryBuilder.h"
#include "graphics/models/testing/PoseProviderDouble.h"

#include <gtest/gtest.h>

#include <map>

namespace kor::graphics {
namespace {

using testing::BuilderQuad;
using testing::GeometryBuilder;

// Vertices (position, bone key) and triangles over them for one primitive.
struct SkinTestVertex {
    math::Vector3 position;
    // 0xFFFF marks a vertex bound to no bone; the reference average below leaves such vertices
    // out.
    std::uint16_t boneKey;
};

LodPrimitive& AddSkinnedPrimitive(Model& model, LodMesh& mesh, std::span<const SkinTestVertex> vertices)
{
    GeometryBuilder builder;
    for (const SkinTestVertex& v : vertices)
        builder.SetBone(builder.AddVertex(v.position), v.boneKey);
    // Each run of three vertices forms one triangle, so six vertices give (0,1,2) and (3,4,5). One
    // or two vertices left over would be added to the buffer but to no triangle.
    for (std::uint32_t v = 0; v + 3 <= vertices.size(); v += 3)
        builder.AddTriangle(v, v + 1, v + 2);
    auto data = PrimitiveData::Make();
    data->geometry = PrimitiveGeometry::Make();
    // EXPECT is used because gtest's ASSERT macros need a function returning void. A failed decode
    // is therefore reported, but the primitive is still added and the calling test goes on.
    EXPECT_EQ(data->geometry->Decode(builder.PrimitiveBlock(), kPrimitiveFlag_Bones, builder.Level()),
              PrimitiveDecode::Ok);
    (void)model;
    return mesh.AddPrimitive(data);
}

TEST(ModelSkinningTest, BoneCentresAverageTheVerticesOfEachKey)
{
    Model model;
    LodMesh& level = model.AddLodMesh();
    // Key 5 averages (0,4,0) and (6,6,6) to (3,5,3). Key 3 also appears in the second list, so its
    // centre is right only if sums and counts run across primitives instead of restarting for each
    // one.
    const SkinTestVertex first[] = {{{0, 0, 0}, 3}, {{2, 0, 0}, 3}, {{0, 4, 0}, 5},
                                    {{1, 1, 1}, 0xFFFF}, {{6, 6, 6}, 5}, {{0, 0, 8}, 3}};
    const SkinTestVertex second[] = {{{10, 0, 0}, 3}, {{0, 10, 0}, 3}, {{0, 0, 10}, 1}};
    AddSkinnedPrimitive(model, level, first);
    AddSkinnedPrimitive(model, level, second);
    GeometryBuilder quads;
    BuilderQuad quad{{4.0f, 4.0f, 4.0f}};
    quad.boneKey = 7;
    quads.AddQuad(quad);
    MeshGroup& group = model.AddMeshGroup();
    ASSERT_TRUE(group.geometry->DecodeQuads(quads.GroupBlock()));

    model.ComputeBoneCentres();

    // The reference: a plain average per key over every bound vertex and billboard corner.
    std::map<std::uint16_t, std::pair<math::Vector3, int>> expected;
    for (const std::span<const SkinTestVertex> list : {std::span<const SkinTestVertex>(first), std::span<const SkinTestVertex>(second)}) {
        for (const SkinTestVertex& v : list) {
            if (v.boneKey == 0xFFFF)
                continue;
            // The first use of a key creates its entry with a count of zero, so keys need no
            // setup.
            auto& [sum, count] = expected[v.boneKey];
            sum = sum + v.position;
            ++count;
        }
    }
    const std::size_t corners = group.geometry->vertices.size();
    // The quad's corners lie around its centre, so the reference counts every decoded corner at
    // (4,4,4): the sum is the centre times the corner count, and the average is the centre again.
    expected[7] = {math::Vector3{4.0f, 4.0f, 4.0f} * static_cast<float>(corners), static_cast<int>(corners)};

    // The table is indexed directly by bone key, so its size is the highest key plus one: 7 + 1 =
    // 8. The unbound 0xFFFF must not stretch it.
    ASSERT_EQ(model.boneCentres.Size(), 8u);
    for (std::uint16_t key = 0; key < 8; ++key) {
        const BoneCentre& centre = model.boneCentres[key];
        const auto found = expected.find(key);
        // Keys 0, 2, 4 and 6 are used by no vertex. Their entries must still exist, with zero
        // count and position, rather than the result of a division by zero.
        if (found == expected.end()) {
            EXPECT_EQ(centre.count, 0) << key;
            EXPECT_EQ(centre.x, 0.0f);
            EXPECT_EQ(centre.y, 0.0f);
            EXPECT_EQ(centre.z, 0.0f);
            continue;
        }
        const auto& [sum, count] = found->second;
        EXPECT_EQ(centre.count, count) << key;
        EXPECT_NEAR(centre.x, sum.x / count, 1e-5f) << key;
        EXPECT_NEAR(centre.y, sum.y / count, 1e-5f) << key;
        EXPECT_NEAR(centre.z, sum.z / count, 1e-5f) << key;
    }
    // Key 3 is used by both primitives: (0+2+0+10+0, 0+0+0+0+10, 8) / 5.
    EXPECT_NEAR(model.boneCentres[3].x, 12.0f / 5.0f, 1e-5f);
    EXPECT_EQ(model.boneCentres[3].count, 5);
}

// The model builders end their geometry edits with the asset model's bone step: a model moved
// after decoding has its centres where the moved vertices are.
TEST(ModelSkinningTest, TheBuildersBoneStepComputesTheCentresAfterTheEdits)
{
    Model model;
    const SkinTestVertex vertices[] = {{{0, 0, 0}, 2}, {{2, 0, 0}, 2}, {{0, 4, 0}, 2}};
    AddSkinnedPrimitive(model, model.AddLodMesh(), vertices);
    model.Translate({10.0f, 0.0f, 0.0f});
    // Called through the base class, as code that knows only the asset model would do. Nothing
    // here calls ComputeBoneCentres directly, so the checks below pass only if this step fills the
    // table itself.
    static_cast<AssetModel&>(model).ComputeMaxBoneIndex();
    ASSERT_EQ(model.boneCentres.Size(), 3u);
    EXPECT_EQ(model.boneCentres[2].count, 3);
    // The x average before the move is (0 + 2 + 0) / 3; the translation adds 10, giving about
    // 10.667. Centres taken before the move would give 0.667.
    EXPECT_NEAR(model.boneCentres[2].x, 10.0f + 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(model.boneCentres[2].y, 4.0f / 3.0f, 1e-5f);
}

TEST(ModelSkinningTest, AModelWithoutBonesKeepsItsBoneCentreTable)
{
    Model model;
    GeometryBuilder cube;
    cube.AddCube(1.0f);
    auto data = PrimitiveData::Make();
    data->geometry = PrimitiveGeometry::Make();
    // Flags of 0 decode the cube without bone data, so the table must stay at size zero rather
    // than gain an entry for key 0.
    ASSERT_EQ(data->geometry->Decode(cube.PrimitiveBlock(), 0, cube.Level()), PrimitiveDecode::Ok);
    model.AddLodMesh().AddPrimitive(data);
    model.ComputeBoneCentres();
    EXPECT_EQ(model.boneCentres.Size(), 0u);
}

TEST(ModelSkinningTest, OneComputationPerBufferAndFrameKey)
{
    Model model;
    LodMesh& level = model.AddLodMesh();
    const SkinTestVertex vertices[] = {{{0, 0, 0}, 3}, {{2, 0, 0}, 9}, {{0, 4, 0}, 3}};
    LodPrimitive& a = AddSkinnedPrimitive(model, level, vertices);
    // The second primitive sits in another LOD mesh, so the counts below also show that one call
    // prepares every LOD. Each new frame key costs two computations, one per primitive.
    LodPrimitive& b = AddSkinnedPrimitive(model, model.AddLodMesh(), vertices);
    auto provider = kor::MakeShared<testing::PoseProviderDouble>();
    model.poseProvider = provider;
    EXPECT_FALSE(model.animationPrepared);

    model.PrepareSkinning(nullptr, 10, 0);
    EXPECT_TRUE(model.animationPrepared);
    EXPECT_EQ(provider->computations.load(), 2);
    model.PrepareSkinning(nullptr, 10, 0);
    EXPECT_EQ(provider->computations.load(), 2);
    model.PrepareSkinning(nullptr, 11, 0);
    EXPECT_EQ(provider->computations.load(), 4);

    // The computation is staged: the pose takes it when a draw (or a picker) refreshes the part,
    // which marks the bone buffer for upload. Each bone key's matrix reaches its slot: the double
    // moves bone k by (k, 0, 0).
    const PrimitiveGeometry& geometry = *a.GetGeometry();
    // Three bones are the least possible: slot 0 plus one slot each for keys 3 and 9. Slots are
    // compact, so a key must go through boneIds and can't index the pose directly.
    ASSERT_EQ(a.skinning.pose.boneCount >= 3, true);
    // Element 9 of a bone matrix carries the x translation. It is still 0 here although the
    // computation has run, because the pose has not been refreshed.
    EXPECT_EQ(a.skinning.pose.Bone(geometry.boneIds.Find(9)->second)[9], 0.0f);
    // Cleared first so that the 1 read afterwards can only come from RefreshPose.
    a.skinning.bufferDirty = 0;
    a.skinning.RefreshPose();
    EXPECT_EQ(a.skinning.bufferDirty, 1);
    EXPECT_EQ(a.skinning.pose.Bone(geometry.boneIds.Find(3)->second)[9], 3.0f);
    EXPECT_EQ(a.skinning.pose.Bone(geometry.boneIds.Find(9)->second)[9], 9.0f);
    EXPECT_EQ(a.skinning.pose.Bone(0)[9], 0.0f);
    EXPECT_EQ(a.skinning.animationSource, provider.Get());

    model.ReleaseSkinning();
    EXPECT_FALSE(model.animationPrepared);
    EXPECT_EQ(a.skinning.pose.boneCount, 0u);
    EXPECT_EQ(b.skinning.pose.boneCount, 0u);
    EXPECT_EQ(a.skinning.animationSource, nullptr);
    // Prepared again for the same key after a release, the buffers are computed anew.
    model.PrepareSkinning(nullptr, 11, 0);
    EXPECT_EQ(provider->computations.load(), 6);
    EXPECT_GE(a.skinning.pose.boneCount, 3u);
}

TEST(ModelSkinningTest, TheComputationFillsLabelDeltasAndBillboardLabelTransforms)
{
    Model model;
    GeometryBuilder builder;
    // Key 5 appears twice, so two vertices share one label slot.
    const std::uint16_t labelKeys[] = {5, 7, 5};
    for (std::uint32_t v = 0; v < 3; ++v) {
        builder.AddVertex({static_cast<float>(v), 0, 0});
        builder.SetBone(v, 2).SetLabel(v, labelKeys[v]);
    }
    builder.AddTriangle(0, 1, 2);
    auto data = PrimitiveData::Make();
    data->geometry = PrimitiveGeometry::Make();
    ASSERT_EQ(data->geometry->Decode(builder.PrimitiveBlock(), kPrimitiveFlag_Bones | kPrimitiveFlag_Labels,
                                     builder.Level()),
              PrimitiveDecode::Ok);
    LodPrimitive& primitive = model.AddLodMesh().AddPrimitive(data);
    GeometryBuilder quads;
    // The three keys differ so that a mix-up between the bone, label and billboard label tables
    // would show in the values.
    BuilderQuad quad;
    quad.boneKey = 1;
    quad.labelKey = 9;
    quad.billboardLabelKey = 12;
    quads.AddQuad(quad);
    MeshGroup& group = model.AddMeshGroup();
    ASSERT_TRUE(group.geometry->DecodeQuads(quads.GroupBlock()));
    auto provider = kor::MakeShared<testing::PoseProviderDouble>();
    model.poseProvider = provider;

    const auto labelSlot = [](const IdRemapTable& table, std::uint16_t key) {
        const auto found = table.Find(key);
        EXPECT_NE(found, table.end());
        // A missing key falls back to slot 0, which avoids dereferencing the end iterator. The
        // cast keeps both branches the same type, as the lambda's deduced return type requires.
        return found == table.end() ? 0u : static_cast<std::uint32_t>(found->second);
    };
    const PrimitiveGeometry& geometry = *primitive.GetGeometry();
    const MeshGroupGeometry& groupGeometry = *group.geometry;
    const float* neutral8 = SkinningDefaults::Get().billboards;

    // An animation that writes no channels (not evaluated yet) leaves the neutral values.
    model.PrepareSkinning(nullptr, 1, 0);
    primitive.skinning.RefreshPose();
    group.skinning.RefreshPose();
    for (std::uint64_t i = 0; i < primitive.skinning.pose.values4Count; ++i)
        EXPECT_EQ(primitive.skinning.pose.values4[i], 0.0f);
    // The neutral channel is eight floats long and repeats for each slot, hence the index modulo
    // 8.
    for (std::uint64_t i = 0; i < group.skinning.pose.values8Count; ++i)
        EXPECT_EQ(group.skinning.pose.values8[i], neutral8[i % 8]);

    // Each label key's channel reaches its slot: four floats per label (the colour deltas the
    // vertex programs add), eight per billboard label (its offset, scale and turn); slot 0 (no
    // label) keeps the neutral channel.
    provider->channels = true;
    // The frame key must change from 1 to 2: a repeated key is not computed again, and the new
    // channels would never be written.
    model.PrepareSkinning(nullptr, 2, 0);
    primitive.skinning.RefreshPose();
    group.skinning.RefreshPose();
    for (const std::uint16_t key : {5, 7}) {
        // The slot times four floats gives the start of the channel. The double writes key / 100
        // first, so key 5 must read 0.05 and key 7 must read 0.07.
        const float* channel = primitive.skinning.pose.values4 + labelSlot(geometry.labelIds, key) * 4;
        EXPECT_EQ(channel[0], key / 100.0f) << key;
        EXPECT_EQ(channel[1], 1.0f);
    }
    EXPECT_EQ(primitive.skinning.pose.values4[0], 0.0f);
    EXPECT_EQ(primitive.skinning.pose.values4[1], 0.0f);
    const float* groupLabel = group.skinning.pose.values4 + labelSlot(groupGeometry.labelIds, 9) * 4;
    EXPECT_EQ(groupLabel[0], 0.09f);
    // Billboard labels have their own table and a stride of eight; key 12 gives 0.12 in the first
    // float.
    const float* billboard = group.skinning.pose.values8 + labelSlot(groupGeometry.billboardLabelIds, 12) * 8;
    EXPECT_EQ(billboard[0], 0.12f);
    EXPECT_EQ(billboard[1], 2.0f);
    EXPECT_EQ(billboard[7], 0.5f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(group.skinning.pose.values8[i], neutral8[i]) << i;
    // The pose the block uploads is rebuilt from the new channels.
    EXPECT_EQ(group.skinning.bufferDirty, 1);
}

}  // namespace
}  // namespace kor::graphics
