#pragma once

#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldServices.h"

#include <cstdint>
#include <memory>

namespace kor {

class ShellHost;
namespace graphics {
struct ToneMapSettings;
}
namespace game {
class WorldInstanceHolder;
class WorldMapAreaList;
}

// Part WorldHolder: the client's world-instance holder (no world until a region is made) with the
// world's side of the draw distance, brightness and session reset. Its squares load through the
// square load step: terrain (built on the asset pool), environment zones and scenery containers;
// placements, lights and scenery models are not read yet. Main thread.
class WorldHolderSide : public WorldHolderPart {
public:
    virtual game::WorldInstanceHolder& GetHolder() = 0;
    // Makes the current world's bounds (or none) what the loaded region answers, after a world
    // was made or dropped through the holder.
    virtual void PublishRegion() = 0;
};

// The part over the definition manager the host holds (asked when squares need zone records) and
// the program's content client; the render device's buffer pools are warmed when a device exists.
std::unique_ptr<WorldHolderSide> MakeWorldHolderPart(ShellHost& host);

// The client's world services: part WorldHolder is the side above; the loaded region is the
// current world's square bounds.
WorldServices& GetWorldHolderServices();

// The live world holder's world-map area list; null while no world holder part exists.
game::WorldMapAreaList* GetProgramWorldMapAreas();

// The live world's environment colour remaps into the renderer's tone-map settings at frame time
// now (ns), before the settings refresh; nothing while no world holder part exists.
void SyncEnvironmentRemaps(graphics::ToneMapSettings& toneMap, std::uint64_t now);

}  // namespace kor
