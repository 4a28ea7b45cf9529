/*
 * Looks hosts up on detached worker threads and keeps the answers in a sorted table. Resolve adds
 * or resets an entry, may start a worker, and then calls Wake; a worker claims an entry, runs the
 * lookup with no lock held and stores the result, which Find copies out. m_tableLock guards the
 * entries and slots, m_wakeLock the wake generation, and the two are never held together.
 */
#include "core/net/HostResolver.h"

#include "core/net/src/CoreServices.h"
#include "core/net/src/SystemAddress.h"
#include "heap/Assert.h"

#include <netdb.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

namespace kor::hal {
namespace {

constexpr size_t kMaxHostPortLength = 511;
// Longest wait of an idle worker before it scans the table again; running out of time does not end
// the thread.
constexpr uint64_t kIdleWaitMs = 5000;

// A decimal port in 1..65535; nullopt otherwise.
std::optional<int32_t> ParsePort(std::string_view text)
{
    // Five digits at most keeps the sum below 100000, so it cannot overflow; "65536" gets through
    // here and fails the range test.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    int32_t port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

}  // namespace

bool ResolveHost(std::string_view hostPort, std::vector<ResolvedAddress>& list, int32_t* error)
{
    // Longer texts are refused rather than cut, which would look up some other host.
    if (hostPort.size() > kMaxHostPortLength)
        return false;
    size_t colon = hostPort.find(':');
    std::string host(hostPort.substr(0, colon));
    std::string service;
    if (colon != std::string_view::npos) {
        // A colon with nothing after it is a bad port, not a missing one.
        std::optional<int32_t> port = ParsePort(hostPort.substr(colon + 1));
        if (!port) {
            if (error)
                *error = kErrorInvalidPort;
            return false;
        }
        // The service is rebuilt from the number, so "080" is looked up as "80".
        service = std::to_string(*port);
    }
    addrinfo* results = nullptr;
    // Without hints the system answers for each socket type, so one address can appear several
    // times in the list.
    if (::getaddrinfo(host.c_str(), service.empty() ? nullptr : service.c_str(), nullptr, &results) != 0)
        return false;
    for (const addrinfo* a = results; a; a = a->ai_next) {
        ResolvedAddress resolved;
        if (!a->ai_addr || !detail::FromSystemAddress(a->ai_addr, resolved.address, resolved.port))
            continue;
        resolved.socketType = a->ai_socktype;
        resolved.protocol = a->ai_protocol;
        resolved.host = host;
        list.push_back(std::move(resolved));
    }
    ::freeaddrinfo(results);
    return !list.empty();
}

// Shared ownership is required because Resolve takes a strong reference through weak_from_this for
// each worker it starts.
std::shared_ptr<HostResolver> HostResolver::Create(ResolveFunction resolve, std::shared_ptr<core::WorkerClock> clock)
{
    return std::make_shared<HostResolver>(std::move(resolve), std::move(clock));
}

HostResolver::HostResolver(ResolveFunction resolve, std::shared_ptr<core::WorkerClock> clock)
    : m_resolve(resolve ? std::move(resolve)
                        : ResolveFunction([](const std::string& hostPort, std::vector<ResolvedAddress>& list,
                                             int32_t* error) { return ResolveHost(hostPort, list, error); })),
      m_clock(net::ClockOrSystem(std::move(clock)))
{
    m_entries.reserve(256);
}

// Call with m_tableLock held; the iterator is good only until the next insert or erase.
std::vector<HostEntry>::iterator HostResolver::FindLocked(std::string_view host)
{
    // std::string order: byte-wise (unsigned) over the shorter length, then the shorter first.
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), host,
                               [](const HostEntry& e, std::string_view h) { return std::string_view(e.host) < h; });
    // lower_bound gives the first entry not below host, which may be a different host, hence the
    // equality test.
    return (it != m_entries.end() && it->host == host) ? it : m_entries.end();
}

// Only failures expire; a successful answer stays in the table. A failure stored at 1000 ms is
// expired from 31000 ms on.
bool HostResolver::IsExpiredLocked(const HostEntry& entry, uint64_t now) const
{
    return entry.resolved && entry.failed && now - entry.resolvedAtMs >= kFailedLifetimeMs;
}

