/*
 * Decodes single bytes sent in shifted or negated form, and 64-bit values sent as two ordered
 * halves.
 */
#include "game/forgeline5/net/FieldReader.h"

namespace kor::net {

std::uint8_t ReadByteAs(io::ByteReader& reader, ByteForm form)
{
    const std::uint8_t b = reader.ReadUInt8();
    // Results wrap to eight bits: a raw 200 gives 72 for Add128, 56 for Negated and 184 for
    // Sub128.
    switch (form) {
    case ByteForm::Plain: return b;
    case ByteForm::Add128: return static_cast<std::uint8_t>(b - 128);
    case ByteForm::Negated: return static_cast<std::uint8_t>(0 - b);
    case ByteForm::Sub128: return static_cast<std::uint8_t>(128 - b);
    }
    return b;
}

std::int32_t ReadMinus128(io::ByteReader& reader)
{
    return static_cast<std::int32_t>(reader.ReadUInt8()) - 128;
}

std::uint64_t ReadOrdered64(io::ByteReader& reader, const FieldOrder& order)
{
    // Separate statements fix the read order, high half first.
    const std::uint64_t high = ReadOrdered(reader, order);
    const std::uint64_t low = ReadOrdered(reader, order);
    return reader.HasFailed() ? 0 : (high << 32) | low;
}

}  // namespace kor::net
