/*
 * Builds message payloads by appending to one byte buffer, each call returning the writer so that
 * calls chain. Single-byte variants all go through Byte, and multi-byte values go through Field,
 * which checks the whole layout before appending.
 */
#include "game-peer/PeerFields.h"

#include <array>

namespace kor::peer {

namespace {

// One layout term: which wire byte carries the value byte and whether it travels + 128.
struct Term {
    int wire = -1;
    bool plus = false;
};

}  // namespace

PeerFields& PeerFields::Byte(std::int32_t value)
{
    // Keeps the low 8 bits, so Negated(5) stores 251 and Sub128(5) stores 123.
    m_bytes.push_back(static_cast<std::uint8_t>(value));
    return *this;
}

PeerFields& PeerFields::Add128(std::int32_t value) { return Byte(value + 128); }
PeerFields& PeerFields::Negated(std::int32_t value) { return Byte(-value); }
PeerFields& PeerFields::Sub128(std::int32_t value) { return Byte(128 - value); }
PeerFields& PeerFields::Minus128(std::int32_t value) { return Byte(value + 128); }

// Terms are listed from the value's most significant byte down, each naming its place on the wire.
// Field(0x1234, "q1 q0+") puts 0x12 at place 1 and 0x34 + 128 = 0xB4 at place 0, so B4 12 is
// appended.
PeerFields& PeerFields::Field(std::uint32_t value, std::string_view layout)
{
    std::array<Term, 4> terms{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const char c = layout[i];
        if (c == ' ')
            continue;
        if (c == '+' && count > 0) {
            terms[count - 1].plus = true;
            continue;
        }
        if (c == 'q' && i + 1 < layout.size() && count < terms.size()) {
            terms[count++].wire = layout[++i] - '0';
            continue;
        }
        m_bad = true;
        return *this;
    }
    std::array<std::uint8_t, 4> wire{};
    std::array<bool, 4> filled{};
    for (std::size_t i = 0; i < count; ++i) {
        const int at = terms[i].wire;
        // Places must be a permutation of 0 to count - 1; a repeated or out-of-range place would
        // leave another one unfilled.
        if (at < 0 || static_cast<std::size_t>(at) >= count || filled[static_cast<std::size_t>(at)]) {
            m_bad = true;
            return *this;
        }
        // Value byte i, most significant first.
        auto b = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
        if (terms[i].plus)
            b = static_cast<std::uint8_t>(b + 128);
        wire[static_cast<std::size_t>(at)] = b;
        filled[static_cast<std::size_t>(at)] = true;
    }
    // A layout needs two to four terms; single bytes have their own methods.
    if (count < 2) {
        m_bad = true;
        return *this;
    }
    m_bytes.insert(m_bytes.end(), wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(count));
    return *this;
}

PeerFields& PeerFields::Field64(std::uint64_t value, std::string_view layout)
{
    Field(static_cast<std::uint32_t>(value >> 32), layout);
    return Field(static_cast<std::uint32_t>(value), layout);
}

PeerFields& PeerFields::String(std::string_view bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    m_bytes.push_back(0);
    return *this;
}

PeerFields& PeerFields::Raw(std::vector<std::uint8_t> bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

}  // namespace kor::peer
