/*
 * Appends integers to a byte buffer in call order, each method fixing its own byte order and
 * offset. Every method ends in Put, which returns the writer so that fields can be chained, and
 * Bytes gives the result.
 */
#pragma once

#include <cstdint>
#include <vector>

namespace kor::ui {

// The field encodings of the menu's client messages, all written by one writer (b0 is a value's
// lowest byte, b3 its highest).
class FieldWriter {
public:
    FieldWriter& Byte(std::int32_t v) { return Put(Low(v)); }
    // 200 gives 328, which Put cuts to 72.
    FieldWriter& ByteAdd(std::int32_t v) { return Put(Low(v) + 128u); }  // (v + 128) mod 256
    FieldWriter& ByteNeg(std::int32_t v) { return Put(0u - Low(v)); }     // (0 - v) mod 256
    // 200 gives 128 - 200 = -72, stored as 184.
    FieldWriter& ByteSub(std::int32_t v) { return Put(128u - Low(v)); }   // (128 - v) mod 256
    FieldWriter& U16Le(std::int32_t v) { return Put(B(v, 0)).Put(B(v, 1)); }
    FieldWriter& U16LeAdd(std::int32_t v) { return Put(B(v, 0) + 128u).Put(B(v, 1)); }
    FieldWriter& U16Be(std::int32_t v) { return Put(B(v, 1)).Put(B(v, 0)); }
    // Only the low byte is shifted: 0x1234 is written as 12 B4.
    FieldWriter& U16BeAdd(std::int32_t v) { return Put(B(v, 1)).Put(B(v, 0) + 128u); }
    FieldWriter& I32Le(std::int32_t v) { return Put(B(v, 0)).Put(B(v, 1)).Put(B(v, 2)).Put(B(v, 3)); }
    FieldWriter& I32Be(std::int32_t v) { return Put(B(v, 3)).Put(B(v, 2)).Put(B(v, 1)).Put(B(v, 0)); }
    // 0x11223344 is written as 33 44 11 22, and by I32Mix2 as 22 11 44 33.
    FieldWriter& I32Mix1(std::int32_t v) { return Put(B(v, 1)).Put(B(v, 0)).Put(B(v, 3)).Put(B(v, 2)); }
    FieldWriter& I32Mix2(std::int32_t v) { return Put(B(v, 2)).Put(B(v, 3)).Put(B(v, 0)).Put(B(v, 1)); }

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    static std::uint32_t Low(std::int32_t v) { return static_cast<std::uint32_t>(v) & 0xffu; }
    // Shifting the unsigned value brings in zeros, so negative numbers split into their two's
    // complement bytes.
    static std::uint32_t B(std::int32_t v, int index) { return (static_cast<std::uint32_t>(v) >> (index * 8)) & 0xffu; }
    FieldWriter& Put(std::uint32_t byte)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(byte & 0xffu));
        return *this;
    }

    std::vector<std::uint8_t> m_bytes;
};

}  // namespace kor::ui
