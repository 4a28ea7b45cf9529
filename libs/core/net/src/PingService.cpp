/*
 * Measures round-trip times in the background and keeps the latest result for each address.
 * GetResult answers from a sorted table or queues an unknown address; detached workers take
 * addresses from the queue, run the echo without holding a lock and write the outcome back.
 * ResetAll makes the workers measure the known addresses again. m_queueLock is the outer lock and
 * guards the worker slots and the handover of work; m_pendingLock and m_resultLock are taken
 * inside it, one at a time. Workers leave after being idle for a while or after Shutdown, and each
 * holds a strong reference to the service until then.
 */
#include "core/net/PingService.h"

#include "core/net/src/CoreServices.h"
#include "heap/Assert.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

namespace kor::hal {

// FIFO of addresses waiting for a first echo. The first kInitialCapacity need no allocation
// after construction; beyond that it grows.
class PingService::AddressQueue {
public:
    static constexpr size_t kInitialCapacity = 128;

    AddressQueue() : m_items(kInitialCapacity) {}

    bool Contains(const SocketAddress& address) const
    {
        // The live items start at m_head and may run past the end of the vector, so indexes are
        // taken modulo its size.
        for (size_t i = 0; i < m_count; ++i) {
            if (m_items[(m_head + i) % m_items.size()] == address)
                return true;
        }
        return false;
    }

    void Push(const SocketAddress& address)
    {
        if (m_count == m_items.size()) {
            // Growing also straightens the ring. With 128 items and the head at 100, slots 100 to
            // 127 go to 0 to 27 and slots 0 to 99 follow, so the head restarts at 0.
            std::vector<SocketAddress> grown(m_items.size() * 2);
            for (size_t i = 0; i < m_count; ++i)
                grown[i] = m_items[(m_head + i) % m_items.size()];
            m_items.swap(grown);
            m_head = 0;
        }
        // With the head at 126, five items and 128 slots, the new item goes to (126 + 5) % 128 =
        // 3.
        m_items[(m_head + m_count) % m_items.size()] = address;
        ++m_count;
    }

