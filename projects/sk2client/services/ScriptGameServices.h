#pragma once

#include "sk2client/services/GameServices.h"

#include <memory>

namespace kor {

// The game services with the script machine's parts: Create(ChangeRings) makes the player-variable
// store with the change log (a main-state listener: entering 10 or 20 empties the log); every other
// part comes from fallback. Main thread.
std::unique_ptr<GameServices> MakeScriptGameServices(GameServices& fallback);

}  // namespace kor
