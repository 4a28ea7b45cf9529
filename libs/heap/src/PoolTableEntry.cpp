/*
 * Sets up one pool and copies its range, size and alignment beside it, so lookups need not ask the
 * pool.
 */
#include "heap/PoolTableEntry.h"

namespace kor::memory {

void PoolTableEntry::Create(std::uint64_t size, std::uint64_t blockCount, std::uint64_t requestedAlignment,
                            std::uint32_t poolFlags)
{
    std::uint64_t storageAlignment = requestedAlignment < 16 ? 16 : requestedAlignment;
    pool.Init(blockCount, size, poolFlags, storageAlignment);
    begin = pool.GetStorage();
    end = begin + pool.GetStorageBytes();
    blockSize = size;
    alignment = storageAlignment;
    std::uint64_t sizeAlignment = size & (~size + 1);  // lowest set bit
    // Both the start and the size limit a block's alignment: 96-byte blocks in storage aligned to
    // 64 are sure of 32 only.
    blockAlignment = sizeAlignment < storageAlignment ? sizeAlignment : storageAlignment;
    flags = poolFlags;
}

void PoolTableEntry::Destroy()
{
    pool.Destroy();
    begin = end = nullptr;
    blockSize = alignment = blockAlignment = 0;
    flags = 0;
}

}  // namespace kor::memory
