#pragma once

#include "game/forgeline5/camera/CameraPath.h"
#include "sk2client/services/GameSubsystem.h"

namespace kor {

// Part CameraPaths: the client's two stored camera splines that scripts fill key by key and then
// play along. They outlive main-state changes.
class CameraPathsPart final : public GameSubsystem {
public:
    game::CameraSplineSlots& GetSlots() { return m_slots; }

private:
    game::CameraSplineSlots m_slots;
};

}  // namespace kor
