#pragma once

#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldServices.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kor {

class ShellHost;

// A region to show before the scene manager exists: a map set (the id of its region chunk map
// definition), square bounds and a focus path in fine units with a dwell time in ticks per point.
struct TestRegionPoint {
    float x = 0.0f;
    float z = 0.0f;
    std::uint32_t dwellTicks = 0;
};
struct TestRegion {
    std::int32_t mapSetId = 0;
    LoadedRegion bounds;
    std::vector<TestRegionPoint> path;
};

// "<map-set id>:<min x>,<min z>,<max x>,<max z>:<x>,<z>,<ticks>;<x>,<z>,<ticks>..." (at least one
// point); nothing for any other text.
std::optional<TestRegion> ParseTestRegion(std::string_view text);
// SK2_TEST_REGION as the client found it at start; nothing when unset, or unreadable (logged).
std::optional<TestRegion> ReadTestRegion();

// What one point of the path did: the squares wanted there, requested and released while the
// focus stayed there, and the loaded percentage at the end.
struct RegionStepReport {
    std::size_t wanted = 0;
    std::size_t requested = 0;
    std::size_t released = 0;
    std::int32_t percent = 0;
};

// Part SceneManager until the scene manager exists: with a test region and the definition manager
// running, it makes the region's world through the world holder and moves its focus along the path,
// one focus update per tick, logging each point's report. On the last tick of each frame it loads
// the squares' area environments, prepares the world's frame with the focus as the view and searches
// the roof area from the focus tile (also once the path ends). Everything else it answers with
// nothing.
// Main thread.
class SceneDriverSide : public SceneTickPart {
public:
    virtual const std::vector<RegionStepReport>& GetReports() const = 0;
};

std::unique_ptr<SceneDriverSide> MakeSceneDriverPart(ShellHost& host, std::optional<TestRegion> region);

}  // namespace kor
