#pragma once

#include <cstdint>

namespace kor::render {

// How one vertex attribute is stored: the codes are the layer's own (0-29) and index the table
// behind GetVertexFormatInfo.
enum class VertexFormat : std::uint8_t {
    Float1 = 0, Float2, Float3, Float4, UInt1AsFloat,
    Byte1, Byte2, Byte3, Byte4,
    UByte1, UByte2, UByte3, UByte4,
    Short1, Short2, Short3, Short4,
    UShort1, UShort2, UShort3, UShort4,
    Half2, Half4,
    Mat2, Mat3, Mat4,
    UInt1, UInt2, UInt3, UInt4,
    Count
};

struct VertexFormatInfo {
    std::uint32_t glType;      // component type given to the attribute pointer
    std::int32_t components;
    std::uint32_t size;        // bytes per vertex
    std::uint32_t shaderType;  // the matching GLSL type
    // The shader reads integers, so the pointer must not convert to float.
    bool IsInteger() const { return shaderType == 0x1405 || (shaderType >= 0x8DC6 && shaderType <= 0x8DC8); }
};

// The table entry of a code; codes past the table give a zero-sized entry.
const VertexFormatInfo& GetVertexFormatInfo(std::uint8_t code);

}  // namespace kor::render
