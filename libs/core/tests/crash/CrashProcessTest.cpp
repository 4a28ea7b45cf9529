/*
 * Tests the crash path from a fault, an abort or a failed check through to the text a sink
 * receives and the signal that ends the process. A child names its thread, installs the handlers,
 * usually sets a sink, and then fails in one of the crashtest functions. What the child finds goes
 * into a record in shared memory, and the parent checks that record and the child's exit status
 * after the child has ended. Handlers and sink must be in place before the failure, and a record
 * used for a further child needs its report count set back to zero if that child's text is wanted.
 */
#include "core/crash/CallStack.h"
#include "core/crash/CrashHandler.h"
#include "core/crash/CrashReport.h"
#include "core/crash/CrashSink.h"
#include "core/crash/GameAssertHandler.h"
#include "core/Thread.h"
#include "core/log/Logger.h"
#include "core/tests/crash/ChildProcess.h"
#include "core/tests/crash/ReportLines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Crashes for real, each in a forked child, and checks what reached the crash sink. In the
// ThreadSanitizer tree a heap call inside the signal handler is reported as signal-unsafe and
// ends the child with an exit code instead of the signal, so these tests also hold the handler
// to its no-heap rule.
namespace kor::crashtest {

// Stores and loads in assembly, so that no sanitizer check runs before the fault.
__attribute__((noinline)) void WriteTo(uintptr_t address)
{
    asm volatile("movl $1, (%0)" ::"r"(address) : "memory");
}

__attribute__((noinline)) int ReadFrom(uintptr_t address)
{
    int value;
    asm volatile("movl (%1), %0" : "=r"(value) : "r"(address) : "memory");
    return value;
}

__attribute__((noinline)) void CallWriteTo(uintptr_t address)
{
    // The asm statement after this call keeps it from becoming a jump. Otherwise this function
    // would have no frame of its own, and the tests look for its name in the stack.
    WriteTo(address);
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void ChildEntry()
{
    CallWriteTo(0x10);
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) unsigned DivideOneBy(unsigned divisor)
{
    unsigned result;
    // divl divides edx:eax by its operand, so edx is cleared and eax set to 1 first. The "&" keeps
    // the divisor out of eax, which is overwritten before the division reads it. In C++ a division
    // by zero is undefined and could be optimised away; the instruction itself raises the fault.
    asm volatile("xorl %%edx, %%edx\n\tmovl $1, %%eax\n\tdivl %1" : "=&a"(result) : "r"(divisor) : "edx");
    return result;
}

__attribute__((noinline)) void CallAbort()
{
    std::abort();
}

// Volatile, so that the compiler has to read it at each level and cannot treat the recursion as
// endless.
volatile bool g_recurse = true;

__attribute__((noinline)) int Recurse(int depth)
{
    // Uses up at least 512 bytes for each level, so a stack of 8 MiB is gone in fewer than 16384
    // calls. Adding frame[0] after the call returns keeps the recursion from being turned into a
    // loop, which would not overflow.
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (g_recurse)
        return Recurse(depth + 1) + frame[0];
    return frame[0];
}

// Volatile, so that the failing conditions below are computed at run time and not folded away.
volatile int g_one = 1;

// A check without a message hands the macro an empty format.
#pragma GCC diagnostic ignored "-Wformat-zero-length"

__attribute__((noinline)) void FailCheck() { KOR_ASSERT(g_one + g_one == 3); }
const int kFailCheckLine = __LINE__ - 1;

// Each line constant must stay directly below its function, with nothing in between, not even a
// comment, and the function must stay on one line. The constant is the number of the line above
// it, and the test compares it with the line in the report.
__attribute__((noinline)) void FailCheckWithMessage() { KOR_ASSERT(g_one == 2, "value %d", g_one); }
const int kFailCheckWithMessageLine = __LINE__ - 1;

__attribute__((noinline)) void FailBare() { KOR_FATAL("bad state %d", 3); }
const int kFailBareLine = __LINE__ - 1;

}  // namespace kor::crashtest

namespace kor::core {
namespace {

using kor::testing::ChildResult;
using kor::testing::RunInChild;
using kor::testing::SharedRecord;

// The child fills this in and the parent reads it. The texts are arrays inside the struct, because
// a pointer to the child's heap would mean nothing in the parent.
struct SinkRecord {
    std::atomic<int> reports{0};
    std::atomic<int> callbacks{0};
    std::atomic<uintptr_t> callbackArgument{0};
    char message[1024] = {};
    char text[32768] = {};
};

void CopyText(char* out, std::size_t capacity, const char* text)
{
    // strncpy does not terminate a text that fills its room, so the last byte is set separately:
    // 1500 characters copied into message leave 1023. The capacity must be at least 1, or the
    // subtraction wraps.
    std::strncpy(out, text, capacity - 1);
    out[capacity - 1] = '\0';
}

// Records the first report; takes no lock and no heap, as a sink called by a signal handler must.
class RecordingSink final : public CrashSink {
public:
    RecordingSink(SinkRecord* record, bool faultInside) : m_record(record), m_faultInside(faultInside) {}

