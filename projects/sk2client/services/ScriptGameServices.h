#pragma once

#include "sk2client/services/GameServices.h"

#include <memory>

namespace kor {

// The game services with the script machine's parts; every other part comes from fallback. Made
// with their owner: ScriptCache (the compiled scripts of the definition manager), ScriptRunner (the
// runner with the client's variable stores bound, failed scripts reported from a thread of their
// own), PendingUpdateQueue (with the client-variable storage, applied into the change log,
// acknowledging on the server connection) and ChangeRings (the player-variable store with the
// change log; entering 10 or 20 empties the log). Without an owner only ChangeRings is made.
// Main thread.
std::unique_ptr<GameServices> MakeScriptGameServices(GameServices& fallback);

}  // namespace kor
