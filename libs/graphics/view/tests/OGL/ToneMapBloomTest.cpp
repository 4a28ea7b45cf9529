// The tone-map-and-bloom effect on the real renderer (Mesa under Xvfb): the operators against their
// CPU formulas, the colour-remap tables, the bloom sources and the variant cache.
#include "graphics/view/ViewRenderTargets.h"
#include "graphics/view/postprocess/LuminanceAdaptation.h"
#include "graphics/view/postprocess/PostProcessController.h"
#include "graphics/view/postprocess/ToneMapBloomEffect.h"
#include "graphics/view/testing/PostFloatImages.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kor::graphics {
namespace {

using testing::FloatImage;

// Source and destination share this size, so a drawn pixel can be compared with the source texel
// at the same coordinates.
constexpr int kToneSize = 64;
// One step of an 8-bit channel: a larger error would show in an 8-bit picture.
constexpr float kToneTolerance = 1.0f / 255.0f;
// The average luminance that shader and CPU formulas both divide by. With the key of 0.55 the
// exposure factor is 0.55 / 0.4 = 1.375, inside the 0 to 3 exposure limits.
constexpr float kToneAverage = 0.4f;

// The exposure values of the tests: black, white, key, minimum and maximum exposure.
constexpr float kToneBlack = 0.01f, kToneWhite = 1.5f, kToneKey = 0.55f, kToneMinExposure = 0.0f,
                kToneMaxExposure = 3.0f;

// Decodes one sRGB value to linear: a straight segment near black, then the 2.4 power. ToneCurve
// needs it for operator 2.
float ToneSrgbToLinear(float s) { return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f); }

// The filmic curves, without exposure or white scaling; ToneMapReference applies those around it.
// Operators 0 and 1 do not come through here.
float ToneCurve(int op, float x)
{
    switch (op) {
    case 2: {
        // Inputs up to 0.004 become 0, so the quotient below starts at 0 / 0.06 and the result is
        // exactly black.
        const float y = std::max(x - 0.004f, 0.0f);
        // The quotient is a display-encoded value, so it is decoded to linear to be comparable
        // with the other operators.
        return ToneSrgbToLinear(y * (6.2f * y + 0.5f) / (y * (6.2f * y + 1.7f) + 0.06f));
    }
    // The subtracted constant makes the curve pass through zero: at x = 0 it is 0.002 / 0.06 -
    // 0.01 / 0.3 = 0. The default case cancels in the same way with 0.004 / 0.06 - 0.02 / 0.3.
    case 3:
        return (x * (0.22f * x + 0.03f) + 0.002f) / (x * (0.22f * x + 0.3f) + 0.06f) - 0.01f / 0.3f;
    default:
        return (x * (0.15f * x + 0.05f) + 0.004f) / (x * (0.15f * x + 0.5f) + 0.06f) - 0.02f / 0.3f;
    }
}

// The operators as the shader text defines them, then the clamp to 0..1.
void ToneMapReference(int op, const float* c, float average, float* out)
{
    // The small offset keeps the luminance above zero, so operator 1 can divide by it even at the
    // ramp's black corner, where the colour is 0 and the result stays 0.
    const float lum = std::max(0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2] + 0.00001f, 0.00001f);
    // Reaches exactly 1 at the white value: 1.5 * (1 + 1.5 / 2.25) / 2.5 = 1. Brighter input goes
    // above 1 and is cut by the final clamp.
    const auto reinhard = [](float l) { return l * (1.0f + l / (kToneWhite * kToneWhite)) / (1.0f + l); };
    for (int i = 0; i < 3; ++i) {
        float v = 0.0f;
        if (op == 0) {
            // Operator 0 takes black off before the exposure and multiplies the colour by the
            // mapped luminance. For a grey of 1, l is 0.99 * 1.375 = 1.361 and the result is about
            // 0.925.
            const float l = std::clamp(std::max(lum - kToneBlack, 0.0f) * kToneKey / average, kToneMinExposure,
                                       kToneMaxExposure);
            v = c[i] * reinhard(l);
        } else if (op == 1) {
            // Operator 1 exposes and clamps first and takes black off afterwards, then rescales
            // the colour by mapped over original luminance. Swapping the two steps would give
            // operator 0's l: 1.361 instead of 1.365 for a grey of 1.
            const float l = std::max(std::clamp(lum * kToneKey / average, kToneMinExposure, kToneMaxExposure) -
                                         kToneBlack,
                                     0.0f);
            v = c[i] / lum * reinhard(l);
        } else {
            // Here the limits hold the exposure factor, not the exposed luminance, so a bright
            // channel may pass 3 before the curve compresses it.
            const float exposed = c[i] * std::clamp(kToneKey / average, kToneMinExposure, kToneMaxExposure);
            // Dividing by the curve at white brings that level to 1 before the curve at black is
            // subtracted. A black input therefore ends slightly below 0 and relies on the clamp
            // below.
            v = ToneCurve(op, exposed) / ToneCurve(op, kToneWhite) - ToneCurve(op, kToneBlack);
        }
        out[i] = std::clamp(v, 0.0f, 1.0f);
    }
}

