/*
 * Runs a scripted content server on loopback: two listeners speak a binary stream protocol and a
 * third speaks HTTP, with one background thread serving them all from a poll loop. Test code
 * scripts answers and faults through setters that change shared state under m_mutex, and the
 * thread holds the same mutex while it handles a pass. Stream bytes go from a connection's input
 * through handshake, login and request phases, become queued answers, are cut into blocks and are
 * then flushed. HTTP connections carry one request each and close once it is answered. Withheld or
 * delayed answers are parked on their connection until a later pass of the loop finds them
 * released or due.
 */
#include "content/testing/FakeContentServer.h"

#include "content/testing/BigEndian.h"
#include "content/testing/LoopbackSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>

// Sections: set-up and scripting; the serving loop; the stream face; the HTTP face.
namespace kor::content::testing {
namespace {

// Each block starts with a five-byte header, the archive byte and the four-byte group, and the
// rest of the block carries container bytes.
constexpr std::size_t kBlockData = FakeContentServer::kBlockSize - 5;
// Blocks are cut only while less than this waits to be sent, so that answers interleave.
constexpr std::size_t kOutputLowWater = 256 * 1024;
// Reads of one connection per pass of the loop, so that a peer that never stops sending does not
// keep the others waiting.
constexpr int kReadsPerPass = 16;
// The client's content handshake: its opcode, and the length byte's smallest value (build,
// revision, an empty text and the language).
constexpr std::uint8_t kHandshakeOpcode = 15;
constexpr std::uint8_t kMinHandshakeLength = 10;
// Header values of the extra block that FillStreamOutput puts out once after SendUnknownBlockNext.
constexpr std::uint8_t kUnknownArchive = 250;
constexpr std::uint32_t kUnknownGroup = 0x7ABCDE;

// A status without a case here, which FailHttp can script, still gets a non-empty phrase for the
// status line.
const char* ReasonPhrase(std::int32_t status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The value of name in a query "a=1&b=2", or -1 when absent or not a number.
long long QueryValue(const std::string& query, const char* name)
{
    // The equals sign is part of the key, so a search for "a" does not match "ab=1".
    const std::string key = std::string(name) + "=";
    std::size_t at = 0;
    while (at < query.size()) {
        // The last pair has no '&' after it; find then gives npos, which min turns into the end of
        // the query.
        const std::size_t end = std::min(query.find('&', at), query.size());
        if (query.compare(at, key.size(), key) == 0) {
            char* stop = nullptr;
            const std::string value = query.substr(at + key.size(), end - at - key.size());
            const long long v = std::strtoll(value.c_str(), &stop, 10);
            // strtoll stops at the first character that is not part of the number, so "12x" leaves
            // *stop at 'x' and gives -1. The first pair with the name decides, even if a later one
            // is valid.
            return value.empty() || *stop ? -1 : v;
        }
        at = end + 1;
    }
    return -1;
}

}  // namespace

using Clock = std::chrono::steady_clock;

// One stream answer on its way out. sent counts container bytes while wireSent also counts block
// headers; the first finds the next chunk, the second is compared with truncateAt. The bytes are
// shared with the content map unless a corrupted copy was made.
struct FakeContentServer::Response {
    Clock::time_point due{};  // a delayed answer goes out from then on
    std::uint8_t archive = 0;
    std::uint32_t group = 0;
    bool prefetch = false;
    std::shared_ptr<const Bytes> bytes;
    std::size_t sent = 0;
    // Inverts the prefetch bit in the first block of the answer; later blocks keep the true bit.
    bool flip = false;
    // The maximum stands for no truncation, since wireSent cannot reach it.
    std::size_t truncateAt = std::numeric_limits<std::size_t>::max();
    std::size_t wireSent = 0;
    bool ownsBytes = false;  // bytes is this answer's own (changed) copy

    // A shared container costs this answer nothing extra, so its size counts only when the answer
    // holds its own copy.
    std::size_t HeldBytes() const { return sizeof(Response) + (ownsBytes ? bytes->capacity() : 0); }
};

// One accepted socket with its unparsed input, unsent output and parked answers. It owns fd and
// closes it on destruction, unless fd was set to -1 because the socket was handed to the foreign
// taker.
struct FakeContentServer::Connection {
    enum class Phase { Handshake, Login, Requests };

