// The chat parts as the program makes them: the history over the client's tick and the shared
// change log, the codec over the content store.
#include "sk2client/services/ChatSide.h"

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"
#include "sk2client/client/Client.h"
#include "sk2client/services/ChatMessagesSide.h"
#include "sk2client/services/ScriptGameServices.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "sk2client/testing/ShellFakes.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor {
namespace {

using testing::FakeShellHost;

class CountingFallback final : public GameServices {
public:
    SubsystemHandle Create(ClientPart) override { return std::make_unique<GameSubsystem>(); }
};

class ChatSideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        services = MakeScriptGameServices(fallback);
        host.AdoptPart(ClientPart::ChangeRings, services->CreateOwned(ClientPart::ChangeRings, PartOwner{client, host}));
        host.AdoptPart(ClientPart::ChatHistory, std::make_unique<ChatHistoryPart>(PartOwner{client, host}));
    }
    void TearDown() override { host.parts.clear(); }

    testing::ServiceEventLog log;
    FakeShellHost host{log};
    testing::FakeClientServices fakes;
    Client client{fakes.Services()};
    CountingFallback fallback;
    std::unique_ptr<GameServices> services;
};

TEST_F(ChatSideTest, HistoryMarksTheSharedLogAndEmptiesOnlyOnTheLoginScreen)
{
    auto& history = host.Part<ChatHistoryPart>(ClientPart::ChatHistory);
    game::ChangeTracker* changes = host.Part<ClientVarStorePart>(ClientPart::ChangeRings).GetSharedChangeLog();
    ASSERT_NE(changes, nullptr);
    changes->SetGeneration(12);
    game::ChatLine line;
    line.type = 3;
    line.text = "from a friend";
    history.GetHistory().Add(line);
    EXPECT_EQ(changes->GetMarker(game::ChatHistory::kChatMarker), 12u);
    for (const std::int32_t state : {20, 30, 40}) {
        history.OnMainStateChange(10, state);
        EXPECT_EQ(history.GetHistory().CountOf(3), 1) << state;
    }
    history.OnMainStateChange(20, 10);
    EXPECT_EQ(history.GetHistory().CountOf(3), 0);
    EXPECT_EQ(history.GetHistory().LatestId(), -1);
}

TEST_F(ChatSideTest, GameServicesMakeTheCodecWhichWaitsForItsTable)
{
    SubsystemHandle part = services->CreateOwned(ClientPart::ChatCodec, PartOwner{client, host});
    auto* codec = dynamic_cast<ChatCodecPart*>(part.get());
    ASSERT_NE(codec, nullptr);
    // No content client in this process: nothing is loaded, written or read, and nothing fails.
    EXPECT_FALSE(codec->GetCodec().EnsureLoaded());
    std::vector<std::uint8_t> out;
    EXPECT_EQ(codec->GetCodec().Compress(std::vector<std::uint8_t>{'h', 'i'}, out), 0);
    EXPECT_TRUE(out.empty());
}

TEST_F(ChatSideTest, ChatMessagesReachTheHistoryAndWaitForTheCodec)
{
    net::testing::NullConnectionHost connectionHost;
    net::ServerConnection server(connectionHost);
    AttachChatMessageHandlers(server, host);
    net::Buffer buffer(64);
    auto run = [&](std::int32_t opcode, std::vector<std::uint8_t> payload) {
        buffer.Assign(payload);
        return server.RunHandler(opcode, buffer, nullptr);
    };
    EXPECT_EQ(run(80, {0x80, 0x05}), net::HandlerResult::Done);
    game::ChatHistory& history = host.Part<ChatHistoryPart>(ClientPart::ChatHistory).GetHistory();
    EXPECT_EQ(history.firstChatMode, 0);
    EXPECT_EQ(history.thirdChatMode, 5);
    // A plain game message is filed; a coded one waits while the client has no codec table.
    EXPECT_EQ(run(14, {0x00, 0, 0, 0, 0, 0x00, 'h', 'i', 0}), net::HandlerResult::Done);
    ASSERT_EQ(history.CountOf(0), 1);
    EXPECT_EQ(history.At(0, 0)->text, "hi");
    host.AdoptPart(ClientPart::ChatCodec, std::make_unique<ChatCodecPart>());
    EXPECT_EQ(run(65, {'A', 0, 0x01, 0x00}), net::HandlerResult::Defer);
}

}  // namespace
}  // namespace kor
