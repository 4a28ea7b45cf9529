#include "sk2client/services/ProgramOptionRenderer.h"

#include "graphics/view/postprocess/PostProcessSettings.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

TEST(ProgramOptionRendererTest, PostProcessSwitchesGoIntoTheTopRecordInPlace)
{
    graphics::PostProcessSettings record;
    graphics::PostProcessSettings* top = &record;
    ProgramOptionRenderer renderer([&top] { return top; });
    OptionPostProcess& post = renderer.GetPostProcess();
    post.SetDepthOfFieldEnabled(true);
    post.SetFxaaEnabled(true);
    post.SetFxaaQuality(2);
    post.SetBloomEnabled(false);
    // The highest bloom preset: Kawase quality 5, dual filtering 3, quality level 2, the chain's
    // source, Gaussian passes 3.
    post.SetBloomParameters({5, 3, 2, -1, 3});
    EXPECT_TRUE(record.depthOfField);
    EXPECT_TRUE(record.fxaa);
    EXPECT_EQ(record.fxaaPreset, 2);
    EXPECT_FALSE(record.toneMap.bloom);
    EXPECT_EQ(record.toneMap.bloomKawaseQuality, 5);
    EXPECT_EQ(record.toneMap.bloomDualFilteringCount, 3);
    EXPECT_EQ(record.toneMap.bloomQualityLevel, 2);
    EXPECT_EQ(record.toneMap.bloomSourceLevel, -1);
    EXPECT_EQ(record.toneMap.gaussianBloomPasses, 3);

    // No stack yet: nothing is written, nothing breaks.
    top = nullptr;
    post.SetDepthOfFieldEnabled(false);
    post.SetBloomParameters({3, 1, 0, 0, 2});
    EXPECT_TRUE(record.depthOfField);
    EXPECT_EQ(record.toneMap.bloomKawaseQuality, 5);
}

}  // namespace
}  // namespace kor
