#pragma once

#include <chrono>
#include <thread>

namespace kor::hal {

// Polls condition until it holds or timeout has passed; whether it held. The window thread changes
// what the tests look at, so they wait for it rather than sleep.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace kor::hal
