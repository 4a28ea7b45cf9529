/*
 * Gives the chat message handlers what they need from the program: the text codec, the history,
 * the ignore check, channel and group names, quick-chat phrases and the speaking player. The
 * handlers share one sink, which keeps only a reference to the host and looks the parts up on each
 * question. A missing part therefore shows as null, false or an empty answer. Overhead text goes
 * to the player it belongs to, and console lines go to the log.
 */
#include "sk2client/services/ChatMessagesSide.h"

#include "core/log/Logger.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/net/handlers/ChatMessages.h"
#include "sk2client/login/LoginReplyData.h"
#include "sk2client/services/ChatSide.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/PlayerGroupPart.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/SocialSide.h"

#include <memory>
#include <optional>
#include <string>

namespace kor {
namespace {

class ProgramChatSink final : public net::ChatMessageSink {
public:
    explicit ProgramChatSink(ShellHost& host) : m_host(host) {}

    net::HuffmanCodec* GetCodec() override
    {
        // Null without the part, as with GetHistory; the pointer refers into the part and is not
        // the caller's to delete.
        auto* part = m_host.PartAs<ChatCodecPart>(ClientPart::ChatCodec);
        return part ? &part->GetCodec() : nullptr;
    }
    game::ChatHistory* GetHistory() override
    {
        auto* part = m_host.PartAs<ChatHistoryPart>(ClientPart::ChatHistory);
        return part ? &part->GetHistory() : nullptr;
    }
    bool IsIgnored(std::string_view name) override
    {
        // While the lists do not exist, nobody counts as ignored.
        auto* social = m_host.PartAs<SocialListsPart>(ClientPart::SocialLists);
        return social && social->GetList().Contains(name);
    }
    bool IsChatRestricted() override
    {
        // Without a session nothing is restricted, whatever the world's flags say.
        const game::AccountSession* session = Session();
        if (!session)
            return false;
        auto* login = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
        const game::WorldFlags* world = login ? login->GetWorldFlags() : nullptr;
        // Restricted by accountFlag1 set with accountFlag3 clear, or by the world's flag alone.
        // Unlike ChatSendAllowed, this does not read accountValue1: an account with value 1 on a
        // flagged world may send, yet is restricted here.
        return (session->accountFlag1 && !session->accountFlag3) || (world && world->worldFlag);
    }
    bool HasAccountSession() override { return Session() != nullptr; }
    std::optional<std::string> GetClanChannelName(std::int32_t slot) override
    {
        auto* relations = m_host.PartAs<PlayerRelationListsPart>(ClientPart::PlayerRelationLists);
        if (!relations)
            return std::nullopt;
        game::ClanLists& clans = relations->GetClans();
        // Any negative slot means the separate channel; 0 and up go to ChannelSlot. An empty
        // channel pointer gives no name, which differs from a channel whose name is empty.
        const shared_ptr<game::ClanChannel>& channel = slot < 0 ? clans.separateChannel : clans.ChannelSlot(slot);
        return channel ? std::optional<std::string>(channel->name) : std::nullopt;
    }
    std::optional<std::string> GetPlayerGroupName() override
    {
        auto* part = m_host.PartAs<PlayerGroupPart>(ClientPart::PlayerGroupState);
        game::PlayerGroup* group = part ? part->GetGroup() : nullptr;
        // The name is copied, so the answer stays valid if the group goes away afterwards.
        return group ? std::optional<std::string>(group->name) : std::nullopt;
    }
    net::ChatPhraseAnswer FindPhrase(std::int32_t id) override
    {
        auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        config::DefinitionManager* manager = definitions ? definitions->GetManager() : nullptr;
        config::QuickChatPhraseList* phrases = manager ? manager->GetQuickChatPhrases() : nullptr;
        // A phrase list implies that the part exists, so definitions can be used unchecked after
        // the first test. Reordering the two tests would dereference a null part.
        if (!phrases || !definitions->IsReady())
            return {};
        // The leading true tells that loaded definitions were asked, which sets this apart from
        // the empty answer given before loading.
        return {true, phrases->Get(id)};
    }
    // Players carry no previous name or badges yet: the name stands for both.
    std::optional<net::ChatSpeaker> FindSpeaker(std::int32_t index) override
    {
        // Held as a shared pointer, so the player stays alive while its names are copied.
        const shared_ptr<game::Player> player = FindPlayer(index);
        if (!player)
            return std::nullopt;
        return net::ChatSpeaker{player->name, player->name, player->GetDisplayName(), {}};
    }
    // Shown with its colour and motion codes (the HUD draws them).
    void ShowOverheadText(std::int32_t index, const std::string& text, std::int32_t colour,
                          std::int32_t motion) override
    {
        // If no player is found at the index, the text is dropped.
        if (const shared_ptr<game::Player> player = FindPlayer(index))
            player->ShowOverheadText(text, colour, motion);
    }
    void PrintToConsole(std::int32_t level, std::string_view text) override
    {
        // Log level and message kind are separate: the server's level is only written into the
        // text, and each line is logged as information.
        core::Logger::Get().Write("server console line (" + std::to_string(level) + "): " + std::string(text),
                                  kLogInfo);
    }
    // A fixed answer, in keeping with the next method, which ignores console input.
    bool IsLiveEnvironment() override { return true; }
    void SetConsoleInput(std::string_view) override {}

private:
    const game::AccountSession* Session()
    {
        auto* login = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
        return login ? login->GetAccountSession() : nullptr;
    }
    shared_ptr<game::Player> FindPlayer(std::int32_t index)
    {
        // An empty pointer stands for a missing player list, so callers have one check for both no
        // list and no player.
        auto* players = m_host.PartAs<PlayerListPart>(ClientPart::PlayerSlots);
        return players ? players->GetPlayerList().Find(index) : shared_ptr<game::Player>();
    }

    ShellHost& m_host;
};

}  // namespace

std::shared_ptr<net::ChatMessageSink> MakeProgramChatSink(ShellHost& host)
{
    // Each call makes a new sink; since it keeps nothing but the host, several can exist side by
    // side. Host must outlive them.
    return std::make_shared<ProgramChatSink>(host);
}

void AttachChatMessageHandlers(net::ServerConnection& server, ShellHost& host)
{
    // The handlers get a sink of their own for this connection.
    net::AttachChatHandlers(server, MakeProgramChatSink(host));
}

}  // namespace kor
