/*
 * Checks how a task fits a copy of a model to the ground, from the request built in Prepare to the
 * upload of the copy. The model and the tilt computation are recording fakes that write to one
 * shared log, so comparing the log checks both which calls were made and their order. Most of the
 * tests run the task through a one-worker pool, while the footprint test calls Prepare directly
 * and reads the request. Contour type, height grids, asynchronous loading and the model's level
 * are varied to see which steps drop out.
 */
#include "content/assets/GroundFitTask.h"

#include "content/assets/AssetWorkerPool.h"
#include "content/assets/testing/FakeAssetGpu.h"
#include "content/assets/testing/FunctionAssetTask.h"
#include "content/assets/testing/RecordingModel.h"
#include "core/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kor::game {
namespace {

using kor::testing::CallLog;
using kor::testing::FakeGroundFitDefinition;
using kor::testing::RecordingGroundTilt;
using kor::testing::RecordingModel;
using Calls = std::vector<std::string>;

// The two grids differ in shape and values, so swapping them would show in the logged calls, where
// they read 2x2[1 2 3 4] and 1x2[5 6].
const graphics::HeightGrid kHeightsA = {2, 2, {1, 2, 3, 4}};
const graphics::HeightGrid kHeightsB = {1, 2, {5, 6}};

// Members are initialised in order of declaration: log must stand before model and tilt, and gpu
// before pool. Tasks hold the address of tilt, so they must not outlive the fixture.
struct GroundFixture {
    shared_ptr<GroundFitTask> MakeTask(std::int32_t contourType, std::int32_t contourParameter, std::uint8_t rotation,
                                       graphics::HeightGrid a = kHeightsA, graphics::HeightGrid b = kHeightsB)
    {
        // The first definition carries the contour and a decoy size of 9 by 9, the second the real
        // size of 2 by 3 with a zero contour. Reading a value from the wrong one would miss the
        // expected footprint of 1024 by 1536, which is 2 x 512 by 3 x 512.
        return MakeShared<GroundFitTask>(8192, MakeShared<FakeGroundFitDefinition>(contourType, contourParameter, 9, 9),
                                         MakeShared<FakeGroundFitDefinition>(0, 0, 2, 3), model, rotation, 77,
                                         std::move(a), std::move(b), &tilt);
    }
    bool Run(const shared_ptr<GroundFitTask>& task) { return RunToFinish(pool, task); }
    // The pointer is borrowed from the task and valid while the task keeps its result. The cast
    // checks no type, and a missing result stays null.
    const GroundFitResult* Result(const GroundFitTask& task) { return static_cast<GroundFitResult*>(task.m_result.Get()); }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    shared_ptr<RecordingModel> model = MakeShared<RecordingModel>("base", log, 3);
    RecordingGroundTilt tilt{log};
    FakeAssetGpu gpu;
    AssetWorkerPool pool{1, &gpu};
};

TEST(GroundFitTaskTest, QuarterTurnsSwapTheFootprint)
{
    // The odd rotations 1 and 3 swap width and length; 0 and 2 keep them.
    const struct {
        std::uint8_t rotation;
        std::int32_t width;
        std::int32_t length;
    } cases[] = {{0, 1024, 1536}, {1, 1536, 1024}, {2, 1024, 1536}, {3, 1536, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rotation));
        GroundFixture f;
        auto task = f.MakeTask(2, 0x1234, c.rotation);
        // Called without a pool, so nothing but the request is built and no model is copied.
        ASSERT_TRUE(task->Prepare(nullptr, nullptr).IsReady());
        EXPECT_EQ(task->GetRequestObject()->footprintWidth, c.width);
        EXPECT_EQ(task->GetRequestObject()->footprintLength, c.length);
        EXPECT_EQ(task->GetRequestObject()->contourType, 2);
        EXPECT_EQ(task->GetRequestObject()->contourParameter, 0x1234);
        // The request itself is the input that the work receives, not a second object with the
        // same values.
        EXPECT_EQ(task->m_input.Get(), task->GetRequestObject());
    }
}

