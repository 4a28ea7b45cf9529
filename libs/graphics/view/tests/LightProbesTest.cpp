/*
 * Checks LightProbes in three parts: the sphere mesh it builds, the pool of read-backs it lends to
 * captures, and the draws and constants it prepares for a probe. Each test calls Initialise before
 * using the object. The pool test supplies a factory lambda and counts live objects through a
 * shared integer, so a leak appears as a wrong number. The draw test submits one probe under
 * changing display modes and reads the results from the bucket tables and the probe's feature
 * masks.
 */
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/LightProbes.h"
#include "graphics/view/testing/RecordingKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// The constructor raises the counter and the destructor lowers it, so it equals the number of live
// objects. The pointer is raw, so the integer has to outlive whatever owns a read-back.
class CountedReadback final : public LightProbeReadback {
public:
    CountedReadback(int* alive, bool texture) : m_alive(alive), m_texture(texture) { ++*m_alive; }
    ~CountedReadback() override { --*m_alive; }
    bool HasColourTexture() const override { return m_texture; }
    int* m_alive;
    bool m_texture;
};

TEST(LightProbesTest, SphereOfThirtySegmentsAndFifteenRings)
{
    LightProbes probes;
    probes.Initialise();
    // Fourteen inner rings of 30 points plus two poles give 14 * 30 + 2 = 422. Two caps of 30
    // triangles and 13 bands of 60 make 840 triangles, or 2520 indices.
    EXPECT_EQ(probes.GetPositions().size(), 422u);
    EXPECT_EQ(probes.GetNormals().size(), 422u);
    EXPECT_EQ(probes.GetIndices().size(), 2520u);
    EXPECT_EQ(LightProbes::DrawIndexCount(), 2520u);
    for (const math::Vector3& p : probes.GetPositions())
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0f, 1e-5f);
    EXPECT_EQ(probes.GetPositions().front().y, 1.0f);
    EXPECT_EQ(probes.GetPositions().back().y, -1.0f);
}

TEST(LightProbesTest, ReadbackPoolOfNine)
{
    int alive = 0;
    int made = 0;
    // Initialise uses nine of these twelve starts, so the tenth acquisition below fails although
    // the factory could still deliver.
    int startable = 12;
    LightProbes probes([&]() -> std::unique_ptr<LightProbeReadback> {
        if (made >= startable)
            return nullptr;
        ++made;
        return std::make_unique<CountedReadback>(&alive, true);
    });
    probes.Initialise();
    EXPECT_EQ(probes.GetPooledCount(), 9u);
    EXPECT_EQ(alive, 9);

    std::vector<LightProbeCaptureSlot> captures(10);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_TRUE(probes.AcquireReadback(captures[i])) << i;
    // An empty pool answers false and hands nothing out.
    EXPECT_FALSE(probes.AcquireReadback(captures[9]));
    EXPECT_FALSE(captures[9].readback);

    // Returned while nine are pooled: released, not leaked.
    for (std::size_t i = 0; i < 9; ++i)
        probes.ReleaseReadback(captures[i]);
    EXPECT_EQ(probes.GetPooledCount(), 9u);
    // Made without the factory, so a tenth object exists while the pool is full.
    captures[9].readback = std::make_unique<CountedReadback>(&alive, true);
    EXPECT_EQ(alive, 10);
    probes.ReleaseReadback(captures[9]);
    EXPECT_FALSE(captures[9].readback);
    EXPECT_EQ(alive, 9);
    EXPECT_EQ(probes.GetPooledCount(), 9u);

    // A pooled read-back that lost its texture is replaced by a new one; when none can start the
    // acquisition fails.
    LightProbeCaptureSlot capture;
    ASSERT_TRUE(probes.AcquireReadback(capture));
    probes.ReleaseReadback(capture);
    ASSERT_TRUE(probes.AcquireReadback(capture));
    probes.ReleaseReadback(capture);
    LightProbeCaptureSlot broken;
    broken.readback = std::make_unique<CountedReadback>(&alive, false);
    ASSERT_TRUE(probes.AcquireReadback(broken));  // the held one is replaced
    EXPECT_TRUE(broken.readback->HasColourTexture());
    probes.ReleaseReadback(broken);
    // Both lambdas read this variable by reference, so neither can start another read-back from
    // here on. The second pool receives nulls, which do not count as pooled.
    startable = made;
    LightProbes failing([&]() -> std::unique_ptr<LightProbeReadback> {
        return made < startable ? std::make_unique<CountedReadback>(&alive, false) : nullptr;
    });
    failing.Initialise();
    EXPECT_EQ(failing.GetPooledCount(), 0u);
}

