#pragma once

#include <cstdint>

namespace kor {
class PreferenceOption;
}  // namespace kor

namespace kor::opcode {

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
};

}  // namespace kor::opcode