TEST(GroundFitTaskTest, ContourTypesFitTheCopy)
{
    const TiltTransform identity = GroundFitResult().tilt;
    // The tilt expected for type 3: the default one with 1, 2 and 3 in elements 12 to 14.
    TiltTransform recorded = identity;
    recorded[12] = 1.0f;
    recorded[13] = 2.0f;
    recorded[14] = 3.0f;
    // For type 3 the parameter bytes 1 and 2 arrive as 16 and 32 (times 16), and 3 and 4 as 12 and
    // 16 (times 4). Type 2 gets the parameter whole, 0x55 being 85, and rotation 1 turns the
    // footprint into 1536 by 1024.
    const struct {
        const char* name;
        std::int32_t contourType;
        std::int32_t parameter;
        bool withGrids;
        Calls calls;  // of the copy and the tilt computation, in order
        bool tilted;
    } cases[] = {
        {"type 0 leaves the copy", 0, 0x04030201, true, {}, false},
        // Bytes of the parameter as they lie in memory: 1, 2, 3, 4.
        {"type 3 tilts", 3, 0x04030201, true, {"ComputeGroundTilt(16,32,12,16,1,2x2[1 2 3 4],77)"}, true},
        {"type 3 without grids", 3, 0x04030201, false, {}, false},
        {"type 2 bends the vertices", 2, 0x55, true,
         {"base-copy0.ContourGround(2,85,1536,1024,1,2x2[1 2 3 4],1x2[5 6],77)", "base-copy0.SetGroupParameter(1)"}, false},
        {"type 2 without grids", 2, 0x55, false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GroundFixture f;
        // Empty grids are not an error: types 2 and 3 then skip the fitting and still deliver the
        // copy.
        auto task = c.withGrids ? f.MakeTask(c.contourType, c.parameter, 1)
                                : f.MakeTask(c.contourType, c.parameter, 1, {}, {});
        ASSERT_TRUE(f.Run(task));
        ASSERT_EQ(task->m_resultCode, kAssetResultPresent);
        const GroundFitResult* result = f.Result(*task);
        ASSERT_NE(result, nullptr);
        // The owner's model must stay as it was, so the result has to hold a different object.
        EXPECT_NE(result->model.Get(), f.model.Get());
        EXPECT_EQ(result->tilted, c.tilted);
        EXPECT_EQ(result->tilt, c.tilted ? recorded : identity);
        // Copy first, the fitting, then Finish's upload of the copy (asynchronous loading off).
        const Calls expected = [&] {
            Calls all = {"base.Copy(true)"};
            all.insert(all.end(), c.calls.begin(), c.calls.end());
            all.push_back("base-copy0.ReleaseTextures(base)");
            all.push_back("base-copy0.QueueUpload()");
            return all;
        }();
        EXPECT_EQ(f.log->Get(), expected);
    }
}

TEST(GroundFitTaskTest, MissingInputsFailInPrepare)
{
    GroundFixture f;
    auto definition = MakeShared<FakeGroundFitDefinition>(2, 0, 1, 1);
    // Each task lacks one input: the model, then the first definition, then the second.
    const shared_ptr<GroundFitTask> tasks[] = {
        MakeShared<GroundFitTask>(1, definition, definition, shared_ptr<graphics::AssetModel>(), 0, 0, kHeightsA,
                                  kHeightsB, &f.tilt),
        MakeShared<GroundFitTask>(1, shared_ptr<GroundFitDefinition>(), definition, f.model, 0, 0, kHeightsA,
                                  kHeightsB, &f.tilt),
        MakeShared<GroundFitTask>(1, definition, shared_ptr<GroundFitDefinition>(), f.model, 0, 0, kHeightsA,
                                  kHeightsB, &f.tilt),
    };
    for (const shared_ptr<GroundFitTask>& task : tasks) {
        f.pool.Submit(task);
        // One step is enough and no wait is needed, because the failure comes in Prepare, before a
        // worker is involved.
        f.pool.StepJobs();
        EXPECT_EQ(task->GetState(), kAssetFinished);
        EXPECT_EQ(task->m_resultCode, kAssetResultFailed);
        EXPECT_FALSE(task->m_result);
    }
    // A failed task must not have copied the model either.
    EXPECT_TRUE(f.log->Get().empty());
}

TEST(GroundFitTaskTest, UploadIsQueuedOnceBelowLevelFour)
{
    {
        SCOPED_TRACE("uploaded on the worker");
        GroundFixture f;
        // The log must be the same as with asynchronous loading off. One begun and one ended
        // upload show that the worker did it, and the single QueueUpload entry shows that Finish
        // did not repeat it.
        f.gpu.asyncLoading = true;
        auto task = f.MakeTask(0, 0, 0);
        ASSERT_TRUE(f.Run(task));
        EXPECT_EQ(f.log->Get(), (Calls{"base.Copy(true)", "base-copy0.ReleaseTextures(base)", "base-copy0.QueueUpload()"}));
        EXPECT_EQ(f.gpu.uploadsBegun.load(), 1);
        EXPECT_EQ(f.gpu.uploadsEnded.load(), 1);
    }
    {
        SCOPED_TRACE("a model already at level 4");
        GroundFixture f;
        // The fixture makes its model at level 3, one short of 4. At 4 the copy needs no upload,
        // so neither the texture release nor the queueing appears.
        f.model->SetLevel(4);
        auto task = f.MakeTask(0, 0, 0);
        ASSERT_TRUE(f.Run(task));
        EXPECT_EQ(f.log->Get(), (Calls{"base.Copy(true)"}));
    }
}

}  // namespace
}  // namespace kor::game
