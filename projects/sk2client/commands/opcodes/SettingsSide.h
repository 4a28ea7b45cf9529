#pragma once

#include "sk2client/commands/opcodes/CommandSides.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kor {
class PreferenceOption;
}  // namespace kor

namespace kor::opcode {

// One archive the content preload tracks: its size, its group count, the groups asked for and,
// of those, the ones present.
struct PreloadArchive {
    bool tracked = true;
    std::uint64_t size = 0;
    std::uint32_t groups = 0;
    std::uint32_t requested = 0;
    std::uint32_t present = 0;
};

// The content preload as its commands read it.
struct PreloadView {
    std::int32_t phase = 0;  // 0..5; from 2 on the archives are counted
    std::vector<PreloadArchive> archives;
    std::uint32_t finishedRequests = 0;
    std::uint32_t requests = 0;
    float percent = 0.0f;       // the tracker's overall percentage
    float speedMiB = 0.0f;      // MiB per second
    std::int32_t presentMiB = 0;  // whole MiB of the tracked archives present now
};

// The machine as the client information record has it.
struct ClientFacts {
    std::int32_t platformKind = 1;
    std::int32_t memoryMiB = 0;
    std::int64_t driverDate = 0;  // Unix time; 0 when the driver information is missing
};

// What the client option commands reach of the client: its preferences' option table and the
// status sender that reports the options to the game server. Main thread.
class SettingsSide {
public:
    virtual ~SettingsSide() = default;
    // The option of a table index (0..43); null outside, and before the preferences exist.
    virtual PreferenceOption* GetOption(std::int32_t id) = 0;
    // "FlickeringEffects", which has no table index; null before the preferences exist.
    virtual PreferenceOption* GetFlickeringEffects() = 0;
    // Sets a table option the preferences' way (clamped, 16 mirrored into 17, 28 carried plus one).
    virtual void SetOption(std::int32_t id, std::int32_t value) = 0;
    // A login to a game world is under way (its display message would race the world's own).
    virtual bool IsGameWorldLoginActive() = 0;
    // The display message (window size and the display options) goes out now.
    virtual void SendDisplaySize() = 0;
    // The option values go out again on the next tick in the game.
    virtual void MarkOptionsChanged() = 0;

    // "AutoSetup", the preset last applied; null before the preferences exist.
    virtual PreferenceOption* GetPresetOption() = 0;
    // Labels "AutoSetup" with preset 1..7 and applies it (1..6 their records, 7 its own rules).
    virtual void ApplyGraphicsPreset(std::int32_t preset) = 0;

    // "WindowMode" (2 windowed, 3 full screen); null before the preferences exist.
    virtual PreferenceOption* GetWindowModeOption() = 0;
    // Sets "WindowMode" with its listeners run even when the value stays.
    virtual void ForceWindowMode(std::int32_t mode) = 0;
    virtual void SetFullscreenSize(std::int32_t width, std::int32_t height) = 0;
    // Enters full screen once "WindowMode" holds 3; false when the window or the switch fails.
    virtual bool EnterFullscreen() = 0;
    // The main window's full-screen style.
    virtual bool IsFullscreen() = 0;
    virtual void LeaveFullscreen() = 0;
    // The whole monitor nearest the main window (width, height); none when it cannot be read.
    virtual std::optional<std::pair<std::int32_t, std::int32_t>> GetMonitorSize() = 0;
    // The render device's vendor class (-1 other).
    virtual std::int32_t GetGpuVendor() = 0;

    // The graphics auto-configuration: 1 until its benchmark has finished, 2 afterwards; its
    // progress in percent (100 when nothing is queued); a start, which runs only from state 1.
    virtual std::int32_t GetAutoSetupState() = 0;
    virtual float GetAutoSetupProgress() = 0;
    virtual void StartAutoSetup() = 0;

    virtual ClientFacts GetClientFacts() = 0;
    // The client's slot among the clients running on the machine (0 the first).
    virtual std::uint32_t GetInstanceNumber() = 0;
    // None while the client has no content preload.
    virtual std::optional<PreloadView> GetPreload() = 0;
    // Without tracking the preload stops updating once it has counted its archives.
    virtual void SetPreloadTracking(bool tracking) = 0;
};

// The settings side of the runner executing state, or null.
inline SettingsSide* GetSettingsSide(game::ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->settings : nullptr;
}

}  // namespace kor::opcode
