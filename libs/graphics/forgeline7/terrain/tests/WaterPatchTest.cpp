// Water patches: the parameter block from the settings, the upload, the submission to recording
// buckets and the program chosen per pass from a counting program source.
#include "graphics/forgeline7/terrain/WaterPatch.h"

#include "core/testing/CapturedLog.h"
#include "graphics/shaders/effects/CausticsEffect.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/WaterEffects.h"
#include "graphics/shaders/effects/WaterViewEffects.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/PassType.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/TextureDefinitions.h"
#include "graphics/view/testing/RecordingKit.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/vertex/VertexLayout.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

using F = Feature;

// Records each program request a patch makes instead of building anything. Each call gets a new
// ShaderProgram object that was never compiled, so the patch has a handle to keep in its pass
// entry, and a test can tell from the number of calls whether a later Submit asked again or used
// the handle it had.
class CountingWaterSource final : public TerrainProgramSource {
public:
    // The mask is held by value, so a recorded request stays as it was when the view's features
    // are changed later in the same test.
    struct Call {
        std::uint32_t type;
        FeatureMask mask;
        std::uint8_t flags;
        std::uint8_t tag;
    };
    // The request passes flags before tag, while the ShaderProgram constructor takes the tag
    // first; swapping them would still compile, as both are bytes. The stride check uses EXPECT
    // because an ASSERT returns void and can't be used in a function that returns a handle.
    ProgramHandle GetProgram(std::uint32_t programType, EffectRegistry*, const FeatureMask& mask,
                             const render::VertexLayout& layout, std::uint8_t flags, std::uint8_t tag) override
    {
        EXPECT_EQ(layout.GetStrides()[0], 32u);
        calls.push_back({programType, mask, flags, tag});
        return MakeShared<ShaderProgram>(programType, mask, tag, flags);
    }
    // Requests in the order they came. The tests index this by the order of the passes that drew,
    // so a pass that asks twice or not at all shifts the later entries.
    std::vector<Call> calls;
};

// A block built with no settings at all, so each value read below comes from its own construction.
// The comparisons are exact because the values are stored constants, not results of arithmetic.
TEST(WaterEnvironmentBlockTest, ConstructionHoldsTheEnvironmentDefaults)
{
    const WaterEnvironmentBlock block;
    for (const auto& table : block.gradients)
        for (const WaterEnvironmentBlock::GradientEntry& entry : table) {
            EXPECT_EQ(entry.enabled, 1);
            EXPECT_EQ(entry.values, (std::array<float, 7>{1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f}));
            EXPECT_EQ(entry.reference, 0u);
        }
    EXPECT_EQ(block.blend, 0.25f);
    EXPECT_EQ(block.references, (std::array<std::uint64_t, 3>{}));
    EXPECT_EQ(block.scales, (std::array<float, 5>{1.0f, 0.0f, -1.0f, 0.0f, 1.0f}));
    for (const auto& group : block.colourGroups)
        EXPECT_EQ(group, (std::array<std::uint8_t, 16>{}));
    EXPECT_EQ(block.textureReferences, (std::array<std::uint64_t, 4>{}));
    EXPECT_EQ(block.intensity, 1.0f);
    EXPECT_EQ(block.intensitySpare, 0u);
    EXPECT_EQ(block.mapReferences, (std::array<std::uint64_t, 2>{}));
    EXPECT_EQ(block.active, 1);
    EXPECT_EQ(block.activeReference, 0u);
    EXPECT_EQ(block.activeIndex, 0);
    // These fifteen floats run in the order of the WaterParameters defaults: three extinction
    // depths (45, 75, 300), three opaque colour channels (0.616), eight caustics values from 5 to
    // 2300, then the visibility of 50. 3 + 3 + 8 + 1 gives 15, so a value added in the middle
    // moves the ones behind it.
    EXPECT_EQ(block.parameters, (std::array<float, 15>{45.0f, 75.0f, 300.0f, 0.616f, 0.616f, 0.616f, 5.0f, 0.18f,
                                                       2400.0f, 3.0f, 100.0f, 200.0f, 700.0f, 2300.0f, 50.0f}));
}

