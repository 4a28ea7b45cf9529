/*
 * Plays the server end of a loopback connection from a script. The caller's thread encodes
 * messages and queues actions, while a thread started by the constructor accepts one client, plays
 * the action at the front and reads what the client sends. m_mutex guards the queue, the resume
 * flag, the decoded frames and the client key stream. Opcode bytes are shifted by key words drawn
 * in order, so both ends must take one word per opcode byte, and messages must be sent in the
 * order they were encoded.
 */
#include "game-peer/GamePeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kor::peer {
namespace {

constexpr int kPollMillis = 2;

std::uint32_t NextChunkState(std::uint32_t state)
{
    // xorshift32: a seeded split pattern that repeats from run to run.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Zero is the one state xorshift cannot leave, so it is replaced by 1. From state 1 the next
    // is 270369.
    return state ? state : 1;
}

// Kind -1 puts a one-byte length before the payload and kind -2 a two-byte one, high byte first:
// 300 bytes give 0x01 0x2C. Other kinds get no length, so the payload must already have the size
// the receiver expects. Under kind -1 it must fit in 255 bytes, as only the low byte of the size
// is written.
void AppendFramed(std::vector<std::uint8_t>& out, std::int32_t kind, const std::vector<std::uint8_t>& payload)
{
    if (kind == -1) {
        out.push_back(static_cast<std::uint8_t>(payload.size()));
    } else if (kind == -2) {
        out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(payload.size()));
    }
    out.insert(out.end(), payload.begin(), payload.end());
}

}  // namespace

namespace {

std::uint32_t LoadWord(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void StoreWords(std::uint32_t v0, std::uint32_t v1, std::uint8_t* block)
{
    for (int i = 0; i < 4; ++i) {
        block[i] = static_cast<std::uint8_t>(v0 >> (24 - 8 * i));
        block[4 + i] = static_cast<std::uint8_t>(v1 >> (24 - 8 * i));
    }
}

constexpr std::uint32_t kXteaDelta = 0x9E3779B9u;

}  // namespace

void XteaEncipherBlock(const std::array<std::uint32_t, 4>& key, std::uint8_t* block)
{
    std::uint32_t v0 = LoadWord(block), v1 = LoadWord(block + 4);
    std::uint32_t sum = 0;
    for (int i = 0; i < 32; ++i) {
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        sum += kXteaDelta;
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
    }
    StoreWords(v0, v1, block);
}

void XteaDecipherBlock(const std::array<std::uint32_t, 4>& key, std::uint8_t* block)
{
    std::uint32_t v0 = LoadWord(block), v1 = LoadWord(block + 4);
    // Starts from the sum the encipher loop ends with, 0xC6EF3720 modulo 2^32, and undoes each
    // round backwards: v1 first, because it was changed last, then v0 with the earlier sum.
    std::uint32_t sum = kXteaDelta * 32;
    for (int i = 0; i < 32; ++i) {
        v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        sum -= kXteaDelta;
        v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
    }
    StoreWords(v0, v1, block);
}

PeerKeyStream::PeerKeyStream(const std::array<std::uint32_t, 4>& seed)
{
    m_state.Seed(seed);
    // The first batch is read straight from the seeded state; Generate is called only once these
    // words are used up.
    m_left = crypto::Isaac::kSize;
}

std::uint32_t PeerKeyStream::Peek()
{
    // The refill waits until a word is needed. m_left does not change on a plain read, so repeated
    // calls give the same word.
    if (m_left == 0) {
        m_state.Generate();
        m_left = crypto::Isaac::kSize;
    }
    return m_state.results[m_left - 1];
}

std::uint32_t PeerKeyStream::Take()
{
    // Peek refills an empty batch first, so m_left is at least 1 here and the decrement cannot
    // wrap.
    const std::uint32_t word = Peek();
    --m_left;
    return word;
}

GamePeer::GamePeer()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at zero in the address, so the system picks a free one at bind and
    // getsockname reads it back.
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 4) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        m_listenFd = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    // Started last, since Run uses the listening socket at once. After a failed setup there is no
    // thread and the port stays 0.
    m_thread = std::thread([this] { Run(); });
}