// Red rises with x to 6.3, green with y to 3.15 and blue with both to 2.52. The picture thus holds
// pure black, mixed hues and values far above white, which exercise both ends of the operators.
FloatImage ToneRamp()
{
    return FloatImage::Of(kToneSize, kToneSize, [](int x, int y, float* t) {
        t[0] = static_cast<float>(x) * 0.1f;
        t[1] = static_cast<float>(y) * 0.05f;
        t[2] = static_cast<float>(x + y) * 0.02f;
    });
}

// Holds what one effect needs for a draw: a pool, a controller with fixed exposure values, a float
// destination and a view whose adapted luminance is a constant. Tests call MakeEffect first and
// then Draw, or hand records to the effect themselves.
class ToneMapBloomTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        if (!m_window)
            return;
        // MakeEffect changes a capability on the device itself, so the original set is kept for
        // TearDown to put back.
        m_caps = m_device->deviceCaps;
        m_pool = std::make_unique<render::RenderTargetPool>("GlobalRTManager", 32, -1, false);
        m_controller = std::make_unique<PostProcessController>(m_pool.get());
        // A clock that stands still keeps time from changing the values under test.
        m_controller->SetClock([] { return std::uint64_t{0}; });
        ASSERT_TRUE(m_controller->CreateEffects());
        ASSERT_TRUE(m_controller->HasLuminanceAdaptation());
        // The position in this list is the index into m_transitions, so the order must match the
        // controller's: black, white, key, minimum, maximum.
        const float values[] = {kToneBlack, kToneWhite, kToneKey, kToneMinExposure, kToneMaxExposure};
        for (std::size_t i = 0; i < std::size(values); ++i)
            m_controller->m_transitions[i] = ValueTransition(values[i]);
        m_destination = testing::AcquireFloatTarget(*m_pool, "ToneDestination", kToneSize, kToneSize);
        // The fixed 1 x 1 average the view's adapted-luminance target holds.
        FloatImage average(1, 1);
        average.At(0, 0)[0] = kToneAverage;
        m_averageTexture = testing::MakeFloatTexture(average);
        m_averageTarget = kor::MakeShared<render::RenderTarget_OGL>();
        // SetColourTextures takes an array of pointers; the address of this one pointer with a
        // count of 1 serves as that array.
        render::Texture_OGL* colour = m_averageTexture.Get();
        m_averageTarget->SetColourTextures(&colour, 1);
        m_view.Insert(ViewRenderTargetKey("LUMINANCE_ADAPTED"), m_averageTarget);
    }
    void TearDown() override
    {
        if (m_window) {
            // The effect goes first, while the pool and controller it drew with still exist. The
            // destination must return to the pool before the pool is destroyed, and the
            // controller, built on a raw pool pointer, goes before the pool too.
            if (m_effect)
                m_effect->ReleaseResources();
            m_effect = {};
            m_averageTarget->DetachAll();
            m_pool->Release(m_destination);
            m_controller.reset();
            m_pool.reset();
            m_device->deviceCaps = m_caps;
        }
        ViewGLFixture::TearDown();
    }

    // A new effect with its resources (volume: the device offers volume textures).
    void MakeEffect(bool volume = true)
    {
        // Reads the saved capabilities, not the current ones, so a call with false does not stop a
        // later call with true from using volume textures. A device without them gets the flat
        // table either way.
        m_device->deviceCaps.m_GLTexture3D = volume && m_caps.m_GLTexture3D;
        // The effect is built with the encoding of the controller's own luminance step, so both
        // agree on how an average is stored.
        m_effect = kor::MakeShared<ToneMapBloomEffect>(m_controller->GetLuminanceAdaptation()->GetEncoding());
        ASSERT_TRUE(m_effect->CreateResources());
        m_effect->m_enabled = true;
    }
    // The record of a plain tone map with operator op: no bloom, no sRGB, no colour correction.
    static PostProcessSettings PlainRecord(int op)
    {
        // Bloom, sRGB output and colour correction are switched off by hand because the CPU
        // formulas cover none of them.
        PostProcessSettings record;
        record.toneMap.toneMapOperator = op;
        record.toneMap.bloom = false;
        record.toneMap.outputSrgb = false;
        record.toneMap.colourCorrection = false;
        return record;
    }
    // Applies the record, renders straight through the effect without the controller's chain, and
    // reads the destination back. The destination is reused by the next call, so tests compare the
    // returned images.
    FloatImage Draw(const PostProcessSettings& record, render::Texture_OGL* source)
    {
        m_effect->ApplySettings(record);
        EXPECT_TRUE(m_effect->IsEnabled());
        const render::Viewport viewport{0, 0, kToneSize, kToneSize, 0.0f, 1.0f};
        m_effect->Render(*m_context, m_destination.Get(), source, nullptr, viewport, &m_view, *m_controller);
        return testing::ReadFloatTexture(*m_destination->GetColourTextures()[0]);
    }
    // A remap table of one colour in the layout the effect's identity table has.
    kor::shared_ptr<render::Texture_OGL> SolidTable(std::uint8_t value)
    {
        const render::TextureDesc& identity = m_effect->GetIdentityTable()->GetDesc();
        auto table = kor::MakeShared<render::Texture_OGL>(m_effect->GetIdentityTable()->GetTarget());
        // Both table layouts hold the same number of bytes: 16 * 16 * 16 * 4 = 256 * 16 * 4 =
        // 16384. The value also fills alpha.
        std::vector<std::uint8_t> texels(16384, value);
        EXPECT_TRUE(table->Create(identity, texels.data(), texels.size()));
        return table;
    }

    render::DeviceCaps m_caps;
    std::unique_ptr<render::RenderTargetPool> m_pool;
    std::unique_ptr<PostProcessController> m_controller;
    kor::shared_ptr<render::RenderTarget_OGL> m_destination;
    kor::shared_ptr<render::Texture_OGL> m_averageTexture;
    kor::shared_ptr<render::RenderTarget_OGL> m_averageTarget;
    ViewRenderTargets m_view;
    kor::shared_ptr<ToneMapBloomEffect> m_effect;
};

