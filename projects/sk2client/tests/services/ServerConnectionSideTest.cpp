#include "sk2client/services/ServerConnectionSide.h"

#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

TEST(ServerConnectionSideTest, ALostGameConnectionMovesTheClientsMainState)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    SubsystemHandle part = MakeServerConnectionPart(host);
    auto* connection = dynamic_cast<ServerConnectionPart*>(part.get());
    ASSERT_NE(connection, nullptr);
    host.listeners.push_back(connection);

    // No stream before a login: nothing connected, nothing sent, no ping.
    for (ConnectionKind kind : {ConnectionKind::Lobby, ConnectionKind::Game, ConnectionKind::Fallback})
        EXPECT_FALSE(connection->IsConnected(kind));
    connection->Send(ConnectionKind::Game, 117, {});
    EXPECT_EQ(connection->GetGamePing(), -1);
    // The title screen services nothing; in the game world a missing stream is a lost connection,
    // which the part reports to the client as the lost-game state.
    host.SetMainState(10);
    connection->Tick(true);
    EXPECT_EQ(host.mainState, 10);
    host.SetMainState(30);
    connection->Tick(true);
    EXPECT_EQ(host.mainState, 35);
}

}  // namespace
}  // namespace kor
