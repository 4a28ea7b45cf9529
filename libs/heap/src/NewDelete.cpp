// Global operator new and delete, routed to the allocation entries. Sanitizer builds keep the
// run-time's own operators so that the sanitizers see every block.
#include "heap/Memory.h"

#include <cstddef>
#include <new>

#ifndef KOR_MEMORY_PASSTHROUGH

namespace {
// Raises small alignments to the 16 that plain new uses: 8 becomes 16, while 64 stays 64.
std::size_t AlignmentOf(std::align_val_t alignment)
{
    auto value = static_cast<std::size_t>(alignment);
    return value < 16 ? 16 : value;
}
}  // namespace

// A failed allocation is fatal inside the entries, so no form returns null or throws.
void* operator new(std::size_t size) { return kor::memory::Allocate(size); }
// The array forms go straight to the same entry, so a block from new[] is no different from one
// from new.
void* operator new[](std::size_t size) { return kor::memory::Allocate(size); }
// Callers that test the result for null will not see one.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return kor::memory::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return kor::memory::Allocate(size); }
// Chosen by the compiler for types whose alignment exceeds what plain new guarantees.
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return kor::memory::AllocateAligned(size, AlignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return kor::memory::AllocateAligned(size, AlignmentOf(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return kor::memory::AllocateAligned(size, AlignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return kor::memory::AllocateAligned(size, AlignmentOf(alignment));
}

// Each form of delete can share one entry because each form of new ends in AllocateAligned. Null
// is accepted, as the language requires, since Deallocate returns at once for it.
void operator delete(void* p) noexcept { kor::memory::Deallocate(p); }
void operator delete[](void* p) noexcept { kor::memory::Deallocate(p); }
// The size is a hint from the compiler and is not needed to find the block.
void operator delete(void* p, std::size_t) noexcept { kor::memory::Deallocate(p); }
void operator delete[](void* p, std::size_t) noexcept { kor::memory::Deallocate(p); }
// Called by the language when a constructor throws after a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept { kor::memory::Deallocate(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { kor::memory::Deallocate(p); }
// The alignment can be dropped because Deallocate takes only the pointer, whatever alignment was
// asked for.
void operator delete(void* p, std::align_val_t) noexcept { kor::memory::Deallocate(p); }
void operator delete[](void* p, std::align_val_t) noexcept { kor::memory::Deallocate(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { kor::memory::Deallocate(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { kor::memory::Deallocate(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { kor::memory::Deallocate(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { kor::memory::Deallocate(p); }

#endif  // KOR_MEMORY_PASSTHROUGH
