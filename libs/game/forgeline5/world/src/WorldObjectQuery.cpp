/*
 * Finds the scene objects under a point, or within a radius of it, on the screen. CollectInRect
 * scales the point to target pixels and runs up to two passes, each split into ranges of which the
 * calling thread takes the first and the pool the rest. The first pass gates objects by distance
 * and screen shape, accepts those that are not occluders and sets the occluders aside; the second
 * gives these their precise test. Each pool task writes to its own lists, which are merged once
 * the tasks have ended.
 */
#include "game/forgeline5/world/WorldObjectQuery.h"

#include "core/threadpool/ThreadPool.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/OcclusionQuery.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace kor::game {
namespace {

constexpr std::uint64_t kScreenChunk = 32;
constexpr std::uint64_t kPreciseChunk = 2;
constexpr float kPickTileUnits = 512.0f;

// Atomic because pool tasks read it during a query while another thread may be setting it.
std::atomic<std::int32_t> g_maxDistanceTiles{WorldObjectQuery::kDefaultMaxDistanceTiles};
std::atomic<bool> g_singleThread{false};

// Compares object identity by pointer. The scan is linear, so its cost grows with the number of
// objects already held.
bool Holds(const PickList& list, const SceneObject* entity)
{
    return std::any_of(list.begin(), list.end(),
                       [entity](const shared_ptr<SceneObject>& held) { return held.Get() == entity; });
}

// Squared distance from a point to a segment, measured to the nearer end when the foot of the
// perpendicular lies outside it.
float SegmentDistanceSquared(float px, float py, float x0, float y0, float x1, float y1)
{
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float length = dx * dx + dy * dy;
    // The foot of the perpendicular as a fraction of the segment; a zero-length segment uses its
    // first end and avoids dividing by zero. For (0,0) to (10,0) and the point (13,4), t is 130 /
    // 100 = 1.3, which clamps to 1, and the result is 9 + 16 = 25.
    float t = length > 0.0f ? ((px - x0) * dx + (py - y0) * dy) / length : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = x0 + t * dx - px;
    const float ey = y0 + t * dy - py;
    return ex * ex + ey * ey;
}

// One entry of the second pass: an occluder and the pick shape's segment (or the point).
struct PreciseEntry {
    SceneObject* entity;
    // Points into a first-pass candidate list, so that list must neither grow nor go away during
    // the second pass.
    shared_ptr<SceneObject> const* handle;
    graphics::OcclusionQuery query;
};

// Tests the entries from begin up to but not including end. An object may have six entries in a
// row; after its first hit, the check against accepted skips the others in this range.
void TestPrecise(const std::vector<PreciseEntry>& entries, std::uint64_t begin, std::uint64_t end, PickList& accepted)
{
    for (std::uint64_t i = begin; i < end; ++i) {
        const PreciseEntry& entry = entries[i];
        if (Holds(accepted, entry.entity))
            continue;
        if (entry.entity->TestOcclusion(entry.query))
            accepted.push_back(*entry.handle);
    }
}

PickList MakeBucket()
{
    PickList bucket;
    bucket.reserve(WorldObjectQuery::kInlineHits);
    return bucket;
}

}  // namespace

void WorldObjectQuery::SetMaxDistanceTiles(std::int32_t tiles) { g_maxDistanceTiles = tiles; }
std::int32_t WorldObjectQuery::GetMaxDistanceTiles() { return g_maxDistanceTiles; }
void WorldObjectQuery::SetSingleThread(bool on) { g_singleThread = on; }
bool WorldObjectQuery::IsSingleThread() { return g_singleThread; }

// The pool is created on the first call and shared by later ones; the language makes that first
// initialisation happen once even when threads race to it.
ThreadPool& WorldObjectQuery::GetPool()
{
    static ThreadPool pool(ThreadPool::DefaultThreadCount(std::thread::hardware_concurrency()), "ImmediateTP");
    return pool;
}

