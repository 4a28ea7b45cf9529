/*
 * Checks how the sun's shadow cascades are sized, split, fitted, drawn and culled. The first group
 * drives the whole pass: settings enter through Configure and ApplySettings, UpdateCascades works
 * out splits and views, and FillConstants packs them into the shader block. The second group takes
 * one cascade through FitToSplit and then FitToCasters, or Begin and Render, which work on the box
 * that the first call leaves. The last group calls the caster visibility test, which passes state
 * from finer cascades to coarser ones in a byte array. Matrices use row vectors, so translation
 * sits in row 3 and products read left to right.
 */
#include "graphics/view/SunShadowPass.h"

#include "core/math/Matrix.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/PassType.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SunShadowCasterList.h"
#include "graphics/view/testing/RecordingKit.h"
#include "hal/render/state/DrawState.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// A camera at the origin looking along +z, 90 degrees wide, aspect 1.
ViewRecord SunTestCamera(math::Vector3 position = {})
{
    ViewRecord camera;
    // Near is 1 and far is 20,000, so the default and explicit shadow distance of 17,500 used
    // below lies inside the camera's own range.
    math::PerspectiveMatrix(camera.projection, 1.5707964f, 1.0f, 1.0f, 20000.0f, true);
    // Without rotation the view is a plain translation by the negated position. viewProjection is
    // left unset, so tests built on this camera must work from view and projection.
    camera.view.m[3][0] = -position.x;
    camera.view.m[3][1] = -position.y;
    camera.view.m[3][2] = -position.z;
    camera.position = position;
    return camera;
}

// Blends a logarithmic split, n * (f / n)^t, with an even one, n + (f - n) * t; lambda 1 is fully
// logarithmic. With lambda 0.55, n 5, f 17,500 and t 0.25 the parts are 38.458 and 4,378.75, which
// gives 21.152 + 1,970.438, about 1,991.589. n must not be zero because it divides f.
double SunTestSplit(double lambda, double n, double f, double t)
{
    return lambda * n * std::pow(f / n, t) + (1.0 - lambda) * (n + (f - n) * t);
}

// Row-vector product in doubles: a then b.
using SunTestMatrix = std::array<std::array<double, 4>, 4>;
// Widens the float matrix first, so that the reference products add no float rounding of their own
// to the comparison.
SunTestMatrix SunTestDouble(const math::Matrix4& m)
{
    SunTestMatrix out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i][j] = m.m[i][j];
    return out;
}
SunTestMatrix SunTestThen(const SunTestMatrix& a, const SunTestMatrix& b)
{
    // The braces zero the result, which the inner loop relies on because it accumulates with +=.
    SunTestMatrix out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                out[i][j] += a[i][k] * b[k][j];
    return out;
}

// The atlas is two cascades wide and two high, so its side is twice the clamped cascade size. A
// request of 100 becomes 256 and gives 512; a request of 10,000 becomes 8,192 and gives 16,384.
TEST(SunShadowObjectTest, CascadeSizesClampAndPlaceTheQuadrants)
{
    SunShadowPass pass(nullptr, nullptr);
    SunShadowSettings settings;
    settings.cascadeSize = 100;
    // Configure reports failure here, yet the sizes, viewports and states checked below are still
    // updated, which lets the layout be tested without a pool.
    EXPECT_FALSE(pass.Configure(settings));  // no pool: no atlas
    EXPECT_EQ(pass.GetAtlasSize(), 512);
    settings.cascadeSize = 10000;
    pass.Configure(settings);
    EXPECT_EQ(pass.GetAtlasSize(), 16384);
    settings.cascadeSize = 1024;
    pass.Configure(settings);
    EXPECT_FLOAT_EQ(pass.GetTexelSize(), 1.0f / 2048.0f);
    // Each viewport is inset by one texel on its four sides, so 1,024 becomes 1,022 starting at 1
    // or 1,025. Bit 0 of the index picks the column and bit 1 the row.
    const render::Viewport expected[4] = {
        {1, 1, 1022, 1022, 0.0f, 1.0f}, {1025, 1, 1022, 1022, 0.0f, 1.0f},
        {1, 1025, 1022, 1022, 0.0f, 1.0f}, {1025, 1025, 1022, 1022, 0.0f, 1.0f}};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(pass.GetCascade(i).m_viewport, expected[i]) << i;
    // Raster states by cull mode, samplers for depth comparison and plain reads.
    EXPECT_EQ(pass.GetRasterStates()[0].cullFace, 0);
    EXPECT_EQ(pass.GetRasterStates()[3].cullFace, 0x0408);
    EXPECT_EQ(pass.GetDepthSampler().filter, 16u);
    EXPECT_EQ(pass.GetDepthSampler().compareFunc, 0x0203);
    EXPECT_EQ(pass.GetColourSampler().filter, 7u);
    EXPECT_EQ(pass.GetDepthSampler().maxLod, 0.0f);
}