    // Leaves the argument untouched when the queue is empty.
    bool Pop(SocketAddress& address)
    {
        if (m_count == 0)
            return false;
        address = m_items[m_head];
        m_head = (m_head + 1) % m_items.size();
        --m_count;
        return true;
    }

private:
    std::vector<SocketAddress> m_items;
    size_t m_head = 0;
    size_t m_count = 0;
};

// An empty echo function selects SendIcmpEcho. No thread starts here: a worker needs a shared
// reference to the service, which does not exist until construction is over.
PingService::PingService(int32_t timeoutMs, EchoFunction echo, std::shared_ptr<core::WorkerClock> clock)
    : m_timeoutMs(timeoutMs),
      m_echo(echo ? std::move(echo) : EchoFunction(SendIcmpEcho)),
      m_clock(net::ClockOrSystem(std::move(clock))),
      m_pending(std::make_unique<AddressQueue>())
{
}

// Workers hold strong references, so the last one is gone by now: nothing to wait for.
PingService::~PingService() = default;

// Does not wait for an echo: the first call for an address queues it and returns false, and a
// later call finds the result. A failed echo also returns true, with rttMs at -1 and echoFailed
// set. After Shutdown the answer is false even for addresses already measured.
bool PingService::GetResult(const SocketAddress& address, PingResult& out)
{
    if (m_shutdown.load())
        return false;
    {
        std::lock_guard lock(m_resultLock);
        auto it = std::lower_bound(m_results.begin(), m_results.end(), address,
                                   [](const PingEntry& e, const SocketAddress& a) { return AddressLess(e.address, a); });
        if (it != m_results.end() && it->address == address) {
            if (!it->hasResult)
                return false;  // under echo: not queued again
            out.address = it->address;
            out.rttMs = it->rttMs;
            out.echoFailed = it->echoFailed;
            return true;
        }
    }
    // The result lock must be released by now, because Enqueue takes the queue lock first and the
    // result lock inside it.
    Enqueue(address);
    return false;
}

// Looks at the table alone; an empty table counts as done.
bool PingService::AllDone()
{
    std::lock_guard lock(m_resultLock);
    return std::all_of(m_results.begin(), m_results.end(), [](const PingEntry& e) { return e.taken && e.done; });
}

// hasResult stays set, so GetResult goes on returning the previous value until a worker overwrites
// it.
void PingService::ResetAll()
{
    std::lock_guard queueLock(m_queueLock);
    size_t n;
    {
        std::lock_guard lock(m_resultLock);
        for (PingEntry& e : m_results) {
            e.taken = 0;
            e.done = 0;
        }
        n = m_results.size();
    }
    StartThreadsLocked(static_cast<int>(std::min<size_t>(n, kMaxThreads)));
    // Each worker takes one entry at a time, so all sleepers are woken to share the table.
    m_wakeup.notify_all();
}

void PingService::Shutdown()
{
    // Setting the flag under the lock keeps a worker from testing it, missing the notification and
    // then going to sleep. Echoes already running are not interrupted.
    std::lock_guard lock(m_queueLock);
    m_shutdown.store(true);
    m_wakeup.notify_all();
}

void PingService::Enqueue(const SocketAddress& address)
{
    // Held throughout, so a worker either sees the address or is already waiting for the wake.
    std::lock_guard queueLock(m_queueLock);
    if (m_shutdown.load())
        return;
    {
        std::lock_guard lock(m_pendingLock);
        // GetResult has let go of its lock since its own search, so another caller may have added
        // the address. It is in the queue or in the table, and TakeWorkLocked moves it between
        // them under the queue lock, so these two checks cannot miss it.
        if (m_pending->Contains(address))
            return;
    }
    {
        std::lock_guard lock(m_resultLock);
        auto it = std::lower_bound(m_results.begin(), m_results.end(), address,
                                   [](const PingEntry& e, const SocketAddress& a) { return AddressLess(e.address, a); });
        if (it != m_results.end() && it->address == address)
            return;
    }
    {
        std::lock_guard lock(m_pendingLock);
        m_pending->Push(address);
    }
    // A worker that was started but has not begun counts as waiting too. It misses the
    // notification but looks for work before it sleeps. When all threads are busy, the address
    // stays queued until one finishes its echo.
    if (m_waiting.load() > 0)
        m_wakeup.notify_one();
    else
        StartThreadsLocked(1);
}

// The caller must hold m_queueLock, which guards the slots.
void PingService::StartThreadsLocked(int n)
{
    for (int i = 0; i < n; ++i) {
        // A thread that has not begun yet counts as waiting, so one call starts at most one.
        if (m_running.load() >= kMaxThreads || m_waiting.load() != 0 || m_shutdown.load())
            continue;
        Slot* slot = std::find_if(std::begin(m_slots), std::end(m_slots), [](const Slot& s) { return !s.busy; });
        if (slot == std::end(m_slots))
            continue;
        std::shared_ptr<PingService> self = weak_from_this().lock();
        KOR_ASSERT(self, "a ping service must be owned by a shared handle (kor::net::MakePinger)");
        int index = static_cast<int>(slot - m_slots);
        slot->busy = true;
        slot->index = index;
        // The detached thread works through a plain this pointer; this reference is what keeps the
        // service alive for it.
        slot->self = std::move(self);
        // Counted here and not in the new thread, so that the next pass of this loop already sees
        // it.
        m_running.fetch_add(1);
        m_waiting.fetch_add(1);
        try {
            std::thread(&PingService::ThreadMain, this, index).detach();
        } catch (const std::system_error& e) {
            KOR_FATAL("cannot start ping thread %d: %s", index, e.what());
        }
    }
}

void PingService::ThreadMain(int slotIndex)
{
    char name[32];
    std::snprintf(name, sizeof(name), "Ping %d", slotIndex);
    SetThreadName(name);
    Serve();

    // Declared outside the locked block so that the lock is released first. Otherwise, dropping
    // the last reference would destroy m_queueLock while it is held.
    std::shared_ptr<PingService> keep;
    {
        std::lock_guard lock(m_queueLock);
        Slot& slot = m_slots[slotIndex];
        slot.busy = false;
        keep = std::move(slot.self);
        m_running.fetch_sub(1);
    }
    // `keep` may be the last reference: the service then ends here, on this thread.
}

void PingService::Serve()
{
    uint64_t idleSince = net::NowMs(*m_clock);
    std::unique_lock lock(m_queueLock);
    // Counted as waiting since it was started; stops counting under the lock, so that one
    // StartThreadsLocked call never sees it begin.
    m_waiting.fetch_sub(1);
    while (!m_shutdown.load()) {
        SocketAddress address;
        if (!TakeWorkLocked(address)) {
            uint64_t now = net::NowMs(*m_clock);
            // Guards the unsigned subtraction against a clock that reads earlier than before.
            uint64_t idle = now > idleSince ? now - idleSince : 0;
            if (idle > kIdleExitMs)
                break;
            m_waiting.fetch_add(1);
            // The extra millisecond carries the idle time past the limit, as the test above needs
            // more than kIdleExitMs. With a limit of 1000 and 400 already idle, the wait is 601.
            // An early wake just goes round the loop again.
            net::WaitForMs(*m_clock, lock, m_wakeup, kIdleExitMs - idle + 1);
            m_waiting.fetch_sub(1);
            continue;
        }
        // The echo may block for the whole timeout, and callers and other workers need the lock
        // meanwhile.
        lock.unlock();

        int32_t rtt = m_echo(address, m_timeoutMs);
        if (rtt < 0)
            rtt = -1;
        {
            std::lock_guard resultLock(m_resultLock);
            // Looked up again by address, because inserts by other workers during the echo may
            // have moved the entries.
            PingEntry& entry = FindOrInsertLocked(address);
            entry.rttMs = rtt;
            entry.done = 1;
            entry.echoFailed = rtt == -1;
            entry.hasResult = 1;
        }
        // Idle time runs from the end of the echo, so a slow one does not use it up.
        idleSince = net::NowMs(*m_clock);
        lock.lock();
    }
}

// Called with m_queueLock held. New addresses go before known ones that ResetAll has released.
// Marking the entry as taken before the lock is dropped keeps a second worker from picking the
// same one.
bool PingService::TakeWorkLocked(SocketAddress& address)
{
    bool found;
    {
        std::lock_guard lock(m_pendingLock);
        found = m_pending->Pop(address);
    }
    std::lock_guard lock(m_resultLock);
    if (found) {
        PingEntry& entry = FindOrInsertLocked(address);
        entry.taken = 1;
        entry.done = 0;
        return true;
    }
    for (PingEntry& entry : m_results) {
        if (!entry.taken) {
            entry.taken = 1;
            address = entry.address;
            return true;
        }
    }
    return false;
}

// The caller must hold m_resultLock and use the reference before releasing it, since a later
// insert may move the entries. Inserting at the lower bound keeps the table sorted, which the
// binary searches rely on.
PingEntry& PingService::FindOrInsertLocked(const SocketAddress& address)
{
    auto it = std::lower_bound(m_results.begin(), m_results.end(), address,
                               [](const PingEntry& e, const SocketAddress& a) { return AddressLess(e.address, a); });
    if (it == m_results.end() || !(it->address == address)) {
        PingEntry entry;
        entry.address = address;
        it = m_results.insert(it, entry);
    }
    return *it;
}

}  // namespace kor::hal

namespace kor::net {

// The service must live in a shared_ptr, since starting a worker calls weak_from_this.
std::shared_ptr<hal::PingService> MakePinger(int32_t timeoutMs, hal::EchoFunction echo,
                                             std::shared_ptr<core::WorkerClock> clock)
{
    return std::make_shared<hal::PingService>(timeoutMs, std::move(echo), std::move(clock));
}

}  // namespace kor::net
