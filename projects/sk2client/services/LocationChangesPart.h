#pragma once

#include "game/forgeline5/entities/manager/LocationChangeQueue.h"
#include "sk2client/services/GameSubsystem.h"

namespace kor {

// Part PendingLocationChanges: the server's location changes waiting for their squares, and the
// applied ones kept for the squares' rebuilds; the region of 104 tiles a side around the origin
// until the region messages set it. The scene manager applies them every tick. Main thread.
class LocationChangesPart final : public GameSubsystem {
public:
    game::LocationChangeQueue& GetQueue() { return m_queue; }

private:
    game::LocationChangeQueue m_queue{0, 0, 104};
};

}  // namespace kor
