/*
 * Manages a pool-allocated array of decoded vertices whose records are constructed and destroyed
 * by hand. The count says how many live records the pointer holds, so each operation changes the
 * two together, and Clear relies on the count to know what to destroy and whether there is memory
 * to free.
 */
#include "graphics/models/VertexTable.h"

#include "heap/Memory.h"

#include <new>

namespace kor::graphics {

bool VertexTable::SetSize(std::uint64_t count)
{
    // The same size again keeps the memory but replaces every record with a default-constructed
    // one.
    if (count == m_count) {
        for (std::uint64_t i = 0; i < m_count; ++i) {
            m_records[i].~DecodedVertex();
            new (m_records + i) DecodedVertex;
        }
        return true;
    }
    if (count == 0) {
        Clear();
        return true;
    }
    // A filled table can't go straight to another non-zero size: 10 to 20 answers false and keeps
    // the 10 records, so clear it first.
    if (m_count != 0)
        return false;
    // Keeps the byte count below from wrapping.
    if (count > SIZE_MAX / sizeof(DecodedVertex))
        return false;
    m_records = static_cast<DecodedVertex*>(memory::PoolAllocate(count * sizeof(DecodedVertex), 16));
    for (std::uint64_t i = 0; i < count; ++i)
        new (m_records + i) DecodedVertex;
    m_count = count;
    return true;
}

VertexTable& VertexTable::operator=(const VertexTable& other)
{
    if (this == &other)
        return *this;
    Clear();
    if (other.m_count != 0) {
        m_records = static_cast<DecodedVertex*>(memory::PoolAllocate(other.m_count * sizeof(DecodedVertex), 16));
        for (std::uint64_t i = 0; i < other.m_count; ++i)
            new (m_records + i) DecodedVertex(other.m_records[i]);
        m_count = other.m_count;
    }
    hasFaceColour = other.hasFaceColour;
    hasBoneLabels = other.hasBoneLabels;
    hasSkin = other.hasSkin;
    hasSecondFaceValue = other.hasSecondFaceValue;
    return *this;
}

VertexTable& VertexTable::operator=(VertexTable&& other) noexcept
{
    if (this == &other)
        return *this;
    Clear();
    // The source is left with no records, so its own Clear frees nothing.
    m_count = std::exchange(other.m_count, 0);
    m_records = std::exchange(other.m_records, nullptr);
    hasFaceColour = other.hasFaceColour;
    hasBoneLabels = other.hasBoneLabels;
    hasSkin = other.hasSkin;
    hasSecondFaceValue = other.hasSecondFaceValue;
    return *this;
}

void VertexTable::Clear()
{
    for (std::uint64_t i = 0; i < m_count; ++i)
        m_records[i].~DecodedVertex();
    if (m_count != 0)
        memory::Free(m_records);
    m_count = 0;
    m_records = nullptr;
}

}  // namespace kor::graphics
