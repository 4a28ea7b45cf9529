#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kor::peer {

// The server's writer of message fields, apart from the client's readers so that the two check
// each other. Multi-byte fields take their layout as written: the wire bytes of the value, most
// significant first ("q1 q0+" is the low byte + 128 first, then the high byte). A layout it cannot
// parse writes nothing and marks the writer bad (IsBad).
class PeerFields {
public:
    PeerFields& Byte(std::int32_t value);
    PeerFields& Add128(std::int32_t value);     // value + 128
    PeerFields& Negated(std::int32_t value);    // -value
    PeerFields& Sub128(std::int32_t value);     // 128 - value
    PeerFields& Minus128(std::int32_t value);   // read back as byte - 128: -128..127
    PeerFields& Field(std::uint32_t value, std::string_view layout);
    // Two 4-byte groups in the layout, the high half first.
    PeerFields& Field64(std::uint64_t value, std::string_view layout);
    // Windows-1252 bytes (given as such) and the terminating zero.
    PeerFields& String(std::string_view bytes);
    PeerFields& Raw(std::vector<std::uint8_t> bytes);

    bool IsBad() const { return m_bad; }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::vector<std::uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
    bool m_bad = false;
};

}  // namespace kor::peer
