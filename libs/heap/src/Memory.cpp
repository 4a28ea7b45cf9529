#include "heap/Memory.h"

#include "heap/AllocatorStack.h"
#include "heap/Assert.h"
#include "heap/src/FatalReport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kor::memory {
namespace {
using kor::core::detail::IsReportingFatalError;

// Requests before the stack is installed, after it was removed (exit handlers of libraries loaded
// before the program), and while a failure is reported (the allocator that failed is not asked again).
void* AllocateWithoutStack(std::size_t size, std::size_t alignment)
{
    if (!IsReportingFatalError()) {
        if (AllocatorStack* stack = InstallAllocatorStack())
            return stack->Allocate(size, alignment);
    }
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* p = nullptr;
    return posix_memalign(&p, alignment, size ? size : 1) == 0 ? p : nullptr;
}

[[noreturn]] void ReportAllocationFailure(std::size_t size, std::size_t alignment)
{
    char text[1024];
    std::snprintf(text, sizeof text, "Failed to allocate %llu bytes with alignment %llu",
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(alignment));
    // Reporting allocates (the message string, the handler's own work) from the C heap; a failure
    // there too must not recurse.
    if (IsReportingFatalError()) {
        std::fputs(text, stderr);
        std::fputc('\n', stderr);
        std::abort();
    }
    kor::core::detail::BeginFatalErrorReport();
    kor::core::GetAssertHandler()->OnFatal("pMem", "libs/heap/NewCustom", 105, 0, std::string(text));
    std::fflush(stderr);
    std::abort();
}
}  // namespace

void* AllocateAligned(std::size_t size, std::size_t alignment)
{
    AllocatorStack* stack = detail::g_allocatorStack;
    void* p = stack && !IsReportingFatalError() ? stack->Allocate(size, alignment) : AllocateWithoutStack(size, alignment);
    if (!p) [[unlikely]]
        ReportAllocationFailure(size, alignment);
    return p;
}

void* Allocate(std::size_t size) { return AllocateAligned(size, 16); }

void Deallocate(void* p)
{
    if (!p)
        return;
    if (AllocatorStack* stack = detail::g_allocatorStack) [[likely]]
        stack->Free(p);
    else
        std::free(p);
}

}  // namespace kor::memory
