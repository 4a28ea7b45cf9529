#pragma once

#include "sk2client/services/EntityServices.h"
#include "sk2client/services/GameSubsystem.h"

#include <cstdint>
#include <optional>

namespace kor {

class ShellHost;

// Part PlayerSlots: the player list with the client's side of it. Main thread.
SubsystemHandle MakePlayerListPart(ShellHost& host);

// Any thread. The player in a slot as the part's last tick left it (name, level, fine position);
// nothing for a slot without an entity or a part that is not the client's player list.
std::optional<PlayerEntityView> FindPlayerEntityView(GameSubsystem* part, std::int32_t slot);

}  // namespace kor
