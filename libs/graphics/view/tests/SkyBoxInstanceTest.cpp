/*
 * Checks the sky box's blending between two models and the draws it hands to the passes. Update
 * takes a model, a duration and the current time, and sets the previous model, the next model and
 * the time window; BlendWeight reads the progress from that window. CollectDraws takes the time
 * from m_clock, prepares the models for a pass and adds one draw entry, which draws both models
 * with fades made from the weight. A recording model stands in for real geometry, so the tests can
 * read back what it was asked to do.
 */
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SkyBox.h"
#include "hal/render/state/DrawState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// Draws nothing: it answers with the order keys and readiness given at construction, and records
// the pass types, brightness and fades it receives for the tests to compare.
class OrderedSkyModel final : public SkyModel {
public:
    explicit OrderedSkyModel(std::vector<std::int32_t> keys, bool ready = true) : m_keys(std::move(keys)), m_ready(ready)
    {
    }
    bool IsReady() const override { return m_ready; }
    std::vector<std::int32_t> GetPrimitiveOrderKeys() const override { return m_keys; }
    void PrepareForPass(std::uint32_t passType, bool, float brightness, const FeatureMask&) override
    {
        prepared.push_back(passType);
        lastBrightness = brightness;
    }
    void Draw(Renderer&, render::DrawState&, const RenderList&, std::uint32_t, EffectRegistry&, float fade,
              const std::vector<SkyDrawOrder>&) override
    {
        fades.push_back(fade);
    }

    std::vector<std::int32_t> m_keys;
    bool m_ready;
    std::vector<std::uint32_t> prepared;
    std::vector<float> fades;
    float lastBrightness = 0.0f;
};

// Returns the base type, which is enough where only identity, order or readiness counts. Tests
// that read the recorded calls build an OrderedSkyModel themselves.
kor::shared_ptr<SkyModel> SkyModelOf(std::vector<std::int32_t> keys = {0}, bool ready = true)
{
    return kor::MakeShared<OrderedSkyModel>(std::move(keys), ready);
}

TEST(SkyBoxInstanceTest, TransitionsSwapContinueAndReverse)
{
    const kor::shared_ptr<SkyModel> a = SkyModelOf(), b = SkyModelOf();
    SkyBoxInstance sky;
    // Duration 0: at once, weight 0 and no next model.
    sky.Update(a, 0, 5000);
    EXPECT_EQ(sky.m_previousModel.Get(), a.Get());
    EXPECT_FALSE(sky.m_nextModel);
    EXPECT_EQ(sky.BlendWeight(5000, true), 0.0f);

    // Toward b over 1,000 ms; setting b again 40 % through keeps the progress.
    sky.Update(b, 1000, 10000);
    EXPECT_EQ(sky.m_windowStart, 10000u);
    EXPECT_EQ(sky.m_windowEnd, 11000u);
    EXPECT_FLOAT_EQ(sky.BlendWeight(10400, true), 0.4f);
    // Asking again for the model already being blended in must not restart the window, or the sky
    // would jump back to weight 0.
    sky.Update(b, 1000, 10400);
    EXPECT_EQ(sky.m_previousModel.Get(), a.Get());
    EXPECT_EQ(sky.m_nextModel.Get(), b.Get());
    EXPECT_NEAR(sky.BlendWeight(10400, true), 0.4f, 1e-6f);

    // Setting a back 30 % through reverses: 70 % of the way toward a.
    sky.Update(a, 0, 19000);
    // The sky was just set to a alone, so this window runs from 20000 to 21000 and b has a weight
    // of 0.3 at 20300.
    sky.Update(b, 1000, 20000);
    // The two models change places and the weight becomes 1 - 0.3 = 0.7. To show that progress at
    // once, the window start moves 700 ms back from the current time, to about 19600.
    sky.Update(a, 1000, 20300);
    EXPECT_EQ(sky.m_previousModel.Get(), b.Get());
    EXPECT_EQ(sky.m_nextModel.Get(), a.Get());
    // The start moves back by a whole number of milliseconds (truncated): within 1 ms.
    EXPECT_NEAR(sky.BlendWeight(20300, true), 0.7f, 0.0011f);

    // Transitions off: 1 inside a running window; past the end 1 either way.
    EXPECT_EQ(sky.BlendWeight(20300, false), 1.0f);
    EXPECT_EQ(sky.BlendWeight(99999, true), 1.0f);
    // Before the start of a window (a clock that stepped back): 0, never a wrapped fraction.
    EXPECT_EQ(SkyBoxInstance::WindowProgress(100, 200, 50), 0.0f);
    // A transition started near time 0 cannot move its start below 0.
    SkyBoxInstance early;
    early.Update(a, 0, 0);
    early.Update(b, 1000, 100);
    // Only 50 of 1000 ms have passed, so the reversal starts at 0.95. That asks for a start 4750
    // ms before time 150, which would wrap in unsigned arithmetic; it is held at 0.
    early.Update(a, 5000, 150);
    EXPECT_EQ(early.m_windowStart, 0u);
}

