#pragma once

#include <string>
#include <vector>

namespace kor::game {
class ClanChannel;
}  // namespace kor::game

namespace kor::opcode {

// The names of the player's social lists as the option-name commands read them: the friends list,
// the chat channel, the player group and the clan channels the client holds. Main thread.
struct SocialNames {
    // Whether the server has sent the friends list yet.
    bool friendsLoaded = false;
    std::vector<std::string> friends;
    // Empty: the player is in no chat channel.
    std::string chatChannelName;
    std::vector<std::string> chatChannelMembers;
    bool hasPlayerGroup = false;
    std::vector<std::string> playerGroupMembers;
    std::vector<std::string> playerGroupNameList;
    // A clan channel and its users' display names.
    struct ClanChannelUsers {
        const game::ClanChannel* channel = nullptr;
        std::vector<std::string> users;
    };
    // By slot; slot 0 holds the channel of the player's own clan.
    std::vector<ClanChannelUsers> clanChannels;
};

}  // namespace kor::opcode
