// Sky models on the real renderer (Mesa under Xvfb): built models drawn by a sky instance into its
// map, on the far plane around the viewer, tinted by the sky's brightness and cross-faded.
#include "core/math/Colour.h"
#include "graphics/models/MeshGroupGeometry.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelParts.h"
#include "graphics/models/ModelSky.h"
#include "graphics/models/PrimitiveGeometry.h"
#include "graphics/models/testing/BuildingProgramSource.h"
#include "graphics/models/testing/ModelRecordWriter.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/InstalledShaderTexts.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/PassType.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SkyBox.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kor::graphics {
namespace {

// A box of half size 16 around the origin in one colour (HSL 16-bit) that its primitives take from
// the record's vertex colours, two primitives of three faces each with the given sort bytes (no
// normals: the model program's key light leaves the colour as it is).
kor::shared_ptr<AssetModel> MakeSkyBoxModel(std::uint16_t colour, std::uint8_t firstSort = 0,
                                            std::uint8_t secondSort = 0)
{
    constexpr std::int16_t h = 16;
    constexpr std::int16_t corners[6][4][3] = {
        {{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}},     {{-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h}},
        {{-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, -h}},     {{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}},
        {{h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h}},     {{-h, -h, -h}, {-h, -h, h}, {-h, h, h}, {-h, h, -h}},
    };
    DecodedModelRecord record;
    record.header.version = 5;
    record.header.geometryFlags = kRecordColours;
    record.blocks.emplace_back();
    RecordPrimitive first;
    first.flags = kRecordColours;
    first.sortByte = firstSort;
    RecordPrimitive second = first;
    second.sortByte = secondSort;
    for (std::uint32_t face = 0; face < 6; ++face) {
        for (const auto& corner : corners[face]) {
            RecordVertex v;
            for (int axis = 0; axis < 3; ++axis)
                v.position[axis] = corner[axis];
            v.alpha = 255;
            v.colour = colour;
            record.blocks[0].vertices.push_back(v);
        }
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
            (face < 3 ? first : second).indices.push_back(face * 4 + i);
    }
    record.primitives = {first, second};
    const std::vector<std::uint8_t> bytes = testing::ModelRecordWriter::Write(record);
    auto model = kor::MakeShared<Model>();
    EXPECT_TRUE(model->Decode(bytes.data(), bytes.size()));
    model->ComputeBounds();
    for (const LodPrimitiveHandle& primitive : model->lodMeshes[0]->primitives) {
        PrimitiveGeometry& geometry = *primitive->GetGeometry();
        EXPECT_TRUE(geometry.hasColours);
        geometry.ApplyColours(0, static_cast<std::uint32_t>(geometry.indices.size()), 64, 0, 0);
    }
    model->ApplyMaterials(nullptr, nullptr);
    model->QueueUpload();
    model->WaitForUpload();
    EXPECT_EQ(model->GetLoadState(), ModelLoadState::Ready);
    return model;
}

using SkyRgb = std::array<double, 3>;

SkyRgb SkyPixelRgb(std::uint32_t pixel)
{
    return {static_cast<double>(pixel >> 24 & 0xFF), static_cast<double>(pixel >> 16 & 0xFF),
            static_cast<double>(pixel >> 8 & 0xFF)};
}

void ExpectNearRgb(const SkyRgb& actual, const SkyRgb& expected, const char* what)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[c], expected[c], 2.0) << what << ", channel " << c;
}

class SkyModelGlTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        if (IsSkipped())
            return;
        InstallStoredShaderTexts();
        RendererSetup setup;
        setup.hardwareThreads = 2;
        setup.context = m_context;
        renderer = std::make_unique<Renderer>(std::move(setup));
        renderer->SetRenderSize(kTargetSize, kTargetSize);
        renderer->InitPasses();
        registry.SetFeature(static_cast<std::uint32_t>(Feature::TEXTURE_ALBEDO_GLOBAL), true);
        registry.SetFeature(static_cast<std::uint32_t>(Feature::TRANSITIONS), true);
    }
    void TearDown() override
    {
        if (renderer) {
            renderer->Shutdown();
            renderer.reset();
        }
        programs.built.clear();
        ViewGLFixture::TearDown();
    }

    // The instance's map after one render, seen from a viewer far from the origin looking along z.
    std::vector<std::uint8_t> RenderSky(SkyBox& skies, SkyBoxInstance& sky)
    {
        skies.m_view.position = {4000.0f, 300.0f, -2500.0f};
        math::LookAtMatrix(skies.m_view.view, skies.m_view.position, {4000.0f, 300.0f, -2400.0f},
                           {0.0f, 1.0f, 0.0f}, 0.0f);
        math::PerspectiveMatrix(skies.m_view.projection, 1.2f, 1.0f, 1.0f, 1000.0f, true);
        skies.RenderToMap(registry, kTargetSize, kTargetSize);
        m_context->Flush();
        return ReadTarget(*sky.m_mapTarget);
    }

    std::unique_ptr<Renderer> renderer;
    EffectRegistry registry{[](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false};
    testing::BuildingProgramSource programs;
};

