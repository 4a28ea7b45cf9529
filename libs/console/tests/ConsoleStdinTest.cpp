#include "console/DevConsole.h"

#include "console/testing/StringEchoSink.h"
#include "core/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

namespace kor {
namespace {

// Both ends of a pipe that stands in for standard input.
struct TestPipe {
    TestPipe()
    {
        int fds[2] = {-1, -1};
        if (pipe2(fds, O_CLOEXEC) == 0) {
            readEnd = fds[0];
            writeEnd = fds[1];
        }
    }
    ~TestPipe()
    {
        CloseWrite();
        if (readEnd >= 0)
            close(readEnd);
    }
    void CloseWrite()
    {
        if (writeEnd >= 0)
            close(writeEnd);
        writeEnd = -1;
    }
    bool Send(const std::string& text) const
    {
        return ::write(writeEnd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    int readEnd = -1;
    int writeEnd = -1;
};

ConsoleSetup PipeSetup(core::ConsoleInputThread& reader, std::shared_ptr<ConsoleEchoSink> sink)
{
    ConsoleSetup setup;
    setup.inputSource = [&reader](core::ConsoleLineHandler handler) { reader.SetHandler(std::move(handler)); };
    setup.echoSink = std::move(sink);
    return setup;
}

// Runs the console's queue until it has printed at least count lines.
bool UpdateUntilLines(DevConsole& console, std::size_t count)
{
    return core::testing::WaitFor([&] {
        console.Update(0.02f);
        return console.GetLineCount() >= count;
    });
}

TEST(ConsoleStdinTest, PipedLineRunsAsStdinLineZero)
{
    TestPipe pipe;
    ASSERT_GE(pipe.readEnd, 0);
    core::ConsoleInputThread reader(pipe.readEnd);
    auto sink = std::make_shared<testing::StringEchoSink>();
    DevConsole console(PipeSetup(reader, sink));

    ASSERT_TRUE(pipe.Send("foo\n"));
    ASSERT_TRUE(UpdateUntilLines(console, 2));
    const std::vector<ConsoleLine> lines = console.CopyLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, 7);
    EXPECT_EQ(lines[0].text, "foo\n");
    EXPECT_EQ(lines[1].text, "stdin(0): Unknown developer command: foo");
    EXPECT_EQ(console.CopyHistory(), (std::vector<std::string>{"foo\n"}));
    EXPECT_EQ(sink->text, "\033[31m[Console] stdin(0): Unknown developer command: foo\033[39m\n");

    // A password typed there is echoed masked.
    ASSERT_TRUE(pipe.Send("  dl user secret\n"));
    ASSERT_TRUE(UpdateUntilLines(console, 4));
    EXPECT_EQ(console.CopyLines()[2].text, "dl user ******\n");
    // The reader ends before its descriptor is closed.
    pipe.CloseWrite();
    EXPECT_TRUE(reader.WaitUntilEnded(std::chrono::seconds(30)));
}

TEST(ConsoleStdinTest, DestroyingTheConsoleMidLineReturns)
{
    TestPipe pipe;
    ASSERT_GE(pipe.readEnd, 0);
    core::ConsoleInputThread reader(pipe.readEnd);
    auto sink = std::make_shared<testing::StringEchoSink>();
    {
        DevConsole console(PipeSetup(reader, sink));
        ASSERT_TRUE(pipe.Send("first\n"));
        ASSERT_TRUE(UpdateUntilLines(console, 2));
        // A line waits for the main thread, and the reader holds half of the next one; the console
        // goes away on the main thread meanwhile without running its queue.
        ASSERT_TRUE(pipe.Send("second\n"));
        ASSERT_TRUE(core::testing::WaitFor([&] { return console.GetQueuedCount() == 1; }));
        ASSERT_TRUE(pipe.Send("half a li"));
    }
    // The rest of the line reaches an empty handler and is dropped.
    ASSERT_TRUE(pipe.Send("ne\n"));
    pipe.CloseWrite();
    EXPECT_TRUE(reader.WaitUntilEnded(std::chrono::seconds(30)));
}

TEST(ConsoleStdinTest, ReaderNeverWaitsForTheMainThread)
{
    // Many lines arrive while nothing runs the queue: the reader hands each over and reads on.
    TestPipe pipe;
    ASSERT_GE(pipe.readEnd, 0);
    core::ConsoleInputThread reader(pipe.readEnd);
    auto sink = std::make_shared<testing::StringEchoSink>();
    DevConsole console(PipeSetup(reader, sink));
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "$v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    ASSERT_TRUE(pipe.Send(many));
    pipe.CloseWrite();
    ASSERT_TRUE(reader.WaitUntilEnded(std::chrono::seconds(30)));
    console.Update(0.02f);
    EXPECT_EQ(console.GetVariables().size(), 200u);
    EXPECT_EQ(console.GetVariable("$v199"), ConsoleValue(std::in_place_index<0>, 199));
}

}  // namespace
}  // namespace kor
