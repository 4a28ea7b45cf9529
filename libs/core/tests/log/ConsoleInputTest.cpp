/*
 * Drives the console reader through pipes in place of a terminal. Text goes in with Pipe::Send,
 * the reader thread cuts it into pieces, and a handler from Received stores them under a mutex
 * until the test thread, waiting in WaitFor, has enough. Closing the write end is what signals end
 * of input, and WaitUntilEnded then confirms that the reader has finished. The exit test runs in a
 * child process because it has to end that process.
 */
#include "core/log/ConsoleInput.h"

#include "core/Thread.h"
#include "core/tests/crash/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace kor::core {
namespace {

using namespace std::chrono_literals;

// An upper limit for waits that should succeed; they return as soon as their condition holds.
constexpr auto kDeadline = 10s;

// Owns both ends of a pipe. A descriptor of -1 means closed or never opened, and the destructor
// skips it.
struct Pipe {
    Pipe()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe()
    {
        CloseWrite();
        if (read >= 0)
            close(read);
    }
    // Resetting to -1 makes a second call harmless: tests close early, and TearDown and the
    // destructor close again. Closing the old number twice could hit a descriptor opened since.
    void CloseWrite()
    {
        if (write >= 0)
            close(write);
        write = -1;
    }
    bool Send(const std::string& text) const
    {
        std::size_t sent = 0;
        // write() may accept only part of the text, so the loop goes on from the first unsent
        // byte.
        while (sent < text.size()) {
            const ssize_t n = ::write(write, text.data() + sent, text.size() - sent);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    int read = -1;
    int write = -1;
};

// Collects what a handler receives and lets the test wait for a number of pieces.
class Received {
public:
    // The handler keeps a pointer to this object, so the object must outlive any call the reader
    // can still make.
    ConsoleLineHandler Handler()
    {
        return [this](const char* line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.emplace_back(line);
            m_threadName = kor::hal::GetThreadName();
            m_changed.notify_all();
        };
    }
    bool WaitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is tested before sleeping, so pieces that came in before the wait are
        // counted too.
        return m_changed.wait_for(lock, kDeadline, [&] { return m_lines.size() >= count; });
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    std::string ThreadName()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threadName;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::string m_threadName;
};

// A reader over a pipe. The read end is closed only after the reader has seen the end of input,
// so that no descriptor is closed under a pending read.
class ConsoleInputTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        pipe.CloseWrite();
        EXPECT_TRUE(reader.WaitUntilEnded(kDeadline));
    }

    // The order of these two members matters: the reader is initialised from pipe.read, and it is
    // destroyed before the pipe closes that descriptor.
    Pipe pipe;
    ConsoleInputThread reader{pipe.read};
};

// A piece keeps its newline. "thi" and "rd\n" arrive in separate writes yet form one line, and the
// unfinished last line is delivered once the input ends.
TEST_F(ConsoleInputTest, DeliversLinesInOrderOnTheReaderThread)
{
    Received received;
    reader.SetHandler(received.Handler());
    ASSERT_TRUE(pipe.Send("first\nsecond\n"));
    ASSERT_TRUE(pipe.Send("thi"));
    ASSERT_TRUE(pipe.Send("rd\nlast without newline"));
    pipe.CloseWrite();
    ASSERT_TRUE(received.WaitFor(4));
    EXPECT_EQ(received.Lines(), (std::vector<std::string>{"first\n", "second\n", "third\n", "last without newline"}));
    EXPECT_EQ(received.ThreadName(), "Console stdin");
    EXPECT_TRUE(reader.WaitUntilEnded(kDeadline));
}

// A piece holds at most 32,767 characters: 40,000 x give 32,767 and then 7,233 plus the newline.
// With the two pieces of the y line and "z\n" that makes five.
TEST_F(ConsoleInputTest, SplitsLongLinesIntoPieces)
{
    Received received;
    reader.SetHandler(received.Handler());
    const std::string longLine(40000, 'x');
    // The 72,771 bytes exceed the usual 65,536-byte capacity of a Linux pipe, so Send may block
    // until the reader drains it; a thread of its own keeps the test free to wait.
    std::thread writer([&] {
        pipe.Send(longLine + "\n" + std::string(32767, 'y') + "\nz\n");
        pipe.CloseWrite();
    });
    ASSERT_TRUE(received.WaitFor(5));
    writer.join();
    ASSERT_TRUE(reader.WaitUntilEnded(kDeadline));
    const std::vector<std::string> lines = received.Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], std::string(32767, 'x'));
    EXPECT_EQ(lines[1], std::string(40000 - 32767, 'x') + "\n");
    // Exactly 32,767 characters fill a piece; its newline comes alone.
    EXPECT_EQ(lines[2], std::string(32767, 'y'));
    EXPECT_EQ(lines[3], "\n");
    EXPECT_EQ(lines[4], "z\n");
}