// Runs on the calling thread and on pool tasks, each with its own lists and counters. An object
// without a screen shape or beyond the distance gate is dropped, one within the gate is
// highlighted whether or not the point hits it, and a hit goes to candidates for an occluder or to
// accepted otherwise.
void WorldObjectQuery::TestScreenShape(World& world, PickList& accepted, PickList& candidates, Counters& counters,
                                       const shared_ptr<SceneObject>& entity, float px, float py,
                                       std::int32_t radius, std::uint32_t frame)
{
    SceneObject::ScreenShape shape;
    if (!entity || !entity->GetScreenShape(shape))
        return;
    const math::Vector3 view = world.GetViewerValues().position;
    const math::Vector3 position = entity->GetPosition();
    const float dx = view.x - position.x;
    const float dz = view.z - position.z;
    // Squared and horizontal only: a difference in height does not move an object out of range.
    const float distance = dx * dx + dz * dz;
    // The gate grows with the object's radius. For a limit of 2 tiles and a radius of 100 it is
    // 1124, so an object at dx 1000 and dz 500 passes, as 1250000 is below 1263376.
    const float gate = shape.radius + static_cast<float>(GetMaxDistanceTiles()) * kPickTileUnits;
    if (distance >= gate * gate)
        return;
    // The squared distance is capped before the cast, because converting a float beyond the
    // integer range is undefined.
    const auto proximity = static_cast<std::int32_t>(
        std::min(distance, static_cast<float>(std::numeric_limits<std::int32_t>::max() / 2)));
    entity->ProximityHighlight(frame, true, proximity);
    const float reach = static_cast<float>(radius) + shape.radius;
    const float reachSquared = reach * reach;
    bool hit = false;
    if (shape.capsule) {
        // An exact touch is a miss here but a hit for the circle below: at a reach and distance of
        // 5, 25 < 25 fails while 25 >= 25 holds.
        hit = SegmentDistanceSquared(px, py, shape.x0, shape.y0, shape.x1, shape.y1) < reachSquared;
    } else {
        const float cx = shape.x0 - px;
        const float cy = shape.y0 - py;
        hit = reachSquared >= cx * cx + cy * cy;
    }
    if (!hit)
        return;
    // Occluders count as hits here, even if their precise test later rejects them.
    ++counters.hits;
    if (entity->IsOccluder()) {
        candidates.push_back(entity);
        return;
    }
    if (Holds(accepted, entity.Get()))
        return;
    ++counters.accepted;
    accepted.push_back(entity);
}