GamePeer::~GamePeer()
{
    // The thread polls with short timeouts, so it soon sees the flag. It must be joined before the
    // descriptors are closed, because it may still be using them.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_clientFd >= 0)
        ::close(m_clientFd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

void GamePeer::SetKeySeeds(std::optional<std::array<std::uint32_t, 4>> toClient,
                           std::optional<std::array<std::uint32_t, 4>> fromClient)
{
    // Only EncodeOpcode also uses this stream, on the caller's side, so it needs no lock. The
    // other stream is read by DecodeClient on the peer thread and is replaced under the mutex.
    m_toClient.reset();
    if (toClient)
        m_toClient.emplace(*toClient);
    std::lock_guard lock(m_mutex);
    m_fromClient.reset();
    if (fromClient)
        m_fromClient.emplace(*fromClient);
}

std::vector<std::uint8_t> GamePeer::EncodeOpcode(std::int32_t opcode)
{
    auto word = [this] { return m_toClient ? m_toClient->Take() : 0u; };
    std::vector<std::uint8_t> out;
    if (opcode < 128) {
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(opcode) + word()));
    } else {
        // Values from 128 up take two bytes, the first marked by its top bit before the key is
        // added: 300 becomes 129 and 44. Each byte takes its own key word, high byte first.
        const std::uint32_t high = 0x80u + (static_cast<std::uint32_t>(opcode) >> 8);
        const std::uint32_t low = static_cast<std::uint32_t>(opcode) & 0xFF;
        out.push_back(static_cast<std::uint8_t>(high + word()));
        out.push_back(static_cast<std::uint8_t>(low + word()));
    }
    return out;
}

std::vector<std::uint8_t> GamePeer::Encode(const ServerFrame& frame)
{
    std::vector<std::uint8_t> out = EncodeOpcode(frame.opcode);
    AppendFramed(out, ServerSizeKind(frame.opcode), frame.payload);
    return out;
}

void GamePeer::SendBytes(std::vector<std::uint8_t> bytes, std::uint32_t maxChunk, std::uint32_t seed)
{
    std::lock_guard lock(m_mutex);
    m_actions.push_back({Action::Send, std::move(bytes), maxChunk, seed ? seed : 1});
}

void GamePeer::SendFrames(const std::vector<ServerFrame>& frames, std::uint32_t maxChunk, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes;
    for (const ServerFrame& frame : frames) {
        const std::vector<std::uint8_t> one = Encode(frame);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    SendBytes(std::move(bytes), maxChunk, seed);
}

void GamePeer::Stall()
{
    std::lock_guard lock(m_mutex);
    // The trailing 0 and 1 only fill maxChunk and seed, which a stall does not use.
    m_actions.push_back({Action::Stall, {}, 0, 1});
}

void GamePeer::Resume()
{
    std::lock_guard lock(m_mutex);
    // A flag, not a count: a Resume given before the script reaches a stall lets that stall pass,
    // and several in a row release only one.
    m_resumed = true;
}

void GamePeer::CloseConnection()
{
    std::lock_guard lock(m_mutex);
    m_actions.push_back({Action::Close, {}, 0, 1});
}

bool GamePeer::IsIdle() const
{
    std::lock_guard lock(m_mutex);
    // An action leaves the queue only after it has been played, so a half-sent Send still counts
    // as pending.
    return m_actions.empty();
}

std::vector<ClientFrame> GamePeer::GetFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

std::size_t GamePeer::GetFrameCount() const
{
    std::lock_guard lock(m_mutex);
    return m_frames.size();
}

void GamePeer::Run()
{
    // Accepts a single client; this loop is not entered again after that client is gone.
    while (!m_stop && m_clientFd < 0) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, kPollMillis) > 0) {
            m_clientFd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (m_clientFd >= 0) {
                const int on = 1;
                ::setsockopt(m_clientFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                m_connected = true;
            }
        }
    }
    while (!m_stop) {
        bool progressed = true;
        while (progressed && !m_stop)
            progressed = PlayFront();
        // After the script has closed the connection there is no descriptor to poll, so this only
        // sleeps for the interval. Stalls and closes still play, while a Send stays at the front.
        if (m_clientFd < 0) {
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, kPollMillis);
            continue;
        }
        bool wantWrite = false;
        {
            std::lock_guard lock(m_mutex);
            // Writability is asked for only when a Send is waiting. An idle socket is nearly
            // always writable, and poll would return at once and spin.
            wantWrite = !m_actions.empty() && m_actions.front().kind == Action::Send;
        }
        pollfd p{m_clientFd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, kPollMillis) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)))
            ReadClient();
    }
}