// The order vector is declared outside the inner scope because the observer writes to it while the
// pass is being destroyed.
TEST(SunShadowObjectTest, StartsCullingFrontFacesAndDestroysTheLastCascadeFirst)
{
    std::vector<std::int32_t> order;
    {
        SunShadowPass pass(nullptr, nullptr);
        // A freshly built pass has the same cull value in each raster state. The states differ by
        // cull mode after Configure, as the test above shows with entries 0 and 3.
        for (const render::RasterState& raster : pass.GetRasterStates())
            EXPECT_EQ(raster.cullFace, 0x0404);
        EXPECT_EQ(std::string(pass.GetCascade(2).GetName()), "Cascade2Occlusion");
        pass.SetDeletionObserver([&order](std::int32_t i) { order.push_back(i); });
    }
    EXPECT_EQ(order, (std::vector<std::int32_t>{3, 2, 1, 0}));
}

// Counts are held to 1..4 and strengths to 0..1, so 0 becomes 1 and 7 becomes 4. NAN has its own
// case because it fails ordinary comparisons and can slip through a simple clamp; it must end up
// as 0.
TEST(SunShadowObjectTest, ApplySettingsClampsCountAndStrength)
{
    SunShadowPass pass(nullptr, nullptr);
    SunShadowSettings settings;
    for (const auto& [count, strength, expectedCount, expectedStrength] :
         {std::tuple{0u, 2.0f, 1u, 1.0f}, std::tuple{7u, -1.0f, 4u, 0.0f}, std::tuple{3u, NAN, 3u, 0.0f},
          std::tuple{2u, 0.4f, 2u, 0.4f}}) {
        settings.cascadeCount = count;
        settings.shadowStrength = strength;
        pass.ApplySettings(settings);
        EXPECT_EQ(pass.GetSettings().cascadeCount, expectedCount);
        EXPECT_FLOAT_EQ(pass.GetSettings().shadowStrength, expectedStrength);
    }
}

TEST(SunShadowObjectTest, SplitDepthsFollowTheDoubleFormula)
{
    SunShadowPass pass(nullptr, nullptr);
    SunShadowSettings settings;
    settings.splitLambda = 0.55f;
    settings.nearDistance = 5.0f;
    settings.farDistance = 17500.0f;
    pass.ApplySettings(settings);
    std::array<std::uint32_t, 4> counters{};
    pass.UpdateCascades(SunTestCamera(), {0.3f, -0.9f, 0.3f}, counters, false);
    // The literals pin the results to within 0.01, independently of the helper. The second check
    // ties them to the formula, with a tolerance that grows with distance. At i = 3, t is 1 and
    // both parts of the blend equal the far distance, so the last split is 17,500.
    const double expected[4] = {1991.589, 4101.317, 7158.177, 17500.0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(pass.GetSplits()[i], expected[i], 0.01) << i;
        EXPECT_NEAR(pass.GetSplits()[i], SunTestSplit(0.55, 5.0, 17500.0, (i + 1) / 4.0), 1e-3 * expected[i]);
    }
    // Two cascades: the rest repeat the second, and the block selects two.
    settings.cascadeCount = 2;
    // Splits are recomputed in UpdateCascades, so both calls are repeated after the count changes.
    pass.ApplySettings(settings);
    pass.UpdateCascades(SunTestCamera(), {0.3f, -0.9f, 0.3f}, counters, false);
    EXPECT_EQ(pass.GetSplits()[2], pass.GetSplits()[1]);
    EXPECT_EQ(pass.GetSplits()[3], pass.GetSplits()[1]);
    SunlightShadowsBlock block;
    pass.FillConstants(block);
    // The flags hold one entry for each cascade in use, so a count of 2 gives (1, 1, 0, 0).
    EXPECT_EQ(block.uCascadeSplitSelectionFlags.x, 1.0f);
    EXPECT_EQ(block.uCascadeSplitSelectionFlags.y, 1.0f);
    EXPECT_EQ(block.uCascadeSplitSelectionFlags.z, 0.0f);
    EXPECT_EQ(block.uCascadeSplitSelectionFlags.w, 0.0f);
}

