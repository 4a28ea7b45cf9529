/*
 * Checks how the settings stack carries its top record into the controller's transitions and the
 * effects, without GL. Reset, Push, Pop and Refresh all apply the record that ends up on top, so
 * the tests change the stack and then read the effects back. The remap tests call the transition
 * update directly with chosen times, which makes the blended weights exact. The last test covers
 * the functions that derive special-purpose records from a given one.
 */
#include "graphics/view/postprocess/PostProcessEffects.h"
#include "graphics/view/postprocess/PostProcessPictures.h"
#include "graphics/view/postprocess/PostProcessSettings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kor::graphics {
namespace {

// A controller holding the renderer's five effects, without GL.
struct SettingsRig {
    SettingsRig()
    {
        toneMap = kor::MakeShared<ToneMapBloomEffect>();
        fxaa = kor::MakeShared<FxaaEffect>();
        outline = kor::MakeShared<OutlineAndShadowEffect>();
        capture = kor::MakeShared<EquirectangularEffect>();
        depthOfField = kor::MakeShared<DepthOfFieldEffect>();
        // The effects are added before Reset, which already applies the default record to them.
        // The explicit conversions give the list one element type.
        for (const kor::shared_ptr<PostProcessEffect>& effect :
             {kor::shared_ptr<PostProcessEffect>(toneMap), kor::shared_ptr<PostProcessEffect>(fxaa),
              kor::shared_ptr<PostProcessEffect>(outline), kor::shared_ptr<PostProcessEffect>(capture),
              kor::shared_ptr<PostProcessEffect>(depthOfField)})
            controller.AddEffect(effect);
        // Switched on by hand, because applying a record leaves this flag as it is.
        toneMap->m_enabled = true;
        stack.Reset(&controller);
    }

    PostProcessController controller{nullptr};
    PostProcessSettingsStack stack;
    kor::shared_ptr<ToneMapBloomEffect> toneMap;
    kor::shared_ptr<FxaaEffect> fxaa;
    kor::shared_ptr<OutlineAndShadowEffect> outline;
    kor::shared_ptr<EquirectangularEffect> capture;
    kor::shared_ptr<DepthOfFieldEffect> depthOfField;
};

TEST(PostProcessSettingsTest, ControllerStartsWithItsOwnTransitionsAndResetAppliesTheDefaultRecord)
{
    PostProcessController controller(nullptr);
    const float initial[] = {0.0f, 5.25f, 2.75f, 0.0f, 5.0f, 0.5f};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(controller.m_transitions[i].endValue, initial[i]) << i;
        // An end time of 0 means that these transitions have nothing left to run.
        EXPECT_EQ(controller.m_transitions[i].endTime, 0u);
    }
    PostProcessSettingsStack stack;
    stack.Reset(&controller);
    const float record[] = {0.01f, 1.5f, 0.55f, 0.0f, 3.0f, 0.5f};
    // Reset replaces the controller's own values: entry 1, for example, goes from 5.25 to 1.5.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(controller.m_transitions[i].Evaluate(12345), record[i]) << i;
    ASSERT_NE(stack.GetTop(), nullptr);
    const ToneMapSettings& toneMap = stack.GetTop()->toneMap;
    EXPECT_EQ(toneMap.toneMapOperator, 3);
    EXPECT_TRUE(toneMap.outputSrgb);
    EXPECT_EQ(toneMap.brightPassWhiteLevelTransition.endValue, 1.0f);
    // No luminance adaptation exists yet: tone mapping and bloom stay off in the default record.
    EXPECT_FALSE(toneMap.toneMapping);
    EXPECT_FALSE(toneMap.bloom);
}

