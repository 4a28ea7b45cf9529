/*
 * Checks how a model's level of detail is chosen and what is prepared for drawing it. Box, matrix
 * and view give a depth, radius and projected size; the tables turn these into levels, and each
 * pass then picks its level within the model's count. Further tests cover the tile footprint, the
 * draw block that is uploaded again only after a change, and the index runs and query sets. The
 * draw block tests use a counting buffer source and a fake device, so buffer reuse can be followed
 * without a GPU.
 */
#include "graphics/models/ModelLod.h"
#include "graphics/models/testing/FakeModelDevice.h"

#include <gtest/gtest.h>

#include <memory>

namespace kor::graphics {
namespace {

using testing::CountingUniformBufferSource;
using testing::FakeModelDevice;

// Far above the sizes at which the tables start to step, so in rows using it the depth alone
// decides the level.
constexpr float kLargeSize = 10.0f;

TEST(LodTableTest, LevelsFollowTheDepthAndSizeSteps)
{
    struct Case {
        const char* what;
        const LodTable* table;
        float depth;
        float size;
        float radius;
        std::int32_t level;
    };
    // In the main table one depth step or two size steps still give level 0, three size steps give
    // 1 and four depth steps give 2. Level 4 is the upper limit however far or small the model is.
    const Case cases[] = {
        {"near and large", &kMainLodTable, 5000.0f, 0.032f, 10.0f, 0},
        {"one depth step, clamped", &kMainLodTable, 5001.0f, kLargeSize, 10.0f, 0},
        // 5000 x 1.56^3 is about 18,980, 5000 x 1.56^4 about 29,600: D = 4.
        {"depth 20,000", &kMainLodTable, 20000.0f, kLargeSize, 10.0f, 2},
        {"beyond every depth step", &kMainLodTable, 1.0e9f, kLargeSize, 10.0f, 4},
        // 0.032 / 1.538 = 0.0208: S = 2; / 1.538^2 = 0.0135: S = 3.
        {"small: two size steps", &kMainLodTable, 100.0f, 0.021f, 10.0f, 0},
        {"smaller: three size steps", &kMainLodTable, 100.0f, 0.014f, 10.0f, 1},
        {"tiny: ten size steps", &kMainLodTable, 100.0f, 0.0f, 10.0f, 4},
        {"reflection beyond its base", &kReflectionLodTable, 23001.0f, kLargeSize, 10.0f, 4},
        {"reflection closer, large", &kReflectionLodTable, 22000.0f, kLargeSize, 10.0f, 2},
        // 0.061 / 1.58 = 0.0386: S = 2.
        {"reflection closer, small", &kReflectionLodTable, 22000.0f, 0.04f, 10.0f, 4},
        {"shadow near", &kShadowLodTable, 100.0f, kLargeSize, 10.0f, 1},
        // Inside the sphere only the depth counts: the tiny size does not.
        {"camera inside the sphere", &kMainLodTable, 100.0f, 0.0f, 500.0f, 0},
        {"inside the sphere, far", &kMainLodTable, 20000.0f, 0.0f, 30000.0f, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.table->SelectLevel(c.depth, c.size, c.radius), c.level) << c.what;
}

// One levels object is carried through all the updates, so each block depends on the state left by
// the one before.
TEST(LodLevelsTest, ViewSwitchesChooseHowLevelsMove)
{
    const LodInputs far{20000.0f, kLargeSize, 10.0f};
    FeatureMask lod;
    lod.Set(Feature::MODEL_LOD);

    ModelLodLevels levels;
    levels.Update(lod, far);
    EXPECT_EQ(levels.main, 2u);
    // 12000 x 1.59 = 19,080 < 20,000: two steps.
    EXPECT_EQ(levels.shadow, 3u);
    EXPECT_EQ(levels.reflection, 2u);

    FeatureMask paused = lod;
    paused.Set(Feature::PAUSE_MODEL_LOD);
    // A depth of 100 would bring the main level back to 0, so the 2 that remains shows that
    // nothing was recomputed.
    levels.Update(paused, LodInputs{100.0f, kLargeSize, 10.0f});
    EXPECT_EQ(levels.main, 2u) << "paused levels stay";

    FeatureMask forced = lod;
    forced.Set(Feature::FORCE_LOW_MODEL_LOD);
    // These values differ from the 3 and 2 that the far inputs would give, so they reveal whether
    // forcing also touches shadow and reflection. It changes the main level alone.
    levels.shadow = 1;
    levels.reflection = 3;
    levels.Update(forced, far);
    EXPECT_EQ(levels.main, 4u);
    EXPECT_EQ(levels.shadow, 1u);
    EXPECT_EQ(levels.reflection, 3u);
    EXPECT_EQ(levels.ForPass(kLodPass_ForwardLighting, false, 3), 2u) << "capped at the model's coarsest";
    EXPECT_EQ(levels.ForPass(kLodPass_ShadowMap, false, 3), 1u);

    // Without the LOD feature the levels return to 0, even though the previous update left the
    // main level at 4.
    levels.Update(FeatureMask{}, far);
    for (std::uint32_t pass : {kLodPass_ShadowMap, kLodPass_Reflection, kLodPass_Geometry, kLodPass_ObjectHighlight})
        EXPECT_EQ(levels.ForPass(pass, false, 5), 0u) << pass;
    // The second argument tells whether there is a set. Without one the query pass takes count -
    // 1, here 4; with one it takes the main level.
    EXPECT_EQ(levels.ForPass(kLodPass_Query, false, 5), 4u) << "QUERY without a set: the coarsest";
    EXPECT_EQ(levels.ForPass(kLodPass_Query, true, 5), 0u);
}

TEST(LodLevelsTest, EachPassTakesItsLevelAndALevelAboveTheCountFallsBack)
{
    ModelLodLevels levels;
    // Three different values, so a pass reading the wrong level would show.
    levels.main = 1;
    levels.shadow = 3;
    levels.reflection = 4;
    EXPECT_EQ(levels.ForPass(kLodPass_ShadowMap, false, 5), 3u);
    EXPECT_EQ(levels.ForPass(kLodPass_PointLightShadowMap, false, 5), 3u);
    EXPECT_EQ(levels.ForPass(kLodPass_Reflection, false, 5), 4u);
    EXPECT_EQ(levels.ForPass(kLodPass_Geometry, false, 5), 1u);
    EXPECT_EQ(levels.ForPass(kLodPass_Query, true, 5), 1u);
    // A pass number without a level of its own gets the finest one.
    EXPECT_EQ(levels.ForPass(6, false, 5), 0u);
    // Level 4 does not exist in a model with two levels, so the last one, 1, is used. A count of
    // zero gives 0.
    EXPECT_EQ(levels.ForPass(kLodPass_Reflection, false, 2), 1u);
    EXPECT_EQ(levels.ForPass(kLodPass_Reflection, false, 0), 0u);
}

TEST(LodInputsTest, NearestCornerRadiusAndProjectedSize)
{
    const float boxMin[3] = {-1.0f, -1.0f, -1.0f};
    const float boxMax[3] = {1.0f, 1.0f, 1.0f};
    math::Matrix4 model;
    model.m[3][2] = 100.0f;
    // This view vector makes depth equal to world z, so the box spans depths 99 to 101.
    const LodInputs in = ComputeLodInputs(boxMin, boxMax, model, math::Vector4{0.0f, 0.0f, 1.0f, 0.0f}, 1.0f);
    EXPECT_FLOAT_EQ(in.nearestDepth, 99.0f);
    EXPECT_NEAR(in.radius, 1.7320508f, 1e-5f);
    // The size is the sphere's diameter over the depth of the centre, 100; dividing by the nearest
    // depth, 99, would miss the tolerance.
    EXPECT_NEAR(in.projectedSize, 2.0f * 1.7320508f / 100.0f, 1e-6f);
}

TEST(TileFootprintTest, TheTilesUnderTheModelInFineUnits)
{
    // Tiles are 512 units wide and the result is min x, min y, max x, max y with inclusive ends:
    // 1000 lies in the tile from 512 to 1023.
    const auto one = ComputeTileFootprint(1000.0f, 1000.0f, 1, 1);
    EXPECT_EQ(one[0], 512.0f);
    EXPECT_EQ(one[1], 512.0f);
    EXPECT_EQ(one[2], 1023.0f);
    EXPECT_EQ(one[3], 1023.0f);
    // Two tiles centred on 1024 reach from 512 to 1535, while one tile centred on 256 reaches from
    // 0 to 511.
    const auto wide = ComputeTileFootprint(1024.0f, 256.0f, 2, 1);
    EXPECT_EQ(wide[0], 512.0f);
    EXPECT_EQ(wide[2], 1535.0f);
    EXPECT_EQ(wide[1], 0.0f);
    EXPECT_EQ(wide[3], 511.0f);
}

TEST(DrawBlockTest, AnUnchangedModelUploadsItsBlockOnce)
{
    // Pool and device are declared before the upload so that they outlive it; its buffers pass
    // through both when it is destroyed.
    CountingUniformBufferSource pool;
    FakeModelDevice device;
    ModelDrawBlockUpload upload(pool);
    math::Matrix4 matrix;
    matrix.m[3][0] = 40000.0f;
    matrix.m[3][2] = 70000.0f;
    const std::array<float, 4> footprint{39936.0f, 69632.0f, 40447.0f, 70143.0f};
    std::uint32_t askedKey = 0;
    const LightRectangleLookup lights = [&](std::uint32_t key, std::array<float, 4>& rectangle) {
        askedKey = key;
        rectangle = {40000.0f, 0.0f, 99999.0f, 70000.0f};
        return true;
    };
    EXPECT_TRUE(upload.Update(matrix, 7, footprint, lights));
    // Identical inputs return false and take no second buffer from the pool.
    EXPECT_FALSE(upload.Update(matrix, 7, footprint, lights));
    EXPECT_EQ(pool.Taken(), 1u);
    EXPECT_EQ(askedKey, (2u << 8) | 1u);
    const ModelDrawBlock& block = upload.GetBlock();
    // The matrix fills the first sixteen values row by row, which puts the x translation at index
    // 12.
    EXPECT_EQ(block.values[12], 40000.0f);
    // Values 16 to 19 are the overlap of footprint and light rectangle: the larger minimums, 40000
    // and 69632, and the smaller maximums, 40447 and 70000.
    EXPECT_EQ(block.values[16], 40000.0f);
    EXPECT_EQ(block.values[17], 69632.0f);
    EXPECT_EQ(block.values[18], 40447.0f);
    EXPECT_EQ(block.values[19], 70000.0f);
    EXPECT_EQ(block.values[20], 7.0f);

    // Without light data the rectangle keeps its value; a moved model uploads again.
    matrix.m[3][1] = 5.0f;
    EXPECT_TRUE(upload.Update(matrix, 7, footprint, {}));
    // The footprint alone would give 39936 here, so 40000 is the value kept from the earlier
    // lookup.
    EXPECT_EQ(upload.GetBlock().values[16], 40000.0f);
    EXPECT_EQ(pool.Taken(), 2u);
    EXPECT_NE(upload.GetBuffer(), nullptr);
}

// A model going away while a recorded frame may still bind its draw block (an interface closed on
// the main thread) keeps the block's buffers until that frame has run.
TEST(DrawBlockTest, ABlockDroppedOffTheRenderThreadWaitsForTheRecordedFrame)
{
    CountingUniformBufferSource pool;
    FakeModelDevice device;
    // Held by pointer so that the upload can be destroyed while the pool and device are still
    // there to be inspected.
    auto upload = std::make_unique<ModelDrawBlockUpload>(pool);
    ASSERT_TRUE(upload->Update(math::Matrix4(), 7, {0.0f, 0.0f, 511.0f, 511.0f}, {}));
    ASSERT_NE(upload->GetBuffer(), nullptr);
    upload.reset();
    EXPECT_EQ(pool.Recycled(), 0u) << "the recorded frame may still read the block";
    EXPECT_EQ(device.KeptCount(), 1u);
    // Running the frame releases the kept buffer, and only then does it return to the pool.
    device.ExecuteFrame();
    EXPECT_EQ(pool.Recycled(), 1u);
}

TEST(IndexRunListTest, OffsetsFollowTheIndexSize)
{
    IndexRunList runs;
    // Each run has three indices starting at 6. The offset is in bytes, first times index size: 6
    // x 1, 6 x 4 and, for 5123, 6 x 2. A run without indices has offset 0 but keeps its first.
    runs.Add(3, 6, IndexRunList::kUnsignedByte);
    runs.Add(3, 6, IndexRunList::kUnsignedInt);
    runs.Add(3, 6, IndexRunList::kNoIndexType);
    runs.Add(3, 6, 5123);
    ASSERT_EQ(runs.Size(), 4u);
    EXPECT_EQ(runs.Offsets(), (std::vector<std::uint64_t>{6, 24, 0, 12}));
    EXPECT_EQ(runs.Firsts(), (std::vector<std::int32_t>{6, 6, 6, 6}));
}

TEST(ModelQuerySetTest, ReserveMakesQueriesOfAKnownKindOnly)
{
    ModelQuerySet samples(1);
    EXPECT_TRUE(samples.Reserve(3));
    EXPECT_EQ(samples.GetCount(), 3u);
    // A smaller request lowers the count, so it reports the latest request and not the largest so
    // far.
    EXPECT_TRUE(samples.Reserve(2));
    EXPECT_EQ(samples.GetCount(), 2u);
    ModelQuerySet unknown(7);
    EXPECT_FALSE(unknown.Reserve(3));
    EXPECT_EQ(unknown.GetCount(), 0u);
}

}  // namespace
}  // namespace kor::graphics
