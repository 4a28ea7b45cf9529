/*
 * Keeps what shows over an entity: a ring of timed marker slots, and a row of bar tracks, each a
 * queue of states for one bar type. AddMarker and AddBarState look their type definitions up by id
 * through OverheadTypeLookup, whose manager-backed form gives null until the manager has loaded.
 * Tracks in use are packed at the front of m_tracks in rising priority, and adding, removing and
 * expiring must keep that packing, because GetTracksInUse stops at the first empty track. Callers
 * supply the clock and run DropEndedStates to expire bars, while a marker slot simply becomes free
 * once its end tick is reached.
 */
#include "game/forgeline5/entities/OverheadMarkers.h"

#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"

#include <algorithm>
#include <utility>

namespace kor::game {
namespace {

constexpr std::int32_t kMarkerConfigType = 46;
constexpr std::int32_t kBarConfigType = 72;

// A negative id, a manager that is not loaded, and a missing list or policy all come back as null,
// so callers have one failure case to handle.
template <class Def>
shared_ptr<Def> FindOverheadType(config::DefinitionManager* manager, std::int32_t configType, std::int32_t id)
{
    if (!manager || manager->GetState() != config::DefinitionManager::kLoaded || id < 0)
        return {};
    config::DefinitionList* list = manager->GetList(configType);
    config::DefinitionCachePolicy<Def>* policy = list ? list->GetPolicyOf<Def>() : nullptr;
    return policy ? policy->Get(id) : shared_ptr<Def>();
}

// The stacking priority of a bar type.
std::int32_t BarPriority(const config::OverheadBarType& type) { return type.settingN; }

}  // namespace

shared_ptr<config::OverheadMarkType> ManagerOverheadTypes::FindMarkerType(std::int32_t id)
{
    return FindOverheadType<config::OverheadMarkType>(m_manager, kMarkerConfigType, id);
}

shared_ptr<config::OverheadBarType> ManagerOverheadTypes::FindBarType(std::int32_t id)
{
    return FindOverheadType<config::OverheadBarType>(m_manager, kBarConfigType, id);
}

// Negative sizes count as 0. The state cap is both the number of tracks and the longest queue in a
// track, and the track limit is clamped to it: a cap of 4 with a limit of 9 gives 4.
OverheadMarkers::OverheadMarkers(std::int32_t markerSlotCount, std::int32_t stateCap, std::int32_t trackLimit)
    : m_stateCap(std::max(stateCap, 0)), m_trackLimit(std::clamp(trackLimit, 0, std::max(stateCap, 0)))
{
    m_markers.resize(static_cast<std::size_t>(std::max(markerSlotCount, 0)));
    m_tracks.resize(static_cast<std::size_t>(m_stateCap));
}

void OverheadMarkers::AddMarker(OverheadTypeLookup& types, std::int32_t type, std::int32_t amount,
                                std::int32_t secondType, std::int32_t secondAmount, std::uint32_t now,
                                std::int32_t delay)
{
    const auto count = static_cast<std::int32_t>(m_markers.size());
    if (count <= 0)
        return;
    // The end tick itself already counts as free: a marker ending at 100 can be overwritten at
    // tick 100.
    const auto isFree = [now](const MarkerSlot& slot) { return slot.type == -1 || slot.endTick <= now; };
    const bool allFree = std::all_of(m_markers.begin(), m_markers.end(), isFree);
    const bool allBusy = std::none_of(m_markers.begin(), m_markers.end(), isFree);

    // Mode -1 matches neither replacement rule below, so a marker with a negative or unknown type
    // is dropped while every slot is busy.
    std::int32_t mode = -1;
    std::int32_t length = 0;
    if (type >= 0) {
        length = kUnknownMarkerTicks;
        if (const shared_ptr<config::OverheadMarkType> found = types.FindMarkerType(type)) {
            mode = found->settingP;
            length = found->settingD1;
        }
    }

    MarkerSlot* target = nullptr;
    // With no free slot, mode 0 replaces the marker that ends soonest. Mode 1 replaces the
    // smallest amount, and only by a larger one: against 3, 7 and 5, a new 4 replaces the 3 and a
    // new 3 is dropped.
    if (allBusy) {
        if (mode == 0) {
            target = &*std::min_element(m_markers.begin(), m_markers.end(),
                                        [](const MarkerSlot& a, const MarkerSlot& b) { return a.endTick < b.endTick; });
        } else if (mode == 1) {
            MarkerSlot& smallest = *std::min_element(
                m_markers.begin(), m_markers.end(), [](const MarkerSlot& a, const MarkerSlot& b) { return a.amount < b.amount; });
            if (smallest.amount < amount)
                target = &smallest;
        }
    } else {
        // With nothing showing, the ring starts over, so the next marker takes slot 0.
        if (allFree)
            m_cursor = 0;
        // At least one slot is free here, so one lap finds it. The cursor stops just past the slot
        // taken, which makes successive markers go round the ring: of 4 slots, taking slot 3
        // leaves the cursor at 0.
        for (std::int32_t visited = 0; visited < count && !target; ++visited) {
            MarkerSlot& slot = m_markers[static_cast<std::size_t>(m_cursor)];
            m_cursor = (m_cursor + 1) % count;
            if (isFree(slot))
                target = &slot;
        }
    }
    // The slot stays busy for length plus delay: at tick 100, a length of 70 and a delay of 10 end
    // it at 180.
    if (!target)
        return;
    *target = MarkerSlot{type, amount, now + static_cast<std::uint32_t>(length) + static_cast<std::uint32_t>(delay),
                         secondType, secondAmount, length};
}

std::size_t OverheadMarkers::GetTracksInUse() const
{
    std::size_t used = 0;
    while (used < m_tracks.size() && !m_tracks[used].empty())
        ++used;
    return used;
}

void OverheadMarkers::AddBarState(OverheadTypeLookup& types, std::int32_t barType, std::int32_t secondBarType,
                                  std::int32_t startTick, std::int32_t startFill, std::int32_t endFill,
                                  std::int32_t value3, std::int32_t value4, std::int32_t duration)
{
    shared_ptr<config::OverheadBarType> bar = types.FindBarType(barType);
    if (!bar)
        return;
    shared_ptr<config::OverheadBarType> second;
    // A negative id means no second bar, while an id that is given but not found drops the whole
    // state.
    if (secondBarType >= 0) {
        second = types.FindBarType(secondBarType);
        if (!second)
            return;
    }
    BarState state{std::move(bar), std::move(second), startTick, startFill, endFill, value3, value4, duration};

    const std::size_t used = GetTracksInUse();
    std::size_t insertAt = 0;  // just after the last track of lower priority
    for (std::size_t i = 0; i < used; ++i) {
        const BarState& first = m_tracks[i].front();
        // A bar type has at most one track, so a state for a type already shown joins its queue,
        // even when the track limit is reached.
        if (first.barType->GetId() == barType) {
            InsertState(m_tracks[i], std::move(state));
            return;
        }
        // A new track goes in front of others of equal priority: among 1, 3, 3, 5 a new 3 is
        // inserted at position 1.
        if (BarPriority(*first.barType) < BarPriority(*state.barType))
            insertAt = i + 1;
    }
    if (used >= static_cast<std::size_t>(m_trackLimit) || m_tracks.empty())
        return;
    // Fewer tracks are in use than m_tracks holds, so the last one is empty and the shift
    // overwrites nothing.
    for (std::size_t j = m_tracks.size() - 1; j > insertAt; --j)
        m_tracks[j] = std::move(m_tracks[j - 1]);
    m_tracks[insertAt].clear();
    m_tracks[insertAt].push_back(std::move(state));
}

void OverheadMarkers::InsertState(BarTrack& track, BarState state) const
{
    // A start tick identifies a state within its track: a second one with the same start replaces
    // the first in place.
    for (BarState& held : track) {
        if (held.startTick == state.startTick) {
            held = std::move(state);
            return;
        }
    }
    const auto start = static_cast<std::uint32_t>(state.startTick);
    const bool someEarlier = std::any_of(track.begin(), track.end(), [start](const BarState& held) {
        return static_cast<std::uint32_t>(held.startTick) < start;
    });
    // A state that starts later than some held one goes to the front, or is dropped when the queue
    // is full. Starts 10, 20, 15 added in turn are held as 15, 20, 10, so the queue is not in time
    // order and readers must search it.
    if (someEarlier) {
        if (track.size() < static_cast<std::size_t>(m_stateCap))
            track.insert(track.begin(), std::move(state));
        return;
    }
    track.push_back(std::move(state));
    // The new earliest state stays at the back, and the front one makes room for it.
    if (track.size() > static_cast<std::size_t>(m_stateCap))
        track.erase(track.begin());
}

void OverheadMarkers::RemoveBarTrack(std::int32_t barType)
{
    const std::size_t used = GetTracksInUse();
    for (std::size_t i = 0; i < used; ++i) {
        if (m_tracks[i].front().barType->GetId() == barType) {
            RemoveTrackAt(i);
            return;
        }
    }
}

void OverheadMarkers::RemoveTrackAt(std::size_t index)
{
    if (index >= m_tracks.size())
        return;
    m_tracks.erase(m_tracks.begin() + static_cast<std::ptrdiff_t>(index));
    // The erase closes the gap, and the resize puts an empty track back at the end, so the count
    // stays at m_stateCap.
    m_tracks.resize(static_cast<std::size_t>(m_stateCap));
}

void OverheadMarkers::DropEndedStates(std::uint32_t now)
{
    const auto startOf = [](const BarState& state) { return static_cast<std::uint32_t>(state.startTick); };
    // Walks backwards because RemoveTrackAt moves later tracks down by one, and those have been
    // handled already.
    for (std::size_t t = GetTracksInUse(); t-- > 0;) {
        BarTrack& track = m_tracks[t];
        // The latest started state, wherever the queue holds it.
        const BarState* current = nullptr;
        for (const BarState& state : track) {
            if (startOf(state) <= now && (!current || startOf(state) > startOf(*current)))
                current = &state;
        }
        if (current) {
            const std::uint32_t start = startOf(*current);
            const std::int64_t display = current->barType ? current->barType->displayTime : 0;
            // Summed in 64 bits so that it cannot wrap. Start 100, duration 30 and display time 20
            // keep the state through tick 150 and end it at 151.
            const bool ended = std::int64_t{start} + current->duration + display < std::int64_t{now};
            // Earlier states are superseded by the current one, and future ones stay: with starts
            // 10, 20, 40 at tick 25, the 10 goes, the 20 goes once ended, and the 40 waits. The
            // start is copied out beforehand because current points into the track being erased
            // from.
            std::erase_if(track, [&](const BarState& state) {
                return startOf(state) < start || (ended && startOf(state) == start);
            });
        }
        if (track.empty())
            RemoveTrackAt(t);
    }
}

}  // namespace kor::game
