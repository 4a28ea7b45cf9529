/*
 * Sees to it that draw items go back whenever entries leave a bucket: destroying an entry does not
 * release its item, so each path here releases first and drops the entries afterwards.
 */
#include "graphics/view/Bucket.h"

namespace kor::graphics {

std::vector<DrawEntry>::iterator Bucket::Erase(std::vector<DrawEntry>::iterator first,
                                               std::vector<DrawEntry>::iterator last)
{
    // The vector's own moves release only items they overwrite. Erasing the last two of five
    // entries moves nothing, so without this loop both items would be lost.
    for (auto it = first; it != last; ++it)
        it->ReleaseItem();
    return entries.erase(first, last);
}

void Bucket::Clear()
{
    ReleaseAll();
    flags = 0;
}

void Bucket::ReleaseAll()
{
    for (DrawEntry& entry : entries)
        entry.ReleaseItem();
    entries.clear();
}

BucketTable::BucketTable()
{
    for (std::uint32_t i = 0; i < kBucketsPerTable; ++i) {
        m_buckets[i].index = i;
        m_buckets[i].sortKind = kDefaultSortKinds[i];
    }
}

BucketTable::~BucketTable()
{
    for (std::uint32_t i = kBucketsPerTable; i-- > 0;) {
        m_buckets[i].ReleaseAll();
        // Swapping with an empty temporary frees the storage, which clear() would keep.
        std::vector<DrawEntry>().swap(m_buckets[i].entries);
    }
}

std::size_t BucketTable::CountEntries() const
{
    std::size_t count = 0;
    for (const Bucket& bucket : m_buckets)
        count += bucket.entries.size();
    return count;
}

}  // namespace kor::graphics
