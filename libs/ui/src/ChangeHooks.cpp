/*
 * Finds out which change hooks a component is due and queues them instead of running them. Ring
 * hooks compare a running counter with the one last seen and can be narrowed to watched ids; stamp
 * hooks compare the stamp of the last change with that of the component's last look. Both marks
 * live in the component's hook properties and move forward here.
 */
#include "ui/ChangeHooks.h"

#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"

#include <algorithm>
#include <array>

namespace kor::ui {

namespace {

struct RingHook {
    std::uint8_t hook;
    std::uint32_t ring;
};

constexpr std::array<RingHook, 6> kRingHooks = {{{21, 2}, {22, 3}, {23, 4}, {18, 1}, {19, 5}, {20, 6}}};

struct StampHook {
    std::uint8_t hook;
    std::uint32_t stamp;
};

constexpr std::array<StampHook, 11> kStampHooks = {
    {{24, 1}, {25, 2}, {26, 4}, {27, 5}, {28, 6}, {31, 7}, {30, 3}, {32, 8}, {33, 9}, {34, 10}, {42, 11}}};

// Hooks 17 to 51.
constexpr std::uint64_t kChangeHookBits = ((std::uint64_t{1} << 35) - 1) << 17;

bool WatchedChangeSince(const ChangeRecords& changes, std::uint32_t ring, std::uint32_t seen, std::uint32_t count,
                        const std::vector<std::int32_t>& watched)
{
    // Testing with != lets the walk cross the wrap: from 0xFFFFFFFE to 1 it visits 0xFFFFFFFE,
    // 0xFFFFFFFF and 0.
    for (std::uint32_t n = seen; n != count; ++n) {
        if (std::find(watched.begin(), watched.end(), changes.GetRingId(ring, n)) != watched.end())
            return true;
    }
    return false;
}

}  // namespace

void RaiseChangeHooks(const kor::shared_ptr<Component>& component, const ChangeRecords& changes,
                      std::vector<HookRequest>& queue)
{
    // Returning here leaves the marks alone, so deferred changes are still found by a later call.
    if (!component || !component->m_hooks || changes.IsDeferred())
        return;
    game::HookProperties& hooks = *component->m_hooks;
    if (!(hooks.m_table.GetMask() & kChangeHookBits))
        return;
    for (const RingHook& entry : kRingHooks) {
        const std::size_t slot = entry.hook - game::HookProperties::kFirstWatchedEvent;
        const std::uint32_t count = changes.GetRingCount(entry.ring);
        const std::uint32_t seen = hooks.m_lastSeen[slot];
        // Counters run on and may wrap: "above" is a positive difference.
        if (static_cast<std::int32_t>(count - seen) <= 0)
            continue;
        if (hooks.m_table.Find(entry.hook)) {
            const std::vector<std::int32_t>& watched = hooks.m_watched[slot];
            // An empty list watches every id. With more changes than the ring holds, the older ids
            // are gone, so the hook is queued unchecked.
            if (watched.empty() || count - seen > ChangeRecords::kRingSize ||
                WatchedChangeSince(changes, entry.ring, seen, count, watched))
                QueueHookRequest(queue, entry.hook, component);
        }
        // Moves on even without a handler or a match, so old changes are not examined again.
        hooks.m_lastSeen[slot] = count;
    }
    for (const StampHook& entry : kStampHooks) {
        // Equality counts too, so a change made after the last look but under the same stamp is
        // not lost.
        if (changes.GetStamp(entry.stamp) >= hooks.m_lastLook)
            QueueHookRequest(queue, entry.hook, component);
    }
    hooks.m_lastLook = changes.GetCurrentStamp();
}

}  // namespace kor::ui
