#pragma once

#include "core/SharedPtr.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kor::config {
class DefinitionManager;
class OverheadBarType;
class OverheadMarkType;
}  // namespace kor::config

namespace kor::game {

// Where the marker (config type 46) and bar (config type 72) types come from; empty while a type
// is not loaded or does not exist.
class OverheadTypeLookup {
public:
    virtual ~OverheadTypeLookup() = default;
    virtual shared_ptr<config::OverheadMarkType> FindMarkerType(std::int32_t id) = 0;
    virtual shared_ptr<config::OverheadBarType> FindBarType(std::int32_t id) = 0;
};

// The lookup through the definition manager's lists (nothing until it is loaded).
class ManagerOverheadTypes final : public OverheadTypeLookup {
public:
    explicit ManagerOverheadTypes(config::DefinitionManager* manager) : m_manager(manager) {}
    shared_ptr<config::OverheadMarkType> FindMarkerType(std::int32_t id) override;
    shared_ptr<config::OverheadBarType> FindBarType(std::int32_t id) override;
    config::DefinitionManager* GetManager() const { return m_manager; }

private:
    config::DefinitionManager* m_manager;
};

// The hit markers and status bars over one moving entity: a ring of marker slots, and bar tracks
// (one per bar type shown, stacked by priority), each a time-ordered queue of bar states. Main
// thread.
class OverheadMarkers {
public:
    struct MarkerSlot {
        std::int32_t type = -1;
        std::int32_t amount = -1;
        std::uint32_t endTick = 0;
        std::int32_t secondType = -1;
        std::int32_t secondAmount = -1;
        std::int32_t duration = 0;
    };
    struct BarState {
        shared_ptr<config::OverheadBarType> barType;
        shared_ptr<config::OverheadBarType> secondBarType;  // empty when none
        std::int32_t startTick = 0;
        std::int32_t startFill = 0;
        std::int32_t endFill = 0;
        std::int32_t value3 = 0;
        std::int32_t value4 = 0;
        std::int32_t duration = 0;
    };
    using BarTrack = std::vector<BarState>;

    // A marker whose type cannot be found shows this many ticks.
    static constexpr std::int32_t kUnknownMarkerTicks = 70;

    // markerSlotCount slots (none when 0 or less: every marker is dropped); stateCap tracks of at
    // most stateCap states each, at most trackLimit of them in use (clamped to 0..stateCap).
    OverheadMarkers(std::int32_t markerSlotCount, std::int32_t stateCap, std::int32_t trackLimit);

    // Shows a marker from now + delay for its type's duration: in a free or expired slot from the
    // ring's cursor, or, with every slot busy, in place of the one its type's replace mode picks
    // (0: the one ending first, 1: the smallest amount when below this one; else dropped).
    void AddMarker(OverheadTypeLookup& types, std::int32_t type, std::int32_t amount, std::int32_t secondType,
                   std::int32_t secondAmount, std::uint32_t now, std::int32_t delay);
    // Adds a bar state to its type's track, or to a new track after the last one of lower
    // priority; nothing when a type is missing or no further track may be used.
    void AddBarState(OverheadTypeLookup& types, std::int32_t barType, std::int32_t secondBarType,
                     std::int32_t startTick, std::int32_t startFill, std::int32_t endFill, std::int32_t value3,
                     std::int32_t value4, std::int32_t duration);
    // Removes the first track in use whose first state has the bar type; none: nothing.
    void RemoveBarTrack(std::int32_t barType);
    // Removes a track; those after it move up and an empty one goes last.
    void RemoveTrackAt(std::size_t index);
    // The drawing's expiry at tick now, each track from the last: states that started before the
    // latest started one go, that one too once its move and its type's display time are over
    // (start + duration + display time < now); a track left empty is removed. Start ticks compare
    // unsigned, as the queue's order does.
    void DropEndedStates(std::uint32_t now);

    std::span<const MarkerSlot> GetMarkers() const { return m_markers; }
    std::span<const BarTrack> GetTracks() const { return m_tracks; }
    std::size_t GetTracksInUse() const;
    std::int32_t GetCursor() const { return m_cursor; }
    std::int32_t GetStateCap() const { return m_stateCap; }
    std::int32_t GetTrackLimit() const { return m_trackLimit; }

private:
    void InsertState(BarTrack& track, BarState state) const;

    std::int32_t m_cursor = 0;
    std::int32_t m_stateCap = 0;
    std::int32_t m_trackLimit = 0;
    std::vector<MarkerSlot> m_markers;
    std::vector<BarTrack> m_tracks;
};

}  // namespace kor::game
