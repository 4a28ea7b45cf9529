#pragma once

#include "game/forgeline5/script/ScriptRunner.h"
#include "game/forgeline5/script/ScriptState.h"
#include "ui/components/InterfaceAnimation.h"

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <vector>

namespace kor::config {
class DefinitionManager;
}  // namespace kor::config

namespace kor::game {
class DbIndexCache;
class ScriptQueue;
struct PlayerStats;
struct SlotTable;
struct MemberTables;
}  // namespace kor::game

namespace kor::ui {
class InterfaceManager;
}  // namespace kor::ui

namespace kor::net {
class HuffmanCodec;
}  // namespace kor::net

namespace kor::opcode {

// Where a component setter notes that a script changed a property the server also sets: the
// pending-update queue holds the server's values of that kind for that component back for 500 ms.
// Kinds: 6 colour, 7 hidden flag, 8 model angles and zoom, 9 shown object, 10 model offsets, 11
// position. Main thread.
class LocalChangeRecorder {
public:
    virtual ~LocalChangeRecorder() = default;
    virtual void MarkLocalChange(std::int32_t kind, std::int32_t componentId) = 0;
};

// The client controller's input state of the current tick.
struct InputState {
    // Bit 0 shift, bit 1 alt, bit 2 control, bit 3 the system keys.
    std::uint32_t modifiers = 0;
    // Buttons 0, 1 and 2: nonzero while held.
    std::array<std::uint8_t, 3> buttons{};
    // Window pixels.
    float mouseX = 0.0f;
    float mouseY = 0.0f;
};

// The local player's entity as the commands read it: its level (plane) and position in fine units
// (512 a tile).
struct LocalPlayerView {
    std::int32_t level = 0;
    float x = 0.0f;
    float height = 0.0f;
    float z = 0.0f;
    // The appearance's gender (1: the second form), else the record's; -1 without a record.
    std::int32_t gender = -1;
};

// What the commands reach beyond the script state; one per client, owned by the program and handed
// to its runner (ScriptRunner::m_commandSides). A null member means the client has no such part:
// the commands that need it fail with status 5. Main thread.
struct CommandSides {
    ui::InterfaceManager* interfaces = nullptr;
    LocalChangeRecorder* localChanges = nullptr;
    game::ScriptQueue* scriptQueue = nullptr;
    // The client tick now; the queue's pass of this tick is still to come while the queue's last pass
    // is below it.
    std::function<std::uint32_t()> tickNumber;
    // The client's 15-bit generator of the C run time (seeded once at start-up).
    std::function<std::int32_t()> crtRandom;
    // The Gaussian deviates' generator: one per client, the default seed, never seeded again.
    std::mt19937 gaussianRandom;
    // The deep link ids the client was started with; a cleared entry holds -1.
    std::vector<std::int32_t> deepLinkIds;
    std::function<InputState()> inputState;
    // Whether the main window exists, has a handle and holds the keyboard focus; none: it has not.
    std::function<bool()> windowHasFocus;
    // The local player's entity; null while there is none.
    const LocalPlayerView* localPlayer = nullptr;
    // The wall clock in whole seconds since 1970 (UTC); none: the clock commands fail.
    std::function<std::int64_t()> clockSeconds;
    // The client's clock offset in milliseconds, added by the day commands (0: nothing sets it).
    std::int64_t clockOffsetMs = 0;
    // The client's language entry (0-6); none: 0.
    std::function<std::int32_t()> language;
    // The local player's stat records by stat id, the slot table and the member tables; null: none
    // received (every reader answers 0).
    const game::PlayerStats* stats = nullptr;
    const game::SlotTable* slotTable = nullptr;
    const game::MemberTables* memberTables = nullptr;
    // Whether the login reply put the player on a members' world.
    bool membersWorld = false;
    // The animation curves of the interface animations, by index; null: none loaded.
    const ui::EasingCurveTable* animationCurves = nullptr;
    // The chat text codec (its table may load late); null: the client has none and the chat send
    // commands fail.
    net::HuffmanCodec* chatCodec = nullptr;
    // The send gate of open and private chat: false drops the message; none: every message goes.
    std::function<bool()> chatAllowed;
    // Queues a client message (opcode, then the body with its own length field) on the active
    // connection; nothing when none is up.
    std::function<void(std::int32_t opcode, std::span<const std::uint8_t> body)> sendMessage;
    // The game definitions; null: none loaded (lookups read each type's empty definition).
    config::DefinitionManager* definitions = nullptr;
    // The database index records over the definitions' index files; null: no index.
    game::DbIndexCache* dbIndexes = nullptr;
};

// The sides of the runner executing state, or null.
inline CommandSides* GetCommandSides(game::ScriptState& state)
{
    return state.m_runner ? state.m_runner->m_commandSides : nullptr;
}

}  // namespace kor::opcode
