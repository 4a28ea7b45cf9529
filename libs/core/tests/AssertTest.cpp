/*
 * Checks the path from a failed check to a crash report: the handler builds a text from
 * expression, location and message and passes it to the installed crash sink. Fatal reports run in
 * forked children that inherit the sink and write to a record in shared memory, which the parent
 * reads once the child has ended. The death tests instead match what the child writes to stderr or
 * how it ends. The last test covers the source path shortening that the report texts rely on.
 */
#include "core/crash/CrashHandler.h"
#include "core/crash/CrashReport.h"
#include "core/crash/CrashSink.h"
#include "core/crash/GameAssertHandler.h"
#include "core/crash/SourcePath.h"
#include "core/tests/crash/ChildProcess.h"

#include <string>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The bare checks (no message) pass an empty format on purpose.
#pragma GCC diagnostic ignored "-Wformat-zero-length"

namespace {

using kor::core::CrashReport;
using kor::core::GameAssertHandler;

// The first report a sink saw, in memory shared with forked children: a fatal report takes the
// crash lock for good and resets the fault handlers, so it runs in a child of the test.
struct ReportRecord {
    int count = 0;
    int frameCount = 0;
    char message[1024] = {};
};

// Counts each report but keeps text and frame count of the first alone, so a count of 1 also
// proves that no second report followed.
class RecordingSink final : public kor::core::CrashSink {
public:
    explicit RecordingSink(ReportRecord* record) : m_record(record) {}
    void ReportError(const std::exception&) override {}
    void Report(CrashReport& report) override
    {
        if (m_record->count++ > 0)
            return;
        m_record->frameCount = report.GetCallStack().frameCount;
        // Copied into the fixed array, cut at 1023 characters: a heap string made in a child would
        // not be visible to the parent.
        std::snprintf(m_record->message, sizeof m_record->message, "%s", report.GetMessage());
    }

private:
    ReportRecord* m_record;
};

// Installs a sink for one test and clears it again before the sink goes away.
class GameAssertHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failure here makes GoogleTest skip the test body.
        ASSERT_TRUE(m_record.IsValid());
        kor::core::SetCrashSink(&m_sink);
    }
    void TearDown() override { kor::core::SetCrashSink(nullptr); }
    // Declared before m_sink, which takes its address: members are initialised in declaration
    // order.
    kor::testing::SharedRecord<ReportRecord> m_record;
    RecordingSink m_sink{&*m_record};
};

TEST_F(GameAssertHandlerTest, InstallsItselfAndRestoresThePreviousHandler)
{
    // Read rather than assumed, so the test holds whatever handler was installed before it.
    kor::core::AssertHandler* before = kor::core::GetAssertHandler();
    {
        GameAssertHandler handler(nullptr);
        EXPECT_EQ(kor::core::GetAssertHandler(), &handler);
        {
            GameAssertHandler nested(nullptr);
            EXPECT_EQ(kor::core::GetAssertHandler(), &nested);
        }
        EXPECT_EQ(kor::core::GetAssertHandler(), &handler);
    }
    EXPECT_EQ(kor::core::GetAssertHandler(), before);
}

TEST_F(GameAssertHandlerTest, FatalReportText)
{
    const struct {
        const char* expression;
        const char* message;
        const char* expected;
    } cases[] = {
        {"count < 4", "", "libs/core/tests/AssertTest.cpp(77) count < 4 - Fatal error occured!"},
        {"count < 4", "count 9", "libs/core/tests/AssertTest.cpp(77) count < 4 - count 9"},
        {nullptr, "", "libs/core/tests/AssertTest.cpp(77) Fatal error occured!"},
        {nullptr, "no device", "libs/core/tests/AssertTest.cpp(77) no device"},
    };
    // The record is cleared for each case, as the sink would ignore the text of a second report.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        *m_record = ReportRecord{};
        const kor::testing::ChildResult result = kor::testing::RunInChild([&] {
            GameAssertHandler handler(nullptr);
            handler.OnFatal(c.expression, __FILE__, 77, 0, c.message);
        });
        // Checked before the record is read: a child killed by a signal may not have finished
        // writing it.
        ASSERT_TRUE(result.exited && result.exitCode == 0) << "signal " << result.signal;
        ASSERT_EQ(m_record->count, 1);
        EXPECT_STREQ(m_record->message, c.expected);
        EXPECT_GT(m_record->frameCount, 0);
        EXPECT_LE(m_record->frameCount, kor::core::kMaxCallStackFrames);
    }
}

