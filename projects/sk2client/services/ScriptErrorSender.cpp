/*
 * Callers append traces to a bounded queue under the mutex, and one worker thread takes them out
 * in order and sends each with the mutex released, so queueing never waits for a transfer.
 */
#include "sk2client/services/ScriptErrorSender.h"

#include "core/Thread.h"

#include <utility>

namespace kor {

// The thread is the last member declared, so the mutex, queue and stop flag exist before Run uses
// them.
ScriptErrorSender::ScriptErrorSender(SendFunction send) : m_send(std::move(send)), m_thread([this] { Run(); }) {}

ScriptErrorSender::~ScriptErrorSender()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

bool ScriptErrorSender::Queue(std::string_view text, const core::CallStackBlock* stack, std::uint32_t flags)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() >= kMaxQueued)
            return false;
        Trace& trace = m_queue.emplace_back();
        trace.text.assign(text);
        if (stack)
            trace.stack = *stack;
        trace.flags = flags;
    }
    m_wake.notify_one();
    return true;
}

void ScriptErrorSender::Run()
{
    hal::SetThreadName("ScriptErrors");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // Empty here means stopping; with 3 traces still queued at the stop, all 3 are sent first.
        if (m_queue.empty())
            return;
        Trace trace = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        if (m_send)
            m_send(trace.text, trace.stack ? &*trace.stack : nullptr, trace.flags);
        lock.lock();
    }
}

}  // namespace kor
