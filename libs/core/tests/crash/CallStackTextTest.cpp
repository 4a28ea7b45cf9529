/*
 * Checks the text that crash reporting produces: shortened names and paths, single frames, the box
 * around a stack, exception names and messages, and the growing buffer for such text. Formatting
 * is driven by tables of inputs and expected strings. The stack tests capture real frames through
 * a chain of three helper functions and then symbolise or render them. The thread name and the
 * recorded entry address outlive a test, so the tests that set them clear them again. Signal
 * decoding is fed with hand-made signal data instead of real faults.
 */
#include "core/crash/CallStack.h"
#include "core/crash/CrashHandler.h"
#include "core/crash/CrashReport.h"
#include "core/crash/SourcePath.h"
#include "core/crash/src/CrashState.h"
#include "core/Thread.h"
#include "core/crash/src/SignalMapping.h"
#include "core/tests/crash/ReportLines.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

namespace kor::core {
namespace {

TEST(ShortenFunctionNameTest, DropsRepeatedLeadingQualifier)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    // The qualifier in front of the first name stays there and is dropped where it repeats: the
    // first case loses "kor::core::" inside the template argument alone. One word before the name,
    // such as a return type, is passed over. With two, as in "void __cdecl", the name comes back
    // unchanged, and so does the std::vector one although its "std::" repeats.
    const Case cases[] = {
        {"kor::core::Foo<kor::core::Bar>::Run", "kor::core::Foo<Bar>::Run"},
        {"kor::core::Foo<kor::core::Bar, kor::core::Baz>::Run", "kor::core::Foo<Bar, Baz>::Run"},
        {"kor::ui::Widget::Draw", "kor::ui::Widget::Draw"},
        {"std::vector<int, std::allocator<int> >::push_back", "std::vector<int, std::allocator<int> >::push_back"},
        {"main", "main"},
        {"::Global", "::Global"},
        {"kor::detail::run", "kor::detail::run"},
        {"void kor::Foo<kor::Bar>::Run", "void kor::Foo<Bar>::Run"},
        {"void __cdecl kor::Foo<kor::Bar>::Run", "void __cdecl kor::Foo<kor::Bar>::Run"},
        {"kor::Foo<kor::Bar>", "kor::Foo<Bar>"},
        {"(anonymous namespace)::Foo<(anonymous namespace)::Bar>::Run", "(anonymous namespace)::Foo<Bar>::Run"},
        {"kor::Pool::operator new", "kor::Pool::operator new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortenFunctionName(c.name), c.expected);
    }
}

TEST(SourcePathTest, ShortensProgramAndLibraryPaths)
{
    const std::string root = [] {
        // Cutting this source's own path at its known directory leaves the root of the tree with
        // its trailing slash, so the cases do not depend on where the tree lies.
        std::string file = __FILE__;
        return file.substr(0, file.find("libs/core/tests/crash/"));
    }();
    struct Case {
        std::string path;
        const char* expected;
    };
    // Paths under the root become relative to it and backslashes become slashes. A path through a
    // "vc" directory, in either case of letters, is cut to start there and put in angle brackets.
    // Paths of bundled libraries are cut down to what an include line would name, and the system
    // header path stays whole.
    const Case cases[] = {
        {root + "libs/heap/src/Memory.cpp", "libs/heap/src/Memory.cpp"},
        {"relative\\windows\\path.cpp", "relative/windows/path.cpp"},
        {"/usr/include/c++/12/vector", "/usr/include/c++/12/vector"},
        {"c:/program files/msvc/2019/vc/tools/msvc/14.29/include/vector", "<vc/tools/msvc/14.29/include/vector>"},
        {"C:\\VS\\VC\\Tools\\MSVC\\include\\xmemory", "<VC/Tools/MSVC/include/xmemory>"},
        {"x:/build/vc/include/new", "<vc/include/new>"},
        {"devplatform/3rdpartylibs/cpp/boost/any.hpp", "<boost/any.hpp>"},
        {"devplatform/3rdpartylibs/cpp/eastl/include/eastl/vector.h", "<eastl/vector.h>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ShortenSourcePath(c.path.c_str()), c.expected);
    }
    // The root must be followed by a separator to count.
    const std::string sibling = root.substr(0, root.size() - 1) + "x/file.cpp";
    // For a root of "/src/kor/" the sibling is "/src/korx/file.cpp". It matches the root up to the
    // slash, so a comparison that ignored the slash would cut it wrongly.
    EXPECT_EQ(ShortenSourcePath(sibling.c_str()), sibling);
}

TEST(SourcePathTest, FormatsLocation)
{
    // Without a file the result is empty even when a line is given. Otherwise it ends in a space,
    // so that a message can be joined on directly.
    EXPECT_EQ(FormatSourceLocation(nullptr, 12), "");
    EXPECT_EQ(FormatSourceLocation("a/b.cpp", 12), "a/b.cpp(12) ");
    EXPECT_EQ(FormatSourceLocation(__FILE__, 7), "libs/core/tests/crash/CallStackTextTest.cpp(7) ");
}

TEST(CallStackFrameTest, FormatsKnownParts)
{
    struct Case {
        uint64_t address;
        const char* file;
        uint32_t line;
        const char* function;
        uint64_t symbolStart;
        const char* expected;
    };
    const Case cases[] = {
        {0x1234, "", 0, "", 0, "000000001234"},
        {0x1234, "game.exe", 0, "", 0, "000000001234, game.exe"},
        {0x1234, "a/b.cpp", 42, "kor::Run", 0x1200, "000000001234, a/b.cpp(42): kor::Run + 52"},
        {0x1234, "", 0, "kor::Run", 0x1234, "000000001234: kor::Run"},
        {0x1234, "m", 0, "f", 0x2000, "000000001234, m: f"},
        {0xABCDEF123456, "?", 0, "SymFromAddr error: Bad address", 0, "ABCDEF123456, ?: SymFromAddr error: Bad address"},
    };
    for (const Case& c : cases) {
        CallStackFrame frame;
        frame.address = c.address;
        std::strcpy(frame.file, c.file);
        frame.line = c.line;
        std::strcpy(frame.function, c.function);
        frame.symbolStart = c.symbolStart;
        // The text starts out non-empty to show that Format appends and keeps what is there.
        std::string text = "x";
        frame.Format(text);
        EXPECT_EQ(text, std::string("x") + c.expected);
    }
}

TEST(CallStackBoxTest, HeaderAndFooterAre79Wide)
{
    kor::hal::SetThreadName("Main");
    std::string header;
    CallStack::FormatHeader(header);
    // The newline is not part of the width of 79, so it is taken off before measuring.
    ASSERT_EQ(header.back(), '\n');
    header.pop_back();
    EXPECT_EQ(header.size(), 79u);
    const std::string start = ",-- callstack (Thread: " + std::to_string(gettid()) + " Main) (Main function: ";
    EXPECT_EQ(header.compare(0, start.size(), start), 0) << header;
    EXPECT_NE(header.find(") --"), std::string::npos);
    // Adding 2 steps over the bracket and the space to the first dash; from there to the end
    // nothing but dashes may follow.
    EXPECT_EQ(header.find_first_not_of('-', header.find(") --") + 2), std::string::npos);

    std::string footer;
    CallStack::FormatFooter(footer);
    EXPECT_EQ(footer, "`" + std::string(78, '-'));

    // A name too long for the width is not cut and gets no padding.
    const std::string longName(90, 'n');
    // At 90 characters the name alone is wider than the box. Linux's own thread names stop at 15
    // characters, so finding it whole shows that the header does not take it from the kernel.
    kor::hal::SetThreadName(longName.c_str());
    std::string longHeader;
    CallStack::FormatHeader(longHeader);
    EXPECT_NE(longHeader.find(longName + ") (Main function: "), std::string::npos);
    EXPECT_EQ(longHeader.substr(longHeader.size() - 4), " --\n");
    kor::hal::SetThreadName("");
}

TEST(CrashReportTest, WithoutFramesIsTheMessageAlone)
{
    // A block without frames leaves out the whole box, header and footer included.
    CrashReport report(CallStackBlock{}, "Main: %s", "access violation");
    EXPECT_STREQ(report.What(), "Main: access violation");
    EXPECT_STREQ(report.what(), "Main: access violation");
}

}  // namespace
namespace callstacktest {
// This and the next two functions form a call chain of known order. They must not be inlined, and
// the empty asm statement after each call keeps the compiler from turning the call into a jump,
// which would drop the caller's frame from the stack. They sit outside the anonymous namespace, so
// their symbols have plain names that the tests can look for.
__attribute__((noinline)) int Innermost(CallStackBlock& block)
{
    block.frameCount = CallStack::Capture(1, kMaxCallStackFrames, block.addresses);
    asm volatile("" ::: "memory");
    return block.frameCount;
}
__attribute__((noinline)) int Middle(CallStackBlock& block)
{
    const int count = Innermost(block);
    asm volatile("" ::: "memory");
    return count;
}
__attribute__((noinline)) int Outer(CallStackBlock& block)
{
    const int count = Middle(block);
    asm volatile("" ::: "memory");
    return count;
}
}  // namespace callstacktest
namespace {

TEST(CrashReportTest, RendersBoxedStackWithNamesAndModule)
{
    kor::hal::SetThreadName("Main");
    CallStackBlock block;
    ASSERT_GE(callstacktest::Outer(block), 3);
    CrashReport report(block, "%s", "Main: something failed");
    const std::vector<std::string> lines = Lines(report.What());
    // The message, the header, the three helper frames and the footer make six lines; frames
    // between Outer and main may add more.
    ASSERT_GE(lines.size(), 6u) << report.What();
    EXPECT_EQ(lines[0], "Main: something failed");
    EXPECT_EQ(lines[1].size(), 79u);
    // rfind with position 0 tests the start of the string: it yields 0 for a match there and npos
    // otherwise.
    EXPECT_EQ(lines[1].rfind(",-- callstack (Thread: ", 0), 0u);
    // Skipping Capture's own frame leaves Innermost first.
    EXPECT_NE(lines[2].find(": kor::core::callstacktest::Innermost + "), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(": kor::core::callstacktest::Middle + "), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find(": kor::core::callstacktest::Outer + "), std::string::npos) << lines[4];
    EXPECT_EQ(lines[2].rfind("| ", 0), 0u);
    // Frames of the program itself carry its file name as their module.
    const std::string module = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_NE(lines[2].find(", " + module + ": "), std::string::npos) << lines[2];
    EXPECT_EQ(lines.back(), "`" + std::string(78, '-'));
    // The run-time start-up frames and main itself are left out.
    for (const std::string& line : lines) {
        // A frame has ": " before its function name, so this pattern finds functions whose names
        // begin with main and not other uses of the word.
        EXPECT_EQ(line.find(": main"), std::string::npos) << line;
        EXPECT_EQ(line.find("__libc_start"), std::string::npos) << line;
    }
    // Built once.
    EXPECT_EQ(report.What(), report.What());
    kor::hal::SetThreadName("");
}

TEST(CrashReportTest, StopsAtTheRecordedEntryFunction)
{
    CallStackBlock block;
    ASSERT_GE(callstacktest::Outer(block), 3);
    // The stack was captured before the entry is set, so the cut has to happen while symbolising.
    // It drops Middle and its callers and leaves Innermost alone.
    CallStack::SetEntryAddress(reinterpret_cast<const void*>(&callstacktest::Middle));
    const std::vector<CallStackFrame> frames = CallStack::Symbolise(block);
    // Cleared before the checks, because a failing ASSERT returns at once and would leave the
    // entry set for later tests.
    CallStack::SetEntryAddress(nullptr);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_STREQ(frames[0].function, "kor::core::callstacktest::Innermost");
    // Module-relative addresses: the offset into the function is small and positive.
    EXPECT_GT(frames[0].address, frames[0].symbolStart);
    EXPECT_LT(frames[0].address - frames[0].symbolStart, 4096u);
}

TEST(CrashReportTest, UnknownAddressesSayWhy)
{
    CallStackBlock block;
    // Both addresses are set by hand. Neither can be resolved, yet both must keep their place in
    // the result: 0x10 with a reason in place of the name, and 0 with an empty name.
    block.frameCount = 2;
    block.addresses[0] = 0x10;  // no module
    block.addresses[1] = 0;     // left empty
    const std::vector<CallStackFrame> frames = CallStack::Symbolise(block);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_STREQ(frames[0].file, "?");
    EXPECT_STREQ(frames[0].function, "SymFromAddr error: Bad address");
    EXPECT_EQ(frames[0].address, 0x10u);
    EXPECT_EQ(frames[1].address, 0u);
    EXPECT_STREQ(frames[1].function, "");
}

TEST(CaptureTest, ClearsAndFillsTheBuffer)
{
    uint64_t addresses[8];
    // With each byte set to 0xFF beforehand, a slot that was cleared can be told from one that was
    // not touched. The buffer has 8 slots but the call is allowed 4, so slot 4 must keep its ones.
    std::memset(addresses, 0xFF, sizeof addresses);
    const int count = CaptureCallStack(addresses, 4, 0);
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 4);
    for (int i = count; i < 4; ++i)
        EXPECT_EQ(addresses[i], 0u);
    EXPECT_EQ(addresses[4], ~uint64_t{0});  // beyond the maximum nothing is touched
    EXPECT_EQ(CaptureCallStack(nullptr, 4, 0), 0);
    EXPECT_EQ(CallStack::Capture(0, 4, nullptr), 0);
    // Skipping more frames than there are leaves nothing.
    EXPECT_EQ(CallStack::Capture(10000, 4, addresses), 0);
}

TEST(CaptureTest, WorksOnOtherThreads)
{
    int count = 0;
    std::thread worker([&] {
        CallStackBlock block;
        count = callstacktest::Outer(block);
    });
    // The join must come before count is read: it orders the worker's write before the check.
    worker.join();
    EXPECT_GE(count, 3);
}

TEST(ExceptionTableTest, NamesCodesAndSignals)
{
    EXPECT_STREQ(GetExceptionName(0xC0000005), "access violation");
    EXPECT_STREQ(GetExceptionName(0x80000002), "datatype Misalignment");
    EXPECT_STREQ(GetExceptionName(0xC00000FD), "stack overflow");
    EXPECT_STREQ(GetExceptionName(0xC0000094), "integer divide by zero");
    EXPECT_STREQ(GetExceptionName(0x12345678), "unknown");
    EXPECT_STREQ(GetSignalName(SIGABRT), "SIGABRT");
    EXPECT_STREQ(GetSignalName(SIGSEGV), "SIGSEGV");
    EXPECT_STREQ(GetSignalName(SIGTERM), "SIGTERM");
    // SIGBUS has no entry among the signal names, although the table below gives it exception
    // codes; the two lookups are separate.
    EXPECT_STREQ(GetSignalName(SIGBUS), "Unknown");

    struct Case {
        int signal;
        int code;
        uint32_t expected;
    };
    // The same signal maps to different codes by its reason. A SIGFPE sent by another process
    // (SI_USER) has no arithmetic reason and counts as an integer division by zero, and a signal
    // without a mapping gives 0.
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0xC0000005}, {SIGSEGV, SEGV_ACCERR, 0xC0000005}, {SIGBUS, BUS_ADRERR, 0xC0000006},
        {SIGBUS, BUS_ADRALN, 0x80000002},   {SIGFPE, FPE_INTDIV, 0xC0000094},   {SIGFPE, FPE_INTOVF, 0xC0000095},
        {SIGFPE, FPE_FLTDIV, 0xC000008E},   {SIGFPE, FPE_FLTINV, 0xC0000090},   {SIGFPE, FPE_FLTUND, 0xC0000093},
        {SIGFPE, SI_USER, 0xC0000094},      {SIGILL, ILL_ILLOPC, 0xC000001D},   {SIGILL, ILL_PRVOPC, 0xC0000096},
        {SIGTRAP, TRAP_BRKPT, 0x80000003},  {SIGUSR1, 0, 0},
    };
    for (const Case& c : cases) {
        // Packs both values into one number for the failure output: SIGFPE (8) with FPE_INTDIV (1)
        // prints 801.
        SCOPED_TRACE(c.signal * 100 + c.code);
        EXPECT_EQ(crash::GetExceptionCodeForSignal(c.signal, c.code), c.expected);
    }
}

