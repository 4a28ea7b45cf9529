// The container messages (2, 114, 121) and the interface preload (119) as the server sends them.
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/net/Containers.h"

namespace kor::game {
namespace {

using net::testing::PeerFixture;

class ContainerMessagesTest : public PeerFixture {
protected:
    void SetUp() override
    {
        PeerFixture::SetUp();
        services.tracker = &tracker;
        services.containers = &containers;
        services.definitionSize = [this](std::int32_t id) { return id == 93 ? 28 : 0; };
        services.getInterface = [this](std::int32_t id) { interfaces.push_back(id); };
        services.acknowledge = [this] { ++acknowledged; };
        AttachContainerHandlers(server, services);
        server.AttachStandIns();
        ConnectTo(server.GetGameConnection());
    }

    // Sends the messages and dispatches them.
    void Deliver(const std::vector<peer::ServerFrame>& frames)
    {
        peer.SendFrames(frames);
        WaitDelivered(server.GetGameConnection(), WireSize(frames));
        server.Tick(true);
    }

    ChangeTracker tracker;
    KeyedTable containers;
    ContainerMessageServices services;
    std::vector<std::int32_t> interfaces;
    int acknowledged = 0;
};

// Id 5 with flag 0 and with flag 1 are two containers; a reset empties one in its place.
TEST(KeyedTableTest, FlagsSeparateContainersAndResetKeepsThePlace)
{
    KeyedTable table;
    Container& plain = table.FindOrInsert(5, false);
    plain.SetSlot(2, 7, 1, true, 0);
    table.FindOrInsert(5, true).SetSlot(0, 9, 1, false, 0);
    table.FindOrInsert(4, false);
    table.FindOrInsert(6, false);
    ASSERT_EQ(table.Count(), 4u);
    Container* five = table.Find(5, false);
    EXPECT_EQ(five->GetSlots().size(), 3u);
    EXPECT_EQ(table.Find(5, true)->GetSlots()[0].object, 9);

    Container& reset = table.Reset(5, false);
    EXPECT_EQ(&reset, five);  // the same entry: nothing moved
    EXPECT_TRUE(reset.GetSlots().empty());
    EXPECT_EQ(reset.GetParameters(2), nullptr);
    EXPECT_EQ(table.Count(), 4u);
    EXPECT_EQ(table.Find(5, true)->GetSlots().size(), 1u);
    EXPECT_EQ(table.Find(7, false), nullptr);
}

TEST_F(ContainerMessagesTest, ContentsUpdateAndDelete)
{
    // Message 2: container 7 (flag 1), params on; slot 0 object 4 count 300 (255, then u32) with
    // one parameter {9: -5}; slot 1 empty but with its count byte 254.
    Deliver({{2, {0, 7, 0x03, 0, 2, /*slot 0*/ 0, 5, 255, 0, 0, 1, 0x2C, 1, 0, 9, 0xFF, 0xFF, 0xFF, 0xFB,
                  /*slot 1*/ 0, 0, 254, 0}}});
    Container* seven = containers.Find(7, true);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(containers.Find(7, false), nullptr);
    ASSERT_EQ(seven->GetSlots().size(), 2u);
    EXPECT_EQ(seven->GetSlots()[0].object, 4);
    EXPECT_EQ(seven->GetSlots()[0].count, 300);
    EXPECT_EQ(seven->GetSlots()[1].object, -1);
    EXPECT_EQ(seven->GetSlots()[1].count, 254);
    ASSERT_NE(seven->GetParameters(0), nullptr);
    EXPECT_EQ(seven->GetParameters(0)->at(9).GetInt32(), -5);
    EXPECT_EQ(tracker.GetCount(ChangeTracker::kContainerRing), 1u);
    EXPECT_EQ(tracker.GetId(ChangeTracker::kContainerRing, 0), 7);

    // Message 121: slot index 81 2C is 300; container 7 flag 0 is a new container; the definition
    // size of 93 (28) applies to the growth.
    Deliver({{121, {0, 7, 0x00, 0x81, 0x2C, 0, 3, 2}}, {121, {0, 93, 0x00, 1, 0, 6, 9}}});
    Container* sevenPlain = containers.Find(7, false);
    ASSERT_NE(sevenPlain, nullptr);
    ASSERT_EQ(sevenPlain->GetSlots().size(), 301u);
    EXPECT_EQ(sevenPlain->GetSlots()[300].object, 2);
    EXPECT_EQ(sevenPlain->GetSlots()[300].count, 2);
    EXPECT_EQ(sevenPlain->GetSlots()[299].object, -1);
    EXPECT_EQ(containers.Find(93, false)->GetSlots().size(), 28u);
    // An update keeps the slots it does not name; object 0 empties a slot and reads nothing more.
    Deliver({{121, {0, 7, 0x03, 1, 0, 0}}});
    seven = containers.Find(7, true);  // insertions move the table's entries
    EXPECT_EQ(seven->GetSlots()[0].object, 4);
    EXPECT_EQ(seven->GetSlots()[1].object, -1);
    EXPECT_EQ(containers.Count(), 3u);

    // Message 114 removes; a missing container only pushes its id.
    Deliver({{114, {0, 7, 1}}, {114, {0, 44, 0}}});
    EXPECT_EQ(containers.Find(7, true), nullptr);
    EXPECT_NE(containers.Find(7, false), nullptr);
    EXPECT_EQ(tracker.GetCount(ChangeTracker::kContainerRing), 6u);
    EXPECT_EQ(tracker.GetId(ChangeTracker::kContainerRing, 5), 44);
}

TEST_F(ContainerMessagesTest, EmptyContentsAndCutUpdates)
{
    Deliver({{2, {0, 3, 0, 0, 0}}});
    ASSERT_NE(containers.Find(3, false), nullptr);
    EXPECT_TRUE(containers.Find(3, false)->GetSlots().empty());
    EXPECT_EQ(tracker.GetCount(ChangeTracker::kContainerRing), 1u);
    // An update cut inside its second slot keeps the first and drops the message as malformed.
    Deliver({{121, {0, 3, 0, 0, 0, 5, 1, 1, 0}}, {9, {}}});
    ASSERT_EQ(containers.Find(3, false)->GetSlots().size(), 1u);
    EXPECT_EQ(containers.Find(3, false)->GetSlots()[0].object, 4);
    EXPECT_EQ(server.GetGameConnection().GetLastOpcode(), 9);
}

TEST_F(ContainerMessagesTest, InterfacePreloadAsksPerComponentAndAcknowledges)
{
    // Interface 40, components 2..4: two 3-byte records.
    Deliver({{119, {0, 40, 0, 2, 0, 4, 1, 1, 1, 2, 2, 2}}});
    EXPECT_EQ(interfaces, (std::vector<std::int32_t>{40, 40}));
    EXPECT_EQ(acknowledged, 1);
    // First equal to end loads nothing and still counts.
    Deliver({{119, {0, 40, 0, 9, 0, 9}}});
    EXPECT_EQ(interfaces.size(), 2u);
    EXPECT_EQ(acknowledged, 2);
}

}  // namespace
}  // namespace kor::game
