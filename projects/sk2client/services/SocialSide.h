#pragma once

#include "game/forgeline5/social/ChatChannel.h"
#include "game/forgeline5/social/ClanLists.h"
#include "game/forgeline5/social/SocialList.h"
#include "sk2client/services/GameSubsystem.h"

#include <cstdint>
#include <string>

namespace kor {

class ShellHost;
namespace game {
class ChatHistory;
}
namespace net {
class ServerConnection;
}

// Part SocialLists: the friends and ignore lists with their pending notices. Leaving the login
// screen empties the lists. Main thread.
class SocialListsPart final : public GameSubsystem {
public:
    game::SocialList& GetList() { return m_list; }
    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        m_list.OnMainStateChanged(oldState, newState);
    }
    // Files the friend notices that came due in the history, in the interface language.
    void TickNotices(game::ChatHistory* history, std::int32_t language);

private:
    game::SocialList m_list;
};

// Part PlayerRelationLists: the chat channel, the clan slots and the friends' status records.
// The end of every successful login empties the channel and the clan slots; so does leaving the
// login screen. Client messages go out on the active connection of the ServerConnection part.
// Main thread; host outlives the part.
class PlayerRelationListsPart final : public GameSubsystem {
public:
    explicit PlayerRelationListsPart(ShellHost& host);
    game::ChatChannel& GetChannel() { return m_channel; }
    game::ClanLists& GetClans() { return m_clans; }
    game::RecordSlotTable& GetStatusRecords() { return m_records; }
    const game::ClientMessageSender& GetSender() const { return m_sender; }
    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override;
    // A login ended with a new session.
    void OnLoginEnded();

private:
    game::ClientMessageSender m_sender;
    game::ChatChannel m_channel;
    game::ClanLists m_clans;
    game::RecordSlotTable m_records;
};

// The social list messages applied to the SocialLists and PlayerRelationLists parts and the player
// group messages to the PlayerGroupState part (read with the definition manager's level tables and
// variable types), the change markers set on the ChangeRings part's log. Parts are looked up at each
// message. Main thread; host outlives the connection.
void AttachSocialMessageHandlers(net::ServerConnection& server, ShellHost& host);

// Evaluates the friend marks of the players in view again over the friends list as it now is.
void RefreshFriendMarks(ShellHost& host);

// The signed-in player's own name for the social lists: the session's display name, else the
// local player's entity name; empty when neither is known.
std::string LocalPlayerName(ShellHost& host);

}  // namespace kor