void HostResolver::Resolve(std::string_view host)
{
    bool wake = false;
    {
        std::lock_guard lock(m_tableLock);
        auto it = FindLocked(host);
        if (it == m_entries.end()) {
            // FindLocked reports a miss as end(), so the sorted insertion point has to be searched
            // for separately.
            auto at = std::lower_bound(m_entries.begin(), m_entries.end(), host,
                                       [](const HostEntry& e, std::string_view h) { return std::string_view(e.host) < h; });
            HostEntry entry;
            entry.host.assign(host);
            m_entries.insert(at, std::move(entry));
            wake = true;
        } else if (IsExpiredLocked(*it, net::NowMs(*m_clock))) {
            // Clearing taken lets a worker claim the entry again, and clearing resolved makes Find
            // answer Pending until the new result is in.
            it->taken = it->resolved = it->failed = 0;
            it->addresses.clear();
            wake = true;
        }

        // No new thread while one waits for work, and never more than kMaxThreads.
        if (wake && m_running.load() < kMaxThreads && m_waiting.load() == 0) {
            Slot* slot = std::find_if(std::begin(m_slots), std::end(m_slots), [](const Slot& s) { return !s.busy; });
            if (slot != std::end(m_slots)) {
                std::shared_ptr<HostResolver> self = weak_from_this().lock();
                KOR_ASSERT(self, "a host resolver must be owned by a shared handle (HostResolver::Create)");
                int index = static_cast<int>(slot - m_slots);
                slot->busy = true;
                slot->index = index;
                // The reference is stored before the thread starts, because the detached thread
                // works through a plain this pointer.
                slot->self = std::move(self);
                m_running.fetch_add(1);
                try {
                    std::thread(&HostResolver::ThreadMain, this, index).detach();
                } catch (const std::system_error& e) {
                    KOR_FATAL("cannot start host resolver thread %d: %s", index, e.what());
                }
            }
        }
    }
    // Waking comes after the entry is in the table and m_tableLock is released, so the worker
    // finds the entry and does not block on the caller.
    if (wake)
        Wake();
}

HostResolver::Answer HostResolver::Find(std::string_view host)
{
    Answer answer;
    std::lock_guard lock(m_tableLock);
    auto it = FindLocked(host);
    if (it == m_entries.end())
        return answer;
    // Erasing here lets the next Resolve of this host insert a new entry and queue a new lookup.
    if (IsExpiredLocked(*it, net::NowMs(*m_clock))) {
        m_entries.erase(it);
        return answer;
    }
    // Pending covers both an entry still waiting for a worker and one whose lookup is running.
    if (!it->resolved) {
        answer.state = LookupState::Pending;
        return answer;
    }
    answer.state = it->failed ? LookupState::Failed : LookupState::Resolved;
    answer.addresses = it->addresses;
    return answer;
}

void HostResolver::Wake()
{
    std::lock_guard lock(m_wakeLock);
    // The counter records a wake-up that arrives while no worker is waiting, which a notification
    // alone would lose.
    ++m_wakeGeneration;
    m_wakeup.notify_one();
}

void HostResolver::ThreadMain(int slotIndex)
{
    char name[32];
    std::snprintf(name, sizeof(name), "Host Resolver %d", slotIndex);
    SetThreadName(name);
    // The slot's strong reference keeps the resolver for the rest of the process.
    for (;;) {
        // The generation must be read before the scan. An entry added after the scan raises it, so
        // the test before the wait fails and the worker scans again instead of sleeping past the
        // new entry.
        uint64_t seen;
        {
            std::lock_guard lock(m_wakeLock);
            seen = m_wakeGeneration;
        }
        std::string host;
        bool found = false;
        {
            std::lock_guard lock(m_tableLock);
            // Entries are claimed in order of host text, not in the order they were asked for.
            for (HostEntry& entry : m_entries) {
                if (!entry.taken) {
                    entry.taken = 1;
                    // The text is copied because other threads may insert or erase entries, moving
                    // this one, while the lookup runs unlocked.
                    host = entry.host;
                    found = true;
                    break;
                }
            }
        }
        if (found) {
            std::vector<ResolvedAddress> list;
            int32_t error = 0;
            // The return value and error code are not used; an empty address list is what marks
            // the lookup as failed.
            m_resolve(host, list, &error);
            std::vector<SocketAddress> addresses;
            addresses.reserve(list.size());
            for (const ResolvedAddress& r : list)
                addresses.push_back(r.address);

            std::lock_guard lock(m_tableLock);
            // The entry is searched for again since its position may have changed during the
            // lookup.
            auto it = FindLocked(host);
            if (it == m_entries.end()) {
                auto at = std::lower_bound(m_entries.begin(), m_entries.end(), host,
                                           [](const HostEntry& e, const std::string& h) { return e.host < h; });
                HostEntry entry;
                entry.host = host;
                entry.taken = 1;
                it = m_entries.insert(at, std::move(entry));
            }
            it->addresses = std::move(addresses);
            it->resolved = 1;
            it->failed = it->addresses.empty();
            // The time is taken after the lookup, so a slow one does not use up the failure's
            // lifetime.
            it->resolvedAtMs = net::NowMs(*m_clock);
            continue;
        }
        std::unique_lock lock(m_wakeLock);
        if (m_wakeGeneration == seen) {
            // m_waiting counts only workers inside this wait; while it is above zero, Resolve
            // relies on waking one instead of starting another thread.
            m_waiting.fetch_add(1);
            net::WaitForMs(*m_clock, lock, m_wakeup, kIdleWaitMs);
            m_waiting.fetch_sub(1);
        }
    }
}

}  // namespace kor::hal
