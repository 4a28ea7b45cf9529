/*
 * Runs HTTP downloads of groups: AddRequest puts a record in a sorted queue, and Poll moves queued
 * records into slots, starts their transfers and watches them until they end. A record ends
 * through one of its two handlers, called from Poll or FailAll, and its slot is then free for
 * another. Nothing advances between calls of Poll, which also supplies the clock for the idle
 * limit.
 */
#include "content/kx5/Kx5HttpFetcher.h"

#include "content/kx5/src/Kx5Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace kor {
namespace {

// A starting size, not a cap: Poll adds slots when none is free, and kMaxRequests bounds the
// total.
constexpr std::size_t kInitialSlots = 4;

std::int32_t QueueKey(std::int32_t archive, std::int32_t group)
{
    // The group sits above the low eight bits, so the queue sorts by group and then by archive:
    // archive 2, group 5 gives 5 * 256 + 2 = 1282. Archive numbers have to fit in 0 to 255, or
    // they would run into the group.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(group) << 8 | static_cast<std::uint32_t>(archive));
}

}  // namespace

Kx5HttpFetcher::Kx5HttpFetcher(std::string base, std::shared_ptr<Kx5HttpClient> client)
    : m_base(std::move(base)), m_client(std::move(client))
{
    m_queue.reserve(kInitialSlots);
    m_slots.resize(kInitialSlots);
}

// Records still held at this point go without a call to their handlers; FailAll is the way to tell
// their owners.
Kx5HttpFetcher::~Kx5HttpFetcher() = default;

std::size_t Kx5HttpFetcher::GetCount() const
{
    const auto running = std::count_if(m_slots.begin(), m_slots.end(), [](const auto& slot) { return slot != nullptr; });
    return static_cast<std::size_t>(running) + m_queue.size();
}

std::string Kx5HttpFetcher::FormatUrl(const std::string& base, std::int32_t archive, std::int32_t key,
                                      std::int32_t group, std::int32_t crc, std::int32_t version)
{
    // The fixed text and five numbers of at most 11 characters stay well below 128. The crc and
    // version are printed signed, so a crc with all bits set appears as c=-1.
    char query[128];
    std::snprintf(query, sizeof(query), "/ms?m=0&a=%u&k=%d&g=%u&c=%d&v=%d", static_cast<unsigned>(archive), key,
                  static_cast<unsigned>(group), crc, version);
    return base + query;
}

bool Kx5HttpFetcher::AddRequest(std::int32_t archive, std::int32_t group, std::int32_t crc, std::int32_t version,
                                std::int32_t reservedBytes, std::uint8_t requestClass, Kx5DataHandler onSuccess,
                                Kx5FailureHandler onFailure, Kx5Expectation expectation, std::int32_t key,
                                std::uint8_t priority)
{
    // On false the handlers are not kept and will not be called, so the caller has to deal with
    // the request itself. The limit is tested before the search for a duplicate, so a full fetcher
    // refuses a replacement too.
    if (!m_client || GetCount() >= kMaxRequests)
        return false;
    auto record = std::make_unique<Record>();
    record->archive = archive;
    record->group = group;
    record->crc = crc;
    record->version = version;
    record->requestClass = requestClass;
    record->reservedBytes = reservedBytes;
    record->onSuccess = std::move(onSuccess);
    record->onFailure = std::move(onFailure);
    record->expectation = std::move(expectation);
    record->key = key;
    record->priority = priority;

    const std::int32_t queueKey = QueueKey(archive, group);
    auto it = std::lower_bound(m_queue.begin(), m_queue.end(), queueKey,
                               [](const auto& entry, std::int32_t k) { return entry.first < k; });
    // A newer request takes the place of a queued one with the same key, whose handlers are
    // dropped uncalled. Requests already in a slot are not compared. erase returns the position
    // that keeps the queue sorted.
    if (it != m_queue.end() && it->first == queueKey)
        it = m_queue.erase(it);
    m_queue.emplace(it, queueKey, std::move(record));
    return true;
}

void Kx5HttpFetcher::Failed(Record& record, Kx5Failure failure)
{
    // Marked before the handler runs; the slot itself is cleared later by Poll.
    record.failed = true;
    if (record.onFailure)
        record.onFailure(record.archive, record.group, record.requestClass, failure);
}

void Kx5HttpFetcher::Refused(Record& record, const std::string& why)
{
    const std::string what = record.archive == 255 && record.group == 255
                                 ? std::string("the master index")
                                 : "archive " + std::to_string(record.archive) + " group " + std::to_string(record.group);
    Kx5Log(kLogWarning, "content server %s: HTTP request for %s: %s; asked again later", m_base.c_str(), what.c_str(),
           why.c_str());
    Failed(record, Kx5Failure::NotSent);
}

