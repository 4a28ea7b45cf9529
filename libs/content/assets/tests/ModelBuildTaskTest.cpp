/*
 * Checks how a task decodes model records, applies the request's settings to them and merges them
 * into the owner's model, up to a wanted level. A recording renderer and a recording model share
 * one log, which the tests filter by object name to compare the calls in order. Further tests
 * cover when Prepare has to wait, whether the worker or Finish does the upload, and when the
 * owner's Poll takes over the new model. A test changes the request after MakeTask and before the
 * run, since the run reads it.
 */
#include "content/assets/ModelBuildTask.h"

#include "content/assets/AssetWorkerPool.h"
#include "content/assets/testing/FakeAssetGpu.h"
#include "content/assets/testing/FunctionAssetTask.h"
#include "content/assets/testing/RecordingModel.h"
#include "core/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

using kor::testing::CallLog;
using kor::testing::RecordingModel;
using kor::testing::RecordingModelRenderer;
using Calls = std::vector<std::string>;

const std::uint8_t kRecordBytes[4] = {1, 2, 3, 4};

// The records hold only a pointer to the bytes, so these live at namespace scope and outlast any
// task. Each record has length 4, which is the 4 in "Decode(4)".
std::vector<ModelRecord> Records(int count)
{
    std::vector<ModelRecord> records(static_cast<std::size_t>(count));
    for (ModelRecord& record : records) {
        record.data = kRecordBytes;
        record.length = sizeof(kRecordBytes);
    }
    return records;
}

// One pool, one recording renderer, one owner's model.
struct ModelFixture {
    // The initialiser reads log, which works only because log is declared above target.
    explicit ModelFixture(std::uint8_t initialLevel = 0)
        : target(MakeShared<RecordingModel>("target", log, initialLevel))
    {
    }
    shared_ptr<ModelBuildTask> MakeTask(std::uint8_t wantedLevel, std::uint8_t mergeGroups = 1, int records = 1)
    {
        return MakeShared<ModelBuildTask>(4096, wantedLevel, mergeGroups, &renderer, Records(records), target);
    }
    bool Run(const shared_ptr<ModelBuildTask>& task) { return RunToFinish(pool, task); }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    RecordingModelRenderer renderer{log};
    FakeAssetGpu gpu;
    AssetWorkerPool pool{1, &gpu};
    shared_ptr<RecordingModel> target;
};

// The calls that frame a record's log whatever the settings; a test case puts its own calls
// between the two lists.
const Calls kRecordStart = {"Decode(4)"};
const Calls kRecordEnd = {"ClearChangeMarkers()", "NewChangeNumber()", "ComputeBounds()"};

Calls Concat(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One request setting, or a group of them, with the calls it must cause. Settings that fill leaves
// alone must cause none, because the record's whole log is compared.
struct RecordCase {
    const char* name;
    std::function<void(ModelBuildRequest&)> fill;
    Calls between;  // record calls between Decode and the change markers
};

TEST(ModelBuildTaskTest, RequestSettingsGiveTheirCalls)
{
    // NaN compares unequal to 1, so a NaN scale must not be skipped as neutral and has to reach
    // the record.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const RecordCase cases[] = {
        {"neutral entries",
         [](ModelBuildRequest& r) {
             // Scale 1 and zero rotations and offsets change nothing, so no call is expected for
             // them.
             r.scales = {1.0f};
             r.rotations = {{0, 0, 0}};
             r.offsets = {{0, 0, 0}};
             r.lateOffsets = {{0, 0, 0}};
         },
         {}},
        {"nan scale", [nan](ModelBuildRequest& r) { r.scales = {nan}; }, {"Scale(nan,nan,nan)"}},
        {"scale and offset", [](ModelBuildRequest& r) {
             r.scales = {2.0f};
             r.offsets = {{0, 5, 0}};
         },
         {"Scale(2,2,2)", "Translate(0,5,0)"}},
        {"recolour pairs with -1 skipped",
         [](ModelBuildRequest& r) { r.recolourPairs = {{{-1, 5}, {3, -1}, {4, 6}}}; }, {"RecolourPair(4,6)"}},
        {"retexture 0xFFFF means none",
         [](ModelBuildRequest& r) { r.retexturePairs = {{{0xFFFF, 7}, {8, 9}}}; },
         {"RetexturePair(-1,7)", "RetexturePair(8,9)"}},
        {"slot index beyond the replacements leaves the source",
         [](ModelBuildRequest& r) {
             // Selection 1 asks for the second replacement: 10 has {20, 21} and becomes 21, while
             // 11 has only {30} and is left alone. In the texture slots, slot 1 uses the second
             // selection, 0, and its 0xFFFF is logged as -1.
             r.colourSlots.selected = {1};
             r.colourSlots.slots[0] = {{10, {20, 21}}, {11, {30}}};
             r.textureSlots.selected = {0, 0};
             r.textureSlots.slots[1] = {{5, {0xFFFF}}};
         },
         {"RecolourPair(10,21)", "RetexturePair(5,-1)"}},
        {"order after the per-record entries",
         [](ModelBuildRequest& r) {
             r.mirror = 1;
             r.lateOffsets = {{1, 0, 0}};
             r.scale = {2, 2, 2};
             r.recolourFrom = {1};
             r.recolourTo = {2};
             r.retextureFrom = {3};
             r.retextureTo = {4};
             r.colourSlots.selected = {0};
             r.colourSlots.slots[0] = {{10, {20}}};
             // The weight is the last argument of the call and the lightness the one before it.
             // The two values left unset arrive as -1, giving BlendColours(-1,-1,12,64).
             r.blendWeight = 64;
             r.blendLightness = 12;
             r.lightness = 10;
         },
         {"Mirror()", "Translate(1,0,0)", "Scale(2,2,2)", "Recolour([1],[2])", "Retexture([3],[4])",
          "RecolourPair(10,20)", "BlendColours(-1,-1,12,64)", "ScaleLightness(10)"}},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        auto task = f.MakeTask(2);
        // The request must be filled before the task is submitted, since a worker may read it
        // afterwards.
        c.fill(*task->GetRequestObject());
        ASSERT_TRUE(f.Run(task));
        EXPECT_EQ(f.log->Of("record0"), Concat({kRecordStart, c.between, kRecordEnd}));
        EXPECT_EQ(task->m_resultCode, kAssetResultPresent);
    }
}

