/*
 * Checks which parts the network game services make themselves and how their server connection
 * behaves without a stream. The fallback counts its calls, so 0 after the first request and 1
 * after the second show who made each part.
 */
#include "sk2client/services/NetGameServices.h"

#include "sk2client/services/ShellSides.h"

#include "core/testing/CapturedLog.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

class CountingGameServices final : public GameServices {
public:
    SubsystemHandle Create(ClientPart) override
    {
        ++made;
        return std::make_unique<GameSubsystem>();
    }
    int made = 0;
};

TEST(NetGameServicesTest, MakesTheServerConnectionAndLeavesTheRestToTheFallback)
{
    CountingGameServices fallback;
    const std::unique_ptr<GameServices> made = MakeNetGameServices(fallback);
    GameServices& services = *made;
    SubsystemHandle part = services.Create(ClientPart::ServerConnection);
    // The handle still owns the part; this pointer is valid only while that handle lives.
    auto* connection = dynamic_cast<ServerConnectionPart*>(part.get());
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(fallback.made, 0);
    // The returned part is dropped at once, as only the fallback's count matters.
    services.Create(ClientPart::ScriptRunner);
    EXPECT_EQ(fallback.made, 1);

    // No stream before a login: nothing connected, nothing sent, no ping.
    for (ConnectionKind kind : {ConnectionKind::Lobby, ConnectionKind::Game, ConnectionKind::Fallback})
        EXPECT_FALSE(connection->IsConnected(kind));
    connection->Send(ConnectionKind::Game, 117, {});
    EXPECT_EQ(connection->GetGamePing(), -1);
    // The title screen services nothing; in the game world a missing stream is a lost connection.
    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    connection->OnMainStateChange(0, 10);
    connection->Tick(true);
    EXPECT_TRUE(log.Take().empty());
    // Captures afresh, so the single line expected below can only come from the change to state
    // 30.
    core::testing::CapturedLog::Start();
    connection->OnMainStateChange(10, 30);
    connection->Tick(true);
    const auto lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    // The line names state 35, not the state 30 that was just entered.
    EXPECT_NE(lines[0].find("main state 35"), std::string::npos);
}

}  // namespace
}  // namespace kor
