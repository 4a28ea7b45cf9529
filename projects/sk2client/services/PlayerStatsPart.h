#pragma once

#include "game/forgeline5/config/PlayerStats.h"
#include "sk2client/services/GameSubsystem.h"

namespace kor {

// Part PlayerStats: the local player's stat records by stat id. The game connection's stat messages
// fill them; until those arrive the table is empty and every reader answers 0. Main thread.
class PlayerStatsPart final : public GameSubsystem {
public:
    game::PlayerStats& GetStats() { return m_stats; }

private:
    game::PlayerStats m_stats;
};

}  // namespace kor
