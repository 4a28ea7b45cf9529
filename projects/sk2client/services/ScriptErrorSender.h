#pragma once

#include "core/crash/CrashReport.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace kor {

// Sends the traces of failed client scripts from a thread of its own: the error reporter's Send
// blocks its caller for the whole web transfer, and the client tick must not wait for it. Each
// trace and call stack is copied when queued, so the caller's buffers may change at once. At most
// kMaxQueued traces wait; further ones are dropped until the thread catches up. The destructor
// sends what is queued, then joins the thread.
class ScriptErrorSender {
public:
    static constexpr std::size_t kMaxQueued = 64;

    // Called on the sender's thread, one trace at a time: (text, call stack or null, flags).
    using SendFunction = std::function<void(std::string_view, const core::CallStackBlock*, std::uint32_t)>;

    explicit ScriptErrorSender(SendFunction send);
    ScriptErrorSender(const ScriptErrorSender&) = delete;
    ScriptErrorSender& operator=(const ScriptErrorSender&) = delete;
    ~ScriptErrorSender();

    // Any thread; returns without waiting for the send. False when the trace was dropped.
    bool Queue(std::string_view text, const core::CallStackBlock* stack, std::uint32_t flags);

private:
    struct Trace {
        std::string text;
        std::optional<core::CallStackBlock> stack;
        std::uint32_t flags = 0;
    };

    void Run();

    SendFunction m_send;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Trace> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace kor
