#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Component.h"
#include "ui/components/InterfaceAnimation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
using ui::AnimationManager;

constexpr std::uint16_t kNew = 645;
constexpr std::uint16_t kEasedNew = 44;
constexpr std::uint16_t kAddXyz = 367;
constexpr std::uint16_t kAddXy = 1110;
constexpr std::uint16_t kAddX = 765;
constexpr std::uint16_t kKillEverything = 2203;
// The component commands' id forms.
constexpr std::uint16_t kPlay = 72;
constexpr std::uint16_t kPlayScripted = 1590;
constexpr std::uint16_t kKill = 1339;
constexpr std::uint16_t kRestart = 32;
constexpr std::uint16_t kGotoXyz = 316;
constexpr std::uint16_t kGotoX = 2003;
constexpr std::uint16_t kEaseToXy = 1710;
constexpr std::uint16_t kEaseToX = 1172;
constexpr std::uint16_t kKillAll = 1982;
constexpr std::uint16_t kRestartAll = 1380;

// Animations with one linear curve and one content definition (0: x from 0 to 100).
class TableAnimations final : public AnimationManager {
public:
    TableAnimations()
    {
        m_curves.push_back(MakeShared<ui::EasingCurve>());
        auto moveX = MakeShared<ui::KeyframeTrack>();
        moveX->target = ui::kAnimateX;
        moveX->mode = ui::kAnimationSet;
        moveX->curve = m_curves[0];
        moveX->Append(ui::KeyframeValue::Int(0));
        moveX->Append(ui::KeyframeValue::Int(100));
        m_definitions.push_back(moveX);
    }
    const ui::EasingCurveTable& GetCurves() const override { return m_curves; }
    const ui::KeyframeTrackTable& GetDefinitions() const override { return m_definitions; }

    ui::EasingCurveTable m_curves;
    ui::KeyframeTrackTable m_definitions;
};

class InterfaceAnimationCommandsTest : public CommandFixture {
protected:
    InterfaceAnimationCommandsTest() : m_target(ComponentAt(kMounted, 2))
    {
        m_manager->SetAnimationManager(&m_animations);
        m_target->m_layoutX = 10;
        m_target->m_layoutY = 20;
        m_target->m_width = 30;
        m_target->m_height = 40;
    }
    ~InterfaceAnimationCommandsTest() override { m_manager->SetAnimationManager(nullptr); }

    std::vector<std::int32_t> With(std::vector<std::int32_t> ints) const
    {
        ints.push_back(IdOf(*m_target));
        return ints;
    }
    // The made definition's keyframes.
    const std::vector<ui::KeyframeValue>& KeyframesOf(std::int32_t id)
    {
        return m_animations.FindDefinition(static_cast<std::uint32_t>(id))->keyframes;
    }
    // Runs a definition maker with in and answers the id it pushed.
    std::int32_t Make(std::uint16_t opcode, std::vector<std::int32_t> in)
    {
        Load({std::move(in)});
        EXPECT_EQ(Run(opcode).code, ScriptError::kContinue);
        const std::vector<std::int32_t> out = Stacks().ints;
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? 0 : out.back();
    }
    std::size_t PlayersOnTarget() const { return m_animations.GetPlayers(m_target.Get()).size(); }

    TableAnimations m_animations;
    shared_ptr<ui::Component> m_target;
};

TEST_F(InterfaceAnimationCommandsTest, MakingDefinitions)
{
    // Curve index, target, mode.
    RunRow({kNew, 0, {{0, 8, 0}}, ScriptError::kError, {}, "%s: invalid target %d. Expected value in range 0..%d"});
    RunRow({kNew, 0, {{0, 4, 3}}, ScriptError::kError, {},
            "%s: invalid target mode %d. Expected value in range 0..%d"});
    // A curve beyond the table names nothing.
    RunRow({kNew, 0, {{1, 4, 0}}, ScriptError::kError, {}, "%s: specified animation does not exist"});
    const std::int32_t first = Make(kNew, {0, 4, 0});
    EXPECT_GT(static_cast<std::uint32_t>(first), AnimationManager::kFirstDeferredId);
    // Easing, there and back, target, mode: the easing is tested first.
    RunRow({kEasedNew, 0, {{25, 0, 9, 9}}, ScriptError::kError, {},
            "%s: invalid easing type specified - expected value in 0..%d range, received %d"});
    const std::int32_t easedId = Make(kEasedNew, {3, 1, 0, 2});
    EXPECT_EQ(easedId, first + 1);
    const ui::KeyframeTrackHandle& eased = m_animations.FindDefinition(static_cast<std::uint32_t>(easedId));
    ASSERT_TRUE(eased);
    EXPECT_EQ(eased->easingType, 3);
    EXPECT_EQ(eased->loopMode, 1);
}

