/*
 * Frames game messages over a socket in both directions. ReadPacket builds one incoming message
 * from opcode, length and body, picking up where it stopped when bytes are missing, and keeps it
 * pending until Consume. Queue checks a built packet, ciphers its opcode byte and stores it in a
 * ring that Flush writes out in order. Each opcode byte uses one word of its direction's key
 * stream, so words must be taken in exactly the order the bytes travel.
 */
#include "game/forgeline5/net/Connection.h"

#include "game/forgeline5/net/src/NetLog.h"

#include "core/crypto/Isaac.h"
#include "core/net/PingService.h"
#include "core/net/Socket.h"

#include <string>

namespace kor::net {
namespace {

constexpr std::size_t kInitialQueueSlots = 16;

// Gives 0 for a fixed size, which has no length field on the wire.
std::size_t LengthFieldWidth(std::int32_t sizeKind)
{
    return sizeKind == kSizeByteLength ? 1 : sizeKind == kSizeShortLength ? 2 : 0;
}

// Why a built packet may not go on the wire; null when it may.
const char* RefusalOf(const Packet& packet)
{
    if (!packet.IsSendable())
        return "its body does not fit what was declared";
    const std::size_t written = packet.Writer().Position();
    const std::int32_t kind = packet.GetSizeKind();
    const std::size_t width = LengthFieldWidth(kind);
    // The 1 is the opcode byte. This test also keeps the unsigned subtraction for the body size
    // from wrapping below zero.
    if (written < 1 + width)
        return "it lacks its length field";
    const std::uint8_t* bytes = packet.Writer().Buffer().Data();
    const std::size_t body = written - 1 - width;
    if (kind >= 0 && body != static_cast<std::size_t>(kind))
        return "its fixed body has another size";
    if (kind == kSizeByteLength && bytes[1] != body)
        return "its length byte disagrees with its body";
    // The high byte comes first: a body of 300 bytes must carry 1 and 44.
    if (kind == kSizeShortLength && (static_cast<std::size_t>(bytes[1]) << 8 | bytes[2]) != body)
        return "its length field disagrees with its body";
    if (written > static_cast<std::size_t>(Connection::kSendBufferBytes))
        return "it is longer than the send buffer";
    return nullptr;
}

}  // namespace

Connection::Connection() : m_receive(kReceiveBufferBytes), m_queue(kInitialQueueSlots) {}

Connection::~Connection() = default;

void Connection::Connect(std::string_view host, std::uint16_t port)
{
    // Until SetKeyStreams is called for the new connection, a missing stream counts as word 0 and
    // opcodes travel unchanged.
    m_outgoingKeys.reset();
    m_incomingKeys.reset();
    std::string address(host);
    address += ':';
    address += std::to_string(port);
    m_stream = std::make_shared<hal::Socket>(address, kRingBytes, kSendBufferBytes, kSocketReceiveBytes,
                                             kSocketSendBytes, true);
    // A socket that is not connected but reports no error is kept; only a reported error drops it.
    const hal::SocketError& error = m_stream->GetError();
    if (m_stream->GetState() != hal::Socket::kConnected && (error.ioError != 0 || error.createError != 0))
        Reset();
}

void Connection::SetKeyStreams(std::unique_ptr<crypto::Isaac> outgoing, std::unique_ptr<crypto::Isaac> incoming)
{
    m_outgoingKeys = std::move(outgoing);
    m_incomingKeys = std::move(incoming);
}

bool Connection::IsConnected() const { return m_stream && m_stream->GetState() == hal::Socket::kConnected; }

std::uint64_t Connection::IsReadable() { return m_stream ? m_stream->GetReadableCount() : 0; }

Buffer& Connection::Read(std::size_t n)
{
    n = std::min(n, m_receive.Capacity());
    const std::size_t got = m_stream ? static_cast<std::size_t>(m_stream->Read(m_receive.Storage(), n)) : 0;
    m_bytesReceived += static_cast<std::uint32_t>(got);
    m_receive.SetContent(got);
    // A short read puts the position behind the bytes that did arrive, so it shows in the returned
    // buffer.
    if (got < n)
        m_receive.SetPosition(got);
    return m_receive;
}

// Needs a stream: m_stream is used without a check here and in ReadRaw, and ReadPacket ensures it
// through IsConnected.
bool Connection::HasAvailable(std::size_t n)
{
    // The readiness query costs system calls: asked only when the ring cannot serve the read.
    return m_stream->GetReceivedCount() >= n || IsReadable() >= n;
}

bool Connection::ReadRaw(std::uint8_t* destination, std::size_t n)
{
    const std::size_t got = static_cast<std::size_t>(m_stream->GetReceivedCount() >= n
                                                         ? m_stream->ReadBuffered(destination, n)
                                                         : m_stream->Read(destination, n));
    m_bytesReceived += static_cast<std::uint32_t>(got);
    return got == n;
}

std::uint32_t Connection::NextIncomingWord() { return m_incomingKeys ? m_incomingKeys->Next() : 0; }

// Can be called again at any time: m_pendingOpcode, m_pendingSize, m_firstBytePending and
// m_payloadReady record which parts have been read, so no byte is taken twice. An empty result
// means no connection, too few bytes yet, or a fault that TakeProtocolFault reports.
std::optional<IncomingMessage> Connection::ReadPacket()
{
    if (!IsConnected())
        return std::nullopt;
    // The message was read earlier but not consumed, so the same payload is handed out again from
    // its start.
    if (m_payloadReady) {
        m_receive.Rewind(0);
    } else {
        if (m_pendingOpcode == -1) {
            // False here means an earlier call read the first opcode byte and then ran out of
            // bytes before the second.
            if (m_firstBytePending) {
                if (!HasAvailable(1) || !ReadRaw(&m_opcodeBytes[0], 1))
                    return std::nullopt;
                m_firstBytePending = false;
            }
            // Peek leaves the word in place. If the second byte is still missing, the next call
            // must decode the first byte with this same word.
            const std::uint32_t peek = m_incomingKeys ? m_incomingKeys->Peek() : 0;
            const bool twoBytes = static_cast<std::uint8_t>(m_opcodeBytes[0] - peek) >= 128;
            if (twoBytes && (!HasAvailable(1) || !ReadRaw(&m_opcodeBytes[1], 1)))
                return std::nullopt;
            m_firstBytePending = true;
            // The words are taken only now that the whole opcode is here.
            const std::uint32_t b0 = static_cast<std::uint8_t>(m_opcodeBytes[0] - NextIncomingWord());
            std::int32_t opcode = static_cast<std::int32_t>(b0);
            if (twoBytes) {
                const std::uint32_t b1 = static_cast<std::uint8_t>(m_opcodeBytes[1] - NextIncomingWord());
                // A deciphered first byte of 128 or more starts a two-byte opcode: 129 then 5
                // gives 33029 - 32768 = 261.
                opcode = static_cast<std::int32_t>(((b0 << 8) + b1) - 0x8000);
            }
            const ServerMessage* definition = FindServerMessage(opcode);
            if (!definition) {
                // The ends no longer agree on the key stream: nothing after this can be trusted.
                NetLogLine(kLogError, "server opcode %d is outside the message table; the connection is dropped",
                           opcode);
                m_lastOpcode = opcode;
                m_pendingOpcode = -1;
                m_payloadReady = false;
                m_protocolFault = true;
                return std::nullopt;
            }
            m_pendingOpcode = opcode;
            m_pendingSize = definition->sizeKind;
        }
        // The length read here replaces the size kind, so a later call that still waits for the
        // body does not read the length again.
        if (m_pendingSize == kSizeByteLength) {
            std::uint8_t length = 0;
            if (!HasAvailable(1) || !ReadRaw(&length, 1))
                return std::nullopt;
            m_pendingSize = length;
        }
        if (m_pendingSize == kSizeShortLength) {
            std::uint8_t length[2] = {};
            if (!HasAvailable(2) || !ReadRaw(length, 2))
                return std::nullopt;
            m_pendingSize = length[0] << 8 | length[1];
        }
        if (m_pendingSize > 0) {
            const std::size_t size = static_cast<std::size_t>(m_pendingSize);
            // The body is taken only when it is there in full; opcode and size stay pending, and
            // the next call resumes at this point.
            if (!HasAvailable(size))
                return std::nullopt;
            if (!ReadRaw(m_receive.Storage(), size)) {
                // Readiness promised the bytes; a stream that breaks its word cannot be followed.
                m_protocolFault = true;
                return std::nullopt;
            }
            // Not set for an empty body: a repeated call then passes through the steps above with
            // size 0 and reads nothing.
            m_payloadReady = true;
        }
        m_receive.SetContent(m_pendingSize > 0 ? static_cast<std::size_t>(m_pendingSize) : 0);
    }
    const ServerMessage* definition = FindServerMessage(m_pendingOpcode);
    if (!definition)
        return std::nullopt;
    return IncomingMessage{m_pendingOpcode, m_pendingSize, definition};
}

// Must follow each handled message, because ReadPacket returns the same one until the pending
// opcode is cleared.
void Connection::Consume()
{
    m_lastOpcode = m_pendingOpcode;
    m_pendingOpcode = -1;
    m_pendingSize = -1;
    m_payloadReady = false;
}

// Reading the flag clears it, so a fault is reported once.
bool Connection::TakeProtocolFault()
{
    const bool fault = m_protocolFault;
    m_protocolFault = false;
    return fault;
}

bool Connection::Queue(shared_ptr<Packet> packet)
{
    if (!packet)
        return false;
    if (const char* refusal = RefusalOf(*packet)) {
        NetLogLine(kLogError, "client message %d (%zu bytes) not sent: %s", packet->GetOpcode(),
                   packet->Writer().Position(), refusal);
        return false;
    }
    // Taken after the checks, so a refused packet uses up no word. From here on packets must leave
    // in queue order, or the words no longer match.
    const std::uint32_t word = m_outgoingKeys ? m_outgoingKeys->Next() : 0;
    // The sum is cut to eight bits: opcode 200 with word 100 is sent as 44.
    packet->Writer().Data()[0] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(packet->GetOpcode()) + word);
    if (m_queueCount == m_queue.size()) {
        // A full ring doubles. The entries are moved so that the oldest lands at index 0, since
        // their wrapped positions would be wrong under the new size.
        std::vector<shared_ptr<Packet>> grown(m_queue.size() * 2);
        for (std::size_t i = 0; i < m_queueCount; ++i)
            grown[i] = std::move(m_queue[(m_queueHead + i) % m_queue.size()]);
        m_queue = std::move(grown);
        m_queueHead = 0;
    }
    // Read before the packet is moved into the ring and the pointer becomes empty.
    const std::int32_t length = static_cast<std::int32_t>(packet->Writer().Position());
    m_queue[(m_queueHead + m_queueCount) % m_queue.size()] = std::move(packet);
    ++m_queueCount;
    m_queuedBytes += length;
    return true;
}

