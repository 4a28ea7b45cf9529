#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace kor::graphics::testing {

// Builds the bytes of model-record pieces for decoder tests: little-endian values and arrays,
// big-endian texture coordinates and 32-bit index lists, each index list behind its 16-bit
// little-endian count.
class ModelRecordBuilder {
public:
    ModelRecordBuilder& UInt8(std::uint8_t value)
    {
        m_bytes.push_back(value);
        return *this;
    }
    ModelRecordBuilder& UInt16(std::uint16_t value)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(value));
        m_bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        return *this;
    }
    ModelRecordBuilder& UInt16BigEndian(std::uint16_t value)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        m_bytes.push_back(static_cast<std::uint8_t>(value));
        return *this;
    }
    ModelRecordBuilder& Int32BigEndian(std::int32_t value)
    {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int shift = 24; shift >= 0; shift -= 8)
            m_bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
        return *this;
    }

    // A vertex array of signed 16-bit coordinates (x, y, z per vertex) or any 16-bit face values.
    ModelRecordBuilder& Int16Array(std::span<const std::int16_t> values)
    {
        for (std::int16_t value : values)
            UInt16(static_cast<std::uint16_t>(value));
        return *this;
    }
    ModelRecordBuilder& FaceValues(std::span<const std::uint16_t> values)
    {
        for (std::uint16_t value : values)
            UInt16(value);
        return *this;
    }
    // Texture coordinates: u, v per vertex, big-endian.
    ModelRecordBuilder& TexCoords(std::span<const std::uint16_t> values)
    {
        for (std::uint16_t value : values)
            UInt16BigEndian(value);
        return *this;
    }
    // A triangle list of a table up to 65,535 vertices: count, then 16-bit little-endian indices.
    ModelRecordBuilder& IndexList16(std::span<const std::uint16_t> indices)
    {
        UInt16(static_cast<std::uint16_t>(indices.size()));
        return FaceValues(indices);
    }
    // A triangle list of a larger table: count, then 32-bit big-endian indices.
    ModelRecordBuilder& IndexList32(std::span<const std::int32_t> indices)
    {
        UInt16(static_cast<std::uint16_t>(indices.size()));
        for (std::int32_t index : indices)
            Int32BigEndian(index);
        return *this;
    }

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace kor::graphics::testing
