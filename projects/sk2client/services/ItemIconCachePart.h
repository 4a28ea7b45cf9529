#pragma once

#include "sk2client/services/GameSubsystem.h"

#include <cstdint>

namespace kor {

class ItemIconCache;
class ShellHost;

// Part ItemIconCache: the item-icon cache over the preload list kept in the store "ObjCache" beside
// the client's settings, drawing with the program's item views and pinning in its sprite cache.
// Without the store the part is inert (no cache). Main thread.
class ItemIconCachePart : public GameSubsystem {
public:
    // Null when inert.
    virtual ItemIconCache* GetCache() = 0;
    // The frame's step: a preload step once the definitions are loaded, then the save check.
    virtual void Step(std::uint64_t nowMs) = 0;
};

SubsystemHandle MakeItemIconCachePart(ShellHost& host);

}  // namespace kor
