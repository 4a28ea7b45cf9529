/*
 * Decodes integers, floats and byte strings from a buffer in memory, moving one shared cursor
 * forward. Fixed-size reads go through Take, which checks the whole request before it moves the
 * cursor, so a failed read changes neither cursor nor destination. Numbers are put together byte
 * by byte, so the host's byte order and the buffer's alignment do not matter.
 */
#include "graphics/models/ModelRecordReader.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kor::graphics {

const std::uint8_t* ModelRecordReader::Take(std::size_t count, std::size_t width)
{
    // Dividing the remainder avoids an overflow in count * width: with 7 bytes left and width 2, 7
    // / 2 is 3, so a count of 4 is refused. width must not be zero.
    if (count > GetRemaining() / width)
        return nullptr;
    const std::uint8_t* start = m_data + m_position;
    m_position += count * width;
    return start;
}

bool ModelRecordReader::ReadUInt16Array(std::uint16_t* destination, std::size_t count)
{
    const std::uint8_t* bytes = Take(count, 2);
    if (!bytes)
        return false;
    // Low byte first: 34 12 gives 0x1234.
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return true;
}

bool ModelRecordReader::ReadUInt16ArrayBigEndian(std::uint16_t* destination, std::size_t count)
{
    const std::uint8_t* bytes = Take(count, 2);
    if (!bytes)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return true;
}

bool ModelRecordReader::ReadInt32ArrayBigEndian(std::int32_t* destination, std::size_t count)
{
    const std::uint8_t* bytes = Take(count, 4);
    if (!bytes)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* b = bytes + 4 * i;
        // High byte first, and the sign comes from the top bit: FF FF FF FE gives -2.
        destination[i] = static_cast<std::int32_t>(std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                                                   std::uint32_t{b[2]} << 8 | b[3]);
    }
    return true;
}

bool ModelRecordReader::ReadUInt8(std::uint8_t& value) { return ReadBytes(&value, 1); }

bool ModelRecordReader::ReadBytes(std::uint8_t* destination, std::size_t count)
{
    const std::uint8_t* bytes = Take(count, 1);
    if (!bytes)
        return false;
    // memcpy does not allow a null destination even for zero bytes.
    if (count != 0)
        std::memcpy(destination, bytes, count);
    return true;
}

bool ModelRecordReader::ReadUInt32(std::uint32_t& value)
{
    const std::uint8_t* b = Take(1, 4);
    if (!b)
        return false;
    value = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    return true;
}

bool ModelRecordReader::ReadFloat(float& value)
{
    std::uint32_t bits = 0;
    if (!ReadUInt32(bits))
        return false;
    value = std::bit_cast<float>(bits);
    return true;
}

bool ModelRecordReader::ReadFloatBigEndian(float& value)
{
    std::int32_t bits = 0;
    if (!ReadInt32ArrayBigEndian(&bits, 1))
        return false;
    value = std::bit_cast<float>(bits);
    return true;
}

bool ModelRecordReader::ReadTerminated(const std::uint8_t*& start, std::size_t& length, std::size_t limit)
{
    // One byte more than limit leaves room for the terminator: with limit 4, a zero at offset 4
    // still counts and gives length 4.
    const std::size_t window = std::min(GetRemaining(), limit + 1);
    if (window == 0)
        return false;
    const std::uint8_t* from = m_data + m_position;
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(from, 0, window));
    if (!zero)
        return false;
    // start points into the reader's buffer, not to a copy, and length leaves out the zero.
    start = from;
    length = static_cast<std::size_t>(zero - from);
    m_position += length + 1;
    return true;
}

}  // namespace kor::graphics