    int fd = -1;
    bool http = false;
    std::int32_t id = 0;
    // Moves forward only, from Handshake to Login to Requests; HTTP connections do not use it.
    Phase phase = Phase::Handshake;
    Bytes in;
    Bytes out;
    // Bytes of out before this position are already sent; Flush advances it and drops them later.
    std::size_t outAt = 0;
    // Answers ready to send. FillStreamOutput takes one block from the front answer and puts the
    // answer back at the end if more remains.
    std::deque<Response> responses;
    // Answers that wait for ReleaseWithheld, in contrast to delayed, whose answers wait for their
    // due time.
    std::vector<Response> held;
    std::vector<Response> delayed;
    bool closeAfterFlush = false;
    // Marks the connection for removal at the end of the pass, so that nothing is erased from
    // m_connections while the loop still walks it.
    bool closed = false;
    bool httpAnswered = false;
    // The request is read but its answer waits. A zero httpDue means it waits for ReleaseWithheld,
    // any other value is the time it goes out.
    bool httpHeld = false;
    Clock::time_point httpDue{};  // set for a delayed HTTP answer
    std::string httpTarget;

    ~Connection()
    {
        if (fd >= 0)
            ::close(fd);
    }
    std::size_t Pending() const { return out.size() - outAt; }
    std::size_t QueuedAnswers() const { return responses.size() + held.size() + delayed.size(); }
    std::size_t HeldBytes() const
    {
        // Capacities are counted rather than sizes, because the memory stays allocated after a
        // buffer is emptied.
        std::size_t bytes = in.capacity() + out.capacity() + httpTarget.capacity();
        for (const auto* list : {&held, &delayed})
            for (const Response& response : *list)
                bytes += response.HeldBytes();
        for (const Response& response : responses)
            bytes += response.HeldBytes();
        return bytes;
    }
};

// ---- Set-up and scripting ---------------------------------------------------------------------

FakeContentServer::FakeContentServer() : FakeContentServer(Options{}) {}

// A listener or pipe that cannot be opened clears m_listening but does not stop construction; the
// thread starts either way, so the destructor can join it unconditionally.
FakeContentServer::FakeContentServer(const Options& options)
{
    const std::uint16_t wanted[3] = {options.streamPort, options.secondStreamPort, options.httpPort};
    m_listening = true;
    for (int i = 0; i < 3; ++i) {
        m_listeners[i] = ListenOnLoopback(wanted[i], m_ports[i]);
        m_listening = m_listening && m_listeners[i] >= 0;
    }
    // Writing a byte to this pipe ends a poll that is waiting. Both ends are non-blocking, so a
    // full pipe cannot stall Wake and the loop that drains it ends when it is empty.
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_wakeRead = pipeEnds[0];
        m_wakeWrite = pipeEnds[1];
    } else {
        m_listening = false;
    }
    // Started last, because the thread reads the listeners and the pipe without a lock.
    m_thread = std::thread([this] { Run(); });
}

// The order matters: the stop flag is set before the wake-up so the thread sees it, and the
// descriptors are closed after the join, because until then the thread may still be polling them.
FakeContentServer::~FakeContentServer()
{
    m_stop.store(true);
    Wake();
    m_thread.join();
    m_connections.clear();
    for (int fd : m_listeners) {
        if (fd >= 0)
            ::close(fd);
    }
    if (m_wakeRead >= 0)
        ::close(m_wakeRead);
    if (m_wakeWrite >= 0)
        ::close(m_wakeWrite);
}

void FakeContentServer::Wake()
{
    if (m_wakeWrite >= 0) {
        const char c = 1;
        // A failed write is ignored: if the pipe is full, unread bytes are already there to wake
        // the thread.
        [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &c, 1);
    }
}

std::string FakeContentServer::GetStreamAddress() const
{
    return "127.0.0.1:" + std::to_string(GetStreamPort());
}

std::string FakeContentServer::GetSecondStreamAddress() const
{
    return "127.0.0.1:" + std::to_string(GetSecondStreamPort());
}

std::string FakeContentServer::GetHttpBase() const
{
    return "http://127.0.0.1:" + std::to_string(GetHttpPort());
}

// Replaces what was set before for this archive and group. Answers already queued hold their own
// shared pointer and go on sending the old container.
void FakeContentServer::SetResponse(std::uint8_t archive, std::uint32_t group, Bytes container)
{
    std::lock_guard lock(m_mutex);
    m_content[Key(archive, group)] = std::make_shared<const Bytes>(std::move(container));
}

void FakeContentServer::SetResponse(std::uint8_t archive, std::uint32_t group, std::shared_ptr<const Bytes> container)
{
    std::lock_guard lock(m_mutex);
    m_content[Key(archive, group)] = std::move(container);
}

void FakeContentServer::RemoveResponse(std::uint8_t archive, std::uint32_t group)
{
    std::lock_guard lock(m_mutex);
    m_content.erase(Key(archive, group));
}

// Applies to HTTP requests for archive 255, group 255; the stream face goes on using the ordinary
// content map.
void FakeContentServer::SetHttpMasterIndex(Bytes container)
{
    std::lock_guard lock(m_mutex);
    m_httpMasterIndex = std::make_shared<const Bytes>(std::move(container));
}

// The archive's table is itself served as a group of archive 255, numbered by the archive id. Each
// SetResponse locks separately, so a request that arrives midway may find only part of the
// archive.
void FakeContentServer::Serve(const SyntheticArchive& archive)
{
    for (const auto& [id, group] : archive.groups)
        SetResponse(archive.id, id, group.container);
    SetResponse(255, archive.id, archive.tableContainer);
}

void FakeContentServer::Serve(const ContentWorld& world)
{
    for (const auto& [id, archive] : world.archives)
        Serve(archive);
    SetMasterIndex(world.masterIndex);
}

void FakeContentServer::SetAnnouncedCount(std::uint16_t count)
{
    std::lock_guard lock(m_mutex);
    m_announcedCount = count;
}

// The next count complete handshakes are answered with this code instead of the accepting zero
// byte, and their connections close after it is sent.
void FakeContentServer::RefuseConnections(std::uint8_t code, std::int32_t count)
{
    std::lock_guard lock(m_mutex);
    m_refuseCode = code;
    m_refuseCount = count;
}

void FakeContentServer::WithholdAll(bool withhold)
{
    std::lock_guard lock(m_mutex);
    m_withholdAll = withhold;
}

// Looked up when a request arrives, so answers already queued for sending are not called back.
void FakeContentServer::Withhold(std::uint8_t archive, std::uint32_t group)
{
    std::lock_guard lock(m_mutex);
    m_withheld.insert(Key(archive, group));
}

// Ends the withholding rules for later requests as well as freeing the answers already parked. The
// parked ones are moved by the server thread on its next pass, so they may not have been sent when
// this returns.
void FakeContentServer::ReleaseWithheld()
{
    {
        std::lock_guard lock(m_mutex);
        m_withholdAll = false;
        m_withheld.clear();
        m_releaseRequested = true;
    }
    // Called after the lock is released, so the woken thread does not run straight into a mutex
    // still held here.
    Wake();
}

// Zero turns the delay off. An answer's due time is fixed when its request is handled, so a change
// here does not move answers already waiting.
void FakeContentServer::DelayResponses(std::uint32_t ms)
{
    std::lock_guard lock(m_mutex);
    m_delayMs = ms;
}

// The limit counts bytes on the wire, block headers included: with 8, the client receives a
// five-byte header and three container bytes before the connection closes. It is used up by the
// next stream request that finds a container.
void FakeContentServer::TruncateNext(std::uint8_t archive, std::uint32_t group, std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_truncate[Key(archive, group)] = bytes;
}

void FakeContentServer::FlipPrefetchBitNext(std::uint8_t archive, std::uint32_t group)
{
    std::lock_guard lock(m_mutex);
    m_flipPrefetch.insert(Key(archive, group));
}

void FakeContentServer::SendUnknownBlockNext()
{
    std::lock_guard lock(m_mutex);
    m_unknownBlock = true;
}

// The offset counts from the start of the container, not the wire. Whichever face answers this
// group next, stream or HTTP, uses the entry up.
void FakeContentServer::CorruptNext(std::uint8_t archive, std::uint32_t group, std::size_t offset)
{
    std::lock_guard lock(m_mutex);
    m_corrupt[Key(archive, group)] = offset;
}

void FakeContentServer::SetHttpContentType(std::string type)
{
    std::lock_guard lock(m_mutex);
    m_httpContentType = std::move(type);
}

// Only well-formed HTTP requests use up the count; a malformed one gets its 400 without touching
// it.
void FakeContentServer::FailHttp(std::int32_t status, std::int32_t count)
{
    std::lock_guard lock(m_mutex);
    m_httpFailStatus = status;
    m_httpFailCount = count;
}

// Zero removes the limit. The rate is shared by all stream connections together and does not slow
// HTTP.
void FakeContentServer::SetBandwidth(std::uint64_t bytesPerSecond)
{
    std::lock_guard lock(m_mutex);
    m_bandwidth = bytesPerSecond;
}

// The taker gets the socket and the bytes read so far when a stream connection's first byte is not
// the handshake opcode, and from then on the socket is its to close. It runs on the server thread
// with m_mutex held, so setters and getters on other threads wait until it returns.
void FakeContentServer::SetForeignStreamTaker(ForeignStreamTaker taker)
{
    std::lock_guard lock(m_mutex);
    m_foreignTaker = std::move(taker);
}

void FakeContentServer::DropStreamConnections()
{
    {
        std::lock_guard lock(m_mutex);
        m_dropRequested = true;
    }
    Wake();
}

// Counts every request frame parsed, also those that GetRequestFrames no longer records once its
// log is full.
std::uint64_t FakeContentServer::GetRequestFrameCount() const
{
    std::lock_guard lock(m_mutex);
    return m_frameCount;
}

std::vector<FakeContentServer::RequestFrame> FakeContentServer::GetRequestFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

std::vector<Bytes> FakeContentServer::GetHandshakes() const
{
    std::lock_guard lock(m_mutex);
    return m_handshakes;
}

std::vector<std::array<std::uint8_t, 10>> FakeContentServer::GetDiagnosticFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_diagnosticFrames;
}