// Runs after the fatal reports above in the same process: a crash is still reported, which a crash
// lock left held or handlers left reset would prevent.
TEST_F(GameAssertHandlerTest, ACrashAfterTheFatalReportsIsStillReported)
{
    const kor::testing::ChildResult result = kor::testing::RunInChild(
        [] {
            // Installed in the child only, so the test process keeps its own signal handling. The
            // child must still end by SIGABRT after reporting.
            kor::core::InstallCrashHandlers();
            std::abort();
        },
        10);
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_EQ(m_record->count, 1);
    EXPECT_NE(std::strstr(m_record->message, "SIGABRT"), nullptr) << m_record->message;
}

TEST_F(GameAssertHandlerTest, NoReportWithoutSinkAndNoneForAssertions)
{
    GameAssertHandler handler(nullptr);
    handler.OnAssert("x", __FILE__, 1, "ignored");
    // From here OnFatal has nowhere to report to. It runs in the test process itself, not in a
    // child, so the check below is reached only if the call returns.
    kor::core::SetCrashSink(nullptr);
    handler.OnFatal("x", __FILE__, 2, 0, "dropped");
    EXPECT_EQ(m_record->count, 0);
}

// Writes the report where a death test can see it.
class StderrSink final : public kor::core::CrashSink {
public:
    void ReportError(const std::exception&) override {}
    void Report(CrashReport& report) override { std::fprintf(stderr, "report: %s\n", report.GetMessage()); }
};

TEST(AssertDeathTest, FatalCheckReachesTheSinkAndEndsTheProcess)
{
    // The threadsafe style starts the test binary anew for the child, so the sink and the handler
    // are set up inside the statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            static StderrSink sink;
            kor::core::SetCrashSink(&sink);
            GameAssertHandler handler(nullptr);
            int value = 2;
            KOR_ASSERT(value == 1);
        },
        "report: libs/core/tests/AssertTest.cpp\\([0-9]+\\) value == 1 - Fatal error occured!");
}

TEST(AssertDeathTest, DefaultHandlerWritesBannerMessageAndLocation)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No GameAssertHandler is made here. The formatted message follows the banner without a space,
    // and the location and expression come on the next line.
    EXPECT_DEATH(KOR_ASSERT(2 < 1, "slot %d", 3),
                 "\\*\\* FATAL ERROR \\*\\*slot 3\n.*AssertTest.cpp\\([0-9]+\\): 2 < 1\n");
    // Without an expression the line ends right after the location's closing parenthesis.
    EXPECT_DEATH(KOR_FATAL(), "\\*\\* FATAL ERROR \\*\\*.*AssertTest.cpp\\([0-9]+\\)\n");
}

TEST(AssertDeathTest, BreakRaisesATrap)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern matches any stderr output; only the signal decides.
    EXPECT_EXIT(
        {
            GameAssertHandler handler(nullptr);
            handler.Break("x", __FILE__, 1, "");
        },
        ::testing::KilledBySignal(SIGTRAP), "");
}

TEST(SourceLocationTest, ShortensPaths)
{
    // Backslashes become slashes, and known toolchain folders lose their prefix and gain angle
    // brackets. A path that fits no rule, like the last one, comes back unchanged.
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {__FILE__, "libs/core/tests/AssertTest.cpp"},
        {"libs\\heap\\Memory.cpp", "libs/heap/Memory.cpp"},
        {"C:/Program Files/VC/Tools/MSVC/include/vector", "<VC/Tools/MSVC/include/vector>"},
        {"c:/devplatform/3rdpartylibs/cpp/eastl/include/eastl/vector.h", "<eastl/vector.h>"},
        {"/usr/include/c++/12/bits/shared_ptr.h", "/usr/include/c++/12/bits/shared_ptr.h"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kor::core::ShortenSourcePath(c.path), c.expected) << c.path;
    EXPECT_EQ(kor::core::FormatSourceLocation(__FILE__, 12), "libs/core/tests/AssertTest.cpp(12) ");
    // A null file gives no text at all, not a lone "(12) ".
    EXPECT_EQ(kor::core::FormatSourceLocation(nullptr, 12), "");
}

}  // namespace
