#pragma once

#include "sk2client/services/GameServices.h"

#include <memory>

namespace kor {

// The game services with the real server connection: Create(ServerConnection) makes the game
// protocol's server connection (a main-state listener, ticked by the client controller, with the
// container handlers and consume-only stand-ins for the messages whose handlers have not come yet);
// every other part comes from fallback. The server connection follows the main state from its
// notifications; a main-state change it asks for (a lost connection) is only logged for now, since
// no stream opens before the login exists. Main thread.
std::unique_ptr<GameServices> MakeNetGameServices(GameServices& fallback);

}  // namespace kor
