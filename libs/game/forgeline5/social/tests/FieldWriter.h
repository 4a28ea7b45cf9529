/*
 * Builds test payloads field by field: the field methods append to one growing buffer and return
 * Self, so a deriving writer can mix its own record methods into the chain.
 */
#pragma once

#include "core/io/ByteWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::game::testing {

// Big-endian fields and Windows-1252 strings of a payload, chained; Self adds its own records.
template <class Self>
struct FieldWriter {
    io::ByteWriter w = io::ByteWriter::Growable();

    // Only the low byte is written: U8(0x1FF) gives 0xFF.
    Self& U8(std::uint32_t v)
    {
        w.WriteUInt8(static_cast<std::uint8_t>(v));
        // Valid only while Self derives from FieldWriter<Self>.
        return static_cast<Self&>(*this);
    }
    Self& U16(std::uint32_t v)
    {
        w.WriteUInt16(static_cast<std::uint16_t>(v));
        return static_cast<Self&>(*this);
    }
    Self& U32(std::uint32_t v)
    {
        w.WriteUInt32(v);
        return static_cast<Self&>(*this);
    }
    Self& U64(std::uint64_t v)
    {
        w.WriteInt64(static_cast<std::int64_t>(v));
        return static_cast<Self&>(*this);
    }
    Self& S(const std::string& text)
    {
        w.WriteStringCp1252(text);
        return static_cast<Self&>(*this);
    }
    // Copies the bytes out, so the writer keeps its content.
    std::vector<std::uint8_t> Take() const { return {w.Written().begin(), w.Written().end()}; }
};

}  // namespace kor::game::testing