TEST(PostProcessSettingsTest, ResetWithoutControllerAndPopOfTheLastRecordDoNothing)
{
    PostProcessSettingsStack stack;
    // Without a controller no record is pushed, so the top is null and Pop has nothing to remove.
    stack.Reset(nullptr);
    EXPECT_EQ(stack.GetTop(), nullptr);
    stack.Pop();
    EXPECT_EQ(stack.GetDepth(), 0u);

    SettingsRig rig;
    // Marks the record, so that the check after Pop can tell the kept one from a fresh default.
    rig.stack.GetTop()->fxaa = true;
    rig.stack.Pop();
    ASSERT_EQ(rig.stack.GetDepth(), 1u);
    EXPECT_TRUE(rig.stack.GetTop()->fxaa);
}

TEST(PostProcessSettingsTest, PushThenPopRestoresEverySettingOfThePreviousTop)
{
    SettingsRig rig;
    PostProcessSettings base = *rig.stack.GetTop();
    base.fxaa = true;
    base.fxaaPreset = 2;
    base.depthOfField = true;
    base.focalDistance = 1234.0f;
    base.nearBlurKawaseQuality = 1;
    base.exposureKey = ValueTransition(0.8f);
    base.toneMap.toneMapOperator = 1;
    rig.stack.Push(base);
    // The whole parameter block is saved, so the comparison after Pop also covers fields that are
    // not named here.
    const DepthOfFieldParameters baseDepth = rig.depthOfField->GetParameters();
    EXPECT_EQ(baseDepth.focalDistance, 1234.0f);

    // Differs from base in the settings checked below, so a value that Pop failed to restore would
    // show.
    PostProcessSettings special = base;
    special.fxaa = false;
    special.fxaaPreset = 0;
    special.outlineAndShadow = true;
    special.outlineSteps = 3;
    special.shadowColour = 0xFF102030u;
    special.equirectangular = true;
    special.depthOfField = false;
    special.focalDistance = 99.0f;
    special.farBlur = false;
    special.exposureKey = ValueTransition(1.0f);
    special.toneMap.toneMapOperator = 4;
    rig.stack.Push(special);
    // Push applies the record at once; no Refresh is needed in between.
    EXPECT_FALSE(rig.fxaa->m_enabled);
    EXPECT_EQ(rig.fxaa->GetPreset(), 0);
    EXPECT_TRUE(rig.outline->m_enabled);
    EXPECT_EQ(rig.outline->m_outlineSteps, 3);
    EXPECT_TRUE(rig.capture->m_enabled);
    EXPECT_EQ(rig.depthOfField->GetParameters().focalDistance, 99.0f);
    EXPECT_EQ(rig.controller.m_transitions[PostProcessController::Transition_ExposureKey].endValue, 1.0f);

    rig.stack.Pop();
    EXPECT_TRUE(rig.fxaa->m_enabled);
    EXPECT_EQ(rig.fxaa->GetPreset(), 2);
    EXPECT_FALSE(rig.outline->m_enabled);
    // base never set the outline fields, so these zeros come from the default record and show that
    // Pop overwrites the 3 steps and the colour of special.
    EXPECT_EQ(rig.outline->m_outlineSteps, 0);
    EXPECT_EQ(rig.outline->m_shadowColour, 0u);
    EXPECT_FALSE(rig.capture->m_enabled);
    EXPECT_TRUE(rig.depthOfField->m_enabled);
    EXPECT_EQ(rig.depthOfField->GetParameters(), baseDepth);
    EXPECT_EQ(rig.toneMap->GetSettings().toneMapOperator, 1);
    EXPECT_EQ(rig.controller.m_transitions[PostProcessController::Transition_ExposureKey].endValue, 0.8f);
    // The tone-map effect stays on whatever the records say.
    EXPECT_TRUE(rig.toneMap->m_enabled);
}

