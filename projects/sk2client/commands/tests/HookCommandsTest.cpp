/*
 * Tests the commands that attach script hooks to a component, from the stacks through to a hook
 * that runs. A setter takes a script id, arguments, an optional watch list with its count, and a
 * signature string naming the argument types; the result lands in the component's HookProperties,
 * as a table entry with a mask bit. The tests look at that record directly, run a stored hook
 * through a ScriptRunner, feed setters stacks that are too short, and compare a record built by
 * setters with one decoded from bytes. Hook records are made on demand, so a component without
 * hooks has none.
 */
#include "content/kx5/Kx5Buffer.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/requests/ScriptRequest.h"
#include "game/forgeline5/script/ScriptCache.h"
#include "game/forgeline5/script/testing/ScriptAssembler.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/components/HookProperties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

class HookCommandsTest : public CommandFixture {
protected:
    // Runs a setter by id on target with the given stacks (the id is pushed last).
    const ScriptError& SetById(std::uint16_t opcode, const shared_ptr<ui::Component>& target, StackImage in)
    {
        // The component id goes on top of the ints, above the arguments and any list count; the
        // stacks are taken by value so the caller's image stays as it was.
        in.ints.push_back(IdOf(*target));
        Load(in);
        return Run(opcode);
    }
};

// The setter table: every slot's two opcodes.
struct SetterRow {
    std::uint8_t slot;
    // Opcode of the form that takes the component id from the int stack.
    std::uint16_t byId;
    // Opcode of the form that works on the active component and takes no id.
    std::uint16_t active;
};
// Slots 17, 29, 35 and 36 have no row here. Slots 53 and 54 accept one component type each, which
// the test below allows for.
constexpr SetterRow kSetterRows[] = {
    {0, 1961, 1606}, {1, 1943, 1285}, {2, 622, 2012},   {3, 1666, 1376},  {4, 1117, 142},   {5, 1820, 1202},
    {6, 1297, 1698}, {7, 1561, 48},   {8, 1632, 1689},  {9, 322, 688},    {10, 1969, 212},  {11, 1939, 254},
    {12, 390, 2006}, {13, 250, 1299}, {14, 898, 1144},  {15, 993, 915},   {16, 810, 1781},  {18, 345, 1213},
    {19, 1646, 1523}, {20, 2103, 2011}, {21, 1407, 1841}, {22, 1086, 1078}, {23, 1816, 375}, {24, 76, 1615},
    {25, 1510, 1030}, {26, 519, 1971}, {27, 1459, 479}, {28, 1608, 516},  {30, 37, 1805},   {31, 1230, 2004},
    {32, 542, 199},  {33, 2232, 1361}, {34, 938, 2128}, {37, 1114, 873},  {38, 176, 1766},  {39, 648, 1732},
    {40, 2151, 708}, {41, 554, 1163}, {42, 281, 1487},  {43, 721, 241},   {44, 549, 592},   {45, 2113, 930},
    {46, 712, 1251}, {47, 992, 412},  {48, 2118, 1131}, {49, 153, 2196},  {50, 1983, 1476}, {51, 1677, 1899},
    {52, 236, 2124}, {53, 262, 464},  {54, 487, 1785},
};

TEST_F(HookCommandsTest, EverySetterReachesItsSlotInBothForms)
{
    const shared_ptr<ui::Component> crm = ToyOfType(18);
    const shared_ptr<ui::Component> cutscene = ToyOfType(7);
    const shared_ptr<ui::Component> other = ToyOfType(9);
    for (const SetterRow& row : kSetterRows) {
        SCOPED_TRACE(static_cast<int>(row.slot));
        // Slot 53 needs a component of type 18 and slot 54 one of type 7; the others are tried on
        // type 9.
        const shared_ptr<ui::Component> target = row.slot == 53 ? crm : row.slot == 54 ? cutscene : other;
        for (int form = 0; form < 2; ++form) {
            // Starting without a record makes the mask check exact: a single bit must be set, and
            // it must come from this setter.
            target->m_hooks.reset();
            if (form == 0) {
                ASSERT_EQ(SetById(row.byId, target, {{1000 + row.slot}, {""}}).code, ScriptError::kContinue);
            } else {
                SetActive(1, target);
                // No id is pushed in this form; the component comes from active slot 1, which Run
                // is told to use.
                Load({{1000 + row.slot}, {""}});
                ASSERT_EQ(Run(row.active, 1).code, ScriptError::kContinue);
            }
            ASSERT_TRUE(target->m_hooks);
            // The shift is done in 64 bits because slots go up to 54, beyond what a 32-bit mask
            // can hold.
            EXPECT_EQ(target->m_hooks->m_table.GetMask(), std::uint64_t{1} << row.slot);
            const ui::ScriptHook* hook = target->m_hooks->m_table.Find(row.slot);
            ASSERT_TRUE(hook);
            EXPECT_EQ(hook->scriptId, 1000 + row.slot);
            // An empty signature still has to be popped, together with the script id.
            EXPECT_TRUE(Stacks() == StackImage{});
        }
        target->m_hooks.reset();
    }
    // Takes the last target out of the active slot again.
    SetActive(1, {});
}

