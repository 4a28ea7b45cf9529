/*
 * Walks a focus point along a path through one map region and measures which squares load and
 * unload on the way. The region comes as text from an environment variable and is checked field by
 * field; nothing is walked unless all of it parses. Each tick is a pair of calls: BeginTick makes
 * the world when it can, records the loaded squares and gives the focus position, then the scene
 * manager moves the focus, and EndTick compares the squares again. The ticks at a path point add
 * up to one report, and the world comes from the shared world holder.
 */
#include "sk2client/services/TestRegionWalk.h"

#include "core/log/Logger.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/SquareZoneList.h"
#include "game/forgeline5/world/SquareEnvironmentLoader.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "sk2client/services/ConfigTypes.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/WorldHolderSide.h"

#include <charconv>
#include <cstdlib>
#include <set>
#include <string>

namespace kor {
namespace {

constexpr const char* kTestRegionVariable = "SK2_TEST_REGION";
// Region chunk maps (the map sets' substitution tables).
// Path points and bounds are bounded so that a stray variable cannot make a huge world or list.
constexpr std::size_t kMaxPathPoints = 64;
constexpr std::int32_t kMaxSquare = 255;

// Accepts the text only when the whole of it is one number: "12" passes, while "12a", " 12", "+12"
// and an empty text fail, as does a value too large for T. An unsigned T also refuses a minus
// sign, which keeps dwell times from going negative.
template <class T>
bool ParseNumber(std::string_view text, T& out)
{
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, out);
    return error == std::errc() && ptr == end;
}

// Returns at least one part and keeps empty ones, so "a,,b" gives three parts and a trailing
// separator adds an empty last one. That is why a path ending in ';' is refused later. The parts
// are views into the caller's text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

using SquareSet = std::set<std::pair<std::int32_t, std::int32_t>>;

// Copies coordinates instead of keeping slot pointers, so a set taken before the tick can still be
// compared after squares were released.
SquareSet LoadedSquares(game::World& world)
{
    SquareSet squares;
    world.ForEachLoadedSquare([&squares](game::SquareSlot& slot) {
        squares.emplace(static_cast<std::int32_t>(slot.square->GetSquareX()),
                        static_cast<std::int32_t>(slot.square->GetSquareZ()));
    });
    return squares;
}

}  // namespace

class TestRegionWalk::Impl {
public:
    // The host is kept by reference and must outlive the walk. Its parts are looked up at each use
    // because they may not exist yet when the walk is made.
    Impl(ShellHost& host, TestRegion region) : m_host(host), m_region(std::move(region)) {}

    std::optional<math::Vector3> BeginTick()
    {
        game::World* world = GetWorld();
        // A finished walk without a world has nothing left to try, so MakeWorld is not called
        // again.
        if (!world && (m_finished || !MakeWorld()))
            return std::nullopt;
        world = GetWorld();
        if (!world)
            return std::nullopt;
        // Once finished, m_point is one past the end, so the last point is read through back().
        // Both reads need a path with at least one point, which ParseTestRegion ensures.
        const TestRegionPoint& point = m_finished ? m_region.path.back() : m_region.path[m_point];
        if (!m_finished)
            m_before = LoadedSquares(*world);
        return math::Vector3{point.x, 0.0f, point.z};
    }

    void EndTick(std::int32_t percent, bool lastTickOfFrame)
    {
        game::World* world = GetWorld();
        if (!world)
            return;
        if (m_finished) {
            // The player stays on the path's last point; frames are still prepared there.
            if (lastTickOfFrame)
                PrepareFrame(*world, m_region.path.back());
            return;
        }
        const TestRegionPoint& point = m_region.path[m_point];
        const SquareSet after = LoadedSquares(*world);
        // With (50,50) and (50,51) loaded before and (50,51) and (50,52) after, this tick adds one
        // requested and one released. A square that comes and goes within the tick is not seen.
        for (const auto& square : after)
            m_report.requested += m_before.count(square) ? 0 : 1;
        for (const auto& square : m_before)
            m_report.released += after.count(square) ? 0 : 1;
        // Wanted and percent are overwritten each tick, so the report ends with their last values,
        // while requested and released are sums over the stay.
        m_report.wanted = world->GetWantedList().size();
        m_report.percent = percent;
        if (lastTickOfFrame)
            PrepareFrame(*world, point);
        // The count is raised before the test: a dwell of 3 reports on the third tick, and a dwell
        // of 0 still takes one tick, the same as 1.
        if (++m_ticksAtPoint < point.dwellTicks)
            return;
        core::Logger::Get().Write("world focus " + std::to_string(m_point + 1) + " (" +
                                      std::to_string(static_cast<std::int64_t>(point.x)) + ", " +
                                      std::to_string(static_cast<std::int64_t>(point.z)) +
                                      "): " + std::to_string(m_report.wanted) + " squares wanted, " +
                                      std::to_string(m_report.requested) + " requested, " +
                                      std::to_string(m_report.released) + " released, " +
                                      std::to_string(m_report.percent) + " % loaded, " + GroundText(*world, point),
                                  kLogInfo);
        // The counters start again from zero here, so no change is charged to two points.
        m_reports.push_back(m_report);
        m_report = {};
        m_ticksAtPoint = 0;
        if (++m_point == m_region.path.size())
            m_finished = true;
    }

