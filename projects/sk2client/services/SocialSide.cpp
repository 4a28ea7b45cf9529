/*
 * Routes incoming social and player group messages to the client parts that hold their state, and
 * keeps the friend marks on players in step with the friends list. Two sinks handed to the server
 * connection look up their target part through the host on every call and answer null while it is
 * absent. A friends list change ends in RefreshFriendMarks, which recomputes the marks from the
 * whole list. Outgoing messages take the opposite path, through the sender that
 * PlayerRelationListsPart builds over the current connection.
 */
#include "sk2client/services/SocialSide.h"

#include "core/log/Logger.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/PlayerRelation.h"
#include "game/forgeline5/net/MessageTables.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/social/ChatHistory.h"
#include "game/forgeline5/script/ScriptDefinitions.h"
#include "game/forgeline5/social/PlayerGroup.h"
#include "game/forgeline5/social/SocialMessages.h"
#include "sk2client/login/LoginReplyData.h"
#include "sk2client/services/PlayerGroupPart.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace kor {
namespace {

constexpr std::int32_t kRelationsLoginScreen = 10;

const game::AccountSession* SocialSessionOf(ShellHost& host)
{
    auto* login = host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    return login ? login->GetAccountSession() : nullptr;
}

// Monotonic time, so changes to the system clock can't shift it. The value has no calendar meaning
// and must only be compared with others from this function; the sink's NowSeconds and TickNotices
// both use it, which keeps their times comparable.
std::int64_t SocialClockSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Both sinks report through this one log, so list, channel and group changes end up in the same
// place.
game::ChangeTracker* SocialChangeLog(ShellHost& host)
{
    auto* rings = host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
    return rings ? rings->GetSharedChangeLog() : nullptr;
}

class ProgramSocialSink final : public game::SocialMessageSink {
public:
    explicit ProgramSocialSink(ShellHost& host) : m_host(host) {}

    game::SocialList* GetSocialList() override
    {
        auto* part = m_host.PartAs<SocialListsPart>(ClientPart::SocialLists);
        return part ? &part->GetList() : nullptr;
    }
    game::ChatChannel* GetChatChannel() override
    {
        auto* part = Relations();
        return part ? &part->GetChannel() : nullptr;
    }
    game::ClanLists* GetClanLists() override
    {
        auto* part = Relations();
        return part ? &part->GetClans() : nullptr;
    }
    game::RecordSlotTable* GetStatusRecords() override
    {
        auto* part = Relations();
        return part ? &part->GetStatusRecords() : nullptr;
    }
    game::ChangeTracker* GetTracker() override { return SocialChangeLog(m_host); }
    std::int64_t NowSeconds() override { return SocialClockSeconds(); }
    std::int32_t GetCurrentWorld() override { return static_cast<std::int32_t>(m_host.GetWorldNumber()); }
    std::string GetLocalName() override { return LocalPlayerName(m_host); }
    // Called after every friends or ignore list message: the log shows the lists as they now are.
    void RefreshFriendFlags() override
    {
        if (game::SocialList* list = GetSocialList())
            LogLists(*list);
        // Runs after the message has changed the list, since the marks are rebuilt from its
        // present contents.
        RefreshFriendMarks(m_host);
    }
    void OnClanChannelStored() override
    {
        core::Logger::Get().Write("social lists: clan channel stored", kLogInfo);
    }

private:
    static void LogLists(const game::SocialList& list)
    {
        // World 0 counts as offline: friends on worlds 0, 12 and 0 are logged as 3 friends (1
        // online).
        const auto online = std::count_if(list.friends.begin(), list.friends.end(),
                                          [](const game::FriendRecord& entry) { return entry.world != 0; });
        core::Logger::Get().Write("social lists: " + std::to_string(list.friends.size()) + " friends (" +
                                      std::to_string(online) + " online), " + std::to_string(list.ignores.size()) +
                                      " ignored",
                                  kLogInfo);
    }
    PlayerRelationListsPart* Relations()
    {
        return m_host.PartAs<PlayerRelationListsPart>(ClientPart::PlayerRelationLists);
    }

    ShellHost& m_host;
};

constexpr std::int32_t kLevelTablesFile = 9;

// The player group messages applied to the PlayerGroupState part, read with the definition
// manager's stats (the level tables) and variable types once it has them.
class ProgramGroupSink final : public game::PlayerGroupSink {
public:
    // The three lookups capture this, so the sink must stay at one address while its definitions
    // are in use. They resolve the manager when called, not here, which lets the sink be built
    // before the definitions are available.
    explicit ProgramGroupSink(ShellHost& host) : m_host(host)
    {
        m_definitions.groupTypes = [this](std::int32_t id) { return TypeOf(game::PlayerGroupDefinitions::kGroupDomain, id); };
        m_definitions.memberTypes = [this](std::int32_t id) { return TypeOf(game::PlayerGroupDefinitions::kMemberDomain, id); };
        m_definitions.groupVarbits = [this](std::int32_t id) {
            game::ScriptDefinitions* definitions = Definitions();
            return definitions ? definitions->GetVarBit(id) : shared_ptr<config::VarBitType>();
        };
    }

