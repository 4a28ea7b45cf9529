#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory_resource>
#include <string>
#include <unordered_map>

namespace kor::game {

class ChangeTracker;

// One chat line as the history keeps it. Strings are UTF-8.
struct ChatMessage {
    std::int32_t nextId = -1;      // the next stored message in arrival order; -1 none
    std::int32_t previousId = -1;  // the previous stored message; -1 none
    std::int32_t id = 0;
    std::int32_t tick = 0;         // the client tick when added
    std::int64_t time = 0;         // wall-clock seconds since 1970 (UTC) when added
    std::int32_t type = 0;
    std::int32_t value = 0;        // the writer's extra value (0 for server chat)
    std::string shownName;         // as shown (may carry an image tag in front)
    std::string shownSecondName;
    std::string plainName;         // without markup
    std::string channelName;       // empty when none
    std::int32_t phraseId = -1;    // quick-chat phrase; -1 none
    std::string text;
    std::int32_t rankImage = -1;   // the sender's rank image; -1 none
    std::int32_t channelByte = 0;  // the writer's signed channel byte
};

// What a writer gives for a new line; the history adds id, links, tick and time.
struct ChatLine {
    std::int32_t type = 0;
    std::int8_t channelByte = 0;
    std::int32_t value = 0;
    std::string shownName;
    std::string shownSecondName;
    std::string plainName;
    std::string text;
    std::int32_t rankImage = -1;
    std::string channelName;
    std::int32_t phraseId = -1;
};

// Every chat line that reached the player in this login: numbered by a running id, linked in arrival
// order, and listed per type (newest first, at most 200 per type; filing the 201st forgets that
// type's oldest and the links skip it). Filing marks the chat change marker so that interfaces
// watching it run their hooks. Its first 257 messages and 31 types live in storage inside the object,
// so that ordinary play allocates no table nodes; beyond that the tables grow on the heap.
// Main thread.
class ChatHistory {
public:
    static constexpr std::int32_t kMaxPerType = 200;
    static constexpr std::uint32_t kChatMarker = 0;
    static constexpr std::int32_t kLoginScreenState = 10;

    // tick and clock give the stamps of new lines (none: 0); tracker gives the change log marked on
    // filing (none, or null: nothing is marked).
    ChatHistory(std::function<std::int32_t()> tick, std::function<std::int64_t()> clock,
                std::function<ChangeTracker*()> tracker = {});
    ChatHistory(const ChatHistory&) = delete;
    ChatHistory& operator=(const ChatHistory&) = delete;

    // Stores a new line under the next id and links it after the previous id; every writer files it
    // at once (FileByType).
    ChatMessage& AddMessage(ChatLine line);
    // Files the message under its type, trims that type to 200, marks the change.
    void FileByType(const ChatMessage& message);
    // AddMessage and FileByType in one.
    const ChatMessage& Add(ChatLine line);

    // Forgets every message; ids start again at 0. The chat modes stay.
    void Clear();
    // Main-state listener: entering the login screen clears the history.
    void OnMainStateChanged(std::int32_t oldState, std::int32_t newState);

    // The newest id handed out (-1 when empty or just cleared).
    std::int32_t LatestId() const { return m_nextId - 1; }
    // Lines of a type stored (0 for a type never seen).
    std::int32_t CountOf(std::int32_t type) const;
    // The index-th line of a type, 0 the newest; null out of range or for an unknown type.
    const ChatMessage* At(std::int32_t type, std::int32_t index) const;
    const ChatMessage* ById(std::int32_t id) const;
    // The links of a stored message; -1 when the id is not stored.
    std::int32_t NextIdOf(std::int32_t id) const;
    std::int32_t PreviousIdOf(std::int32_t id) const;

    // The first and third chat modes (the second lives with the social lists); clearing keeps them.
    std::int32_t firstChatMode = 0;
    std::int32_t thirdChatMode = 0;

private:
    static constexpr std::size_t kInlineMessages = 257;
    static constexpr std::size_t kInlineTypes = 31;
    // Room for the nodes of both tables, the message table's buckets and the type lists' nodes.
    static constexpr std::size_t kInlineBytes =
        kInlineMessages * (sizeof(ChatMessage) + 4 * sizeof(void*)) + 2 * kInlineMessages * sizeof(void*) +
        kInlineTypes * (4 * sizeof(void*) + 8 * sizeof(void*)) + kInlineMessages * 4 * sizeof(void*);

    using TypeList = std::pmr::deque<std::int32_t>;  // ids, newest first

    alignas(std::max_align_t) std::byte m_inline[kInlineBytes];
    std::pmr::monotonic_buffer_resource m_arena{m_inline, sizeof(m_inline)};
    std::pmr::unsynchronized_pool_resource m_pool{&m_arena};

    std::function<std::int32_t()> m_tick;
    std::function<std::int64_t()> m_clock;
    std::function<ChangeTracker*()> m_tracker;
    std::int32_t m_nextId = 0;
    std::pmr::unordered_map<std::int32_t, ChatMessage> m_messages{&m_pool};
    std::pmr::map<std::int32_t, TypeList> m_types{&m_pool};
    // The last message added while it is stored (nodes keep their place), else null.
    ChatMessage* m_newest = nullptr;
};

}  // namespace kor::game