TEST_F(InterfaceAnimationCommandsTest, AddingValues)
{
    RunRow({kAddX, 0, {{5, 1}}, ScriptError::kError, {}, "%s: attempting to modify a config-defined animation"});
    const std::int32_t size = Make(kEasedNew, {0, 0, 0, 2});  // SIZE, MULTIPLY
    RunRow({kAddX, 0, {{size + 50, 1}}, ScriptError::kError, {}, "%s: attempting to use an expired deferred animation"});
    RunRow({kAddX, 0, {{size, 1}}, ScriptError::kError, {}, "%s: unsupported target %d and target mode %d"});
    RunRow({kAddXy, 0, {{size, 500, 2000}}, ScriptError::kContinue, {}});
    RunRow({kAddXy, 0, {{size, 100001, 0}}, ScriptError::kError, {},
            "%s: expected value in range %d..%d but got x=%d"});
    ASSERT_EQ(KeyframesOf(size).size(), 1u);
    EXPECT_EQ(KeyframesOf(size)[0].kind, ui::KeyframeValue::kFloatPair);
    EXPECT_FLOAT_EQ(KeyframesOf(size)[0].f[1], 2.0f);

    // Ranges by the definition's mode, x before y before z; positions take anything.
    const std::int32_t sizeSet = Make(kEasedNew, {0, 0, 0, 0});
    RunRow({kAddXy, 0, {{sizeSet, 5, -1}}, ScriptError::kError, {},
            "%s: expected value in range %d..%d but got y=%d"});
    const std::int32_t rgbAdd = Make(kEasedNew, {0, 0, 6, 1});
    RunRow({kAddXyz, 0, {{rgbAdd, -255, 255, 300}}, ScriptError::kError, {},
            "%s: expected value in range %d..%d but got z=%d"});
    const std::int32_t rgbMultiply = Make(kEasedNew, {0, 0, 6, 2});
    RunRow({kAddXyz, 0, {{rgbMultiply, 100000, 70000, 500}}, ScriptError::kContinue, {}});
    const ui::KeyframeValue& factor = KeyframesOf(rgbMultiply)[0];
    EXPECT_EQ((std::vector<std::int32_t>{factor.i[0], factor.i[1], factor.i[2]}),
              (std::vector<std::int32_t>{65535, 65535, 500}));
    const std::int32_t xAdd = Make(kEasedNew, {0, 0, 4, 1});
    RunRow({kAddX, 0, {{xAdd, -50000}}, ScriptError::kContinue, {}});

    // Unplayed, the made definitions are gone after the manager's next update.
    m_animations.Update(0.02f);
    RunRow({kAddX, 0, {{xAdd, 1}}, ScriptError::kError, {},
            "%s: attempting to use an expired deferred animation"});
}

