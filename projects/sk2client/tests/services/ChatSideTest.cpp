// The chat parts as the program makes them: the history over the client's tick and the shared
// change log, the codec over the content store.
#include "sk2client/services/ChatSide.h"

#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/ChatMessages.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"
#include "sk2client/client/Client.h"
#include "sk2client/services/ChatMessagesSide.h"
#include "sk2client/services/PlayerGroupPart.h"
#include "sk2client/services/ScriptGameServices.h"
#include "sk2client/services/SocialSide.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/tests/services/ScriptServicesFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kor {
namespace {

using testing::FakeShellHost;

class ChatSideTest : public testing::ScriptServicesFixture {
protected:
    void SetUp() override
    {
        ScriptServicesFixture::SetUp();
        host.AdoptPart(ClientPart::ChatHistory, std::make_unique<ChatHistoryPart>(PartOwner{client, host}));
    }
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

TEST_F(ChatSideTest, ChatRestrictionReadsTheSessionAndTheWorldFlags)
{
    const std::shared_ptr<net::ChatMessageSink> sink = MakeProgramChatSink(host);
    EXPECT_FALSE(sink->HasAccountSession());
    EXPECT_FALSE(sink->IsChatRestricted());
    auto& login = host.AddPart<testing::RecordingLoginManager>(ClientPart::LoginManager);
    struct Case {
        bool session, flag1, flag3;
        std::optional<bool> worldFlag;
        bool restricted;
    };
    const Case cases[] = {
        {false, true, false, true, false}, {true, false, false, std::nullopt, false}, {true, true, false, false, true},
        {true, true, true, false, false},  {true, false, false, true, true},          {true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        login.session.reset();
        if (c.session) {
            login.session.emplace();
            login.session->accountFlag1 = c.flag1;
            login.session->accountFlag3 = c.flag3;
        }
        login.worldFlags.reset();
        if (c.worldFlag)
            login.worldFlags = game::WorldFlags{*c.worldFlag, 0, false};
        EXPECT_EQ(sink->HasAccountSession(), c.session);
        EXPECT_EQ(sink->IsChatRestricted(), c.restricted);
    }
}

TEST_F(ChatSideTest, ClanChannelAndGroupNamesComeFromTheSocialLists)
{
    const std::shared_ptr<net::ChatMessageSink> sink = MakeProgramChatSink(host);
    EXPECT_EQ(sink->GetClanChannelName(0), std::nullopt);
    EXPECT_EQ(sink->GetPlayerGroupName(), std::nullopt);

    auto relationsPart = std::make_unique<PlayerRelationListsPart>(host);
    auto groupPart = std::make_unique<PlayerGroupPart>();
    PlayerRelationListsPart& relations = *relationsPart;
    PlayerGroupPart& group = *groupPart;
    host.AdoptPart(ClientPart::PlayerRelationLists, std::move(relationsPart));
    host.AdoptPart(ClientPart::PlayerGroupState, std::move(groupPart));
    game::ClanLists& clans = relations.GetClans();
    clans.channels[1] = kor::MakeShared<game::ClanChannel>();
    clans.channels[1]->name = "Second";
    clans.separateChannel = kor::MakeShared<game::ClanChannel>();
    clans.separateChannel->name = "Apart";
    EXPECT_EQ(sink->GetClanChannelName(0), std::nullopt);
    EXPECT_EQ(sink->GetClanChannelName(1), "Second");
    EXPECT_EQ(sink->GetClanChannelName(-1), "Apart");

    EXPECT_EQ(sink->GetPlayerGroupName(), std::nullopt);
    auto made = std::make_unique<game::PlayerGroup>();
    made->name = "Party";
    group.SetGroup(std::move(made));
    EXPECT_EQ(sink->GetPlayerGroupName(), "Party");
    host.parts.erase(ClientPart::PlayerRelationLists);
}

TEST_F(ChatSideTest, ThePhraseStoreGetsTheValueTextAndAnswersPhrases)
{
    const auto archives = config::RegisterArchives(std::nullopt, nullptr);
    config::testing::FakeKx5Client content;
    for (const auto& archive : config::testing::MakeDefinitionWorld())
        content.AddArchive(archive);
    content.SetMasterArchiveCount(config::kArchiveGlobalCount);
    config::DefinitionManager manager(content, nullptr, nullptr, 1, nullptr,
                                      std::vector<std::int32_t>(config::kConfigTypeCount, 2), true);
    auto& definitions = host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    definitions.manager = &manager;
    const std::shared_ptr<net::ChatMessageSink> sink = MakeProgramChatSink(host);
    auto& history = host.Part<ChatHistoryPart>(ClientPart::ChatHistory);
    // No phrase store yet: phrases wait, nothing is installed.
    history.StepTick(1);
    EXPECT_FALSE(history.GetQuickChatSearch().IsInstalled());
    EXPECT_FALSE(sink->FindPhrase(0).ready);
    for (std::uint64_t tick = 1; tick <= 300 && manager.GetState() != config::DefinitionManager::kLoaded; ++tick) {
        content.SetTick(tick);
        manager.Update();
    }
    ASSERT_NE(manager.GetQuickChatPhrases(), nullptr);
    history.StepTick(2);
    EXPECT_TRUE(history.GetQuickChatSearch().IsInstalled());
    EXPECT_NE(manager.GetQuickChatPhrases()->GetFormatter(), nullptr);
    // A store made anew (a session reset) gets it again.
    manager.Reset();
    for (std::uint64_t tick = 301; tick <= 600 && !manager.GetQuickChatPhrases(); ++tick) {
        content.SetTick(tick);
        manager.Update();
    }
    ASSERT_NE(manager.GetQuickChatPhrases(), nullptr);
    EXPECT_EQ(manager.GetQuickChatPhrases()->GetFormatter(), nullptr);
    history.StepTick(3);
    EXPECT_NE(manager.GetQuickChatPhrases()->GetFormatter(), nullptr);
    for (std::uint64_t tick = 601; tick <= 900 && manager.GetState() != config::DefinitionManager::kLoaded; ++tick) {
        content.SetTick(tick);
        manager.Update();
    }
    // A ready store answers its phrases and tells a missing one apart from waiting.
    definitions.ready = false;
    EXPECT_FALSE(sink->FindPhrase(0).ready);
    definitions.ready = true;
    EXPECT_TRUE(sink->FindPhrase(0).ready);
    EXPECT_NE(sink->FindPhrase(0).phrase, nullptr);
    const net::ChatPhraseAnswer missing = sink->FindPhrase(5000);
    EXPECT_TRUE(missing.ready);
    EXPECT_EQ(missing.phrase, nullptr);
    // The part takes its value text back when it goes first.
    host.parts.erase(ClientPart::ChatHistory);
    EXPECT_EQ(manager.GetQuickChatPhrases()->GetFormatter(), nullptr);
    host.parts.erase(ClientPart::DefinitionManager);
}

}  // namespace
}  // namespace kor