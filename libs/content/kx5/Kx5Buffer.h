#pragma once

#include "core/SharedPtr.h"
#include "core/io/FixedArray.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kor {

// Content bytes shared between their holders (a fetched container, a decompressed group payload, a
// file cut from a group) with a read position for the loader that parses them. Held through
// Kx5BufferRef; one thread writes it before it is shared, afterwards every holder only reads the
// bytes. The read position belongs to whichever single thread currently parses the buffer.
class Kx5Buffer {
public:
    Kx5Buffer() = default;
    explicit Kx5Buffer(ByteBuffer&& bytes) : m_bytes(static_cast<ByteBuffer&&>(bytes)) {}
    // A copy of the bytes.
    explicit Kx5Buffer(std::span<const std::uint8_t> bytes) : m_bytes(bytes.data(), bytes.size()) {}

    std::size_t Size() const { return m_bytes.Size(); }
    bool IsEmpty() const { return m_bytes.IsEmpty(); }
    const std::uint8_t* Data() const { return m_bytes.Data(); }
    std::uint8_t* Data() { return m_bytes.Data(); }
    std::span<const std::uint8_t> Span() const { return m_bytes.Span(); }
    ByteBuffer& Bytes() { return m_bytes; }
    const ByteBuffer& Bytes() const { return m_bytes; }

    std::size_t GetReadPosition() const { return m_readPosition; }
    // A position past the end is kept at the end.
    void SetReadPosition(std::size_t position) { m_readPosition = position < Size() ? position : Size(); }

private:
    ByteBuffer m_bytes;
    std::size_t m_readPosition = 0;
};

using Kx5BufferRef = shared_ptr<Kx5Buffer>;

// A new shared buffer holding a copy of the bytes, or taking the buffer over.
Kx5BufferRef MakeKx5Buffer(std::span<const std::uint8_t> bytes);
Kx5BufferRef MakeKx5Buffer(ByteBuffer&& bytes);

}  // namespace kor