    const std::vector<RegionStepReport>& GetReports() const { return m_reports; }

private:
    // The level-0 ground height under the focus as the world's ground query answers it.
    static std::string GroundText(game::World& world, const TestRegionPoint& point)
    {
        std::int32_t height = 0;
        // The height is meaningful only when the result is ready; pending and missing ground get
        // their own texts instead of a misleading 0.
        const LoadResult& result = world.GetGround().GetGroundHeight(height, 0, static_cast<std::int32_t>(point.x),
                                                                     static_cast<std::int32_t>(point.z), 0, 0);
        if (result.IsReady())
            return "ground " + std::to_string(height);
        return result.IsPending() ? "ground pending" : "no ground";
    }

    WorldHolderSide* GetSide() const { return m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder); }
    // The region's world while it is current (a session reset drops it for good).
    game::World* GetWorld() const
    {
        WorldHolderSide* side = GetSide();
        // Until MakeWorld has succeeded, a world someone else made current in the same holder is
        // not taken for the region's.
        return side && m_made ? side->GetHolder().GetCurrentWorld() : nullptr;
    }

    config::DefinitionManager* GetManager() const
    {
        auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        return definitions ? definitions->GetManager() : nullptr;
    }

    // What the frame update does until it exists: the squares' area environments loaded, the
    // frame prepared with the focus as the view (level 0) and the roof area searched from the
    // focus tile (logged when the marked count changes).
    void PrepareFrame(game::World& world, const TestRegionPoint& point)
    {
        if (config::DefinitionManager* manager = GetManager())
            game::LoadSquareEnvironments(manager->GetContent(), world);
        world.PrepareFrame({0, point.x, 0.0f, point.z}, static_cast<float>(world.GetDrawDistance()));
        // Gives each prepared frame its own id for the roof search.
        ++m_frameId;
        // A tile is 512 fine units wide, so x = 1300 lies in tile 2. The division truncates toward
        // zero, which equals rounding down because parsed coordinates are never negative.
        const auto tileX = static_cast<std::int32_t>(point.x) / 512;
        const auto tileZ = static_cast<std::int32_t>(point.z) / 512;
        world.UpdateRoofArea(m_frameId, {0, tileX, tileZ});
        const std::int32_t marked = world.GetRoofGrid().GetMarkedCount();
        if (marked != m_roofMarked) {
            m_roofMarked = marked;
            core::Logger::Get().Write("roof: " + std::to_string(marked) + " tiles marked above tile (" +
                                          std::to_string(tileX) + ", " + std::to_string(tileZ) + ")",
                                      kLogInfo);
        }
    }

    // The region's world once the definitions run and its map set is loaded; false until then (or
    // for good when the map set does not exist, logged once).
    bool MakeWorld()
    {
        WorldHolderSide* holderSide = GetSide();
        if (!holderSide)
            return false;
        WorldHolderSide& side = *holderSide;
        if (m_made)
            return false;  // the world was dropped (session reset): the path is not walked again
        config::DefinitionManager* manager = GetManager();
        if (!manager || manager->GetState() != config::DefinitionManager::kLoaded)
            return false;
        config::DefinitionList* list = manager->GetList(kMapSetConfigType);
        auto* policy = list ? list->GetPolicyOf<game::RegionChunkMap>() : nullptr;
        const LoadResult* status = nullptr;
        const shared_ptr<game::RegionChunkMap>* table = policy ? &policy->Get(m_region.mapSetId, &status) : nullptr;
        if (!table || !*table) {
            // Pending means asking again on the next tick. Any other outcome is final, including a
            // missing definition list or policy, which leaves status null.
            if (status && status->IsPending())
                return false;
            core::Logger::Get().Write("test region: map set " + std::to_string(m_region.mapSetId) +
                                          " has no region chunk map definition; no world is made",
                                      kLogWarning);
            // Stops BeginTick from coming back here, so the warning is written once. With m_made
            // still false, GetWorld stays null and EndTick does nothing.
            m_finished = true;
            return false;
        }
        const LoadedRegion& b = m_region.bounds;
        side.GetHolder().CreateWorld(*table, b.minX, b.minZ, b.maxX, b.maxZ);
        // Must follow CreateWorld, since the published region is read from the holder's current
        // world.
        side.PublishRegion();
        m_made = true;
        core::Logger::Get().Write("world: squares (" + std::to_string(b.minX) + ", " + std::to_string(b.minZ) +
                                      ") to (" + std::to_string(b.maxX) + ", " + std::to_string(b.maxZ) +
                                      ") of map set " + std::to_string(m_region.mapSetId),
                                  kLogInfo);
        return side.GetHolder().GetCurrentWorld() != nullptr;
    }

    ShellHost& m_host;
    TestRegion m_region;
    SquareSet m_before;
    // Set once and never cleared; it both lets GetWorld answer and prevents a second world.
    bool m_made = false;
    // True after the last point's dwell time, or when the map set has no chunk map.
    bool m_finished = false;
    // Index of the current point; equals the path's size once the path has been walked.
    std::size_t m_point = 0;
    std::uint32_t m_ticksAtPoint = 0;
    RegionStepReport m_report;
    std::vector<RegionStepReport> m_reports;
    std::int32_t m_frameId = 0;
    // Starts at 0, so a first count of 0 is not logged.
    std::int32_t m_roofMarked = 0;
};

