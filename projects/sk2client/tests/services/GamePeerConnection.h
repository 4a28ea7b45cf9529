#pragma once

// The program's server connection part in a fake host with its game stream joined to a loopback
// game peer: what the tests that feed the part the peer's messages set up first.
#include "sk2client/services/ServerConnectionSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"

#include "core/testing/WaitFor.h"
#include "game-peer/GamePeer.h"
#include "game/forgeline5/net/ServerConnection.h"

#include <gtest/gtest.h>

namespace kor::testing {

// Adopts the program's server connection part into host as a listener of its main state.
inline ServerConnectionPart& AdoptServerConnection(FakeShellHost& host)
{
    host.AdoptPart(ClientPart::ServerConnection, MakeServerConnectionPart(host));
    auto* connection = host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    host.listeners.push_back(connection);
    return *connection;
}

// Points the part's game connection at the peer and, once the peer holds the client, enters the
// game state.
inline ::testing::AssertionResult JoinGamePeer(FakeShellHost& host, ServerConnectionPart& connection,
                                               peer::GamePeer& peer)
{
    if (peer.GetPort() == 0)
        return ::testing::AssertionFailure() << "the game peer did not listen";
    net::Connection& game = connection.GetServer()->GetGameConnection();
    game.Connect("127.0.0.1", peer.GetPort());
    if (!game.IsConnected())
        return ::testing::AssertionFailure() << "the game connection did not open";
    if (!core::testing::WaitFor([&] { return peer.IsClientConnected(); }))
        return ::testing::AssertionFailure() << "the game peer never held the client";
    host.SetMainState(net::ServerConnection::kStateGame);
    return ::testing::AssertionSuccess();
}

}  // namespace kor::testing
