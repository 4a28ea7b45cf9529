/*
 * Stresses the release of model parts across threads and checks that none leak. A model destroyed
 * off the main thread frees its parts at once, while one destroyed on the main thread leaves them
 * in release pools, which are emptied by tasks queued at frame end. The large test runs both ways
 * together on models that share a prototype's parts, then compares the live counts with those from
 * the start.
 */
#include "graphics/models/Model.h"
#include "graphics/models/testing/FakeModelDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kor::graphics {
namespace {

using testing::FakeModelDevice;

// Mixes parts taken from the prototype with new ones of its own. The flag is false in each third
// round, so both forms of the copy are used. Builders call this concurrently, so the prototype
// must not change meanwhile.
std::unique_ptr<Model> BuildSharingModel(const Model& prototype, int round)
{
    auto model = std::make_unique<Model>(prototype, round % 3 != 0);
    model->AddLodMesh().AddPrimitive(PrimitiveData::Make());
    model->AddMeshGroup();
    model->materialSets.push_back(ModelMaterialSet::Make());
    model->emitters.push_back(EmitterAttachment::Make());
    return model;
}

TEST(ModelPartsStressTest, ModelDestroyedOffTheMainThreadNeverTouchesThePools)
{
    FakeModelDevice device;
    const std::int64_t meshes = LodMesh::Live();
    auto model = std::make_unique<Model>();
    model->AddLodMesh().AddPrimitive(PrimitiveData::Make());
    model->materialSets.push_back(ModelMaterialSet::Make());
    std::thread([&] { model.reset(); }).join();
    // No frame has ended and no task has run, so an equal count proves that the parts were freed
    // directly.
    EXPECT_EQ(LodMesh::Live(), meshes);
    EXPECT_EQ(LodMeshReleasePool().PendingCount(), 0u);
    EXPECT_EQ(MaterialSetReleasePool().PendingCount(), 0u);
}

TEST(ModelPartsStressTest, ThreadsBuildAndDestroyModelsSharingGeometryWhileFramesEnd)
{
    FakeModelDevice device;
    const std::vector<PartPoolCount> before = GetPartPoolCounts();
    {
        auto prototype = std::make_unique<Model>();
        LodMesh& mesh = prototype->AddLodMesh();
        mesh.AddPrimitive(PrimitiveData::Make());
        mesh.AddPrimitive(PrimitiveData::Make());
        prototype->AddMeshGroup();
        prototype->effects.push_back(EffectAttachment::Make());

        constexpr int kThreads = 8;
        constexpr int kRounds = 200;
        std::mutex handOverMutex;
        std::vector<std::unique_ptr<Model>> handedOver;
        std::atomic<int> building{kThreads};
        std::atomic<bool> stopDrains{false};

        // The pool thread that runs the frame-end drains.
        std::thread drainer([&] {
            while (!stopDrains.load())
                device.RunQueuedTasks();
            device.RunQueuedTasks();
        });
        std::vector<std::thread> builders;
        for (int t = 0; t < kThreads; ++t) {
            builders.emplace_back([&, t] {
                for (int round = 0; round < kRounds; ++round) {
                    std::unique_ptr<Model> model = BuildSharingModel(*prototype, round + t);
                    // Even threads hand their models to the main thread; odd ones let them die
                    // here at the end of the round.
                    if (t % 2 == 0) {
                        std::lock_guard<std::mutex> lock(handOverMutex);
                        handedOver.push_back(std::move(model));
                    }
                }
                building.fetch_sub(1);
            });
        }
        // The main thread destroys the handed-over half (deferred) and ends frames.
        for (;;) {
            // Read before the swap: a builder counts down after its last push, so once this is 0
            // the swap below is sure to take every remaining model.
            const bool last = building.load() == 0;
            std::vector<std::unique_ptr<Model>> doomed;
            {
                std::lock_guard<std::mutex> lock(handOverMutex);
                doomed.swap(handedOver);
            }
            doomed.clear();
            device.EndFrame();
            if (last)
                break;
            std::this_thread::yield();
        }
        for (std::thread& builder : builders)
            builder.join();
        // Only after the joins, because the builders copy from the prototype. The drain is stopped
        // after the last EndFrame, so its final run still finds those tasks.
        prototype.reset();
        device.EndFrame();
        stopDrains = true;
        drainer.join();
        EXPECT_EQ(LodMeshReleasePool().PendingCount(), 0u);
        EXPECT_EQ(MeshGroupReleasePool().PendingCount(), 0u);
        EXPECT_EQ(MaterialSetReleasePool().PendingCount(), 0u);
    }
    const std::vector<PartPoolCount> after = GetPartPoolCounts();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].live, before[i].live) << after[i].name;
}

}  // namespace
}  // namespace kor::graphics
