#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace kor::core {

// Receives one piece of console input: a line with its newline, or up to 32,767 characters of a
// longer one (only its last piece ends with the newline). Runs on the reader thread.
using ConsoleLineHandler = std::function<void(const char* line)>;

// The process-wide handler of lines typed on standard input.
class ConsoleInputHandler {
public:
    // Replaces the handler (an empty one drops lines) and, the first time, starts the
    // "Console stdin" reader thread. When Set returns, the previous handler has finished any call
    // in progress and is never called again (unless Set runs on the reader thread itself, from a
    // handler). Throws std::system_error when the thread cannot start; the handler is installed
    // by then. Any thread.
    static void Set(ConsoleLineHandler handler);
};

// A reader of one descriptor: a detached thread that names itself "Console stdin", reads pieces
// of lines and hands each to the current handler. The process-wide reader uses descriptor 0.
class ConsoleInputThread {
public:
    static constexpr std::size_t kBufferSize = 32768;

    explicit ConsoleInputThread(int fd);
    // Kill: the detached thread may still wait for input, but delivers nothing more.
    ~ConsoleInputThread();
    ConsoleInputThread(const ConsoleInputThread&) = delete;
    ConsoleInputThread& operator=(const ConsoleInputThread&) = delete;

    // Replaces the handler; the first call starts the thread (see ConsoleInputHandler::Set).
    void SetHandler(ConsoleLineHandler handler);
    // Stops delivery for good: waits for a handler call in progress, then releases the handler.
    // The reader is not restarted by a later SetHandler.
    void Kill();
    // Waits up to timeout for the reader to end (end of input or a read error); true once it has.
    bool WaitUntilEnded(std::chrono::milliseconds timeout);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace kor::core
