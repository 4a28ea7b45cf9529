#pragma once

// The memory routines SQLite is configured with. Blocks come from the calling thread's size-class
// pools when it has them, else from the allocator stack, always 16-byte aligned.
namespace kor::content::sqlite_memory {

void* Allocate(int size);
void Free(void* block);
void* Reallocate(void* block, int size);  // keeps the block when it is already large enough
int Size(void* block);
int Roundup(int size);  // multiple of 4

}  // namespace kor::content::sqlite_memory
