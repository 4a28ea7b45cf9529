#pragma once

#include "core/io/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kor::net {

// How a single byte travels: as it is, + 128, negated, or 128 minus the value (all mod 256).
enum class ByteForm : std::uint8_t { Plain, Add128, Negated, Sub128 };

// The wire layout of a 2-, 3- or 4-byte field. wire[i] is the index of the wire byte that supplies the
// value's byte i, most significant first; bit i of add128 marks value byte i as carried + 128.
struct FieldOrder {
    std::uint8_t width = 0;
    std::uint8_t wire[4] = {};
    std::uint8_t add128 = 0;
};

// The layout from its written form: the wire bytes of the value, most significant first, as
// "q<n>", each optionally followed by '+' (carried + 128), separated by spaces; "q1 q0" is
// little-endian, "q0 q1+" big-endian with the low byte + 128, "q2 q3 q0 q1" the mixed order of
// 32-bit values. A malformed form does not compile.
consteval FieldOrder Order(std::string_view form)
{
    FieldOrder order;
    std::size_t at = 0;
    std::uint8_t seen = 0;
    while (at < form.size()) {
        if (form[at] == ' ') {
            ++at;
            continue;
        }
        if (form[at] != 'q' || at + 1 >= form.size() || form[at + 1] < '0' || form[at + 1] > '3' || order.width >= 4)
            throw "field order: expected q0 to q3";
        const auto index = static_cast<std::uint8_t>(form[at + 1] - '0');
        if (seen & (1u << index))
            throw "field order: a wire byte is named twice";
        seen = static_cast<std::uint8_t>(seen | (1u << index));
        order.wire[order.width] = index;
        at += 2;
        if (at < form.size() && form[at] == '+') {
            order.add128 = static_cast<std::uint8_t>(order.add128 | (1u << order.width));
            ++at;
        }
        ++order.width;
    }
    if (order.width < 2 || seen != (1u << order.width) - 1)
        throw "field order: two to four distinct wire bytes";
    return order;
}

inline constexpr FieldOrder kBigEndian16 = Order("q0 q1");
inline constexpr FieldOrder kLittleEndian16 = Order("q1 q0");
inline constexpr FieldOrder kBigEndian16Add = Order("q0 q1+");     // big-endian, low byte + 128
inline constexpr FieldOrder kLittleEndian16Add = Order("q1 q0+");  // little-endian, low byte + 128
inline constexpr FieldOrder kBigEndian32 = Order("q0 q1 q2 q3");
inline constexpr FieldOrder kLittleEndian32 = Order("q3 q2 q1 q0");
inline constexpr FieldOrder kOrderA = Order("q1 q0 q3 q2");
inline constexpr FieldOrder kOrderB = Order("q2 q3 q0 q1");
inline constexpr FieldOrder kBigEndian24 = Order("q0 q1 q2");
inline constexpr FieldOrder kLittleEndian24 = Order("q2 q1 q0");
inline constexpr FieldOrder kMiddleEndian24 = Order("q1 q0 q2");

// The field readers of the server messages, over the bounded reader of a message payload: a read
// past the payload fails the reader (sticky) and gives 0, as every ByteReader read does.
std::uint8_t ReadByteAs(io::ByteReader& reader, ByteForm form);
// A byte read as its value minus 128: -128 to 127.
std::int32_t ReadMinus128(io::ByteReader& reader);
// A 2-, 3- or 4-byte unsigned field in the given layout. Inline: every message field goes through it,
// and with the layout a constant the byte moves fold away.
inline std::uint32_t ReadOrdered(io::ByteReader& reader, const FieldOrder& order)
{
    const std::size_t width = order.width;
    if (width == 0 || width > 4 || reader.Remaining() < width) {
        reader.MarkFailed();
        return 0;
    }
    // The wire bytes through the reader's inline loads (wire byte 0 in the top byte of raw).
    std::uint32_t raw = 0;
    switch (width) {
    case 1: raw = reader.ReadUInt8(); break;
    case 2: raw = reader.ReadUInt16(); break;
    case 3: raw = std::uint32_t{reader.ReadUInt16()} << 8 | reader.ReadUInt8(); break;
    default: raw = reader.ReadUInt32(); break;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        // A layout naming a byte beyond its width reads 0 there.
        std::uint8_t b = order.wire[i] < width ? static_cast<std::uint8_t>(raw >> (8 * (width - 1 - order.wire[i]))) : 0;
        if (order.add128 & (1u << i))
            b = static_cast<std::uint8_t>(b - 128);
        value = (value << 8) | b;
    }
    return value;
}
// A 64-bit value as two 4-byte groups in the given layout, the high half first.
std::uint64_t ReadOrdered64(io::ByteReader& reader, const FieldOrder& order);

inline std::int32_t ReadSignedOrdered(io::ByteReader& reader, const FieldOrder& order)
{
    const std::uint32_t value = ReadOrdered(reader, order);
    return order.width == 2 ? static_cast<std::int16_t>(value) : static_cast<std::int32_t>(value);
}

}  // namespace kor::net
