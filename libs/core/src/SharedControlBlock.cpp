/*
 * Destroys a control block in place, then frees its memory through the address saved before the
 * destructor ran.
 */
#include "core/SharedControlBlock.h"

#include "heap/Memory.h"

namespace kor {

void InlineControlBlock::FreeBlock() noexcept
{
    void* allocation = this;
    this->~InlineControlBlock();
    memory::Deallocate(allocation);
}

void PooledInlineControlBlock::FreeBlock() noexcept
{
    void* allocation = this;
    this->~PooledInlineControlBlock();
    memory::Free(allocation);
}

}  // namespace kor
