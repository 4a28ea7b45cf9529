#pragma once

#include "core/math/Vector.h"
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

// The test region walked by a stand-in local player while no game session runs: once the
// definition manager runs it makes the region's world through the world holder; each tick it places
// the player on the path's current point (the scene manager's focus follows it) and measures what
// the focus update wanted, requested and released, logging each point's report after its dwell
// time. On the last tick of each frame it loads the squares' area environments, prepares the
// world's frame with the point as the view and searches the roof area from its tile (also once the
// path ends). Main thread.
class TestRegionWalk {
public:
    TestRegionWalk(ShellHost& host, TestRegion region);
    ~TestRegionWalk();
    TestRegionWalk(const TestRegionWalk&) = delete;
    TestRegionWalk& operator=(const TestRegionWalk&) = delete;

    // Before the scene manager's tick: the world made when it can be; the player's position (fine
    // units, level 0) while the region's world is current, else nothing.
    std::optional<math::Vector3> BeginTick();
    // After the scene manager's tick with its loaded percentage.
    void EndTick(std::int32_t percent, bool lastTickOfFrame);
    const std::vector<RegionStepReport>& GetReports() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kor