// The features of a sky primitive's program.
TEST(ModelSkyTest, ProgramFeaturesPushToTheFarPlaneWithoutSceneLighting)
{
    const FeatureMask mask = ModelSky::ProgramFeatures();
    EXPECT_TRUE(mask.Test(Feature::PUSH_TO_FARPLANE));
    EXPECT_TRUE(mask.Test(Feature::TINT));
    EXPECT_TRUE(mask.Test(Feature::VIEW_TRANSFORMS));
    for (Feature off : {Feature::IRRADIANCE_LIGHTING, Feature::POINT_LIGHTING, Feature::SUNLIGHT_SHADOWS,
                        Feature::FOG_DISTANCE, Feature::SSAO, Feature::GLOBAL_ENVIRONMENTMAPPING})
        EXPECT_FALSE(mask.Test(off));
    ModelSky notAModel({});
    EXPECT_FALSE(notAModel.IsReady());
    EXPECT_TRUE(notAModel.GetPrimitiveOrderKeys().empty());
}

// A pass's program keeps the sky's own features as far as the pass's set has them; a billboard
// group's follows its requested forward features, with sunlight from the set's light scattering
// and no HDR scaling while bloom is off.
TEST(ModelSkyTest, PassAndGroupProgramsFollowTheFeatureSet)
{
    FeatureMask set;
    for (Feature on : {Feature::VIEW_TRANSFORMS, Feature::LIGHT_SCATTERING, Feature::SUNLIGHT_DIRECT_LIGHTING,
                       Feature::HDR_SCALE, Feature::FOG_DISTANCE})
        set.Set(on);
    const FeatureMask pass = ModelSky::PassProgramFeatures(set, true);
    EXPECT_TRUE(pass.Test(Feature::VIEW_TRANSFORMS));
    EXPECT_TRUE(pass.Test(Feature::PUSH_TO_FARPLANE));
    EXPECT_TRUE(pass.Test(Feature::TINT));
    EXPECT_FALSE(pass.Test(Feature::FOG_DISTANCE));
    EXPECT_FALSE(pass.Test(Feature::LIGHT_SCATTERING));
    const FeatureMask bare = ModelSky::PassProgramFeatures(FeatureMask{}, true);
    EXPECT_FALSE(bare.Test(Feature::VIEW_TRANSFORMS));
    EXPECT_TRUE(bare.Test(Feature::PUSH_TO_FARPLANE));
    EXPECT_TRUE(bare.Test(Feature::TINT));

    FeatureMask requested;
    for (Feature on : {Feature::VIEW_TRANSFORMS, Feature::HDR_SCALE, Feature::FOG_DISTANCE, Feature::SUNLIGHT_SHADOWS})
        requested.Set(on);
    struct Case {
        const char* what;
        bool scattering;
        bool bloom;
        bool sunlight;
        bool hdr;
    };
    for (const Case& c : {Case{"scattering, bloom", true, true, true, true}, Case{"no scattering", false, true, false, true},
                          Case{"bloom off", true, false, true, false}}) {
        SCOPED_TRACE(c.what);
        FeatureMask features = set;
        if (!c.scattering)
            features.Clear(Feature::LIGHT_SCATTERING);
        FeatureMask withSun = requested;
        withSun.Set(Feature::SUNLIGHT_DIRECT_LIGHTING);
        const FeatureMask group = ModelSky::GroupProgramFeatures(c.scattering ? requested : withSun, features, c.bloom);
        EXPECT_EQ(group.Test(Feature::SUNLIGHT_DIRECT_LIGHTING), c.sunlight);
        EXPECT_EQ(group.Test(Feature::HDR_SCALE), c.hdr);
        EXPECT_TRUE(group.Test(Feature::FOG_DISTANCE));
        // What the set lacks stays out.
        EXPECT_FALSE(group.Test(Feature::SUNLIGHT_SHADOWS));
    }
}

