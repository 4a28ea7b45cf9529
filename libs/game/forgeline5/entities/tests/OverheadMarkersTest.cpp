#include "game/forgeline5/entities/OverheadMarkers.h"

#include "game/forgeline5/config/SmallDefinitionTypes.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace kor::game {
namespace {

// Marker and bar types a test defines by id.
class FakeOverheadTypes final : public OverheadTypeLookup {
public:
    void Marker(std::int32_t id, std::int32_t replaceMode, std::int32_t duration)
    {
        auto type = MakeShared<config::OverheadMarkType>(nullptr, id);
        type->settingP = replaceMode;
        type->settingD1 = duration;
        markers[id] = type;
    }
    void Bar(std::int32_t id, std::uint8_t priority)
    {
        auto type = MakeShared<config::OverheadBarType>(nullptr, id);
        type->settingN = priority;
        bars[id] = type;
    }
    shared_ptr<config::OverheadMarkType> FindMarkerType(std::int32_t id) override
    {
        const auto found = markers.find(id);
        return found == markers.end() ? shared_ptr<config::OverheadMarkType>() : found->second;
    }
    shared_ptr<config::OverheadBarType> FindBarType(std::int32_t id) override
    {
        const auto found = bars.find(id);
        return found == bars.end() ? shared_ptr<config::OverheadBarType>() : found->second;
    }

