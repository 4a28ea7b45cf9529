#include "hal/input/ClientInputRouter.h"

#include "core/Thread.h"
#include "hal/input/ClientInputHost.h"
#include "hal/input/HeldKeyTable.h"
#include "hal/input/KeyCodes.h"
#include "hal/input/MainThreadQueue.h"

namespace kor {
namespace {

// Main states from the login screen on.
constexpr std::int32_t kMainStateLoginScreen = 10;

}  // namespace

ClientInputRouter::ClientInputRouter(ClientInputHost& host, hal::MainThreadQueue& mainThread)
    : m_host(host), m_mainThread(mainThread)
{
}

void ClientInputRouter::OnKeyDown(std::int32_t key)
{
    if (key != hal::kKeyConsole) {
        InputDevices::OnKeyDown(key);
        return;
    }
    // The console key goes to no handler and is never marked held.
    if (!ConsoleKeyActs())
        return;
    m_consoleKeyDown.store(true, std::memory_order_release);
    if (hal::IsMainThread())
        Toggle();
    else
        m_mainThread.Post([this] { Toggle(); });
}

void ClientInputRouter::OnKeyUp(std::int32_t key)
{
    InputDevices::OnKeyUp(key);
    if (key == hal::kKeyConsole)
        m_consoleKeyDown.store(false, std::memory_order_release);
}

void ClientInputRouter::OnChar(std::int32_t code)
{
    // The character that the console key itself types.
    if (m_consoleKeyDown.load(std::memory_order_acquire))
        return;
    InputDevices::OnChar(code);
}

void ClientInputRouter::OnAllKeysReleased()
{
    // The console code is never held, so a focus loss sends it no release: without this the
    // characters typed after the focus comes back would all be dropped.
    m_consoleKeyDown.store(false, std::memory_order_release);
}

bool ClientInputRouter::ConsoleKeyActs() const
{
    if (hal::HeldKeys().IsHeld(hal::kKeyAlt))
        return true;
    if (m_host.IsEnvironmentEntryZero())
        return false;
    std::optional<std::int32_t> preference = m_host.GetConsoleKeyPreference();
    return preference && *preference != 1;
}

void ClientInputRouter::Toggle()
{
    if (!m_host.IsEnvironmentEntryZero() && m_host.GetMainState() >= kMainStateLoginScreen &&
        hal::HeldKeys().IsHeld(hal::kKeyShift))
        m_host.DirectLogin();
    if (hal::HeldKeys().IsHeld(hal::kKeyCtrl) && m_host.HasSharedLocalPlayer()) {
        m_host.ToggleFreeCamera();
        return;
    }
    if (m_host.HasConsole())
        m_host.ToggleConsole();
}

}  // namespace kor