std::vector<std::array<std::uint8_t, 10>> FakeContentServer::GetLoginFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_loginFrames;
}

// The total accepted since the start; it does not go down when connections close, and it also
// supplies the connection ids.
std::int32_t FakeContentServer::GetStreamConnectionCount() const
{
    std::lock_guard lock(m_mutex);
    return m_streamConnections;
}

std::vector<std::string> FakeContentServer::GetHttpTargets() const
{
    std::lock_guard lock(m_mutex);
    return m_httpTargets;
}

std::size_t FakeContentServer::GetHeldBytes() const
{
    std::lock_guard lock(m_mutex);
    std::size_t bytes = 0;
    for (const auto& connection : m_connections)
        bytes += connection->HeldBytes();
    return bytes;
}

// Counts connections dropped for breaking the protocol or a size limit. Those turned away by
// RefuseConnections or by the limit on open connections are not included.
std::int32_t FakeContentServer::GetRefusedConnectionCount() const
{
    std::lock_guard lock(m_mutex);
    return m_refusedConnections;
}

// The caller must hold m_mutex. Null means nothing is set for the group: the stream face then
// stays silent and the HTTP face answers 404.
std::shared_ptr<const Bytes> FakeContentServer::Lookup(std::uint8_t archive, std::uint32_t group, bool http) const
{
    if (http && archive == 255 && group == 255 && m_httpMasterIndex)
        return m_httpMasterIndex;
    auto it = m_content.find(Key(archive, group));
    return it == m_content.end() ? nullptr : it->second;
}