TEST_F(ConsoleInputTest, WithoutHandlerLinesAreDropped)
{
    Received received;
    reader.SetHandler(received.Handler());
    ASSERT_TRUE(pipe.Send("kept\n"));
    // The first line must have arrived before the handler is removed, or it could be dropped as
    // well.
    ASSERT_TRUE(received.WaitFor(1));
    reader.SetHandler(nullptr);
    ASSERT_TRUE(pipe.Send("dropped\n"));
    pipe.CloseWrite();
    ASSERT_TRUE(reader.WaitUntilEnded(kDeadline));
    EXPECT_EQ(received.Lines(), std::vector<std::string>{"kept\n"});
}

TEST_F(ConsoleInputTest, EndOfInputEndsTheReaderForGood)
{
    Received first;
    Received second;
    reader.SetHandler(first.Handler());
    pipe.CloseWrite();
    ASSERT_TRUE(reader.WaitUntilEnded(kDeadline));
    reader.SetHandler(second.Handler());  // only replaces the handler
    EXPECT_TRUE(first.Lines().empty());
    EXPECT_TRUE(second.Lines().empty());
}

TEST_F(ConsoleInputTest, ReplacedHandlerIsNeverCalledAgain)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    int oldCalls = 0;
    // Holds the reader inside the old handler until release is set. The wait gives up the mutex,
    // so the test thread can see inside and the releaser can set release.
    reader.SetHandler([&](const char*) {
        std::unique_lock<std::mutex> lock(mutex);
        ++oldCalls;
        inside = true;
        changed.notify_all();
        changed.wait_for(lock, kDeadline, [&] { return release; });
    });
    ASSERT_TRUE(pipe.Send("one\n"));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kDeadline, [&] { return inside; }));
    }
    // Replacing waits for the call in progress; let it finish from another thread.
    std::thread releaser([&] {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    });
    Received received;
    reader.SetHandler(received.Handler());
    releaser.join();
    ASSERT_TRUE(pipe.Send("two\n"));
    ASSERT_TRUE(received.WaitFor(1));
    // The old handler has returned and been replaced by now, so the counter is read without the
    // mutex.
    EXPECT_EQ(oldCalls, 1);
    EXPECT_EQ(received.Lines(), std::vector<std::string>{"two\n"});
}

TEST(ConsoleInputProcessTest, ProcessReaderDoesNotHoldUpExit)
{
    // Standard input of a child is a pipe that stays open, so its reader waits in read() when
    // the child exits; the watchdog fails the test if exit hangs.
    Pipe pipe;
    const kor::testing::ChildResult result = kor::testing::RunInChild(
        [&] {
            // Standard input must be the pipe before Set() is called, since the process-wide
            // reader takes its lines from there.
            dup2(pipe.read, STDIN_FILENO);
            Received received;
            ConsoleInputHandler::Set(received.Handler());
            // _exit skips the exit handlers, so a failed delivery reports 3 without going through
            // the shutdown that std::exit(0) is here to exercise.
            if (!pipe.Send("typed\n") || !received.WaitFor(1) || received.Lines()[0] != "typed\n")
                _exit(3);
            ConsoleInputHandler::Set(received.Handler());  // a later Set only replaces the handler
            std::exit(0);
        },
        20);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
}  // namespace kor::core
