/*
 * Builds byte streams for decoders under test. The wider writes are chains of U8, which appends
 * one byte and returns the writer, so the order of the calls decides the byte order. Counts go out
 * before their entries and are cut to the width of their field, so a list must fit its count byte
 * or word.
 */
#include "game/forgeline5/config/testing/RecordWriter.h"

#include "core/text/Cp1252.h"

#include <cmath>
#include <string>

namespace kor::config::testing {

RecordWriter& RecordWriter::U8(std::uint32_t value)
{
    // Keeps the low eight bits; U16 and U24 rely on this when they pass shifted values unmasked.
    m_bytes.push_back(static_cast<std::uint8_t>(value));
    return *this;
}

RecordWriter& RecordWriter::U16(std::uint32_t value) { return U8(value >> 8).U8(value); }

RecordWriter& RecordWriter::U24(std::uint32_t value) { return U8(value >> 16).U8(value >> 8).U8(value); }

RecordWriter& RecordWriter::U32(std::uint32_t value) { return U16(value >> 16).U16(value & 0xFFFF); }

RecordWriter& RecordWriter::I64(std::int64_t value)
{
    const auto bits = static_cast<std::uint64_t>(value);
    return U32(static_cast<std::uint32_t>(bits >> 32)).U32(static_cast<std::uint32_t>(bits));
}

RecordWriter& RecordWriter::SmartId(std::int32_t value)
{
    if (value < 0)
        return U16(0x7FFF);
    // 32767 itself takes the four-byte form because 7F FF already means -1; 70000 becomes 80 01 11
    // 70.
    if (value < 32767)
        return U16(static_cast<std::uint32_t>(value));
    return U32(static_cast<std::uint32_t>(value) | 0x80000000u);
}

RecordWriter& RecordWriter::SmartNumber(std::int32_t value)
{
    if (value >= 0 && value < 128)
        return U8(static_cast<std::uint32_t>(value));
    // 300 becomes 81 2C; the top bit of the first byte marks the long form, which holds values up
    // to 32767.
    return U16(static_cast<std::uint32_t>(value) + 0x8000u);
}

RecordWriter& RecordWriter::SignedSmart(std::int32_t value)
{
    if (value >= -64 && value < 64)
        return U8(static_cast<std::uint32_t>(value + 64));
    // 100 becomes C0 64 and -100 becomes BF 9C; the top bit stays set from -16384 to 16383.
    return U16(static_cast<std::uint32_t>(value + 0xC000));
}

RecordWriter& RecordWriter::String(std::string_view utf8)
{
    std::string bytes;
    text::Utf8ToCp1252(utf8, bytes);
    for (char c : bytes)
        U8(static_cast<std::uint8_t>(c));
    return U8(0);
}

RecordWriter& RecordWriter::VersionedString(std::string_view utf8) { return U8(0).String(utf8); }

RecordWriter& RecordWriter::RecolourList(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& pairs)
{
    U8(static_cast<std::uint32_t>(pairs.size()));
    for (const auto& [from, to] : pairs)
        U16(from).U16(to);
    return *this;
}

RecordWriter& RecordWriter::Varint(std::uint32_t value)
{
    // The body runs at least once, so 0 still writes a byte; 300 becomes AC 02.
    do {
        const std::uint32_t low = value & 0x7F;
        value >>= 7;
        U8(low | (value != 0 ? 0x80u : 0u));
    } while (value != 0);
    return *this;
}

RecordWriter& RecordWriter::Params(const std::vector<ParamEntry>& entries)
{
    U8(static_cast<std::uint32_t>(entries.size()));
    for (const ParamEntry& entry : entries) {
        // A value that is neither a string nor an Int32 is written as the integer 0.
        const bool text = entry.value.GetType() == Variant::Type::String;
        U8(text ? 1 : 0).U24(static_cast<std::uint32_t>(entry.key));
        if (text)
            String(entry.value.GetString());
        else
            I32(entry.value.GetType() == Variant::Type::Int32 ? entry.value.GetInt32() : 0);
    }
    return *this;
}

RecordWriter& RecordWriter::Value(const Variant& value)
{
    switch (value.GetType()) {
    case Variant::Type::Int32:
        return I32(value.GetInt32());
    case Variant::Type::Int64:
        return I64(value.GetInt64());
    case Variant::Type::String:
        return String(value.GetString());
    case Variant::Type::Coordinate: {
        const Variant::Coordinate& c = value.GetCoordinate();
        return U8(static_cast<std::uint32_t>(c.level))
            .I32(static_cast<std::int32_t>(c.x))
            .I32(static_cast<std::int32_t>(c.y))
            .I32(static_cast<std::int32_t>(c.z));
    }
    // Other types append nothing.
    default:
        return *this;
    }
}

RecordWriter& RecordWriter::Raw(std::initializer_list<std::uint8_t> bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

RecordWriter& RecordWriter::Raw(const std::vector<std::uint8_t>& bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

RecordWriter& RecordWriter::SequenceFrames(const std::vector<std::array<std::uint32_t, 3>>& frames)
{
    U8(1).U16(static_cast<std::uint32_t>(frames.size()));
    // Written column by column: frames (5, 6, 7) and (8, 9, 10) give the durations 7, 10, then the
    // files 6, 9, then the groups 5, 8.
    for (const std::size_t field : {2u, 1u, 0u}) {
        for (const auto& frame : frames)
            U16(frame[field]);
    }
    return *this;
}

}  // namespace kor::config::testing
