/*
 * Multiplexes group requests over one socket and puts the interleaved responses together again.
 * AddRequest files an entry in the urgent or the prefetch list, SendLoginState adopts a socket and
 * marks everything as unsent, and each ReadResponses call writes the unsent entries and then reads
 * what has arrived. An entry stays in its list until Complete or Fail removes it and runs its
 * callback, so requests outlive a lost connection. m_currentList and m_currentKey name the
 * response the present block belongs to; a null list means that a block header comes next.
 */
#include "content/kx5/Kx5Stream.h"

#include "content/kx5/Kx5Container.h"
#include "core/hash/Crc32.h"
#include "core/net/Socket.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

// Wire format (big-endian). After the handshake and its reply every client frame is 10 bytes:
//   login state 1   6, 0, 0, 5, build (u32), 2 bytes padding
//   login state 2   3, 9 bytes padding
//   request         class (bit 0) | priority << 4, archive (u8), group (u32), 4 bytes padding
// Padding bytes keep whatever earlier frames left in the frame buffer.
//
// The server answers in blocks of at most 102,400 bytes, each opening with a 5-byte header:
//   archive (u8), group (u32; bit 31 set for a prefetch request)
// The first block of a response continues with the container as stored (compression byte, stored
// length, for compressed containers the unpacked length, then the data); later blocks continue it.
// Blocks of different responses may interleave.
namespace kor {

Kx5Stream::Kx5Stream()
{
    // AddRequest refuses entries beyond this size, so filling the lists of a new stream needs no
    // reallocation.
    m_urgent.reserve(kMaxPerList);
    m_prefetch.reserve(kMaxPerList);
}

Kx5Stream::~Kx5Stream() = default;

// Binary search, which relies on Insert keeping each list sorted by key.
Kx5Stream::List::iterator Kx5Stream::Find(List& list, std::int32_t key)
{
    auto it = std::lower_bound(list.begin(), list.end(), key,
                               [](const Entry& entry, std::int32_t k) { return entry.key < k; });
    return it != list.end() && it->key == key ? it : list.end();
}

void Kx5Stream::Insert(List& list, Entry&& entry)
{
    auto it = std::lower_bound(list.begin(), list.end(), entry.key,
                               [](const Entry& e, std::int32_t k) { return e.key < k; });
    list.insert(it, std::move(entry));
}

// Returns false only when the list of the request's own class is full, which is tested before
// duplicates are looked for. True can also mean that an entry for the same group already covers
// the request; the new handlers are then dropped and the callbacks of the existing entry run
// instead.
bool Kx5Stream::AddRequest(std::int32_t archive, std::int32_t group, std::int32_t reservedBytes,
                           std::uint8_t requestClass, Kx5DataHandler handler, Kx5FailureHandler onFailure,
                           Kx5Expectation expectation, std::uint8_t priority)
{
    const std::int32_t key = Key(archive, group);
    List& own = requestClass == 1 ? m_urgent : m_prefetch;
    if (own.size() >= kMaxPerList)
        return false;
    if (requestClass == 1) {
        if (auto urgent = Find(m_urgent, key); urgent != m_urgent.end()) {
            // A lower number is the stronger priority. A waiting entry is replaced only by a
            // stronger request, and one already written stays, since its response is on the way.
            if (urgent->sent || priority >= urgent->priority)
                return true;
            m_urgent.erase(urgent);
        }
        if (auto prefetch = Find(m_prefetch, key); prefetch != m_prefetch.end()) {
            // A prefetch already sent will bring the same group, so it is left to finish. One not
            // yet sent is replaced by the urgent request.
            if (prefetch->sent)
                return true;
            m_prefetch.erase(prefetch);
        }
    } else {
        // An urgent entry for the group makes a prefetch needless.
        if (Find(m_urgent, key) != m_urgent.end())
            return true;
        if (auto prefetch = Find(m_prefetch, key); prefetch != m_prefetch.end()) {
            if (prefetch->sent)
                return true;
            m_prefetch.erase(prefetch);
        }
    }
    Entry entry;
    entry.key = key;
    entry.archive = archive;
    entry.group = group;
    entry.requestClass = requestClass == 1 ? 1 : 0;
    entry.reservedBytes = reservedBytes;
    entry.expectation = std::move(expectation);
    entry.priority = priority;
    entry.handler = std::move(handler);
    entry.onFailure = std::move(onFailure);
    Insert(own, std::move(entry));
    return true;
}

void Kx5Stream::WriteFrame()
{
    m_socket->Write(m_frame.data(), m_frame.size());
}

// Starts a connection and must come before ReadResponses can exchange data. The resets below also
// run for a null socket, so partial input from the old connection is dropped either way.
void Kx5Stream::SendLoginState(shared_ptr<hal::Socket> socket, std::int32_t build, std::uint64_t nowMs)
{
    m_socket = std::move(socket);
    m_lastDataMs = nowMs;
    m_completedOnConnection = 0;
    m_closeReason.clear();
    if (m_socket) {
        const auto b = static_cast<std::uint32_t>(build);
        const std::uint8_t part1[8] = {6,
                                       0,
                                       0,
                                       5,
                                       static_cast<std::uint8_t>(b >> 24),
                                       static_cast<std::uint8_t>(b >> 16),
                                       static_cast<std::uint8_t>(b >> 8),
                                       static_cast<std::uint8_t>(b)};
        std::memcpy(m_frame.data(), part1, sizeof(part1));
        WriteFrame();
        // Only the first byte changes; the rest of the frame goes out again as padding.
        m_frame[0] = 3;
        WriteFrame();
        m_socket->Flush();
    }
    m_responseHeaderFill = 0;
    m_containerHeaderFill = 0;
    m_currentKey = -1;
    m_currentList = nullptr;
    for (List* list : {&m_urgent, &m_prefetch}) {
        for (Entry& entry : *list) {
            // A response cannot be resumed on another connection, so the partial buffer goes and
            // the request is written again from the start.
            entry.data = nullptr;
            entry.filled = 0;
            entry.sent = false;
        }
    }
}

// Writes in key order, not by priority; the priority only travels inside the frame. Entries
// already sent on this connection are passed over.
void Kx5Stream::WriteRequests(List& list)
{
    for (Entry& entry : list) {
        if (entry.sent)
            continue;
        const auto group = static_cast<std::uint32_t>(entry.group);
        // Class 1 with priority 2 gives 0x21. Only the low four bits of the priority fit.
        m_frame[0] = static_cast<std::uint8_t>((entry.requestClass & 1) | (entry.priority << 4));
        m_frame[1] = static_cast<std::uint8_t>(entry.archive);
        m_frame[2] = static_cast<std::uint8_t>(group >> 24);
        m_frame[3] = static_cast<std::uint8_t>(group >> 16);
        m_frame[4] = static_cast<std::uint8_t>(group >> 8);
        m_frame[5] = static_cast<std::uint8_t>(group);
        // The send buffer holds 1,024 frames and a step writes at most 1,000, so this always fits.
        if (m_socket->Write(m_frame.data(), m_frame.size()) != m_frame.size())
            return;
        entry.sent = true;
    }
}

void Kx5Stream::Complete(List& list, List::iterator entry)
{
    // The entry is moved out and erased before the handler runs, so the handler may call
    // AddRequest, even for the same group, without disturbing an entry in use. The buffer passes
    // to the handler.
    Entry done = std::move(*entry);
    list.erase(entry);
    m_currentKey = -1;
    m_currentList = nullptr;
    ++m_completedOnConnection;
    done.expectation.hasReceivedCrc = true;
    done.expectation.receivedCrc = done.crc;
    if (done.handler)
        done.handler(done.archive, done.group, std::move(done.data), done.expectation, done.requestClass);
}

// Like Complete, removes the entry before its callback runs, so that the callback may add
// requests.
void Kx5Stream::Fail(List& list, List::iterator entry, Kx5Failure failure)
{
    Entry failed = std::move(*entry);
    list.erase(entry);
    m_currentKey = -1;
    m_currentList = nullptr;
    if (failed.onFailure)
        failed.onFailure(failed.archive, failed.group, failed.requestClass, failure);
}

void Kx5Stream::FailAll()
{
    m_currentKey = -1;
    m_currentList = nullptr;
    for (List* list : {&m_urgent, &m_prefetch}) {
        // The entries are taken out of the member list first, so a callback that adds a request
        // does not change the list being walked.
        List entries = std::move(*list);
        list->clear();
        for (Entry& entry : entries) {
            if (entry.onFailure)
                entry.onFailure(entry.archive, entry.group, entry.requestClass, Kx5Failure::NotSent);
        }
    }
}

// Names the first urgent entry, or the first prefetch entry if none is urgent, and counts the
// rest. Archive 255 holds the tables: group 7 there reads as the reference table of archive 7.
// With 2 urgent and 3 prefetch entries the text ends in "and 4 more".
std::string Kx5Stream::DescribeWaiting() const
{
    const Entry* first = !m_urgent.empty() ? &m_urgent.front() : !m_prefetch.empty() ? &m_prefetch.front() : nullptr;
    if (!first)
        return {};
    const std::size_t more = m_urgent.size() + m_prefetch.size() - 1;
    std::string text = first->archive == 255 && first->group == 255 ? std::string("the master index")
                       : first->archive == 255 ? "the reference table of archive " + std::to_string(first->group)
                                               : "archive " + std::to_string(first->archive) + " group " +
                                                     std::to_string(first->group);
    if (more)
        text += " and " + std::to_string(more) + " more";
    return text;
}

void Kx5Stream::CloseConnection(std::string reason)
{
    m_closeReason = std::move(reason);
    if (m_socket)
        m_socket->Close();
    m_currentKey = -1;
    m_currentList = nullptr;
}

// One step of the connection. False tells the caller that the connection cannot go on or that
// requests wait without a socket; without a socket but with empty lists it returns true. True also
// covers the case where no more bytes have arrived yet.
bool Kx5Stream::ReadResponses(std::uint64_t nowMs)
{
    // The first test keeps the unsigned subtraction from wrapping when the clock value is still
    // small. An idle connection that times out leaves an empty close reason, as nothing was lost.
    if (nowMs > kSilenceLimitMs && m_lastDataMs < nowMs - kSilenceLimitMs && m_socket) {
        m_closeReason = IsEmpty() ? std::string()
                                  : "no data for " + std::to_string(kSilenceLimitMs) + " ms while waiting for " +
                                        DescribeWaiting();
        m_socket->Close();
        m_socket = nullptr;
    }
    if (!m_socket)
        return IsEmpty();

    WriteRequests(m_urgent);
    WriteRequests(m_prefetch);
    m_socket->Flush();

    // Each pass does at most one read, so a fast sender cannot hold the caller in this loop for an
    // unlimited time.
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        if (m_currentList == nullptr) {
            // A block header is due.
            const std::uint64_t got = m_socket->Read(m_responseHeader.data() + m_responseHeaderFill,
                                                     kHeaderSize - m_responseHeaderFill);
            if (got == 0)
                return true;
            m_lastDataMs = nowMs;
            m_responseHeaderFill += got;
            // The bytes so far stay in m_responseHeader, and the next pass or call reads only the
            // rest.
            if (m_responseHeaderFill < kHeaderSize)
                continue;
            const std::int32_t archive = m_responseHeader[0];
            const std::uint32_t group = std::uint32_t{m_responseHeader[1]} << 24 |
                                        std::uint32_t{m_responseHeader[2]} << 16 |
                                        std::uint32_t{m_responseHeader[3]} << 8 | m_responseHeader[4];
            // Bit 31 picks the list and is then masked off, so the key matches the one AddRequest
            // built from the plain group number.
            List& list = (group & 0x80000000u) ? m_prefetch : m_urgent;
            const std::int32_t key = Key(archive, static_cast<std::int32_t>(group & 0x7FFFFFFFu));
            m_responseHeaderFill = 0;
            if (Find(list, key) == list.end()) {
                CloseConnection("a block for archive " + std::to_string(archive) + " group " +
                                std::to_string(group & 0x7FFFFFFFu) + ((group & 0x80000000u) ? " (prefetch)" : "") +
                                " that no request waits for, while waiting for " + DescribeWaiting());
                return false;
            }
            m_currentKey = key;
            m_currentList = &list;
            // The block header counts towards the block limit, so a full block of 102,400 bytes
            // carries 102,395 bytes of its response.
            m_blockBytes = static_cast<std::int32_t>(kHeaderSize);
            m_containerHeaderFill = 0;
            continue;
        }

        List& list = *m_currentList;
        // Looked up again in each pass, because inserting and erasing move the entries and an
        // iterator could not be kept between passes or calls.
        auto entry = Find(list, m_currentKey);
        if (entry == list.end()) {
            CloseConnection("a block continuing a response that no request waits for");
            return false;
        }
        if (m_blockBytes >= kBlockSize) {
            m_currentKey = -1;
            m_currentList = nullptr;
            continue;
        }
        const auto blockLeft = static_cast<std::uint64_t>(kBlockSize - m_blockBytes);

        // No buffer yet means that this is the start of the response, whose size is unknown until
        // the container header is complete.
        if (!entry->data) {
            // The container header: compression byte and stored length.
            const std::uint64_t want = std::min<std::uint64_t>(kHeaderSize - m_containerHeaderFill, blockLeft);
            const std::uint64_t got = m_socket->Read(m_containerHeader.data() + m_containerHeaderFill, want);
            if (got == 0)
                return true;
            m_lastDataMs = nowMs;
            m_containerHeaderFill += got;
            m_blockBytes += static_cast<std::int32_t>(got);
            if (m_containerHeaderFill < kHeaderSize)
                continue;
            const std::uint8_t compression = m_containerHeader[0];
            const std::uint32_t stored = std::uint32_t{m_containerHeader[1]} << 24 |
                                         std::uint32_t{m_containerHeader[2]} << 16 |
                                         std::uint32_t{m_containerHeader[3]} << 8 | m_containerHeader[4];
            if (compression > Kx5::kLzma || stored > Kx5::kMaxPayloadSize) {
                // Nothing tells where this response ends, so the connection cannot go on; the
                // response itself fails (asking again would get the same bytes), the others are
                // written again on the next connection.
                std::string reason = "a container header (compression " + std::to_string(compression) +
                                     ", stored length " + std::to_string(stored) + ") for archive " +
                                     std::to_string(entry->archive) + " group " + std::to_string(entry->group) +
                                     ", expected compression 0 to 3 and at most " +
                                     std::to_string(Kx5::kMaxPayloadSize) + " bytes";
                // The reason text is built before this call, because Fail erases the entry it
                // names.
                Fail(list, entry, Kx5Failure::Corrupt);
                CloseConnection(std::move(reason));
                return false;
            }
            // 5 bytes of header, and for compressed data 4 more for the unpacked length. A stored
            // length of 1,000 gives 1,005 or 1,009. The extra 4 are not parsed here; they arrive
            // with the data.
            const std::size_t total = (compression == Kx5::kNone ? 5u : 9u) + std::size_t{stored};
            const std::size_t reserved = static_cast<std::size_t>(std::max(entry->reservedBytes, 0));
            ByteBuffer bytes;
            // The reserved bytes lie after the container, are zeroed below and count neither as
            // received nor in the checksum.
            bytes.Resize(total + reserved);
            std::memcpy(bytes.Data(), m_containerHeader.data(), kHeaderSize);
            if (reserved)
                std::memset(bytes.Data() + total, 0, reserved);
            entry->data = MakeKx5Buffer(std::move(bytes));
            entry->filled = kHeaderSize;
            // The checksum starts with the header bytes and grows with each read, so it covers the
            // container as stored without a second pass over it.
            entry->crc = hash::Crc32(std::span<const std::uint8_t>(m_containerHeader.data(), kHeaderSize));
            m_containerHeaderFill = 0;
            // Only an uncompressed container of stored length 0 ends here. Without this test the
            // next read would ask for 0 bytes and the response would never complete.
            if (entry->filled == total) {
                Complete(list, entry);
                continue;
            }
        } else {
            // Gets the container length back from the buffer, which was made with the reserved
            // bytes added.
            const std::size_t total = entry->data->Size() - static_cast<std::size_t>(std::max(entry->reservedBytes, 0));
            // Stops at the end of the block or of the response, whichever is nearer, as the next
            // byte belongs to another header. A response of 200,005 bytes takes 102,395 from its
            // first block and 97,610 from a second.
            const std::uint64_t want = std::min<std::uint64_t>(blockLeft, total - entry->filled);
            const std::uint64_t got = m_socket->Read(entry->data->Data() + entry->filled, want);
            if (got == 0)
                return true;
            m_lastDataMs = nowMs;
            entry->crc = hash::Crc32(entry->crc, std::span<const std::uint8_t>(entry->data->Data() + entry->filled, got));
            entry->filled += got;
            m_blockBytes += static_cast<std::int32_t>(got);
            if (entry->filled == total) {
                Complete(list, entry);
                // Complete has erased the entry and its handler may have changed the list, so
                // entry must not be used after this point.
                continue;
            }
        }
        // The block is full but the response is not finished. Its entry keeps data, filled and
        // crc, and a later block header with the same key resumes it, possibly after blocks of
        // other responses.
        if (m_blockBytes >= kBlockSize) {
            m_currentKey = -1;
            m_currentList = nullptr;
        }
    }
    return true;
}

}  // namespace kor