void WorldObjectQuery::CollectInRect(PickList& out, std::uint32_t frame, World& world, std::int32_t x, std::int32_t y,
                                     std::int32_t radius, std::int32_t targetWidth, std::int32_t targetHeight,
                                     const PickViewport& viewport, const math::Matrix4& cameraRows, ThreadPool& pool)
{
    World::PickingCounters& totals = world.GetPickingCounters();
    const std::vector<shared_ptr<SceneObject>>& objects = world.GetFrameObjects();
    // Turns y, measured from the top, into a height above the bottom edge: 100 in a target of 600
    // becomes 500. The 64-bit type keeps the subtraction and the edge sums below from overflowing.
    const std::int64_t up = static_cast<std::int64_t>(targetHeight) - y;
    // The near edges are inside and the far ones outside, so a point that gets past this test also
    // proves that the viewport's width and height are above zero for the divisions below.
    if (x < viewport.x || up < viewport.y || x >= static_cast<std::int64_t>(viewport.x) + viewport.width ||
        up >= static_cast<std::int64_t>(viewport.y) + viewport.height || objects.empty()) {
        totals = {};
        return;
    }
    out.clear();
    // Rescales from viewport to target: for a viewport at 100 of width 400 and a target width of
    // 800, an x of 200 gives 100 / 400 * 800 = 200.
    const float px = static_cast<float>(x - viewport.x) / static_cast<float>(viewport.width) *
                     static_cast<float>(targetWidth);
    const float py = static_cast<float>(up - viewport.y) / static_cast<float>(viewport.height) *
                     static_cast<float>(targetHeight);
    const std::uint64_t maxChunks = IsSingleThread() ? 1 : 0;

    // First pass: the calling thread takes the first range and writes straight into out.
    struct Bucket {
        PickList accepted = MakeBucket();
        PickList candidates = MakeBucket();
        Counters counters;
    };
    const std::vector<ThreadPool::Range> ranges = pool.PartitionRange(objects.size(), kScreenChunk, maxChunks, 1);
    // Sized before the first task is submitted, since the tasks write to its elements by reference
    // and a reallocation would move them.
    std::vector<Bucket> buckets(ranges.size());
    std::vector<std::future<void>> tasks;
    tasks.reserve(ranges.size());
    // The first range has no task, so the task for range i sits at tasks[i - 1].
    for (std::size_t i = 1; i < ranges.size(); ++i)
        tasks.push_back(pool.Submit([&, i] {
            Bucket& bucket = buckets[i];
            for (std::uint64_t k = ranges[i].begin; k < ranges[i].end; ++k)
                TestScreenShape(world, bucket.accepted, bucket.candidates, bucket.counters, objects[k], px, py, radius,
                                frame);
        }));
    for (std::uint64_t k = ranges[0].begin; k < ranges[0].end; ++k)
        TestScreenShape(world, out, buckets[0].candidates, buckets[0].counters, objects[k], px, py, radius, frame);
    // Every task ends before the buckets it writes may go.
    for (std::future<void>& task : tasks)
        task.wait();
    Counters sum = buckets[0].counters;
    std::size_t candidateCount = buckets[0].candidates.size();
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        // Rethrows an exception stored by the task. This comes after the waits, so no other task
        // is still using these locals when it leaves the function.
        tasks[i - 1].get();
        // Merging in range order keeps the result in the order of the frame's objects, whichever
        // task finishes first.
        out.insert(out.end(), buckets[i].accepted.begin(), buckets[i].accepted.end());
        sum.hits += buckets[i].counters.hits;
        candidateCount += buckets[i].candidates.size();
    }

    // Second pass: the occluders' precise tests, against the six segments of the pick shape or the
    // point.
    if (candidateCount > 0) {
        std::vector<PreciseEntry> entries;
        entries.reserve(radius > 0 ? candidateCount * 6 : candidateCount);
        const float r = static_cast<float>(radius);
        // The vertical and horizontal diameters, then the four sides of the diamond that joins
        // their ends. For a point at (100,50) and a radius of 10, the first runs from (100,40) to
        // (100,60) and the third from (100,40) to (110,50).
        const float segments[6][4] = {{px, py - r, px, py + r},     {px - r, py, px + r, py},
                                      {px, py - r, px + r, py},     {px + r, py, px, py + r},
                                      {px, py + r, px - r, py},     {px - r, py, px, py - r}};
        for (const Bucket& bucket : buckets)
            for (const shared_ptr<SceneObject>& candidate : bucket.candidates) {
                PreciseEntry entry{candidate.Get(), &candidate, {}};
                entry.query.cameraRows = cameraRows;
                if (radius > 0) {
                    entry.query.mode = graphics::OcclusionQuery::kSegment;
                    for (const auto& segment : segments) {
                        entry.query.x0 = segment[0];
                        entry.query.y0 = segment[1];
                        entry.query.x1 = segment[2];
                        entry.query.y1 = segment[3];
                        entries.push_back(entry);
                    }
                } else {
                    entry.query.mode = graphics::OcclusionQuery::kPoint;
                    entry.query.x0 = entry.query.x1 = px;
                    entry.query.y0 = entry.query.y1 = py;
                    entries.push_back(entry);
                }
            }
        const std::vector<ThreadPool::Range> preciseRanges =
            pool.PartitionRange(entries.size(), kPreciseChunk, maxChunks, 1);
        std::vector<PickList> hits(preciseRanges.size());
        tasks.clear();
        for (std::size_t i = 1; i < preciseRanges.size(); ++i)
            tasks.push_back(pool.Submit([&, i] {
                hits[i] = MakeBucket();
                TestPrecise(entries, preciseRanges[i].begin, preciseRanges[i].end, hits[i]);
            }));
        TestPrecise(entries, preciseRanges[0].begin, preciseRanges[0].end, out);
        for (std::future<void>& task : tasks)
            task.wait();
        for (std::size_t i = 1; i < preciseRanges.size(); ++i) {
            tasks[i - 1].get();
            // One occluder's six entries can straddle two ranges, so two tasks may both report it;
            // this check keeps it in the result once.
            for (const shared_ptr<SceneObject>& hit : hits[i])
                if (!Holds(out, hit.Get()))
                    out.push_back(hit);
        }
    }
    totals.hits = sum.hits;
    // Taken from the merged list, so it includes the occluders that passed the second pass.
    totals.accepted = static_cast<std::int32_t>(out.size());
}

}  // namespace kor::game