bool FakeContentServer::IsWithheld(std::uint8_t archive, std::uint32_t group) const
{
    return m_withholdAll || m_withheld.count(Key(archive, group)) != 0;
}

// ---- The serving loop -------------------------------------------------------------------------

void FakeContentServer::Run()
{
    auto last = Clock::now();
    // Bytes the stream connections may still send under the bandwidth limit, kept as a fraction so
    // that short passes do not lose their share to rounding.
    double tokens = 0;
    std::vector<pollfd> fds;
    while (!m_stop.load()) {
        fds.clear();
        // The positions are fixed: the wake pipe is entry 0, the listeners are 1 to 3 and the
        // connections follow from 4 in the order of m_connections.
        fds.push_back({m_wakeRead, POLLIN, 0});
        for (int fd : m_listeners)
            fds.push_back({fd, POLLIN, 0});
        bool throttled = false;
        {
            std::lock_guard lock(m_mutex);
            throttled = m_bandwidth != 0 || m_delayMs != 0;
            for (const auto& connection : m_connections) {
                // Writability is asked for only when there is something to send; an idle socket is
                // nearly always writable and would make poll return at once on each pass.
                const bool wantsOut = connection->Pending() > 0 || !connection->responses.empty();
                fds.push_back({connection->fd, static_cast<short>(POLLIN | (wantsOut ? POLLOUT : 0)), 0});
            }
        }
        ::poll(fds.data(), fds.size(), throttled ? 2 : 20);
        // The destructor's wake-up may be what ended the poll, so the flag is tested again before
        // any work.
        if (m_stop.load())
            break;
        char drain[64];
        // Empties the pipe, otherwise poll would report it again immediately. Several wake-ups
        // before this point merge into one pass.
        while (::read(m_wakeRead, drain, sizeof(drain)) > 0) {
        }

        // Held for the rest of the pass; the handlers called below rely on it and do not lock for
        // themselves.
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < 3; ++i) {
            if (fds[1 + i].revents & POLLIN)
                Accept(m_listeners[i], i == 2);
        }
        for (std::size_t i = 0; i < m_connections.size(); ++i) {
            const std::size_t at = 4 + i;
            // Connections accepted just above sit at the end of m_connections and have no poll
            // entry yet, so the bounds check leaves them for the next pass. Nothing was erased
            // since the entries were built, so the older indexes still match.
            if (at < fds.size() && (fds[at].revents & (POLLIN | POLLHUP | POLLERR)))
                OnReadable(*m_connections[i]);
        }
        if (m_dropRequested) {
            m_dropRequested = false;
            for (auto& connection : m_connections) {
                if (!connection->http)
                    connection->closed = true;
            }
        }
        const auto due = Clock::now();
        for (auto& connection : m_connections) {
            // Moves the answers still waiting to the front and those now due to the back, keeping
            // the order within both parts, so due answers are queued in the order they were
            // requested.
            auto ready = std::stable_partition(connection->delayed.begin(), connection->delayed.end(),
                                               [&](const Response& r) { return r.due > due; });
            for (auto it = ready; it != connection->delayed.end(); ++it)
                connection->responses.push_back(std::move(*it));
            connection->delayed.erase(ready, connection->delayed.end());
            // A zero httpDue belongs to a withheld request, which must not be mistaken for one
            // whose time has long passed.
            if (connection->httpHeld && connection->httpDue != Clock::time_point{} && connection->httpDue <= due) {
                connection->httpHeld = false;
                AnswerHttp(*connection, connection->httpTarget);
            }
        }
        if (m_releaseRequested) {
            m_releaseRequested = false;
            for (auto& connection : m_connections) {
                for (Response& response : connection->held)
                    connection->responses.push_back(std::move(response));
                connection->held.clear();
                // A delayed HTTP answer keeps waiting for its own time; the release frees only
                // those held without one.
                if (connection->httpHeld && connection->httpDue == Clock::time_point{}) {
                    connection->httpHeld = false;
                    AnswerHttp(*connection, connection->httpTarget);
                }
            }
        }

        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - last).count();
        last = now;
        std::uint64_t allowance = std::numeric_limits<std::uint64_t>::max();
        if (m_bandwidth) {
            // The limit on saved-up tokens, so that an idle spell is not followed by a flood. At
            // 102400 bytes a second the burst is 5120 + 1024 = 6144 bytes, and a 2 ms pass adds
            // about 205.
            const double burst = static_cast<double>(m_bandwidth) / 20 + 1024;
            tokens = std::min(burst, tokens + elapsed * static_cast<double>(m_bandwidth));
            allowance = static_cast<std::uint64_t>(tokens);
        }
        // Flush lowers allowance as each stream connection sends, so the difference afterwards is
        // what the whole pass sent. Earlier connections in the list draw on it first.
        const std::uint64_t before = allowance;
        for (auto& connection : m_connections) {
            if (connection->closed)
                continue;
            if (!connection->http)
                FillStreamOutput(*connection);
            std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
            if (!Flush(*connection, connection->http ? unlimited : allowance))
                connection->closed = true;
        }
        if (m_bandwidth)
            tokens -= static_cast<double>(before - allowance);
        // Removal waits until here, when no loop holds an index or reference into the list;
        // destroying the entry closes its socket.
        std::erase_if(m_connections, [](const auto& connection) { return connection->closed; });
    }
}