TEST(SkyBoxInstanceTest, DrawOrderFollowsTheOrderKeysAndContentNeedsAReadyModelOrATexture)
{
    SkyBoxInstance sky;
    EXPECT_FALSE(sky.HasContent());
    // The order is worked out in Update even for a model that is not ready. Primitives are listed
    // by rising key, and equal keys keep their index order: the two fives give 0 before 3.
    sky.Update(SkyModelOf({5, -1, 2, 5, 0}, false), 0, 0);
    ASSERT_EQ(sky.m_previousOrder.size(), 5u);
    std::vector<std::uint32_t> primitives;
    for (const SkyDrawOrder& entry : sky.m_previousOrder)
        primitives.push_back(entry.primitive);
    EXPECT_EQ(primitives, (std::vector<std::uint32_t>{1, 4, 2, 0, 3}));
    EXPECT_FALSE(sky.HasContent());
    // One ready model is enough for content, even with a 500 ms transition just requested.
    sky.Update(SkyModelOf({3}), 500, 0);
    EXPECT_TRUE(sky.HasContent());
    sky.ReleaseResources();
    EXPECT_FALSE(sky.m_previousModel);
    EXPECT_TRUE(sky.m_previousOrder.empty());
}

TEST(SkyBoxInstanceTest, DrawKeysAndMapClearColour)
{
    // The top byte is 1 for true and 8 for false, and the low 16 bits hold the second argument.
    EXPECT_EQ(SkyBoxInstance::DrawKey(true, 0x1234), 0x0100000000FF1234ull);
    EXPECT_EQ(SkyBoxInstance::DrawKey(false, 7), 0x0800000000FF0007ull);
    SkyBoxInstance sky;
    sky.m_clearColour = {0.1f, 0.2f, 0.3f, 0.5f};
    sky.m_brightnessOffset = 0.25f;
    const std::array<float, 4> clear = sky.MapClearColour();
    // The brightness offset is added to the colour channels, 0.1 + 0.25 = 0.35, while alpha stays
    // at 0.5.
    EXPECT_FLOAT_EQ(clear[0], 0.35f);
    EXPECT_FLOAT_EQ(clear[2], 0.55f);
    EXPECT_FLOAT_EQ(clear[3], 0.5f);
}

TEST(SkyBoxInstanceTest, CollectsOneSkyDrawPerSelectedPass)
{
    EffectRegistry registry([](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false);
    registry.SetFeature(static_cast<std::uint32_t>(Feature::TEXTURE_ALBEDO_GLOBAL), true);
    registry.SetFeature(static_cast<std::uint32_t>(Feature::TRANSITIONS), true);
    RenderList list;
    list.m_passMask = 1u << PassType_ForwardLighting | 1u << PassType_Reflection;
    std::uint64_t now = 1250;
    SkyBoxInstance sky;
    // The clock captures now by reference, which is declared before the sky and so outlives it. At
    // 1250, the window from 1000 to 2000 used below gives a weight of 0.25.
    sky.m_clock = [&now] { return now; };
    sky.m_passMask = 1u << PassType_ForwardLighting;
    BucketTable tables[kBucketTableCount];

    // Nothing to draw yet.
    sky.CollectDraws(tables, list, registry, true);
    EXPECT_EQ(tables[PassType_ForwardLighting].CountEntries(), 0u);

    auto first = kor::MakeShared<OrderedSkyModel>(std::vector<std::int32_t>{0});
    auto second = kor::MakeShared<OrderedSkyModel>(std::vector<std::int32_t>{0});
    sky.m_brightnessOffset = 0.5f;
    sky.Update(first, 0, 0);
    sky.Update(second, 1000, 1000);
    sky.CollectDraws(tables, list, registry, true);
    // The sky's own mask names only ForwardLighting, yet Reflection gets a draw as well. With the
    // mask set to Geometry at the end of the test, neither table gets one.
    ASSERT_EQ(tables[PassType_Reflection][3].entries.size(), 1u);
    ASSERT_EQ(tables[PassType_ForwardLighting][3].entries.size(), 1u);
    EXPECT_EQ(tables[PassType_ForwardLighting][3].entries[0].key >> 56, 1u);
    EXPECT_EQ(first->prepared, (std::vector<std::uint32_t>{PassType_Reflection, PassType_ForwardLighting}));
    EXPECT_EQ(first->lastBrightness, 0.5f);
    // Drawn at weight 0.25: the previous model fades by -w, the next by w - 1.
    RendererSetup setup;
    setup.hardwareThreads = 2;
    setup.registerWithDevice = false;
    Renderer renderer(std::move(setup));
    render::DrawState state;
    // A single entry draws both models, so one call fills both fade lists: -0.25 for the first and
    // 0.25 - 1 = -0.75 for the second.
    tables[PassType_ForwardLighting][3].entries[0].item->Draw(renderer, state, list, PassType_ForwardLighting,
                                                              registry);
    EXPECT_EQ(first->fades, std::vector<float>{-0.25f});
    EXPECT_EQ(second->fades, std::vector<float>{-0.75f});
    // CollectDraws adds to the tables, so the earlier entries have to go before the final count of
    // zero can mean anything.
    for (BucketTable& table : tables)
        for (std::size_t b = 0; b < kBucketsPerTable; ++b)
            table[b].Clear();

    // Without the albedo feature or without a common pass bit: nothing.
    sky.m_passMask = 1u << PassType_Geometry;
    sky.CollectDraws(tables, list, registry, true);
    EXPECT_EQ(tables[PassType_ForwardLighting].CountEntries() + tables[PassType_Reflection].CountEntries(), 0u);
}

}  // namespace
}  // namespace kor::graphics
