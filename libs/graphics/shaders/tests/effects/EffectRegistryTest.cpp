/*
 * Drives the effect registry with effects that log their calls, and compares both the log and the
 * registry's feature masks. Each feature below 96 has a slot holding an effect or a placeholder,
 * and bits for enabled and initialised; the active set leaves out placeholders and whatever is
 * switched off. Switching on goes through CanEnable and Initialise until the feature is
 * initialised, and later switches change bits alone. Quality changes, per-frame updates and draws
 * then look at the initialised or the active bits, while block binding follows the mask it is
 * given.
 */
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/GlobalEnvMapping.h"
#include "graphics/shaders/tests/effects/RecordingEffect.h"
#include "hal/render/RenderContext.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/state/DrawState.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kor::graphics {
namespace {

using testing::EffectLog;
using testing::kEffectFeatures;
using testing::RecordingFactory;

class EffectRegistryTest : public ::testing::Test {
protected:
    // Declared before the registry, whose initialiser uses it: members are built in order of
    // declaration and destroyed in reverse.
    EffectLog log;
    // true turns on uniform buffers; without them no effect blocks are bound.
    EffectRegistry registry{RecordingFactory(log, kEffectFeatures), true};
};

TEST_F(EffectRegistryTest, SlotsHoldTheFactoryEffectsOrPlaceholders)
{
    // The first word holds features 0 to 63, the second those from 64 up: the low 0x0604 stands
    // for 2, 9 and 10, and bit 1 of the second word for 65.
    EXPECT_EQ(registry.GetAvailable(), FeatureMask(0x0800'0052'A203'0604ull, 0xC171'E202ull));
    for (std::uint32_t n = 0; n < kFeatureCount; ++n) {
        ASSERT_NE(registry.GetEffect(n), nullptr);
        // Features the factory knows must hold a real effect and the others a placeholder, so a
        // slot in range is never null.
        EXPECT_EQ(dynamic_cast<PlaceholderEffect*>(registry.GetEffect(n)) != nullptr, kEffectFeatures.count(n) == 0);
    }
    EXPECT_EQ(registry.GetEffect(96), nullptr);
}

TEST_F(EffectRegistryTest, SwitchingOnAsksOnceAndPlaceholdersAreNeverActive)
{
    // A placeholder bit is enabled and initialised, never active.
    registry.SetFeature(0, true);
    EXPECT_TRUE(registry.GetEnabled().Test(0u));
    EXPECT_TRUE(registry.GetInitialised().Test(0u));
    EXPECT_FALSE(registry.GetActive().Test(0u));

    registry.SetFeature(9, true);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"CanEnable 9", "Initialise 9"}));
    EXPECT_TRUE(registry.GetActive().Test(9u));
    // Switching off clears the active bit but keeps the effect initialised, which is why the next
    // switch-on adds nothing to the log.
    registry.SetFeature(9, false);
    EXPECT_FALSE(registry.GetActive().Test(9u));
    EXPECT_TRUE(registry.GetInitialised().Test(9u));
    registry.SetFeature(9, true);
    EXPECT_EQ(log.calls.size(), 2u) << "an initialised effect is not asked again";
    EXPECT_TRUE(registry.GetActive().Test(9u));
}

TEST_F(EffectRegistryTest, RefusalsChangeNothingAndAreAskedAgain)
{
    // One refusal at each stage: 10 stops before Initialise is reached, 16 at Initialise itself.
    log.refuseEnable = {10};
    log.refuseInitialise = {16};
    registry.SetFeature(10, true);
    registry.SetFeature(16, true);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"CanEnable 10", "CanEnable 16", "Initialise 16"}));
    EXPECT_TRUE(registry.GetEnabled().IsEmpty());
    EXPECT_TRUE(registry.GetInitialised().IsEmpty());

    log.refuseEnable.clear();
    log.refuseInitialise.clear();
    registry.SetFeature(10, true);
    registry.SetFeature(16, true);
    EXPECT_EQ(log.Count("Initialise 10"), 1u);
    EXPECT_EQ(log.Count("Initialise 16"), 2u);
    EXPECT_TRUE(registry.GetActive().Test(10u));
    EXPECT_TRUE(registry.GetActive().Test(16u));
}