    void ReportError(const std::exception&) override {}

    void Report(CrashReport& report) override
    {
        // fetch_add returns the old count, so the first report alone is copied while later ones
        // are still counted. A second report thus shows in the count without overwriting the first
        // text.
        if (m_record->reports.fetch_add(1) == 0) {
            CopyText(m_record->message, sizeof m_record->message, report.GetMessage());
            CopyText(m_record->text, sizeof m_record->text, report.What());
        }
        // The fault comes after the copies, so the record of the first report survives it. Its
        // address differs from those used by the tests, so a message about it could be told apart.
        if (m_faultInside)
            crashtest::WriteTo(0x20);
    }

private:
    SinkRecord* m_record;
    bool m_faultInside;
};

// Has to run in the child and on the thread that is to carry the name. Done in the parent, it
// would install the handlers for the test program itself.
void PrepareChild(SinkRecord* record, const char* threadName, bool withSink = true, bool faultInside = false)
{
    kor::hal::SetThreadName(threadName);
    InstallCrashHandlers();
    if (withSink) {
        static RecordingSink* sink = nullptr;
        // The sink is not freed, because it must still exist when the process fails at its very
        // end.
        sink = new RecordingSink(record, faultInside);
        SetCrashSink(sink);
    }
}

std::string Hex(uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

class CrashProcessTest : public ::testing::Test {
protected:
    // The framework builds a new fixture for each test, so counts start at zero. The memory is
    // mapped before the fork, which is what lets parent and child see the same record.
    SharedRecord<SinkRecord> m_record;
};

TEST_F(CrashProcessTest, AccessViolationWritingOnMainThread)
{
    SinkRecord* record = &*m_record;
    const ChildResult result = RunInChild([&] {
        PrepareChild(record, "Main");
        CallStack::SetEntryAddress(reinterpret_cast<const void*>(&crashtest::ChildEntry));
        crashtest::ChildEntry();
    });
    EXPECT_TRUE(result.signalled);
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_EQ(m_record->reports.load(), 1);
    EXPECT_STREQ(m_record->message, "Main: access violation writing (0000000000000010)");

    const std::vector<std::string> lines = Lines(m_record->text);
    // The message, the header, WriteTo, CallWriteTo and the footer. ChildEntry is the recorded
    // entry, so it and its callers are left out.
    ASSERT_EQ(lines.size(), 5u) << m_record->text;
    EXPECT_EQ(lines[0], "Main: access violation writing (0000000000000010)");
    EXPECT_EQ(lines[1].size(), 79u);
    EXPECT_EQ(lines[1].rfind(",-- callstack (Thread: ", 0), 0u);
    // The parent can work out the child's value because a fork keeps the address layout, so
    // function and module base are the same in both processes.
    const std::string entry =
        Hex(reinterpret_cast<uint64_t>(&crashtest::ChildEntry) - CallStack::GetModuleBase());
    EXPECT_NE(lines[1].find(" Main) (Main function: " + entry + ") --"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("| ", 0), 0u);
    // No " + " is expected here: the fault may hit the first instruction of WriteTo, and an offset
    // of zero is not printed. The caller's frame below holds a return address, which lies past the
    // start of its function.
    EXPECT_NE(lines[2].find(", kor_core_tests: kor::crashtest::WriteTo"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(", kor_core_tests: kor::crashtest::CallWriteTo + "), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "`" + std::string(78, '-'));
}

TEST_F(CrashProcessTest, AccessViolationReadingOnUnnamedThread)
{
    SinkRecord* record = &*m_record;
    const ChildResult result = RunInChild([&] {
        PrepareChild(record, "");
        crashtest::ReadFrom(0x10);
    });
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_EQ(m_record->reports.load(), 1);
    const std::string message = m_record->message;
    // The number is the child's thread id, which the parent does not check, so the text before and
    // after it is compared instead.
    EXPECT_EQ(message.rfind("Thread-", 0), 0u) << message;
    EXPECT_NE(message.find(": access violation reading (0000000000000010)"), std::string::npos) << message;
    // The box names the faulting function first, even without the entry recorded.
    const std::vector<std::string> lines = Lines(m_record->text);
    ASSERT_GE(lines.size(), 4u) << m_record->text;
    EXPECT_NE(lines[2].find(": kor::crashtest::ReadFrom"), std::string::npos) << lines[2];
}

TEST_F(CrashProcessTest, FaultOnWorkerThreadNamesTheWorker)
{
    SinkRecord* record = &*m_record;
    const ChildResult result = RunInChild([&] {
        PrepareChild(record, "Main");
        std::thread worker([] {
            // The main thread of the child is called "Main", so finding "Worker" in the report
            // shows that the name comes from the failing thread.
            kor::hal::SetThreadName("Worker");
            crashtest::CallWriteTo(0x30);
        });
        // Keeps the main thread waiting until the worker's fault ends the process. If the body
        // returned first, the child could exit with code 0 before the report is made.
        worker.join();
    });
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_EQ(m_record->reports.load(), 1);
    EXPECT_STREQ(m_record->message, "Worker: access violation writing (0000000000000030)");
    EXPECT_NE(std::string(m_record->text).find(" Worker) (Main function: "), std::string::npos) << "[" << m_record->text << "]";
    EXPECT_NE(std::string(m_record->text).find(": kor::crashtest::CallWriteTo + "), std::string::npos) << m_record->text;
}

TEST_F(CrashProcessTest, AbortReportsTheSignal)
{
    SinkRecord* record = &*m_record;
    const ChildResult result = RunInChild([&] {
        PrepareChild(record, "Main");
        crashtest::CallAbort();
    });
    EXPECT_TRUE(result.signalled);
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_EQ(m_record->reports.load(), 1);
    // An abort is reported by signal name and number, without the thread name that the fault
    // messages start with.
    EXPECT_STREQ(m_record->message, "A fatal signal occured: SIGABRT (0x00000006)");
    const std::vector<std::string> lines = Lines(m_record->text);
    ASSERT_GE(lines.size(), 3u) << m_record->text;
    EXPECT_EQ(lines[0], "A fatal signal occured: SIGABRT (0x00000006)");
    EXPECT_EQ(lines.back(), "`" + std::string(78, '-'));
    // The system library's abort has no frame chain; the stack still reaches its caller.
    EXPECT_NE(std::string(m_record->text).find(": kor::crashtest::CallAbort + "), std::string::npos) << m_record->text;
}

TEST_F(CrashProcessTest, OtherFaultsMapToTheirExceptionNames)
{
    SinkRecord* record = &*m_record;
    ChildResult result = RunInChild([&] {
        PrepareChild(record, "Main");
        crashtest::DivideOneBy(0);
    });
    EXPECT_EQ(result.signal, SIGFPE);
    EXPECT_EQ(m_record->reports.load(), 1);
    EXPECT_STREQ(m_record->message, "Main: integer divide by zero");

    // Both children write to the same record, and the sink copies its text only while the count is
    // zero. Without this reset the second message would be missing.
    m_record->reports = 0;
    result = RunInChild([&] {
        PrepareChild(record, "Main");
        // The failing thread has no stack left here, so the signal can be handled only on a
        // separate one.
        crashtest::Recurse(0);
    });
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_EQ(m_record->reports.load(), 1);
    EXPECT_STREQ(m_record->message, "Main: stack overflow");
    EXPECT_NE(std::string(m_record->text).find("kor::crashtest::Recurse + "), std::string::npos) << m_record->text;
}

// The sink of a fault or an abort runs on the crash-reporter thread, not in the signal handler
// of the failing thread, so it may allocate; the failing thread waits for it.
TEST_F(CrashProcessTest, SinkRunsOnTheReporterThread)
{
    struct ThreadRecord {
        std::atomic<int> reports{0};
        std::atomic<uint64_t> failingThread{0};
        std::atomic<uint64_t> sinkThread{0};
        char sinkThreadName[64] = {};
        std::atomic<bool> allocated{false};
    };
    struct ThreadSink final : CrashSink {
        explicit ThreadSink(ThreadRecord* r) : record(r) {}
        void ReportError(const std::exception&) override {}
        void Report(CrashReport& report) override
        {
            record->sinkThread = static_cast<uint64_t>(::gettid());
            CopyText(record->sinkThreadName, sizeof record->sinkThreadName, kor::hal::GetThreadName());
            std::string copy = report.What();  // the heap is fine here
            record->allocated = !copy.empty();
            record->reports.fetch_add(1);
        }
        ThreadRecord* record;
    };
    kor::testing::SharedRecord<ThreadRecord> shared;
    ThreadRecord* record = &*shared;
    // A fault and an abort run through the same checks, since both must hand the report to the
    // other thread.
    for (bool abort : {false, true}) {
        record->reports = 0;
        const ChildResult result = RunInChild([&] {
            kor::hal::SetThreadName("Main");
            InstallCrashHandlers();
            SetCrashSink(new ThreadSink(record));
            // Stored before the failure, as nothing after it runs in this thread's body; the
            // parent needs it to see that the sink ran on a different thread.
            record->failingThread = static_cast<uint64_t>(::gettid());
            if (abort)
                crashtest::CallAbort();
            crashtest::CallWriteTo(0x10);
        });
        EXPECT_EQ(result.signal, abort ? SIGABRT : SIGSEGV);
        EXPECT_EQ(record->reports.load(), 1);
        EXPECT_NE(record->sinkThread.load(), 0u);
        EXPECT_NE(record->sinkThread.load(), record->failingThread.load());
        EXPECT_STREQ(record->sinkThreadName, "CrashReporter");
        EXPECT_TRUE(record->allocated.load());
    }
}

TEST_F(CrashProcessTest, FaultInsideTheSinkDoesNotReportAgain)
{
    SinkRecord* record = &*m_record;
    const ChildResult result = RunInChild([&] {
        // The sink records the report and then faults itself. That second fault must end the
        // process: a new report would raise the count to 2, and a deadlock would end the child
        // with SIGALRM instead of SIGSEGV.
        PrepareChild(record, "Main", true, true);
        crashtest::CallWriteTo(0x10);
    });
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_EQ(m_record->reports.load(), 1);
    EXPECT_STREQ(m_record->message, "Main: access violation writing (0000000000000010)");
}

TEST_F(CrashProcessTest, AbortInsideTheSinkDoesNotReportAgain)
{
    struct AbortingSink final : CrashSink {
        explicit AbortingSink(SinkRecord* r) : record(r) {}
        void ReportError(const std::exception&) override {}
        void Report(CrashReport&) override
        {
            record->reports.fetch_add(1);
            std::abort();
        }
        SinkRecord* record;
    };
    SinkRecord* record = &*m_record;
    const ChildResult result = RunInChild([&] {
        // The usual sink is left out, because the aborting one takes its place on the next line.
        PrepareChild(record, "Main", false);
        SetCrashSink(new AbortingSink(record));
        crashtest::CallWriteTo(0x10);
    });
    // Both a fault and an abort happen in this child, so the test asks for an end by signal
    // without fixing which.
    EXPECT_TRUE(result.signalled);
    EXPECT_EQ(m_record->reports.load(), 1);
}

TEST_F(CrashProcessTest, WithoutSinkTheProcessStillEnds)
{
    SinkRecord* record = &*m_record;
    ChildResult result = RunInChild([&] {
        PrepareChild(record, "Main", false);
        crashtest::CallWriteTo(0x10);
    });
    EXPECT_EQ(result.signal, SIGSEGV);
    result = RunInChild([&] {
        PrepareChild(record, "Main", false);
        std::abort();
    });
    EXPECT_EQ(result.signal, SIGABRT);
    // The count is not reset between the two children, so zero covers both of them.
    EXPECT_EQ(m_record->reports.load(), 0);
}

TEST_F(CrashProcessTest, FatalCheckReportsOnceThroughTheGameHandler)
{
    struct Case {
        void (*check)();
        int line;
        const char* expected;
    };
    // The expected texts start at the closing bracket because path and line number are put in
    // front of them below. A check without a message gets a standard text after its condition, and
    // the bare failure has no condition to show.
    const Case cases[] = {
        {crashtest::FailCheck, crashtest::kFailCheckLine, ") g_one + g_one == 3 - Fatal error occured!"},
        {crashtest::FailCheckWithMessage, crashtest::kFailCheckWithMessageLine, ") g_one == 2 - value 1"},
        {crashtest::FailBare, crashtest::kFailBareLine, ") bad state 3"},
    };
    SinkRecord* record = &*m_record;
    for (const Case& c : cases) {
        m_record->reports = 0;
        const ChildResult result = RunInChild([&] {
            PrepareChild(record, "Main");
            static GameAssertHandler* handler = new GameAssertHandler(&Logger::Get());
            (void)handler;
            c.check();
        });
        // The check ends the process with an abort after the report; that abort is not reported.
        EXPECT_EQ(result.signal, SIGABRT);
        EXPECT_EQ(m_record->reports.load(), 1);
        const std::string expected =
            "libs/core/tests/crash/CrashProcessTest.cpp(" + std::to_string(c.line) + c.expected;
        EXPECT_EQ(m_record->message, expected);
        const std::vector<std::string> lines = Lines(m_record->text);
        ASSERT_GE(lines.size(), 4u) << m_record->text;
        // The first frame is the function with the failed check.
        EXPECT_NE(lines[2].find(": kor::crashtest::Fail"), std::string::npos) << lines[2];
    }
}

TEST_F(CrashProcessTest, FatalCheckWithoutSinkReportsNothing)
{
    SinkRecord* record = &*m_record;
    const ChildResult result = RunInChild([&] {
        PrepareChild(record, "Main", false);
        static GameAssertHandler* handler = new GameAssertHandler(&Logger::Get());
        (void)handler;
        crashtest::FailCheck();
    });
    // A failed check must end the process even when nobody receives the report.
    EXPECT_TRUE(result.signalled);
    EXPECT_EQ(m_record->reports.load(), 0);
}

// Notes the call and the message, then decides the fate of the fault by argument2: with 1 it
// returns true and the guarded call gives up its body and returns, with 0 it returns false and the
// fault goes on to end the process.
bool RecordFilterReport(CrashReport& report, void* argument1, uintptr_t argument2)
{
    auto* record = static_cast<SinkRecord*>(argument1);
    record->callbacks.fetch_add(1);
    record->callbackArgument = argument2;
    CopyText(record->message, sizeof record->message, report.GetMessage());
    return argument2 == 1;  // 1: handle the fault here
}

int FilterThroughReport(ExceptionPointers* exception, void* argument)
{
    // A filter gets a single untyped argument, so the record and the wanted decision travel
    // together in a pair. The pair lives on the stack of the test body, which is still active
    // while the guarded call runs.
    auto* arguments = static_cast<std::pair<SinkRecord*, uintptr_t>*>(argument);
    return ReportExceptionInFilter(exception->code, exception, RecordFilterReport, arguments->first, arguments->second);
}

void FaultingBody(void*) { crashtest::CallWriteTo(0x10); }

TEST_F(CrashProcessTest, FilterThatPassesTheFaultOnIsNotReportedTwice)
{
    SinkRecord* record = &*m_record;
    const ChildResult result = RunInChild([&] {
        PrepareChild(record, "Main");
        std::pair<SinkRecord*, uintptr_t> arguments{record, 0};
        RunWithExceptionFilter(FaultingBody, nullptr, FilterThroughReport, &arguments);
    });
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_EQ(m_record->callbacks.load(), 1);
    // A sink is set, yet it must get nothing: the fault was already reported through the callback.
    EXPECT_EQ(m_record->reports.load(), 0);
    EXPECT_STREQ(m_record->message, "Main: access violation writing (0000000000000010)");
}

TEST_F(CrashProcessTest, FilterThatHandlesTheFaultResumesAfterTheGuard)
{
    SinkRecord* record = &*m_record;
    const ChildResult result = RunInChild([&] {
        PrepareChild(record, "Main");
        std::pair<SinkRecord*, uintptr_t> arguments{record, 1};
        const bool completed = RunWithExceptionFilter(FaultingBody, nullptr, FilterThroughReport, &arguments);
        // The guarded call returns true if its body ran to the end, which this one cannot. Leaving
        // with code 1 sets no signal, so the SIGSEGV check in the parent would fail.
        if (completed)
            _exit(1);
        // Outside the guard a fault reaches the top-level report as usual.
        crashtest::CallWriteTo(0x40);
    });
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_EQ(m_record->callbacks.load(), 1);
    EXPECT_EQ(m_record->callbackArgument.load(), 1u);
    EXPECT_EQ(m_record->reports.load(), 1);
    // The callback does not write to text, so finding 0x40 there shows that the second fault came
    // through the sink.
    EXPECT_NE(std::string(m_record->text).find("writing (0000000000000040)"), std::string::npos);
}

TEST_F(CrashProcessTest, GuardedBodyThatReturnsLeavesNoFilterBehind)
{
    SinkRecord* record = &*m_record;
    const ChildResult result = RunInChild([&] {
        PrepareChild(record, "Main");
        // The 1 would make a filter left in place handle the later fault, so such a leftover would
        // show as a callback count of 1 and no report.
        std::pair<SinkRecord*, uintptr_t> arguments{record, 1};
        // The empty body returns normally, so the result must be true and the filter must be gone
        // before the fault below.
        if (!RunWithExceptionFilter([](void*) {}, nullptr, FilterThroughReport, &arguments))
            _exit(1);
        crashtest::CallWriteTo(0x10);
    });
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_EQ(m_record->callbacks.load(), 0);
    EXPECT_EQ(m_record->reports.load(), 1);
}

}  // namespace
}  // namespace kor::core