// A look-at takes a cross product of its up vector and its direction. When the two are parallel
// the product is zero and normalising it yields non-finite values, so a vertical sun needs an up
// vector along x instead of y.
TEST(SunShadowObjectTest, ASunStraightDownTakesTheOtherUpVector)
{
    SunShadowPass pass(nullptr, nullptr);
    std::array<std::uint32_t, 4> counters{};
    const ViewRecord camera = SunTestCamera({10.0f, 20.0f, 30.0f});
    pass.UpdateCascades(camera, {0.0f, -1.0f, 0.0f}, counters, false);
    math::Matrix4 expected;
    // The sun view is anchored at the camera position, and the target argument here is a
    // direction, not a point.
    math::LookAtMatrix(expected, camera.position, {0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 500.0f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_FLOAT_EQ(pass.GetSunView().m[i][j], expected.m[i][j]);
            EXPECT_TRUE(std::isfinite(pass.GetSunView().m[i][j]));
        }
}

// While reuse is allowed, a cascade is fitted again once its counter reaches its update interval.
// The counters belong to the caller and must be kept from one call to the next.
TEST(SunShadowObjectTest, IntervalsDecideWhichCascadesAreFittedWhileReuseHolds)
{
    SunShadowPass pass(nullptr, nullptr);
    pass.GetSettings().updateInterval = {1, 1, 2, 3};
    // Starting at 5 makes the reset visible: the first call forbids reuse, so it fits the four
    // cascades and returns their counters to 0.
    std::array<std::uint32_t, 4> counters{5, 5, 5, 5};
    pass.UpdateCascades(SunTestCamera(), {0.3f, -0.9f, 0.3f}, counters, false);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(pass.GetCascade(i).m_renderFlag) << i;
        EXPECT_EQ(counters[i], 0u) << i;
    }
    std::string drawn;
    for (int frame = 0; frame < 6; ++frame) {
        pass.UpdateCascades(SunTestCamera(), {0.3f, -0.9f, 0.3f}, counters, true);
        for (std::size_t i = 0; i < 4; ++i)
            drawn += pass.GetCascade(i).m_renderFlag ? '1' : '0';
        drawn += ' ';
    }
    // One group per frame, cascade 0 first. Intervals of 1 draw in each frame, interval 2 draws in
    // frames 2, 4 and 6, and interval 3 in frames 3 and 6.
    EXPECT_EQ(drawn, "1100 1110 1101 1110 1100 1111 ");
    // Without the caching flag every cascade is fitted again.
    pass.GetSettings().flags[1] = 0;
    // The sixth frame has just fitted all four, so with caching still on this call would give
    // 1100. Seeing four set flags therefore shows that the cleared flag overrides the reuse
    // argument.
    pass.UpdateCascades(SunTestCamera(), {0.3f, -0.9f, 0.3f}, counters, true);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(pass.GetCascade(i).m_renderFlag) << i;
}

