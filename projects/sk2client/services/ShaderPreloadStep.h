#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kor {

class ShellHost;

// The program manager's preload list as the client's frame update drives it: the list is asked
// for once, when the loading screen has gone (the programs would compete with the loading for the
// first frames otherwise); then each frame shows how far the preload has come as the status
// message and builds one program. Main thread.
class ShaderPreloadStep {
public:
    static constexpr std::int32_t kStatusPriority = 20;

    explicit ShaderPreloadStep(ShellHost& host) : m_host(host) {}
    // Once per frame; nothing without a program manager.
    void Run();

    // "Pre-loading shaders...<percent>%" in the interface language (English where it has no text).
    static std::string StatusText(std::int32_t language, std::int32_t percent);
    // The percentage this frame's run showed; none when the preload is not running.
    std::optional<std::int32_t> GetShownPercent() const { return m_shownPercent; }

private:
    ShellHost& m_host;
    bool m_listRequested = false;
    std::optional<std::int32_t> m_shownPercent;
};

}  // namespace kor
