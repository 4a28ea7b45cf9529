#include "heap/AllocatorStack.h"

#include "heap/SystemAllocator.h"
#include "heap/ThreadId.h"

#include <cstdlib>
#include <new>

namespace kor::memory {
namespace detail {
AllocatorStack* g_allocatorStack = nullptr;
SystemAllocator* g_systemAllocator = nullptr;
}  // namespace detail

namespace {
bool g_removed = false;

AllocatorStack* CreateAllocatorStack()
{
    // Registered before anything else of the program, so it runs after every other exit handler.
    std::atexit(RemoveAllocatorStack);
    kor::hal::RecordMainThreadId();

    // Both live in C heap memory of their own: the stack cannot allocate through itself.
    void* allocatorMemory = std::malloc(sizeof(SystemAllocator));
    void* stackMemory = std::malloc(sizeof(AllocatorStack));
    if (!allocatorMemory || !stackMemory)
        std::abort();
    auto* system = new (allocatorMemory) SystemAllocator();
    auto* stack = new (stackMemory) AllocatorStack(system);
    detail::g_systemAllocator = system;
    detail::g_allocatorStack = stack;
    return stack;
}

// The first static initialiser of the program (lowest priority number allowed to programs).
struct AllocatorStackInstaller {
    AllocatorStackInstaller() { InstallAllocatorStack(); }
};
__attribute__((init_priority(101))) AllocatorStackInstaller g_installer;
}  // namespace

AllocatorStack* InstallAllocatorStack()
{
    if (g_removed)
        return nullptr;
    // Thread-safe creation even if a library starts threads that allocate before our initialisers.
    static AllocatorStack* const stack = CreateAllocatorStack();
    return stack;
}

void RemoveAllocatorStack()
{
    AllocatorStack* stack = detail::g_allocatorStack;
    if (!stack || g_removed)
        return;

    IAllocator* top = stack->TopAllocator();
    if (top->HasOpenAllocations())
        top->ReportOpenAllocations();
    if (top != stack->DefaultAllocator()) {
        top->Finish();
        stack->PopAllocator();
        delete top;
    }

    // Threads that are still running when the exit handlers run (pool threads nobody stopped) and
    // exit handlers of libraries loaded before the program still free and allocate after this. The
    // stack and the system allocator therefore stay in place, pointing at the C heap where every
    // block came from; the process releases their few bytes.
    g_removed = true;
}

}  // namespace kor::memory
