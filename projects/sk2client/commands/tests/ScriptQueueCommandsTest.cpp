/*
 * Runs the script queue commands by opcode: each test loads the stacks, runs a command and checks
 * the code and stacks it leaves. Add and Ask wrap that round trip, while m_queue shows what is
 * waiting and m_hooks.m_runs what has run. The tests step through ticks by hand, because an
 * entry's delay depends on whether it was added before or after the pass of the current tick.
 */
#include "heap/Assert.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/components/Interface.h"

#include <gtest/gtest.h>

#include <limits>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

// Opcodes by id: add 1054, removebyid 1080, clear 861, removescript 1165, contains 1309, count 55,
// countscript 1814.
class ScriptQueueCommandsTest : public CommandFixture {
protected:
    // Adds script with one int argument on component by id; the id it got.
    std::int64_t Add(const shared_ptr<ui::Component>& component, std::int32_t script, std::int32_t delay)
    {
        // The component id lies on top of the ints; under it come the one argument that the
        // signature "i" announces, the script id and the delay. Script 3 therefore carries the
        // argument 30.
        Load({{delay, script, script * 10, IdOf(*component)}, {"i"}});
        EXPECT_EQ(Run(1054).code, ScriptError::kContinue);
        const StackImage out = Stacks();
        EXPECT_TRUE(out.ints.empty() && out.strings.empty());
        // A missing id becomes -1, which no test expects, so the caller's comparison fails instead
        // of back() reading an empty vector.
        return out.longs.empty() ? -1 : out.longs.back();
    }
    // Puts the component id above the ints given in and returns the top int left by the command,
    // or -100 if it left none.
    std::int32_t Ask(std::uint16_t opcode, const shared_ptr<ui::Component>& component, StackImage in)
    {
        in.ints.push_back(IdOf(*component));
        Load(in);
        EXPECT_EQ(Run(opcode).code, ScriptError::kContinue);
        return Stacks().ints.empty() ? -100 : Stacks().ints.back();
    }
    // Empties the record as it reads it, so each call reports just the runs since the last one.
    std::vector<std::int32_t> ScriptsRun()
    {
        std::vector<std::int32_t> ids;
        for (const auto& run : m_hooks.m_runs)
            ids.push_back(run.scriptId);
        m_hooks.m_runs.clear();
        return ids;
    }
    std::vector<std::int32_t> QueuedScripts() const
    {
        std::vector<std::int32_t> ids;
        for (const auto& entry : m_queue.GetEntries())
            ids.push_back(entry.scriptId);
        return ids;
    }
};

// Script 2 has delay 2 and so skips the first pass and runs on the second.
TEST_F(ScriptQueueCommandsTest, DelayCountsPassesAfterTheCurrentTick)
{
    const shared_ptr<ui::Component> a = ToyOfType(9);
    EXPECT_EQ(Add(a, 1, 1), 1);
    EXPECT_EQ(Add(a, 2, 2), 2);
    Tick();
    EXPECT_EQ(ScriptsRun(), std::vector<std::int32_t>{1});
    // Added in tick 2 before its pass, and after it: both run on the pass of tick 3.
    StartTick();
    Add(a, 3, 1);
    PassQueue();
    EXPECT_EQ(ScriptsRun(), std::vector<std::int32_t>{2});
    Add(a, 4, 1);
    Tick();
    EXPECT_EQ(ScriptsRun(), (std::vector<std::int32_t>{3, 4}));
    // The queued script is a request of the component with its arguments.
    Add(a, 5, 1);
    // Drops earlier records so that the size check below counts the coming pass alone.
    m_hooks.m_runs.clear();
    Tick();
    ASSERT_EQ(m_hooks.m_runs.size(), 1u);
    EXPECT_EQ(m_hooks.m_runs[0].component, a.Get());
    EXPECT_EQ(m_hooks.m_runs[0].key, static_cast<std::uint32_t>(IdOf(*a)));
}