TEST(ExceptionMessageTest, NamesThreadKindAndAddress)
{
    struct Case {
        const char* thread;
        uint64_t id;
        uint32_t code;
        uint64_t kind;
        uint64_t address;
        const char* expected;
    };
    // Kind 0 is a read, 1 a write and 8 an execution fault; 2 names no access and gives a plain
    // "at". Kind and address appear for access violations alone, so the stack overflow case
    // ignores both although they are set. An empty thread name is replaced by "Thread-" and the
    // id.
    const Case cases[] = {
        {"Main", 1, 0xC0000005, 1, 0x10, "Main: access violation writing (0000000000000010)"},
        {"Main", 1, 0xC0000005, 0, 0x7FFE12345678, "Main: access violation reading (00007FFE12345678)"},
        {"Worker", 1, 0xC0000005, 8, 0xDEAD, "Worker: access violation because of data execution prevention (000000000000DEAD)"},
        {"Worker", 1, 0xC0000005, 2, 0, "Worker: access violation at (0000000000000000)"},
        {"", 4242, 0xC0000005, 1, 0x10, "Thread-4242: access violation writing (0000000000000010)"},
        {"", 7, 0xC0000094, 0, 0, "Thread-7: integer divide by zero"},
        {"Main", 1, 0xC00000FD, 1, 0x1000, "Main: stack overflow"},
    };
    for (const Case& c : cases) {
        InlineText<255> text;
        FormatExceptionMessage(text, c.thread, c.id, c.code, c.kind, c.address);
        EXPECT_STREQ(text.c_str(), c.expected);
    }
}

