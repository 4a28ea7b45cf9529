#pragma once

#include "sk2client/commands/opcodes/CameraSide.h"

#include <memory>

namespace kor {

class ShellHost;

// The camera commands' side over the program's parts: the scene manager part with its cameras, the
// stored camera splines, the back buffer and the interface manager's game view. Main thread.
std::unique_ptr<opcode::CameraSide> MakeProgramCameraSide(ShellHost& host);

}  // namespace kor
