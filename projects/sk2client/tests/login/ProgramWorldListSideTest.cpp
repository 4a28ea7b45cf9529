// The world commands' side over the running client's server directory: the refresh table and the
// records the commands push.
#include "sk2client/services/LoginCommandSide.h"

#include "core/io/ByteWriter.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"
#include "sk2client/client/Client.h"
#include "sk2client/login/ServerDirectory.h"
#include "sk2client/services/LoginClientServices.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "sk2client/testing/FakeStorePlatform.h"
#include "sk2client/testing/ShellFakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kor {
namespace {

class ProgramWorldListSideTest : public ::testing::Test {
protected:
    ProgramWorldListSideTest()
    {
        host.AdoptPart(ClientPart::EndpointSet, MakeEndpointSetPart({}));
        connection = &host.AddPart<testing::RecordingServerConnection>(ClientPart::ServerConnection);
        connection->connected[ConnectionKind::Lobby] = true;
        host.mainState = 20;
        host.nowMs = 100000;
    }
    game::ServerDirectory& Directory()
    {
        return *host.PartAs<EndpointSetPart>(ClientPart::EndpointSet)->GetDirectory();
    }
    std::size_t Requests() const { return connection->Bodies(ConnectionKind::Lobby, 125).size(); }
    // World 1 in "Here" on "w1.test", activity "-", 77 players; its list arrives now.
    void ReceiveList()
    {
        io::ByteWriter w = io::ByteWriter::Growable(128);
        w.WriteUInt8(1);  // last chunk
        w.WriteUInt8(2);
        w.WriteUInt8(1);
        w.WriteUInt8(1);
        w.WriteUInt16(9);
        w.WriteStringCp1252("Here", true);
        w.WriteUInt16(1);
        w.WriteUInt16(1);
        w.WriteUInt16(1);
        w.WriteUInt8(0);
        w.WriteUInt8(0);
        w.WriteUInt32(5);
        w.WriteUInt8(0);
        w.WriteStringCp1252("", true);
        w.WriteStringCp1252("w1.test", true);
        w.WriteUInt32(1);
        w.WriteUInt8(0);
        w.WriteUInt16(77);
        net::Buffer payload(w.Position());
        payload.Assign(w.Written());
        ASSERT_TRUE(Directory().OnWorldListChunk(payload, static_cast<std::int32_t>(w.Position()), host.nowMs));
    }

    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    testing::FakeClientServices fakes;
    Client client{fakes.Services()};
    testing::RecordingServerConnection* connection = nullptr;
    ProgramWorldListSide side{client, host};
};

// No list: the request goes (0); while it is out, 0 without a second one; timed out, sent again;
// once the list has come, 1 while it is fresh, then a new request when due.
TEST_F(ProgramWorldListSideTest, RefreshSendsWhenDueAndResendsAfterTheTimeOut)
{
    EXPECT_EQ(side.RefreshIfDue(), 0);
    EXPECT_EQ(Requests(), 1u);
    host.nowMs += 5000;
    EXPECT_EQ(side.RefreshIfDue(), 0);
    EXPECT_EQ(Requests(), 1u);
    host.nowMs += game::ServerDirectory::kRequestTimeoutMs;
    EXPECT_EQ(side.RefreshIfDue(), 0);
    EXPECT_EQ(Requests(), 2u);
    ReceiveList();
    EXPECT_EQ(side.RefreshIfDue(), 1);
    EXPECT_EQ(Requests(), 2u);
    host.nowMs += game::ServerDirectory::kMinimumListAgeMs + 1;
    EXPECT_EQ(side.RefreshIfDue(), 0);
    EXPECT_EQ(Requests(), 3u);
}

TEST_F(ProgramWorldListSideTest, RecordsOrderAndEndpoint)
{
    EXPECT_FALSE(side.IsLoaded());
    ReceiveList();
    ASSERT_TRUE(side.IsLoaded());
    const std::optional<opcode::WorldRecord> world = side.Find(1);
    ASSERT_TRUE(world);
    EXPECT_EQ(world->flags, 5);
    EXPECT_EQ(world->activity, "-");
    EXPECT_EQ(world->locationId, 9);
    EXPECT_EQ(world->locationName, "Here");
    EXPECT_EQ(world->players, 77);
    EXPECT_EQ(world->host, "w1.test");
    EXPECT_EQ(side.GetOrder(), std::vector<std::int32_t>{1});
    side.SetEndpoint(1, "w1.test", 40001, 50001);
    EXPECT_EQ(side.GetEndpointWorld(), 1);
    EXPECT_EQ(Directory().GetWorldEndpoint().host, "w1.test");
    EXPECT_EQ(Directory().GetWorldEndpoint().GetPort(), 50001);
}

// The logout reason is the server connection's: the byte a logout message left, 1 after a cancel;
// the logout steps stop every sound through the audio manager.
TEST_F(ProgramWorldListSideTest, TheLogoutReasonIsTheConnectionsAndTheLogoutStopsTheSound)
{
    ProgramLoginSide login{client, host};
    EXPECT_EQ(login.GetLogoutReason(), 0);
    net::testing::NullConnectionHost connectionHost;
    net::ServerConnection server{connectionHost};
    connection->server = &server;
    server.SetDisconnectReason(20);
    EXPECT_EQ(login.GetLogoutReason(), 20);
    login.Cancel();
    EXPECT_EQ(server.GetDisconnectReason(), 1);
    EXPECT_EQ(login.GetLogoutReason(), 1);

    host.AddPart<testing::RecordingAudioManager>(ClientPart::AudioManager);
    login.StopAllSound();
    EXPECT_EQ(log.Count("AudioManager", "StopAll"), 1u);
    connection->server = nullptr;
}

// The store sign-on step and the store's statistics are offered only while the login services'
// store platform is active: never with none, an inactive one or the program's null form.
TEST_F(ProgramWorldListSideTest, TheStoreStepAndStatisticsFollowTheLoginServicesStorePlatform)
{
    ProgramLoginSide login{client, host};
    ProgramStoreStatsSide stats{[this] { return ClientStorePlatform(client); }};
    hal::FakeStorePlatform fake;
    const std::unique_ptr<hal::StorePlatform> null = hal::MakeNullStorePlatform();
    null->Init();
    for (hal::StorePlatform* platform : {static_cast<hal::StorePlatform*>(nullptr), null.get(),
                                         static_cast<hal::StorePlatform*>(&fake)}) {
        fakes.login.storePlatform = platform;
        EXPECT_EQ(login.GetStoreStep(), nullptr);
        EXPECT_FALSE(stats.IsReady());
        EXPECT_EQ(stats.GetStat("kills"), std::nullopt);
    }
    ASSERT_TRUE(fake.Init());
    opcode::StoreSignOnStep* step = login.GetStoreStep();
    ASSERT_NE(step, nullptr);
    step->state = 1;
    EXPECT_EQ(login.GetStoreStep()->state, 1);
    EXPECT_TRUE(stats.IsReady());
    EXPECT_EQ(stats.GetStat("kills"), 3);
    EXPECT_TRUE(stats.ClearAchievement("done"));
    EXPECT_EQ(fake.achievements["done"], false);
}

}  // namespace
}  // namespace kor