TEST_F(EffectRegistryTest, QualityRules)
{
    // Not initialised: nothing is asked.
    EXPECT_TRUE(registry.SetQuality(31, 2));
    EXPECT_EQ(log.Count("Quality2 31"), 0u);

    registry.SetFeature(31, true);
    // The stored level starts at -1: a first -1 asks nothing.
    EXPECT_TRUE(registry.SetQuality(31, -1));
    EXPECT_EQ(log.Count("Quality-1 31"), 0u);
    // The level 2 sent before initialisation was not stored, so it still reaches the effect now.
    EXPECT_TRUE(registry.SetQuality(31, 2));
    EXPECT_TRUE(registry.SetQuality(31, 2));
    EXPECT_EQ(log.Count("Quality2 31"), 1u);

    // Switched off, still initialised: the effect hears of the change.
    registry.SetFeature(31, false);
    EXPECT_TRUE(registry.SetQuality(31, 1));
    EXPECT_EQ(log.Count("Quality1 31"), 1u);

    // A refused level switches the feature off; switching on again asks nothing.
    registry.SetFeature(31, true);
    log.refuseQuality = {31};
    EXPECT_FALSE(registry.SetQuality(31, 3));
    EXPECT_FALSE(registry.IsEnabled(31));
    EXPECT_TRUE(registry.GetInitialised().Test(31u));
    registry.SetFeature(31, true);
    EXPECT_TRUE(registry.IsEnabled(31));
    // One count for the whole test: the later switch-ons found the effect initialised, even after
    // the refused level.
    EXPECT_EQ(log.Count("CanEnable 31"), 1u);
}

TEST_F(EffectRegistryTest, FeaturesOf96AndAboveTouchNothing)
{
    const std::size_t before = log.calls.size();
    // 96 is the first number without a slot and 127 the last bit a mask has; 200 and 255 have no
    // bit at all.
    for (std::uint32_t feature : {96u, 127u, 200u, 255u}) {
        registry.SetFeature(feature, true);
        EXPECT_TRUE(registry.SetQuality(feature, 1));
        EXPECT_FALSE(registry.CanEnable(feature));
        FeatureOverrides overrides(registry, {{feature, true}});
        overrides.Restore();
    }
    EXPECT_EQ(log.calls.size(), before);
    EXPECT_TRUE(registry.GetEnabled().IsEmpty());
    EXPECT_TRUE(registry.GetInitialised().IsEmpty());
}