TEST(ExceptionMessageTest, ReadsKindFromThePageFaultErrorCode)
{
    struct Case {
        int code;
        long long error;
        uintptr_t address;
        uint64_t stackPointer;
        uint32_t expectedCode;
        uint64_t expectedKind;
        uint64_t expectedAddress;
    };
    const uint64_t stack = 0x7FFF00100000;
    // In the x86 page-fault error code 2 marks a write, 4 user mode and 16 an instruction fetch,
    // so 0x15 is a fetch although other bits are set too. An address close to the stack pointer
    // means a stack overflow. It may also lie just above, since a function can lower the pointer
    // first and touch the new frame afterwards.
    const Case cases[] = {
        {SEGV_MAPERR, 0x6, 0x10, stack, 0xC0000005, 1, 0x10},            // user write
        {SEGV_MAPERR, 0x4, 0x10, stack, 0xC0000005, 0, 0x10},            // user read
        {SEGV_ACCERR, 0x15, 0x5000, stack, 0xC0000005, 8, 0x5000},       // instruction fetch
        {SI_KERNEL, 0x0, 0, stack, 0xC0000005, 2, 0},                    // protection fault: no address
        {SEGV_MAPERR, 0x6, stack - 8, stack, 0xC00000FD, 1, stack - 8},  // just below the stack pointer
        {SEGV_MAPERR, 0x6, stack + 40, stack, 0xC00000FD, 1, stack + 40},
    };
    for (const Case& c : cases) {
        siginfo_t info{};
        info.si_signo = SIGSEGV;
        info.si_code = c.code;
        info.si_addr = reinterpret_cast<void*>(c.address);
        // Everything but the two registers set below stays zero, so the result rests on them and
        // on the signal information.
        ucontext_t context{};
        context.uc_mcontext.gregs[REG_ERR] = c.error;
        context.uc_mcontext.gregs[REG_RSP] = static_cast<long long>(c.stackPointer);
        const ExceptionPointers exception = crash::MakeExceptionPointers(SIGSEGV, &info, &context);
        EXPECT_EQ(exception.code, c.expectedCode);
        EXPECT_EQ(exception.information[0], c.expectedKind);
        EXPECT_EQ(exception.information[1], c.expectedAddress);
        // The result points to the caller's context and holds no copy, so the context must live as
        // long as the result is used.
        EXPECT_EQ(exception.context, &context);
    }
}