TEST_F(ScriptQueueCommandsTest, BadDelaysAndIdWrap)
{
    const shared_ptr<ui::Component> a = ToyOfType(9);
    // 0 is the nearest refused value, as the delay must be greater than 0.
    for (std::int32_t delay : {0, -5}) {
        Load({{delay, 7, 70, IdOf(*a)}, {"i"}});
        EXPECT_EQ(Run(1054).code, ScriptError::kError);
        EXPECT_STREQ(game::GetLastScriptErrorFormat(), "%s: cannot add script, tick delay (%d) must be greater than 0");
        EXPECT_TRUE(Stacks() == StackImage{}) << "signature, arguments, script id and delay are consumed";
    }
    // A refused add leaves nothing behind in the queue.
    EXPECT_TRUE(m_queue.GetEntries().empty());
    // After the largest id comes 0, then 1.
    m_queue.m_lastId = std::numeric_limits<std::int64_t>::max() - 1;
    EXPECT_EQ(Add(a, 1, 5), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Add(a, 1, 5), 0);
    EXPECT_EQ(Add(a, 1, 5), 1);
    // The extra pass of a delay of 2^31 - 1 does not overflow.
    StartTick();
    // Between StartTick and the pass an add gets one extra pass, so 5 is stored as 6 below; the
    // largest delay stays as it is.
    Add(a, 2, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(m_queue.GetEntries().back().delay, std::numeric_limits<std::int32_t>::max());
    Add(a, 2, 5);
    EXPECT_EQ(m_queue.GetEntries().back().delay, 6);
}

// The queue starts as scripts 1, 2, 3, 1, 1, owned by a, b, a, b, a.
TEST_F(ScriptQueueCommandsTest, RemovingAndAskingPerComponent)
{
    const shared_ptr<ui::Component> a = ToyOfType(9);
    const shared_ptr<ui::Component> b = ToyOfType(8);
    const std::int64_t a1 = Add(a, 1, 5);
    const std::int64_t b2 = Add(b, 2, 5);
    Add(a, 3, 5);
    Add(b, 1, 5);
    Add(a, 1, 5);
    EXPECT_EQ(Ask(55, a, {}), 3);
    EXPECT_EQ(Ask(1814, a, {{1}}), 2);
    EXPECT_EQ(Ask(1814, b, {{3}}), 0);
    // Entry ids travel on the long stack, the third list of the image.
    EXPECT_EQ(Ask(1309, a, {{}, {}, {a1}}), 1);
    EXPECT_EQ(Ask(1309, a, {{}, {}, {b2}}), 0) << "another component's entry";
    // removebyid takes another component's entry too, and keeps the order of the rest.
    EXPECT_EQ(Ask(1080, a, {{}, {}, {b2}}), 1);
    EXPECT_EQ(Ask(1080, a, {{}, {}, {b2}}), 0);
    EXPECT_EQ(QueuedScripts(), (std::vector<std::int32_t>{1, 3, 1, 1}));
    // Both entries of script 1 on a go in one call, yet the answer is 1, not 2; b's entry of the
    // same script stays.
    EXPECT_EQ(Ask(1165, a, {{1}}), 1);
    EXPECT_EQ(Ask(1165, a, {{1}}), 0);
    EXPECT_EQ(QueuedScripts(), (std::vector<std::int32_t>{3, 1}));
    Load({{IdOf(*a)}});
    ASSERT_EQ(Run(861).code, ScriptError::kContinue);
    EXPECT_EQ(QueuedScripts(), std::vector<std::int32_t>{1});
    EXPECT_EQ(m_queue.GetEntries()[0].component.Lock().Get(), b.Get());
}

// The queue does not keep a component alive: its entry outlives it and is discarded on the pass.
TEST_F(ScriptQueueCommandsTest, DestroyedComponentsEntryIsDroppedUnrun)
{
    const shared_ptr<ui::Component> kept = ToyOfType(9);
    {
        shared_ptr<ui::Component> dynamic = MakeShared<MarginToy>(9, 0);
        dynamic->AttachToParent(ComponentAt(kMounted, 1), 3);
        SetActive(0, dynamic);
        // No component id is loaded here: opcode 321 works on the component set active above.
        Load({{1, 50}, {""}});
        ASSERT_EQ(Run(321).code, ScriptError::kContinue);
        // Clears the active slot so that it does not hold the component past the end of this
        // scope.
        SetActive(0, {});
    }
    Add(kept, 51, 1);
    Tick();
    EXPECT_EQ(ScriptsRun(), std::vector<std::int32_t>{51});
    EXPECT_TRUE(m_queue.GetEntries().empty());
}

// EXPECT_DEATH runs its block in a child process, so the handler change and the crash do not reach
// the test itself.
TEST_F(ScriptQueueCommandsTest, CommandsInsideAPassAreFatal)
{
    const shared_ptr<ui::Component> a = ToyOfType(9);
    m_queue.m_queueLocked = true;
    // The client files the failure as a crash report; the default handler writes the text out.
    EXPECT_DEATH(
        {
            core::SetAssertHandler(nullptr);
            Ask(55, a, {});
        },
        "m_queueLocked");
    // The lock was set in this process, not in the child, so it has to be released here.
    m_queue.m_queueLocked = false;
}

}  // namespace
}  // namespace kor::opcode::testing
