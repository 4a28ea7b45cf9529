#pragma once

#include "sk2client/services/GameSubsystem.h"

namespace kor {

class ShellHost;

// Part SharedObjectCaches: the sprite-set cache over the program's sprite cache, the content client
// and the gameplay defaults, with the overhead sprite source of the mark and bar lists over it. Made
// at game start; the cache is made on the first frame that finds all three when they came later.
// Logs once when the text's inline images are installed. Main thread.
SubsystemHandle MakeSpriteSetCachePart(ShellHost& host);

}  // namespace kor
