#include "core/threadpool/ThreadPool.h"
#include "graphics/models/Model.h"
#include "graphics/models/testing/GeometryBuilder.h"
#include "graphics/models/testing/PoseProviderDouble.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kor::graphics {
namespace {

// Pose computations run on the pool; releasing the poses waits for them (they write the buffers
// being freed).
TEST(ModelSkinningThreadTest, ReleaseWaitsForRunningPoseComputations)
{
    Model model;
    for (int p = 0; p < 3; ++p) {
        testing::GeometryBuilder builder;
        for (int v = 0; v < 3; ++v)
            builder.SetBone(builder.AddVertex({static_cast<float>(v), 0.0f, 0.0f}), static_cast<std::uint16_t>(v + 1));
        builder.AddTriangle(0, 1, 2);
        auto data = PrimitiveData::Make();
        data->geometry = PrimitiveGeometry::Make();
        ASSERT_EQ(data->geometry->Decode(builder.PrimitiveBlock(), kPrimitiveFlag_Bones, builder.Level()),
                  PrimitiveDecode::Ok);
        model.AddLodMesh().AddPrimitive(data);
    }
    auto provider = kor::MakeShared<testing::PoseProviderDouble>();
    std::promise<void> open;
    provider->gate = open.get_future().share();
    model.poseProvider = provider;

    ThreadPool pool(2, "PoseTest");
    model.PrepareSkinning(&pool, 1, 0);
    model.PrepareSkinning(&pool, 1, 0);  // the same key: nothing more starts

    std::atomic<bool> released{false};
    std::thread releaser([&] {
        model.ReleaseSkinning();
        released = true;
    });
    while (provider->computations.load() < 2)
        std::this_thread::yield();
    // Both workers hold a computation behind the closed gate: the release cannot have finished.
    EXPECT_FALSE(released.load());
    open.set_value();
    releaser.join();
    EXPECT_TRUE(released.load());
    EXPECT_EQ(provider->computations.load(), 3);
    for (const LodMeshHandle& mesh : model.lodMeshes)
        EXPECT_EQ(mesh->primitives[0]->skinning.pose.boneCount, 0u);
}

}  // namespace
}  // namespace kor::graphics
