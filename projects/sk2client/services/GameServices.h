#pragma once

#include "sk2client/services/PartFactory.h"

namespace kor {

// What the client makes of the script machine, the game script commands and the game connection.
// Parts: ScriptCache, ScriptRunner, PendingUpdateQueue, ChangeRings, DefinitionQueryList,
// PlayerStats, AchievementCache, DbCaches, TextList, ServerConnection, StatusReporter, ChatCodec.
// Main thread.
class GameServices : public PartFactory {};

}  // namespace kor