    game::PlayerGroup* GetGroup() override
    {
        auto* part = m_host.PartAs<PlayerGroupPart>(ClientPart::PlayerGroupState);
        return part ? part->GetGroup() : nullptr;
    }
    // Takes ownership in either case: without the part the group is destroyed on return.
    void SetGroup(std::unique_ptr<game::PlayerGroup> group) override
    {
        if (auto* part = m_host.PartAs<PlayerGroupPart>(ClientPart::PlayerGroupState))
            part->SetGroup(std::move(group));
    }
    // Rebuilds the stats on each call. They are emptied first, so a missing manager, a missing
    // record or one of another type gives empty stats instead of those from an earlier call. The
    // reference is to a member that the next call rewrites.
    const game::PlayerGroupDefinitions& GetDefinitions() override
    {
        m_definitions.stats = {};
        if (config::DefinitionManager* manager = Manager())
            if (const auto* levels = dynamic_cast<const config::LevelTables*>(manager->GetDefaultsRecord(kLevelTablesFile)))
                m_definitions.stats = levels->entries;
        return m_definitions;
    }
    game::ChangeTracker* GetTracker() override { return SocialChangeLog(m_host); }

private:
    config::DefinitionManager* Manager()
    {
        auto* part = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        return part ? part->GetManager() : nullptr;
    }
    // Creates the wrapper on the first call that finds a manager and returns that same object from
    // then on. Until then it gives null and the next call tries again.
    game::ScriptDefinitions* Definitions()
    {
        if (!m_scriptDefinitions)
            if (config::DefinitionManager* manager = Manager())
                m_scriptDefinitions = std::make_unique<game::ManagerScriptDefinitions>(*manager);
        return m_scriptDefinitions.get();
    }
    // Walks from id to variable definition to script type to base handler. A gap at any step gives
    // null, so a caller can't tell an unknown id from definitions that aren't there yet.
    const config::ValueTypeHandler* TypeOf(std::int32_t domain, std::int32_t id)
    {
        game::ScriptDefinitions* definitions = Definitions();
        const shared_ptr<config::VarType> definition = definitions ? definitions->GetVar(domain, id) : nullptr;
        const config::ScriptVarType* type = definition ? definition->GetScriptType() : nullptr;
        return type ? type->GetBase() : nullptr;
    }

    ShellHost& m_host;
    game::PlayerGroupDefinitions m_definitions;
    std::unique_ptr<game::ScriptDefinitions> m_scriptDefinitions;
};

}  // namespace

void SocialListsPart::TickNotices(game::ChatHistory* history, std::int32_t language)
{
    const std::int32_t before = history ? history->LatestId() : -1;
    m_list.TickNotices(SocialClockSeconds(), language, history);
    if (!history)
        return;
    for (std::int32_t id = before + 1; id <= history->LatestId(); ++id)
        if (const game::ChatMessage* line = history->ById(id))
            core::Logger::Get().Write("friend notice: " + line->text, kLogInfo);
}

// The sender finds the connection at each send, so it keeps working when the server object
// changes, and it returns false when there is none. The channel is constructed from m_sender, so
// m_sender must stay declared before m_channel in the class.
PlayerRelationListsPart::PlayerRelationListsPart(ShellHost& host)
    : m_sender([&host](std::int32_t opcode, std::span<const std::uint8_t> body) {
          auto* part = host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
          net::ServerConnection* server = part ? part->GetServer() : nullptr;
          return server && server->Send(net::GetClientMessage(opcode), body);
      }),
      m_channel(m_sender)
{
}

// Only the state being left matters: 10 to 30 resets the lists, 30 to 10 does not.
void PlayerRelationListsPart::OnMainStateChange(std::int32_t oldState, std::int32_t)
{
    if (oldState == kRelationsLoginScreen)
        OnLoginEnded();
}

// The status records are not touched here.
void PlayerRelationListsPart::OnLoginEnded()
{
    m_channel.Clear();
    m_clans.Reset();
}

// Each call makes a new pair of sinks, so the group sink's cached definitions start afresh with
// every connection attached.
void AttachSocialMessageHandlers(net::ServerConnection& server, ShellHost& host)
{
    game::AttachSocialHandlers(server, std::make_shared<ProgramSocialSink>(host));
    game::AttachPlayerGroupHandlers(server, std::make_shared<ProgramGroupSink>(host));
}

// Writes 0 as well as 1, so a player whose name has left the friends list loses the mark. If
// either part is missing, the existing marks stay as they are.
void RefreshFriendMarks(ShellHost& host)
{
    auto* social = host.PartAs<SocialListsPart>(ClientPart::SocialLists);
    auto* players = host.PartAs<PlayerListPart>(ClientPart::PlayerSlots);
    if (!social || !players)
        return;
    const game::SocialList& list = social->GetList();
    // Previous names go along with the current ones, so the matching has both to work with.
    std::vector<game::FriendName> friends;
    friends.reserve(list.friends.size());
    for (const game::FriendRecord& entry : list.friends)
        friends.push_back({entry.name, entry.previousName});
    const game::AccountSession* session = SocialSessionOf(host);
    // Without a session, -1 stands for no local player.
    const std::int32_t localIndex = session ? session->localPlayerIndex : -1;
    players->GetPlayerList().ForEach([&](const shared_ptr<game::Player>& player) {
        if (player)
            player->friendMark =
                game::IsFriendMarked(player->GetIndex() == localIndex, player->name, friends, game::NamesEqual) ? 1 : 0;
    });
}

std::string LocalPlayerName(ShellHost& host)
{
    const game::AccountSession* session = SocialSessionOf(host);
    if (!session)
        return {};
    // Answered before the player list is consulted, so a display name is available even while
    // there is no local player entity.
    if (!session->displayName.empty())
        return session->displayName;
    auto* players = host.PartAs<PlayerListPart>(ClientPart::PlayerSlots);
    if (!players)
        return {};
    const shared_ptr<game::Player> local = players->GetPlayerList().Find(session->localPlayerIndex);
    return local ? local->name : std::string();
}

}  // namespace kor