    std::map<std::int32_t, shared_ptr<config::OverheadMarkType>> markers;
    std::map<std::int32_t, shared_ptr<config::OverheadBarType>> bars;
};

std::vector<std::int32_t> AmountsOf(const OverheadMarkers& markers)
{
    std::vector<std::int32_t> amounts;
    for (const OverheadMarkers::MarkerSlot& slot : markers.GetMarkers())
        amounts.push_back(slot.amount);
    return amounts;
}

// The bar type ids of the tracks in use, and the start ticks of one track.
std::vector<std::int32_t> TrackTypes(const OverheadMarkers& markers)
{
    std::vector<std::int32_t> ids;
    for (std::size_t i = 0; i < markers.GetTracksInUse(); ++i)
        ids.push_back(markers.GetTracks()[i].front().barType->GetId());
    return ids;
}
std::vector<std::int32_t> StartTicks(const OverheadMarkers& markers, std::size_t track)
{
    std::vector<std::int32_t> ticks;
    for (const OverheadMarkers::BarState& state : markers.GetTracks()[track])
        ticks.push_back(state.startTick);
    return ticks;
}

TEST(OverheadMarkersTest, MarkerLengthsComeFromTheirTypes)
{
    FakeOverheadTypes types;
    types.Marker(1, 0, 30);
    OverheadMarkers markers(4, 4, 4);
    markers.AddMarker(types, 99, 5, -1, -1, 1000, 3);  // no such type: 70 ticks
    markers.AddMarker(types, 1, 6, 2, 8, 1000, 3);
    markers.AddMarker(types, -1, 7, -1, -1, 1000, 3);  // no type: no length
    const auto slots = markers.GetMarkers();
    EXPECT_EQ(slots[0].endTick, 1073u);
    EXPECT_EQ(slots[0].duration, 70);
    EXPECT_EQ(slots[1].endTick, 1033u);
    EXPECT_EQ(slots[1].secondType, 2);
    EXPECT_EQ(slots[1].secondAmount, 8);
    EXPECT_EQ(slots[2].endTick, 1003u);
    EXPECT_EQ(slots[2].duration, 0);
    EXPECT_EQ(markers.GetCursor(), 3);
}

TEST(OverheadMarkersTest, BusyRingsReplaceByModeAndFreeRingsStartAtSlotZero)
{
    FakeOverheadTypes types;
    types.Marker(10, -1, 50);
    types.Marker(11, 0, 50);
    types.Marker(12, 1, 50);
    OverheadMarkers markers(3, 4, 4);
    // Busy slots ending at 160, 150 and 170 with amounts 7, 3 and 9.
    markers.AddMarker(types, 10, 7, -1, -1, 100, 10);
    markers.AddMarker(types, 10, 3, -1, -1, 100, 0);
    markers.AddMarker(types, 10, 9, -1, -1, 100, 20);

    markers.AddMarker(types, 10, 100, -1, -1, 120, 0);  // mode -1: dropped
    EXPECT_EQ(AmountsOf(markers), (std::vector<std::int32_t>{7, 3, 9}));
    markers.AddMarker(types, 12, 5, -1, -1, 120, 40);  // mode 1: 5 replaces the smallest, 3 (ends 210)
    EXPECT_EQ(AmountsOf(markers), (std::vector<std::int32_t>{7, 5, 9}));
    markers.AddMarker(types, 12, 5, -1, -1, 120, 0);  // not below 5: dropped
    EXPECT_EQ(AmountsOf(markers), (std::vector<std::int32_t>{7, 5, 9}));
    markers.AddMarker(types, 11, 1, -1, -1, 120, 30);  // mode 0: the first ending (160) goes (ends 200)
    EXPECT_EQ(AmountsOf(markers), (std::vector<std::int32_t>{1, 5, 9}));

    // Once a slot has expired the ring is searched from its cursor.
    markers.AddMarker(types, 10, 4, -1, -1, 175, 0);
    EXPECT_EQ(AmountsOf(markers), (std::vector<std::int32_t>{1, 5, 4}));
    EXPECT_EQ(markers.GetCursor(), 0);
    markers.AddMarker(types, 10, 2, -1, -1, 205, 0);
    EXPECT_EQ(AmountsOf(markers), (std::vector<std::int32_t>{2, 5, 4}));
    EXPECT_EQ(markers.GetCursor(), 1);
    markers.AddMarker(types, 10, 6, -1, -1, 240, 0);
    EXPECT_EQ(AmountsOf(markers), (std::vector<std::int32_t>{2, 6, 4}));
    EXPECT_EQ(markers.GetCursor(), 2);
    // All expired: slot 0 again.
    markers.AddMarker(types, 10, 8, -1, -1, 1000, 0);
    EXPECT_EQ(AmountsOf(markers), (std::vector<std::int32_t>{8, 6, 4}));
    EXPECT_EQ(markers.GetCursor(), 1);
}

TEST(OverheadMarkersTest, NoMarkerSlotsDropEveryMarkerAndTrackLimitsAreClamped)
{
    FakeOverheadTypes types;
    types.Marker(1, 0, 10);
    types.Marker(2, 1, 10);
    for (const std::int32_t slots : {0, -3}) {
        OverheadMarkers markers(slots, 2, 9);
        for (const std::int32_t type : {1, 2, 3})
            markers.AddMarker(types, type, 5, -1, -1, 10, 0);
        EXPECT_TRUE(markers.GetMarkers().empty());
        EXPECT_EQ(markers.GetTrackLimit(), 2);
    }
    EXPECT_EQ(OverheadMarkers(1, 3, -1).GetTrackLimit(), 0);
    EXPECT_EQ(OverheadMarkers(1, -1, 2).GetTracks().size(), 0u);
    OverheadMarkers none(1, -1, 2);
    types.Bar(1, 0);
    none.AddBarState(types, 1, -1, 5, 0, 0, 0, 0, 10);
    EXPECT_EQ(none.GetTracksInUse(), 0u);
}

TEST(OverheadMarkersTest, BarStatesQueueInTheirTypesTrack)
{
    FakeOverheadTypes types;
    types.Bar(1, 2);
    types.Bar(2, 3);
    OverheadMarkers markers(1, 3, 3);
    markers.AddBarState(types, 7, -1, 100, 0, 0, 0, 0, 10);  // missing type
    markers.AddBarState(types, 1, 7, 100, 0, 0, 0, 0, 10);   // missing second type
    EXPECT_EQ(markers.GetTracksInUse(), 0u);

    markers.AddBarState(types, 1, 2, 100, 10, 20, 0, 0, 10);
    // The same start tick overwrites the values and types in place.
    markers.AddBarState(types, 1, -1, 100, 30, 40, 1, 2, 15);
    ASSERT_EQ(markers.GetTracksInUse(), 1u);
    const OverheadMarkers::BarState& state = markers.GetTracks()[0].front();
    EXPECT_EQ(StartTicks(markers, 0), (std::vector<std::int32_t>{100}));
    EXPECT_EQ(state.startFill, 30);
    EXPECT_EQ(state.endFill, 40);
    EXPECT_EQ(state.duration, 15);
    EXPECT_FALSE(state.secondBarType);

    // A state after an earlier one goes first; every state later: it goes last.
    markers.AddBarState(types, 1, -1, 200, 0, 0, 0, 0, 10);
    EXPECT_EQ(StartTicks(markers, 0), (std::vector<std::int32_t>{200, 100}));
    markers.AddBarState(types, 1, -1, 50, 0, 0, 0, 0, 10);
    EXPECT_EQ(StartTicks(markers, 0), (std::vector<std::int32_t>{200, 100, 50}));
    // Full: an earlier-started state is dropped; a state before all of them pushes the first out.
    markers.AddBarState(types, 1, -1, 300, 0, 0, 0, 0, 10);
    EXPECT_EQ(StartTicks(markers, 0), (std::vector<std::int32_t>{200, 100, 50}));
    markers.AddBarState(types, 1, -1, 40, 0, 0, 0, 0, 10);
    EXPECT_EQ(StartTicks(markers, 0), (std::vector<std::int32_t>{100, 50, 40}));
    // Start ticks compare unsigned: a negative one starts after every other.
    markers.AddBarState(types, 2, -1, 5, 0, 0, 0, 0, 10);
    markers.AddBarState(types, 2, -1, -5, 0, 0, 0, 0, 10);
    EXPECT_EQ(StartTicks(markers, 1), (std::vector<std::int32_t>{-5, 5}));
}

TEST(OverheadMarkersTest, NewBarTypesStackByPriorityUpToTheLimit)
{
    FakeOverheadTypes types;
    types.Bar(1, 5);
    types.Bar(2, 1);
    types.Bar(3, 3);
    types.Bar(4, 9);
    types.Bar(5, 0);
    OverheadMarkers markers(1, 4, 3);
    markers.AddBarState(types, 1, -1, 10, 0, 0, 0, 0, 10);
    markers.AddBarState(types, 2, -1, 10, 0, 0, 0, 0, 10);  // no lower track: first
    EXPECT_EQ(TrackTypes(markers), (std::vector<std::int32_t>{2, 1}));
    markers.AddBarState(types, 3, -1, 10, 0, 0, 0, 0, 10);  // after the last lower one (2)
    EXPECT_EQ(TrackTypes(markers), (std::vector<std::int32_t>{2, 3, 1}));
    markers.AddBarState(types, 4, -1, 10, 0, 0, 0, 0, 10);  // at the limit: ignored
    EXPECT_EQ(TrackTypes(markers), (std::vector<std::int32_t>{2, 3, 1}));

    markers.RemoveBarTrack(3);
    EXPECT_EQ(TrackTypes(markers), (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(markers.GetTracks().size(), 4u);
    markers.RemoveBarTrack(3);  // none: nothing
    markers.RemoveTrackAt(9);
    EXPECT_EQ(TrackTypes(markers), (std::vector<std::int32_t>{2, 1}));
    markers.AddBarState(types, 5, -1, 10, 0, 0, 0, 0, 10);
    EXPECT_EQ(TrackTypes(markers), (std::vector<std::int32_t>{5, 2, 1}));
    markers.RemoveTrackAt(0);
    EXPECT_EQ(TrackTypes(markers), (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(markers.GetTracks().size(), 4u);
}

// The drawing's expiry: superseded states go once a later one starts, the latest once its move
// and display time are over, and an emptied track leaves its place to the next.
TEST(OverheadMarkersTest, EndedBarStatesAndEmptiedTracksAreDropped)
{
    FakeOverheadTypes types;
    types.Bar(1, 2);
    types.Bar(2, 3);
    types.bars[1]->displayTime = 10;
    types.bars[2]->displayTime = 50;
    OverheadMarkers markers(1, 3, 3);
    markers.AddBarState(types, 1, -1, 100, 255, 200, 0, 0, 5);
    markers.AddBarState(types, 1, -1, 110, 200, 100, 0, 0, 5);
    markers.AddBarState(types, 2, -1, 100, 255, 0, 0, 0, 5);
    ASSERT_EQ(StartTicks(markers, 0), (std::vector<std::int32_t>{110, 100}));

    markers.DropEndedStates(99);  // nothing started yet
    EXPECT_EQ(StartTicks(markers, 0), (std::vector<std::int32_t>{110, 100}));
    markers.DropEndedStates(115);  // 100 + 5 + 10 is past, but 100 is only superseded by 110 now
    EXPECT_EQ(StartTicks(markers, 0), (std::vector<std::int32_t>{110}));
    markers.DropEndedStates(125);  // 110 + 5 + 10 = 125: still shown
    EXPECT_EQ(TrackTypes(markers), (std::vector<std::int32_t>{1, 2}));
    markers.DropEndedStates(126);
    EXPECT_EQ(TrackTypes(markers), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(markers.GetTracks().size(), 3u);
    markers.DropEndedStates(156);
    EXPECT_EQ(markers.GetTracksInUse(), 0u);
}

}  // namespace
}  // namespace kor::game
