#pragma once

#include "content/kx5/Kx5Buffer.h"
#include "ui/InterfaceDrawing.h"

#include <memory>

namespace kor::ui {
class InterfaceManager;
}

namespace kor {

class ShellHost;

// The interface cursors in the program: the pointer as the manager's walk sampled it (none without
// a mouse), cursor definitions (config type 33) with the first picture of their sprite set in the
// sprite archive, and the main window's cursor through the host. A definition or sprite set still
// loading, or definitions not ready, is pending; a missing one is missing. Main thread; host and
// manager outlive it.
// The first picture of a sprite-set file with its place on the canvas and the hot spot; false when
// the file does not decode or holds no picture.
bool DecodeCursorFrame(const Kx5BufferRef& spriteSet, std::int32_t hotX, std::int32_t hotY, ui::CursorFrame& out);

std::unique_ptr<ui::InterfaceCursorSide> MakeProgramCursorSide(ShellHost& host, const ui::InterfaceManager& manager);

}  // namespace kor
