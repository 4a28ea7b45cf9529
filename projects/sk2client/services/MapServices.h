#pragma once

#include "sk2client/services/PartFactory.h"

namespace kor {

// What the client uses of the camera, minimap and world map. Parts: MiniMapMarks, WorldMapHolder,
// CameraPaths. Main thread.
class MapServices : public PartFactory {};

}  // namespace kor
