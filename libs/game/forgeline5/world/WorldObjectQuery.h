#pragma once

#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "game/forgeline5/entities/Entity.h"

#include <cstdint>
#include <vector>

namespace kor {
class ThreadPool;
}

namespace kor::game {

class World;

// The viewport rectangle inside the render target, y from the bottom.
struct PickViewport {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

using PickList = std::vector<shared_ptr<SceneObject>>;

// The entities drawn in the last frame that lie under a screen point: a cheap pass over every drawn
// entity's screen shape, then the precise test of the occluders it hit, each spread over a thread
// pool while the calling thread takes the first range and waits for the rest. Tasks write only
// their own lists, which the calling thread merges in task order, so the result does not depend on
// timing. Main thread.
class WorldObjectQuery {
public:
    static constexpr std::int32_t kDefaultMaxDistanceTiles = 26;
    static constexpr std::size_t kInlineHits = 128;

    // The pick distance limit in tiles (client-wide; a script command sets it).
    static void SetMaxDistanceTiles(std::int32_t tiles);
    static std::int32_t GetMaxDistanceTiles();
    // The client-wide single-thread switch: both passes run as one range on the calling thread.
    static void SetSingleThread(bool on);
    static bool IsSingleThread();
    // The pool the passes spread over, made on first use.
    static ThreadPool& GetPool();

    // Fills out (emptied first) and the world's picking counters; a point outside the viewport or
    // an empty frame list only zeroes the counters. (x, y) in window pixels from the top.
    static void CollectInRect(PickList& out, std::uint32_t frame, World& world, std::int32_t x, std::int32_t y,
                              std::int32_t radius, std::int32_t targetWidth, std::int32_t targetHeight,
                              const PickViewport& viewport, const math::Matrix4& cameraRows, ThreadPool& pool);

    struct Counters {
        std::int32_t hits = 0;
        std::int32_t accepted = 0;
    };
    // The first-pass test of one entity at the target point.
    static void TestScreenShape(World& world, PickList& accepted, PickList& candidates, Counters& counters,
                                const shared_ptr<SceneObject>& entity, float px, float py, std::int32_t radius,
                                std::uint32_t frame);
};

}  // namespace kor::game
