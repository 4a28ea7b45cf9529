#pragma once

#include "sk2client/services/GameSubsystem.h"

namespace kor::ui {
class MouseOverSource;
}

namespace kor {

class ShellHost;

// Part MiniMenu: the right-click menu over the client. It attaches to the interface manager once that
// exists (the walk then fills it, its texts are loaded), is emptied by the controller's tick and
// updated after the interfaces. The tick's press is the manager's pointer sample; the always-open
// flag and the wiki sprite and cursor come from the gameplay defaults; wiki addresses are checked
// and form-encoded by the client's URL texts. Main thread.
SubsystemHandle MakeMiniMenuPart(ShellHost& host);

// What the mouse-over text components show: the program's menu once it is attached.
ui::MouseOverSource& GetMenuMouseOverSource();

}  // namespace kor