TEST_F(HookCommandsTest, TypedSettersRefuseOtherClasses)
{
    // Type 8 fits neither typed setter, so slots 53 and 54 must each refuse it with their own
    // message.
    const shared_ptr<ui::Component> button = ToyOfType(8);
    EXPECT_EQ(SetById(262, button, {{1}, {""}}).code, ScriptError::kError);
    EXPECT_STREQ(game::GetLastScriptErrorFormat(), "%s: attempting to call function on a non-CRMView object");
    EXPECT_EQ(SetById(487, button, {{1}, {""}}).code, ScriptError::kError);
    EXPECT_STREQ(game::GetLastScriptErrorFormat(), "%s: attempting to call function on a non-Cutscene Layer object");
    // Allows for a record that exists but holds no hook; what matters is that no bit was set.
    EXPECT_FALSE(button->m_hooks && button->m_hooks->m_table.GetMask() != 0);
}

TEST_F(HookCommandsTest, SignaturesListsAndClearing)
{
    const shared_ptr<ui::Component> target = ToyOfType(9);
    // An int, a string and a list: the list keeps push order, the arguments too.
    ASSERT_EQ(SetById(345, target, {{77, 5, 101, 102, 2}, {"text", "isY"}}).code, ScriptError::kContinue);
    game::HookProperties* hooks = target->m_hooks.get();
    ASSERT_TRUE(hooks);
    // Slot 18 owns the first watch list. From the top the ints are the component id, the count 2,
    // then 102 and 101, and the list must still read 101, 102.
    EXPECT_EQ(hooks->m_watched[0], (std::vector<std::int32_t>{101, 102}));
    const ui::ScriptHook* hook = hooks->m_table.Find(18);
    ASSERT_TRUE(hook);
    EXPECT_EQ(hook->scriptId, 77);
    // The "Y" in "isY" stands for the list and is not an argument, so "i" and "s" leave two: 5 and
    // "text".
    ASSERT_EQ(hook->arguments.size(), 2u);
    EXPECT_EQ(hook->arguments[0], Variant(std::int32_t{5}));
    EXPECT_EQ(hook->arguments[1], Variant(std::string_view("text")));
    EXPECT_TRUE(Stacks() == StackImage{});
    // The record is made once: a second setter reuses it. Count 0 keeps the list; the placeholder
    // argument and a long are stored as they are.
    ASSERT_EQ(SetById(345, target, {{78, static_cast<std::int32_t>(0x80000001), 0}, {"ilY"}, {1LL << 40}}).code,
              ScriptError::kContinue);
    // The same address shows that the existing record was filled in again and not replaced.
    EXPECT_EQ(target->m_hooks.get(), hooks);
    EXPECT_EQ(hooks->m_watched[0], (std::vector<std::int32_t>{101, 102}));
    hook = hooks->m_table.Find(18);
    ASSERT_TRUE(hook);
    EXPECT_EQ(hook->arguments[0], Variant(static_cast<std::int32_t>(0x80000001)));
    EXPECT_EQ(hook->arguments[1], Variant(std::int64_t{1} << 40));
    // A "Y" on a slot without a list: the ids are dropped.
    ASSERT_EQ(SetById(1117, target, {{79, 11, 12, 2}, {"Y"}}).code, ScriptError::kContinue);
    // The slot has no list, yet the count and both ids must leave the stack, or they would be
    // taken for values of a later command.
    EXPECT_TRUE(Stacks() == StackImage{});
    ASSERT_TRUE(hooks->m_table.Find(4));
    EXPECT_TRUE(hooks->m_table.Find(4)->arguments.empty());
    // Script id -1 clears the bit; the entry stays.
    ASSERT_EQ(SetById(345, target, {{-1}, {""}}).code, ScriptError::kContinue);
    // Find goes by the bit as well, so it returns nothing although the entry is still in the
    // table.
    EXPECT_FALSE(hooks->m_table.Find(18));
    EXPECT_FALSE(hooks->m_table.HasBit(18));
    const auto& entries = hooks->m_table.Entries();
    // The entry left behind carries script id -2, not the -1 that was passed in.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                            [](const auto& entry) { return entry.first == 18 && entry.second.scriptId == -2; }));
    // Clearing one hook leaves its slot's watch list in place.
    EXPECT_EQ(hooks->m_watched[0], (std::vector<std::int32_t>{101, 102}));
    // Clearing by id leaves no record.
    ASSERT_EQ(SetById(2029, target, {}).code, ScriptError::kContinue);
    EXPECT_FALSE(target->m_hooks);
}