// Rebuilds the shader block independently from the cascade matrices. The tolerances allow for the
// float storage of the real block.
TEST(SunShadowObjectTest, ConstantsEqualABlockBuiltInDoubles)
{
    SunShadowPass pass(nullptr, nullptr);
    SunShadowSettings settings;
    settings.cascadeSize = 512;
    settings.depthBias = {-0.006f, -0.005f, -0.0045f, -0.004f};
    pass.Configure(settings);
    pass.ApplySettings(settings);
    std::array<std::uint32_t, 4> counters{};
    pass.UpdateCascades(SunTestCamera({100.0f, 50.0f, -20.0f}), {0.36f, -0.8f, 0.48f}, counters, false);
    // Fitting comes before FillConstants because the block is compared below with the matrices
    // that the cascades hold after fitting.
    for (std::size_t i = 0; i < 4; ++i)
        pass.GetCascade(i).FitToCasters(nullptr);
    SunlightShadowsBlock block;
    pass.FillConstants(block);

    // A cascade size of 512 makes a 1,024 atlas, so one texel is 1 / 1,024 in texture coordinates.
    const double t = 1.0 / 1024.0;
    const double s = 512.0;
    EXPECT_NEAR(block.uMappingParams.x, t, 1e-9);
    EXPECT_NEAR(block.uMappingParams.y, 1.0 / (s - 2.0 * t), 1e-9);
    EXPECT_EQ(block.uMappingParams.w, 4.0f);
    const double split2 = pass.GetSplits()[2], split3 = pass.GetSplits()[3];
    // The fade starts four fifths of the way through the last cascade and is finished at the far
    // distance; z holds the reciprocal of that length, so a shader can multiply instead of divide.
    const double fadeStart = split2 + (split3 - split2) * 0.8;
    EXPECT_NEAR(block.uSunlightFadeAttenParams.x, fadeStart, 1e-2);
    EXPECT_NEAR(block.uSunlightFadeAttenParams.z, 1.0 / (17500.0 - fadeStart), 1e-8);
    EXPECT_NEAR(block.uLowShadowQualityDepth, 0.1 + (17500.0 - 0.1) * 0.7, 1e-2);
    for (std::size_t i = 0; i < 4; ++i) {
        const SunShadowCascadePass& cascade = pass.GetCascade(i);
        SunTestMatrix tile{};
        // Clip space runs from -1 to 1, so a scale of 0.25 would fill a half-wide quadrant
        // exactly. Taking off one texel leaves a border: cascade 0 covers 1 / 1,024 to 511 /
        // 1,024, which matches the inset viewport.
        const double b = 0.25 - t;
        tile[0][0] = b;
        tile[1][1] = b;
        tile[2][2] = 1.0;
        // The translation row centres the tile on its quadrant and adds the cascade's depth bias.
        // Cascade 1 is centred on (0.75, 0.25) and cascade 2 on (0.25, 0.75).
        tile[3] = {(i & 1) ? 0.75 : 0.25, i >= 2 ? 0.75 : 0.25, settings.depthBias[i], 1.0};
        const SunTestMatrix projTex = SunTestThen(SunTestDouble(cascade.m_view.uProjectionMatrix), tile);
        const SunTestMatrix viewProjTex = SunTestThen(
            SunTestThen(SunTestDouble(cascade.m_view.uViewMatrix), SunTestDouble(cascade.m_view.uProjectionMatrix)),
            tile);
        // A scale and an offset are enough for this product because the projection is orthographic
        // and the tile matrix does not mix axes.
        const math::Vector4& scale = block.uSunlightProjTexMatScale[i];
        EXPECT_NEAR(scale.x, projTex[0][0], 1e-7);
        EXPECT_NEAR(scale.y, projTex[1][1], 1e-7);
        EXPECT_NEAR(scale.z, projTex[2][2], 1e-7);
        EXPECT_NEAR(block.uSunlightProjTexMatOffset[i].z, projTex[3][2], 1e-5);
        EXPECT_EQ(block.uSunlightProjTexMatOffset[i].w, 0.0f);
        // The tolerance scales with entries above 1, since large translations lose absolute
        // precision in float.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(block.uSunlightViewProjTexMatrix[i].m[r][c], viewProjTex[r][c],
                            1e-5 * std::max(1.0, std::fabs(viewProjTex[r][c])))
                    << i << " " << r << c;
        // The w component holds the squared radius, which can be compared with a squared distance
        // without a square root.
        EXPECT_NEAR(block.uCascadeWorldBoundingSpheres[i].w, double(cascade.m_sphereRadius) * cascade.m_sphereRadius,
                    1e-3 * block.uCascadeWorldBoundingSpheres[i].w);
        // The first extents are pulled in by a texel while the checked maximum is the quadrant's
        // full edge. For cascade 3 that gives 513 / 1,024 for x, 1,023 / 1,024 for w, and 1 for z.
        const double x0 = (i & 1) * 0.5, y0 = (i >> 1) * 0.5;
        EXPECT_NEAR(block.uCascadeMinAtlasExtents[i].x, x0 + t, 1e-9);
        EXPECT_NEAR(block.uCascadeMinAtlasExtents[i].w, y0 + 0.5 - t, 1e-9);
        EXPECT_NEAR(block.uCascadeMaxAtlasExtents[i].z, x0 + 0.5, 1e-9);
    }
}

// ---- fitting ----

// A projection whose side slopes are (1, -1, 0.75, -0.75).
math::Matrix4 SunTestSlopedProjection()
{
    math::Matrix4 p;
    // The vertical slope is tan(atan(0.75)) = 0.75, and the aspect of 4 / 3 widens it to 0.75 * 4
    // / 3 = 1 horizontally.
    math::PerspectiveMatrix(p, 2.0f * std::atan(0.75f), 1.0f / 0.75f, 1.0f, 1000.0f, true);
    return p;
}