TEST(WaterParameters, DefaultsAndScalesFromTheSettings)
{
    WaterParameters defaults;
    EXPECT_EQ(defaults.extinctionDepths, (std::array<float, 3>{45.0f, 75.0f, 300.0f}));
    EXPECT_EQ(defaults.opaqueColour[0], 0.616f);
    EXPECT_EQ(defaults.visibility, 50.0f);
    EXPECT_EQ(defaults.caustics.front(), 5.0f);
    EXPECT_EQ(defaults.caustics.back(), 2300.0f);
    EXPECT_EQ(defaults.fade, -1.0f);

    WaterSettingsInput settings;
    // Slots 0 to 2 are the normal maps, slot 3 the foam and slot 4 the emissive map; -1 means that
    // no texture is referenced. Slot 1 has a size and a settings scale all the same, to show that
    // the missing reference alone makes its result 0.
    settings.textureIds = {3, -1, 5, 7, 9};
    settings.textureSizes = {256.0f, 512.0f, 128.0f, 64.0f, 32.0f};
    settings.normalMapScales = {2.0f, 2.0f, 0.5f};
    settings.foamScale = 4.0f;
    settings.emissiveScale = 0.25f;
    WaterParameters p;
    p.FillFrom(settings);
    // A normal map's scale is one over texture size times settings scale: 1 / (256 x 2) = 1/512
    // here, and 1 / (128 x 0.5) = 1/64 for slot 2. The divisors are powers of two, so the floats
    // are exact and EXPECT_EQ is enough.
    EXPECT_EQ(p.normalMapTextureScales[0], 1.0f / 512.0f);
    EXPECT_EQ(p.normalMapTextureScales[1], 0.0f) << "not referenced";
    EXPECT_EQ(p.normalMapTextureScales[2], 1.0f / 64.0f);
    // The foam takes the reciprocal of its settings scale alone, 1 / 4; its texture size of 64 has
    // no part in it. The emissive map does use its size: 1 / (32 x 0.25) = 1/8.
    EXPECT_EQ(p.foamScale, 0.25f);
    EXPECT_EQ(p.emissiveMapScale, 1.0f / 8.0f);
}

TEST(WaterParameters, AZeroDivisorGivesZeroAndIsLoggedOnce)
{
    // Capturing starts before the first FillFrom, because a report made once would otherwise be
    // gone before anything listened for it.
    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    WaterSettingsInput settings;
    settings.textureIds = {3, 4, 5, 7, 9};
    // Each zero sits in a different factor: slot 0 has no size, slot 1 gets a settings scale of 0,
    // the foam scale is 0 and the emissive size is 0. Slot 2 keeps two usable factors, which shows
    // that one zero doesn't spoil its neighbours.
    settings.textureSizes = {0.0f, 256.0f, 256.0f, 64.0f, 0.0f};
    settings.normalMapScales = {1.0f, 0.0f, 1.0f};
    settings.foamScale = 0.0f;
    WaterParameters p;
    p.FillFrom(settings);
    EXPECT_EQ(p.normalMapTextureScales[0], 0.0f) << "texture size 0";
    EXPECT_EQ(p.normalMapTextureScales[1], 0.0f) << "settings scale 0";
    EXPECT_EQ(p.normalMapTextureScales[2], 1.0f / 256.0f);
    EXPECT_EQ(p.foamScale, 0.0f);
    EXPECT_EQ(p.emissiveMapScale, 0.0f);
    WaterParameters again;
    // A second object filled from the same settings meets the same zeros again, so a report kept
    // per object or per call would show up as a second line.
    again.FillFrom(settings);
    std::size_t reports = 0;
    for (const std::string& line : log.Take())
        reports += line.find("water: a zero") != std::string::npos ? 1 : 0;
    // The bound is an upper one: a run in which no line was captured passes as well, so this
    // checks against repeats and not that the report is made.
    EXPECT_LE(reports, 1u) << "logged once";
}

