/*
 * Runs script commands by opcode number and checks the stacks and state they leave: sorting a pair
 * of arrays, stylesheet reads, deep link ids and error reports. A test first fills the runner's
 * state, then hands the arguments and expected results to the shared fixture. The sort is also
 * compared with a plain C++ model on random arrays, since the order it gives to equal values
 * matters too. Stylesheets go into a registry reached through a global function, so the fixture
 * empties it after each test.
 */
#include "game/forgeline5/script/ClientScript.h"
#include "sk2client/commands/opcodes/ArraySort.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/StylesheetRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

class ArraySortStylesheetDeepLinkCommandsTest : public CommandFixture {
protected:
    ~ArraySortStylesheetDeepLinkCommandsTest() override { ui::GetStylesheets().Clear(); }

    void SetArray(std::size_t array, std::vector<std::int32_t> values)
    {
        // The size has to be read before the move on the next line empties the vector.
        State().m_arraySizes[array] = static_cast<std::int32_t>(values.size());
        State().m_arrays[array].elements = std::move(values);
    }
    std::vector<std::int32_t> Array(std::size_t array)
    {
        // Copies just the elements that the stored size covers, so anything the backing storage
        // holds beyond it stays out of the comparison.
        const auto& elements = State().m_arrays[array].elements;
        return {elements.begin(), elements.begin() + State().m_arraySizes[array]};
    }
};

// The procedure as written, recursing into both parts: the reference the command must match.
void ReferenceSort(std::vector<std::int32_t>& p, std::vector<std::int32_t>& q, int start, int end)
{
    // Recursion handles the left part and the loop carries on with the right. An empty array
    // arrives as start 0, end -1 and returns at once.
    while (start < end) {
        const int mid = (start + end) / 2;
        // The pivot value is read before the swap parks it at the end, out of the way of the scan.
        const std::int32_t pivot = p[mid];
        std::swap(p[mid], p[end]);
        std::swap(q[mid], q[end]);
        int store = start;
        for (int j = start; j <= end - 1; ++j) {
            // Equal values go left only from odd indexes, which splits runs of duplicates. With
            // {2, 2, 2, 2} only j = 1 moves, store becomes 1, and the parts left are [0, 0] and
            // [2, 3]. For an INT32_MAX pivot the equals all stay right.
            if (p[j] < pivot || (pivot != INT32_MAX && j % 2 == 1 && p[j] == pivot)) {
                std::swap(p[j], p[store]);
                std::swap(q[j], q[store]);
                ++store;
            }
        }
        // Puts the pivot between the parts: nothing before store is greater and nothing after it
        // is smaller. Both later ranges leave store out, so each pass shrinks the work.
        std::swap(p[end], p[store]);
        std::swap(q[end], q[store]);
        ReferenceSort(p, q, start, store - 1);
        start = store + 1;
    }
}

TEST_F(ArraySortStylesheetDeepLinkCommandsTest, ArraySortMatchesTheProcedure)
{
    SetArray(1, {3, 1, 2});
    SetArray(2, {30, 10, 20});
    // The 7 lies beneath the three arguments and must still be there afterwards.
    RunRow({379, 0, {{7, 3, 1, 2}}, ScriptError::kContinue, {{7}}});  // n, priority, parallel
    EXPECT_EQ(Array(1), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(Array(2), (std::vector<std::int32_t>{10, 20, 30}));

    // The fixed seed gives the same arrays on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const int n = static_cast<int>(random() % 300);
        std::vector<std::int32_t> p(static_cast<std::size_t>(n));
        std::vector<std::int32_t> q(p.size());
        for (std::size_t i = 0; i < p.size(); ++i) {
            // Four possible values over up to 299 elements give many duplicates, the case where
            // the partition rule shows.
            p[i] = static_cast<std::int32_t>(random() % 4);
            if (round % 10 == 0)
                p[i] = p[i] == 3 ? INT32_MAX : p[i];  // the pivot that keeps equals right
            // The parallel array holds the starting indexes, so a different order among equal
            // priorities is caught even though the priorities themselves would match.
            q[i] = static_cast<std::int32_t>(i);
        }
        // SetArray takes copies, and must do so before ReferenceSort reorders p and q in place.
        SetArray(0, p);
        SetArray(4, q);
        ReferenceSort(p, q, 0, n - 1);
        Load({{n, 0, 4}});
        ASSERT_EQ(Run(379).code, ScriptError::kContinue);
        ASSERT_EQ(Array(0), p) << round;
        ASSERT_EQ(Array(4), q) << round;
        ASSERT_TRUE(std::is_sorted(p.begin(), p.end()));
    }
}

