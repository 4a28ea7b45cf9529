/*
 * Checks the decisions the model and billboard programs make before a draw: the alpha threshold,
 * which index runs are drawn, and when a constant buffer is really filled. The planning functions
 * are static and are tested on plain values; the upload tests use a counting buffer source and a
 * fake device to see how many buffers are taken and when they come back. An index plan is nothing,
 * the whole range, a list of runs, or parts with a query each.
 */
#include "graphics/models/ModelPrograms.h"
#include "graphics/models/testing/FakeModelDevice.h"
#include "graphics/shaders/ShaderProgram.h"

#include <gtest/gtest.h>

#include <memory>

#include <utility>
#include <vector>

namespace kor::graphics {
namespace {

using testing::CountingUniformBufferSource;
using testing::FakeModelDevice;

using Runs = std::vector<std::pair<std::int32_t, std::int32_t>>;  // (first index, count)

// Joins the plan's two parallel arrays into pairs, so that a whole plan can be compared in one
// expectation.
Runs RunsOf(const IndexDrawPlan& plan)
{
    Runs out;
    for (std::size_t i = 0; i < plan.runs.Size(); ++i)
        out.emplace_back(plan.runs.Firsts()[i], plan.runs.Counts()[i]);
    return out;
}

TEST(ProgramAlphaTest, ThresholdsByModeAndPass)
{
    // A threshold of -1 lets every alpha pass. Otherwise half a step is added to the byte, as in
    // 127.5 / 255, so that the limit falls between two byte values and rounding cannot tip an
    // alpha that equals one.
    EXPECT_EQ(BillboardProgram::AlphaThreshold(0, 200), -1.0f);
    EXPECT_EQ(BillboardProgram::AlphaThreshold(1, 0), -1.0f);
    EXPECT_FLOAT_EQ(BillboardProgram::AlphaThreshold(1, 127), 127.5f / 255.0f);

    using In = ModelProgram::AlphaInputs;
    // Mode 2 uses this fixed limit in passes 0, 1 and 10 whatever the byte is, even 0. In pass 5
    // the material's own byte counts.
    const float cutout = 90.5f / 255.0f;
    EXPECT_FLOAT_EQ(ModelProgram::AlphaThreshold(In{0, 2, 200}), cutout);
    EXPECT_FLOAT_EQ(ModelProgram::AlphaThreshold(In{1, 2, 0}), cutout);
    EXPECT_FLOAT_EQ(ModelProgram::AlphaThreshold(In{10, 2, 10}), cutout);
    EXPECT_FLOAT_EQ(ModelProgram::AlphaThreshold(In{5, 2, 10}), 10.5f / 255.0f) << "the forward pass keeps its byte";
    EXPECT_FLOAT_EQ(ModelProgram::AlphaThreshold(In{0, 1, 10}), 10.5f / 255.0f);
    EXPECT_EQ(ModelProgram::AlphaThreshold(In{5, 0, 10}), -1.0f);
    // Mode 0 has no alpha test of its own; each of the three flags alone turns it on with the
    // material's byte.
    EXPECT_FLOAT_EQ(ModelProgram::AlphaThreshold(In{5, 0, 10, true}), 10.5f / 255.0f);
    EXPECT_FLOAT_EQ(ModelProgram::AlphaThreshold(In{5, 0, 10, false, true}), 10.5f / 255.0f);
    EXPECT_FLOAT_EQ(ModelProgram::AlphaThreshold(In{5, 0, 10, false, false, true}), 10.5f / 255.0f);
    EXPECT_EQ(ModelProgram::AlphaThreshold(In{5, 1, 0}), -1.0f);
}

TEST(BillboardRunsTest, HiddenRangesSplitTheRuns)
{
    std::vector<DrawRange> ranges(4);
    const std::int32_t keys[] = {1, 2, 3, 1};
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        ranges[i].ownerKey = keys[i];
        ranges[i].indexStart = static_cast<std::uint32_t>(i) * 6;
        ranges[i].indexEnd = ranges[i].indexStart + 6;
    }
    // Being listed does not hide a key: the second field decides. Key 2 has 1 there and is left
    // out, key 3 has 0 and is drawn.
    const std::vector<HiddenMaterial> hideTwo{{2, 1, 0}, {3, 0, 0}};
    IndexDrawPlan plan = BillboardProgram::GatherIndexRuns(ranges, &hideTwo, 24);
    EXPECT_EQ(plan.kind, IndexDrawPlan::Kind::Runs);
    // Ranges 2 and 3 touch at index 18 and become one run of 12, although their keys differ; only
    // the hidden range 6 to 12 splits the draw.
    EXPECT_EQ(RunsOf(plan), (Runs{{0, 6}, {12, 12}}));
    // Offsets are in bytes: index 12 at two bytes an index is 24.
    EXPECT_EQ(plan.runs.Offsets()[1], 24u);

