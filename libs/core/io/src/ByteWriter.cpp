/*
 * Encodes integers, variable-length numbers, strings and raw bytes at the cursor of an owned
 * buffer, growing that buffer when it is allowed to. A value is checked against its range first,
 * then MakeRoom or the inline room test decides whether it fits, and only then are bytes stored
 * and the position moved. A failure pulls m_end down to m_position, so the same room test refuses
 * later writes without a separate flag check.
 */
#include "core/io/ByteWriter.h"

#include "core/text/Cp1252.h"

#include <utility>

namespace kor::io {

namespace {
constexpr std::size_t kMinimumGrowth = 64;
}

ByteWriter::ByteWriter(ByteBuffer&& buffer, bool growable)
    : m_buffer(std::move(buffer)), m_end(m_buffer.Size()), m_growable(growable)
{
}

ByteWriter ByteWriter::Fixed(std::size_t size) { return ByteWriter(ByteBuffer(size), false); }

ByteWriter ByteWriter::Growable(std::size_t capacity)
{
    ByteBuffer buffer;
    // Capacity 0 equals the empty array's count, so SetSize returns without allocating and the
    // first write gets its storage from MakeRoom.
    buffer.SetSize(capacity, kSetSizeReallocate | kSetSizeNoFill);
    return ByteWriter(std::move(buffer), true);
}

ByteWriter::ByteWriter(ByteWriter&& other) noexcept
    : m_buffer(std::move(other.m_buffer)), m_position(std::exchange(other.m_position, 0)),
      m_end(std::exchange(other.m_end, 0)), m_growable(std::exchange(other.m_growable, true)),
      m_failed(std::exchange(other.m_failed, false))
{
}

ByteWriter& ByteWriter::operator=(ByteWriter&& other) noexcept
{
    if (this != &other) {
        m_buffer = std::move(other.m_buffer);
        m_position = std::exchange(other.m_position, 0);
        // Must drop to 0 with the storage; a leftover end would let the source write through a
        // null pointer.
        m_end = std::exchange(other.m_end, 0);
        m_growable = std::exchange(other.m_growable, true);
        m_failed = std::exchange(other.m_failed, false);
    }
    return *this;
}

ByteBuffer ByteWriter::ReleaseBuffer()
{
    ByteBuffer out = std::move(m_buffer);
    m_position = 0;
    m_end = 0;
    m_growable = true;
    m_failed = false;
    return out;
}

bool ByteWriter::MakeRoom(std::size_t size)
{
    if (m_end - m_position >= size)
        return true;
    if (m_failed || !m_growable || size > SIZE_MAX / 2 - m_position) {
        MarkFailed();
        return false;
    }
    const std::size_t needed = m_position + size;
    // Doubling spares repeated small writes a copy each: a full 100-byte buffer asked for 4 more
    // becomes 200, asked for 150 more becomes 250, and an empty one asked for 4 becomes 64.
    std::size_t grown = m_buffer.Size() * 2;
    if (grown < needed)
        grown = needed;
    if (grown < kMinimumGrowth)
        grown = kMinimumGrowth;
    // Keep what was written; the new tail is zero-filled so no stale bytes are ever exposed.
    m_buffer.SetSize(grown, kSetSizeReallocate | kSetSizeKeep);
    m_end = m_buffer.Size();
    return true;
}

void ByteWriter::SetPosition(std::size_t position)
{
    if (m_failed)
        return;
    // Here position is above m_end and so above m_position; the subtraction cannot wrap.
    if (position > m_end && !MakeRoom(position - m_position))
        return;
    m_position = position;
}

void ByteWriter::WriteUInt24(std::uint32_t v)
{
    if (!MakeRoom(3))
        return;
    std::uint8_t* p = m_buffer.Data() + m_position;
    p[0] = static_cast<std::uint8_t>(v >> 16);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v);
    m_position += 3;
}

void ByteWriter::WriteSmartCount(std::int32_t count)
{
    if (count < 0 || count > 0x7FFF) {
        MarkFailed();
        return;
    }
    if (count < 0x80)
        WriteUInt8(static_cast<std::uint8_t>(count));
    else
        WriteUInt16(static_cast<std::uint16_t>(0x8000 | count));
}

void ByteWriter::WriteSmartOrNone(std::int32_t value)
{
    // Checked before adding 1, which would overflow for the largest int32. -1 goes out as the byte
    // 0, and 127 as 128, in the two bytes 0x8080.
    if (value < -1 || value > 0x7FFE) {
        MarkFailed();
        return;
    }
    WriteSmartCount(value + 1);
}

void ByteWriter::WriteSignedSmart(std::int32_t value)
{
    // Adding 64 maps -64..63 to 0..127, top bit clear; adding 0xC000 maps -16384..16383 to
    // 0x8000..0xFFFF, top bit set, which is how the reader tells the forms apart.
    if (value >= -64 && value < 64)
        WriteUInt8(static_cast<std::uint8_t>(value + 64));
    else if (value >= -16384 && value < 16384)
        WriteUInt16(static_cast<std::uint16_t>(value + 0xC000));
    else
        MarkFailed();
}

void ByteWriter::WriteBigSmart(std::int32_t value)
{
    if (value < 0)
        MarkFailed();
    else if (value < 0x8000)
        WriteUInt16(static_cast<std::uint16_t>(value));
    else
        WriteUInt32(0x80000000u | static_cast<std::uint32_t>(value));
}

void ByteWriter::WriteBigSmartOrNone(std::int32_t value)
{
    // 0x7FFF is taken by -1, so 32767 itself needs four bytes, 0x80007FFF.
    if (value == -1)
        WriteUInt16(0x7FFF);
    else if (value < 0)
        MarkFailed();
    else if (value < 0x7FFF)
        WriteUInt16(static_cast<std::uint16_t>(value));
    else
        WriteUInt32(0x80000000u | static_cast<std::uint32_t>(value));
}

void ByteWriter::WriteStringCp1252(const char* utf8, std::size_t length, bool versioned)
{
    const std::string_view text(utf8, length);
    const std::size_t characters = text::Utf8Length(text);
    // Claims room for the whole string at once, before the pointer is taken, because growing moves
    // the storage.
    if (!MakeRoom(characters + 1 + (versioned ? 1 : 0)))
        return;
    std::uint8_t* p = m_buffer.Data() + m_position;
    if (versioned)
        *p++ = 0;
    p += text::EncodeCp1252(text, p);
    *p++ = 0;
    m_position = static_cast<std::size_t>(p - m_buffer.Data());
}

void ByteWriter::WriteCString(std::string_view text)
{
    if (!MakeRoom(text.size() + 1))
        return;
    std::uint8_t* p = m_buffer.Data() + m_position;
    if (!text.empty())
        std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
    m_position += text.size() + 1;
}

std::size_t ByteWriter::WriteBytes(const void* source, std::size_t size)
{
    // A fixed writer skips MakeRoom, which would fail it on a short copy.
    if (m_growable && !m_failed && size > m_end - m_position && !MakeRoom(size))
        return 0;
    const std::size_t count = size < m_end - m_position ? size : m_end - m_position;
    if (count)
        std::memcpy(m_buffer.Data() + m_position, source, count);
    m_position += count;
    return count;
}

}  // namespace kor::io