// A placeholder argument stays in the hook as it was set, and the runner puts the event's value in
// its place when the hook's script runs: the script colours the component with its argument.
TEST_F(HookCommandsTest, PlaceholdersTakeTheEventsValuesWhenTheHookRuns)
{
    const shared_ptr<ui::Component> target = ToyOfType(9);
    // Signature "i" takes the marker 0x80000001 as an ordinary int, and script id 7 decides which
    // file is needed below.
    ASSERT_EQ(SetById(1117, target, {{7, static_cast<std::int32_t>(0x80000001)}, {"i"}}).code, ScriptError::kContinue);
    const ui::ScriptHook* hook = target->m_hooks->m_table.Find(4);
    ASSERT_TRUE(hook);

    std::string error;
    // The script pushes its one int argument, then the component's id, and calls command 1554, so
    // the argument ends up as the component's colour.
    const std::string text =
        ".locals 1 0 0\n.args 1 0 0\npush_int_local 0\nconst_int " + std::to_string(IdOf(*target)) + "\n1554\nreturn\n";
    const game::testing::AssembledScript colour = game::testing::AssembleScript(text, &error);
    ASSERT_TRUE(error.empty()) << error;
    // Eight files make index 7 valid; the script goes there because the hook names script 7.
    std::vector<Kx5BufferRef> files(8);
    files[7] = MakeKx5Buffer(colour.bytes);
    game::ScriptCache cache(&files, nullptr, nullptr, nullptr);
    ScriptRunner runner(m_client, &cache, nullptr);
    // This runner is made by the test itself, so it is handed the fixture's command sides before
    // it runs anything.
    runner.m_commandSides = &m_sides;

    // The hook's id and arguments are copied into a reference, with the marker still unresolved.
    game::ScriptReference reference;
    reference.scriptId = hook->scriptId;
    for (const Variant& argument : hook->arguments)
        reference.arguments.push_back(argument);
    // Of the two event values, 0x123456 and 5, the marker stands for the first.
    runner.RunHookRequest(game::ScriptRequest::WithValues1And2(reference, 0, target, 0x123456, 5, false), 1000);
    EXPECT_EQ(target->m_colour, 0x123456u);
    // Resolving the marker for one run must not alter the stored hook, or later events would
    // repeat the first event's value.
    EXPECT_EQ(target->m_hooks->m_table.Find(4)->arguments[0], Variant(static_cast<std::int32_t>(0x80000001)));
}

