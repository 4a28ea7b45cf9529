/*
 * Replaces real sleeping in tests with a recorded pause that either yields or blocks at a gate.
 * The mutex guards both the history and the gate flag.
 */
#include "content/assets/testing/GatedSleeper.h"

#include "core/Thread.h"

namespace kor {

void GatedSleeper::SleepNanoseconds(std::uint64_t ns)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A spinning waiter would fill the record: keep a bounded history.
    if (m_pauses.size() < 4096)
        m_pauses.push_back({hal::GetThreadName(), ns});
    // A gated length of 0 turns the gate off. The wait releases the mutex, so Open and other
    // sleepers can still get in.
    if (ns == m_gatedNs && m_gatedNs != 0) {
        m_opened.wait(lock, [this] { return m_open; });
        return;
    }
    lock.unlock();
    std::this_thread::yield();
}

void GatedSleeper::Open()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The gate is not closed again, so later gated pauses pass straight through.
        m_open = true;
    }
    m_opened.notify_all();
}

std::vector<GatedSleeper::Pause> GatedSleeper::GetPauses() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pauses;
}

std::size_t GatedSleeper::CountPauses(std::uint64_t ns) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t count = 0;
    for (const Pause& pause : m_pauses)
        count += pause.ns == ns ? 1 : 0;
    return count;
}

}  // namespace kor