TEST(PostProcessSettingsTest, StoredToneMapOperatorsStayInsideTheOperatorTable)
{
    SettingsRig rig;
    // Operators are clamped to 0 to 4: -1 becomes 0, 5 and 1000 become 4, and 2 stays.
    for (const auto& [given, stored] : {std::pair{-1, 0}, std::pair{5, 4}, std::pair{2, 2}, std::pair{1000, 4}}) {
        PostProcessSettings record = *rig.stack.GetTop();
        record.toneMap.toneMapOperator = given;
        rig.stack.Push(record);
        // The clamped value has to be in the stored record as well as in the effect, or the two
        // would disagree.
        EXPECT_EQ(rig.stack.GetTop()->toneMap.toneMapOperator, stored) << given;
        EXPECT_EQ(rig.toneMap->GetSettings().toneMapOperator, stored) << given;
        rig.stack.Pop();
    }
    // Written in place (by the world's environment) and refreshed.
    rig.stack.GetTop()->toneMap.toneMapOperator = 7;
    rig.stack.Refresh(0);
    EXPECT_EQ(rig.toneMap->GetSettings().toneMapOperator, 4);
}

// Remap transitions ---------------------------------------------------------------------------

ToneMapSettings RemapTransition(ColourRemapSet from, ColourRemapSet to, std::uint64_t start, std::uint64_t end)
{
    ToneMapSettings settings;
    settings.transitionSourceRemaps = from;
    settings.transitionTargetRemaps = to;
    settings.transitionStartTime = start;
    settings.transitionEndTime = end;
    // The empty flags are derived by comparing with a default set, so they cannot contradict the
    // sets passed in. The active remaps are left for UpdateColourRemapTransition to fill.
    settings.sourceSetEmpty = from == ColourRemapSet{};
    settings.targetSetEmpty = to == ColourRemapSet{};
    return settings;
}