TEST_F(ArraySortStylesheetDeepLinkCommandsTest, ArraySortFailuresChangeNothing)
{
    struct Case {
        std::vector<std::int32_t> ints;  // n, priority, parallel
        const char* error;
    };
    // The length 4 exceeds both arrays of 3, while in the third case 3 fits array 1 but not array
    // 3, which has two elements. The last two cases name arrays 5 and -1 and give no error text.
    const std::vector<Case> cases = {
        {{2, 1, 1}, "%s: Priority array and parallel array must be different arrays"},
        {{4, 1, 2}, "%s: Length longer than %s array: %i Local array: %i"},
        {{3, 1, 3}, "%s: Length longer than %s array: %i Local array: %i"},
        {{2, 5, 1}, nullptr},
        {{2, 1, -1}, nullptr},
    };
    for (const Case& c : cases) {
        // Refilled for each case, so a change made by one cannot carry over into the next.
        SetArray(1, {3, 1, 2});
        SetArray(2, {30, 10, 20});
        SetArray(3, {5, 4});
        RunRow({379, 0, {c.ints}, ScriptError::kError, {}, c.error});
        EXPECT_EQ(Array(1), (std::vector<std::int32_t>{3, 1, 2}));
        EXPECT_EQ(Array(2), (std::vector<std::int32_t>{30, 10, 20}));
    }
}

