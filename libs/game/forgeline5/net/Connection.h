#pragma once

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/MessageTables.h"

#include "core/SharedPtr.h"
#include "core/packet/OutgoingPacket.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kor::crypto {
class Isaac;
}
namespace kor::hal {
class PingService;
class Socket;
}

namespace kor::net {

// One server message the reader finished: its opcode, its payload length and its definition. The
// payload sits in the connection's receive buffer.
struct IncomingMessage {
    std::int32_t opcode;
    std::int32_t size;
    const ServerMessage* definition;
};

// One client-side end of a game or lobby stream: the socket stream, the two opcode key streams,
// the incremental reader of server messages with its receive buffer, and the queue of client
// messages waiting for the next flush. Main thread only.
//
// Server message on the wire: the opcode in one byte, or two when the first decoded byte is 128 or
// more (opcode = (b0 - 128) * 256 + b1), each byte reduced by the next word of the incoming key
// stream; then nothing, a length byte or a u16 big-endian length by the opcode's size kind; then
// the payload. Client message: one opcode byte raised by the next outgoing key word, the length
// field by the size kind, the body.
class Connection {
public:
    // Stream parameters of Connect.
    static constexpr std::int32_t kRingBytes = 1048576;
    static constexpr std::int32_t kSendBufferBytes = 10240;
    static constexpr std::int32_t kSocketReceiveBytes = 131072;
    static constexpr std::int32_t kSocketSendBytes = 8192;
    static constexpr std::size_t kReceiveBufferBytes = 65535;

    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Drops both key streams and connects a new stream to "host:port" (blocking until the outcome
    // is known), replacing the current one. A stream that failed with an error resets the
    // connection; callers watch IsConnected.
    void Connect(std::string_view host, std::uint16_t port);

    // Installs the key streams, seeded by the login (either may be null: opcodes then travel as
    // they are). The connection owns them until the next Connect.
    void SetKeyStreams(std::unique_ptr<crypto::Isaac> outgoing, std::unique_ptr<crypto::Isaac> incoming);
    crypto::Isaac* GetOutgoingKeys() { return m_outgoingKeys.get(); }
    crypto::Isaac* GetIncomingKeys() { return m_incomingKeys.get(); }

    bool HasStream() const { return m_stream != nullptr; }
    // The stream exists and is in its connected state.
    bool IsConnected() const;
    hal::Socket* GetStream() { return m_stream.get(); }
    bool HasRetiredStream() const { return m_retired != nullptr; }

    // Bytes readable now without waiting (ring plus socket); 0 without a stream. A peer that closed
    // leaves the stream closed (error 2250) and gives 0.
    std::uint64_t IsReadable();

    // Reads up to n (at most the buffer's capacity) bytes into the receive buffer from offset 0;
    // its content is what came, its cursor 0 when all n came, else the count read.
    Buffer& Read(std::size_t n);

    // The incremental reader: the next complete server message, or nothing while one is still
    // arriving (it resumes where it stopped). A message deferred by its handler comes back without
    // reading the stream or taking key words. An opcode outside the server table is recorded as the
    // last opcode and raises the protocol fault (the key streams can no longer be trusted).
    std::optional<IncomingMessage> ReadPacket();
    // The dispatcher is done with the current message: records its opcode as the last one.
    void Consume();
    // True once after an opcode outside the table was read; the server connection then counts the
    // connection as lost.
    bool TakeProtocolFault();

    Buffer& GetReceiveBuffer() { return m_receive; }

    // Queues a built client message (its opcode byte not yet keyed). A packet that is not sendable
    // (a writer that failed, a length-field body its field cannot announce or that disagrees with
    // it, a fixed body of another size, a message longer than the send buffer) is refused: logged,
    // false, and no key word taken. Otherwise takes one outgoing key word into the opcode byte and
    // appends the packet, so the words go out in the order the messages reach the stream.
    bool Queue(shared_ptr<Packet> packet);

    // Writes the queued messages that fit the stream's send buffer, in order, then sends the
    // buffer. False only when messages are queued and there is no connected stream (they stay).
    bool Flush();
    // Drops every queued message (queued bytes 0): a login step that starts on a fresh stream
    // sends nothing queued before it.
    void ClearQueue();

    // Flushes what it can, records a pending opcode as the last, returns the reader to its initial
    // state, closes and releases the stream, drops every queued message; zeroes the byte counters.
    // Key streams stay until the next Connect.
    void Reset();
    // Moves the stream aside, open, until ReleaseRetiredStream or the next Close.
    void Close();
    void ReleaseRetiredStream() { m_retired.reset(); }

    // The stream's round-trip time in ms (asks the shared ping service), -1 when none is known.
    std::int32_t GetPing();

    std::int32_t GetLastOpcode() const { return m_lastOpcode; }
    std::int32_t GetQueuedBytes() const { return m_queuedBytes; }
    std::size_t GetQueuedCount() const { return m_queueCount; }
    std::uint32_t GetBytesSent() const { return m_bytesSent; }
    std::uint32_t GetBytesReceived() const { return m_bytesReceived; }
    // A successful login starts the counts of the session it opens.
    void ResetByteCounters()
    {
        m_bytesSent = 0;
        m_bytesReceived = 0;
    }

private:
    void ResetReader();
    bool HasAvailable(std::size_t n);
    bool ReadRaw(std::uint8_t* destination, std::size_t n);
    std::uint32_t NextIncomingWord();

    std::shared_ptr<hal::Socket> m_stream;
    std::shared_ptr<hal::Socket> m_retired;
    std::unique_ptr<crypto::Isaac> m_outgoingKeys;
    std::unique_ptr<crypto::Isaac> m_incomingKeys;

    // Reader state.
    std::int32_t m_pendingOpcode = -1;
    std::int32_t m_pendingSize = -1;
    bool m_firstBytePending = true;
    bool m_payloadReady = false;
    bool m_protocolFault = false;
    std::uint8_t m_opcodeBytes[2] = {};
    std::int32_t m_lastOpcode = -1;
    Buffer m_receive;

    // Send queue: a ring of packet handles in build order (grows by doubling, never shrinks).
    std::vector<shared_ptr<Packet>> m_queue;
    std::size_t m_queueHead = 0;
    std::size_t m_queueCount = 0;
    std::int32_t m_queuedBytes = 0;

    std::uint32_t m_bytesSent = 0;
    std::uint32_t m_bytesReceived = 0;
};

// A new ping service with the given time-out in ms, for the server list's world pings.
std::shared_ptr<hal::PingService> MakePinger(std::int32_t timeoutMs);

// Starts a client message on the landed packet pool: the opcode byte (unkeyed: Queue keys it) and,
// for a length-field kind, a zero placeholder. The sender writes the body, then EndMessage.
shared_ptr<Packet> BeginMessage(const ClientMessage& definition);
// Stores the body length into the placeholder of a length-field message (nothing for fixed).
void EndMessage(Packet& packet);

// Starts a login-stage message on the packet pool (Begin/EndMessage as above); its opcode byte is
// keyed when it is queued on its connection.
shared_ptr<Packet> MakeLoginPacket(const ClientMessage& definition, std::int32_t size);

}  // namespace kor::net
