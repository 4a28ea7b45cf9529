#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kor::net {
class ServerConnection;
}

namespace kor::game {

class ChangeTracker;
class ChatChannel;
class ClanLists;
class RecordSlotTable;
class SocialList;

// What the social list messages need of the client; any holder may be null (its messages are read
// and dropped). Main thread.
class SocialMessageSink {
public:
    virtual ~SocialMessageSink() = default;
    virtual SocialList* GetSocialList() = 0;
    virtual ChatChannel* GetChatChannel() = 0;
    virtual ClanLists* GetClanLists() = 0;
    virtual RecordSlotTable* GetStatusRecords() = 0;
    // The change log whose markers the messages set; null marks nothing.
    virtual ChangeTracker* GetTracker() = 0;
    // Whole seconds of the monotonic clock (friend notices).
    virtual std::int64_t NowSeconds() = 0;
    // The world the client is connected to (friends on it sort first).
    virtual std::int32_t GetCurrentWorld() = 0;
    // The session's display name, else the local player's name; empty when neither is known.
    virtual std::string GetLocalName() = 0;
    // The friends or ignore list changed: players' friend marks are evaluated again.
    virtual void RefreshFriendFlags() = 0;
    // A clan channel arrived in slot 0 or 1.
    virtual void OnClanChannelStored() {}
};

// Attaches the handlers of the friends list (31, 3), the ignore list (10), the second chat mode
// (92), the clan settings and channels (83, 84, 28, 86), the channel notice (150), the chat channel
// (120, 37) and the status records (41). A payload too short for its fields is dropped as
// malformed; a status record outside the 3 pages of 8 slots is ignored. The handlers keep the sink.
void AttachSocialHandlers(net::ServerConnection& server, std::shared_ptr<SocialMessageSink> sink);

}  // namespace kor::game
