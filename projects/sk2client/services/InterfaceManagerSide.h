#pragma once

#include "sk2client/services/GameSubsystem.h"

namespace kor {

class ShellHost;

// Part InterfaceManager: the interface manager of the client over the client's sides: the main
// state, the definition manager's interface table and client settings record (defaults file 1:
// login-screen then lobby interface id), the boot mode and the launcher, the window size in
// interface units. Until the script runner exists, hook requests and load hooks are counted and
// dropped. Main thread.
SubsystemHandle MakeInterfaceManagerPart(ShellHost& host);
// Part FrameView: the client's frame update over the program's parts.
SubsystemHandle MakeFrameViewPart(ShellHost& host);

}  // namespace kor
