#pragma once

#include "hal/render/state/FixedVector.h"
#include "hal/render/vertex/VertexAttribute.h"
#include "hal/render/vertex/VertexFormat.h"

#include <cstddef>
#include <cstdint>

namespace kor::render {

// How the attributes of a vertex lie in up to eight vertex streams. Attribute i feeds GL vertex
// attribute location i. Shared through kor::shared_ptr and never changed after construction.
class VertexLayout {
public:
    static constexpr std::int32_t kMaxStreams = 8;

    // Copies the attributes and computes offsets, strides and hashes. Attributes must be grouped
    // by stream with the streams numbered 0, 1, 2 ... in order of first appearance; a layout that
    // breaks this (or names a stream outside 0-7, or a format outside the table) is invalid: it
    // keeps its attributes and hashes but no offsets or strides, and binds nothing.
    VertexLayout(const graphics::VertexAttribute* attributes, std::size_t count);

    bool IsValid() const { return m_valid; }
    std::size_t GetAttributeCount() const { return m_attributes.size(); }
    std::size_t GetStreamCount() const { return m_strides.size(); }
    const FixedVector<graphics::VertexAttribute, 16>& GetAttributes() const { return m_attributes; }
    const FixedVector<std::uint32_t, 16>& GetOffsets() const { return m_offsets; }
    const FixedVector<std::uint32_t, 8>& GetStrides() const { return m_strides; }
    std::uint64_t GetHash() const { return m_hash; }
    std::uint64_t GetNameHash() const { return m_nameHash; }

    // Same hash, strides, offsets and attribute fields (name compared by pointer).
    bool operator==(const VertexLayout& other) const;

private:
    FixedVector<graphics::VertexAttribute, 16> m_attributes;
    FixedVector<std::uint32_t, 16> m_offsets;
    FixedVector<std::uint32_t, 8> m_strides;
    std::uint64_t m_hash = 0;
    std::uint64_t m_nameHash = 0;
    bool m_valid = true;
};

}  // namespace kor::render
