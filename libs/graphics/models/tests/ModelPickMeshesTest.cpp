#include "graphics/models/Model.h"
#include "graphics/models/ModelPickMeshes.h"
#include "graphics/models/testing/GeometryBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <iterator>
#include <span>
#include <vector>

namespace kor::graphics {
namespace {

using testing::GeometryBuilder;

// A model of one level with one cube primitive of half size 1, quantised as for its upload; with
// bones every vertex is bound to bone key 40.
struct PickCubeModel {
    explicit PickCubeModel(bool bones)
    {
        GeometryBuilder cube;
        cube.AddCube(1.0f);
        std::uint32_t flags = 0;
        if (bones) {
            for (std::uint32_t v = 0; v < cube.Level().size(); ++v)
                cube.SetBone(v, 40);
            flags |= kPrimitiveFlag_Bones;
        }
        auto data = PrimitiveData::Make();
        data->geometry = PrimitiveGeometry::Make();
        EXPECT_EQ(data->geometry->Decode(cube.PrimitiveBlock(), flags, cube.Level()), PrimitiveDecode::Ok);
        data->geometry->ComputeBounds();
        data->geometry->QuantisePositions();
        primitive = &model.AddLodMesh().AddPrimitive(data);
        primitive->SetSingleRange(5, 0, -1);
    }

