#pragma once

#include "sk2client/services/GameSubsystem.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kor::graphics {
struct FontMetrics;
}
namespace kor::ui {
class MouseOverSource;
}

namespace kor {

class ShellHost;

// Part MiniMenu: the right-click menu over the client. It attaches to the interface manager once that
// exists (the walk then fills it, its texts are loaded), is emptied by the controller's tick and
// updated after the interfaces. The tick's press is the manager's pointer sample; the always-open
// flag and the wiki sprite and cursor come from the gameplay defaults; wiki addresses are checked
// and form-encoded by the client's URL texts and handed to the desktop's opener. The scripted menu's
// triggers and the targeting hook run on the client's script runner. Main thread.
// Its fonts are the program's text system's; texts are drawn through the interface drawing's fonts.
SubsystemHandle MakeMiniMenuPart(ShellHost& host);

// The metrics of a loaded font by id; null while it is not loaded.
using MenuFontSource = std::function<const graphics::FontMetrics*(std::int32_t fontId)>;
SubsystemHandle MakeMiniMenuPart(ShellHost& host, MenuFontSource fonts);
// What opens a checked address (the desktop's opener in the program); true when it was handed on.
using MenuUrlOpener = std::function<bool(const std::string& url)>;
SubsystemHandle MakeMiniMenuPart(ShellHost& host, MenuFontSource fonts, MenuUrlOpener opener);

// What the mouse-over text components show: the program's menu once it is attached.
ui::MouseOverSource& GetMenuMouseOverSource();

}  // namespace kor
