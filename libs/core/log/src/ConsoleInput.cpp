#include "core/log/ConsoleInput.h"

#include "core/Thread.h"

#include <errno.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kor::core {

struct ConsoleInputThread::State {
    explicit State(int descriptor) : fd(descriptor) {}

    const int fd;
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<ConsoleLineHandler> handler;
    std::thread::id reader;
    bool started = false;
    bool stopped = false;
    bool ended = false;
    bool calling = false;
};

namespace {

// Waits until no handler call is in progress, except on the reader thread itself, which is the
// one making that call.
template <class Lock, class S>
void WaitForIdleHandler(Lock& lock, S& state)
{
    if (std::this_thread::get_id() != state.reader)
        state.changed.wait(lock, [&] { return !state.calling; });
}

// Hands one piece to the current handler; false once delivery has stopped.
template <class S>
bool Deliver(S& state, const char* piece)
{
    std::shared_ptr<ConsoleLineHandler> handler;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.stopped)
            return false;
        if (!state.handler || !*state.handler)
            return true;
        handler = state.handler;
        state.calling = true;
    }
    try {
        (*handler)(piece);
    } catch (...) {
        // A failing handler loses its line; reading goes on.
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.calling = false;
    }
    state.changed.notify_all();
    return true;
}

template <class S>
void ReadLines(const std::shared_ptr<S>& state)
{
    kor::hal::SetThreadName("Console stdin");
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->reader = std::this_thread::get_id();
    }
    // A piece ends at a newline or when 32,767 characters are waiting, as a line read into a
    // 32,768-byte buffer would.
    char piece[ConsoleInputThread::kBufferSize];
    std::size_t length = 0;
    char chunk[4096];
    bool open = true;
    while (open) {
        const ssize_t got = read(state->fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got && open; ++i) {
            piece[length++] = chunk[i];
            if (chunk[i] == '\n' || length == ConsoleInputThread::kBufferSize - 1) {
                piece[length] = '\0';
                length = 0;
                open = Deliver(*state, piece);
            }
        }
    }
    if (open && length > 0) {
        piece[length] = '\0';
        Deliver(*state, piece);
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->ended = true;
    }
    state->changed.notify_all();
}

}  // namespace

ConsoleInputThread::ConsoleInputThread(int fd) : m_state(std::make_shared<State>(fd)) {}

ConsoleInputThread::~ConsoleInputThread() { Kill(); }

void ConsoleInputThread::SetHandler(ConsoleLineHandler handler)
{
    auto fresh = handler ? std::make_shared<ConsoleLineHandler>(std::move(handler)) : nullptr;
    std::shared_ptr<ConsoleLineHandler> previous;
    bool start = false;
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        WaitForIdleHandler(lock, *m_state);
        previous = std::move(m_state->handler);
        m_state->handler = std::move(fresh);
        start = !m_state->started && !m_state->stopped;
        m_state->started = true;
    }
    previous.reset();  // outside the lock: a handler's destruction may take its own locks
    if (!start)
        return;
    try {
        std::thread reader(ReadLines<State>, m_state);
        reader.detach();
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->started = false;
        throw;
    }
}

void ConsoleInputThread::Kill()
{
    std::shared_ptr<ConsoleLineHandler> previous;
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        WaitForIdleHandler(lock, *m_state);
        m_state->stopped = true;
        previous = std::move(m_state->handler);
    }
}

bool ConsoleInputThread::WaitUntilEnded(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] { return m_state->ended; });
}

void ConsoleInputHandler::Set(ConsoleLineHandler handler)
{
    // Destroyed at exit, which stops delivery before the handler goes.
    static ConsoleInputThread reader(STDIN_FILENO);
    reader.SetHandler(std::move(handler));
}

}  // namespace kor::core
