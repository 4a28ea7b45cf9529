#pragma once

#include "sk2client/services/PartFactory.h"

namespace kor {

// What the client uses of the interface manager and menus. Parts: MiniMenu, InterfaceManager,
// CutscenePlayer. Main thread.
class InterfaceServices : public PartFactory {};

}  // namespace kor
