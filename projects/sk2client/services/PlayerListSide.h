#pragma once

#include "sk2client/services/EntityServices.h"
#include "sk2client/services/GameSubsystem.h"

#include <cstdint>
#include <optional>

namespace kor::game {
class Player;
class PlayerList;
}

namespace kor {

class ShellHost;

// Part PlayerSlots: the player list with the client's side of it. Main thread.
SubsystemHandle MakePlayerListPart(ShellHost& host);

// Main thread. The local player's index from the last login's session (-1 without one); the
// player list of part PlayerSlots (null without the part).
std::int32_t LocalPlayerIndexOf(ShellHost& host);
game::PlayerList* PlayerListOf(ShellHost& host);
// Main thread. The entity in the local player's slot (empty without a session, the part or an
// entity there).
shared_ptr<game::Player> LocalPlayerEntityOf(ShellHost& host);
// Main thread. That entity's level; nothing without it.
std::optional<std::int32_t> LocalPlayerLevelOf(ShellHost& host);
// Main thread. The local player record's rights level: the first byte of a game-world login's
// reply, -1 after a lobby login; nothing without a session.
std::optional<std::int32_t> LocalPlayerRightsOf(ShellHost& host);

// Any thread. The player in a slot as the part's last tick left it (name, level, fine position);
// nothing for a slot without an entity or a part that is not the client's player list.
std::optional<PlayerEntityView> FindPlayerEntityView(GameSubsystem* part, std::int32_t slot);

}  // namespace kor
