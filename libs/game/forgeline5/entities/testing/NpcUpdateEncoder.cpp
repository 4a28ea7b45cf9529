/*
 * Builds an update message in one buffer: bit fields packed from the top of each byte, then
 * whole-byte fields. EndBits has to separate the two, because byte writes do not advance the bit
 * count. Scheduled fields take their byte order from m_kinds, which moves on by one kind per
 * field, so calls must follow the schedule's order. Take hands over the bytes and leaves the
 * encoder ready for another message.
 */
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"

#include <bit>

namespace kor::game::testing {

// Writes the low n bits of value, highest first; n may be at most 32. On an empty buffer, Bits(3,
// 5) gives the byte 0xA0.
void UpdateEncoder::Bits(std::uint32_t n, std::uint32_t value)
{
    if (m_widths)
        m_widths->push_back(static_cast<std::uint8_t>(n));
    for (std::uint32_t i = n; i-- > 0;) {
        if (m_bitCount % 8 == 0)
            m_bytes.push_back(0);
        if (value >> i & 1)
            m_bytes.back() |= static_cast<std::uint8_t>(0x80 >> (m_bitCount % 8));
        ++m_bitCount;
    }
}

void UpdateEncoder::DoubleStep(std::uint32_t a, std::uint32_t b, bool blocks)
{
    // The bit after the type 2 tells the two forms apart: 1 for a double step, 0 for a slow one.
    Bits(1, 1), Bits(2, 2), Bits(1, 1), Bits(3, a), Bits(3, b), Bits(1, blocks);
}

void UpdateEncoder::SlowStep(std::uint32_t direction, bool blocks)
{
    Bits(1, 1), Bits(2, 2), Bits(1, 0), Bits(3, direction), Bits(1, blocks);
}

void UpdateEncoder::NewNpc(std::uint32_t index, std::uint32_t facing, std::uint32_t level, bool teleport,
                           std::uint32_t definition, std::int32_t dx, std::int32_t dz, bool blocks, std::uint32_t width)
{
    // Offsets are two's complement in width bits, so -3 in 5 bits is 29. A shift by 32 would be
    // undefined, hence the separate case.
    const std::uint32_t mask = width >= 32 ? 0xffffffffu : (1u << width) - 1;
    Bits(16, index), Bits(3, facing), Bits(2, level), Bits(1, teleport), Bits(16, definition);
    Bits(width, static_cast<std::uint32_t>(dx) & mask), Bits(1, blocks), Bits(width, static_cast<std::uint32_t>(dz) & mask);
}

void UpdateEncoder::EndBits()
{
    if (m_widths)
        m_widths->push_back(0);
    // The unused bits are already 0; moving the count makes the next Bits call open a new byte.
    m_bitCount = 8 * m_bytes.size();
}

void UpdateEncoder::BeginNpc(std::uint64_t mask)
{
    U16(0);
    U8(static_cast<std::uint32_t>(mask));
    constexpr std::uint32_t kContinuations[4] = {2, 13, 22, 24};
    // Each further byte is written only if the continuation bit in the previous one is set, so the
    // caller must include those bits: 0x404 gives 04 04, but 0x400 gives a single 00.
    for (std::uint32_t k = 0; k < 4 && (mask >> kContinuations[k] & 1); ++k)
        U8(static_cast<std::uint32_t>(mask >> (8 * (k + 1))));
}

void UpdateEncoder::Run(const std::vector<std::uint32_t>& values, void (UpdateEncoder::*field)(std::uint32_t))
{
    const std::span<const std::uint8_t> kinds = m_kinds;
    for (std::uint32_t v : values) {
        m_kinds = kinds;
        (this->*field)(v);
    }
    // The whole run uses up one kind, even when values is empty.
    m_kinds = kinds.empty() ? kinds : kinds.subspan(1);
}

std::uint8_t UpdateEncoder::Kind()
{
    const std::uint8_t kind = m_kinds.empty() ? 0 : m_kinds.front();
    if (!m_kinds.empty())
        m_kinds = m_kinds.subspan(1);
    return kind;
}

void UpdateEncoder::S8(std::uint32_t v)
{
    // For a value of 5, kinds 0 to 3 write 5, 133, 251 and 123.
    switch (Kind()) {
    case 1: U8(v - 128); break;
    case 2: U8(0u - v); break;
    case 3: U8(128 - v); break;
    default: U8(v); break;
    }
}

void UpdateEncoder::S16(std::uint32_t v)
{
    const std::uint8_t high = static_cast<std::uint8_t>(v >> 8), low = static_cast<std::uint8_t>(v);
    // For 0x1234, kinds 0 to 3 write 12 34, 34 12, 12 B4 and B4 12.
    switch (Kind()) {
    case 1: U8(low), U8(high); break;
    case 2: U8(high), U8(low - 128); break;
    case 3: U8(low - 128), U8(high); break;
    default: U8(high), U8(low); break;
    }
}

void UpdateEncoder::S24(std::uint32_t v)
{
    static constexpr std::uint8_t kOrders[4][3] = {{0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 0, 2}};
    const std::uint8_t* order = kOrders[Kind()];
    std::uint8_t wire[3];
    for (int j = 0; j < 3; ++j)
        wire[order[j]] = static_cast<std::uint8_t>(v >> (16 - 8 * j));
    for (std::uint8_t b : wire)
        U8(b);
}

void UpdateEncoder::S32(std::uint32_t v)
{
    static constexpr std::uint8_t kOrders[4][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 3, 0, 1}, {1, 0, 3, 2}};
    const std::uint8_t* order = kOrders[Kind()];
    std::uint8_t wire[4];
    for (int j = 0; j < 4; ++j)
        wire[order[j]] = static_cast<std::uint8_t>(v >> (24 - 8 * j));
    for (std::uint8_t b : wire)
        U8(b);
}

void UpdateEncoder::F32(float v)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    U16(bits >> 16), U16(bits);
}

void UpdateEncoder::SmartId(std::int32_t v)
{
    // 0x7fff stands for a negative id, so 32767 itself takes the four-byte form, marked by the top
    // bit: 80 00 7F FF.
    if (v < 0)
        U16(0x7fff);
    else if (v < 0x7fff)
        U16(static_cast<std::uint32_t>(v));
    else
        U16((static_cast<std::uint32_t>(v) >> 16) | 0x8000), U16(static_cast<std::uint32_t>(v));
}

void UpdateEncoder::String(const std::string& text)
{
    for (char c : text)
        U8(static_cast<std::uint8_t>(c));
    U8(0);
}

std::vector<std::uint8_t> UpdateEncoder::Take()
{
    std::vector<std::uint8_t> out = std::move(m_bytes);
    m_bytes.clear();
    // A count left over would make the next Bits call write into a byte that is gone.
    m_bitCount = 0;
    return out;
}

}  // namespace kor::game::testing
