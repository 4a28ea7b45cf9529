#pragma once

#include "core/io/ByteWriter.h"

#include <cstddef>
#include <cstdint>

namespace kor::net {

// Size kinds of a client message besides a plain byte count.
inline constexpr std::int32_t kSizeByteLength = -1;   // body preceded by a one-byte length
inline constexpr std::int32_t kSizeShortLength = -2;  // body preceded by a two-byte length

// A client-to-server message definition: its opcode and its declared size kind (a byte count of the
// body, or kSizeByteLength / kSizeShortLength).
struct ClientMessage {
    std::int32_t opcode;
    std::int32_t sizeKind;
};

// One outgoing message: the opcode byte, then (for the length kinds) the length the sender writes,
// then the body. The sender writes through Writer(); the connection sends the bytes written. One
// thread at a time.
class Packet {
public:
    // Longest bodies the length fields can announce.
    static constexpr std::size_t kMaxByteLengthBody = 255;
    static constexpr std::size_t kMaxShortLengthBody = 65535;

    Packet() = default;

    // Sets opcode and size kind, clears the sender value and gives the packet a fresh buffer sized
    // for the kind (the previous buffer is released): 20 bytes up to 18 body bytes, 98 up to 98,
    // else 260, and never less than the opcode byte plus the declared body; 260 for a one-byte
    // length. A two-byte length body starts at 260 bytes and grows as it is written, up to the
    // 65,535 bytes the field can announce. Writing starts at position 0.
    void Init(std::int32_t opcode, std::int32_t sizeKind);

    std::int32_t GetOpcode() const { return m_opcode; }
    std::int32_t GetSizeKind() const { return m_sizeKind; }
    io::ByteWriter& Writer() { return m_writer; }
    const io::ByteWriter& Writer() const { return m_writer; }

    // Free for the sender's use; 0 after Init.
    std::int32_t GetSenderValue() const { return m_senderValue; }
    void SetSenderValue(std::int32_t value) { m_senderValue = value; }

    const ClientMessage* GetDefinition() const { return m_definition; }
    void SetDefinition(const ClientMessage* definition) { m_definition = definition; }

    // True when nothing written was refused and a length-field body (everything after the opcode
    // byte and the length field) fits what its field can announce. The connection refuses to send
    // a packet that fails this test.
    bool IsSendable() const;

private:
    std::int32_t m_opcode = 0;
    std::int32_t m_sizeKind = 0;
    io::ByteWriter m_writer;
    std::int32_t m_senderValue = 0;
    const ClientMessage* m_definition = nullptr;
};

}  // namespace kor::net