// Needs no fixture, since the texels and the shader text are built without a device.
TEST(ToneMapBloomTextTest, IdentityTexelsAndTheVolumeDefineFollowTheDevice)
{
    const auto volume = ToneMapBloomEffect::IdentityTexels(true);
    const auto flat = ToneMapBloomEffect::IdentityTexels(false);
    // Both indices address the entry for red 3, green 5, blue 7. The volume stores blue as the
    // slice and green as the row, giving byte 7500; the flat table puts the 16 blue slices side by
    // side in rows of 256, giving byte 5580.
    const std::size_t volumeIndex = ((7 * 16 + 5) * 16 + 3) * 4;
    const std::size_t flatIndex = (5 * 256 + 7 * 16 + 3) * 4;
    for (const std::size_t index : {volumeIndex, flatIndex}) {
        const auto& texels = index == volumeIndex ? volume : flat;
        // Sixteen steps cover 0 to 255 in strides of 17, since 15 * 17 = 255; red 3 is stored as
        // 51.
        EXPECT_EQ(texels[index + 0], 3 * 17);
        EXPECT_EQ(texels[index + 1], 5 * 17);
        EXPECT_EQ(texels[index + 2], 7 * 17);
        EXPECT_EQ(texels[index + 3], 255);
    }
    ToneMapBloomEffect::VariantKey key;
    key.colourCorrection = true;
    key.remapCount = 2;
    const std::string withVolume = ToneMapBloomEffect::BuildVariantText(key, LuminanceEncoding_Float, true);
    const std::string without = ToneMapBloomEffect::BuildVariantText(key, LuminanceEncoding_Float, false);
    EXPECT_NE(withVolume.find("#define VOLUME_TEXTURES\n"), std::string::npos);
    EXPECT_EQ(without.find("#define VOLUME_TEXTURES\n"), std::string::npos);
    // The remap count selects one define: a count of 2 must not bring in the define for 3 as well.
    EXPECT_NE(without.find("#define COLOUR_REMAPS_2\n"), std::string::npos);
    EXPECT_EQ(without.find("#define COLOUR_REMAPS_3\n"), std::string::npos);
    EXPECT_EQ(without.find("#define BLOOM_ENABLED\n"), std::string::npos);
}