TEST(InlineTextTest, GrowsPastItsInlineRoom)
{
    InlineText<8> text;
    text.Append("12345678");
    EXPECT_EQ(text.size(), 8u);
    text.AppendFormat("%s-%d", "abcdefgh", 42);
    EXPECT_STREQ(text.c_str(), "12345678abcdefgh-42");
    // Copied after the text has outgrown its 8 inline characters, so the copy must get text of its
    // own. Assigning to the copy and then appending to the source shows that the two do not share
    // it.
    InlineText<8> copy(text);
    EXPECT_STREQ(copy.c_str(), "12345678abcdefgh-42");
    copy.Assign("x");
    EXPECT_STREQ(copy.c_str(), "x");
    text.Append(3, '-');
    EXPECT_STREQ(text.c_str(), "12345678abcdefgh-42---");
}

TEST(InlineTextTest, GrowsIntoTheReserveWhileReporting)
{
    crash::AcquireCrashLock();
    {
        // The inner block destroys the text while the lock is still held, so its reserve memory is
        // not in use after the release. 2000 appends of 10 characters force it to grow many times
        // on the way to 20000.
        InlineText<8> text;
        for (int i = 0; i < 2000; ++i)
            text.Append("0123456789");
        EXPECT_EQ(text.size(), 20000u);
        EXPECT_TRUE(crash::IsInReserve(text.c_str()));
        EXPECT_EQ(std::string(text.c_str(), 10), "0123456789");
    }
    crash::ReleaseCrashLock();
    InlineText<8> outside;
    // These 18 characters also outgrow the inline room, but with the lock released the memory must
    // come from outside the reserve.
    outside.Append("a long enough text");
    EXPECT_FALSE(crash::IsInReserve(outside.c_str()));
}

}  // namespace
}  // namespace kor::core
