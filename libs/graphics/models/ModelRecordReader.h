#pragma once

#include <cstddef>
#include <cstdint>

namespace kor::graphics {

// Read cursor over the bytes of one model record. Model records are little-endian except the
// texture-coordinate arrays and the 32-bit index lists, which are big-endian. Every read is
// bounded: a read that would run past the record reads nothing, leaves the position and answers
// false, and the decoder fails the record.
class ModelRecordReader {
public:
    ModelRecordReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t GetPosition() const { return m_position; }
    std::size_t GetRemaining() const { return m_size - m_position; }

    // count 16-bit values into destination, advancing by 2 x count bytes.
    bool ReadUInt16Array(std::uint16_t* destination, std::size_t count);
    bool ReadUInt16ArrayBigEndian(std::uint16_t* destination, std::size_t count);
    // count signed 32-bit big-endian values (the index lists of tables above 65,535 vertices).
    bool ReadInt32ArrayBigEndian(std::int32_t* destination, std::size_t count);
    bool ReadUInt16(std::uint16_t& value) { return ReadUInt16Array(&value, 1); }
    bool ReadUInt8(std::uint8_t& value);
    bool ReadUInt32(std::uint32_t& value);
    bool ReadUInt16BigEndian(std::uint16_t& value) { return ReadUInt16ArrayBigEndian(&value, 1); }
    bool ReadFloat(float& value);
    bool ReadFloatBigEndian(float& value);
    // count bytes copied out, or passed over.
    bool ReadBytes(std::uint8_t* destination, std::size_t count);
    bool Skip(std::size_t count) { return Take(count, 1) != nullptr; }
    // The start of count elements of width bytes, which the position then passes; false (position
    // unchanged) when fewer bytes are left.
    bool ReadSpan(const std::uint8_t*& start, std::size_t count, std::size_t width)
    {
        start = Take(count, width);
        return start != nullptr;
    }
    // The bytes from the position up to the next zero byte, which is passed too; false (position
    // unchanged) when no zero byte comes within limit bytes or before the end.
    bool ReadTerminated(const std::uint8_t*& start, std::size_t& length, std::size_t limit);

private:
    // The start of n bytes at the position, which then moves past them; null when fewer are left.
    const std::uint8_t* Take(std::size_t count, std::size_t width);

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

}  // namespace kor::graphics
