/*
 * Checks how a router poll turns pad snapshots into button, axis and trigger events. The tests
 * edit the fake source, call PollGamepads and compare the log, while Pads() gives the process-wide
 * table that the poll compares against and updates. A pad entry in the log reads as pad number,
 * then button, axis or trigger index, then the new value. Taking the log also empties it, so each
 * comparison covers only what was raised since the last one.
 */
#include "InputTestFixture.h"

#include "hal/testing/FakePadSource.h"

#include <gtest/gtest.h>

namespace {

using namespace kor::hal;
using Entries = std::vector<std::string>;

// The bit position is the button index in events and in the table: bit 12 is logged as "PadButton
// 1 12 1" for pad 1.
constexpr std::uint16_t kA = 1u << 12;
constexpr std::uint16_t kY = 1u << 15;

class GamepadTest : public inputtest::RouterFixture {
protected:
    void SetUp() override
    {
        RouterFixture::SetUp();
        router().SetPadSource(&pads);
    }

    FakePadSource pads;
};

TEST_F(GamepadTest, ButtonsAreRaisedFromTheHighestBitDown)
{
    pads.Plug(1);
    router().PollGamepads();
    pads.pads[1].state.buttons = kA | kY;
    router().PollGamepads();
    EXPECT_EQ(log.Take(), (Entries{"game PadButton 1 15 1", "game PadButton 1 12 1"}));
    // Bit 15 stays set, so only the cleared bit 12 differs from the table and raises an event.
    pads.pads[1].state.buttons = kY;
    router().PollGamepads();
    EXPECT_EQ(log.Take(), (Entries{"game PadButton 1 12 0"}));
    EXPECT_TRUE(Pads().IsButtonDown(1, 15));
    EXPECT_FALSE(Pads().IsButtonDown(1, 12));
}

TEST_F(GamepadTest, EveryChangeOfAStickOrTriggerIsRaisedWithoutADeadZone)
{
    PadState state;
    state.axes[0] = 3;
    state.axes[3] = -32768;
    state.triggers[1] = 255;
    pads.Plug(0, state);
    router().PollGamepads();
    EXPECT_EQ(log.Take(), (Entries{"game PadAxis 0 0 3", "game PadAxis 0 3 -32768", "game PadTrigger 0 1 255"}));
    pads.pads[0].state.axes[0] = 4;
    router().PollGamepads();
    // The second poll sees an unchanged axis and adds nothing, which is why a single entry is
    // expected.
    router().PollGamepads();
    EXPECT_EQ(log.Take(), (Entries{"game PadAxis 0 0 4"}));
    EXPECT_EQ(Pads().GetAxis(0, 0), 4);
    EXPECT_EQ(Pads().GetTrigger(0, 1), 255);
}

TEST_F(GamepadTest, UnpluggingRaisesNoReleaseAndKeepsTheTable)
{
    pads.Plug(2, PadState{.buttons = kA});
    router().PollGamepads();
    log.Take();
    pads.Unplug(2);
    router().PollGamepads();
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_FALSE(Pads().IsConnected(2));
    EXPECT_TRUE(Pads().IsButtonDown(2, 12));
}

// A pad that has not answered is read only when a re-poll is asked for (start, focus, device change);
// a connected one on every poll.
TEST_F(GamepadTest, OnlyConnectedPadsAreReadUnlessARepollIsAsked)
{
    pads.Plug(3);
    router().PollGamepads();
    // The list holds the reads of the latest poll alone: four here, then just pad 3 once the
    // others have failed to answer.
    EXPECT_EQ(pads.reads, (std::vector<int>{0, 1, 2, 3}));
    router().PollGamepads();
    EXPECT_EQ(pads.reads, (std::vector<int>{3}));
    pads.Plug(0);
    router().PollGamepads();
    EXPECT_EQ(pads.reads, (std::vector<int>{3})) << "a new pad waits for a re-poll";
    Send({.kind = WindowInputKind::DeviceChanged, .deviceArrival = true});
    router().PollGamepads();
    EXPECT_EQ(pads.reads, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(Pads().IsConnected(0));
}

TEST_F(GamepadTest, ButtonChangesWaitForACurrentHandler)
{
    router().SetDefaultHandler(nullptr);
    pads.Plug(0, PadState{.buttons = kA});
    router().PollGamepads();
    // With no handler the press is not written to the table either, so the next poll still sees
    // bit 12 as a change and raises it.
    EXPECT_FALSE(Pads().IsButtonDown(0, 12));
    router().SetDefaultHandler(&game);
    router().PollGamepads();
    EXPECT_EQ(log.Take(), (Entries{"game PadButton 0 12 1"}));
}

TEST_F(GamepadTest, AFailedReadOtherThanUnpluggedReadsAsAnIdlePad)
{
    pads.Plug(0, PadState{.buttons = kA, .triggers = {7, 0}});
    router().PollGamepads();
    log.Take();
    pads.pads[0].result = PadReadResult::Failed;
    router().PollGamepads();
    // The failed read counts as all zeros and is compared as usual, so button 12 and trigger 0 (7
    // to 0) raise their return to rest. An unplugged pad raises nothing.
    EXPECT_EQ(log.Take(), (Entries{"game PadButton 0 12 0", "game PadTrigger 0 0 0"}));
    EXPECT_FALSE(Pads().IsConnected(0));
}

TEST_F(GamepadTest, WithoutAPadInterfaceNothingIsPolled)
{
    router().SetPadSource(nullptr);
    router().PollGamepads();
    EXPECT_TRUE(pads.reads.empty());
    EXPECT_TRUE(Pads().IsRepollRequested()) << "the request waits for an interface";
}

}  // namespace