// True does not mean that everything went out: packets the socket did not take stay queued for the
// next call.
bool Connection::Flush()
{
    if (!m_stream)
        return false;
    if (m_queueCount == 0)
        return true;
    if (m_stream->GetState() != hal::Socket::kConnected)
        return false;
    while (m_queueCount > 0) {
        shared_ptr<Packet>& head = m_queue[m_queueHead];
        const std::size_t length = head->Writer().Position();
        // A result of 0 leaves the packet at the head to be offered again; any other result counts
        // it as sent whole.
        if (length > 0 && m_stream->Write(head->Writer().Buffer().Data(), length) == 0)
            break;
        m_bytesSent += static_cast<std::uint32_t>(length);
        m_queuedBytes -= static_cast<std::int32_t>(length);
        head = nullptr;
        m_queueHead = (m_queueHead + 1) % m_queue.size();
        --m_queueCount;
    }
    m_stream->Flush();
    return true;
}

// Setting the slots to null releases the packets, while the ring keeps its grown size.
void Connection::ClearQueue()
{
    for (std::size_t i = 0; i < m_queueCount; ++i)
        m_queue[(m_queueHead + i) % m_queue.size()] = nullptr;
    m_queueHead = 0;
    m_queueCount = 0;
    m_queuedBytes = 0;
}

