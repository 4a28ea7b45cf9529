#include "graphics/models/Model.h"
#include "graphics/models/ModelPickMeshes.h"
#include "graphics/models/testing/GeometryBuilder.h"

#include <gtest/gtest.h>

#include <future>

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

}  // namespace
}  // namespace kor::graphics
