#pragma once

#include "core/Variant.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::config::testing {

// One parameter of a parameter map (opcode 249): a string value is written with kind 1, any other
// as an integer (kind 0).
struct ParamEntry {
    std::int32_t key;
    Variant value;
};

// Writes definition records, defaults files and database index files byte by byte in the content's
// encodings (big-endian unless named). Every method appends and returns the writer.
class RecordWriter {
public:
    RecordWriter& U8(std::uint32_t value);
    RecordWriter& I8(std::int32_t value) { return U8(static_cast<std::uint32_t>(value) & 0xFF); }
    RecordWriter& U16(std::uint32_t value);
    RecordWriter& I16(std::int32_t value) { return U16(static_cast<std::uint32_t>(value) & 0xFFFF); }
    RecordWriter& U24(std::uint32_t value);
    RecordWriter& U32(std::uint32_t value);
    RecordWriter& I32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
    RecordWriter& I64(std::int64_t value);
    // -1 as 7F FF, below 32767 two bytes, else four bytes with the top bit set.
    RecordWriter& SmartId(std::int32_t value);
    // Below 128 one byte, else two bytes value + 0x8000.
    RecordWriter& SmartNumber(std::int32_t value);
    // -64..63 one byte (value + 64), else two bytes value + 0xC000.
    RecordWriter& SignedSmart(std::int32_t value);
    // Windows-1252 bytes of a UTF-8 text, then 0.
    RecordWriter& String(std::string_view utf8);
    // A version byte 0, then the string.
    RecordWriter& VersionedString(std::string_view utf8);
    RecordWriter& Colour(std::uint32_t rgb) { return U24(rgb); }
    // u8 count, then (u16 from, u16 to) pairs.
    RecordWriter& RecolourList(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& pairs);
    // 7 bits a byte, least significant first, top bit for more.
    RecordWriter& Varint(std::uint32_t value);
    // A sequence's opcode 1 with its frames, each (group, file, duration): u16 count, then the
    // durations, the file ids and the group ids.
    RecordWriter& SequenceFrames(const std::vector<std::array<std::uint32_t, 3>>& frames);
    // The payload of opcode 249 (without the opcode).
    RecordWriter& Params(const std::vector<ParamEntry>& entries);
    // A value of a base kind as the base value handlers read it (a string without a leading byte).
    RecordWriter& Value(const Variant& value);
    RecordWriter& Raw(std::initializer_list<std::uint8_t> bytes);
    RecordWriter& Raw(const std::vector<std::uint8_t>& bytes);
    // The closing opcode 0.
    RecordWriter& End() { return U8(0); }

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::vector<std::uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace kor::config::testing