// An unfinished message leaves its opcode in m_lastOpcode. The key streams are not touched.
void Connection::ResetReader()
{
    if (m_pendingOpcode != -1)
        m_lastOpcode = m_pendingOpcode;
    m_pendingOpcode = -1;
    m_pendingSize = -1;
    m_firstBytePending = true;
    m_payloadReady = false;
    m_protocolFault = false;
}

void Connection::Reset()
{
    if (m_stream) {
        // Queued packets get a last chance while the socket is open; ClearQueue later drops what
        // is left.
        Flush();
        ResetReader();
        m_stream->Close();
        m_stream.reset();
        ClearQueue();
    }
    m_bytesSent = 0;
    m_bytesReceived = 0;
}

// Moving the socket to m_retired empties m_stream, so IsConnected turns false without the socket
// being closed here.
void Connection::Close()
{
    if (m_stream)
        m_retired = std::move(m_stream);
}

std::int32_t Connection::GetPing() { return m_stream ? m_stream->GetPing() : -1; }

std::shared_ptr<hal::PingService> MakePinger(std::int32_t timeoutMs)
{
    return std::make_shared<hal::PingService>(timeoutMs);
}

shared_ptr<Packet> BeginMessage(const ClientMessage& definition)
{
    return MakeLoginPacket(definition, definition.sizeKind);
}

// Reserves a zeroed length field right after the opcode for the two variable kinds; EndMessage
// fills it in once the body is written.
shared_ptr<Packet> MakeLoginPacket(const ClientMessage& definition, std::int32_t size)
{
    shared_ptr<Packet> packet = OutgoingPacket::Create(definition, size);
    if (size == kSizeByteLength)
        packet->Writer().WriteUInt8(0);
    else if (size == kSizeShortLength)
        packet->Writer().WriteUInt16(0);
    return packet;
}

// Call after the last body byte and before Queue, which compares the length field with the body.
void EndMessage(Packet& packet)
{
    io::ByteWriter& writer = packet.Writer();
    const std::size_t width = LengthFieldWidth(packet.GetSizeKind());
    if (width == 0 || writer.HasFailed() || writer.Position() < 1 + width)
        return;
    const std::size_t body = writer.Position() - 1 - width;
    std::uint8_t* bytes = writer.Data();
    // A body too long for the field is cut, 300 becoming 44, and the mismatch makes Queue refuse
    // the packet.
    if (width == 1) {
        bytes[1] = static_cast<std::uint8_t>(body);
    } else {
        bytes[1] = static_cast<std::uint8_t>(body >> 8);
        bytes[2] = static_cast<std::uint8_t>(body);
    }
}

}  // namespace kor::net