TEST(CascadeFittingTest, SlopesGiveTheSliceCorners)
{
    const std::array<float, 6> slopes = math::GetFrustumSlopes(SunTestSlopedProjection());
    EXPECT_NEAR(slopes[0], 1.0f, 1e-5f);
    EXPECT_NEAR(slopes[1], -1.0f, 1e-5f);
    EXPECT_NEAR(slopes[2], 0.75f, 1e-5f);
    EXPECT_NEAR(slopes[3], -0.75f, 1e-5f);
    math::Vector4 corners[8];
    SunShadowCascadePass::GetSliceCorners(corners, SunTestSlopedProjection(), 5.0f, 100.0f);
    // A corner is slope times depth: at depth 5 that is 5 and 3.75, at depth 100 it is 100 and 75.
    // The near four come first, and both rings start at positive x and y and go by way of negative
    // x.
    const float expected[8][3] = {{5, 3.75f, 5},    {-5, 3.75f, 5},    {-5, -3.75f, 5},    {5, -3.75f, 5},
                                  {100, 75, 100}, {-100, 75, 100}, {-100, -75, 100}, {100, -75, 100}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(corners[i].x, expected[i][0], 1e-3f) << i;
        EXPECT_NEAR(corners[i].y, expected[i][1], 1e-3f) << i;
        EXPECT_NEAR(corners[i].z, expected[i][2], 1e-3f) << i;
    }
}