// The row is packed as third value, fade, first, second, which is not the order of the fields.
// Four different inputs make any swap visible, and the false case shows that the fade's place is
// filled with 0 while the other three stay put.
TEST(WaterParameters, BrdfRowCarriesTheFadeOnlyWithTransitions)
{
    WaterParameters p;
    p.brdf1 = 0.5f;
    p.brdf2 = 0.25f;
    p.brdf3 = 2.0f;
    p.fade = -0.5f;
    EXPECT_EQ(p.BrdfRow(true), (std::array<float, 4>{2.0f, -0.5f, 0.5f, 0.25f}));
    EXPECT_EQ(p.BrdfRow(false), (std::array<float, 4>{2.0f, 0.0f, 0.5f, 0.25f}));
}

// The parameters reach the common and extinction effects; the common block's BRDF row reads
// (third value, fade, first, second), the fade only while transitions are on.
TEST(WaterProgram, ParametersAreHandedToTheWaterEffects)
{
    // The factory below captures the host by reference and two effects are built from it, so it is
    // declared before the registry and destroyed after it.
    EffectHost host;
    // Six features get their real effect and the others nullptr. The registry hands back the same
    // object on later lookups, which is why the pointers taken below can be checked again after
    // further HandOver calls.
    EffectRegistry registry(
        [&host](std::uint32_t feature) -> std::unique_ptr<Effect> {
            if (feature == static_cast<std::uint32_t>(F::WATER_COMMON))
                return std::make_unique<WaterCommonEffect>(host);
            if (feature == static_cast<std::uint32_t>(F::WATER_EXTINCTION_FOAM))
                return std::make_unique<WaterExtinctionFoamEffect>();
            if (feature == static_cast<std::uint32_t>(F::WATER_EMISSIVE))
                return std::make_unique<WaterEmissiveEffect>();
            if (feature == static_cast<std::uint32_t>(F::REFLECTION))
                return std::make_unique<PlanarReflectionEffect>();
            if (feature == static_cast<std::uint32_t>(F::CAUSTICS))
                return std::make_unique<CausticsEffect>(host);
            if (feature == static_cast<std::uint32_t>(F::WATER_NORMAL_MAPS))
                return std::make_unique<WaterNormalMapEffect>();
            return nullptr;
        },
        false);
    // The values set here differ from the defaults, so a field that isn't handed over shows as a
    // default in the effect. The extinction depths and the opaque colour are left alone and are
    // expected as 300 and 0.616.
    WaterParameters p;
    p.reflection = 0.75f;
    p.caustics = {6.0f, 0.25f, 2500.0f, 4.0f, 110.0f, 210.0f, 710.0f, 2310.0f};
    p.brdf1 = 0.5f;
    p.brdf2 = 0.25f;
    p.brdf3 = 2.0f;
    p.fade = -0.5f;
    p.normalMapTextureScales = {0.1f, 0.2f, 0.3f};
    p.flowNoiseScale = 0.4f;
    p.visibility = 12.0f;
    p.foamScale = 0.125f;
    p.emissiveFlowRotationDegrees = 90.0f;
    p.emissiveMapMode = 2;
    FeatureMask mask;
    mask.Set(F::WATER_COMMON);
    mask.Set(F::WATER_EXTINCTION_FOAM);
    mask.Set(F::WATER_EMISSIVE);
    // Called without texture units, this hands over numbers only. The parameters hold no textures
    // yet either, so the emissive block below must say that it has no map.
    WaterProgram::HandOver(p, mask, registry);
    auto* common = dynamic_cast<WaterCommonEffect*>(registry.GetEffect(static_cast<std::uint32_t>(F::WATER_COMMON)));
    ASSERT_NE(common, nullptr);
    const WaterCommonBlock block = common->BuildBlock();
    EXPECT_EQ(block.uWaterNormalBRDFParams.x, 2.0f);
    EXPECT_EQ(block.uWaterNormalBRDFParams.z, 0.5f);
    EXPECT_EQ(block.uWaterNormalBRDFParams.w, 0.25f);
    // The fade is checked on the effect's own field and not in the block's y, which is left out of
    // the row checks above.
    EXPECT_EQ(common->m_transition, -0.5f);
    EXPECT_EQ(block.uWaterNormalMapTextureScales_FlowNoiseScale.w, 0.4f);
    EXPECT_EQ(block.uWaterFeatureFlags.x, 1.0f);
    auto* extinction = dynamic_cast<WaterExtinctionFoamEffect*>(
        registry.GetEffect(static_cast<std::uint32_t>(F::WATER_EXTINCTION_FOAM)));
    ASSERT_NE(extinction, nullptr);
    const WaterExtinctionFoamBlock foam = extinction->BuildBlock();
    EXPECT_EQ(foam.uWaterExtinctionRGBDepthMetres.z, 300.0f);
    EXPECT_EQ(foam.uWaterExtinctionOpaqueWaterColour.x, 0.616f);
    EXPECT_EQ(foam.uWaterExtinctionVisibilityMetres, 12.0f);
    EXPECT_EQ(foam.uWaterFoamScaleFoamDepth[0], 0.125f);
    auto* emissive =
        dynamic_cast<WaterEmissiveEffect*>(registry.GetEffect(static_cast<std::uint32_t>(F::WATER_EMISSIVE)));
    ASSERT_NE(emissive, nullptr);
    const WaterEmissiveBlock glow = emissive->BuildBlock();
    // The rotation is given in degrees and reaches the shader in radians: 90 x pi / 180 =
    // 1.5707963. The conversion rounds, hence the float comparison with a tolerance.
    EXPECT_FLOAT_EQ(glow.uEmissiveFlowSpeed_EmissiveFlowRotation_EmissiveUVScale.y, 1.5707963f);
    EXPECT_EQ(glow.uEmissiveScale_MapRefractionDepth_EmissiveMapMode_EmissiveMapExists.z, 2.0f);
    EXPECT_EQ(glow.uEmissiveScale_MapRefractionDepth_EmissiveMapMode_EmissiveMapExists.w, 0.0f) << "no map";
    EXPECT_EQ(glow.uEmissiveMapScale_EmissiveUVMode[1], 1.0f);

    // Reflection and caustics only where the mask has them.
    auto* reflection = dynamic_cast<PlanarReflectionEffect*>(registry.GetEffect(static_cast<std::uint32_t>(F::REFLECTION)));
    auto* caustics = dynamic_cast<CausticsEffect*>(registry.GetEffect(static_cast<std::uint32_t>(F::CAUSTICS)));
    ASSERT_NE(reflection, nullptr);
    ASSERT_NE(caustics, nullptr);
    // The parameters already carry 0.75 for the reflection and 6 for the caustics, but the mask
    // has neither feature, so both effects must still hold their own 1 and 5. This has to be
    // checked before the bits are set below.
    EXPECT_EQ(reflection->m_block.uWaterReflectionStrength, 1.0f);
    EXPECT_EQ(caustics->m_scale, 5.0f);
    mask.Set(F::REFLECTION);
    mask.Set(F::CAUSTICS);
    WaterProgram::HandOver(p, mask, registry);
    EXPECT_EQ(reflection->m_block.uWaterReflectionStrength, 0.75f);
    EXPECT_EQ(reflection->m_block.uWaterReflectionMapContribution, 1.0f);
    const CausticsBlock block2 = caustics->BuildBlock();
    EXPECT_EQ(caustics->m_scale, 6.0f);
    // The caustics scale reaches the block as a thousandth, 6 to 0.006. The other values go over
    // unchanged: the second is the refraction scale, the third to the sixth fill the fade vector
    // (2500 in x, 210 in w) and the last two are the over-water fade.
    EXPECT_FLOAT_EQ(block2.uCausticsScale, 0.006f);
    EXPECT_EQ(block2.uCausticsRefractionScale, 0.25f);
    EXPECT_EQ(block2.uCausticsFade.x, 2500.0f);
    EXPECT_EQ(block2.uCausticsFade.w, 210.0f);
    EXPECT_EQ(block2.uCausticsOverWaterFade[0], 710.0f);
    EXPECT_EQ(block2.uCausticsOverWaterFade[1], 2310.0f);

    // The textures go with the program's units: the normal maps with their layers and the
    // still-water strength to the normal-map effect, the foam to extinction, the emissive map.
    for (auto& texture : p.textures)
        texture = kor::MakeShared<render::Texture_OGL>(render::kTexture2D);
    // The layer and the macro layer use different indices, 1 and 2, so a mixed-up table or a fixed
    // index would leave the values checked below at the wrong place.
    p.normalLayers[1].enabled = true;
    p.normalLayers[1].weight = 0.6f;
    p.normalLayers[1].flowSpeed = 3.0f;
    p.macroLayers[2].uvScaleOffset = {2.0f, 4.0f, 0.5f, 0.25f};
    p.normalMapValue = 0.3f;
    // Units by slot: the first three go to the normal maps, index 3 (13) to the foam and index 5
    // (15) to the emissive map. The emissive texture itself is at index 4 of the textures, so
    // texture index and unit index are not the same there.
    const std::array<std::int32_t, 7> units{10, 11, 12, 13, 14, 15, 9};
    mask.Set(F::WATER_NORMAL_MAPS);
    WaterProgram::HandOver(p, mask, registry, units);
    auto* normals =
        dynamic_cast<WaterNormalMapEffect*>(registry.GetEffect(static_cast<std::uint32_t>(F::WATER_NORMAL_MAPS)));
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->m_units, (std::array<std::int32_t, 3>{10, 11, 12}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(normals->m_textures[i].Get(), p.textures[i].Get()) << i;
    EXPECT_EQ(normals->m_texCoords.uWaterNormalMapTexCoordParams[1].flowSpeed_spareyzw.x, 3.0f);
    EXPECT_EQ(normals->m_texCoords.uWaterNormalMapMacroTexCoordParams[2].uvScale_uvOffset.z, 0.5f);
    EXPECT_EQ(normals->m_sampling.uWaterStillWaterNormalStrength_spareyzw.x, 0.3f);
    EXPECT_EQ(extinction->m_foamTexture.Get(), p.textures[3].Get());
    EXPECT_EQ(extinction->m_foamUnit, 13);
    EXPECT_EQ(emissive->m_map.Get(), p.textures[4].Get());
    EXPECT_EQ(emissive->m_unit, 15);
}

// BlendPresetFor answers with a negative number to leave the blend state alone. The flag matters
// for the forward pass; the minimap takes a preset even with false, and the clamped reflection
// takes none even with true.
TEST(WaterProgram, BlendPresetAndLayout)
{
    EXPECT_EQ(WaterProgram::GetVertexLayout()->GetStrides()[0], 32u);
    EXPECT_LT(WaterProgram::BlendPresetFor(PassType_ReflectionWaterClamp, true), 0) << "keeps the default blend";
    EXPECT_GE(WaterProgram::BlendPresetFor(PassType_ForwardLighting, true), 0);
    EXPECT_LT(WaterProgram::BlendPresetFor(PassType_ForwardLighting, false), 0);
    EXPECT_GE(WaterProgram::BlendPresetFor(PassType_Minimap, false), 0) << "the minimap takes the water preset";
}

// Submission without drawing: a fake device takes the upload, recording passes make up the render
// list, and the entries land in bucket tables that the test reads. Call UsePasses before Submit,
// since the list starts without the passes to fill.
class WaterSubmitTest : public ::testing::Test {
protected:
    WaterSubmitTest()
    {
        EXPECT_TRUE(m_fake.Create());
        // One recording pass for each bucket table, so that m_passes can be indexed by pass type
        // in UsePasses.
        for (std::uint32_t pass = 0; pass < kBucketTableCount; ++pass)
            m_passes.push_back(std::make_unique<testing::RecordingPass>(pass, "pass", &m_log));
        math::Matrix4 view;
        // The camera stands at z -1000 and looks along +z at the origin. A patch whose centre is
        // at z 500 is therefore 1500 ahead of it, the depth the sort key test expects.
        math::LookAtMatrix(view, {0.0f, 0.0f, -1000.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.0f);
        math::Matrix4 projection;
        math::PerspectiveMatrix(projection, 0.8f, 1.0f, 10.0f, 100000.0f, true);
        m_list = testing::CameraList(view, projection);
        m_view.features.Set(F::VIEW_TRANSFORMS);
        m_view.features.Set(F::WATER_COMMON);
        // The view refers to the fixture's own source, tables and list through pointers; nothing
        // is copied, so a change to any of them in a test is seen by the next Submit.
        m_view.choice.source = &m_source;
        m_view.tables = m_tables;
        m_view.list = &m_list;
    }
    // The buckets are emptied in the destructor's body, before any member is destroyed, so the
    // draw calls they hold go while the tables and the fake device still exist.
    ~WaterSubmitTest() override { DrawList::ClearBuckets(m_tables); }

    void UsePasses(std::initializer_list<std::uint32_t> passes)
    {
        // The list and its mask are reset together, so a second call in one test replaces the
        // earlier passes instead of adding to them.
        m_list.m_passes.clear();
        m_list.m_passMask = 0;
        for (std::uint32_t pass : passes)
            m_list.AddPass(m_passes[pass].get());
    }
    // By default a quad of four vertices drawn as two triangles. An empty index list gives a patch
    // with vertices but nothing to draw. The box is centred on zero, so the patch's world centre
    // is its origin, (0, 0, 500).
    static std::unique_ptr<WaterPatch> MakePatch(std::vector<std::uint16_t> indices = {0, 1, 2, 0, 2, 3})
    {
        math::AABB box;
        box.min = {-100.0f, -10.0f, -100.0f};
        box.max = {100.0f, 10.0f, 100.0f};
        const float origin[3] = {0.0f, 0.0f, 500.0f};
        return std::make_unique<WaterPatch>(box, WaterSettingsInput{}, std::move(indices),
                                            std::vector<WaterGpuVertex>(4), origin);
    }

    // Declared first and so destroyed last, after everything that may hold resources made on it.
    // The log likewise comes before the passes that write to it through a pointer.
    render::FakeDevice m_fake;
    std::vector<std::string> m_log;
    std::vector<std::unique_ptr<testing::RecordingPass>> m_passes;
    RenderList m_list;
    BucketTable m_tables[kBucketTableCount];
    CountingWaterSource m_source;
    TerrainSubmitView m_view;
};

TEST_F(WaterSubmitTest, PassesBucketsAndTheCentreDepth)
{
    auto patch = MakePatch();
    ASSERT_EQ(patch->GetTriangleCount(), 2u);
    UsePasses({PassType_Reflection, PassType_WaterDepth, PassType_ForwardLighting, PassType_Minimap,
               PassType_Caustics, PassType_Geometry});
    // The sort mode is set on the reflection pass's table although the entry will land in the
    // clamped reflection's. If the key were made with the receiving table's mode, the depth check
    // below would fail.
    m_tables[PassType_Reflection][3].sortKind = 4;
    patch->Submit(m_view);
    EXPECT_EQ(m_tables[PassType_ForwardLighting][3].entries.size(), 1u) << "without REFRACTION";
    EXPECT_EQ(m_tables[PassType_WaterDepth][7].entries.size(), 1u);
    EXPECT_EQ(m_tables[PassType_Minimap][3].entries.size(), 1u);
    EXPECT_EQ(m_tables[PassType_Caustics][3].entries.size(), 1u);
    // The geometry pass is in the list and takes no water. The reflection pass takes none in its
    // own table either: its entry is redirected to the clamped reflection's table.
    EXPECT_EQ(m_tables[PassType_Geometry].CountEntries(), 0u);
    EXPECT_EQ(m_tables[PassType_Reflection].CountEntries(), 0u);
    ASSERT_EQ(m_tables[PassType_ReflectionWaterClamp][3].entries.size(), 1u);
    const DrawEntry& reflected = m_tables[PassType_ReflectionWaterClamp][3].entries[0];
    // The record names the pass entry the call will draw with, and it must follow the redirection
    // too, or the draw would look up the program of the wrong pass.
    EXPECT_EQ(static_cast<WaterDrawCall*>(reflected.item)->record, PassType_ReflectionWaterClamp);
    // Keyed with the REFLECTION pass's bucket-3 mode (4: depth on top): the box centre lies 1500
    // ahead of the camera.
    EXPECT_EQ(reflected.key >> 32, 1500u);
    // The shifts bind tighter than the mask, so this reads bits 24 to 31 of the key, directly
    // below the 32 bits of depth.
    EXPECT_EQ(reflected.key >> 24 & 0xFF, kWaterDrawLayer);
    const auto* minimap = static_cast<WaterDrawCall*>(m_tables[PassType_Minimap][3].entries[0].item);
    // The minimap's call has its own world matrix, raised by 100 in y above the patch's origin of
    // 0, while z keeps the origin's 500.
    EXPECT_EQ(minimap->worldMatrix.m[3][1], 100.0f);
    EXPECT_EQ(minimap->worldMatrix.m[3][2], 500.0f);

    // The earlier entries have to go first: Submit appends, and counts from both rounds would add
    // up. With REFRACTION the forward entry moves from bucket 3 to bucket 7.
    DrawList::ClearBuckets(m_tables);
    m_view.features.Set(F::REFRACTION);
    patch->Submit(m_view);
    EXPECT_EQ(m_tables[PassType_ForwardLighting][7].entries.size(), 1u) << "with REFRACTION";
}

TEST(WaterPatch, TextureIdsSelectTheirDefinitionsOrTheDefaultEntry)
{
    const TextureDefinitionTable empty;
    EXPECT_EQ(ResolveWaterTexture(empty, -1), nullptr) << "no texture";
    const TextureDefinitionEntry* beyond = ResolveWaterTexture(empty, 7);
    ASSERT_NE(beyond, nullptr) << "an id past the table selects the default entry";
    EXPECT_EQ(beyond->width, 64);
    // Just -1 means no texture. Another negative id is treated like one past the end and gives the
    // very same default entry, so callers may compare the pointers.
    EXPECT_EQ(ResolveWaterTexture(empty, -5), beyond);

    // A referenced normal map without a size of its own takes its entry's (64): scale 1 / (64 x 2).
    WaterSettingsInput settings;
    settings.textureIds = {12, -1, -1, -1, 3};
    settings.normalMapScales = {2.0f, 1.0f, 1.0f};
    math::AABB box;
    box.min = {0.0f, 0.0f, 0.0f};
    box.max = {1.0f, 1.0f, 1.0f};
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // Built without indices or vertices, as the resolved textures and the parameters are what
    // counts here. The emissive id 3 is past the empty table as well, and still makes
    // hasEmissiveMap true: the flag follows the reference, not a loaded texture.
    WaterPatch patch(box, settings, {}, {}, origin, &empty);
    EXPECT_EQ(patch.GetTextureReferences()[0], beyond);
    EXPECT_EQ(patch.GetTextureReferences()[1], nullptr);
    EXPECT_EQ(patch.GetMaterial().m_parameters.normalMapTextureScales[0], 1.0f / 128.0f);
    EXPECT_TRUE(patch.GetMaterial().m_parameters.hasEmissiveMap);
}

// A texture id past the table selects the default entry, which names no texture: the patch has
// nothing to load and submits (without a texture manager it could never load one).
TEST_F(WaterSubmitTest, TheDefaultTextureEntryIsNotWaitedFor)
{
    UsePasses({PassType_ForwardLighting});
    const TextureDefinitionTable empty;
    WaterSettingsInput settings;
    // Four ids past the empty table and no emissive map. The entries they resolve to are not null,
    // so a patch that waited for each non-null reference would never submit.
    settings.textureIds = {40, 41, 42, 43, -1};
    math::AABB box;
    box.min = {-100.0f, -10.0f, -100.0f};
    box.max = {100.0f, 10.0f, 100.0f};
    const float origin[3] = {0.0f, 0.0f, 500.0f};
    WaterPatch patch(box, settings, {0, 1, 2}, std::vector<WaterGpuVertex>(3), origin, &empty);
    ASSERT_NE(patch.GetTextureReferences()[0], nullptr);
    EXPECT_TRUE(patch.AreTexturesLoaded());
    patch.Submit(m_view);
    EXPECT_EQ(m_tables[PassType_ForwardLighting].CountEntries(), 1u);
    // The normal map ids were given, but their entry has no texture behind it, so the material
    // must not claim normal maps.
    EXPECT_FALSE(patch.GetMaterial().m_hasNormalMaps);
}

TEST_F(WaterSubmitTest, NothingWithoutIndicesOrWhenDisabled)
{
    UsePasses({PassType_ForwardLighting});
    auto empty = MakePatch({});
    EXPECT_EQ(empty->GetTriangleCount(), 0u);
    empty->Submit(m_view);
    auto disabled = MakePatch();
    // Both patches submit into the same table, so the one count of 0 at the end covers the empty
    // patch and the disabled one. The disabled one has two triangles and would add an entry if the
    // flag were ignored.
    disabled->m_enabled = false;
    disabled->Submit(m_view);
    EXPECT_EQ(m_tables[PassType_ForwardLighting].CountEntries(), 0u);
}

TEST_F(WaterSubmitTest, ProgramsPerPassAndTheEnvironmentMapRule)
{
    auto patch = MakePatch();
    UsePasses({PassType_WaterDepth, PassType_ForwardLighting, PassType_Minimap});
    // Both features are asked for by the view, so their absence from the depth request below is
    // the patch's doing: the depth program takes neither, while the forward pass keeps the
    // environment map.
    m_view.features.Set(F::GLOBAL_ENVIRONMENTMAPPING);
    m_view.features.Set(F::SUNLIGHT_SHADOWS);
    patch->Submit(m_view);
    ASSERT_EQ(m_source.calls.size(), 3u);
    EXPECT_EQ(m_source.calls[0].type, kWaterProgram_DepthOnly);
    EXPECT_EQ(m_source.calls[0].flags, 3);
    EXPECT_EQ(m_source.calls[0].tag, 5);
    EXPECT_FALSE(m_source.calls[0].mask.Test(F::SUNLIGHT_SHADOWS));
    EXPECT_FALSE(m_source.calls[0].mask.Test(F::GLOBAL_ENVIRONMENTMAPPING));
    EXPECT_EQ(m_source.calls[1].type, kWaterProgram_Lit);
    EXPECT_EQ(m_source.calls[1].tag, 5);
    EXPECT_TRUE(m_source.calls[1].mask.Test(F::GLOBAL_ENVIRONMENTMAPPING));
    EXPECT_TRUE(m_source.calls[1].mask.Test(F::WATER_COMMON));
    EXPECT_EQ(m_source.calls[2].type, kWaterProgram_Lit);
    EXPECT_EQ(m_source.calls[2].flags, 1);
    EXPECT_EQ(m_source.calls[2].tag, 6);
    // Nothing in the view has changed, so the entries find their masks equal and keep their
    // programs. The count of 3 shows that no pass asked the source again.
    patch->Submit(m_view);
    EXPECT_EQ(m_source.calls.size(), 3u) << "masks unchanged";

    // The reflection clears the environment map only with REFLECTION, a reflection setting of at
    // least 1 and no visible sky-box texture.
    UsePasses({PassType_Reflection});
    m_view.features.Set(F::REFLECTION);
    struct Case {
        std::int32_t level;
        bool skybox;
        bool environmentMap;
    };
    // Level 0 without a sky box keeps the map, level 1 with a sky box keeps it too, and level 1
    // without one clears it. Each of the first two differs from the last in one condition, so both
    // conditions are shown to be needed.
    for (const Case& c : {Case{0, false, true}, Case{1, true, true}, Case{1, false, false}}) {
        // The view's features last from one case to the next, so the bit must be cleared as well
        // as set: the third case would otherwise inherit the sky box of the second.
        if (c.skybox)
            m_view.features.Set(F::SKYBOX_TEXTURE_VISIBLE);
        else
            m_view.features.Clear(F::SKYBOX_TEXTURE_VISIBLE);
        patch->Submit(m_view, c.level);
        // Read from the clamped reflection's entry, since that is where the reflection pass's
        // submission ends up.
        EXPECT_EQ(patch->GetMaterial().m_entries[PassType_ReflectionWaterClamp].effective.Test(
                      F::GLOBAL_ENVIRONMENTMAPPING),
                  c.environmentMap)
            << c.level << " " << c.skybox;
    }
}

}  // namespace
}  // namespace kor::graphics
