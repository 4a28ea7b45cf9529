#pragma once

#include "ui/InterfaceDrawing.h"

#include <memory>

namespace kor {

class ShellHost;

// The interface drawing's overlays in the program: the 2-D cutscene player's frame step, the mini
// menu's click cross, open menu and cursor (the menu part's share once it is attached), and the
// custom-cursor and vertical-sync options of the preferences (before the game start: no custom
// cursor, interval 1). Nothing of the loading overlay, text overlay or console is drawn through it
// yet. Parts are looked up at each call, so none is kept past its life. Main thread.
std::unique_ptr<ui::InterfaceOverlaySide> MakeProgramOverlaySide(ShellHost& host);

}  // namespace kor
