#pragma once

#include "core/io/FixedArray.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace kor::io {

// Read cursor over bytes: big-endian integers unless a method says LE, smart numbers and
// zero-terminated Windows-1252 strings (read into UTF-8).
//
// Every read is bounds-checked. A read that does not fit in the bytes left fails the whole record: the
// reader turns failed (sticky; HasFailed), the position moves to the end, and this and every later
// read return 0 or an empty string without touching memory outside the bytes. Decoders read a whole
// record and test HasFailed once at the end.
//
// A reader either views bytes that its caller keeps alive, or owns a ByteBuffer. One thread at a time.
//
// Wire forms:
//   smart              1 byte 0..127, or 2 bytes big-endian with the top bit set (value + 0x8000)
//   smart or none      a smart holding value + 1; 0 stands for none (-1)
//   signed smart       1 byte holding value + 64, or 2 bytes holding value + 0xC000
//   big smart          2 bytes top bit clear (0..32767), or 4 bytes top bit set (31-bit value)
//   big smart or none  as big smart; 0x7FFF in the 2-byte form stands for none (-1)
//   string             Windows-1252 bytes, then 0
//   versioned string   0 (the version), Windows-1252 bytes, then 0
class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, std::size_t size) : m_data(static_cast<const std::uint8_t*>(data)), m_size(size)
    {
        KOR_ASSERT(data || size == 0, "reader over %zu bytes without data", size);
    }
    explicit ByteReader(std::span<const std::uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}
    explicit ByteReader(ByteBuffer&& owned);

    ByteReader(const ByteReader& other);
    ByteReader(ByteReader&& other) noexcept;
    ByteReader& operator=(const ByteReader& other);
    ByteReader& operator=(ByteReader&& other) noexcept;
    ~ByteReader() = default;

    const std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    std::size_t Position() const { return m_position; }
    std::size_t Remaining() const { return m_size - m_position; }
    bool HasFailed() const { return m_failed; }

    // Moves the cursor; a position past the end fails the reader. A failed reader stays failed at
    // the end. Inline, as Skip: record decoders step over fixed runs with them.
    void SetPosition(std::size_t position)
    {
        if (m_failed)
            return;
        if (position > m_size) [[unlikely]] {
            MarkFailed();
            return;
        }
        m_position = position;
    }

    // Views size bytes at data from position 0, unfailed, as a reader made over them would (an owned
    // buffer is released). Inline: a message buffer resets its reader for every payload.
    void Reset(const void* data, std::size_t size)
    {
        KOR_ASSERT(data || size == 0, "reader over %zu bytes without data", size);
        if (!m_owned.IsEmpty()) [[unlikely]]
            m_owned = ByteBuffer();
        m_data = static_cast<const std::uint8_t*>(data);
        m_size = size;
        m_position = 0;
        m_failed = false;
    }

    // Starts a new record over the same bytes: clears the failure, then moves to position as
    // SetPosition does.
    void Rewind(std::size_t position = 0)
    {
        m_failed = false;
        SetPosition(position);
    }

    // Marks the record bad, as a read past the end does (for a decoder that finds a count or a
    // length it cannot accept).
    void MarkFailed()
    {
        m_failed = true;
        m_position = m_size;
    }

    std::uint8_t ReadUInt8()
    {
        if (m_position >= m_size) [[unlikely]] {
            MarkFailed();
            return 0;
        }
        return m_data[m_position++];
    }
    std::int8_t ReadInt8() { return static_cast<std::int8_t>(ReadUInt8()); }
    std::uint16_t ReadUInt16() { return Load<std::uint16_t, true>(); }
    std::int16_t ReadInt16() { return static_cast<std::int16_t>(ReadUInt16()); }
    std::uint32_t ReadUInt24();
    std::uint32_t ReadUInt32() { return Load<std::uint32_t, true>(); }
    std::int32_t ReadInt32() { return static_cast<std::int32_t>(ReadUInt32()); }
    std::uint64_t ReadUInt64() { return Load<std::uint64_t, true>(); }
    std::int64_t ReadInt64() { return static_cast<std::int64_t>(ReadUInt64()); }
    float ReadFloat() { return std::bit_cast<float>(ReadUInt32()); }

    // Little-endian forms, for the few formats that say so.
    std::uint16_t ReadUInt16LE() { return Load<std::uint16_t, false>(); }
    std::uint32_t ReadUInt32LE() { return Load<std::uint32_t, false>(); }
    std::uint64_t ReadUInt64LE() { return Load<std::uint64_t, false>(); }

    // 0 to 32767.
    std::int32_t ReadSmart()
    {
        // Branch-free while two bytes are left: the width of a smart is data-dependent and mispredicts.
        if (m_size - m_position >= 2) [[likely]] {
            const std::uint32_t first = m_data[m_position];
            const std::uint32_t wide = first >> 7;
            const std::uint32_t pair = ((first << 8) | m_data[m_position + 1]) - 0x8000;
            m_position += 1 + wide;
            return static_cast<std::int32_t>(wide ? pair : first);
        }
        if (m_position < m_size && m_data[m_position] < 0x80)
            return m_data[m_position++];
        const std::uint16_t pair = ReadUInt16();
        return m_failed ? 0 : pair - 0x8000;
    }

    // -1 (none) to 32766.
    std::int32_t ReadSmartOrNone();

    // -64 to 63 in one byte, -16384 to 16383 in two.
    std::int32_t ReadSignedSmart();

    // 0 to 2,147,483,647.
    std::int32_t ReadBigSmart();

    // As ReadBigSmart, except that the 2-byte value 32767 gives -1 (none).
    std::int32_t ReadBigSmartOrNone();

    // Reads a zero-terminated Windows-1252 string and replaces out with its UTF-8 form; returns the
    // number of string bytes taken (0 for an empty string). Versioned: a version byte comes first;
    // a version other than 0 gives an empty string and leaves the cursor just after that byte. A
    // string without its terminator inside the bytes fails the reader.
    std::size_t ReadString(std::string& out, bool versioned = false);

    // Copies size bytes to out and returns true; when fewer are left, fails the reader, zero-fills out
    // and returns false.
    bool ReadBytes(void* out, std::size_t size);

    // Moves past size bytes; fails the reader when fewer are left.
    bool Skip(std::size_t size)
    {
        if (m_size - m_position < size) [[unlikely]] {
            MarkFailed();
            return false;
        }
        m_position += size;
        return true;
    }

private:
    template <class U, bool kBigEndian>
    U Load()
    {
        if (m_size - m_position < sizeof(U)) [[unlikely]] {
            MarkFailed();
            return 0;
        }
        U value;
        std::memcpy(&value, m_data + m_position, sizeof(U));
        m_position += sizeof(U);
        if constexpr (kBigEndian == (std::endian::native == std::endian::little))
            value = ByteSwap(value);
        return value;
    }

    template <class U>
    static U ByteSwap(U v)
    {
        if constexpr (sizeof(U) == 2)
            return __builtin_bswap16(v);
        else if constexpr (sizeof(U) == 4)
            return __builtin_bswap32(v);
        else
            return __builtin_bswap64(v);
    }

    // Invariant: m_position <= m_size; m_data is null only when m_size is 0.
    ByteBuffer m_owned;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_position = 0;
    bool m_failed = false;
};

}  // namespace kor::io