// Counts are checked before anything is taken or sized: a list count above the ints left, a
// signature needing more values than a stack holds, a string argument that is not a string.
TEST_F(HookCommandsTest, ShortStacksFailBeforeAnythingChanges)
{
    const shared_ptr<ui::Component> target = ToyOfType(9);
    // A good call first, which leaves script 1 and the list 9 as the state that the failing calls
    // must not disturb.
    ASSERT_EQ(SetById(345, target, {{1, 9, 1}, {"Y"}}).code, ScriptError::kContinue);
    const std::vector<std::int32_t> list{9};
    ASSERT_EQ(target->m_hooks->m_watched[0], list);
    struct Case {
        const char* what;
        StackImage in;
    };
    // SetById adds the component id on top of each image. In the first case the count of 5 then
    // faces two remaining ints, 1 and 7. The huge count must be refused before a list of that size
    // is made. "ssY" wants two strings below the signature and finds one, and "l" wants a long
    // from an empty long stack.
    const Case cases[] = {
        {"count above the ints", {{1, 7, 5}, {"Y"}}},
        {"huge count", {{1, 7, 0x7fffffff}, {"Y"}}},
        {"two strings, one there", {{1}, {"a", "ssY"}}},
        {"an int short", {{}, {"i"}}},
        {"a long short", {{1}, {"l"}}},
        {"no signature", {{1}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SetById(345, target, c.in).code, ScriptError::kError);
        // List and script id are both checked after each case, since a setter that stored one
        // before failing on the other would leave a half-changed hook.
        EXPECT_EQ(target->m_hooks->m_watched[0], list);
        EXPECT_EQ(target->m_hooks->m_table.Find(18)->scriptId, 1);
    }
    // A string argument whose slot holds an int value.
    Load({{1, IdOf(*target)}, {"argument", "s"}});
    // Slot 0 lies below the signature, so "s" is still read properly and then finds an int where
    // its string should be.
    State().m_stringStack[0] = game::ScriptValue(std::int32_t{4});
    EXPECT_EQ(Run(345).code, ScriptError::kError);
    EXPECT_EQ(target->m_hooks->m_table.Find(18)->scriptId, 1);
}

// Hooks set by the setters and the same hooks read from a definition record give equal records.
TEST_F(HookCommandsTest, SettersAndDecodeGiveEqualRecords)
{
    // Slot order of a version-9 record: 36 4 6 16 15 18 19 20 37 38 39 5 0 1 2 3 7 8 9 21 22 50 51 52 53,
    // then the lists of 18 to 22.
    const std::uint8_t order[] = {36, 4, 6, 16, 15, 18, 19, 20, 37, 38, 39, 5, 0, 1, 2, 3, 7, 8, 9, 21, 22, 50, 51, 52, 53};
    std::vector<std::uint8_t> bytes;
    auto int32 = [&bytes](std::int32_t v) {
        // Writes the highest byte first: 400 becomes 0, 0, 1, 144.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> shift));
    };
    for (std::uint8_t slot : order) {
        if (slot == 4) {
            // The first byte counts the values, with the script id among them, and each value has
            // a type byte: 0 for an int, 1 for a string ending in zero. So 3 stands for script
            // 400, the int 7 and "ab".
            bytes.insert(bytes.end(), {3, 0});
            int32(400);
            bytes.push_back(0);
            int32(7);
            bytes.insert(bytes.end(), {1, 'a', 'b', 0});
        } else if (slot == 18) {
            // One value of type int: the script id alone, without arguments.
            bytes.insert(bytes.end(), {1, 0});
            int32(1800);
        } else {
            // A count of 0 marks a slot without a hook.
            bytes.push_back(0);
        }
    }
    // The list of slot 18 follows the hooks: its length 2, then the two ids.
    bytes.push_back(2);
    int32(101);
    int32(102);
    // Four zero lengths for the lists of slots 19 to 22.
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    game::HookProperties decoded;
    io::ByteReader reader(bytes);
    ASSERT_TRUE(decoded.Decode(reader, 9));

    const shared_ptr<ui::Component> target = ToyOfType(9);
    // The same hooks through the commands: slot 4 with script 400, 7 and "ab", then slot 18 with
    // script 1800 and its list.
    ASSERT_EQ(SetById(1117, target, {{400, 7}, {"ab", "is"}}).code, ScriptError::kContinue);
    ASSERT_EQ(SetById(345, target, {{1800, 101, 102, 2}, {"Y"}}).code, ScriptError::kContinue);
    const game::HookProperties& set = *target->m_hooks;
    EXPECT_EQ(set.m_table.GetMask(), decoded.m_table.GetMask());
    // Asserted because the loop below indexes both tables by the same position.
    ASSERT_EQ(set.m_table.Entries().size(), decoded.m_table.Entries().size());
    for (std::size_t i = 0; i < set.m_table.Entries().size(); ++i) {
        // Entries are compared by position; the setters ran for slot 4 before slot 18, the order
        // in which the record holds them.
        const auto& a = set.m_table.Entries()[i];
        const auto& b = decoded.m_table.Entries()[i];
        EXPECT_EQ(a.first, b.first);
        EXPECT_EQ(a.second.scriptId, b.second.scriptId);
        EXPECT_EQ(a.second.arguments, b.second.arguments);
    }
    // Covers the lists of the other slots too, which must be empty on both sides.
    EXPECT_EQ(set.m_watched, decoded.m_watched);
}

}  // namespace
}  // namespace kor::opcode::testing
