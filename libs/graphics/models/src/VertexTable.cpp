#include "graphics/models/VertexTable.h"

#include "heap/Memory.h"

#include <new>

namespace kor::graphics {

bool VertexTable::SetSize(std::uint64_t count)
{
    if (count == m_count) {
        for (std::uint64_t i = 0; i < m_count; ++i) {
            m_records[i].~DecodedVertex();
            new (m_records + i) DecodedVertex();
        }
        return true;
    }
    if (count == 0) {
        Clear();
        return true;
    }
    if (m_count != 0)
        return false;
    if (count > SIZE_MAX / sizeof(DecodedVertex))
        return false;
    m_records = static_cast<DecodedVertex*>(memory::PoolAllocate(count * sizeof(DecodedVertex), 16));
    for (std::uint64_t i = 0; i < count; ++i)
        new (m_records + i) DecodedVertex();
    m_count = count;
    return true;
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