// One effect runs through the operators in turn, so this also covers switching variants between
// draws.
TEST_F(ToneMapBloomTest, OperatorsMatchTheirCpuFormulasOnAnHdrRamp)
{
    MakeEffect();
    const FloatImage ramp = ToneRamp();
    kor::shared_ptr<render::Texture_OGL> source = testing::MakeFloatTexture(ramp);
    for (int op = 0; op < ToneMapSettings::kOperatorCount; ++op) {
        SCOPED_TRACE(op);
        const FloatImage drawn = Draw(PlainRecord(op), source.Get());
        FloatImage expected(kToneSize, kToneSize);
        for (int y = 0; y < kToneSize; ++y) {
            for (int x = 0; x < kToneSize; ++x)
                ToneMapReference(op, ramp.At(x, y), kToneAverage, expected.At(x, y));
        }
        EXPECT_LT(testing::MaxRgbDifference(drawn, expected), kToneTolerance);
    }
}

TEST_F(ToneMapBloomTest, IdentityTablesLeaveThePictureAndTheIdentityFlagOverridesRemaps)
{
    const FloatImage ramp = ToneRamp();
    kor::shared_ptr<render::Texture_OGL> source = testing::MakeFloatTexture(ramp);
    for (bool volume : {true, false}) {
        SCOPED_TRACE(volume ? "volume table" : "256 x 16 table");
        MakeEffect(volume);
        // Without volume textures on the device both rounds expect the 256 wide table.
        EXPECT_EQ(m_effect->GetIdentityTable()->GetDesc().width, volume && m_caps.m_GLTexture3D ? 16 : 256);
        PostProcessSettings record = PlainRecord(3);
        record.toneMap.outputSrgb = true;
        const FloatImage plain = Draw(record, source.Get());

        // A remap id without texture reads the identity table: the whole weight on it changes nothing.
        record.toneMap.colourCorrection = true;
        // The id only has to be set; its texture slot is left empty, which is what sends the
        // lookup to the identity table.
        record.toneMap.activeRemaps = {ColourRemap{4, 1.0f}, ColourRemap{}, ColourRemap{}};
        EXPECT_LT(testing::MaxRgbDifference(Draw(record, source.Get()), plain), kToneTolerance);

        // A black table does change it, unless the identity flag is set.
        record.toneMap.remapTextures[0] = SolidTable(0);
        const FloatImage black = Draw(record, source.Get());
        EXPECT_GT(testing::MaxRgbDifference(black, plain), 0.5f);
        // The black table stays in the record, so a match with the plain picture can only come
        // from the flag. The next round makes a new effect, so the flag does not carry over.
        m_effect->m_identityRemaps = true;
        EXPECT_LT(testing::MaxRgbDifference(Draw(record, source.Get()), plain), kToneTolerance);
        // Frees this round's resources before MakeEffect replaces the effect. TearDown releases
        // the last effect once more, so a repeated release must be harmless.
        m_effect->ReleaseResources();
    }
}

TEST_F(ToneMapBloomTest, OneRemapOfWeightPointThreeGivesItsWeightings)
{
    MakeEffect();
    kor::shared_ptr<render::Texture_OGL> source = testing::MakeFloatTexture(ToneRamp());
    PostProcessSettings record = PlainRecord(0);
    record.toneMap.colourCorrection = true;
    // Ids of -1 mark unused slots, yet they carry weights here to show that these do not count
    // towards the sum.
    record.toneMap.activeRemaps = {ColourRemap{2, 0.3f}, ColourRemap{-1, 0.2f}, ColourRemap{-1, 0.1f}};
    Draw(record, source.Get());
    const std::array<float, 4> weightings = m_effect->GetWeightings();
    // The scene keeps what the used remaps leave: 1 - 0.3 = 0.7. Counting the unused slots would
    // give 0.4. Their weights still appear unchanged in entries 2 and 3.
    EXPECT_FLOAT_EQ(weightings[0], 0.7f);
    EXPECT_FLOAT_EQ(weightings[1], 0.3f);
    EXPECT_FLOAT_EQ(weightings[2], 0.2f);
    EXPECT_FLOAT_EQ(weightings[3], 0.1f);
}