// One model fills the map around the viewer; two cross-fading at weight 0.25 give the blend of
// their colours as the draws lay them (the previous sky at alpha 0.75 over the clear colour, the
// next at 0.25 over that); the brightness offset tints the sky toward grey.
TEST_F(SkyModelGlTest, TwoSkyModelsCrossFadeAsTheirColoursBlend)
{
    std::uint64_t now = 0;
    SkyBox skies(*renderer, [&now] { return now; });
    kor::shared_ptr<SkyBoxInstance> sky = skies.GetCachedResource(5);
    sky->m_passMask = ~0u;
    auto first = kor::MakeShared<ModelSky>(MakeSkyBoxModel(math::RgbToHsl16(0xB04020), 7, 2), &programs);
    auto second = kor::MakeShared<ModelSky>(MakeSkyBoxModel(math::RgbToHsl16(0x2050A0)), &programs);
    ASSERT_TRUE(first->IsReady());
    EXPECT_EQ(first->GetPrimitiveOrderKeys(), (std::vector<std::int32_t>{7, 2}));

    sky->Update(first, 0, now);
    EXPECT_TRUE(sky->HasContent());
    ASSERT_EQ(sky->m_previousOrder.size(), 2u);
    EXPECT_EQ(sky->m_previousOrder[0].primitive, 1u) << "the lower order key draws first";
    const std::vector<std::uint8_t> firstMap = RenderSky(skies, *sky);
    EXPECT_EQ(first->GetBatchCount(), 2u);
    const SkyRgb a = SkyPixelRgb(PixelAt(firstMap, 32, 32));
    ExpectNearRgb(SkyPixelRgb(PixelAt(firstMap, 2, 61)), a, "one colour everywhere");

    sky->Update(second, 0, now);
    const SkyRgb b = SkyPixelRgb(PixelAt(RenderSky(skies, *sky), 32, 32));
    double difference = 0.0;
    for (int c = 0; c < 3; ++c)
        difference += std::abs(a[c] - b[c]);
    ASSERT_GT(difference, 60.0) << "the two skies must differ: " << a[0] << " " << a[1] << " " << a[2] << " / " << b[0] << " " << b[1] << " " << b[2];

    sky->Update(first, 0, now);
    sky->Update(second, 1000, now);
    now = 250;
    EXPECT_FLOAT_EQ(sky->BlendWeight(now, true), 0.25f);
    const std::vector<std::uint8_t> blended = RenderSky(skies, *sky);
    SkyRgb expected;
    for (int c = 0; c < 3; ++c)
        expected[c] = 0.25 * b[c] + 0.75 * (0.75 * a[c] + 0.25 * 0.0);
    ExpectNearRgb(SkyPixelRgb(PixelAt(blended, 32, 32)), expected, "cross-fade at 0.25");
    ExpectNearRgb(SkyPixelRgb(PixelAt(blended, 60, 3)), expected, "cross-fade at a corner");

    // The brightness offset becomes the shading vector: the tint mixes the colour halfway to grey.
    sky->Update(first, 0, now);
    sky->m_brightnessOffset = 0.5f;
    const SkyRgb tinted = SkyPixelRgb(PixelAt(RenderSky(skies, *sky), 32, 32));
    EXPECT_EQ(first->GetShading(), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
    for (int c = 0; c < 3; ++c)
        expected[c] = 0.5 * a[c] + 0.5 * 127.5;
    ExpectNearRgb(tinted, expected, "tinted by the brightness");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    skies.Shutdown();
}

// A sky model's billboard group draws into the sky's map with the billboard program, after the
// model's primitives: a red quad straight ahead of the viewer (600 ahead, 300 either side) covers
// the middle of the map, the box's colour stays at the corners. A group whose quad hangs on a bone
// draws the same with the program that reads bones (at rest).
TEST_F(SkyModelGlTest, ASkyModelsBillboardGroupDrawsIntoTheMap)
{
    for (const bool boned : {false, true}) {
        SCOPED_TRACE(boned ? "boned" : "without bones");
        SkyBox skies(*renderer, [] { return std::uint64_t{0}; });
        kor::shared_ptr<SkyBoxInstance> sky = skies.GetCachedResource(6);
        sky->m_passMask = ~0u;
        kor::shared_ptr<AssetModel> asset = MakeSkyBoxModel(math::RgbToHsl16(0x2050A0));
        auto* model = dynamic_cast<Model*>(asset.Get());
        ASSERT_NE(model, nullptr);
        MeshGroupHandle group = MeshGroup::Make(model);
        group->geometry = kor::MakeShared<MeshGroupGeometry>();
        MeshGroupGeometry& quads = *group->geometry;
        constexpr float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& corner : kCorners) {
            BillboardVertex v;
            v.position[2] = 600.0f;
            v.colour[0] = 255;
            v.colour[3] = 255;
            v.corner[0] = corner[0] * 300.0f;
            v.corner[1] = corner[1] * 300.0f;
            v.bone = boned ? 1 : 0;
            quads.vertices.push_back(v);
            quads.bounds.Grow({v.position[0], v.position[1], v.position[2]});
        }
        for (std::uint16_t i : {0, 2, 1, 0, 3, 2})
            quads.indices.push_back(i);
        quads.colours.push_back(0);
        quads.alphas.push_back(255);
        if (boned)
            quads.boneCounter = 2;
        ASSERT_TRUE(quads.Upload());
        model->meshGroups.push_back(std::move(group));

        auto skyModel = kor::MakeShared<ModelSky>(asset, &programs);
        sky->Update(skyModel, 0, 0);
        // With bloom off the group's program drops HDR scaling though the set has it.
        constexpr auto kHdrScale = static_cast<std::uint32_t>(Feature::HDR_SCALE);
        registry.SetFeature(kHdrScale, true);
        registry.SetFeature(static_cast<std::uint32_t>(Feature::ANIMATION_VERTEX), boned);
        ASSERT_NE(renderer->m_postSettings.GetTop(), nullptr);
        renderer->m_postSettings.GetTop()->toneMap.bloom = false;
        const std::vector<std::uint8_t> map = RenderSky(skies, *sky);
        EXPECT_EQ(skyModel->GetGroupBatchCount(), 1u);
        ASSERT_EQ(skyModel->GetGroupPrograms().size(), 1u);
        const FeatureMask groupMask = skyModel->GetGroupPrograms()[0]->mask;
        EXPECT_FALSE(groupMask.Test(Feature::HDR_SCALE));
        EXPECT_EQ(groupMask.Test(Feature::ANIMATION_VERTEX), boned);
        // The group was prepared with the forward features it requests, HDR scaling among them.
        EXPECT_TRUE(model->meshGroups[0]->programSet.m_entries[PassType_ForwardLighting].requested.Test(
            Feature::HDR_SCALE));
        ExpectNearRgb(SkyPixelRgb(PixelAt(map, 32, 32)), {255.0, 0.0, 0.0}, "the quad ahead");
        const SkyRgb corner = SkyPixelRgb(PixelAt(map, 1, 1));
        EXPECT_LT(corner[0], 100.0) << "the box's blue at the corner";
        EXPECT_GT(corner[2], corner[0]);
        skies.Shutdown();
    }
}