    const std::vector<HiddenMaterial> hideAll{{1, 1, 0}, {2, 1, 0}, {3, 1, 0}};
    plan = BillboardProgram::GatherIndexRuns(ranges, &hideAll, 24);
    EXPECT_EQ(plan.kind, IndexDrawPlan::Kind::Runs) << "still one multi-draw";
    EXPECT_EQ(plan.runs.Size(), 0u);

    plan = BillboardProgram::GatherIndexRuns(ranges, nullptr, 24);
    EXPECT_EQ(RunsOf(plan), (Runs{{0, 24}}));
}

TEST(ModelRunsTest, ModesPickTheDrawableRuns)
{
    // Each run is a key with its first index and end index; runs 3 and 4 touch at 30, so they
    // merge whenever both are drawn.
    const std::vector<MaterialRun> runs{{1, 0, 6}, {2, 6, 12}, {3, 12, 30}, {4, 30, 36}};
    // The fields are key, hidden mark and layer bits. Mode 0 drops marked keys and draws the rest,
    // listed or not. Another mode draws only listed, unmarked keys whose bits overlap it: mode 2
    // takes key 3 (bits 2) and key 4 (bits 3), giving 12 to 36.
    const std::vector<HiddenMaterial> hidden{{2, 1, 1}, {3, 0, 2}, {4, 0, 3}};
    struct Case {
        std::uint32_t mode;
        IndexDrawPlan::Kind kind;
        Runs runs;
    };
    const Case cases[] = {
        {0, IndexDrawPlan::Kind::Runs, {{0, 6}, {12, 24}}},
        // Layer 1: key 2 is hidden, key 4 shares bit 0; key 1 is not listed.
        {1, IndexDrawPlan::Kind::Runs, {{30, 6}}},
        {2, IndexDrawPlan::Kind::Runs, {{12, 24}}},
        {3, IndexDrawPlan::Kind::Runs, {{12, 24}}},
    };
    for (const Case& c : cases) {
        const IndexDrawPlan plan = ModelProgram::PlanMaterialRuns(36, runs, &hidden, c.mode, 0);
        EXPECT_EQ(plan.kind, c.kind) << c.mode;
        EXPECT_EQ(RunsOf(plan), c.runs) << c.mode;
    }
    const std::vector<HiddenMaterial> nothingForLayerOne{{2, 0, 2}};
    // With no run left the kind is Nothing, unlike the billboards, which keep an empty list of
    // runs.
    EXPECT_EQ(ModelProgram::PlanMaterialRuns(36, runs, &nothingForLayerOne, 1, 0).kind, IndexDrawPlan::Kind::Nothing);
}

TEST(ModelRunsTest, WholeAndSplitDraws)
{
    IndexDrawPlan plan = ModelProgram::PlanMaterialRuns(36, {}, nullptr, 0, 0);
    EXPECT_EQ(plan.kind, IndexDrawPlan::Kind::Whole);
    EXPECT_EQ(plan.indexCount, 36u);

    EXPECT_EQ(ModelProgram::PlanMaterialRuns(0, {}, nullptr, 0, 0).kind, IndexDrawPlan::Kind::Nothing);
    EXPECT_EQ(ModelProgram::PlanMaterialRuns(0, {}, nullptr, 0, 4).kind, IndexDrawPlan::Kind::Nothing);

    // Seven triangles in three parts: 3, 3, 1.
    plan = ModelProgram::PlanMaterialRuns(21, {}, nullptr, 0, 3);
    ASSERT_EQ(plan.kind, IndexDrawPlan::Kind::Split);
    ASSERT_EQ(plan.parts.size(), 3u);
    EXPECT_EQ(plan.parts[2].firstIndex, 18u);
    EXPECT_EQ(plan.parts[2].indexCount, 3u);

    // Two triangles in five parts: each triangle once, the empty parts left out.
    plan = ModelProgram::PlanMaterialRuns(6, {}, nullptr, 0, 5);
    ASSERT_EQ(plan.parts.size(), 2u);
    EXPECT_EQ(plan.parts[0].query, 0u);
    EXPECT_EQ(plan.parts[0].indexCount, 3u);
    EXPECT_EQ(plan.parts[1].query, 1u);
    EXPECT_EQ(plan.parts[1].firstIndex, 3u);
}

TEST(ChangedConstantUploadTest, EqualConstantsCostNoBuffer)
{
    CountingUniformBufferSource pool;
    FakeModelDevice device;
    ChangedConstantUpload upload(UniformBufferHistory::kModelProgramBlock, pool);
    BatchConsts consts;
    // The first upload has nothing to compare with and takes a buffer. The same bytes again take
    // none, and one changed field takes a second, hence two in all.
    EXPECT_TRUE(upload.Upload(&consts, sizeof consts));
    EXPECT_FALSE(upload.Upload(&consts, sizeof consts));
    consts.fade = -0.5f;
    EXPECT_TRUE(upload.Upload(&consts, sizeof consts));
    EXPECT_EQ(pool.Taken(), 2u);
}

// A program going away off the render thread (the client shutting down while frames are recorded)
// keeps its constant buffers until the recorded frame has run.
TEST(ChangedConstantUploadTest, ConstantsDroppedOffTheRenderThreadWaitForTheRecordedFrame)
{
    CountingUniformBufferSource pool;
    FakeModelDevice device;
    auto upload = std::make_unique<ChangedConstantUpload>(UniformBufferHistory::kModelProgramBlock, pool);
    BatchConsts consts;
    ASSERT_TRUE(upload->Upload(&consts, sizeof consts));
    // The upload's owner goes while the frame is only recorded. The device has to keep the buffer,
    // and the source gets it back once ExecuteFrame has run.
    upload.reset();
    EXPECT_EQ(pool.Recycled(), 0u) << "the recorded frame may still read the constants";
    EXPECT_EQ(device.KeptCount(), 1u);
    device.ExecuteFrame();
    EXPECT_EQ(pool.Recycled(), 1u);
}

TEST(ProgramBlocksTest, BlockTablesAndBindingPoints)
{
    // Without uniform buffers nothing is looked up or bound (the constants go out as plain uniforms).
    ShaderProgram program(0, FeatureMask{}, 0, 0);
    EXPECT_EQ(ModelProgram::SetUp(program, false), 0u);
    EXPECT_EQ(BillboardProgram::SetUp(program, false), 0u);

    const auto model = ModelProgram::Blocks();
    ASSERT_EQ(model.size(), 5u);
    EXPECT_STREQ(model[0].block.text, "ModelConsts");
    EXPECT_EQ(model[0].binding, 18u);
    EXPECT_EQ(model[4].binding, 5u);
    const auto billboard = BillboardProgram::Blocks();
    ASSERT_EQ(billboard.size(), 3u);
    EXPECT_STREQ(billboard[1].block.text, "BilloardConsts");
    EXPECT_EQ(billboard[1].binding, 19u);
}

}  // namespace
}  // namespace kor::graphics
