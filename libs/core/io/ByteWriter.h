#pragma once

#include "core/io/FixedArray.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace kor::io {

// Write cursor over a ByteBuffer that it owns: big-endian integers unless a method says LE, smart
// numbers and zero-terminated strings. Wire forms as listed beside ByteReader.
//
// A writer never writes past its buffer. A growable writer enlarges the buffer as needed; a fixed one
// (a buffer sized beforehand, for example for a message's size class) refuses a write that does not
// fit: the writer turns failed (sticky; HasFailed) and this and every later write leave the bytes
// and the position untouched. A value outside the range of its wire form (a smart count above 32767,
// for example) is refused the same way. Senders write a whole message and test HasFailed once.
//
// The bytes written are the first Position() bytes of the buffer. One thread at a time.
class ByteWriter {
public:
    // Growable, with no storage yet.
    ByteWriter() = default;

    // Fixed (growable false) or growable over a buffer the writer takes; writing starts at 0.
    explicit ByteWriter(ByteBuffer&& buffer, bool growable = false);

    // A fixed writer over a fresh zero-filled buffer of size bytes.
    static ByteWriter Fixed(std::size_t size);

    // A growable writer with room for capacity bytes before its first growth.
    static ByteWriter Growable(std::size_t capacity = 0);

    ByteWriter(ByteWriter&& other) noexcept;
    ByteWriter& operator=(ByteWriter&& other) noexcept;
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;
    ~ByteWriter() = default;

    std::size_t Position() const { return m_position; }
    std::size_t Size() const { return m_buffer.Size(); }
    std::size_t Remaining() const { return m_end - m_position; }
    bool IsGrowable() const { return m_growable; }
    bool HasFailed() const { return m_failed; }

    // Moves the cursor within the buffer (a growable writer grows to reach it); refused like a write
    // that does not fit. A failed writer stays where it failed.
    void SetPosition(std::size_t position);

    // Refuses every later write, as an overrun does.
    void MarkFailed()
    {
        m_failed = true;
        m_end = m_position;
    }

    // The bytes written so far.
    std::span<const std::uint8_t> Written() const { return {m_buffer.Data(), m_position}; }
    const ByteBuffer& Buffer() const { return m_buffer; }
    std::uint8_t* Data() { return m_buffer.Data(); }

    // Hands the whole buffer over (Size() bytes, of which Position() were written); the writer is
    // left empty, growable and not failed.
    ByteBuffer ReleaseBuffer();

    void WriteUInt8(std::uint8_t v)
    {
        if (m_position < m_end || MakeRoom(1)) [[likely]]
            m_buffer.Data()[m_position++] = v;
    }
    void WriteUInt16(std::uint16_t v) { Store<std::uint16_t, true>(v); }
    void WriteUInt24(std::uint32_t v);
    void WriteInt32(std::int32_t v) { Store<std::uint32_t, true>(static_cast<std::uint32_t>(v)); }
    void WriteUInt32(std::uint32_t v) { Store<std::uint32_t, true>(v); }
    void WriteInt64(std::int64_t v) { Store<std::uint64_t, true>(static_cast<std::uint64_t>(v)); }
    void WriteFloat(float v) { WriteUInt32(std::bit_cast<std::uint32_t>(v)); }

    // Little-endian forms, for the few formats that say so.
    void WriteUInt16LE(std::uint16_t v) { Store<std::uint16_t, false>(v); }
    void WriteUInt32LE(std::uint32_t v) { Store<std::uint32_t, false>(v); }
    void WriteUInt64LE(std::uint64_t v) { Store<std::uint64_t, false>(v); }

    // A smart: one byte below 128, else two bytes 0x8000 | count. 0 to 32767; else refused.
    void WriteSmartCount(std::int32_t count);
    // -1 to 32766; else refused.
    void WriteSmartOrNone(std::int32_t value);
    // -16384 to 16383 (one byte for -64 to 63); else refused.
    void WriteSignedSmart(std::int32_t value);
    // 0 to 2,147,483,647 (two bytes below 32768); else refused.
    void WriteBigSmart(std::int32_t value);
    // -1 to 2,147,483,647 (-1 as 0x7FFF, two bytes for 0 to 32766); else refused.
    void WriteBigSmartOrNone(std::int32_t value);

    // Writes the UTF-8 text as a Windows-1252 string: when versioned a zero byte first, then one byte
    // per character (kor::text::Utf8Length of them), then a zero byte. All or nothing.
    void WriteStringCp1252(const char* utf8, std::size_t length, bool versioned);
    void WriteStringCp1252(std::string_view utf8, bool versioned = false)
    {
        WriteStringCp1252(utf8.data(), utf8.size(), versioned);
    }

    // Writes the text's own bytes unconverted, then a zero byte. All or nothing.
    void WriteCString(std::string_view text);

    // Copies what fits of size bytes (a growable writer grows to take them all) and returns the number
    // copied. A short copy is the caller's choice here and does not fail the writer.
    std::size_t WriteBytes(const void* source, std::size_t size);

private:
    // Makes room for size more bytes: true when they fit (after growing a growable writer); else
    // fails the writer.
    bool MakeRoom(std::size_t size);

    template <class U, bool kBigEndian>
    void Store(U value)
    {
        if (m_end - m_position < sizeof(U) && !MakeRoom(sizeof(U))) [[unlikely]]
            return;
        if constexpr (kBigEndian == (std::endian::native == std::endian::little)) {
            if constexpr (sizeof(U) == 2)
                value = __builtin_bswap16(value);
            else if constexpr (sizeof(U) == 4)
                value = __builtin_bswap32(value);
            else
                value = __builtin_bswap64(value);
        }
        std::memcpy(m_buffer.Data() + m_position, &value, sizeof(U));
        m_position += sizeof(U);
    }

    // Invariant: m_position <= m_end <= m_buffer.Size(); m_end is the buffer's size until the writer
    // fails, then the failing position.
    ByteBuffer m_buffer;
    std::size_t m_position = 0;
    std::size_t m_end = 0;
    bool m_growable = true;
    bool m_failed = false;
};

}  // namespace kor::io
