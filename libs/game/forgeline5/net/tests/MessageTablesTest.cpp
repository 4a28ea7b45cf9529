/*
 * Checks the message tables against the size kinds that the game peer holds on its own. Server,
 * client and zone entries must sit at the index equal to their opcode, since lookups and loops
 * rely on that position. A size kind of zero or more is a fixed payload length, and negative kinds
 * mean that a length travels with the message. A few entries are also pinned by value, so a
 * mistake shared by table and peer would still show.
 */
#include "game/forgeline5/net/MessageTables.h"

#include "game-peer/GamePeer.h"

#include <gtest/gtest.h>

namespace kor::net {
namespace {

TEST(MessageTablesTest, EveryEntryIsItsOpcodeAndAgreesWithThePeer)
{
    // Asserted, not just expected, because the loop below indexes the table and must not run past
    // a shorter one.
    ASSERT_EQ(ServerMessages().size(), 215u);
    for (std::int32_t i = 0; i < kServerMessageCount; ++i) {
        EXPECT_EQ(ServerMessages()[static_cast<std::size_t>(i)].opcode, i);
        EXPECT_EQ(FindServerMessage(i)->sizeKind, peer::ServerSizeKind(i)) << i;
    }
    for (std::int32_t i = 0; i < kClientMessageCount; ++i) {
        EXPECT_EQ(GetClientMessage(i).opcode, i);
        EXPECT_EQ(GetClientMessage(i).sizeKind, peer::ClientSizeKind(i)) << i;
    }
    ASSERT_EQ(ZoneMessages().size(), 18u);
    for (std::int32_t i = 0; i < kZoneMessageCount; ++i)
        EXPECT_EQ(ZoneMessages()[static_cast<std::size_t>(i)].opcode, i);
    EXPECT_EQ(FindZoneMessage(11)->sizeKind, 11);
    // 215 is one past the last opcode; both ends of the range must give null.
    EXPECT_EQ(FindServerMessage(215), nullptr);
    EXPECT_EQ(FindServerMessage(-1), nullptr);
    EXPECT_EQ(FindServerMessage(58)->sizeKind, kSizeShortLength);
    EXPECT_EQ(FindServerMessage(41)->sizeKind, 35);
    EXPECT_EQ(GetClientMessage(117).sizeKind, 0);
    EXPECT_EQ(FindLoginMessage(16)->sizeKind, kSizeShortLength);
    EXPECT_EQ(FindLoginMessage(31)->sizeKind, 4);
    // Login opcodes have gaps: 16 and 31 exist, while 17 between them gives null.
    EXPECT_EQ(FindLoginMessage(17), nullptr);
}

}  // namespace
}  // namespace kor::net