TEST_F(InterfaceAnimationCommandsTest, PlayContinueAndKill)
{
    // Definition, duration, delay, plays, gap, continue flag.
    RunRow({kPlay, 0, {With({0, 0, 0, 1, 0, 0})}, ScriptError::kError, {},
            "%s: invalid duration specified %.4f - duration must be > 0"});
    RunRow({kPlay, 0, {With({0, 1000, 0, 0, 0, 0})}, ScriptError::kError, {},
            "%s: attempting to instance an animation with 0 loops"});
    RunRow({kPlay, 0, {With({7, 1000, 0, 1, 0, 0})}, ScriptError::kError, {}, "%s: specified animation does not exist"});
    RunRow({kPlay, 0, {With({0, 1000, 0, 1, 0, 0})}, ScriptError::kContinue, {}});
    m_animations.Update(0.5f);
    EXPECT_EQ(m_target->m_layoutX, 50);
    // Continued: still one player, its progress kept.
    RunRow({kPlay, 0, {With({0, 1000, 0, 1, 0, 1})}, ScriptError::kContinue, {}});
    EXPECT_EQ(PlayersOnTarget(), 1u);
    // Not continued: the first shows its start value and a second one runs.
    RunRow({kPlay, 0, {With({0, 1000, 0, 1, 0, 0})}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_target->m_layoutX, 0);
    EXPECT_EQ(PlayersOnTarget(), 2u);
    m_animations.Update(0.25f);
    EXPECT_EQ(PlayersOnTarget(), 1u);
    EXPECT_EQ(m_target->m_layoutX, 25);

    // Only the low 8 bits of the behaviour count: 258 shows the end; 3 is refused.
    RunRow({kKill, 0, {With({0, 3})}, ScriptError::kError, {}, "%s: invalid kill behaviour specified"});
    RunRow({kKill, 0, {With({0, 258})}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_target->m_layoutX, 100);
    // Killed, it can still be restarted before the manager releases it.
    RunRow({kRestart, 0, {With({0, 0})}, ScriptError::kError, {}, "%s: attempting to restart an animation with 0 loops"});
    RunRow({kRestart, 0, {With({0, 2})}, ScriptError::kContinue, {}});
    m_animations.Update(0.5f);
    EXPECT_EQ(PlayersOnTarget(), 1u);
    EXPECT_EQ(m_target->m_layoutX, 50);

    RunRow({kKillAll, 0, {With({3})}, ScriptError::kError, {}, "%s: invalid kill behaviour specified"});
    RunRow({kKillAll, 0, {With({1})}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_target->m_layoutX, 0);
    RunRow({kRestartAll, 0, {With({0})}, ScriptError::kError, {},
            "%s: attempting to restart a component's animations with 0 loops"});
    RunRow({kRestartAll, 0, {With({1})}, ScriptError::kContinue, {}});
    m_animations.Update(0.75f);
    EXPECT_EQ(m_target->m_layoutX, 75);
    RunRow({kKillEverything, 0, {{2}}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_target->m_layoutX, 100);
    RunRow({kKillEverything, 0, {{259}}, ScriptError::kError, {}, "%s: invalid kill behaviour specified"});
}

TEST_F(InterfaceAnimationCommandsTest, PlayScriptedRunsItsCallbackOnceOnRelease)
{
    m_manager->m_hookRequests.clear();
    // Script id 77 with one int argument 5 (signature "i"), then the six ints, then the component.
    StackImage in{{0, 100, 0, 1, 0, 0, 77, 5, IdOf(*m_target)}, {"i"}};
    RunRow({kPlayScripted, 0, in, ScriptError::kContinue, {}});
    m_animations.Update(0.05f);
    EXPECT_TRUE(m_manager->m_hookRequests.empty());
    m_animations.Update(0.1f);
    m_animations.Update(0.0f);
    ASSERT_EQ(m_manager->m_hookRequests.size(), 1u);
    EXPECT_EQ(m_manager->m_hookRequests[0].m_scriptId, 77);
    EXPECT_EQ(m_manager->m_hookRequests[0].m_component.Get(), m_target.Get());
    m_animations.Update(0.1f);
    EXPECT_EQ(m_manager->m_hookRequests.size(), 1u);

    // A failing start has still taken the script and its arguments.
    StackImage failing{{9, 0, 0, 0, 1, 0, 0, 77, 5, IdOf(*m_target)}, {"i"}};
    RunRow({kPlayScripted, 0, failing, ScriptError::kError, {},
            "%s: invalid duration specified %.4f - duration must be > 0"});
    EXPECT_EQ(Stacks().ints, (std::vector<std::int32_t>{9}));
    EXPECT_TRUE(Stacks().strings.empty());
}

// The end callback runs once as well for a killed player and for one whose component is gone; a
// made definition without keyframes plays, changes nothing and still calls back.
TEST_F(InterfaceAnimationCommandsTest, PlayScriptedCallsBackOnKillAndWhenTheComponentIsGone)
{
    const auto requestsFor = [this](std::int32_t scriptId) {
        std::size_t count = 0;
        for (const ui::HookRequest& request : m_manager->m_hookRequests)
            count += request.m_scriptId == scriptId ? 1 : 0;
        return count;
    };
    m_manager->m_hookRequests.clear();
    RunRow({kPlayScripted, 0, {{0, 1000, 0, 1, 0, 0, 77, 5, IdOf(*m_target)}, {"i"}}, ScriptError::kContinue, {}});
    RunRow({kKill, 0, {With({0, 1})}, ScriptError::kContinue, {}});
    m_animations.Update(0.0f);
    m_animations.Update(0.0f);
    EXPECT_EQ(requestsFor(77), 1u);

    // Active form: definition, duration, delay, plays, gap, continue, then the script.
    shared_ptr<ui::Component> loose = MakeShared<ui::testing::ToyComponent>(10, 0);
    SetActive(0, loose);
    Load({{0, 5000, 0, 1, 0, 0, 78, 6}, {"i"}});
    ASSERT_EQ(Run(576).code, ScriptError::kContinue);
    SetActive(0, {});
    loose.Reset();
    // Long before its five seconds are up, the player goes with its component.
    m_animations.Update(0.1f);
    m_animations.Update(0.0f);
    EXPECT_EQ(requestsFor(78), 1u);

    const std::int32_t empty = Make(kEasedNew, {0, 0, 4, 0});
    RunRow({kPlayScripted, 0, {{empty, 100, 0, 1, 0, 0, 79, 7, IdOf(*m_target)}, {"i"}}, ScriptError::kContinue, {}});
    const std::int32_t x = m_target->m_layoutX;
    m_animations.Update(0.05f);
    EXPECT_EQ(m_target->m_layoutX, x);
    m_animations.Update(0.1f);
    m_animations.Update(0.0f);
    EXPECT_EQ(requestsFor(79), 1u);
    m_animations.Update(0.1f);
    EXPECT_EQ(requestsFor(77) + requestsFor(78) + requestsFor(79), 3u);
}

TEST_F(InterfaceAnimationCommandsTest, OneShots)
{
    // Curve, target, mode, value, duration, delay: positions take any value, sizes do not.
    RunRow({kGotoX, 0, {With({0, 4, 0, -5000, 100, 0})}, ScriptError::kContinue, {}});
    RunRow({kGotoX, 0, {With({0, 1, 0, -5, 100, 0})}, ScriptError::kError, {},
            "%s: expected value in range %d..%d but got x=%d"});
    RunRow({kGotoX, 0, {With({0, 3, 0, 5, 100, 0})}, ScriptError::kError, {},
            "%s: attempting to use an unsupported target. X animations only support ALPHA, RGB, and POSITION/SIZE "
            "_X/Y targets"});
    RunRow({kGotoX, 0, {With({0, 4, 2, 5, 100, 0})}, ScriptError::kError, {},
            "%s: attempting to use MULTIPLY mode for POSITION_X/_Y targets. Only SET/ADD are supported for these "
            "targets"});
    RunRow({kGotoX, 0, {With({0, 4, 0, 5, 0, 0})}, ScriptError::kError, {},
            "%s: invalid duration specified %.4f - duration must be > 0"});
    RunRow({kGotoX, 0, {With({4, 4, 0, 5, 100, 0})}, ScriptError::kError, {}, "%s: specified animation does not exist"});
    RunRow({kGotoXyz, 0, {With({0, 7, 0, 1, 2, 3, 100, 0})}, ScriptError::kError, {},
            "%s: attempting to use an unsupported target. XYZ animations only support a RGB target"});
    // From where the component is toward the value, timed by the curve.
    m_animations.Update(0.05f);
    EXPECT_LT(m_target->m_layoutX, 10);
    EXPECT_GT(m_target->m_layoutX, -5000);
    m_animations.Update(0.05f);
    EXPECT_EQ(m_target->m_layoutX, -5000);

    // A single colour value builds no keyframes: the player runs and changes nothing.
    const std::uint32_t colour = m_target->m_colour;
    RunRow({kEaseToX, 0, {With({0, 0, 6, 0, 5, 100, 0})}, ScriptError::kContinue, {}});
    m_animations.Update(0.05f);
    EXPECT_EQ(m_target->m_colour, colour);

    // Easing, there and back, target, mode, x, y, duration, delay: a SET with a delay starts from where
    // the component is once the delay has run out.
    RunRow({kEaseToXy, 0, {With({0, 0, 3, 0, 200, 300, 1000, 500})}, ScriptError::kContinue, {}});
    m_target->m_layoutX = 100;
    m_target->m_layoutY = 100;
    m_animations.Update(0.5f);
    m_animations.Update(0.5f);
    EXPECT_EQ(m_target->m_layoutX, 150);
    EXPECT_EQ(m_target->m_layoutY, 200);
}

}  // namespace
}  // namespace kor::opcode::testing
