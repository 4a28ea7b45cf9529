/*
 * Checks how squares are rendered from above: the camera, the render list with its single pass,
 * the light, and the order in which the pass draws its buckets. The first three tests build the
 * objects and read their fields without drawing a frame. The bucket fixture fills the tables by
 * hand, runs the pass once and compares the log its probe items write.
 */
#include "game/forgeline5/maps/minimap/MiniMap.h"
#include "game/forgeline5/maps/minimap/MiniMapPass.h"
#include "game/forgeline5/maps/minimap/testing/MiniMapFakes.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/testing/RecordingKit.h"
#include "hal/render/state/DrawState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kor::game {
namespace {

TEST(MiniMapPassTest, TheFarPlaneFollowsTheAnchorHeightAboveTheGround)
{
    struct Case {
        float height;
        float far;
    };
    // The camera stands 16384 above the anchor. At height 20000 that is 36384 above zero and the
    // far plane follows to -36384; heights 0 and -5000 would give -16384 and -11384, so the plane
    // stays at -32768.
    for (const Case c : {Case{20000.0f, -36384.0f}, Case{0.0f, -32768.0f}, Case{-5000.0f, -32768.0f}}) {
        const render::CameraTransform camera = MakeTopDownCamera(4, 100.0f, c.height, 200.0f);
        EXPECT_EQ(camera.farPlane, c.far) << c.height;
        EXPECT_EQ(camera.nearPlane, -512.0f);
        // Half the ground covered by four squares: 4 * 64 * 512 / 2 = 65536.
        EXPECT_EQ(camera.orthoLeft, -65536.0f);
        EXPECT_EQ(camera.orthoBottom, 65536.0f);
        EXPECT_EQ(camera.projectionMode, 1);
        EXPECT_FLOAT_EQ(camera.position.y, c.height + 16384.0f);
    }
}

TEST(MiniMapPassTest, TheTopDownListHoldsThePassOfTypeSixAndNeverClears)
{
    testing::RecordingMiniMapCanvas canvas;
    // An empty clock will do here, as no frame is drawn.
    MiniMap minimap(canvas, nullptr, 200, 200, 100);
    graphics::RenderList& list = minimap.GetTopDownList();
    ASSERT_EQ(list.m_passes.size(), 1u);
    EXPECT_EQ(list.m_passes[0]->GetPassType(), graphics::PassType_Minimap);
    // The mask has one bit per pass type, so the pass of type 6 sets bit 6 and nothing else.
    EXPECT_EQ(list.m_passMask, 1u << 6);
    EXPECT_EQ(list.m_flags, 0x88u);
    SetTopDownCamera(list, nullptr, 4, 2048, 1000.0f, 0.0f, 1000.0f);
    // Checked after SetTopDownCamera, which must set the viewport without turning on a clear; the
    // canvas has its own Clear calls.
    EXPECT_EQ(list.m_clearMask, 0);
    ASSERT_EQ(list.m_viewports.size(), 1u);
    EXPECT_EQ(list.m_viewports[0], (render::Viewport{0, 0, 2048, 2048, 0.0f, 1.0f}));
}

TEST(MiniMapPassTest, TheSquaresAreLitByTheMinimapsOwnSunAtOnce)
{
    const graphics::Light light = MiniMap::MakeLight();
    const math::Vector3 direction = light.GetDirection(123456);
    // The sun direction is stored at unit length, so the expected components are divided by the
    // length first. Its y is negative: the light points down.
    const float length = std::sqrt(0.5391639f * 0.5391639f * 2.0f + 0.6469966f * 0.6469966f);
    EXPECT_NEAR(direction.x, 0.5391639f / length, 1e-5f);
    EXPECT_NEAR(direction.y, -0.6469966f / length, 1e-5f);
    // An end time of 0 leaves no transition to wait for, so the end values below hold from the
    // start.
    EXPECT_EQ(light.sunColour.endTime, 0u);
    EXPECT_FLOAT_EQ(light.sunColour.endValue.x, 0.8666667f);
    EXPECT_FLOAT_EQ(light.thirdColour.endValue.y, 0.64375f);
    EXPECT_FLOAT_EQ(light.ambientColour.endValue.z, 0.5127604f);
}

class MiniMapPassBucketsTest : public ::testing::Test {
protected:
    // The tables hold raw pointers to the items, and m_items, declared after m_tables, is
    // destroyed before it. Emptying the buckets here drops those pointers while the items are
    // still alive.
    ~MiniMapPassBucketsTest() override { graphics::DrawList::ClearBuckets(m_tables); }
    void Add(std::uint32_t bucket, std::uint64_t key, const std::string& name)
    {
        // m_items owns the probe and the bucket gets a bare pointer. The probe stays at its
        // address when the vector grows, because only the unique_ptr moves.
        m_items.push_back(std::make_unique<graphics::testing::PresetProbeItem>(name, &m_log, &m_target));
        m_tables[graphics::PassType_Minimap][bucket].Add(key, m_items.back().get(), &m_source);
    }

    graphics::testing::ScopedStateLibrary m_library;
    std::vector<std::string> m_log;
    graphics::Renderer m_renderer;
    graphics::EffectRegistry m_registry{[](std::uint32_t) { return std::make_unique<graphics::PlaceholderEffect>(); },
                                        false};
    graphics::RenderList m_list;
    graphics::BucketTable m_tables[graphics::kBucketTableCount];
    graphics::testing::RecordingObject m_source{"s"};
    std::vector<std::unique_ptr<graphics::testing::PresetProbeItem>> m_items;
    const render::RenderTarget_OGL* m_target = nullptr;
};

TEST_F(MiniMapPassBucketsTest, DrawsBucketsZeroOneThreeTwoSortedByKeyWithTheirBlends)
{
    for (std::uint32_t b = 0; b < 13; ++b)
        Add(b, 7, "b" + std::to_string(b));
    // Added after the items with key 7 but given smaller keys, so they come first only if the pass
    // sorts by key.
    Add(0, 3, "b0-first");
    Add(3, 1, "b3-first");
    MiniMapPass pass;
    render::DrawState state;
    pass.Render(m_renderer, state, m_registry, m_list, m_tables);
    state.Release();
    // Six entries for fifteen items: buckets 4 to 12 are filled too and must leave nothing in the
    // log. Bucket 3 comes before bucket 2.
    const std::vector<std::string> expected = {"b0-first b10 r0 d0 elsewhere", "b0 b10 r0 d0 elsewhere",
                                               "b1 b-1 r-1 d-1 elsewhere",   "b3-first b2 r0 d0 elsewhere",
                                               "b3 b2 r0 d0 elsewhere",      "b2 b2 r0 d0 elsewhere"};
    EXPECT_EQ(m_log, expected);
}

}  // namespace
}  // namespace kor::game