    Model model;
    LodPrimitive* primitive = nullptr;
};

// Looks down +z at the origin: identity view-projection scaled by 1/4 on a 100 x 100 screen, so the
// cube covers pixels 37.5 to 62.5.
ModelPicker CubePicker()
{
    ModelPicker picker;
    math::Matrix4 camera;
    camera.m[0][0] = camera.m[1][1] = camera.m[2][2] = 0.25f;
    picker.SetCamera(camera, 100.0f, 100.0f);
    return picker;
}

TEST(ModelPickMeshesTest, ALevelsPrimitivesArePickedByTheirTriangles)
{
    PickCubeModel cube(false);
    ModelPickMeshes meshes;
    EXPECT_FALSE(meshes.Build(cube.model, 1));
    ASSERT_TRUE(meshes.Build(cube.model, 0));
    ASSERT_EQ(meshes.meshes.size(), 1u);
    EXPECT_FALSE(meshes.meshes[0].hasBones);
    ASSERT_EQ(meshes.meshes[0].groups.size(), 1u);
    EXPECT_EQ(meshes.meshes[0].groups[0].key, 5);

    ModelPicker picker = CubePicker();
    picker.SetPickPoint(55.0f, 45.0f);
    EXPECT_TRUE(picker.IsModelPicked(math::Matrix4{}, meshes.meshes, false, false, -1));
    EXPECT_TRUE(picker.IsModelPicked(math::Matrix4{}, meshes.meshes, false, false, 5));
    EXPECT_FALSE(picker.IsModelPicked(math::Matrix4{}, meshes.meshes, false, false, 6));
    picker.SetPickPoint(70.0f, 45.0f);
    EXPECT_FALSE(picker.IsModelPicked(math::Matrix4{}, meshes.meshes, false, false, -1));
    math::Matrix4 moved;
    moved.m[3][0] = 1.0f;  // a quarter of the screen's half width: 12.5 pixels
    EXPECT_TRUE(picker.IsModelPicked(moved, meshes.meshes, false, false, -1));
}

TEST(ModelPickMeshesTest, AnAnimatedPrimitiveIsPickedWhereItsPoseMovesIt)
{
    PickCubeModel cube(true);
    ModelPickMeshes meshes;
    ASSERT_TRUE(meshes.Build(cube.model, 0));
    EXPECT_FALSE(meshes.meshes[0].hasBones);  // not animated: drawn unposed

    game::SkeletalPose& pose = cube.primitive->skinning.pose;
    pose.Resize(2, 0, 0);
    pose.Bone(1)[9] = 2.0f;  // slot 1 moves by 2 in x: 25 pixels
    int animation = 0;
    cube.primitive->skinning.animationSource = &animation;
    ASSERT_TRUE(meshes.Build(cube.model, 0));
    ASSERT_TRUE(meshes.meshes[0].hasBones);

    ModelPicker picker = CubePicker();
    picker.SetPickPoint(55.0f, 45.0f);
    EXPECT_FALSE(picker.IsModelPicked(math::Matrix4{}, meshes.meshes, false, false, -1));
    picker.SetPickPoint(75.0f, 45.0f);
    EXPECT_TRUE(picker.IsModelPicked(math::Matrix4{}, meshes.meshes, false, false, -1));

    // A pose computation still pending is waited for before its bones are read: it moves the cube
    // 2 to the left.
    cube.primitive->skinning.pendingPose = std::async(std::launch::deferred, [&pose] { pose.Bone(1)[9] = -2.0f; });
    ASSERT_TRUE(meshes.Build(cube.model, 0));
    EXPECT_FALSE(cube.primitive->skinning.pendingPose.valid());
    picker.SetPickPoint(25.0f, 45.0f);
    EXPECT_TRUE(picker.IsModelPicked(math::Matrix4{}, meshes.meshes, false, false, -1));
}

// A merged batch: a row of twelve small triangles, each a draw range of its member's key, the keys
// out of order and two members with two ranges apart. Every member is found by its key and picked
// on its own triangles only, as a walk over the ranges in the model's order finds and picks them.
TEST(ModelPickMeshesTest, BatchMembersAreFoundAndPickedByTheirKeysInAnyOrderOfTheirRanges)
{
    const std::int32_t keys[] = {30, 10, 50, 10, 20, 40, 60, 30, 70, 90, 80, 5};
    constexpr std::size_t kTriangles = std::size(keys);
    GeometryBuilder row;
    // Positions are quantised to whole units: the triangles are 40 units across, 60 apart.
    const auto left = [](std::size_t i) { return -360.0f + 60.0f * static_cast<float>(i); };
    for (std::size_t i = 0; i < kTriangles; ++i) {
        const std::uint32_t a = row.AddVertex({left(i), -20.0f, 0.0f});
        const std::uint32_t b = row.AddVertex({left(i) + 40.0f, -20.0f, 0.0f});
        const std::uint32_t c = row.AddVertex({left(i), 20.0f, 0.0f});
        row.AddTriangle(a, b, c);
    }
    auto data = PrimitiveData::Make();
    data->geometry = PrimitiveGeometry::Make();
    ASSERT_EQ(data->geometry->Decode(row.PrimitiveBlock(), 0, row.Level()), PrimitiveDecode::Ok);
    data->geometry->ComputeBounds();
    data->geometry->QuantisePositions();
    Model model;
    LodPrimitive& primitive = model.AddLodMesh().AddPrimitive(data);
    std::vector<PickGroup> modelOrder;
    for (std::size_t i = 0; i < kTriangles; ++i) {
        DrawRange range;
        range.ownerKey = keys[i];
        range.indexStart = range.vertexStart = static_cast<std::uint32_t>(3 * i);
        range.indexEnd = range.vertexEnd = static_cast<std::uint32_t>(3 * i + 3);
        primitive.drawRanges.push_back(range);
        modelOrder.push_back({range.ownerKey, range.indexStart, range.indexEnd, range.vertexStart, range.vertexEnd});
    }
    ModelPickMeshes meshes;
    ASSERT_TRUE(meshes.Build(model, 0));
    ASSERT_EQ(meshes.meshes.size(), 1u);
    const std::span<const PickGroup> groups = meshes.meshes[0].groups;
    ASSERT_EQ(groups.size(), kTriangles);
    EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end(), PickGroupKeyOrder{}));
    const std::span<const PickGroup> tens = meshes.meshes[0].GroupsOf(10);
    ASSERT_EQ(tens.size(), 2u);
    EXPECT_EQ(tens[0].indexStart, 3u);  // a key's ranges keep their order
    EXPECT_EQ(tens[1].indexStart, 9u);
    // The same triangles with the ranges in the model's order, walked through.
    PickMesh walked = meshes.meshes[0];
    walked.groups = modelOrder;
    walked.groupsByKey = false;

    // A hundredth of the cube picker's scale: 0.125 pixels a unit from the screen's middle.
    ModelPicker picker;
    math::Matrix4 camera;
    camera.m[0][0] = camera.m[1][1] = camera.m[2][2] = 0.0025f;
    picker.SetCamera(camera, 100.0f, 100.0f);
    for (const std::int32_t key : {5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 4, 11, 100}) {
        const bool member = std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
        EXPECT_EQ(meshes.HasGroup(key), member) << key;
        for (std::size_t i = 0; i < kTriangles; ++i) {
            // The triangle's centre.
            picker.SetPickPoint(50.0f + 0.125f * (left(i) + 40.0f / 3.0f), 50.0f + 0.125f * (40.0f / 3.0f - 20.0f));
            const bool picked = picker.IsModelPicked(math::Matrix4{}, meshes.meshes, false, false, key);
            EXPECT_EQ(picked, keys[i] == key) << key << " on triangle " << i;
            EXPECT_EQ(picker.IsModelPicked(math::Matrix4{}, std::span(&walked, 1), false, false, key), picked)
                << key << " on triangle " << i;
        }
    }
}

}  // namespace
}  // namespace kor::graphics