bool Kx5HttpFetcher::IsIdle(Record& record)
{
    const std::uint64_t received = record.transfer->GetReceivedCount();
    // Any change in the received count restarts the wait. A clock that stepped back does so too,
    // since the unsigned subtraction below would otherwise wrap to a huge idle time.
    if (received != record.received || m_nowMs < record.lastProgressMs) {
        record.received = received;
        record.lastProgressMs = m_nowMs;
        return false;
    }
    return m_nowMs - record.lastProgressMs >= kIdleLimitMs;
}

void Kx5HttpFetcher::OnResponse(Record& record)
{
    const std::string& type = record.transfer->GetContentType();
    // The match is exact, so the same type with a parameter such as a charset after it is refused
    // as well.
    if (type.size() != std::strlen(kContentType) || type != kContentType) {
        // A body of any other type is not content: the request ends as failed so that the client
        // hears of it and may ask again.
        Refused(record, "an answer of type \"" + type + "\", expected \"" + kContentType + "\"");
        return;
    }
    record.done = true;
    record.data = MakeKx5Buffer(record.transfer->GetBody());
    if (record.onSuccess)
        record.onSuccess(record.archive, record.group, record.data, record.expectation, record.requestClass);
}

bool Kx5HttpFetcher::Poll(std::uint64_t nowMs)
{
    m_nowMs = nowMs;
    // Handlers run inside this loop. AddRequest touches only m_queue, so a handler may call it
    // without disturbing the walk, and its request is started further down in the same call.
    for (auto& slot : m_slots) {
        if (!slot)
            continue;
        Record& record = *slot;
        // RequestGroup may have got no transfer from the client; the record then fails here, one
        // Poll later.
        if (!record.done && !record.failed && !record.transfer)
            Failed(record, Kx5Failure::NotSent);
        if (!record.done && !record.failed) {
            switch (record.transfer->GetState()) {
            case Kx5HttpTransfer::State::Done:
                OnResponse(record);
                // The transfer is let go only after OnResponse, which reads the content type and
                // body from it.
                record.transfer.reset();
                break;
            case Kx5HttpTransfer::State::Failed: {
                const std::int32_t status = record.transfer->GetStatusCode();
                Refused(record, status > 0 ? "HTTP status " + std::to_string(status) + ", expected 200"
                                           : std::string("the transfer failed without an answer"));
                record.transfer.reset();
                break;
            }
            default:
                if (IsIdle(record)) {
                    // Abandoned: destroying the transfer stops it.
                    record.transfer.reset();
                    Refused(record, "no data for " + std::to_string(kIdleLimitMs) + " ms");
                }
                break;
            }
        }
        if (record.done || record.failed)
            slot.reset();
    }

    // Started after the slots were looked at, so a new transfer is first checked on the next Poll
    // and can use a slot freed just now.
    auto queue = std::move(m_queue);
    m_queue.clear();
    for (auto& [key, record] : queue) {
        RequestGroup(*record);
        auto empty = std::find(m_slots.begin(), m_slots.end(), nullptr);
        if (empty != m_slots.end())
            *empty = std::move(record);
        else
            m_slots.push_back(std::move(record));
    }
    return true;
}

void Kx5HttpFetcher::RequestGroup(Record& record)
{
    if (record.done)
        return;
    const std::string url = FormatUrl(m_base, record.archive, record.key, record.group, record.crc, record.version);
    // A negative reservation becomes 0 first; cast directly, -1 would turn into 4294967295.
    record.transfer = m_client->StartGet(url, static_cast<std::uint32_t>(std::max(record.reservedBytes, 0)));
    record.received = 0;
    // The idle time counts from the start, so a transfer that never delivers a byte is given up as
    // well.
    record.lastProgressMs = m_nowMs;
}

void Kx5HttpFetcher::FailAll()
{
    // Both lists are moved out before any handler runs, so a request added by a handler lands in
    // the fresh queue and is not failed in this pass. Running transfers are destroyed with the
    // local list at the end.
    auto queue = std::move(m_queue);
    m_queue.clear();
    auto slots = std::move(m_slots);
    m_slots.clear();
    m_slots.resize(kInitialSlots);
    for (auto& [key, record] : queue)
        Failed(*record, Kx5Failure::NotSent);
    for (auto& record : slots) {
        if (record && !record->done && !record->failed)
            Failed(*record, Kx5Failure::NotSent);
    }
}

}  // namespace kor