void FakeContentServer::Accept(int listener, bool http)
{
    while (true) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // Over the limit the connection is still accepted and then closed, because one left in the
        // queue would keep the listener readable and wake poll again and again.
        if (m_connections.size() >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->http = http;
        if (!http)
            connection->id = ++m_streamConnections;
        m_connections.push_back(std::move(connection));
    }
}

// Reads at most 16 chunks of 64 KiB, 1 MiB in all, and parses after each one, so input does not
// pile up before it is examined.
void FakeContentServer::OnReadable(Connection& connection)
{
    std::uint8_t chunk[65536];
    for (int reads = 0; reads < kReadsPerPass && !connection.closed; ++reads) {
        const ssize_t n = ::recv(connection.fd, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (n <= 0) {
            // Zero means the peer has closed its side. Running out of data or an interrupted call
            // is no error and leaves the connection open for the next pass.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                connection.closed = true;
            return;
        }
        // Nothing more is read from a connection that is being closed, nor after a complete HTTP
        // request head (one request per connection).
        if (connection.closeAfterFlush || connection.httpAnswered || connection.httpHeld)
            continue;
        connection.in.insert(connection.in.end(), chunk, chunk + n);
        if (connection.http)
            HandleHttpInput(connection);
        else
            HandleStreamInput(connection);
        // Tested after the handler has taken out what it could parse, so the limit applies to
        // leftover input rather than to the traffic as a whole.
        if (connection.in.size() > kMaxHeldInput)
            Refuse(connection);
    }
}

// Drops the connection without flushing its output. The test keeps one that is refused twice in a
// pass from being counted twice.
void FakeContentServer::Refuse(Connection& connection)
{
    if (!connection.closed)
        ++m_refusedConnections;
    connection.closed = true;
}

// Returns false when the connection is finished, by a socket error or because its last output has
// gone out. A full socket buffer returns true and the rest waits for a later pass.
bool FakeContentServer::Flush(Connection& connection, std::uint64_t& allowance)
{
    while (connection.Pending() > 0 && allowance > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(connection.Pending(), allowance));
        const ssize_t n = ::send(connection.fd, connection.out.data() + connection.outAt, want, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        connection.outAt += static_cast<std::size_t>(n);
        // The maximum means unlimited and is left untouched, so that it keeps that meaning.
        if (allowance != std::numeric_limits<std::uint64_t>::max())
            allowance -= static_cast<std::uint64_t>(n);
        if (!connection.http)
            m_streamBytesSent.fetch_add(static_cast<std::uint64_t>(n));
    }
    if (connection.outAt == connection.out.size()) {
        connection.out.clear();
        connection.outAt = 0;
        if (connection.closeAfterFlush) {
            ::shutdown(connection.fd, SHUT_RDWR);
            return false;
        }
    } else if (connection.outAt > (1u << 20)) {
        // The sent part is removed only once it exceeds 1 MiB, since each removal moves all the
        // remaining bytes forward.
        connection.out.erase(connection.out.begin(), connection.out.begin() + static_cast<std::ptrdiff_t>(connection.outAt));
        connection.outAt = 0;
    }
    return true;
}

// ---- The stream face --------------------------------------------------------------------------

void FakeContentServer::HandleStreamInput(Connection& connection)
{
    Bytes& in = connection.in;
    // Parse position within in. Complete messages advance it and are erased together at the end;
    // an incomplete one stays for the next read.
    std::size_t at = 0;
    while (!connection.closeAfterFlush && !connection.closed) {
        if (connection.phase == Connection::Phase::Handshake) {
            // Tested at the very start of the input, so the taker receives everything the peer has
            // sent. Without a taker the same byte is refused below.
            if (at == 0 && !in.empty() && in[0] != kHandshakeOpcode && m_foreignTaker) {
                m_foreignTaker(connection.fd, std::move(in));
                // Ownership of the socket has passed on; with -1 the destructor does not close it
                // under its new owner.
                connection.fd = -1;
                connection.closed = true;
                in.clear();
                return;
            }
            // Anything but the client's content handshake ends the connection before it is kept.
            if ((in.size() - at >= 1 && in[at] != kHandshakeOpcode) ||
                (in.size() - at >= 2 && in[at + 1] < kMinHandshakeLength)) {
                Refuse(connection);
                break;
            }
            // The second byte gives the length of what follows it, so a value of 10 makes a
            // handshake of 12 bytes. Both bytes must be present before the length can be read.
            if (in.size() - at < 2 || in.size() - at < 2u + in[at + 1])
                break;
            const std::size_t length = 2u + in[at + 1];
            if (m_handshakes.size() < kMaxLoggedHandshakes)
                m_handshakes.emplace_back(in.begin() + static_cast<std::ptrdiff_t>(at),
                                          in.begin() + static_cast<std::ptrdiff_t>(at + length));
            at += length;
            if (m_refuseCount > 0) {
                --m_refuseCount;
                connection.out.push_back(m_refuseCode);
                connection.closeAfterFlush = true;
                break;
            }
            // A zero byte accepts the client, followed by the announced number of 32-bit values
            // counting up from 0x01020304.
            connection.out.push_back(0);
            for (std::uint16_t i = 0; i < m_announcedCount; ++i)
                PutBigEndian32(connection.out, 0x01020304u + i);
            connection.phase = Connection::Phase::Login;
        } else if (connection.phase == Connection::Phase::Login) {
            // Both ten-byte login frames are awaited together, so the check below can look at the
            // first byte of the second one, at offset 10.
            if (in.size() - at < 20)
                break;
            // Login state part 1 (6, 0, 0, 5, build, padding), then part 2 (3, padding).
            static constexpr std::uint8_t kPart1[4] = {6, 0, 0, 5};
            if (std::memcmp(in.data() + at, kPart1, sizeof(kPart1)) != 0 || in[at + 10] != 3) {
                Refuse(connection);
                break;
            }
            for (int f = 0; f < 2; ++f) {
                std::array<std::uint8_t, 10> frame;
                std::memcpy(frame.data(), in.data() + at, 10);
                if (m_loginFrames.size() < 2 * kMaxLoggedHandshakes)
                    m_loginFrames.push_back(frame);
                at += 10;
            }
            connection.phase = Connection::Phase::Requests;
        } else {
            // Frames in this phase are ten bytes long, whatever their kind; a partial one waits
            // for more input.
            if (in.size() - at < 10)
                break;
            // The developer's diagnostic frame (kind 7) is noted and needs no answer.
            if (in[at] == 7) {
                std::array<std::uint8_t, 10> frame;
                std::memcpy(frame.data(), in.data() + at, 10);
                if (m_diagnosticFrames.size() < kMaxLoggedFrames)
                    m_diagnosticFrames.push_back(frame);
                at += 10;
                continue;
            }
            // A request frame's first byte holds the class in bit 0 and the priority in the high
            // nibble; bits 1 to 3 are clear.
            if (in[at] & 0x0E) {
                Refuse(connection);
                break;
            }
            RequestFrame frame;
            // A first byte of 0x21, for example, gives class 1 and priority 2. Class 0 is the
            // prefetch class.
            frame.requestClass = in[at] & 1;
            frame.priority = in[at] >> 4;
            frame.archive = in[at + 1];
            // Most significant byte first: 00 00 01 02 gives group 258. The frame's last four
            // bytes are not examined.
            frame.group = std::uint32_t{in[at + 2]} << 24 | std::uint32_t{in[at + 3]} << 16 |
                          std::uint32_t{in[at + 4]} << 8 | in[at + 5];
            frame.connection = connection.id;
            at += 10;
            ++m_frameCount;
            if (m_frames.size() < kMaxLoggedFrames)
                m_frames.push_back(frame);
            QueueStreamResponse(connection, frame);
            // Keeps a client that sends requests without reading the answers from growing the
            // queues without end; withheld and delayed answers count too.
            if (connection.QueuedAnswers() > kMaxQueuedAnswers) {
                Refuse(connection);
                break;
            }
        }
    }
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
}

// Turns a request into an answer, applies the one-time faults scripted for its group and then
// parks or queues it. Withholding is decided before the delay, so a withheld answer gets no due
// time.
void FakeContentServer::QueueStreamResponse(Connection& connection, const RequestFrame& frame)
{
    std::shared_ptr<const Bytes> bytes = Lookup(frame.archive, frame.group, false);
    // A request for an unset group gets no reply at all, and any fault scripted for the group
    // stays armed for a later request.
    if (!bytes)
        return;
    const std::uint32_t key = Key(frame.archive, frame.group);
    Response response;
    response.archive = frame.archive;
    response.group = frame.group;
    response.prefetch = frame.requestClass == 0;
    if (auto corrupt = m_corrupt.find(key); corrupt != m_corrupt.end()) {
        // The container is shared with the content map and other answers, so the changed byte goes
        // into a private copy.
        Bytes copy = *bytes;
        FlipByte(copy, corrupt->second);
        bytes = std::make_shared<const Bytes>(std::move(copy));
        response.ownsBytes = true;
        m_corrupt.erase(corrupt);
    }
    response.bytes = std::move(bytes);
    if (auto truncate = m_truncate.find(key); truncate != m_truncate.end()) {
        response.truncateAt = truncate->second;
        m_truncate.erase(truncate);
    }
    if (m_flipPrefetch.erase(key))
        response.flip = true;
    if (IsWithheld(frame.archive, frame.group)) {
        connection.held.push_back(std::move(response));
    } else if (m_delayMs) {
        response.due = Clock::now() + std::chrono::milliseconds(m_delayMs);
        connection.delayed.push_back(std::move(response));
    } else {
        connection.responses.push_back(std::move(response));
    }
}

// Cuts one block per turn from the front answer and puts the answer at the back if more is left.
// With a two-block answer A and a one-block answer B queued, the wire carries A, B, A.
void FakeContentServer::FillStreamOutput(Connection& connection)
{
    while (connection.Pending() < kOutputLowWater && !connection.responses.empty() && !connection.closeAfterFlush) {
        // The extra block goes out just ahead of a real one, so it waits until some connection has
        // an answer to send. The flag is shared, so only the first such connection gets it.
        if (m_unknownBlock) {
            m_unknownBlock = false;
            connection.out.push_back(kUnknownArchive);
            PutBigEndian32(connection.out, kUnknownGroup);
            connection.out.insert(connection.out.end(), 16, 0x55);
        }
        Response response = std::move(connection.responses.front());
        connection.responses.pop_front();
        const Bytes& bytes = *response.bytes;
        const std::size_t chunk = std::min(kBlockData, bytes.size() - response.sent);
        // The prefetch mark is the top bit of the group field: group 5 goes out as 0x80000005 when
        // prefetched.
        std::uint32_t group = response.group | (response.prefetch ? 0x80000000u : 0);
        if (response.flip && response.sent == 0)
            group ^= 0x80000000u;
        Bytes block;
        block.reserve(5 + chunk);
        block.push_back(response.archive);
        PutBigEndian32(block, group);
        block.insert(block.end(), bytes.begin() + static_cast<std::ptrdiff_t>(response.sent),
                     bytes.begin() + static_cast<std::ptrdiff_t>(response.sent + chunk));
        // Cuts the block so that exactly truncateAt bytes of the answer are sent, then drops the
        // other answers and closes. The subtraction cannot wrap, because earlier blocks passed
        // this test and left wireSent below truncateAt.
        if (response.wireSent + block.size() >= response.truncateAt) {
            block.resize(response.truncateAt - response.wireSent);
            connection.out.insert(connection.out.end(), block.begin(), block.end());
            connection.responses.clear();
            connection.closeAfterFlush = true;
            return;
        }
        connection.out.insert(connection.out.end(), block.begin(), block.end());
        response.sent += chunk;
        response.wireSent += block.size();
        // Tested after a block is written, so an empty container still produces one block that is
        // just a header.
        if (response.sent < bytes.size())
            connection.responses.push_back(std::move(response));
    }
}

// ---- The HTTP face ----------------------------------------------------------------------------

void FakeContentServer::HandleHttpInput(Connection& connection)
{
    if (connection.httpAnswered || connection.httpHeld)
        return;
    // The whole input is searched each time, because the blank line that ends the head may arrive
    // split over two reads.
    const std::string text(connection.in.begin(), connection.in.end());
    const std::size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (text.size() > kMaxHttpHead) {
            ++m_refusedConnections;
            Bytes().swap(connection.in);
            connection.httpAnswered = true;
            const std::string reply = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            connection.out.insert(connection.out.end(), reply.begin(), reply.end());
            connection.closeAfterFlush = true;
        }
        return;
    }
    const std::size_t space1 = text.find(' ');
    const std::size_t space2 = text.find(' ', space1 + 1);
    // A request line without two spaces yields an empty target, which AnswerHttp turns into a 400.
    std::string target = space1 == std::string::npos || space2 == std::string::npos
                             ? std::string()
                             : text.substr(space1 + 1, space2 - space1 - 1);
    // The head is all the server reads of a request.
    Bytes().swap(connection.in);
    if (m_httpTargets.size() < kMaxLoggedHttpTargets)
        m_httpTargets.push_back(target);
    // Without a '?', find gives npos and adding 1 wraps to 0, so the whole target is read as the
    // query here; AnswerHttp still rejects such a target.
    const long long archive = QueryValue(target.substr(std::min(target.find('?') + 1, target.size())), "a");
    const long long group = QueryValue(target.substr(std::min(target.find('?') + 1, target.size())), "g");
    if (archive >= 0 && archive <= 255 && group >= 0 && IsWithheld(static_cast<std::uint8_t>(archive),
                                                                   static_cast<std::uint32_t>(group))) {
        // httpDue stays zero, which marks the request as waiting for ReleaseWithheld rather than
        // for a time.
        connection.httpHeld = true;
        connection.httpTarget = target;
        return;
    }
    if (m_delayMs) {
        connection.httpHeld = true;
        connection.httpDue = Clock::now() + std::chrono::milliseconds(m_delayMs);
        connection.httpTarget = target;
        return;
    }
    AnswerHttp(connection, target);
}

