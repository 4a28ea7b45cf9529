#include "core/io/ByteReader.h"
#include "core/io/StringBytes.h"

#include "core/text/Cp1252.h"

#include <bit>
#include <utility>

namespace kor::io {

namespace {

// The length of the leading run of plain ASCII (bytes 1 to 127) of the n bytes at s, a word at a
// time: in a word, the first byte that is 0 or has its top bit set is the first with a top bit in
// (w - 0x01 in every byte) | w (a borrow only starts at a zero byte, so bytes before it read true).
[[gnu::always_inline]] inline std::size_t ByteReaderPlainRun(const std::uint8_t* s, std::size_t n)
{
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (const std::uint64_t stop = ((w - 0x0101010101010101u) | w) & 0x8080808080808080u)
                return i + static_cast<std::size_t>(std::countr_zero(stop) >> 3);
        }
        if (i + 4 <= n) {
            std::uint32_t w;
            std::memcpy(&w, s + i, 4);
            if (const std::uint32_t stop = ((w - 0x01010101u) | w) & 0x80808080u)
                return i + static_cast<std::size_t>(std::countr_zero(stop) >> 3);
            i += 4;
        }
    }
    while (i < n && s[i] - 1u < 0x7Fu)
        ++i;
    return i;
}

// ReadStringBytes' work after clearing out, in line in the reader's own ReadString as well.
[[gnu::always_inline]] inline std::size_t TakeString(const std::uint8_t* start, std::size_t left, std::string& out)
{
    if (left == 0)
        return kNoString;
    if (*start == 0) {
        // The empty text, the most common one in definition records.
        return 0;
    }
    // Most strings are short and plain ASCII: one byte scan finds their end and shows there is
    // nothing to convert.
    const std::size_t plain = ByteReaderPlainRun(start, left);
    if (plain < left && start[plain] == 0) {
        out.assign(reinterpret_cast<const char*>(start), plain);
        return plain;
    }
    const auto* terminator = static_cast<const std::uint8_t*>(std::memchr(start + plain, 0, left - plain));
    if (!terminator)
        return kNoString;
    const auto length = static_cast<std::size_t>(terminator - start);
    text::Cp1252ToUtf8(start, length, out);
    return length;
}

}  // namespace

ByteReader::ByteReader(ByteBuffer&& owned) : m_owned(std::move(owned))
{
    m_data = m_owned.Data();
    m_size = m_owned.Size();
}

ByteReader::ByteReader(const ByteReader& other)
    : m_owned(other.m_owned), m_data(other.m_data), m_size(other.m_size), m_position(other.m_position),
      m_failed(other.m_failed)
{
    if (!m_owned.IsEmpty())
        m_data = m_owned.Data();
}

// The owned buffer's storage does not move with the buffer object, so a view into it stays valid.
ByteReader::ByteReader(ByteReader&& other) noexcept
    : m_owned(std::move(other.m_owned)), m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)), m_position(std::exchange(other.m_position, 0)),
      m_failed(std::exchange(other.m_failed, false))
{
}

ByteReader& ByteReader::operator=(const ByteReader& other)
{
    if (this != &other) {
        ByteReader copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ByteReader& ByteReader::operator=(ByteReader&& other) noexcept
{
    if (this != &other) {
        m_owned = std::move(other.m_owned);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_position = std::exchange(other.m_position, 0);
        m_failed = std::exchange(other.m_failed, false);
    }
    return *this;
}

std::uint32_t ByteReader::ReadUInt24()
{
    if (m_size - m_position < 3) {
        MarkFailed();
        return 0;
    }
    const std::uint8_t* p = m_data + m_position;
    m_position += 3;
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

std::int32_t ByteReader::ReadSmartOrNone()
{
    if (m_position < m_size && m_data[m_position] < 0x80)
        return m_data[m_position++] - 1;
    const std::uint16_t v = ReadUInt16();
    return m_failed ? 0 : v - 0x8001;
}

std::int32_t ByteReader::ReadSignedSmart()
{
    if (m_position < m_size && m_data[m_position] < 0x80)
        return m_data[m_position++] - 64;
    const std::uint16_t v = ReadUInt16();
    return m_failed ? 0 : v - 0xC000;
}

std::int32_t ByteReader::ReadBigSmart()
{
    if (m_position < m_size && m_data[m_position] < 0x80)
        return ReadUInt16();
    return static_cast<std::int32_t>(ReadUInt32() & 0x7FFFFFFFu);
}

std::int32_t ByteReader::ReadBigSmartOrNone()
{
    if (m_position < m_size && m_data[m_position] < 0x80) {
        const std::uint16_t v = ReadUInt16();
        return v == 0x7FFF ? -1 : v;
    }
    return static_cast<std::int32_t>(ReadUInt32() & 0x7FFFFFFFu);
}

std::size_t ReadStringBytes(const std::uint8_t* start, std::size_t left, std::string& out)
{
    out.clear();
    return TakeString(start, left, out);
}

std::size_t ByteReader::ReadString(std::string& out, bool versioned)
{
    out.clear();
    if (versioned && ReadUInt8() != 0)
        return 0;
    const std::size_t length = TakeString(m_data + m_position, m_size - m_position, out);
    if (length == kNoString) [[unlikely]] {
        MarkFailed();
        return 0;
    }
    m_position += length + 1;
    return length;
}

bool ByteReader::ReadBytes(void* out, std::size_t size)
{
    if (m_size - m_position < size) {
        MarkFailed();
        if (size)
            std::memset(out, 0, size);
        return false;
    }
    if (size)
        std::memcpy(out, m_data + m_position, size);
    m_position += size;
    return true;
}

}  // namespace kor::io
