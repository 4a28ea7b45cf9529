/*
 * Runs the client's side of a content connection as a state machine driven by ticks: dial, send
 * the handshake, await its one-byte answer, read past the announced values, then exchange requests
 * and responses. Client messages change settings and flags or queue requests on the stream or the
 * HTTP fetcher, and results come back through callbacks that post replies. m_state holds the
 * stage, and requests are accepted only in stage 3. A Connect or SetAddresses message has to come
 * first, because Reset creates the stream without which a step does nothing. Failed attempts
 * lengthen the wait before the next one, and some also switch between the primary and secondary
 * address.
 */
#include "content/kx5/Kx5Worker.h"

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5HttpFetcher.h"
#include "content/kx5/Kx5MasterIndex.h"
#include "content/kx5/src/Kx5Log.h"
#include "core/net/Socket.h"
#include "core/workers/WorkerClock.h"
#include "heap/Pools.h"

#include <algorithm>
#include <string>
#include <utility>

#include <poll.h>

// Sections: construction and replies; client messages; connection management (Step, Connect,
// UpdateConnection). The verification handlers are in Kx5Verification.cpp.
namespace kor {
namespace {

// Names the index archive in requests: the master index is asked for as 255/255, and the reference
// table of archive 12 as 255/12.
constexpr std::int32_t kArchiveIndexes = 255;
constexpr std::uint64_t kMessagePoolBlockSize = 16256;
constexpr std::uint64_t kMessagePoolBlocks = 4;
constexpr std::uint64_t kMessagePoolAlignment = 64;
constexpr std::uint8_t kPriorityMasterIndex = 2;
constexpr std::uint8_t kPriorityReferenceTable = 0;

}  // namespace

// The two group callbacks are built once and shared by all group requests. They capture this, so
// the worker must stay at its address while a request can still call them. A failure other than
// Corrupt is reported as kGroupNotSent.
Kx5Worker::Kx5Worker(std::shared_ptr<Kx5HttpClient> http) : Worker(0, 0), m_httpClient(std::move(http))
{
    m_onGroupData = [this](std::int32_t archive, std::int32_t group, Kx5BufferRef data, Kx5Expectation& expectation,
                           std::uint8_t requestClass) { OnGroupData(archive, group, data, expectation, requestClass); };
    m_onGroupFailed = [this](std::int32_t archive, std::int32_t group, std::uint8_t requestClass, Kx5Failure failure) {
        PostGroupStatus(static_cast<std::uint8_t>(archive), static_cast<std::uint32_t>(group), requestClass,
                        failure == Kx5Failure::Corrupt ? Kx5::kGroupCorrupt : Kx5::kGroupNotSent);
    };
}

Kx5Worker::~Kx5Worker() = default;

// Without a sink the reply is dropped.
void Kx5Worker::OnReply(core::MessageBuffer& reply)
{
    if (m_replySink)
        m_replySink(reply);
}

void Kx5Worker::PostReply(io::ByteWriter&& writer)
{
    PostToMain(Kx5::NewMessage(std::move(writer)));
}

// Keeps the count in m_attempts as well as sending it. The pair 0, 0 reports an accepted
// connection; the failure paths send a count of at least 1 with a code. The 9 bytes are the id and
// two four-byte numbers.
void Kx5Worker::PostConnectionState(std::uint32_t attempts, std::int32_t code)
{
    m_attempts = static_cast<std::int32_t>(attempts);
    io::ByteWriter writer = io::ByteWriter::Growable(9);
    writer.WriteUInt8(static_cast<std::uint8_t>(Kx5WorkerMessage::ConnectionState));
    writer.WriteUInt32(attempts);
    writer.WriteInt32(code);
    PostReply(std::move(writer));
}

// An empty body is how failure is reported, so callers pass {} when nothing could be fetched, and
// an oversized index is emptied to look the same. The size test has to come before the length is
// written, since the cast to 16 bits would cut off a longer one.
void Kx5Worker::PostMasterIndex(std::span<const std::uint8_t> data, bool viaHttp)
{
    if (data.size() > Kx5MasterIndex::kMaxSize) {
        Kx5Log(kLogWarning, "%s of %zu bytes exceeds %zu bytes; reported as failed",
               viaHttp ? "HTTP master index" : "master index", data.size(), Kx5MasterIndex::kMaxSize);
        data = {};
    }
    io::ByteWriter writer = io::ByteWriter::Growable(3 + data.size());
    writer.WriteUInt8(static_cast<std::uint8_t>(viaHttp ? Kx5WorkerMessage::HttpMasterIndex
                                                        : Kx5WorkerMessage::MasterIndex));
    writer.WriteUInt16(static_cast<std::uint16_t>(data.size()));
    writer.WriteBytes(data.data(), data.size());
    PostReply(std::move(writer));
}

void Kx5Worker::PostReferenceTableStatus(std::uint8_t archive, std::uint8_t status)
{
    io::ByteWriter writer = io::ByteWriter::Growable(3);
    writer.WriteUInt8(static_cast<std::uint8_t>(Kx5WorkerMessage::ReferenceTable));
    writer.WriteUInt8(archive);
    writer.WriteUInt8(status);
    PostReply(std::move(writer));
}

// Sends the header of a GroupData reply with no payload behind it. The request class is echoed so
// that the answer names the same archive, group and class as the request.
void Kx5Worker::PostGroupStatus(std::uint8_t archive, std::uint32_t group, std::uint8_t requestClass,
                                std::uint8_t status)
{
    io::ByteWriter writer = io::ByteWriter::Growable(8);
    writer.WriteUInt8(static_cast<std::uint8_t>(Kx5WorkerMessage::GroupData));
    writer.WriteUInt8(archive);
    writer.WriteUInt32(group);
    writer.WriteUInt8(requestClass);
    writer.WriteUInt8(status);
    PostReply(std::move(writer));
}

// ---- Client messages -------------------------------------------------------------------------

void Kx5Worker::HandleClientMessage(core::MessageBuffer& message)
{
    // The first byte selects the message, and the same reader, now past that byte, goes on to the
    // handler, which reads the fields in order.
    io::ByteReader reader = message.Reader();
    const auto id = static_cast<Kx5ClientMessage>(reader.ReadUInt8());
    switch (id) {
    case Kx5ClientMessage::Connect:
        HandleConnect(reader);
        break;
    // Takes only the three addresses from the message, so the handshake and announced count of the
    // last Connect stay in force.
    case Kx5ClientMessage::SetAddresses: {
        Kx5::ConnectMessage addresses;
        if (!addresses.Decode(reader, true)) {
            Kx5Log(kLogWarning, "content worker: SetAddresses message of %zu bytes is truncated", message.Size());
            break;
        }
        SetAddresses(addresses.primaryAddress, addresses.httpBase, addresses.secondaryAddress);
        break;
    }
    case Kx5ClientMessage::GetMasterIndex:
        HandleGetMasterIndex(false);
        break;
    case Kx5ClientMessage::GetReferenceTable:
        HandleGetReferenceTable(reader);
        break;
    case Kx5ClientMessage::GetGroup:
        RequestGroup(reader);
        break;
    case Kx5ClientMessage::GetHttpMasterIndex:
        HandleGetMasterIndex(true);
        break;
    // Connect tests this flag before it opens a socket, so new attempts stop while an open
    // connection carries on.
    case Kx5ClientMessage::StopRetrying:
        m_stopRetrying = true;
        break;
    case Kx5ClientMessage::DiagnosticRequest:
        // A whole request frame: fewer bytes would shift every later frame of the stream.
        if (IsAccepted() && m_socket && m_socket->GetState() == hal::Socket::kConnected) {
            std::array<std::uint8_t, Kx5Stream::kFrameSize> frame{};
            frame[0] = 7;
            m_socket->Write(frame.data(), frame.size());
            m_socket->Flush();
        }
        break;
    case Kx5ClientMessage::CloseConnection:
        // The next step finds the socket closed and handles it as a lost connection.
        if (m_socket)
            m_socket->Close();
        break;
    // The old fetcher's requests are failed before it is replaced, so their callbacks can still
    // answer the client.
    case Kx5ClientMessage::ReleaseHttpFetcher:
        if (m_http)
            m_http->FailAll();
        m_http = std::make_unique<Kx5HttpFetcher>(m_httpBase, m_httpClient);
        break;
    // Only raises a flag. It takes effect when a step finds no open socket and the delay has
    // passed; a live connection is not cut.
    case Kx5ClientMessage::Reconnect:
        m_reconnectWanted = true;
        break;
    default:
        break;
    }
}

// Checks the whole message before storing anything, so a rejected Connect leaves the earlier
// settings and connection untouched. No socket is opened here: SetAddresses raises
// m_reconnectWanted through Reset, and a later step dials.
void Kx5Worker::HandleConnect(io::ByteReader& reader)
{
    Kx5::ConnectMessage connect;
    if (!connect.Decode(reader)) {
        Kx5Log(kLogError, "content worker: Connect message is truncated; ignored");
        return;
    }
    // The announced values are read into m_readBuffer at four bytes each, so the count has to be
    // bounded before UpdateConnection uses it as a length.
    if (connect.announcedCount > Kx5::kMaxAnnouncedCount) {
        Kx5Log(kLogError, "content worker: %u announced values exceed the read buffer (%u); Connect ignored",
               connect.announcedCount, Kx5::kMaxAnnouncedCount);
        return;
    }
    // The handshake goes out in a single Write, so it must fit the send buffer whole.
    if (connect.handshake.size() > static_cast<std::size_t>(kSendBufferSize)) {
        Kx5Log(kLogError, "content worker: a handshake of %zu bytes exceeds the send buffer; Connect ignored",
               connect.handshake.size());
        return;
    }
    m_product = connect.product;
    // Kept as a member because it is sent again on each new connection.
    m_handshake = std::move(connect.handshake);
    m_announcedCount = connect.announcedCount;
    SetAddresses(connect.primaryAddress, connect.httpBase, connect.secondaryAddress);
    if (!m_poolAdded) {
        // Blocks for the message holders' bodies; added once, since the thread's pool table is bounded.
        memory::AddThreadLargePool(kMessagePoolBlockSize, kMessagePoolBlocks, kMessagePoolAlignment);
        m_poolAdded = true;
    }
    SetTickIntervalMs(kTickMs);
}

void Kx5Worker::SetAddresses(const std::string& primary, const std::string& httpBase, const std::string& secondary)
{
    m_primaryAddress = primary;
    m_httpBase = httpBase;
    m_secondaryAddress = secondary;
    // Must be cleared before Reset, which picks the current address by this flag.
    m_useSecondary = false;
    // The open connection belongs to the old addresses and has passed its handshake already: a
    // new one is opened to the primary address.
    CloseSocket();
    m_attemptInProgress = false;
    Reset();
}

// Starts over with an empty stream and fetcher at stage 0. It does not touch the socket, so the
// callers close that first. The failure count survives, so the delay before the next attempt still
// applies.
void Kx5Worker::Reset()
{
    m_currentAddress = m_useSecondary ? m_secondaryAddress : m_primaryAddress;
    // The client keeps every request it sent until it is answered: answer them now, so none stays
    // in flight for ever.
    if (m_stream)
        m_stream->FailAll();
    if (m_http)
        m_http->FailAll();
    m_stream = std::make_unique<Kx5Stream>();
    m_http = std::make_unique<Kx5HttpFetcher>(m_httpBase, m_httpClient);
    m_state = 0;
    m_reconnectWanted = true;
}

// Stage 3 is reached after the handshake answer and all announced values have been read. Before
// the first Reset there is no stream, and the answer is false.
bool Kx5Worker::IsAccepted() const
{
    return m_state == 3 && m_stream != nullptr;
}

// Each path ends in an answer: at once with an empty index when the connection is not accepted or
// the request is not taken, otherwise through one of the callbacks. The HTTP form also needs an
// accepted connection, although it does not travel over it.
void Kx5Worker::HandleGetMasterIndex(bool viaHttp)
{
    if (!IsAccepted()) {
        m_reconnectWanted = true;
        PostMasterIndex({}, viaHttp);
        return;
    }
    auto onData = [this, viaHttp](std::int32_t, std::int32_t, Kx5BufferRef data, Kx5Expectation&, std::uint8_t) {
        PostMasterIndex(data ? data->Span() : std::span<const std::uint8_t>{}, viaHttp);
    };
    auto onFailure = [this, viaHttp](std::int32_t, std::int32_t, std::uint8_t, Kx5Failure) {
        PostMasterIndex({}, viaHttp);
    };
    // Both arms move the callbacks, which is fine because only the chosen arm is evaluated.
    const bool added = viaHttp ? m_http->AddRequest(kArchiveIndexes, kArchiveIndexes, 0, 0, 0, 1, std::move(onData),
                                                    std::move(onFailure), {}, m_build, kPriorityMasterIndex)
                               : m_stream->AddRequest(kArchiveIndexes, kArchiveIndexes, 0, 1, std::move(onData),
                                                      std::move(onFailure), {}, kPriorityMasterIndex);
    if (!added)
        PostMasterIndex({}, viaHttp);
}

// A truncated message gets no reply, since its archive byte may itself be missing. In the other
// cases where no request is made, kTableFailed is sent at once.
void Kx5Worker::HandleGetReferenceTable(io::ByteReader& reader)
{
    const std::uint8_t archive = reader.ReadUInt8();
    Kx5Expectation expectation;
    expectation.crc = reader.ReadUInt32();
    expectation.hasDigest = true;
    reader.ReadBytes(expectation.digest.data(), expectation.digest.size());
    // One test after all the reads is enough, because the reader remembers a failed read; the
    // values must not be used before it.
    if (reader.HasFailed()) {
        Kx5Log(kLogWarning, "content worker: GetReferenceTable message is truncated; ignored");
        return;
    }
    if (!IsAccepted()) {
        m_reconnectWanted = true;
        PostReferenceTableStatus(archive, Kx5::kTableFailed);
        return;
    }
    // The request's archive is the index archive, so the group argument is what tells the
    // callbacks whose table this is.
    auto onData = [this](std::int32_t, std::int32_t group, Kx5BufferRef data, Kx5Expectation& e, std::uint8_t) {
        OnReferenceTable(group, data, e);
    };
    auto onFailure = [this](std::int32_t, std::int32_t group, std::uint8_t, Kx5Failure) {
        PostReferenceTableStatus(static_cast<std::uint8_t>(group), Kx5::kTableFailed);
    };
    if (!m_stream->AddRequest(kArchiveIndexes, archive, 0, 1, std::move(onData), std::move(onFailure),
                              std::move(expectation), kPriorityReferenceTable))
        PostReferenceTableStatus(archive, Kx5::kTableFailed);
}

void Kx5Worker::RequestGroup(io::ByteReader& reader)
{
    Kx5::GroupRequest request;
    if (!request.Decode(reader)) {
        Kx5Log(kLogWarning, "content worker: GetGroup message is truncated; ignored");
        return;
    }
    const std::uint8_t requestClass = request.GetClass();
    // Tested before the group is cast to a signed number and queued. It is reported as corrupt
    // rather than not sent.
    if (request.group > Kx5ArchiveIndex::kMaxGroupId) {
        Kx5Log(kLogWarning, "content worker: group %u/%u is beyond the ids the stream can name", request.archive,
               request.group);
        PostGroupStatus(request.archive, request.group, requestClass, Kx5::kGroupCorrupt);
        return;
    }
    Kx5Expectation expectation;
    expectation.fileCount = request.fileCount;
    expectation.kind = request.kind;
    expectation.viaHttp = (request.flags & Kx5::kGroupViaHttp) != 0;
    expectation.crc = request.crc;
    expectation.hasDigest = (request.flags & Kx5::kGroupHasDigest) != 0;
    expectation.keepContainer = (request.flags & Kx5::kGroupKeepContainer) != 0;
    expectation.digest = request.digest;

    // Stricter than IsAccepted alone: m_state stays 3 after the socket closes until the next step
    // notices, and a request queued in that gap would go to a dead connection. HTTP requests are
    // held to the same test.
    if (!IsAccepted() || !m_socket || m_socket->GetState() != hal::Socket::kConnected) {
        m_reconnectWanted = true;
        PostGroupStatus(request.archive, request.group, requestClass, Kx5::kGroupNotSent);
        return;
    }
    const auto archive = static_cast<std::int32_t>(request.archive);
    const auto group = static_cast<std::int32_t>(request.group);
    // The shared callbacks are passed without a move, since later requests need them too. CRC and
    // version are read from request, not from expectation, which is moved in the same call.
    const bool added =
        expectation.viaHttp
            ? m_http->AddRequest(archive, group, static_cast<std::int32_t>(request.crc),
                                 static_cast<std::int32_t>(request.version), kGroupReservedBytes, requestClass,
                                 m_onGroupData, m_onGroupFailed, std::move(expectation), m_build, request.priority)
            : m_stream->AddRequest(archive, group, kGroupReservedBytes, requestClass, m_onGroupData, m_onGroupFailed,
                                   std::move(expectation), request.priority);
    if (!added)
        PostGroupStatus(request.archive, request.group, requestClass, Kx5::kGroupNotSent);
}

// ---- Connection management -----------------------------------------------------------------

std::uint64_t Kx5Worker::ReconnectDelayMs(std::uint32_t failures)
{
    const std::uint32_t doublings = failures > 1 ? std::min<std::uint32_t>(failures - 1, 16) : 0;
    return std::min(kReconnectDelayMs << doublings, kReconnectDelayMaxMs);
}

// Closes explicitly instead of relying on the pointer being dropped, since SendLoginState is given
// the shared socket too.
void Kx5Worker::CloseSocket()
{
    if (m_socket)
        m_socket->Close();
    m_socket = nullptr;
}

// For attempts that ended before the server accepted. It fails the waiting requests through Reset
// and moves to the other address, unlike OnConnectionLost, which keeps both. The socket is null
// afterwards, so callers must return or test it again.
void Kx5Worker::FailAttempt(std::int32_t code, const std::string& what)
{
    // Copied first because Reset overwrites m_currentAddress with the address of the next attempt,
    // and the log names both.
    const std::string address = m_currentAddress;
    CloseSocket();
    ++m_failuresInRow;
    m_useSecondary = !m_useSecondary;
    Reset();
    Kx5Log(kLogWarning, "content server %s: %s (failure %u in a row; next attempt to %s in %llu ms)", address.c_str(),
           what.c_str(), m_failuresInRow, m_currentAddress.c_str(),
           static_cast<unsigned long long>(ReconnectDelayMs(m_failuresInRow)));
    PostConnectionState(m_failuresInRow, code);
}

// For connections that had reached stage 3. The stream and its waiting requests are kept for the
// next connection, and the address stays the same. Whether any answer was completed decides if the
// loss counts as a failure and is reported to the client.
void Kx5Worker::OnConnectionLost()
{
    m_state = 0;
    // A connection nothing waits on may end quietly; the next request opens another.
    if (m_stream->IsEmpty())
        return;
    m_reconnectWanted = true;
    const std::string& closed = m_stream->GetCloseReason();
    const std::string why =
        closed.empty() ? "the server closed the connection while waiting for " + m_stream->DescribeWaiting() : closed;
    if (m_stream->GetCompletedOnConnection() > 0) {
        Kx5Log(kLogWarning, "content server %s: connection lost: %s; the waiting requests are sent again",
               m_currentAddress.c_str(), why.c_str());
        return;
    }
    // Accepted, but nothing whole came: as much a failed attempt as a refusal, or a server that
    // accepts and then stalls or sends noise would be retried for ever before the first answer.
    ++m_failuresInRow;
    Kx5Log(kLogWarning,
           "content server %s: connection lost before any answer was whole: %s (failure %u in a row; next attempt in "
           "%llu ms)",
           m_currentAddress.c_str(), why.c_str(), m_failuresInRow,
           static_cast<unsigned long long>(ReconnectDelayMs(m_failuresInRow)));
    PostConnectionState(m_failuresInRow, Kx5::kConnectLost);
}

// After the regular step, goes on stepping as data arrives until the tick's time is used up, so
// responses need not wait for the next tick.
void Kx5Worker::Tick(float elapsedSeconds, std::uint64_t nowNs)
{
    Step(elapsedSeconds, nowNs);
    // A clock moved by hand never waits on real time: its ticks are the only steps.
    if (!HasSystemClock())
        return;
    core::WorkerClock& clock = core::WorkerClock::System();
    const std::uint64_t tickEndNs = nowNs + static_cast<std::uint64_t>(kTickMs) * 1000000u;
    // The wait lasts no longer than the tick interval, so the tick's duties keep their pace and a
    // message or stop request that comes meanwhile is taken no later than the plain tick would
    // take it; one that is already queued ends the wait at the next arrival of data.
    while (IsAccepted() && !m_stream->IsEmpty() && m_socket && m_socket->GetState() == hal::Socket::kConnected &&
           m_socket->GetHandle().IsOpen() && GetQueuedCount() == 0 && !IsStopRequested()) {
        const std::uint64_t now = clock.NowNanoseconds();
        if (now >= tickEndNs)
            return;
        // Polls only when the socket has nothing buffered; bytes already received would not wake
        // the poll and are handled at once.
        if (m_socket->GetReceivedCount() == 0) {
            pollfd ready{m_socket->GetHandle().handle, POLLIN, 0};
            // Rounds up to whole milliseconds: 2,300,000 ns left gives 3. Rounding down would turn
            // the last fraction into a wait of 0, and the loop would end early.
            const auto waitMs = static_cast<int>((tickEndNs - now + 999999u) / 1000000u);
            if (::poll(&ready, 1, waitMs) <= 0)
                return;
        }
        Step(0.0f, clock.NowNanoseconds());
    }
}

// One pass over the connection, then the HTTP fetcher, which is polled whatever state the socket
// is in. Without a stream there is nothing to do yet. The elapsed time is not used; all delays
// work from nowNs.
bool Kx5Worker::Step(float, std::uint64_t nowNs)
{
    if (!m_stream)
        return true;
    const std::uint64_t nowMs = nowNs / 1000000u;
    // m_attemptInProgress tells a failed attempt from the loss of an accepted connection, which is
    // handled below by way of stage 3.
    if (m_attemptInProgress && m_socket && m_socket->GetState() == hal::Socket::kClosed) {
        // The attempt failed before the server answered: try the other address next.
        FailAttempt(Kx5::kConnectFailed, m_state == 1   ? "the server closed the connection before its handshake reply"
                                         : m_state == 2 ? "the server closed the connection before its announced values"
                                                        : "no connection could be made");
    }
    // FailAttempt may have just cleared m_socket, so it is tested afresh. A socket that is neither
    // connected nor closed matches neither branch and is left until a later step.
    if (m_socket && m_socket->GetState() == hal::Socket::kConnected) {
        UpdateConnection(nowMs);
    } else if (!m_socket || m_socket->GetState() == hal::Socket::kClosed) {
        // A connection the server closed while requests wait is reopened for them.
        if (m_state == 3)
            OnConnectionLost();
        Connect(nowMs);
    }
    return m_http->Poll(nowMs);
}

// Opens a socket if one is wanted and due, otherwise lets go of the closed one. The delay counts
// from the start of the last attempt, not from its failure, so a slow failure uses up part of the
// wait. The first attempt has no delay.
void Kx5Worker::Connect(std::uint64_t nowMs)
{
    if (m_reconnectWanted && !m_stopRetrying &&
        (!m_hasAttempted || nowMs - m_lastAttemptMs >= ReconnectDelayMs(m_failuresInRow))) {
        m_socket = MakeShared<hal::Socket>(m_currentAddress, kRingSize, kSendBufferSize, kSystemReceiveBuffer,
                                           kSystemSendBuffer, true);
        m_lastAttemptMs = nowMs;
        m_hasAttempted = true;
        m_reconnectWanted = false;
        m_attemptInProgress = true;
        m_state = 0;
        m_readCursor = 0;
        // A socket that failed while being created reports closed already; the next step switches
        // the address.
        return;
    }
    if (m_socket) {
        m_socket = nullptr;
        m_state = 0;
    }
}

// Handles one stage per call, so a full handshake takes several steps even when all its bytes have
// arrived.
void Kx5Worker::UpdateConnection(std::uint64_t nowMs)
{
    switch (m_state) {
    case 0:
        if (!m_handshake.empty()) {
            m_socket->Write(m_handshake.data(), m_handshake.size());
            m_socket->Flush();
        }
        m_state = 1;
        break;
    case 1: {
        std::uint8_t reply = 0;
        if (m_socket->Read(&reply, 1) == 0) {
            // The limit runs from the moment the socket was created, so connecting, this answer
            // and the announced values share one allowance.
            if (nowMs - m_lastAttemptMs >= kHandshakeTimeoutMs)
                FailAttempt(Kx5::kConnectNoAnswer,
                            "no handshake reply within " + std::to_string(kHandshakeTimeoutMs) + " ms");
            return;
        }
        if (reply == 0) {
            m_state = 2;
            m_readCursor = 0;
            break;
        }
        // A refusal keeps the address and the waiting requests, unlike FailAttempt. The server's
        // own code is passed on to the client.
        CloseSocket();
        m_state = 0;
        m_reconnectWanted = true;
        ++m_failuresInRow;
        Kx5Log(kLogWarning,
               "content server %s refused the handshake with code %u, expected 0 (failure %u in a row; next attempt "
               "in %llu ms)",
               m_currentAddress.c_str(), reply, m_failuresInRow,
               static_cast<unsigned long long>(ReconnectDelayMs(m_failuresInRow)));
        PostConnectionState(m_failuresInRow, reply);
        break;
    }
    case 2: {
        // The values are read but not examined; they must be taken off the socket, or the stream
        // would read them as responses. They may come in pieces: with 30 values, 120 bytes are
        // needed, and a first read of 50 leaves 70 for later steps. A count of 0 passes straight
        // on.
        const std::size_t needed = 4 * static_cast<std::size_t>(m_announcedCount);
        if (m_readCursor < needed)
            m_readCursor += m_socket->Read(m_readBuffer.data() + m_readCursor, needed - m_readCursor);
        if (m_readCursor < needed) {
            if (nowMs - m_lastAttemptMs >= kHandshakeTimeoutMs)
                FailAttempt(Kx5::kConnectNoAnswer, std::to_string(needed - m_readCursor) + " of " +
                                                       std::to_string(needed) + " announced bytes missing after " +
                                                       std::to_string(kHandshakeTimeoutMs) + " ms");
            return;
        }
        m_stream->SendLoginState(m_socket, m_build, nowMs);
        m_state = 3;
        m_reconnectWanted = false;
        m_attemptInProgress = false;
        // The client hears of 0 failures here, but m_failuresInRow is kept until an answer is
        // complete, so a server that accepts and then drops still meets growing delays.
        PostConnectionState(0, 0);
        break;
    }
    case 3:
        // A false result asks for a new connection, which Connect opens once a step finds the
        // socket closed.
        m_reconnectWanted = !m_stream->ReadResponses(nowMs);
        if (m_stream->GetCompletedOnConnection() > 0)
            m_failuresInRow = 0;
        break;
    default:
        break;
    }
}

}  // namespace kor
