/*
 * Checks how a task builds an animation into a target supplied by its owner, in one of two ways
 * chosen by whether a skeleton is given. The target records its calls in a log that the tests
 * compare, and a one-worker pool runs the task. A missing target is covered too: it ends the task
 * with an empty result rather than a failure.
 */
#include "content/assets/SequenceAnimationTask.h"

#include "content/assets/AssetWorkerPool.h"
#include "content/assets/testing/FakeAssetGpu.h"
#include "content/assets/testing/FunctionAssetTask.h"
#include "content/assets/testing/RecordingModel.h"
#include "core/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kor::game {
namespace {

using kor::testing::CallLog;
using kor::testing::RecordingAnimation;
using Calls = std::vector<std::string>;

struct SequenceFixture {
    shared_ptr<SequenceAnimationTask> MakeTask(shared_ptr<SequenceAnimationTarget> target, bool skeleton)
    {
        std::vector<shared_ptr<AssetObject>> sets = {MakeShared<AssetObject>(), MakeShared<AssetObject>(),
                                                     MakeShared<AssetObject>()};
        // Three sets, three lengths and three frame records belong together. The skeleton alone
        // decides between the two ways of building; the value 9 is passed in both cases but
        // appears only in the skeletal calls.
        return MakeShared<SequenceAnimationTask>(SequenceAnimationTask::kPriority, std::move(target), std::move(sets),
                                                 std::vector<std::int32_t>{5, 3, 7},
                                                 std::vector<SequenceFrameRecord>(3),
                                                 skeleton ? MakeShared<AssetObject>() : shared_ptr<AssetObject>(),
                                                 std::optional<std::uint8_t>(9));
    }
    bool Run(const shared_ptr<SequenceAnimationTask>& task) { return RunToFinish(pool, task); }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    FakeAssetGpu gpu;
    AssetWorkerPool pool{1, &gpu};
};

TEST(SequenceAnimationTaskTest, FirstFramesAreRunningSums)
{
    // Each entry is the sum of the lengths before it: 0, then 5, then 5 + 3 = 8. The last length,
    // 7, therefore appears in no entry, and an empty list gives an empty one.
    EXPECT_EQ(FirstFrames({5, 3, 7}), (std::vector<std::int32_t>{0, 5, 8}));
    EXPECT_TRUE(FirstFrames({}).empty());
}

TEST(SequenceAnimationTaskTest, SkeletalAndFrameSequencesBuildTheirWay)
{
    for (bool skeleton : {true, false}) {
        SCOPED_TRACE(skeleton ? "skeletal" : "frames");
        SequenceFixture f;
        auto target = MakeShared<RecordingAnimation>(f.log);
        auto task = f.MakeTask(target, skeleton);
        ASSERT_TRUE(f.Run(task));
        EXPECT_EQ(task->m_resultCode, kAssetResultPresent);
        // The output is the target itself, filled in place, not a new animation.
        EXPECT_EQ(task->m_output.Get(), target.Get());
        // The skeletal way needs the first frames [0 5 8] and evaluates the skeleton afterwards.
        // The other way makes a single call, which ends with the number of frame records.
        const Calls expected = skeleton ? Calls{"animation.SetFrameSets(3,[5 3 7],[0 5 8])",
                                                "animation.EvaluateSkeleton(skeleton,9)"}
                                        : Calls{"animation.BuildFrames(3,[5 3 7],3)"};
        EXPECT_EQ(f.log->Get(), expected);
    }
}

TEST(SequenceAnimationTaskTest, EmptyTargetEndsWithAnEmptyResult)
{
    SequenceFixture f;
    // The skeleton is present, so the missing target is the only reason for the empty result.
    auto task = f.MakeTask({}, true);
    ASSERT_TRUE(f.Run(task));
    EXPECT_EQ(task->m_resultCode, kAssetResultEmpty);
    EXPECT_FALSE(task->m_output);
    EXPECT_FALSE(task->m_result);
    EXPECT_TRUE(f.log->Get().empty());
}

}  // namespace
}  // namespace kor::game
