// The chat and social sides of the script commands as the program binds them: the parts they reach,
// the send gate and what the login knows of the signed-in player.
#include "sk2client/services/ChatCommandWiring.h"

#include "graphics/ui/text/EmojiTable.h"
#include "sk2client/client/Client.h"
#include "sk2client/services/ChatSide.h"
#include "sk2client/services/ScriptGameServices.h"
#include "sk2client/services/SocialSide.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/tests/services/ScriptServicesFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kor {
namespace {

using testing::FakeShellHost;

class ChatCommandWiringTest : public testing::ScriptServicesFixture {};

// Open until a session says otherwise; closed for an account of value 0 whose first flag stands
// without its third, or on a world that restricts chat.
TEST_F(ChatCommandWiringTest, SendGate)
{
    EXPECT_TRUE(ChatSendAllowed(host));
    auto& login = host.AddPart<testing::RecordingLoginManager>(ClientPart::LoginManager);
    EXPECT_TRUE(ChatSendAllowed(host));
    struct Case {
        std::int32_t value;
        bool flag1, flag3;
        std::optional<bool> worldFlag;
        bool allowed;
    };
    const Case cases[] = {
        {0, false, false, std::nullopt, true}, {0, true, false, std::nullopt, false}, {0, true, true, std::nullopt, true},
        {0, false, false, true, false},        {0, true, true, false, true},          {1, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        login.session.emplace();
        login.session->accountValue1 = c.value;
        login.session->accountFlag1 = c.flag1;
        login.session->accountFlag3 = c.flag3;
        login.worldFlags.reset();
        if (c.worldFlag)
            login.worldFlags = game::WorldFlags{*c.worldFlag, 0, false};
        EXPECT_EQ(ChatSendAllowed(host), c.allowed);
    }
}

// Parts are bound as they come to exist; the player's name and limits come from the session.
TEST_F(ChatCommandWiringTest, BindsThePartsAsTheyArrive)
{
    opcode::CommandSides sides;
    text::EmojiTable emoji;
    BindChatSocialSides(sides, host, emoji);
    EXPECT_EQ(sides.emoji, &emoji);
    EXPECT_EQ(sides.chatHistory, nullptr);
    EXPECT_EQ(sides.localPlayerName(), "");
    EXPECT_FALSE(sides.extendedLimits());
    EXPECT_FALSE(sides.chatPhrase(1));

    auto socialPart = std::make_unique<SocialListsPart>();
    SocialListsPart& social = *socialPart;
    host.AdoptPart(ClientPart::SocialLists, std::move(socialPart));
    auto relationsPart = std::make_unique<PlayerRelationListsPart>(host);
    PlayerRelationListsPart& relations = *relationsPart;
    host.AdoptPart(ClientPart::PlayerRelationLists, std::move(relationsPart));
    host.AdoptPart(ClientPart::ChatHistory, std::make_unique<ChatHistoryPart>(PartOwner{client, host}));
    auto& login = host.AddPart<testing::RecordingLoginManager>(ClientPart::LoginManager);
    login.session.emplace();
    login.session->displayName = "Tester";
    login.session->memberFlag = true;
    BindChatSocialSides(sides, host, emoji);
    EXPECT_EQ(sides.socialList, &social.GetList());
    EXPECT_EQ(sides.chatChannel, &relations.GetChannel());
    EXPECT_EQ(sides.clanLists, &relations.GetClans());
    ASSERT_NE(sides.chatHistory, nullptr);
    EXPECT_NE(sides.phraseSearch, nullptr);
    EXPECT_EQ(sides.searchPhrases("any"), 0);  // no phrases loaded
    EXPECT_EQ(sides.localPlayerName(), "Tester");
    EXPECT_TRUE(sides.extendedLimits());
    EXPECT_TRUE(sides.liveEnvironment);
    EXPECT_FALSE(sides.consoleInput);
}

}  // namespace
}  // namespace kor
