#pragma once

#include "core/SharedPtr.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::config {
class QuickChatPhraseType;
}
namespace kor::game {
class ChatHistory;
}

namespace kor::net {

class HuffmanCodec;
class ServerConnection;

// A sender rank of the chat messages: the image shown before the name (-1 none), whether the rank
// is staff (its lines take the staff chat types) and whether its lines pass the chat filters.
struct ChatRankInfo {
    std::int32_t rank = 0;
    std::int32_t imageId = -1;
    bool staff = false;
    bool filtered = true;
};
// The rank of a rank byte; null above 12 (no such rank: the message is dropped).
const ChatRankInfo* FindChatRank(std::uint32_t rankByte);

// The keys of the last 100 chat message ids, so that a message the server sends twice is shown
// once. One per process: it outlives logouts and connections. Main thread.
class RecentChatIds {
public:
    static constexpr std::size_t kCapacity = 100;
    static RecentChatIds& Get();
    // The key of a 5-byte id: the top byte of the high part falls away.
    static std::uint32_t KeyOf(std::uint32_t high16, std::uint32_t low24) { return (high16 << 24) + low24; }
    bool Contains(std::uint32_t key) const;
    // Remembers the key in place of the oldest once 100 are held.
    void Remember(std::uint32_t key);
    void Reset();

private:
    std::vector<std::uint32_t> m_keys;
    std::size_t m_write = 0;
};

// A player in view as its speech needs it.
struct ChatSpeaker {
    std::string name;         // empty: the player is not named yet (its speech is dropped)
    std::string secondName;   // the name the ignore list is asked about
    std::string displayName;  // the name as shown, with its title
    // Badge entries: those with bit 33 set show the sprite of their low 32 bits before the name.
    std::vector<std::uint64_t> badges;
};

// The phrase store's answer for a phrase id: not ready yet (the message waits), or ready with the
// phrase (empty: there is no such phrase).
struct ChatPhraseAnswer {
    bool ready = false;
    shared_ptr<config::QuickChatPhraseType> phrase;
};

// What the chat messages need of the client. Main thread.
class ChatMessageSink {
public:
    virtual ~ChatMessageSink() = default;
    // The chat text codec; null: the client has none (coded messages wait).
    virtual HuffmanCodec* GetCodec() = 0;
    // Where lines are filed; null: nothing is filed.
    virtual game::ChatHistory* GetHistory() = 0;
    // Whether a player name is on the ignore list.
    virtual bool IsIgnored(std::string_view name) = 0;
    // The account's chat restriction: a session whose flag 1 is set and flag 3 clear, or the
    // world's restriction flag. False without a session.
    virtual bool IsChatRestricted() = 0;
    // Whether the client has an account session (speech is shown only with one).
    virtual bool HasAccountSession() = 0;
    // The name of the clan channel in a slot (0, 1, or -1 the separate one); none when the slot
    // holds no channel.
    virtual std::optional<std::string> GetClanChannelName(std::int32_t slot) = 0;
    // The player group's name; none while the player is in no group.
    virtual std::optional<std::string> GetPlayerGroupName() = 0;
    // A quick-chat phrase by id.
    virtual ChatPhraseAnswer FindPhrase(std::int32_t id) = 0;
    // The player of a player index; none while it is not in view (its speech waits).
    virtual std::optional<ChatSpeaker> FindSpeaker(std::int32_t index) = 0;
    // Shows a text above the player with its colour and movement effects.
    virtual void ShowOverheadText(std::int32_t index, const std::string& text, std::int32_t colour,
                                  std::int32_t movement) = 0;
    // Game messages of types 99 and 96: developer console lines (levels 1 and 5).
    virtual void PrintToConsole(std::int32_t level, std::string_view text) = 0;
    // Game message type 98: the console's input line, outside the live environment only.
    virtual bool IsLiveEnvironment() = 0;
    virtual void SetConsoleInput(std::string_view text) = 0;
};

// Attaches the handlers of the game message (14), the named-sender chat messages (35, 65, 124), the
// clan channel messages (27, 68, 101), the player group messages (174, 175), the quick-chat phrase
// messages (78, 99, 108), speech (79) and the chat modes (80). A payload too short for its fields
// is dropped as malformed; a coded text whose count runs past the payload likewise, and a phrase id
// the loaded phrase store does not have, with nothing filed. The handlers keep the sink.
void AttachChatHandlers(ServerConnection& server, std::shared_ptr<ChatMessageSink> sink);

}  // namespace kor::net
