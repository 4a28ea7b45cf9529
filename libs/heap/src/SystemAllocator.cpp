#include "heap/SystemAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace kor::memory {
namespace {
std::atomic<StackCaptureHook> g_captureHook{nullptr};
}  // namespace

void* SystemAllocator::Allocate(std::uint64_t size, std::uint32_t, std::uint32_t)
{
    return std::malloc(size ? size : 1);
}

void* SystemAllocator::AllocateAligned(std::uint64_t size, std::uint32_t, std::uint64_t alignment, std::uint32_t)
{
    // malloc already aligns every block for any fundamental type; its path is the shorter one.
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size ? size : 1);
    // A power of two past that is a multiple of the pointer size, as posix_memalign wants; a
    // zero-byte request still gets a unique block.
    void* p = nullptr;
    if (posix_memalign(&p, alignment, size ? size : 1) != 0)
        return nullptr;
    return p;
}

void SystemAllocator::Free(void* p, std::uint32_t) { std::free(p); }

void SystemAllocator::FreeAligned(void* p, std::uint32_t) { std::free(p); }

void SystemAllocator::CaptureAllocationStack(void** frames, std::uint32_t framesToSkip)
{
    if (!frames)
        return;
    std::memset(frames, 0, sizeof(void*) * static_cast<std::size_t>(m_stackDepth));
    StackCaptureHook hook = g_captureHook.load(std::memory_order_acquire);
    if (m_capture && hook)
        hook(frames, m_stackDepth, static_cast<int>(framesToSkip));
}

void SystemAllocator::SetStackCaptureHook(StackCaptureHook hook) { g_captureHook.store(hook, std::memory_order_release); }

}  // namespace kor::memory
