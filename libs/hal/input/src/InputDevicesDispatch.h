#pragma once

#include "hal/input/InputDevices.h"

// The two dispatch rules, shared by the router's source files.
namespace kor::hal {

// Marks a walk over the named handlers; the caller holds the router's mutex.
class InputDevices::ChainWalk {
public:
    explicit ChainWalk(InputDevices& router) : m_router(router) { ++m_router.m_chainDepth; }
    ~ChainWalk() { m_router.LeaveChain(); }
    ChainWalk(const ChainWalk&) = delete;
    ChainWalk& operator=(const ChainWalk&) = delete;

private:
    InputDevices& m_router;
};

// Under the router's mutex: every named handler in name order until one consumes, then the current
// handler. Entries unregistered during the walk are skipped and erased when the outermost walk ends.
template <InputEvent E, class... A>
InputDevices::ChainResult InputDevices::RaiseChain(A... args)
{
    std::lock_guard lock(m_lock);
    ChainWalk walk(*this);

    for (auto it = m_named.begin(); it != m_named.end(); ++it) {
        if (it->second && it->second->template Raise<E>(args...))
            return {true, true};
    }
    InputHandler* current = m_current.load(std::memory_order_acquire);
    if (current && current->template Raise<E>(args...))
        return {true, false};
    return {};
}

// The current handler alone, without the router's mutex.
template <InputEvent E, class... A>
bool InputDevices::RaiseCurrent(A... args)
{
    InputHandler* current = m_current.load(std::memory_order_acquire);
    return current && current->template Raise<E>(args...);
}

}  // namespace kor::hal