bool GamePeer::PlayFront()
{
    std::unique_lock lock(m_mutex);
    if (m_actions.empty())
        return false;
    Action& action = m_actions.front();
    if (action.kind == Action::Stall) {
        if (!m_resumed)
            return false;
        m_resumed = false;
        m_actions.pop_front();
        return true;
    }
    if (action.kind == Action::Close) {
        if (m_clientFd >= 0) {
            ::shutdown(m_clientFd, SHUT_RDWR);
            ::close(m_clientFd);
            m_clientFd = -1;
        }
        m_connected = false;
        m_actions.pop_front();
        return true;
    }
    if (m_clientFd < 0)
        return false;
    // Set up once per Send. A later call for the same action finds the flag set and goes on from
    // the saved offset and split state.
    if (!m_frontStarted) {
        m_frontStarted = true;
        m_frontOffset = 0;
        m_chunkState = action.seed;
    }
    // Move the bytes out of the lock's reach only by offset: the action stays at the front.
    const std::uint8_t* data = action.bytes.data();
    const std::size_t size = action.bytes.size();
    // The lock is released so callers can queue actions during the send. The reference stays
    // valid: push_back on a deque does not move existing elements, and only this thread pops.
    lock.unlock();
    while (m_frontOffset < size) {
        std::size_t chunk = size - m_frontOffset;
        if (action.maxChunk > 0) {
            m_chunkState = NextChunkState(m_chunkState);
            // With maxChunk 4 and seed 1 the first state is 270369, whose remainder is 1, so the
            // first chunk is 2 bytes. The minimum keeps the last chunk within the data.
            chunk = std::min<std::size_t>(chunk, 1 + m_chunkState % action.maxChunk);
        }
        const ssize_t sent = ::send(m_clientFd, data + m_frontOffset, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            // The socket buffer is full. The action stays at the front with its offset, and Run
            // calls again after polling for writability.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return false;
            break;  // the client went away: the rest is dropped
        }
        m_frontOffset += static_cast<std::size_t>(sent);
        m_bytesSent += static_cast<std::uint64_t>(sent);
    }
    lock.lock();
    m_frontStarted = false;
    m_actions.pop_front();
    return true;
}

void GamePeer::ReadClient()
{
    std::uint8_t chunk[16384];
    for (;;) {
        const ssize_t got = ::recv(m_clientFd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            m_inbox.insert(m_inbox.end(), chunk, chunk + got);
            continue;
        }
        // Zero means the client has ended its side. Bytes received before that are still decoded
        // below.
        if (got == 0) {
            m_connected = false;
        }
        break;
    }
    DecodeClient();
}

void GamePeer::DecodeClient()
{
    std::lock_guard lock(m_mutex);
    std::size_t at = 0;
    while (!m_decodeError && at < m_inbox.size()) {
        // The word is only peeked at, because an incomplete message is decoded again from its
        // first byte on a later call. It is taken once the whole message is there.
        const std::uint32_t word = m_fromClient ? m_fromClient->Peek() : 0;
        // The cast makes the subtraction wrap modulo 256: a byte of 14 with a key word ending in
        // 250 gives opcode 20.
        const std::int32_t opcode = static_cast<std::uint8_t>(m_inbox[at] - word);
        const std::int32_t kind = ClientSizeKind(opcode);
        if (kind == kNoSuchMessage) {
            // Without a known size the start of the next message cannot be found, so the flag
            // stays set and later calls decode nothing.
            m_decodeError = true;
            break;
        }
        std::size_t header = 1;
        std::size_t body = kind >= 0 ? static_cast<std::size_t>(kind) : 0;
        if (kind == -1) {
            if (at + 2 > m_inbox.size())
                break;
            header = 2;
            body = m_inbox[at + 1];
        } else if (kind == -2) {
            if (at + 3 > m_inbox.size())
                break;
            header = 3;
            body = static_cast<std::size_t>(m_inbox[at + 1]) << 8 | m_inbox[at + 2];
        }
        if (at + header + body > m_inbox.size())
            break;
        if (m_fromClient)
            m_fromClient->Take();
        ClientFrame frame;
        frame.opcode = opcode;
        frame.body.assign(m_inbox.begin() + static_cast<long>(at + header),
                          m_inbox.begin() + static_cast<long>(at + header + body));
        m_frames.push_back(std::move(frame));
        at += header + body;
    }
    // Removes the decoded messages together; an incomplete one moves to the start of the inbox and
    // waits for more bytes.
    m_inbox.erase(m_inbox.begin(), m_inbox.begin() + static_cast<long>(at));
}

}  // namespace kor::peer