// Each pass holds the program of its own feature set: a change of the set asks for a program with
// the new mask at the next draw.
TEST_F(SkyModelGlTest, APassAsksForANewProgramWhenItsFeatureSetChanges)
{
    SkyBox skies(*renderer, [] { return std::uint64_t{0}; });
    kor::shared_ptr<SkyBoxInstance> sky = skies.GetCachedResource(7);
    sky->m_passMask = ~0u;
    auto skyModel = kor::MakeShared<ModelSky>(MakeSkyBoxModel(math::RgbToHsl16(0x2050A0)), &programs);
    sky->Update(skyModel, 0, 0);
    constexpr auto kViewTransforms = static_cast<std::uint32_t>(Feature::VIEW_TRANSFORMS);
    const std::vector<std::uint8_t> before = RenderSky(skies, *sky);
    const ShaderProgram* first = skyModel->GetPassProgram(PassType_ForwardLighting);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->mask.Test(Feature::VIEW_TRANSFORMS));
    EXPECT_TRUE(first->mask.Test(Feature::PUSH_TO_FARPLANE));
    EXPECT_EQ(skyModel->GetPassProgram(PassType_Reflection), nullptr);

    registry.SetFeature(kViewTransforms, true);
    const std::vector<std::uint8_t> map = RenderSky(skies, *sky);
    const ShaderProgram* second = skyModel->GetPassProgram(PassType_ForwardLighting);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->mask.Test(Feature::VIEW_TRANSFORMS));
    EXPECT_EQ(second->mask, ModelSky::PassProgramFeatures(registry.GetActive(), true));
    ExpectNearRgb(SkyPixelRgb(PixelAt(map, 32, 32)), SkyPixelRgb(PixelAt(before, 32, 32)), "the same sky");
    skies.Shutdown();
}

}  // namespace
}  // namespace kor::graphics