TEST(PostProcessSettingsTest, RemapTransitionsFadeLinearlyAndEndOnTheTargetSet)
{
    const ColourRemapSet none{};
    // An id of -1 with weight 0 marks an unused slot.
    const ColourRemapSet old{{{4, 1.0f}, {5, 0.5f}, {-1, 0.0f}}};
    const ColourRemapSet fresh{{{7, 1.0f}, {-1, 0.0f}, {-1, 0.0f}}};
    struct Case {
        const char* name;
        ToneMapSettings settings;
        std::uint64_t now;
        ColourRemapSet expected;
    };
    // The fraction is t = (now - start) / (end - start), held within 0 to 1; old weights are
    // scaled by 1 - t and new ones by t. At 1250 t is 0.25, so 1.0 fades in to 0.25 and out to
    // 0.75. An id in both sets adds up: at t = 0.5, id 5 gets 0.5 x 0.5 + 1.0 x 0.5 = 0.75. At
    // exactly the end a fade-out still lists its ids with weight 0. An interval of zero or
    // negative length gives the target set.
    const Case cases[] = {
        {"fade in, a quarter", RemapTransition(none, fresh, 1000, 2000), 1250, {{{7, 0.25f}, {-1, 0}, {-1, 0}}}},
        {"fade out, a quarter", RemapTransition(old, none, 1000, 2000), 1250, {{{4, 0.75f}, {5, 0.375f}, {-1, 0}}}},
        {"past the end", RemapTransition(old, fresh, 1000, 2000), 2001, fresh},
        {"end equal to now: t = 1", RemapTransition(none, fresh, 1000, 2000), 2000, fresh},
        {"end equal to now, fade out", RemapTransition(old, none, 1000, 2000), 2000,
         {{{4, 0.0f}, {5, 0.0f}, {-1, 0}}}},
        {"before the start", RemapTransition(none, fresh, 1000, 2000), 500, {{{7, 0.0f}, {-1, 0}, {-1, 0}}}},
        {"start = end = now", RemapTransition(old, fresh, 1000, 1000), 1000, fresh},
        {"end before start", RemapTransition(old, fresh, 2000, 1000), 1500, fresh},
        {"one pair shared", RemapTransition(old, {{{5, 1.0f}, {-1, 0}, {-1, 0}}}, 0, 100), 50,
         {{{4, 0.5f}, {5, 0.75f}, {-1, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The update writes its result into the settings, so it works on a copy of the constant
        // case.
        ToneMapSettings settings = c.settings;
        PostProcessSettingsStack::UpdateColourRemapTransition(settings, c.now);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(settings.activeRemaps[i].id, c.expected[i].id) << i;
            EXPECT_FLOAT_EQ(settings.activeRemaps[i].weight, c.expected[i].weight) << i;
            // Catches a division by a zero-length interval, which would give an infinite or NaN
            // weight.
            EXPECT_TRUE(std::isfinite(settings.activeRemaps[i].weight));
        }
    }
}

TEST(PostProcessSettingsTest, MergingThreeOldAndThreeNewRemapsKeepsTheHeaviestScaledToTheTotal)
{
    // The six ids are all different, so nothing merges and three entries have to be dropped.
    const ColourRemapSet old{{{1, 0.2f}, {2, 0.9f}, {3, 0.4f}}};
    const ColourRemapSet fresh{{{4, 0.6f}, {5, 1.0f}, {6, 0.1f}}};
    ToneMapSettings settings = RemapTransition(old, fresh, 0, 1000);
    PostProcessSettingsStack::UpdateColourRemapTransition(settings, 500);
    // Halved: 0.1, 0.45, 0.2 | 0.3, 0.5, 0.05; total 1.6; kept 0.5 + 0.45 + 0.3 = 1.25.
    const float scale = 1.6f / 1.25f;
    // The scale is 1.28, which gives 0.64, 0.576 and 0.384. The result is ordered by weight and
    // not by set, so the new id 5 comes before the old id 2.
    const ColourRemap expected[] = {{5, 0.5f * scale}, {2, 0.45f * scale}, {4, 0.3f * scale}};
    float sum = 0.0f;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(settings.activeRemaps[i].id, expected[i].id) << i;
        EXPECT_NEAR(settings.activeRemaps[i].weight, expected[i].weight, 1e-5f) << i;
        sum += settings.activeRemaps[i].weight;
    }
    // The weight of the dropped entries is spread over the kept ones, so the total stays at 1.6.
    EXPECT_NEAR(sum, 1.6f, 1e-5f);
}

TEST(PostProcessSettingsTest, MergingWeightlessRemapsGivesFiniteWeights)
{
    // Both the total and the kept weight are 0 here, so a plain total / kept scale would be 0 / 0.
    const ColourRemapSet old{{{1, 0.0f}, {2, 0.0f}, {3, 0.0f}}};
    const ColourRemapSet fresh{{{4, 0.0f}, {5, 0.0f}, {6, 0.0f}}};
    ToneMapSettings settings = RemapTransition(old, fresh, 0, 1000);
    // Both sets count as filled although they weigh nothing, so all six entries go into the merge.
    settings.sourceSetEmpty = false;
    settings.targetSetEmpty = false;
    PostProcessSettingsStack::UpdateColourRemapTransition(settings, 500);
    // A NaN compares unequal to 0 and would fail here as well.
    for (const ColourRemap& remap : settings.activeRemaps)
        EXPECT_EQ(remap.weight, 0.0f);
}

TEST(PostProcessSettingsTest, RefreshMovesTheTopRecordsTransitionsAndAppliesIt)
{
    SettingsRig rig;
    // A reference into the top record: the edits reach the effects only through Refresh, not
    // through a Push.
    ToneMapSettings& toneMap = rig.stack.GetTop()->toneMap;
    toneMap.bloomScaleTransition = ValueTransition(2.0f);
    toneMap.bloomScaleTransition.startValue = 1.0f;
    toneMap.bloomScaleTransition.startTime = 1000;
    toneMap.bloomScaleTransition.endTime = 3000;
    toneMap.transitionTargetRemaps = {{{9, 1.0f}, {-1, 0.0f}, {-1, 0.0f}}};
    toneMap.transitionStartTime = 1000;
    toneMap.transitionEndTime = 3000;
    // Must be set by hand, as nothing derives the flag from the target set here. The source set
    // stays at its default, so this is a fade-in.
    toneMap.targetSetEmpty = false;
    // 2000 is halfway from 1000 to 3000, so the bloom scale is 1 + 0.5 x (2 - 1) = 1.5 and the
    // remap weight 0.5.
    rig.stack.Refresh(2000);
    EXPECT_FLOAT_EQ(rig.stack.GetTop()->toneMap.bloomScale, 1.5f);
    EXPECT_FLOAT_EQ(rig.toneMap->GetSettings().bloomScale, 1.5f);
    EXPECT_EQ(rig.toneMap->GetSettings().activeRemaps[0].id, 9);
    EXPECT_FLOAT_EQ(rig.toneMap->GetSettings().activeRemaps[0].weight, 0.5f);
}

TEST(PostProcessSettingsTest, PictureRecordsSwitchTheirEffectsAndKeepTheRest)
{
    // Starts with several effects switched on, so that a derived record which forgets to clear one
    // is noticed.
    PostProcessSettings top;
    top.fxaa = true;
    top.depthOfField = true;
    top.equirectangular = true;
    top.focalDistance = 321.0f;
    top.toneMap.toneMapOperator = 2;

    const PostProcessSettings bypass = MakeGameViewBypassRecord(top);
    EXPECT_FALSE(bypass.toneMap.toneMapping || bypass.toneMap.bloom || bypass.toneMap.outputSrgb ||
                 bypass.toneMap.colourCorrection || bypass.fxaa || bypass.equirectangular || bypass.depthOfField);
    // Bypassing clears switches only; parameters such as the focal distance are carried over from
    // the given record.
    EXPECT_EQ(bypass.focalDistance, 321.0f);
    EXPECT_EQ(bypass.toneMap.toneMapOperator, 2);

    // The four numbers are, in order, the exposure key, the minimum and maximum auto exposure and
    // the bloom scale, as the checks below show.
    const PostProcessSettings model = MakeInterfaceModelRecord(top, {0.7f, 0.2f, 2.5f, 0.4f});
    EXPECT_TRUE(model.fxaa);
    EXPECT_TRUE(model.toneMap.outputSrgb);
    EXPECT_FALSE(model.toneMap.toneMapping || model.toneMap.bloom || model.toneMap.colourCorrection ||
                 model.equirectangular || model.depthOfField);
    EXPECT_EQ(model.exposureKey.Evaluate(5), 0.7f);
    EXPECT_EQ(model.minimumAutoExposure.Evaluate(5), 0.2f);
    EXPECT_EQ(model.maximumAutoExposure.Evaluate(5), 2.5f);
    EXPECT_EQ(model.toneMap.bloomScaleTransition.Evaluate(5), 0.4f);

    // The two arguments are the outline steps and the shadow colour. With both 0 the outline
    // effect stays off, and a non-zero value in either one switches it on.
    const PostProcessSettings plainIcon = MakeItemIconRecord(top, 0, 0);
    EXPECT_FALSE(plainIcon.outlineAndShadow);
    // Cleared by the icon record itself, since the given record has it on.
    EXPECT_FALSE(plainIcon.fxaa);
    EXPECT_TRUE(plainIcon.toneMap.outputSrgb);
    EXPECT_EQ(plainIcon.exposureKey.Evaluate(5), 1.0f);
    EXPECT_EQ(plainIcon.maximumAutoExposure.Evaluate(5), 1.5f);
    const PostProcessSettings ringed = MakeItemIconRecord(top, 2, 0);
    EXPECT_TRUE(ringed.outlineAndShadow);
    EXPECT_EQ(ringed.outlineSteps, 2);
    EXPECT_EQ(ringed.stepWidth, 1);
    const PostProcessSettings shadowed = MakeItemIconRecord(top, 0, 0xFF332211u);
    EXPECT_TRUE(shadowed.outlineAndShadow);
    EXPECT_EQ(shadowed.shadowColour, 0xFF332211u);
}

}  // namespace
}  // namespace kor::graphics
