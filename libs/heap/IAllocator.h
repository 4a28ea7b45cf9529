#pragma once

#include <cstddef>
#include <cstdint>

namespace kor::memory {

// What the allocator stack hands requests to. Blocks from Allocate are released with Free and
// blocks from AllocateAligned with FreeAligned; the two pairs are never mixed.
class IAllocator {
public:
    virtual ~IAllocator() = default;

    // Any thread. Null on failure; reports nothing (the caller decides).
    virtual void* Allocate(std::uint64_t size, std::uint32_t flags, std::uint32_t category) = 0;
    // Any thread. alignment is a power of two. Null on failure; reports nothing.
    virtual void* AllocateAligned(std::uint64_t size, std::uint32_t flags, std::uint64_t alignment,
                                  std::uint32_t category) = 0;
    virtual void Free(void* p, std::uint32_t category) = 0;
    virtual void FreeAligned(void* p, std::uint32_t category) = 0;

    // Teardown, on the thread that runs the exit handlers, just before a pushed allocator is popped.
    virtual void Finish() {}
    // Teardown: asked whether blocks are still out; when true, ReportOpenAllocations follows.
    virtual bool HasOpenAllocations() { return false; }
    virtual void ReportOpenAllocations() {}

    // Fills frames (may be null) with return addresses of the calling thread, skipping
    // framesToSkip frames. The interface's default does nothing.
    virtual void CaptureAllocationStack(void** frames, std::uint32_t framesToSkip)
    {
        (void)frames;
        (void)framesToSkip;
    }
};

}  // namespace kor::memory
