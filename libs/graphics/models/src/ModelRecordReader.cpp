#include "graphics/models/ModelRecordReader.h"

namespace kor::graphics {

const std::uint8_t* ModelRecordReader::Take(std::size_t count, std::size_t width)
{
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
        destination[i] = static_cast<std::int32_t>(std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                                                   std::uint32_t{b[2]} << 8 | b[3]);
    }
    return true;
}

}  // namespace kor::graphics