TEST(CascadeFittingTest, PointLookAtTakesAUnitLengthTargetAsAPoint)
{
    // (0, 1, 0) is one unit from the origin: a look-at that reads it as a direction would look up.
    math::Matrix4 view;
    math::LookAtFromPoints(view, {10.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    const math::Vector4 target = math::ApplyMatrix(view, {0.0f, 1.0f, 0.0f, 1.0f});
    EXPECT_NEAR(target.x, 0.0f, 1e-4f);
    EXPECT_NEAR(target.y, 0.0f, 1e-4f);
    // The target must land on the view's forward axis at its true distance: 10 along x and 1 along
    // y give the square root of 101, about 10.05.
    EXPECT_NEAR(target.z, std::sqrt(101.0f), 1e-3f);
}

// Holds a pass, a light looking straight down and draw tables that tests fill with probe items.
// Tests go through cascade 1, pick its fit mode with Cascade and then call FitToSplit before
// reading or fitting the box.
class CascadeFitTest : public ::testing::Test {
protected:
    CascadeFitTest()
    {
        m_camera = SunTestCamera();
        math::LookAtMatrix(m_light, {0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 500.0f);
    }
    // The buckets refer to the items and their source, so they are emptied here, before member
    // destruction removes the items.
    ~CascadeFitTest() override { DrawList::ClearBuckets(m_tables); }

    SunShadowCascadePass& Cascade(std::uint32_t mode)
    {
        // The settings are written directly on the pass, without Configure. The size of 1,024 less
        // a border texel on both sides gives the 1,022 used by the snapping test.
        m_pass.GetSettings().fitMode = {mode, mode, mode, mode};
        m_pass.GetSettings().cascadeSize = 1024;
        return m_pass.GetCascade(1);
    }
    testing::PresetProbeItem& Item(std::uint32_t kind, math::Vector3 centre, math::Vector3 half, std::uint32_t bucket = 0)
    {
        // The name takes the count before the insertion and the sort key below takes it
        // afterwards, so the first item is i0 with key 1. Holding items by unique_ptr keeps the
        // returned references valid when the vector grows.
        m_items.push_back(std::make_unique<testing::PresetProbeItem>("i" + std::to_string(m_items.size()), &m_log,
                                                                     &m_targetPointer));
        testing::PresetProbeItem& item = *m_items.back();
        item.m_kind = kind;
        item.m_worldBox.centre = centre;
        item.m_worldBox.halfExtents = half;
        m_tables[PassType_ShadowMap][bucket].Add(m_items.size(), &item, &m_source);
        return item;
    }

    // Declared first so that it is built before the pass and the items, and destroyed after them.
    testing::ScopedStateLibrary m_library;
    ViewRecord m_camera;
    math::Matrix4 m_light;
    SunShadowPass m_pass{nullptr, nullptr};
    std::vector<std::string> m_log;
    BucketTable m_tables[kBucketTableCount];
    const render::RenderTarget_OGL* m_targetPointer = nullptr;
    testing::RecordingObject m_source{"s"};
    std::vector<std::unique_ptr<testing::PresetProbeItem>> m_items;
};

// A box made from the slice's bounding sphere keeps its size when the camera turns, which is the
// point of this mode. With no caster table, FitToCasters leaves the sphere's extents in place.
TEST_F(CascadeFitTest, StableModeBoxesTheSphere)
{
    SunShadowCascadePass& cascade = Cascade(2);
    cascade.FitToSplit(m_camera.view, m_camera.projection, 10.0f, 200.0f, m_light);
    const float r = cascade.m_sphereRadius;
    EXPECT_GT(r, 0.0f);
    EXPECT_EQ(cascade.m_boxMin.x, -r);
    EXPECT_EQ(cascade.m_boxMax.z, r);
    cascade.FitToCasters(nullptr);
    EXPECT_EQ(cascade.m_boxMin.y, -r);
    EXPECT_EQ(cascade.m_boxMax.y, r);
    // The culling frustum reaches toward the sun by the depth extension: a point 5,000 above the
    // slice's centre is inside, one 12,000 above is not.
    const math::Vector3 c = cascade.m_sphereCentre;
    // The plane normals point inwards, so one negative signed distance is enough to put a point
    // outside.
    const auto inside = [&cascade](const math::Vector3& p) {
        for (const math::Plane& plane : cascade.m_frustum.planes)
            if (math::Dot(plane.Normal(), p) + plane.d < 0.0f)
                return false;
        return true;
    };
    EXPECT_TRUE(inside(c));
    EXPECT_TRUE(inside({c.x, c.y + 5000.0f, c.z}));
    EXPECT_FALSE(inside({c.x, c.y + 12000.0f, c.z}));
}

// Snapping keeps a fixed world point at the same place within a texel as the camera moves;
// otherwise shadow edges would shimmer.
TEST_F(CascadeFitTest, SnappingMovesTheProjectionByWholeTexels)
{
    SunShadowCascadePass& cascade = Cascade(0);
    cascade.FitToSplit(m_camera.view, m_camera.projection, 10.0f, 200.0f, m_light);
    cascade.FitToCasters(nullptr);
    // The world origin lands on a texel corner of the 1,022-texel viewport.
    const math::Vector4 o = math::ApplyMatrix(cascade.m_view.uViewProjMatrix, {0.0f, 0.0f, 0.0f, 1.0f});
    // Two clip units span 1,022 texels, so this is the origin's distance from the viewport centre
    // in texels, which has to be a whole number.
    const float a = o.x * 1022.0f / 2.0f;
    const float b = o.y * 1022.0f / 2.0f;
    EXPECT_NEAR(a, std::round(a), 2e-3f);
    EXPECT_NEAR(b, std::round(b), 2e-3f);
    // The Part's numbers: clip x 0.3 rounds 153.3 to 153, lowering column 3 x by 0.6 / 1,022.
    const float shift = 2.0f / 1022.0f * (std::round(153.3f) - 153.3f);
    EXPECT_NEAR(shift, -0.6f / 1022.0f, 1e-7f);
}

TEST_F(CascadeFitTest, CasterModeTakesTheCastersSideAndMovingItemsGrow)
{
    SunShadowCascadePass& cascade = Cascade(1);
    cascade.FitToSplit(m_camera.view, m_camera.projection, 10.0f, 200.0f, m_light);
    const math::Vector4 before = cascade.m_boxMax;
    const math::Vector4 beforeMin = cascade.m_boxMin;
    // A caster well inside the left half (in light space x), no receiver.
    math::Vector3 lightMid{(beforeMin.x + before.x) * 0.5f, (beforeMin.y + before.y) * 0.5f, 0.0f};
    math::Matrix4 inverseLight = m_light;
    math::Matrix4Inverse(inverseLight);
    // The centre is chosen in light space, 5 in from the box's low x side, and taken back to world
    // space. The light's axes run along the world axes, so the half extent of 2 makes it span 3 to
    // 7 from that side.
    const math::Vector3 world =
        math::ApplyMatrix(inverseLight, {beforeMin.x + 5.0f, lightMid.y, (beforeMin.z + before.z) * 0.5f, 1.0f}).Xyz();
    Item(kDrawKind_Caster, world, {2.0f, 2.0f, 2.0f});
    math::AABB casters = math::AABB::Empty(), receivers = math::AABB::Empty();
    cascade.GatherCasterBoxes(casters, receivers, m_tables[PassType_ShadowMap]);
    EXPECT_NEAR(casters.max.x - casters.min.x, 4.0f, 1e-3f);
    EXPECT_TRUE(receivers.IsEmpty());
    // Here the box shrinks to the caster's far side at 5 + 2 = 7, while both depth ends stay as
    // FitToSplit left them.
    cascade.FitToCasters(&m_tables[PassType_ShadowMap]);
    EXPECT_NEAR(cascade.m_boxMax.x, beforeMin.x + 7.0f, 1e-2f);
    EXPECT_EQ(cascade.m_boxMax.z, before.z);  // no receivers: the far plane stays
    EXPECT_EQ(cascade.m_boxMin.z, beforeMin.z);

    m_items.back()->m_kind = kDrawKind_Caster | kDrawKind_Moving;
    // Starting from an empty box keeps the first measurement out of the second. A moving caster is
    // widened by a quarter, so a width of 4 becomes 5.
    casters = math::AABB::Empty();
    cascade.GatherCasterBoxes(casters, receivers, m_tables[PassType_ShadowMap]);
    EXPECT_NEAR(casters.max.x - casters.min.x, 5.0f, 1e-3f);
}

TEST_F(CascadeFitTest, BeginClearsOnlyWhenAskedAndPublishesTheDepthRange)
{
    SunShadowCascadePass& cascade = Cascade(0);
    cascade.FitToSplit(m_camera.view, m_camera.projection, 10.0f, 200.0f, m_light);
    // The box is set by hand so that the published numbers are exact: x is near times far, -10 *
    // 250 = -2,500, and y is near minus far, -10 - 250 = -260.
    cascade.m_boxMin = {-50.0f, -50.0f, -10.0f, 1.0f};
    cascade.m_boxMax = {50.0f, 50.0f, 250.0f, 1.0f};
    Renderer renderer;
    EffectRegistry registry{[](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false};
    RenderList list;
    render::DrawState state;
    ASSERT_TRUE(cascade.Begin(state, nullptr, registry, list, m_tables));
    EXPECT_FLOAT_EQ(cascade.m_view.uZBufferParams.x, -2500.0f);
    EXPECT_FLOAT_EQ(cascade.m_view.uZBufferParams.y, -260.0f);
    EXPECT_FLOAT_EQ(cascade.m_view.uZBufferParams.z, 250.0f);
    EXPECT_FLOAT_EQ(cascade.m_view.uZBufferParams.w, -10.0f);
    // Buckets 0, 1, 8, 4, 2 and 5 in that order; the first culls front faces; 3 is not drawn.
    for (std::uint32_t bucket : {5u, 2u, 4u, 8u, 1u, 0u, 3u})
        Item(kDrawKind_Caster, {0, 0, 0}, {1, 1, 1}, bucket);
    // Items were added in the reverse of the drawing order, so a correct run logs i5 down to i0.
    // The item in bucket 3 is i6 and must be absent, hence six entries instead of seven.
    cascade.Render(renderer, state, registry, list, m_tables);
    state.Release();
    ASSERT_EQ(m_log.size(), 6u);
    const std::string order[6] = {"i5", "i4", "i3", "i2", "i1", "i0"};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(m_log[i].substr(0, 2), order[i]) << m_log[i];
    // The r numbers differ between the first two draws, so the raster state has to change between
    // bucket 0 and bucket 1.
    EXPECT_NE(m_log[0].find(" r6 "), std::string::npos) << m_log[0];
    EXPECT_NE(m_log[1].find(" r5 "), std::string::npos) << m_log[1];
}

// ---- caster list ----

TEST(SunShadowCasterListTest, SplitWeightScaleRoundsToFifths)
{
    // The first argument is rounded to a fifth and then multiplies the second. 0.5 * 5 = 2.5
    // rounds up to 3, giving 0.6; 0.05 * 5 = 0.25 rounds to 0. The second argument is not rounded,
    // as 0.55 shows.
    EXPECT_FLOAT_EQ(SunShadowCasterList::ScaledSplitLambda(0.5f, 1.0f), 0.6f);
    EXPECT_FLOAT_EQ(SunShadowCasterList::ScaledSplitLambda(1.0f, 0.55f), 0.55f);
    EXPECT_FLOAT_EQ(SunShadowCasterList::ScaledSplitLambda(0.05f, 0.55f), 0.0f);
}

// Runs the visibility test one cascade at a time against a camera frustum and a small or large sun
// frustum. Calls within a test share m_bytes, so their order matters: a finer cascade must be
// asked before a coarser one.
class SunVisibilityTest : public ::testing::Test {
protected:
    SunVisibilityTest()
    {
        // A camera at (0, 10, 0) looking along +z, seeing 10..1,000.
        ViewRecord camera = SunTestCamera({0.0f, 10.0f, 0.0f});
        math::PerspectiveMatrix(camera.projection, 1.0f, 1.0f, 10.0f, 1000.0f, true);
        m_camera.SetFromMatrix(camera.view, camera.projection);
        // Cascade frustums: a wide box seen from the sun above.
        math::Matrix4 view;
        math::LookAtMatrix(view, {0.0f, 500.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 500.0f);
        math::Matrix4 small, large;
        // The small box reaches 100 to the sides and the large one 2,000, so an object near the
        // middle lies wholly in both.
        math::Matrix4::Orthographic(small, -100.0f, 100.0f, -100.0f, 100.0f, 0.0f, 1000.0f, true);
        math::Matrix4::Orthographic(large, -2000.0f, 2000.0f, -2000.0f, 2000.0f, 0.0f, 1000.0f, true);
        m_small.SetFromMatrix(view, small);
        m_large.SetFromMatrix(view, large);
        m_test.camera = &m_camera;
        // A shadow moves 2 along +z for each unit it falls.
        m_test.sunDirection = math::Normalised({0.0f, -1.0f, 2.0f});
    }
    bool Test(const math::Frustum& frustum, std::int32_t cascade, const math::OBB& box)
    {
        m_test.cascade = cascade;
        return m_test(m_bytes, nullptr, frustum, SunShadowCasterList::kFirstSlot + cascade, math::AABB{}, box);
    }
    static math::OBB Box(math::Vector3 centre, math::Vector3 half)
    {
        math::OBB box;
        box.centre = centre;
        box.halfExtents = half;
        return box;
    }

    math::Frustum m_camera, m_small, m_large;
    SunShadowVisibility m_test;
    // Remembers between calls which cascades held the object; zero it before testing an unrelated
    // sequence.
    std::uint8_t m_bytes[10] = {};
};

TEST_F(SunVisibilityTest, FinerCascadesKeepWhatTheyHoldWholly)
{
    const math::OBB box = Box({0.0f, 5.0f, 50.0f}, {2.0f, 2.0f, 2.0f});
    EXPECT_TRUE(Test(m_small, 0, box));
    // The call for cascade 0 recorded the object as wholly held, and 0 is at least two finer than
    // 3, so the coarser cascade drops it.
    EXPECT_TRUE(Test(m_large, 3, box) == false);  // inside cascade 0 and 3: left to cascade 0
    std::fill(std::begin(m_bytes), std::end(m_bytes), 0);
    EXPECT_TRUE(Test(m_small, 2, box));
    EXPECT_TRUE(Test(m_large, 3, box));  // cascade 2 is not two finer than 3
    EXPECT_FALSE(Test(m_small, 0, Box({5000.0f, 5.0f, 50.0f}, {2.0f, 2.0f, 2.0f})));
}

TEST_F(SunVisibilityTest, ATallObjectOutsideTheViewWhoseShadowReachesInIsKept)
{
    // Behind the camera (z -300), 400 high: its shadow runs along +z far into the view.
    EXPECT_TRUE(Test(m_large, 0, Box({0.0f, 400.0f, -300.0f}, {5.0f, 5.0f, 5.0f})));
    // A low object behind the camera throws its shadow nowhere near the view.
    EXPECT_FALSE(Test(m_large, 0, Box({0.0f, 3.0f, -300.0f}, {1.0f, 1.0f, 1.0f})));
    // A sun at the horizon has no ground point: the object is kept (else its shadow line would run
    // off sideways behind the camera and drop it).
    for (const math::Vector3& horizon : {math::Vector3{0.0f, 0.0f, 1.0f}, math::Vector3{1.0f, 1e-7f, 0.0f}}) {
        // The second direction has a y of 1e-7, not exactly zero, so nearly level suns must be
        // treated like level ones.
        m_test.sunDirection = horizon;
        EXPECT_TRUE(Test(m_large, 0, Box({0.0f, 3.0f, -300.0f}, {1.0f, 1.0f, 1.0f})));
    }
}

}  // namespace
}  // namespace kor::graphics
