#pragma once

#include <cstdint>
#include <optional>

namespace kor {

// What the client's input router asks of the client for the console key.
class ClientInputHost {
public:
    virtual ~ClientInputHost() = default;

    // Input thread: whether the launch arguments name environment entry 0 (the live one).
    virtual bool IsEnvironmentEntryZero() const = 0;
    // Input thread: the preference "ConsoleKey"; nothing when the preferences do not exist yet.
    virtual std::optional<std::int32_t> GetConsoleKeyPreference() const = 0;

    // The rest runs on the main thread.
    virtual std::int32_t GetMainState() const = 0;
    virtual void DirectLogin() = 0;
    // The client has a local player record that at least two owners hold.
    virtual bool HasSharedLocalPlayer() const = 0;
    virtual void ToggleFreeCamera() = 0;
    virtual bool HasConsole() const = 0;
    virtual void ToggleConsole() = 0;
};

}  // namespace kor
