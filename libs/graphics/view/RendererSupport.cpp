/*
 * Passes constant uploads on to a caller-supplied cache and manages two heap arrays whose count
 * and storage change together: zero frees the storage, and repeating the current count reuses it.
 */
#include "graphics/view/RendererSupport.h"

#include "hal/render/buffers/ContentHashCache.h"

#include <algorithm>

namespace kor::graphics {

bool HashedConstantUpload(ContentHashCache& cache, std::uint32_t size, const void* data)
{
    return cache.Upload(size, data);
}

void OrderArray::Resize(std::uint32_t count, std::uint32_t options)
{
    if (count == m_count && m_entries) {
        // Either flag alone leaves the existing entries untouched here; with neither, they all
        // return to defaults.
        if ((options & (OrderResize_CopyOld | OrderResize_NoFill)) == 0)
            std::fill_n(m_entries.get(), m_count, Entry{});
        return;
    }
    if (count == 0) {
        m_entries.reset();
        m_count = 0;
        return;
    }
    if (m_entries && (options & OrderResize_KeepIfAllocated) == 0)
        return;
    std::unique_ptr<Entry[]> fresh(new Entry[count]);
    // Must run before the move below, which frees the old array; going from 10 entries to 4 copies
    // 4.
    if (options & OrderResize_CopyOld && m_entries)
        std::copy_n(m_entries.get(), std::min(count, m_count), fresh.get());
    m_entries = std::move(fresh);
    m_count = count;
}

void TripleArray::Resize(std::uint32_t count)
{
    if (count == m_count && m_entries) {
        // Unlike OrderArray, no option can preserve the old values when the count repeats.
        std::fill_n(m_entries.get(), m_count, Entry{});
        return;
    }
    if (count == 0) {
        m_entries.reset();
        m_count = 0;
        return;
    }
    if (m_entries)
        return;
    m_entries.reset(new Entry[count]);
    m_count = count;
}

}  // namespace kor::graphics