TEST_F(ToneMapBloomTest, BloomAboveEveryPixelAddsNothingAndBelowThemAddsLight)
{
    MakeEffect();
    kor::shared_ptr<render::Texture_OGL> source = testing::MakeFloatTexture(ToneRamp());
    const FloatImage plain = Draw(PlainRecord(0), source.Get());
    PostProcessSettings record = PlainRecord(0);
    record.toneMap.bloom = true;
    record.toneMap.bloomSourceLevel = -1;
    // Far above the ramp's brightest channel of 6.3, so no pixel passes the bright pass and the
    // sum must equal the plain picture.
    record.toneMap.brightPassThreshold = 1.0e6f;
    EXPECT_LT(testing::MaxRgbDifference(Draw(record, source.Get()), plain), 1e-6f);
    record.toneMap.brightPassThreshold = 0.5f;
    const FloatImage bloomed = Draw(record, source.Get());
    EXPECT_GT(testing::MaxRgbDifference(bloomed, plain), 0.05f);
    ASSERT_NE(m_effect->GetBlurTarget(), nullptr) << "the blur target stays held after the draw";

    // A bloom source level outside the chain has no bloom to add: the slot reads black, not the scene.
    record.toneMap.bloomSourceLevel = 5;
    // The threshold is still the 0.5 that changed the picture above, so equality shows that the
    // bloom input itself is black.
    EXPECT_LT(testing::MaxRgbDifference(Draw(record, source.Get()), plain), 1e-6f);
}

TEST_F(ToneMapBloomTest, BloomReadsTheFullSourceAtLevelMinusOneAndTheQuarterDownsampleAtLevelOne)
{
    MakeEffect();
    // The effect runs inside the controller here, because Process supplies the downsample chain
    // that levels 0 and 1 read; Draw bypasses it.
    m_controller->AddEffect(m_effect);
    kor::shared_ptr<render::Texture_OGL> source = testing::MakeFloatTexture(ToneRamp());
    const render::Viewport viewport{0, 0, kToneSize, kToneSize, 0.0f, 1.0f};
    // Level -1 blurs at 64, level 0 at half size, 32, and level 1 at a quarter, 16. The size
    // changes from step to step, so a blur target kept from the step before would fail the width
    // check.
    for (const auto& [level, size] : {std::pair{-1, kToneSize}, std::pair{1, kToneSize / 4}, std::pair{0, kToneSize / 2}}) {
        PostProcessSettings record = PlainRecord(0);
        record.toneMap.bloom = true;
        record.toneMap.bloomSourceLevel = level;
        m_effect->ApplySettings(record);
        EXPECT_EQ(m_effect->GetInputFlags(), PostProcessInput_Luminance | PostProcessInput_SceneDownsample);
        m_controller->Process(*m_context, m_destination.Get(), source.Get(), nullptr, viewport, {}, 0.016f);
        ASSERT_NE(m_effect->GetBlurTarget(), nullptr) << level;
        EXPECT_EQ(m_effect->GetBlurTarget()->GetColourTextures()[0]->GetDesc().width, size) << level;
    }
    m_controller->Shutdown();
}

TEST_F(ToneMapBloomTest, OperatorZeroThreeZeroBuildsTwoVariantsAndReusesThem)
{
    MakeEffect();
    m_effect->ApplySettings(PlainRecord(0));
    // Taken after operator 0 is in place, so builds made by CreateResources or the first record do
    // not count.
    const std::uint32_t builds = m_effect->GetVariantBuilds();
    const std::size_t variants = m_effect->GetVariantCount();
    m_effect->ApplySettings(PlainRecord(3));
    m_effect->ApplySettings(PlainRecord(0));
    m_effect->ApplySettings(PlainRecord(3));
    // Four records with two distinct keys: only the first use of operator 3 builds, and the two
    // later switches find their variant in the cache.
    EXPECT_EQ(m_effect->GetVariantBuilds(), builds + 1);
    EXPECT_EQ(m_effect->GetVariantCount(), variants + 1);
    EXPECT_TRUE(m_effect->IsEnabled());
}

}  // namespace
}  // namespace kor::graphics