TEST_F(EffectRegistryTest, ApplyEffectsWalksTheActiveBitsAscendingAndReducesTheMask)
{
    // Switched on in descending order, so the ascending result below comes from the walk and not
    // from the order of these calls.
    for (std::uint32_t feature : {95u, 65u, 9u, 1u})
        registry.SetFeature(feature, true);
    render::FakeDevice device;
    ASSERT_TRUE(device.Create());
    render::DrawState drawState;
    ShaderProgram program(0, {}, 0, 0);
    // Bits 96-127, a placeholder (1), an available but disabled effect (10) and a disabled
    // placeholder (3) are dropped.
    FeatureMask mask(1ull << 1 | 1ull << 3 | 1ull << 9 | 1ull << 10, 1ull << 31 | 1ull << 1 | 0xFFFF'FFFF'0000'0000ull);
    // The mask is both input and output: it comes back holding the features that were applied.
    registry.ApplyEffects(drawState, *render::MainContext(), program, mask);
    EXPECT_EQ(log.calls.back(), "Apply 95");
    const std::vector<std::string> applied(log.calls.end() - 3, log.calls.end());
    EXPECT_EQ(applied, (std::vector<std::string>{"Apply 9", "Apply 65", "Apply 95"}));
    // Bits 1 and 31 of the second word are features 65 and 95.
    EXPECT_EQ(mask, FeatureMask(1ull << 9, 1ull << 1 | 1ull << 31));
}

TEST_F(EffectRegistryTest, BlocksAreBoundForTheWholeMaskOnlyWithUniformBuffers)
{
    ShaderProgram program(0, {}, 0, 0);
    // Not reduced by the active set: a disabled effect binds too.
    registry.BindEffectBlocks(program, FeatureMask(1ull << 9 | 1ull << 0, 1ull << 30));
    // Bit 30 of the second word is feature 94; placeholder 0 logs nothing, and each effect's Bind
    // comes directly before its Hook.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"Bind 9", "Hook 9", "Bind 94", "Hook 94"}));

    EffectLog plainLog;
    EffectRegistry plain(RecordingFactory(plainLog, kEffectFeatures), false);
    plain.BindEffectBlocks(program, FeatureMask(~0ull, ~0ull));
    EXPECT_TRUE(plainLog.calls.empty());
}

TEST_F(EffectRegistryTest, InitialiseAllFollowsTheStartupOrder)
{
    registry.InitialiseAll();
    std::vector<std::string> expected;
    // Placeholders on the start-up list write no log, so they are left out of the expected calls.
    for (std::uint8_t feature : EffectRegistry::kStartupFeatures)
        if (kEffectFeatures.count(feature))
            expected.push_back("Initialise " + std::to_string(feature));
    std::vector<std::string> initialised;
    std::copy_if(log.calls.begin(), log.calls.end(), std::back_inserter(initialised),
                 [](const std::string& c) { return c.starts_with("Initialise"); });
    EXPECT_EQ(initialised, expected);
    EXPECT_TRUE(registry.GetInitialised().Test(17u));
    EXPECT_FALSE(registry.IsEnabled(17));
    EXPECT_TRUE(registry.IsEnabled(81));
    FeatureMask enabled;
    for (std::uint8_t feature : EffectRegistry::kStartupFeatures)
        enabled.Set(feature);
    // Start-up initialises 17 but leaves it switched off, the one exception among the listed
    // features.
    enabled.Clear(17u);
    EXPECT_EQ(registry.GetEnabled(), enabled);

    // The per-frame calls reach every initialised effect, switched off or not.
    log.calls.clear();
    registry.UpdateAll();
    EXPECT_EQ(log.Count("Update 17"), 1u);
    EXPECT_EQ(log.Count("Update 25"), 0u) << "never initialised";
    registry.AgeAll();
    EXPECT_EQ(log.Count("Age 17"), 1u);
}

TEST_F(EffectRegistryTest, FeatureOverridesRestoreEnabledExactly)
{
    log.refuseEnable = {31};
    registry.InitialiseAll();
    // 88 has to be on beforehand, so that an override has something to switch off.
    registry.SetFeature(88, true);
    const FeatureMask before = registry.GetEnabled();
    ASSERT_FALSE(before.Test(31u)) << "refused at start-up";
    {
        FeatureOverrides overrides(registry, {{88, false}, {31, true}, {17, true}, {200, true}});
        EXPECT_FALSE(registry.IsEnabled(88));
        EXPECT_TRUE(registry.IsEnabled(17));
        EXPECT_FALSE(registry.IsEnabled(31)) << "still refused";
        overrides.Restore();
        EXPECT_EQ(registry.GetEnabled(), before);
        // Restoring twice changes nothing.
        registry.SetFeature(88, false);
        // Restore works once: 88, switched off since, stays off and is not put back on.
        overrides.Restore();
        EXPECT_FALSE(registry.IsEnabled(88));
        // Puts back the state held in before, as the comparison after the block also covers the
        // destructor.
        registry.SetFeature(88, true);
    }
    EXPECT_EQ(registry.GetEnabled(), before);
    // A refused bit that the overrides managed to switch on goes back off.
    log.refuseEnable.clear();
    {
        // No call to Restore this time; leaving the block has to undo the override.
        FeatureOverrides overrides(registry, {{31, true}});
        EXPECT_TRUE(registry.IsEnabled(31));
    }
    EXPECT_EQ(registry.GetEnabled(), before);
}

TEST_F(EffectRegistryTest, ReplacedSlotsTakeTheirNewEffectAndNeverKeepTheOldOnesState)
{
    const auto environment = static_cast<std::uint32_t>(Feature::GLOBAL_ENVIRONMENTMAPPING);
    ASSERT_EQ(environment, 33u);
    for (std::uint32_t feature : {9u, environment})
        registry.SetFeature(feature, true);
    ASSERT_TRUE(registry.GetActive().Test(9u));
    ASSERT_TRUE(registry.GetActive().Test(environment));

    // A placeholder slot has no effect of its own, so it is never active again.
    registry.SetPlaceholder(9);
    EXPECT_NE(dynamic_cast<PlaceholderEffect*>(registry.GetEffect(9)), nullptr);
    EXPECT_FALSE(registry.GetAvailable().Test(9u));
    registry.SetFeature(9, true);
    EXPECT_FALSE(registry.GetActive().Test(9u));
    registry.SetPlaceholder(96);

    // The environment effect replaces the recording one in slot 33 and starts uninitialised: the
    // next switch-on initialises it (it takes its texture unit), never carrying the old one's state.
    BindingSlotTable units(16);
    EffectHost host;
    host.textureUnits = &units;
    registry.CreateEnvironmentMapping(host);
    auto* effect = dynamic_cast<GlobalEnvMappingEffect*>(registry.GetEffect(environment));
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(registry.GetAvailable().Test(environment));
    EXPECT_FALSE(registry.IsEnabled(environment));
    // -1 means no texture unit is held; one is taken during initialisation.
    EXPECT_EQ(effect->GetTextureUnit(), -1);
    registry.SetFeature(environment, true);
    // A failed switch-on still leaves the unit with the effect, so holding a unit does not prove
    // that the feature is on.
    EXPECT_EQ(effect->GetTextureUnit(), units.Lookup(GlobalEnvMappingEffect::kUnitKey));
    EXPECT_GE(effect->GetTextureUnit(), 0);
    // Without a render device its cube target cannot be made, so the feature stays off.
    EXPECT_FALSE(registry.IsEnabled(environment));
}

}  // namespace
}  // namespace kor::graphics
