#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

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
    // Game messages of types 99 and 96: developer console lines (levels 1 and 5).
    virtual void PrintToConsole(std::int32_t level, std::string_view text) = 0;
    // Game message type 98: the console's input line, outside the live environment only.
    virtual bool IsLiveEnvironment() = 0;
    virtual void SetConsoleInput(std::string_view text) = 0;
};

// Attaches the handlers of the game message (14), the named-sender chat messages (35, 65, 124) and
// the chat modes (80). A payload too short for its fields is dropped as malformed; a coded text
// whose count runs past the payload likewise, with nothing filed. The handlers keep the sink.
void AttachChatHandlers(ServerConnection& server, std::shared_ptr<ChatMessageSink> sink);

}  // namespace kor::net
