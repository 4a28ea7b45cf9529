// The script commands' client messages as the program routes them: the active connection.
#include "sk2client/services/ScriptCommandWiring.h"

#include "sk2client/testing/ShellFakes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace kor {
namespace {

using testing::FakeShellHost;
using testing::RecordingServerConnection;

// In the lobby states (20, 23) the lobby connection when it is up, else the game connection, else
// the fallback one; in any other state the lobby connection is passed over; none up: nothing sent.
TEST(ScriptCommandWiringTest, ClientMessagesGoOnTheActiveConnection)
{
    struct Case {
        std::int32_t mainState;
        std::set<ConnectionKind> up;
        std::optional<ConnectionKind> used;
    };
    const std::vector<Case> cases = {
        {20, {ConnectionKind::Lobby, ConnectionKind::Game, ConnectionKind::Fallback}, ConnectionKind::Lobby},
        {23, {ConnectionKind::Lobby, ConnectionKind::Game}, ConnectionKind::Lobby},
        {20, {ConnectionKind::Game, ConnectionKind::Fallback}, ConnectionKind::Game},
        {23, {ConnectionKind::Fallback}, ConnectionKind::Fallback},
        {30, {ConnectionKind::Lobby, ConnectionKind::Game}, ConnectionKind::Game},
        {30, {ConnectionKind::Lobby, ConnectionKind::Fallback}, ConnectionKind::Fallback},
        {10, {ConnectionKind::Lobby}, std::nullopt},
        {20, {}, std::nullopt},
    };
    const std::array<std::uint8_t, 2> body{0x00, 0x01};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mainState);
        testing::ServiceEventLog log;
        FakeShellHost host{log};
        host.mainState = c.mainState;
        auto& connection = host.AddPart<RecordingServerConnection>(ClientPart::ServerConnection);
        for (const ConnectionKind kind : c.up)
            connection.connected[kind] = true;
        EXPECT_EQ(SendOnActiveConnection(host, 93, body), c.used.has_value());
        for (const ConnectionKind kind : {ConnectionKind::Lobby, ConnectionKind::Game, ConnectionKind::Fallback}) {
            const std::size_t expected = c.used == kind ? 1u : 0u;
            EXPECT_EQ(connection.Bodies(kind, 93).size(), expected) << static_cast<int>(kind);
        }
        host.ClearParts();
    }
    // No connection part at all.
    testing::ServiceEventLog log;
    FakeShellHost host{log};
    host.mainState = 20;
    EXPECT_FALSE(SendOnActiveConnection(host, 93, body));
}

}  // namespace
}  // namespace kor