TEST(LightProbesTest, DisplayModesAndProbeConstants)
{
    LightProbes probes;
    probes.Initialise();
    LightProbeInstance probe;
    probe.position = {100.0f, 200.0f, 300.0f};
    testing::RecordingPass geometry(PassType_Geometry, "geometry", nullptr);
    testing::RecordingPass forward(PassType_ForwardLighting, "forward", nullptr);
    testing::RecordingPass shadow(PassType_ShadowMap, "shadow", nullptr);
    RenderList list;
    list.AddPass(&geometry);
    list.AddPass(&forward);
    list.AddPass(&shadow);
    BucketTable tables[kBucketTableCount];

    // Mode 0 submits nothing, nor does a probe target without a texture.
    probes.SubmitDraws(probe, tables, list, true);
    probes.m_displayMode = 2;
    probes.SubmitDraws(probe, tables, list, false);
    for (const BucketTable& table : tables)
        EXPECT_EQ(table.CountEntries(), 0u);

    // The entry counts are checked before the next submit, because the tables are not cleared in
    // between.
    probes.SubmitDraws(probe, tables, list, true);
    EXPECT_EQ(tables[PassType_Geometry][3].entries.size(), 1u);
    EXPECT_EQ(tables[PassType_ForwardLighting][3].entries.size(), 1u);
    EXPECT_EQ(tables[PassType_ShadowMap].CountEntries(), 0u);
    EXPECT_TRUE(probe.passFeatures[1].Test(Feature::IRRADIANCE_LIGHTING));
    probes.m_displayMode = 1;
    probes.SubmitDraws(probe, tables, list, true);
    EXPECT_FALSE(probe.passFeatures[0].Test(Feature::IRRADIANCE_LIGHTING));

    EffectRegistry registry([](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false);
    FeatureMask lit;
    lit.Set(Feature::IRRADIANCE_LIGHTING);
    IrradianceSH irradiance;
    math::Matrix4 model;
    IrradianceSH::PackCoefficients(probe.lighting, {2, 0, 0, 0, 0, 0, 0, 0, 0}, {}, {}, 1.0f, 1.0f, 1.0f);
    probes.PrepareProbeConstants(probe, lit, registry, irradiance, model);
    EXPECT_EQ(irradiance.coefficients[0].w, probe.lighting.coefficients[0].w);
    // The matrix scales by 1000 and carries the probe's position in its last row, so m[3][1] is
    // the y value 200.
    EXPECT_EQ(model.m[0][0], 1000.0f);
    EXPECT_EQ(model.m[2][2], 1000.0f);
    EXPECT_EQ(model.m[3][1], 200.0f);
    registry.SetFeature(static_cast<std::uint32_t>(Feature::SOFT_DISABLE_IRRADIANCE), true);
    probes.PrepareProbeConstants(probe, lit, registry, irradiance, model);
    // With the feature on, the probe's own coefficients give way to constant ones.
    EXPECT_EQ(irradiance.coefficients[0].w, 1.0f);
    EXPECT_EQ(irradiance.coefficients[3].z, 0.0f);
}

}  // namespace
}  // namespace kor::graphics
