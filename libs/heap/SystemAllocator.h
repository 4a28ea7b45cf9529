#pragma once

#include "heap/IAllocator.h"

namespace kor::memory {

// Fills count return addresses of the calling thread, skipping framesToSkip frames. Installed by
// the crash handling once it can walk stacks.
using StackCaptureHook = void (*)(void** frames, int count, int framesToSkip);

// The C heap. The allocator stack's default and the only allocator of the process; flags and
// categories are ignored.
class SystemAllocator final : public IAllocator {
public:
    static constexpr int kStackDepth = 24;

    void* Allocate(std::uint64_t size, std::uint32_t flags, std::uint32_t category) override;
    void* AllocateAligned(std::uint64_t size, std::uint32_t flags, std::uint64_t alignment,
                          std::uint32_t category) override;
    void Free(void* p, std::uint32_t category) override;
    void FreeAligned(void* p, std::uint32_t category) override;

    // frames holds kStackDepth entries. Null does nothing; without a capture hook (or with the
    // capture flag clear) the entries are zeros.
    void CaptureAllocationStack(void** frames, std::uint32_t framesToSkip) override;

    // Any thread; the hook applies process-wide. Null removes it.
    static void SetStackCaptureHook(StackCaptureHook hook);

    bool IsCapturing() const { return m_capture; }
    void SetCapturing(bool capture) { m_capture = capture; }

private:
    bool m_capture = true;
    int m_stackDepth = kStackDepth;
};

}  // namespace kor::memory
