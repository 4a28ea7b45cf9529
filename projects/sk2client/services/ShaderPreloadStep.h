#pragma once

#include <cstdint>
#include <optional>

namespace kor {

class ShellHost;

// The program manager's preload list as the client's frame update drives it: the list is asked
// for once, when the loading screen has gone (the programs would compete with the loading for the
// first frames otherwise); then each frame notes how far the preload has come (the frame update
// shows it on the status line) and builds one program. Main thread.
class ShaderPreloadStep {
public:
    explicit ShaderPreloadStep(ShellHost& host) : m_host(host) {}
    // Once per frame; nothing without a program manager.
    void Run();

    // The percentage this frame's run showed; none when the preload is not running.
    std::optional<std::int32_t> GetShownPercent() const { return m_shownPercent; }

private:
    ShellHost& m_host;
    bool m_listRequested = false;
    std::optional<std::int32_t> m_shownPercent;
};

}  // namespace kor
