#pragma once

#include <atomic>
#include <cstdint>

namespace kor {

class ClientController;
class Preferences;
class ShellHost;

// Process-wide switches that option handlers set and the texture, entity and shadow code read.
// Any thread.
struct OptionSwitches {
    // Texture quality: high (Texturing 2), and the two medium switches (Texturing 1).
    std::atomic<bool> textureHigh{false};
    std::atomic<bool> textureMediumA{false};
    std::atomic<bool> textureMediumB{false};
    // Custom player models: {30, 50, 70, 0}[CustomPlayerModelCount] and whether any are allowed.
    std::atomic<std::int32_t> customPlayerModelLimit{0};
    std::atomic<bool> customModelsAllowed{false};
    std::atomic<bool> shadowSettingsChanged{false};
    // The thread-pool single-thread switch: the game view's picking runs on the calling thread.
    std::atomic<bool> singleThread{false};

    // Made once, on first use, whichever thread comes first.
    static OptionSwitches& Get();
};

// The haptic-feedback state: "HapticFeedback" sets enabled; the interfaces' drag code and the mini
// menu read it. Made once, on first use from any thread; lives until the process ends.
struct HapticState {
    std::atomic<bool> enabled{false};
    std::atomic<std::int32_t> value{0};

    static HapticState& Get();
};

// The option-change wiring of the game start: one listener per option of the table (beside the
// implementation), the "GroundBlending" readiness, and the replay of changes made before. Running
// it again replaces the handlers. Main thread; everything given outlives the preferences' options.
void SubscribeOptionChanges(Preferences& preferences, ShellHost& host, ClientController* controller);

// The audio manager's report (message 67, the value big-endian): on the lobby connection in states
// 20 and 23 when it is connected, else on the game connection when connected, else on the fallback
// connection when it exists. Main thread.
void SendAudioReport(ShellHost& host, std::uint32_t value);

// Whether a 24-bit entity id names the local player record's id: the same low 16 bits and the same
// bits 16 to 23.
bool IsLocalPlayerId(std::int32_t recordId, std::int32_t entityId);

}  // namespace kor