// Sheet 10 holds "a" = 1; sheet 20, child of 10, holds "b" = 2; sheet 30 names parent 99, which is
// not there.
TEST_F(ArraySortStylesheetDeepLinkCommandsTest, StylesheetReads)
{
    // Sorts the properties by hash before building the sheet, so callers may list them in any
    // order, and returns the sheet so that a parent can be linked.
    auto sheet = [](std::int32_t id, std::int32_t parent, std::vector<ui::StyleProperty> properties) {
        std::sort(properties.begin(), properties.end(),
                  [](const ui::StyleProperty& x, const ui::StyleProperty& y) { return x.hash < y.hash; });
        auto made = MakeShared<ui::Stylesheet>(id, parent, std::move(properties));
        ui::GetStylesheets().Insert(made);
        return made;
    };
    const auto root = sheet(10, -1, {{ui::HashStyleKey("a"), 1}});
    const auto child = sheet(20, 10, {{ui::HashStyleKey("b"), 2}, {ui::HashStyleKey("c"), 0xffffffffu}});
    // The constructor receives just the parent's id; the link to the sheet itself is made here.
    // Sheet 30 never gets one.
    child->SetParent(root);
    sheet(30, 99, {});
    const char* unknownValue = "_stylesheet_get_value: attempting to access unknown stylesheet (id %d)";
    // Sheet 15 is never inserted, so it provokes the errors. Lookups go from child to parent and
    // not back: sheet 10 does not find "b" and yields the default 7. Sheet 30 still reports having
    // a parent, with id 99, though its lookup of "a" falls back to the default.
    const std::vector<CommandRow> rows = {
        {1173, 0, {{20, 7}, {"b"}}, ScriptError::kContinue, {{2}}},  // key, sheet, default
        {1173, 0, {{20, 7}, {"a"}}, ScriptError::kContinue, {{1}}},  // from the parent
        {1173, 0, {{20, 7}, {"c"}}, ScriptError::kContinue, {{-1}}},
        {1173, 0, {{10, 7}, {"b"}}, ScriptError::kContinue, {{7}}},
        {1173, 0, {{30, 7}, {"a"}}, ScriptError::kContinue, {{7}}},
        {1173, 0, {{15, 7}, {"a"}}, ScriptError::kError, {}, unknownValue},
        {313, 0, {{20}, {"a"}}, ScriptError::kContinue, {{1}}},
        {313, 0, {{10}, {"b"}}, ScriptError::kContinue, {{0}}},
        {313, 0, {{15}, {"a"}}, ScriptError::kError, {},
         "_stylesheet_has_value: attempting to access unknown stylesheet (id %d)"},
        {414, 0, {{20}}, ScriptError::kContinue, {{1}}},
        {414, 0, {{10}}, ScriptError::kContinue, {{0}}},
        {414, 0, {{30}}, ScriptError::kContinue, {{1}}},
        {1877, 0, {{20}}, ScriptError::kContinue, {{10}}},
        {1877, 0, {{30}}, ScriptError::kContinue, {{99}}},
        {1877, 0, {{15}}, ScriptError::kError, {},
         "_stylesheet_get_parent_id: attempting to access unknown stylesheet (id %d)"},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
    // The fallback is pushed before the failure.
    const std::vector<std::pair<std::uint16_t, StackImage>> fallbacks = {
        {1173, {{20, 15, 7}, {"a"}}}, {313, {{20, 15}, {"a"}}}, {414, {{20, 15}}}, {1877, {{20, 15}}}};
    // Matched to the fallbacks by index: 1173 leaves the caller's default 7, 414 leaves 0, and the
    // other two leave -1. The 20 below them is not an argument and must survive.
    const std::vector<std::int32_t> pushed = {7, -1, 0, -1};
    for (std::size_t i = 0; i < fallbacks.size(); ++i) {
        Load(fallbacks[i].second);
        EXPECT_EQ(Run(fallbacks[i].first).code, ScriptError::kError);
        EXPECT_TRUE(Stacks() == (StackImage{{20, pushed[i]}})) << Describe(Stacks());
    }
}

TEST_F(ArraySortStylesheetDeepLinkCommandsTest, DeepLinks)
{
    const char* range = "%s: index %i out of range, client has been passed %i deep link IDs";
    m_sides.deepLinkIds = {5, 6, 7};
    RunRow({981, 0, {}, ScriptError::kContinue, {{3}}});
    RunRow({1028, 0, {{1}}, ScriptError::kContinue, {{6}}});
    // Uses up the id at index 1. The next read there gives -1, but the count stays 3 because the
    // slot is kept.
    RunRow({823, 0, {{1}}, ScriptError::kContinue, {}});
    RunRow({1028, 0, {{1}}, ScriptError::kContinue, {{-1}}});
    RunRow({981, 0, {}, ScriptError::kContinue, {{3}}});
    // The nearest indexes outside the valid 0 to 2. The read leaves -1 on the stack even though it
    // fails.
    for (std::int32_t index : {-1, 3}) {
        RunRow({1028, 0, {{index}}, ScriptError::kError, {}, range});
        EXPECT_EQ(Stacks().ints, (std::vector<std::int32_t>{-1}));
        RunRow({823, 0, {{index}}, ScriptError::kError, {}, range});
    }
    EXPECT_EQ(m_sides.deepLinkIds, (std::vector<std::int32_t>{5, -1, 7}));
}

// One report with the trace's "S" prefix, and the script goes on; the popped text is not in it.
TEST_F(ArraySortStylesheetDeepLinkCommandsTest, ReportErrorCarriesOn)
{
    std::vector<std::string> reports;
    m_runner->SetErrorSink([&](std::string_view text, const core::CallStackBlock*, std::uint32_t) {
        // The text arrives as a view, so it is copied into a string that can be examined after the
        // run.
        reports.emplace_back(text);
    });
    State().m_script = MakeShared<game::ClientScript>(77);
    RunRow({206, 0, {{4}, {"x", "not in the report"}}, ScriptError::kContinue, {{4}, {"x"}}});
    // Reset before the ASSERT, which would leave the test at once on failure.
    State().m_script = nullptr;
    ASSERT_EQ(reports.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(reports[0].rfind("S 77 ", 0), 0u) << reports[0];
    EXPECT_EQ(reports[0].find("not in the report"), std::string::npos);
}

}  // namespace
}  // namespace kor::opcode::testing