TEST(ModelBuildTaskTest, RotationIsTheQuaternionOfTheThreeAngles)
{
    ModelFixture f;
    auto task = f.MakeTask(2);
    task->GetRequestObject()->rotations = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    // MakeTask gave one record; two are needed so that the second rotation has a record to act on.
    task->GetRequestObject()->records = Records(2);
    ASSERT_TRUE(f.Run(task));
    const Calls first = f.log->Of("record0");
    const Calls second = f.log->Of("record1");
    EXPECT_EQ(first, Concat({kRecordStart, kRecordEnd}));
    // Decode, one rotation and the three closing calls make five. This has to be an assertion that
    // stops the test, because second[1] is read below.
    ASSERT_EQ(second.size(), 5u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The exact digits are left open; the next check only rules out the identity quaternion.
    EXPECT_EQ(second[1].rfind("Rotate(", 0), 0u);
    EXPECT_NE(second[1], "Rotate(0,0,0,1)");
}

TEST(ModelBuildTaskTest, MergedModelStepsByLevelAndFlags)
{
    struct LevelCase {
        const char* name;
        std::uint8_t mergeGroups;
        std::uint8_t keepFlag;
        int records;
        Calls expected;
    };
    // Both cases end with these calls. Before them, MergeRenderGroups belongs to the case with
    // group merging on, while FinishMerge and ClearMeshFlags belong to the one with three records
    // and keep flag 0.
    const Calls tail = {"Translate(0,0,0)", "SetGroupParameter(0)", "ComputeMaxBoneIndex()", "SetRenderKey(-1,false)"};
    const LevelCase cases[] = {
        {"merge groups", 1, 1, 1,
         Concat({{"Merge(record0)", "SetMeshByte(0)", "SetModelParameter(0)", "ApplyMaterialSettings()",
                  "MergeRenderGroups()", "UpdateGroups()", "ResolveMaterials()"},
                 tail})},
        {"several records, keep flag 0", 0, 0, 3,
         Concat({{"Merge(record0)", "Merge(record1)", "Merge(record2)", "FinishMerge()", "SetMeshByte(0)",
                  "SetModelParameter(0)", "ApplyMaterialSettings()", "UpdateGroups()", "ResolveMaterials()",
                  "ClearMeshFlags(4096)"},
                 tail})},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        auto task = f.MakeTask(2, c.mergeGroups, c.records);
        task->GetRequestObject()->keepFlag = c.keepFlag;
        ASSERT_TRUE(f.Run(task));
        EXPECT_EQ(f.log->Of("target"), c.expected);
        EXPECT_EQ(f.target->GetLevel(), 2);
    }
}

TEST(ModelBuildTaskTest, PrepareWaitsForALiveContextAndTheMaterialTable)
{
    ModelFixture f;
    // Two conditions are missing at first and are then met one by one, so each is seen to hold the
    // task back.
    f.gpu.liveContext = false;
    f.renderer.materialsReady = false;
    auto task = f.MakeTask(2);
    f.pool.Submit(task);
    f.pool.StepJobs();
    EXPECT_EQ(task->GetState(), kAssetPreparing);

    // Without a live context the pool leaves its jobs alone; the task asks for one itself too.
    f.gpu.liveContext = true;
    f.pool.StepJobs();
    EXPECT_EQ(task->GetState(), kAssetPreparing);
    // Asking again while the material table is missing gives pending, not a failure, so Prepare
    // can be repeated until the table is there.
    EXPECT_TRUE(task->Prepare(nullptr, nullptr).IsPending());

    f.renderer.materialsReady = true;
    // The pool must be stepped inside the wait: preparing and finishing happen in StepJobs, with
    // the worker's part between them.
    ASSERT_TRUE(core::testing::WaitFor([&] {
        f.pool.StepJobs();
        return task->GetState() == kAssetFinished;
    }));
    EXPECT_EQ(task->m_resultCode, kAssetResultPresent);
}

TEST(ModelBuildTaskTest, WantedLevelIsReachedOnTheWorkerOrInFinish)
{
    const Calls uploadCalls = {"ApplyMaterials()", "QueueUpload()"};
    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous loading on" : "asynchronous loading off");
        ModelFixture f;
        f.gpu.asyncLoading = async;
        auto task = f.MakeTask(4);
        // The owner holds its old model together with the running task, so it has something to
        // show until the new one is ready.
        util::AsyncModel owner{MakeShared<RecordingModel>("previous", f.log), task};
        EXPECT_FALSE(util::AsyncResource::Poll(owner));
        f.pool.Submit(task);
        f.pool.StepJobs();
        // Nothing steps the pool during this wait, so the task rests at kAssetWorkDone and the
        // worker's level can be read before Finish changes it.
        ASSERT_TRUE(core::testing::WaitFor([&] { return task->GetState() == kAssetWorkDone; }));
        // The worker stopped at 2 without asynchronous loading and went on to 4 with it.
        EXPECT_EQ(f.target->GetLevel(), async ? 4 : 2);
        EXPECT_EQ(f.gpu.uploadsBegun.load(), async ? 1 : 0);
        EXPECT_EQ(f.gpu.uploadsEnded.load(), async ? 1 : 0);
        // Until the task is finished the owner keeps its previous model.
        EXPECT_FALSE(util::AsyncResource::Poll(owner));
        EXPECT_NE(owner.resource.Get(), f.target.Get());

        // This step runs Finish. Without asynchronous loading it raises the model from 2 to 4;
        // with it the model is already at 4 and must not be queued again.
        f.pool.StepJobs();
        ASSERT_EQ(task->GetState(), kAssetFinished);
        EXPECT_EQ(f.target->GetLevel(), 4);
        Calls calls = f.log->Of("target");
        // Guards the iterator arithmetic below, which needs at least two entries.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(Calls(calls.end() - 2, calls.end()), uploadCalls);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "QueueUpload()"), 1);
        EXPECT_EQ(task->m_model.Get(), f.target.Get());

        // The poll that succeeds moves the new model into the owner and drops the task.
        EXPECT_TRUE(util::AsyncResource::Poll(owner));
        EXPECT_EQ(owner.resource.Get(), f.target.Get());
        EXPECT_FALSE(owner.task);
    }
}

TEST(ModelBuildTaskTest, OwnerTakesNoModelBelowItsWantedLevel)
{
    ModelFixture f;
    // The null renderer makes the task fail, so the target does not come to the owner.
    auto failing = MakeShared<ModelBuildTask>(4096, 2, 1, nullptr, Records(1), f.target);
    util::AsyncModel owner{MakeShared<RecordingModel>("previous", f.log), failing};
    // True means that the task reached its end, not that it succeeded; the result code tells the
    // two apart.
    ASSERT_TRUE(f.Run(failing));
    EXPECT_EQ(failing->m_resultCode, kAssetResultFailed);
    EXPECT_FALSE(util::AsyncResource::Poll(owner));
    // The previous model is dropped along with the task, so after a failure the owner holds
    // nothing.
    EXPECT_FALSE(owner.resource);
    EXPECT_FALSE(owner.task);
    // Without a task the answer is whether a model is held.
    owner.resource = f.target;
    EXPECT_TRUE(util::AsyncResource::Poll(owner));
}

}  // namespace
}  // namespace kor::graphics
