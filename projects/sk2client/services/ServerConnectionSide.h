#pragma once

#include "sk2client/services/GameSubsystem.h"

namespace kor {

class ShellHost;

// The game protocol's server connection as the client's part: a main-state listener, ticked by the
// client controller, with the container, variable, component property and interface handlers and
// consume-only stand-ins for the messages whose handlers have not come yet. A lost connection sets
// the client's main state through host, which must outlive the part. Main thread.
SubsystemHandle MakeServerConnectionPart(ShellHost& host);

}  // namespace kor
