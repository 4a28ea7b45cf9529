/*
 * Runs the status report commands against a recording double and compares what they push and what
 * they ask of the reporter. The fixture links the double into m_sides for the length of a test.
 * Table rows load the stacks, run one opcode and match the double's text log against one expected
 * line. The last test unlinks the double to pin the results left when there is no reporter.
 */
#include "sk2client/commands/opcodes/LoginSides.h"
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

// Records the calls as text and answers with its fields.
class RecordingReports final : public StatusReportSide {
public:
    void Setup(const std::string& address, std::int32_t intervalMs, std::int32_t retryMs) override
    {
        calls.push_back("setup " + address + " " + std::to_string(intervalMs) + " " + std::to_string(retryMs));
    }
    void Enable(bool on) override { calls.push_back(on ? "start" : "stop"); }
    void RestartTimer(std::int32_t flag) override { calls.push_back("restart " + std::to_string(flag)); }
    Status GetStatus() const override { return status; }
    void SetValue(const std::string& key, const Variant& value) override
    {
        std::string text;
        switch (value.GetType()) {
        case Variant::Type::Int32: text = "int " + std::to_string(value.GetInt32()); break;
        case Variant::Type::Int64: text = "long " + std::to_string(value.GetInt64()); break;
        case Variant::Type::String: text = "text " + value.GetString(); break;
        default: break;
        }
        calls.push_back("set " + key + " " + text);
    }
    bool RemoveValue(const std::string& key) override
    {
        calls.push_back("remove " + key);
        // One key answers true and the rest false, so a single double gives opcode 1292 both of
        // its results.
        return key == "kept";
    }

    std::vector<std::string> calls;
    // The middle value exceeds 32 bits on purpose: opcode 678 has to push it as 2147483647, not as
    // its low half.
    Status status{3, 5'000'000'000, 250};
};

class StatusReportCommandsTest : public CommandFixture {
protected:
    StatusReportCommandsTest() { m_sides.statusReport = &m_reports; }
    // Runs before m_reports is destroyed, so m_sides is not left pointing at a dead double.
    ~StatusReportCommandsTest() override { m_sides.statusReport = nullptr; }
    RecordingReports m_reports;
};

// Each command's pops in their order, what reaches the reporter, and what is pushed.
TEST_F(StatusReportCommandsTest, CommandsReachTheReporter)
{
    struct Case {
        std::uint16_t opcode;
        StackImage in;
        StackImage out;
        const char* call;
    };
    // A null call means nothing may be logged; GetStatus is const and records nothing. Opcode 643
    // takes 2 as off, not as any nonzero flag.
    const Case cases[] = {
        {2156, {{20000, 3000}, {"https://status.test/r"}}, {}, "setup https://status.test/r 20000 3000"},
        {643, {{1}}, {}, "start"},
        {643, {{2}}, {}, "stop"},
        {2150, {{1}}, {}, "restart 1"},
        {1984, {{7}, {"count"}}, {}, "set count int 7"},
        {2073, {{}, {"big"}, {1LL << 40}}, {}, "set big long 1099511627776"},
        {294, {{}, {"profile", "main"}}, {}, "set profile text main"},
        {1292, {{}, {"kept"}}, {{1}}, "remove kept"},
        {1292, {{}, {"never"}}, {{0}}, "remove never"},
        {678, {}, {{3, 2147483647, 250}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        // All rows share one double, so an earlier row's line would fail the next comparison.
        m_reports.calls.clear();
        RunRow({c.opcode, 0, c.in, ScriptError::kContinue, c.out});
        EXPECT_EQ(m_reports.calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }
}

TEST_F(StatusReportCommandsTest, WithoutAReporterNothingChangesAndTheStateReadsOff)
{
    m_sides.statusReport = nullptr;
    RunRow({678, 0, {}, ScriptError::kContinue, {{0, -1, 0}}});
    RunRow({1292, 0, {{}, {"kept"}}, ScriptError::kContinue, {{0}}});
    RunRow({2156, 0, {{1, 2}, {"https://status.test/r"}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_reports.calls.empty());
    // One int where 2156 takes two is an error even with no reporter linked, so the arguments are
    // still popped.
    RunRow({2156, 0, {{1}, {"https://status.test/r"}}, ScriptError::kError, {}});
}

}  // namespace
}  // namespace kor::opcode::testing
