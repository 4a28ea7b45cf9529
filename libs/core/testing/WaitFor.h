#pragma once

#include <chrono>
#include <thread>

namespace kor::core::testing {

// Waits until pred holds, checking whenever the calling thread gets the CPU again; false when the
// real-time limit (a safety net only) runs out. For the tests of any library.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace kor::core::testing
