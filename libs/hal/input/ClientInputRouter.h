#pragma once

#include "hal/input/InputDevices.h"

#include <atomic>

namespace kor {

class ClientInputHost;
namespace hal {
class MainThreadQueue;
}

// The client's input router: the base router plus the developer console key. The key's code 7331
// never reaches a handler on its way down; it toggles the console on the main thread (with Shift it
// also starts a direct login, with Ctrl it toggles the free camera instead), and the character it
// types is dropped while it is down.
class ClientInputRouter : public hal::InputDevices {
public:
    // host and queue must outlive the router and every task it posted.
    ClientInputRouter(ClientInputHost& host, hal::MainThreadQueue& mainThread);

    void OnKeyDown(std::int32_t key) override;
    void OnKeyUp(std::int32_t key) override;
    void OnChar(std::int32_t code) override;

    bool IsConsoleKeyDown() const { return m_consoleKeyDown.load(std::memory_order_acquire); }

protected:
    void OnAllKeysReleased() override;

private:
    bool ConsoleKeyActs() const;
    void Toggle();

    ClientInputHost& m_host;
    hal::MainThreadQueue& m_mainThread;
    std::atomic<bool> m_consoleKeyDown{false};
};

}  // namespace kor
