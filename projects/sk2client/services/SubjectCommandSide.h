#pragma once

#include "sk2client/commands/opcodes/SubjectSide.h"
#include "ui/SubjectMounts.h"

#include <memory>

namespace kor {

class ShellHost;

// The subject and screen-position commands' side over the program's parts: the NPC and player
// lists, the ground item map, the item and NPC definitions and the mini menu. The program keeps no
// scenery lookup, world view matrices or ground heights yet: locations are not found, projections
// give the viewport's origin, and the camera gives no direction. The fading-object ids are the
// world markers' look (part FadingObjects). Main thread.
std::unique_ptr<opcode::SubjectSide> MakeProgramSubjectSide(ShellHost& host);

// Where the server's subject-bound mounts find their subjects: the NPC list, the player list and
// the session's local player, the ground item map, and the script runner for their triggers. No
// scenery is found (the program keeps no scenery containers yet). Main thread.
std::unique_ptr<ui::MountSubjectWorld> MakeProgramMountWorld(ShellHost& host);

}  // namespace kor