// Writes the head and any body into out for Flush to send. It runs straight from HandleHttpInput
// or later from the loop for a parked request, and looks the content up at that moment, so a
// parked request sees changes made while it waited.
void FakeContentServer::AnswerHttp(Connection& connection, const std::string& target)
{
    connection.httpAnswered = true;
    connection.closeAfterFlush = true;
    std::int32_t status = 200;
    std::shared_ptr<const Bytes> body;
    const std::size_t question = target.find('?');
    const std::string query = question == std::string::npos ? std::string() : target.substr(question + 1);
    const long long archive = QueryValue(query, "a");
    const long long group = QueryValue(query, "g");
    // The target must start with "/ms?" and carry m=0, an archive from 0 to 255 and a group that
    // is not negative. QueryValue gives -1 for a missing value, which fails these tests too.
    if (target.compare(0, 4, "/ms?") != 0 || QueryValue(query, "m") != 0 || archive < 0 || archive > 255 ||
        group < 0) {
        status = 400;
    } else if (m_httpFailCount > 0) {
        --m_httpFailCount;
        status = m_httpFailStatus;
    } else {
        const auto a = static_cast<std::uint8_t>(archive);
        const auto g = static_cast<std::uint32_t>(group);
        body = Lookup(a, g, true);
        if (!body) {
            status = 404;
        } else if (auto corrupt = m_corrupt.find(Key(a, g)); corrupt != m_corrupt.end()) {
            Bytes copy = *body;
            FlipByte(copy, corrupt->second);
            body = std::make_shared<const Bytes>(std::move(copy));
            m_corrupt.erase(corrupt);
        }
    }
    // Only a 200 with content carries a body. A 200 scripted through FailHttp has no body set, so
    // its length is 0.
    const std::size_t length = status == 200 && body ? body->size() : 0;
    char head[512];
    std::snprintf(head, sizeof(head),
                  "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n", status,
                  ReasonPhrase(status), status == 200 ? m_httpContentType.c_str() : "text/plain", length);
    connection.out.insert(connection.out.end(), head, head + std::strlen(head));
    if (length)
        connection.out.insert(connection.out.end(), body->begin(), body->end());
}

}  // namespace kor::content::testing
