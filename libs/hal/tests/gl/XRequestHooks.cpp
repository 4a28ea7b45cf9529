/*
 * Replaces two Xlib functions for the test program: each replacement calls the real function
 * first, then runs the hook a test has stored for it. Storing a hook replaces one that has not run
 * yet, and running it empties the slot, so later calls do nothing extra until a test stores
 * another.
 */
#include "XRequestHooks.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <mutex>
#include <utility>

namespace kor::hal {
namespace {

struct Hooks {
    std::mutex mutex;
    std::function<void()> afterMapRaised;
    std::function<void()> afterWithdraw;
};

Hooks& GetHooks()
{
    static Hooks hooks;
    return hooks;
}

void RunOnce(std::function<void()> Hooks::*slot)
{
    std::function<void()> hook;
    {
        std::lock_guard lock(GetHooks().mutex);
        // The hook leaves its slot under the lock but runs after the lock is released, so a hook
        // may store another one.
        hook = std::exchange(GetHooks().*slot, {});
    }
    if (hook)
        hook();
}

template <class Function>
Function NextInXlib(const char* name)
{
    // RTLD_NEXT skips the definitions in this program; without that the replacement would find and
    // call itself without end.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void RunAfterNextMapRaised(std::function<void()> hook)
{
    std::lock_guard lock(GetHooks().mutex);
    GetHooks().afterMapRaised = std::move(hook);
}

void RunAfterNextWithdraw(std::function<void()> hook)
{
    std::lock_guard lock(GetHooks().mutex);
    GetHooks().afterWithdraw = std::move(hook);
}

}  // namespace kor::hal

extern "C" __attribute__((visibility("default"))) int XMapRaised(Display* display, Window window)
{
    static const auto xlibMapRaised = kor::hal::NextInXlib<int (*)(Display*, Window)>("XMapRaised");
    const int result = xlibMapRaised(display, window);
    kor::hal::RunOnce(&kor::hal::Hooks::afterMapRaised);
    return result;
}

extern "C" __attribute__((visibility("default"))) Status XWithdrawWindow(Display* display, Window window, int screen)
{
    static const auto xlibWithdraw = kor::hal::NextInXlib<Status (*)(Display*, Window, int)>("XWithdrawWindow");
    const Status result = xlibWithdraw(display, window, screen);
    kor::hal::RunOnce(&kor::hal::Hooks::afterWithdraw);
    return result;
}