TestRegionWalk::TestRegionWalk(ShellHost& host, TestRegion region)
    : m_impl(std::make_unique<Impl>(host, std::move(region)))
{
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
TestRegionWalk::~TestRegionWalk() = default;

std::optional<math::Vector3> TestRegionWalk::BeginTick() { return m_impl->BeginTick(); }

void TestRegionWalk::EndTick(std::int32_t percent, bool lastTickOfFrame) { m_impl->EndTick(percent, lastTickOfFrame); }

const std::vector<RegionStepReport>& TestRegionWalk::GetReports() const { return m_impl->GetReports(); }

// Text such as "5:50,50,51,51:25700,25700,10" gives map set 5, squares (50, 50) to (51, 51) and
// one point held for ten ticks. The first bad field drops the whole text, so a caller never gets a
// partly filled region.
std::optional<TestRegion> ParseTestRegion(std::string_view text)
{
    const std::vector<std::string_view> fields = Split(text, ':');
    if (fields.size() != 3)
        return std::nullopt;
    TestRegion region;
    if (!ParseNumber(fields[0], region.mapSetId) || region.mapSetId < 0)
        return std::nullopt;
    const std::vector<std::string_view> bounds = Split(fields[1], ',');
    std::int32_t b[4] = {};
    // Checked before the loop, which indexes four parts.
    if (bounds.size() != 4)
        return std::nullopt;
    for (int i = 0; i < 4; ++i)
        if (!ParseNumber(bounds[i], b[i]) || b[i] < 0 || b[i] > kMaxSquare)
            return std::nullopt;
    // Equal corners are allowed, so "50,50,50,50" is a region of one square.
    if (b[0] > b[2] || b[1] > b[3])
        return std::nullopt;
    region.bounds = {b[0], b[1], b[2], b[3]};
    const std::vector<std::string_view> points = Split(fields[2], ';');
    if (points.empty() || points.size() > kMaxPathPoints)
        return std::nullopt;
    for (std::string_view text : points) {
        const std::vector<std::string_view> values = Split(text, ',');
        // Coordinates are read as whole numbers and only then stored as floats, so "100.5" is
        // refused.
        std::int32_t x = 0, z = 0;
        TestRegionPoint point;
        if (values.size() != 3 || !ParseNumber(values[0], x) || !ParseNumber(values[1], z) ||
            !ParseNumber(values[2], point.dwellTicks) || x < 0 || z < 0)
            return std::nullopt;
        point.x = static_cast<float>(x);
        point.z = static_cast<float>(z);
        region.path.push_back(point);
    }
    return region;
}

std::optional<TestRegion> ReadTestRegion()
{
    const char* text = std::getenv(kTestRegionVariable);
    // A variable set to an empty text counts as unset and gives no warning.
    if (!text || !*text)
        return std::nullopt;
    std::optional<TestRegion> region = ParseTestRegion(text);
    // The quoted value is cut to 200 characters to keep the log line short.
    if (!region)
        core::Logger::Get().Write(std::string(kTestRegionVariable) + " \"" + std::string(text).substr(0, 200) +
                                      "\" is not <map set>:<bounds>:<path>; no test region is shown",
                                  kLogWarning);
    return region;
}

}  // namespace kor
